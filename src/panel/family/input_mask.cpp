/*
 * Builds a number from key presses, judges it after each change and writes it to the target field
 * on OK. Buttons and keyboard end in setEntry, where the limit check, the foreign-character test
 * and the whole-number test set check_, fraction_ and refusal_ together. okEnabled and entryRed
 * read that state, and refresh carries it to the labels and the OK key. confirm sends the text
 * through runtime::enterByOperator, clears the entry and raises onEingabeAenderung. Opening the
 * mask or changing its target also clears the entry, so no text is judged by another field's
 * limits.
 */
#include "panel/family/input_mask.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "panel/runtime/runtime.h"

namespace panel::family {

// The mask's texts where the panel project has none.
const runtime::BuiltinTexts& InputMask::builtinTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {kTextNotANumber, "Keine gültige Zahl", "Not a valid number", "ليس رقما صالحا"},
      {kTextBelowLower, "Kleiner als die Untergrenze %1", "Below the lower limit %1",
       "أقل من الحد الأدنى %1"},
      {kTextAboveUpper, "Größer als die Obergrenze %1", "Above the upper limit %1", "أكبر من الحد الأعلى %1"},
      {kTextMin, "Min", "Min", "الحد الأدنى"},
      {kTextMax, "Max", "Max", "الحد الأعلى"},
      {kTextClose, "Fertig", "Done", "إنهاء"},
      {kTextWholeNumber, "Nur ganze Zahlen", "Whole numbers only", "أعداد صحيحة فقط"},
      {kTextOnlyKeypad, "„%1“ geht nicht: nur Ziffern, Punkt und Vorzeichen",
       "“%1” is not taken: digits, the point and the sign only",
       "«%1» غير مقبول: أرقام وفاصلة عشرية وإشارة فقط"},
  };
  return texts;
}

namespace {

constexpr int kGap = Keypad::kGap;
constexpr int kColumns = Keypad::kColumns;
// The keypad and the leave key beneath it.
constexpr int kPadRows = Keypad::kRows + 1;

}  // namespace

InputMask::InputMask(runtime::Runtime& rt, QWidget* parent)
    : Component(rt, parent), pad_(this, [this](const std::string& k) { pressKey(k); }) {
  build();
  connect(&rt.languages(), &runtime::Languages::changed, this, [this] {
    setLayoutDirection(runtime().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    refresh();
  });
  setLayoutDirection(rt.languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  refresh();
}

std::string InputMask::tr(const char* key) const {
  return runtime().languages().textOr(key, builtinTexts());
}

void InputMask::build() {
  auto label = [this](int pointSize, bool bold) {
    auto* l = new QLabel(this);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(bold);
    f.setPointSize(pointSize);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
  };
  title_ = label(12, true);
  current_ = label(11, false);
  limits_ = label(10, false);
  entryLabel_ = label(18, true);
  entryLabel_->setAutoFillBackground(true);
  entryLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  reason_ = label(10, true);
  reason_->setStyleSheet(QStringLiteral("color: #c00000;"));
  setFocusPolicy(Qt::StrongFocus);
  leave_ = new QPushButton(this);
  // Without focus of its own the key leaves the keyboard with the mask when it is tapped, so
  // typing goes on reaching keyPressEvent.
  leave_->setFocusPolicy(Qt::NoFocus);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPointSize(16);
  leave_->setFont(f);
  connect(leave_, &QPushButton::clicked, this, [this] { pressKey("X"); });
  layoutKeys();
}

// Splits the mask into an information part on top and the keys below. For 400 x 600 pixels side is
// (400 - 30) / 4 = 92, keyH is (360 - 36) / 5 = 64, padW is 398 and padH 356, which leaves 244
// pixels for the texts.
void InputMask::layoutKeys() {
  int w = pixelWidth();
  int h = pixelHeight();
  const int rows = kPadRows;
  // The keys take the width; never smaller than a fingertip.
  const int side = std::max(kMinKeyPixels, (w - (kColumns + 1) * kGap) / kColumns);
  const int keyH = std::max(kMinKeyPixels, std::min(side, (h * 3 / 5 - (rows + 1) * kGap) / rows));
  const int padW = kColumns * side + (kColumns + 1) * kGap;
  const int padH = rows * keyH + (rows + 1) * kGap;
  // With keys at the smallest side of 48 the mask needs 4 * 48 + 30 = 222 pixels in width and 5 *
  // 48 + 36 + 150 = 426 in height.
  if (w < padW || h < padH + 150) {
    // Too small for the keypad: the mask grows rather than shrinking the keys.
    w = std::max(w, padW);
    h = std::max(h, padH + 150);
    QWidget::resize(w, h);
  }
  const int infoH = std::max(150, h - padH);
  const int x0 = (w - padW) / 2;
  int y = kGap;
  // At infoH 244 a line is (244 - 36) / 6 = 34 high; the entry gets one and a half of them, and
  // the reason takes the rest.
  const int lineH = (infoH - 6 * kGap) / 6;
  title_->setGeometry(kGap, y, w - 2 * kGap, lineH);
  y += lineH + kGap;
  current_->setGeometry(kGap, y, w - 2 * kGap, lineH);
  y += lineH + kGap;
  limits_->setGeometry(kGap, y, w - 2 * kGap, lineH);
  y += lineH + kGap;
  entryLabel_->setGeometry(kGap, y, w - 2 * kGap, lineH * 3 / 2);
  y += lineH * 3 / 2 + kGap;
  reason_->setGeometry(kGap, y, w - 2 * kGap, infoH - y - kGap);
  y = infoH;
  pad_.layout(QPoint(x0, y), side, keyH);
  y += Keypad::height(keyH);
  leave_->setGeometry(x0 + kGap, y, padW - 2 * kGap, keyH);
}

std::string InputMask::keyFor(int qtKey, const QString& text) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return std::string(1, static_cast<char>('0' + (qtKey - Qt::Key_0)));
  switch (qtKey) {
    case Qt::Key_Period:
    case Qt::Key_Comma: return ".";
    case Qt::Key_Minus:
    case Qt::Key_plusminus: return "-";
    case Qt::Key_Backspace: return "<";
    case Qt::Key_Delete:
    case Qt::Key_Clear: return "C";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "OK";
    case Qt::Key_Escape: return "X";
    default: break;
  }
  // Digits of another script (an Arabic keyboard layout) count as digits.
  if (text.size() == 1 && text[0].isDigit()) {
    const int d = text[0].digitValue();
    if (d >= 0 && d <= 9) return std::string(1, static_cast<char>('0' + d));
  }
  return {};
}

// isDigit accepts digits of other scripts as well, so these pass here and are left to the number
// check. For "1e3" the result is "e".
QString foreignCharacter(const QString& text) {
  for (const QChar c : text) {
    if (!(c.isDigit() || c == '.' || c == '-')) return QString(c);
  }
  return {};
}

QString InputMask::foreignKey(int qtKey, const QString& text) {
  if (!keyFor(qtKey, text).empty() || text.isEmpty() || !text[0].isPrint()) return {};
  return text;
}

// A closed mask leaves both texts empty, so its keys fall through to the base class. An open one
// accepts a known key even when pressKey refuses it, such as a second point, and the event goes no
// further.
void InputMask::keyPressEvent(QKeyEvent* e) {
  const std::string k = open_ ? keyFor(e->key(), e->text()) : std::string();
  if (!k.empty()) {
    pressKey(k);
    e->accept();
    return;
  }
  // Taken into the entry, refused there: an entry that lost a letter would
  // read as another number ("1e3" as 13).
  if (const QString typed = open_ ? foreignKey(e->key(), e->text()) : QString(); !typed.isEmpty()) {
    if (entry_.size() < 16) setEntry(entry_ + typed.toStdString());
    e->accept();
    return;
  }
  Component::keyPressEvent(e);
}

// setOpen skips the focus while the mask is still hidden; this makes up for it.
void InputMask::showEvent(QShowEvent* e) {
  Component::showEvent(e);
  // An open mask takes the keyboard as it appears.
  if (open_) QWidget::setFocus(Qt::OtherFocusReason);
}

void InputMask::resizeEvent(QResizeEvent* /*e*/) {
  layoutKeys();
}

void InputMask::fontChanged() {
  // The control scales the mask's font with the panel; the keypad keeps
  // its finger-sized face, the texts follow.
  if (fontSize() <= 0) return;
  // Three quarters of the control's size with a floor of 8 points: 16 gives 12, while 10 would
  // give 7.5 and is raised to 8.
  for (QLabel* l : {title_, current_, limits_}) {
    QFont f = l->font();
    f.setPointSizeF(std::max(8.0, fontSize() * 0.75));
    l->setFont(f);
  }
}

void InputMask::setOpen(bool o) {
  open_ = o;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(o);
  if (o) {
    // Each opening starts with an empty entry.
    entry_.clear();
    check_ = {};
    fraction_ = false;
    refusal_.clear();
    raise();
    if (isVisible()) QWidget::setFocus(Qt::OtherFocusReason);
  }
  refresh();
}

// The old field loses its mark before target_ is overwritten, since nothing here points to it
// afterwards. The new one is marked by open_, so target and open state may be set in either order.
void InputMask::setTarget(tarvo::platform::VarIn* field) {
  if (auto* f = dynamic_cast<runtime::InputField*>(target_); f != nullptr && f != field) f->setMarked(false);
  target_ = field;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(open_);
  entry_.clear();
  check_ = {};
  fraction_ = false;
  refusal_.clear();
  refresh();
}

// Judges the whole text anew on each call, so a reason does not outlive the text it was given for.
// The order sets which reason wins: foreign character, then limits or number format, then
// fraction.
void InputMask::setEntry(const std::string& text) {
  entry_ = text;
  check_ = target_ != nullptr ? runtime::checkEntry(entry_, target_->lowerLimit(), target_->upperLimit())
                              : runtime::EntryCheck{};
  refusal_.clear();
  fraction_ = false;
  if (const QString foreign = foreignCharacter(QString::fromStdString(entry_)); !foreign.isEmpty()) {
    // Only what the keypad types is an entry, whatever else a number
    // could be written with.
    check_ = runtime::EntryCheck{};
    check_.result = runtime::EntryCheck::Result::NotANumber;
    std::string reason = tr(kTextOnlyKeypad);
    if (const auto pos = reason.find("%1"); pos != std::string::npos)
      reason.replace(pos, 2, foreign.toStdString());
    refusal_ = reason;
    refresh();
    return;
  }
  // A field of whole numbers refuses 12.5, since trunc gives 12, but takes 12.0. A text already
  // outside the limits skips this and keeps the limit as its reason.
  if (check_.ok() && wholeNumbersOnly && wholeNumbersOnly(target_)) {
    try {
      const double d = tarvo::CDbl(check_.value);
      fraction_ = d != std::trunc(d);
    } catch (const tarvo::Failure&) {
      fraction_ = true;
    }
  }
  if (fraction_) {
    refusal_ = tr(kTextWholeNumber);
  } else if (!entry_.empty() && !check_.ok()) {
    std::string reason;
    switch (check_.result) {
      case runtime::EntryCheck::Result::BelowLower: reason = tr(kTextBelowLower); break;
      case runtime::EntryCheck::Result::AboveUpper: reason = tr(kTextAboveUpper); break;
      default: reason = tr(kTextNotANumber); break;
    }
    if (const auto pos = reason.find("%1"); pos != std::string::npos) reason.replace(pos, 2, check_.limit);
    refusal_ = reason;
  }
  refresh();
}

bool InputMask::okEnabled() const {
  return open_ && target_ != nullptr && !entry_.empty() && check_.ok() && !fraction_;
}

bool InputMask::entryRed() const {
  return !entry_.empty() && (!check_.ok() || fraction_);
}

bool InputMask::pressKey(const std::string& key) {
  if (!open_) return false;
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    if (entry_.size() >= 16) return false;
    setEntry(entry_ + key);
  } else if (key == ".") {
    if (entry_.find('.') != std::string::npos) return false;
    // A leading zero is supplied: an empty entry becomes "0.", "-" becomes "-0.", and "12" becomes
    // "12.".
    setEntry(entry_ + (entry_.empty() || entry_ == "-" ? "0." : "."));
  } else if (key == "-") {
    // The sign toggles in front of what is typed.
    setEntry(!entry_.empty() && entry_[0] == '-' ? entry_.substr(1) : "-" + entry_);
  } else if (key == "<") {
    if (entry_.empty()) return false;
    // One character back, however many bytes a typed letter took.
    std::size_t end = entry_.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(entry_[end]) & 0xC0U) == 0x80U) --end;
    setEntry(entry_.substr(0, end));
  } else if (key == "C") {
    setEntry("");
  } else if (key == "OK") {
    return confirm();
  } else if (key == "X") {
    finish();
  } else {
    return false;
  }
  return true;
}

// Writes through enterByOperator, whose own check result has the last word. When it throws or
// refuses, entry_ stays for the operator to correct.
bool InputMask::confirm() {
  if (!okEnabled() || !visible()) return false;
  runtime::EntryCheck c;
  try {
    c = runtime::enterByOperator(*target_, entry_);
  } catch (const tarvo::Failure& e) {
    // The field's item cannot be written: the entry is not taken, and the
    // operator sees why.
    refusal_ = e.description();
    refresh();
    return false;
  }
  if (!c.ok()) return false;
  // Cleared before the event is raised, so a handler that closes the mask or sets another target
  // finds it already reset and nothing here overwrites its work.
  entry_.clear();
  check_ = {};
  fraction_ = false;
  refusal_.clear();
  refresh();
  if (onEingabeAenderung) onEingabeAenderung();
  return true;
}

bool InputMask::type(const std::string& text) {
  if (!open_) return false;
  setEntry(text);
  return confirm();
}

// Raises the event and leaves open_ as it is: closing the mask is up to the handler. An entry not
// confirmed by then is not written.
void InputMask::finish() {
  if (!open_) return;
  if (onEingabefertig) onEingabefertig();
}

std::string InputMask::shownLabel() const {
  if (target_ == nullptr || !rowTexts) return {};
  return rowTexts(target_).label;
}

std::string InputMask::shownUnit() const {
  if (target_ == nullptr || !rowTexts) return {};
  return rowTexts(target_).unit;
}

std::string InputMask::shownValue() const {
  if (target_ == nullptr) return {};
  return runtime::shownValue(*target_);
}

// Limits of 5 and 80 read "Min 5   Max 80". An empty limit text is left out along with its word,
// and the blanks go in only between two limits.
std::string InputMask::shownLimits() const {
  if (target_ == nullptr) return {};
  const std::string lower = runtime::trimmedLimit(target_->lowerLimit());
  const std::string upper = runtime::trimmedLimit(target_->upperLimit());
  std::string s;
  if (!lower.empty()) s += tr(kTextMin) + " " + lower;
  if (!upper.empty()) {
    if (!s.empty()) s += "   ";
    s += tr(kTextMax) + " " + upper;
  }
  return s;
}

std::vector<QPushButton*> InputMask::keys() const {
  std::vector<QPushButton*> out;
  out.reserve(pad_.keys().size() + 1);
  for (const auto& k : pad_.keys()) out.push_back(k.second);
  out.push_back(leave_);
  return out;
}

void InputMask::refresh() {
  const QString unit = QString::fromStdString(shownUnit());
  title_->setText(QString::fromStdString(shownLabel()));
  current_->setText(QString::fromStdString(shownValue()) + (unit.isEmpty() ? QString() : " " + unit));
  limits_->setText(QString::fromStdString(shownLimits()));
  entryLabel_->setText(QString::fromStdString(entry_));
  QPalette pal = entryLabel_->palette();
  pal.setColor(QPalette::Window, entryRed() ? QColor(0xFF, 0xE0, 0xE0) : QColor(Qt::white));
  pal.setColor(QPalette::WindowText,
               entryRed() ? QColor(0xC0, 0, 0) : runtime::toQColor(runtime::kOperatorGreen));
  entryLabel_->setPalette(pal);
  reason_->setText(QString::fromStdString(refusal_));
  pad_.refresh(runtime().languages(), okEnabled());
  leave_->setText(QString::fromStdString(tr(kTextClose)));
  // The red frame around the entry is painted by paintEvent and not by a label, so a change of
  // validity needs a repaint.
  update();
}

void InputMask::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xD8, 0xD8, 0xD8));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.drawRect(rect().adjusted(1, 1, -1, -1));
  // The frame lies 2 pixels outside the label, because a child widget is painted over its parent
  // and would cover a line drawn beneath it.
  if (entryRed()) {
    p.setPen(QPen(QColor(0xC0, 0, 0), 3));
    p.drawRect(entryLabel_->geometry().adjusted(-2, -2, 2, 2));
  }
}

}  // namespace panel::family
