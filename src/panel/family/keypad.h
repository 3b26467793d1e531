// The numeric keypad of the entry controls (the input mask and the limits
// editor): 7 8 9 back / 4 5 6 clear / 1 2 3 sign / 0 point OK, as buttons of
// the control that shows it, laid out in a part of it. The keys keep their
// order in every language, as on any numeric keypad; their texts follow the
// panel language (OK, clear) and the back key points against the writing
// direction.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "panel/runtime/languages.h"

class QPushButton;
class QWidget;

namespace panel::family {

inline constexpr const char* kTextKeyOk = "Eingabemaske.OK";
inline constexpr const char* kTextKeyClear = "Eingabemaske.Loeschen";

class Keypad {
 public:
  // The smallest key side in pixels: a fingertip on an 800-pixel panel.
  static constexpr int kMinKeyPixels = 48;
  static constexpr int kColumns = 4;
  static constexpr int kRows = 4;
  static constexpr int kGap = 6;

  // Keys are "0".."9", ".", "-" (sign), "<" (back), "C" (clear), "OK".
  Keypad(QWidget* owner, const std::function<void(const std::string&)>& press);

  // The pad's size for keys of `side` × `keyH` pixels, gaps around.
  [[nodiscard]] static int width(int side) { return kColumns * side + (kColumns + 1) * kGap; }
  [[nodiscard]] static int height(int keyH) { return kRows * keyH + (kRows + 1) * kGap; }
  // Places the keys with their top-left corner at `origin`.
  void layout(QPoint origin, int side, int keyH);
  // Texts in the panel language and the direction of its writing.
  void refresh(const runtime::Languages& languages, bool okEnabled);

  [[nodiscard]] const std::vector<std::pair<std::string, QPushButton*>>& keys() const { return keys_; }
  [[nodiscard]] QPushButton* key(const std::string& k) const;

  // The key texts where the panel project has none.
  static const runtime::BuiltinTexts& builtinTexts();

 private:
  std::vector<std::pair<std::string, QPushButton*>> keys_;
};

}  // namespace panel::family
