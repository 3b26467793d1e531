/*
 * Creates the keypad's buttons as children of the control that shows it, places them and sets
 * their texts. The constructor and layout both walk rows(), so the n-th key in that table is
 * keys_[n]; a tap calls the press function with the key's name, whatever text the button shows.
 */
#include "panel/family/keypad.h"

#include <QFont>
#include <QPushButton>
#include <QWidget>

namespace panel::family {

namespace {

const std::vector<std::vector<std::string>>& rows() {
  static const std::vector<std::vector<std::string>> r = {
      {"7", "8", "9", "<"}, {"4", "5", "6", "C"}, {"1", "2", "3", "-"}, {"0", ".", "OK"}};
  return r;
}

}  // namespace

const runtime::BuiltinTexts& Keypad::builtinTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {kTextKeyOk, "OK", "OK", "موافق"},
      {kTextKeyClear, "C", "C", "مسح"},
  };
  return texts;
}

Keypad::Keypad(QWidget* owner, const std::function<void(const std::string&)>& press) {
  for (const auto& row : rows()) {
    for (const auto& k : row) {
      // The sign key changes the sign: it reads as such, not as a minus.
      auto* b = new QPushButton(k == "-" ? QStringLiteral("±") : QString::fromStdString(k), owner);
      b->setFocusPolicy(Qt::NoFocus);
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setBold(true);
      f.setPointSize(16);
      b->setFont(f);
      // Each connection holds its own copy of press and the key name, and ends when owner is
      // destroyed.
      QObject::connect(b, &QPushButton::clicked, owner, [press, k] { press(k); });
      keys_.emplace_back(k, b);
    }
  }
}

void Keypad::layout(QPoint origin, int side, int keyH) {
  std::size_t i = 0;
  int y = origin.y() + kGap;
  for (const auto& row : rows()) {
    int col = 0;
    for (const auto& k : row) {
      // OK spans two columns: at side 92 it is 2 * 92 + 6 = 190 wide and closes the last row flush
      // with the four keys above it.
      const int span = k == "OK" ? 2 : 1;
      const int x = origin.x() + kGap + col * (side + kGap);
      keys_[i].second->setGeometry(x, y, span * side + (span - 1) * kGap, keyH);
      col += span;
      ++i;
    }
    y += keyH + kGap;
  }
}

// Digits, point and sign keep the text from the constructor; OK is the one key that is ever
// disabled here.
void Keypad::refresh(const runtime::Languages& languages, bool okEnabled) {
  const bool rtl = languages.rightToLeft();
  for (const auto& [k, b] : keys_) {
    if (k == "OK") {
      b->setText(QString::fromStdString(languages.textOr(kTextKeyOk, builtinTexts())));
      b->setEnabled(okEnabled);
    } else if (k == "C") {
      b->setText(QString::fromStdString(languages.textOr(kTextKeyClear, builtinTexts())));
    } else if (k == "<") {
      // The back key points the way the writing runs back.
      b->setText(rtl ? QStringLiteral("⌦") : QStringLiteral("⌫"));
    }
  }
}

QPushButton* Keypad::key(const std::string& k) const {
  for (const auto& [name, b] : keys_) {
    if (name == k) return b;
  }
  return nullptr;
}

}  // namespace panel::family
