// The footer key bar (Fußzeile): keys 1 to 11 side by side, each with its
// picture and, beneath it, its language text, its colour and its enabled
// state. Only an enabled key can be pressed. The text shrinks (never below
// 12 pixels) and wraps to fit its key, and stays dark on a disabled key. A
// picture that cannot be loaded leaves the key readable: it shows its text
// alone, or the picture's base name when the key has no text.
//
// The language text of a key is the text of its text number, written as a
// decimal key ("1310 = Übernehmen" in texts_de.txt).
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "panel/runtime/component.h"
#include "panel/runtime/kept_drawing.h"
#include "tarvo/platform/family.h"
#include "tarvo/platform/footer_keys.h"

namespace panel::family {

inline constexpr tarvo::platform::Farbe kKeyGrey = 0xC0C0C0;

class Footer : public runtime::Component<tarvo::platform::Fußzeile> {
 public:
  static constexpr int kKeys = tarvo::platform::footer_key::kLast;

  struct Key {
    bool enabled = false;
    std::int16_t textNumber = 0;
    tarvo::platform::Farbe color = kKeyGrey;
    std::string picture;   // the name as handed to the footer
    std::string fullName;  // what the environment made of it
    QPixmap pixmap;        // null when it could not be loaded
    QPixmap fitted;        // the picture as drawn, made for `fittedTo`
    QSize fittedTo;
  };

  // `environment` resolves the picture names; it must outlive the footer.
  Footer(runtime::Runtime& rt, tarvo::platform::Umgebung& environment, QWidget* parent);

  // A key number outside 1..11 raises Failure 9.
  void setKeyEnabled(std::uint8_t key, bool enabled) override;
  void setKeyTextNumber(std::uint8_t key, std::int16_t number) override;
  void setKeyColor(std::uint8_t key, tarvo::platform::Farbe color) override;
  void setKeyPicture(std::uint8_t key, const std::string& picture) override;
  [[nodiscard]] tarvo::Value keyColorShown(std::int16_t key) const override;
  void setMithilfe(bool mithilfe) override { mithilfe_ = mithilfe; }

  // --- operator and tools ---------------------------------------------------
  [[nodiscard]] const Key& key(int number) const;
  // The text the key shows, beneath its picture or alone: its language
  // text; without one and without a shown picture the picture's base name.
  [[nodiscard]] std::string caption(int number) const;
  // Where the caption is drawn: beneath the picture, or the whole key
  // without one; empty without a caption.
  [[nodiscard]] QRect captionRect(int number) const;
  // The caption's text size in pixels: never below kMinCaptionPixels.
  [[nodiscard]] int captionPixels() const;
  // The face the caption is drawn in, and how it is broken into lines.
  [[nodiscard]] QFont captionFont(int number) const;
  [[nodiscard]] Qt::TextFlag captionWrap(int number) const;
  static constexpr int kMinCaptionPixels = 12;
  // The text colour of a disabled key.
  static inline const QColor kDisabledText{0x40, 0x40, 0x40};
  // The key's language text, whatever it shows.
  [[nodiscard]] std::string keyText(int number) const;
  [[nodiscard]] bool pictureShown(int number) const { return !key(number).pixmap.isNull(); }
  [[nodiscard]] bool mithilfe() const { return mithilfe_; }
  // The operator presses key `number`: TasteClick unless the key is shown
  // disabled (or nobody listens); false when it raised nothing. A press on
  // a key shown disabled goes to onDisabledPress instead.
  bool press(int number);
  // Whether anybody serves key `number` now (the control or the runtime
  // around it): an enabled key nobody serves is shown, and works, as a
  // disabled one. Unset: every enabled key is served.
  std::function<bool(int)> served;
  [[nodiscard]] bool shownEnabled(int number) const;
  // A press on a key shown disabled: the runtime may say why it is locked.
  std::function<void(int)> onDisabledPress;
  // Called after the control's key-click for the keys the runtime around
  // the control serves (the control itself ignores them).
  std::function<void(int)> onRuntimeKey;
  // The key's rectangle in the widget, in pixels.
  [[nodiscard]] QRect keyRect(int number) const;
  // The bar is kept as drawn from its second paint with the same look (its
  // size, each key's text, colour, picture and state) on; off, every paint
  // lays out and draws it anew (for comparing the two).
  void setDrawingKept(bool on);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  // How a key's caption is drawn, kept for the text, key and picture it
  // was fitted to.
  struct CaptionLayout {
    std::string text;
    QRect key;
    bool picture = false;
    QFont font;
    Qt::TextFlag wrap = Qt::TextWordWrap;
    QRect rect;
  };
  [[nodiscard]] const CaptionLayout& captionLayout(int number) const;
  // What the bar's drawing depends on: everything drawKeys reads.
  struct KeyLook {
    std::string caption;
    QRgb color = 0;
    qint64 picture = 0;
    bool enabled = false;
    bool down = false;
    bool operator==(const KeyLook&) const = default;
  };
  struct Look {
    QSize size;
    std::array<KeyLook, kKeys> keys;
    bool operator==(const Look&) const = default;
  };
  [[nodiscard]] Look look() const;
  void drawKeys(QPainter& p);

  Key& at(int number, const char* member);
  void loadPicture(Key& k);

  tarvo::platform::Umgebung& env_;
  std::array<Key, kKeys> keys_{};
  bool mithilfe_ = true;
  int pressed_ = 0;
  mutable std::array<std::optional<CaptionLayout>, kKeys> captions_;
  runtime::KeptDrawing<Look> drawing_;
};

}  // namespace panel::family
