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
  // What was shown (null when nothing), no longer held.
  QWidget* take() {
    QWidget* w = widget();
    shown_.template emplace<std::monostate>();
    return w;
  }
  [[nodiscard]] QWidget* widget() const {
    return std::visit(
        [](const auto& p) -> QWidget* {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::monostate>) {
            return nullptr;
          } else {
            return p.data();
          }
        },
        shown_);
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
