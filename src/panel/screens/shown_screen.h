// The one screen an owner shows over the panel, held as the kind of screen
// it made: the owner asks for the kind it needs (the log-in it waits on, the
// trend it feeds) and gets that screen, or nothing when another kind or none
// is shown. A screen deleted by its parent reads as none.
//
// The kinds may be declared only where the holder is declared; widget(),
// show() and as() need them complete, in the owner's source file.
#pragma once

#include <QPointer>
#include <QWidget>
#include <variant>

namespace panel::screens {

template <class... Kinds>
class ShownScreen {
 public:
  // `s` is shown from now on, in place of what was.
  template <class S>
  void show(S* s) {
    shown_.template emplace<QPointer<S>>(s);
  }
  // What was shown (null when nothing), no longer held. The owners call
  // this from their destructors: swapping with an empty holder throws
  // nothing.
  QWidget* take() noexcept {
    QWidget* w = widget();
    decltype(shown_) none;
    shown_.swap(none);
    return w;
  }
  // The screen shown, whatever its kind; null when none.
  [[nodiscard]] QWidget* widget() const noexcept {
    QWidget* w = nullptr;
    ((w = w != nullptr ? w : static_cast<QWidget*>(as<Kinds>())), ...);
    return w;
  }
  // The screen shown when it is an S; null otherwise.
  template <class S>
  [[nodiscard]] S* as() const {
    const auto* p = std::get_if<QPointer<S>>(&shown_);
    return p != nullptr ? p->data() : nullptr;
  }

 private:
  std::variant<std::monostate, QPointer<Kinds>...> shown_;
};

}  // namespace panel::screens
