#include "panel/family/ini_input.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QFontInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>

#include "panel/family/input_mask.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"

namespace panel::family {

const runtime::BuiltinTexts& iniInputTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {kTextIniLower, "Untergrenze", "Lower limit", "الحد الأدنى"},
      {kTextIniUpper, "Obergrenze", "Upper limit", "الحد الأعلى"},
      {kTextIniLevel, "Zugriffsstufe", "Access level", "مستوى الوصول"},
      {kTextIniOutside, "Außerhalb der Grenzen %1 bis %2", "Outside the bounds %1 to %2",
       "خارج الحدود من %1 إلى %2"},
      {kTextIniOrder, "Untergrenze größer als Obergrenze", "Lower limit above upper limit",
       "الحد الأدنى أكبر من الحد الأعلى"},
      {kTextIniNotANumber, "Keine gültige Zahl", "Not a valid number", "ليس رقما صالحا"},
      {kTextIniLevelRange, "Zugriffsstufe nur von 0 bis %1 (die Stufe dieses Panels)",
       "Access level only from 0 to %1 (the level of this panel)",
       "مستوى الوصول من 0 إلى %1 فقط (مستوى هذه اللوحة)"},
      {kTextIniCancel, "Abbrechen", "Cancel", "إلغاء"},
      {kTextIniRow, "Grenzen für „%1“", "Limits of “%1”", "حدود «%1»"},
  };
  return texts;
}

namespace {

// A value that is empty or has no text form leaves the field blank instead of throwing into a
// setter.
QString numberText(const tarvo::Value& v) {
  if (v.isEmpty()) return {};
  try {
    return QString::fromStdString(tarvo::CStr(v));
  } catch (const tarvo::Failure&) {
    return {};
  }
}

// An entered number: the plain decimal forms the input field takes too.
bool readNumber(const QString& text, double& out) {
  tarvo::Value v;
  // A refused text leaves out untouched.
  if (!runtime::entryValue(text.toStdString(), v)) return false;
  out = tarvo::CDbl(v);
  return true;
}

}  // namespace

IniInput::IniInput(runtime::Runtime& rt, QWidget* parent)
    : Component(rt, parent), pad_(this, [this](const std::string& k) { pressKey(k); }) {
  // The widgets must exist before the focus handler is connected and before refresh, since both
  // use them without a null test.
  build();
  focusConn_ = connect(qApp, &QApplication::focusChanged, this,
                       [this](QWidget* from, QWidget* to) { focusMoved(from, to); });
  connect(&rt.languages(), &runtime::Languages::changed, this, [this] { refresh(); });
  refresh();
}

// Qt would cut this connection only in the QObject destructor, when the members here are gone
// already. Focus moving while the child widgets are destroyed must not reach focusMoved any more.
IniInput::~IniInput() {
  disconnect(focusConn_);
}

std::string IniInput::tr(const char* key) const {
  return runtime().languages().textOr(key, iniInputTexts());
}

void IniInput::build() {
  setFocusPolicy(Qt::StrongFocus);
  auto label = [this] {
    auto* l = new QLabel(this);
    // AlignLeading follows the layout direction, so the labels change sides by themselves in a
    // right-to-left language.
    l->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return l;
  };
  caption_ = label();
  caption_->setWordWrap(true);
  lowerLabel_ = label();
  upperLabel_ = label();
  levelLabel_ = label();
  bounds_ = label();
  reason_ = label();
  reason_->setStyleSheet(QStringLiteral("color: #c00000;"));
  reason_->setWordWrap(true);
  lowerEdit_ = new QLineEdit(this);
  upperEdit_ = new QLineEdit(this);
  levelEdit_ = new QLineEdit(this);
  // This bounds what can be typed; the panel's own, possibly lower level is checked in enter.
  // setText bypasses a validator, so the check there is needed for values set by the program too.
  levelEdit_->setValidator(new QIntValidator(0, kMaxLevel, levelEdit_));
  cancel_ = new QPushButton(this);
  // Without focus of its own, a tap on Cancel doesn't take the focus out of the field.
  cancel_->setFocusPolicy(Qt::NoFocus);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  for (QLineEdit* e : {lowerEdit_, upperEdit_, levelEdit_}) {
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(e, &QLineEdit::returnPressed, this, [this] { finish(); });
    e->installEventFilter(this);
  }
  // activate styles the three fields and fontChanged lays out every widget, so both come after the
  // last one is made.
  activate(lowerEdit_);
  fontChanged();
}

void IniInput::resizeEvent(QResizeEvent* /*e*/) {
  layoutEdits();
}

// May enlarge the widget and so bring on another resizeEvent. That comes to rest because the size
// only grows here and the keys stop at 80 by 64 pixels.
void IniInput::layoutEdits() {
  constexpr int gap = Keypad::kGap;
  // The keypad and the Cancel key beneath it keep finger-sized keys: the
  // entry grows rather than shrinking them, and stays on the panel.
  int w = pixelWidth();
  int h = pixelHeight();
  // An eighth of the height for the caption, at least 36: 400 gives 50, 240 gives 36.
  const int headH = std::max(36, h / 8);
  const int keyH =
      std::max(Keypad::kMinKeyPixels, std::min(64, (h - headH - 2 * gap - (Keypad::kRows + 2) * gap) / 5));
  // The keypad gets about 55 percent of the width, shared by four columns after taking off the
  // gaps. The cap of 80 leaves the rest of a wide entry to the fields.
  const int side = std::max(Keypad::kMinKeyPixels, std::min(80, (w * 55 / 100 - 5 * gap) / 4));
  const int padW = Keypad::width(side);
  const int padH = Keypad::height(keyH) + keyH + gap;
  constexpr int kMinFieldsWidth = 200;
  const int needW = padW + kMinFieldsWidth;
  const int needH = gap + headH + padH;
  if (w < needW || h < needH) {
    w = std::max(w, needW);
    h = std::max(h, needH);
    QWidget::resize(w, h);
  }
  // An entry that has grown is moved back into its parent: 500 wide at x 400 in a parent of 800
  // goes to 300. If it is larger than the parent, the inner max gives 0, which keeps the clamp's
  // range valid and the top left corner in view.
  if (QWidget* p = parentWidget(); p != nullptr && p->width() > 0 && p->height() > 0) {
    const int x = std::clamp(QWidget::x(), 0, std::max(0, p->width() - w));
    const int y = std::clamp(QWidget::y(), 0, std::max(0, p->height() - h));
    if (x != QWidget::x() || y != QWidget::y()) QWidget::move(x, y);
  }
  // Laid out left to right; mirrored for a language written right to left.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto place = [&](QWidget* c, int x, int y, int cw, int ch) {
    // Mirrored about the entry's width: in 600 pixels, a widget 200 wide at 10 goes to 390.
    c->setGeometry(rtl ? w - x - cw : x, y, cw, ch);
  };
  place(caption_, gap, gap, w - 2 * gap, headH);
  const int top = gap + headH;
  const int fieldsW = w - padW - gap;
  const int labelH = std::max(20, QFontMetrics(lowerLabel_->font()).height() + 2);
  const int areaH = h - top - gap;
  // The height is reckoned for four lines of label height (three labels and the bounds), five gaps
  // and 40 pixels for the reason; the three fields share what is left, within 36 to 48.
  const int editH = std::max(36, std::min(48, (areaH - 4 * labelH - 5 * gap - 40) / 3));
  int y = top + gap;
  for (const auto& [l, e] : {std::pair{lowerLabel_, lowerEdit_}, std::pair{upperLabel_, upperEdit_},
                             std::pair{levelLabel_, levelEdit_}}) {
    place(l, gap, y, fieldsW - gap, labelH);
    y += labelH;
    place(e, gap, y, fieldsW - gap, editH);
    y += editH + gap;
  }
  place(bounds_, gap, y, fieldsW - gap, labelH);
  y += labelH;
  // The reason takes the height that remains, down to none.
  place(reason_, gap, y, fieldsW - gap, std::max(0, h - gap - y));
  // The keypad itself keeps its order (digits read alike in every language).
  const int padX = rtl ? 0 : w - padW;
  pad_.layout(QPoint(padX, top), side, keyH);
  // padX is mirrored already, so this doesn't go through place, which would mirror it again.
  cancel_->setGeometry(padX + gap, top + Keypad::height(keyH), padW - 2 * gap, keyH);
  update();
}

void IniInput::fontChanged() {
  // The control's font size, never below a size read at arm's length, nor
  // below the rows' values the limits belong to.
  QFont f(QStringLiteral("DejaVu Sans"));
  const int rowPixels = rowFace ? QFontInfo(rowFace()).pixelSize() : 0;
  f.setPixelSize(std::max({14, rowPixels, static_cast<int>(std::lround(fontSize() * 4.0 / 3.0))}));
  for (QWidget* c : std::initializer_list<QWidget*>{caption_, lowerLabel_, upperLabel_, levelLabel_, bounds_,
                                                    reason_, lowerEdit_, upperEdit_, levelEdit_, cancel_}) {
    c->setFont(f);
  }
  QFont bold = f;
  bold.setBold(true);
  caption_->setFont(bold);
  layoutEdits();
}

void IniInput::setText1(const std::string& t) {
  text1_ = t;
  refresh();
}
void IniInput::setText2(const std::string& t) {
  text2_ = t;
  refresh();
}
void IniInput::setLevel(std::int16_t level) {
  level_ = level;
  levelEdit_->setText(numberText(level_));
}
void IniInput::setUpper(double v) {
  upper_ = v;
  upperEdit_->setText(numberText(upper_));
}
void IniInput::setLower(double v) {
  lower_ = v;
  lowerEdit_->setText(numberText(lower_));
}
void IniInput::setAbsUpper(double v) {
  absUpper_ = v;
  refresh();
}
void IniInput::setAbsLower(double v) {
  absLower_ = v;
  refresh();
}
void IniInput::setOpen(bool o) {
  open_ = o;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(o);
  if (o) {
    refusal_.clear();
    fontChanged();
    // Each opening types into the lower limit first.
    activate(lowerEdit_);
  }
  refresh();
}
void IniInput::setTarget(tarvo::platform::VarIn* field) {
  if (auto* f = dynamic_cast<runtime::InputField*>(target_); f != nullptr && f != field) f->setMarked(false);
  target_ = field;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(open_);
  refresh();
}
void IniInput::setDesignFlags(bool passwort, bool grenzen) {
  passwort_ = passwort, grenzen_ = grenzen;
  levelEdit_->setEnabled(passwort_);
  if (!passwort_ && active_ == levelEdit_) activate(lowerEdit_);
  refresh();
}

// The first check that fails sets the refusal. The stored limits and the typed texts then stay as
// they are, so the operator can correct them.
bool IniInput::enter(double lower, double upper, std::int16_t level) {
  // The operator reaches only an open entry.
  if (!open_) return false;
  refusal_.clear();
  // The bounds hold when they were given (a preset without bounds has 0 and 0).
  const bool bounded = grenzen_ && absLower_ <= absUpper_ && !(absLower_ == 0 && absUpper_ == 0);
  // The panel's level now; one that cannot be read allows level 0 only.
  std::int16_t own = 0;
  // Read at each attempt, so a change of the panel's level counts at once.
  try {
    const tarvo::Value v = runtime().accessLevel();
    if (!v.isEmpty()) own = tarvo::CInt(v);
  } catch (const tarvo::Failure&) {
  }
  // This comes first because comparisons with NaN are false, and such a value would pass the
  // checks below.
  if (!std::isfinite(lower) || !std::isfinite(upper)) {
    refusal_ = tr(kTextIniNotANumber);
  } else if (passwort_ && (level < 0 || level > std::max<std::int16_t>(own, 0))) {
    std::string r = tr(kTextIniLevelRange);
    // With a panel level of 2, an entered 3 is refused and the text names 0 to 2.
    if (auto p = r.find("%1"); p != std::string::npos) r.replace(p, 2, std::to_string(std::max<int>(own, 0)));
    refusal_ = r;
  } else if (bounded && (lower < absLower_ || upper > absUpper_ || lower > absUpper_ || upper < absLower_)) {
    // Both values must lie within the bounds. With 0 to 100, lower 120 and upper 90 end here and
    // not at the order check, so the operator reads the bounds first. Equal limits are accepted.
    std::string r = tr(kTextIniOutside);
    if (auto p = r.find("%1"); p != std::string::npos) r.replace(p, 2, tarvo::zahlText(absLower_));
    if (auto p = r.find("%2"); p != std::string::npos) r.replace(p, 2, tarvo::zahlText(absUpper_));
    refusal_ = r;
  } else if (lower > upper) {
    refusal_ = tr(kTextIniOrder);
  }
  if (!refusal_.empty()) {
    refresh();
    return false;
  }
  setLower(lower);
  setUpper(upper);
  if (passwort_) setLevel(level);
  refresh();
  // Called last, so the handler finds the new values in place. The entry stays open unless the
  // handler or a later call closes it.
  if (onEingabeFertig) onEingabeFertig();
  return true;
}

void IniInput::refuseForeign(const QString& character) {
  std::string r = runtime().languages().textOr(kTextOnlyKeypad, InputMask::builtinTexts());
  if (const auto p = r.find("%1"); p != std::string::npos) r.replace(p, 2, character.toStdString());
  refusal_ = r;
  refresh();
}

bool IniInput::finish() {
  // A field typed into on a keyboard may hold what no keypad key types.
  for (const QLineEdit* e : {lowerEdit_, upperEdit_, levelEdit_}) {
    if (const QString foreign = foreignCharacter(e->text()); e->isEnabled() && !foreign.isEmpty()) {
      refuseForeign(foreign);
      return false;
    }
  }
  double lo = 0;
  double up = 0;
  double lv = 0;
  if (!readNumber(lowerEdit_->text(), lo) || !readNumber(upperEdit_->text(), up) ||
      (passwort_ && !readNumber(levelEdit_->text(), lv)) || lv != std::floor(lv)) {
    refusal_ = tr(kTextIniNotANumber);
    refresh();
    return false;
  }
  std::int16_t level = 0;
  if (passwort_) {
    // Out of the 16-bit range counts as out of the allowed levels.
    level = lv >= 0 && lv <= kMaxLevel ? static_cast<std::int16_t>(lv) : std::int16_t{-1};
  } else {
    try {
      level = level_.isEmpty() ? std::int16_t{0} : tarvo::CInt(level_);
    } catch (const tarvo::Failure&) {
    }
  }
  return enter(lo, up, level);
}

void IniInput::blur() {
  if (onLostFocus) onLostFocus();
}

void IniInput::focusMoved(QWidget* from, QWidget* to) {
  // A tap (or Tab) into a field makes it the one the keypad types into.
  for (QLineEdit* e : {lowerEdit_, upperEdit_, levelEdit_}) {
    // The test against active_ keeps a field that is active already from being selected again, and
    // ends the round trip when activate itself moves the focus.
    if (to == e && active_ != e) activate(e);
  }
  auto within = [this](QWidget* w) { return w != nullptr && (w == this || isAncestorOf(w)); };
  // Only a move to another control of the same panel: the window losing
  // the activation (another window, the panel closing) leaves the focus where
  // it is, as far as the panel is concerned.
  if (within(from) && to != nullptr && !within(to) && to->window() == window()) blur();
}

std::string IniInput::heading() const {
  // Without a target, a rowName function or a name from it, the heading falls back to the three
  // field captions joined by slashes.
  std::string row = rowName && target_ != nullptr ? rowName(target_) : std::string();
  if (row.empty()) {
    auto caption = [this](const std::string& t, const char* fallback) {
      if (!t.empty()) {
        // A caption that the language tables don't know is replaced by the built-in wording.
        if (auto found = runtime().languages().find(t)) return *found;
      }
      return tr(fallback);
    };
    return caption(text1_, kTextIniLower) + " / " + caption(text2_, kTextIniUpper) + " / " +
           tr(kTextIniLevel);
  }
  std::string h = tr(kTextIniRow);
  if (const auto at = h.find("%1"); at != std::string::npos) h.replace(at, 2, row);
  return h;
}

// The stored limits stay as they were. open_ is cleared first, so a second call, or one set off by
// hiding the widget, does nothing; onCancel runs last and finds the entry closed and unmarked.
void IniInput::cancel() {
  if (!open_) return;
  open_ = false;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(false);
  refusal_.clear();
  setVisible(false);
  refresh();
  if (onCancel) onCancel();
}

bool IniInput::eventFilter(QObject* watched, QEvent* event) {
  // A tap on a field makes it the one the keypad types into, whether or not
  // the panel's window holds the keyboard focus, and the next key replaces
  // what it holds.
  if (event->type() == QEvent::MouseButtonPress) {
    for (QLineEdit* e : {lowerEdit_, upperEdit_, levelEdit_}) {
      // The level field can be disabled, and a tap must not make it active then.
      if (watched == e && e->isEnabled()) activate(e);
    }
  }
  // The press is not swallowed here, so the field can still place its cursor.
  return Component::eventFilter(watched, event);
}

void IniInput::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && open_) {
    cancel();
    e->accept();
    return;
  }
  // A field with the focus takes its keys itself (Enter finishes through
  // it); keys that reach the entry otherwise go through the keypad.
  const bool inField =
      focusWidget() == lowerEdit_ || focusWidget() == upperEdit_ || focusWidget() == levelEdit_;
  if (const std::string k = open_ && !inField ? InputMask::keyFor(e->key(), e->text()) : std::string();
      !k.empty() && k != "X") {
    pressKey(k);
    e->accept();
    return;
  }
  // A key the keypad does not have is refused with the reason, not dropped.
  if (const QString typed = open_ && !inField ? InputMask::foreignKey(e->key(), e->text()) : QString();
      !typed.isEmpty()) {
    refuseForeign(typed);
    e->accept();
    return;
  }
  Component::keyPressEvent(e);
}

QLineEdit* IniInput::edit(int index) const {
  switch (index) {
    case 0: return lowerEdit_;
    case 1: return upperEdit_;
    case 2: return levelEdit_;
    // Callers test for null, so an unknown index changes nothing and reads as an empty text.
    default: return nullptr;
  }
}

int IniInput::activeField() const {
  return active_ == upperEdit_ ? 1 : (active_ == levelEdit_ ? 2 : 0);
}

void IniInput::setActiveField(int index) {
  if (QLineEdit* e = edit(index); e != nullptr && e->isEnabled()) activate(e);
}

std::string IniInput::fieldText(int index) const {
  const QLineEdit* e = edit(index);
  return e != nullptr ? e->text().toStdString() : std::string();
}

void IniInput::activate(QLineEdit* e) {
  // Set before the focus moves, so that focusMoved finds this field active already.
  active_ = e;
  // Asking the entry for the focus (the control does so while it is open)
  // lands in the active field.
  setFocusProxy(e);
  // The focus is moved only if it is within the entry already; activating a field doesn't pull it
  // away from another control.
  if (QWidget* f = QApplication::focusWidget(); isVisible() && (f == this || isAncestorOf(f)))
    e->setFocus(Qt::OtherFocusReason);
  // The first key replaces what the field holds, as on the keypad of the
  // value entry; later ones add to it. Deferred past a tap's own placing of
  // the cursor.
  e->selectAll();
  // With e as the context the call lapses if the field is destroyed. By the time it runs another
  // field may be active, hence the test.
  QTimer::singleShot(0, e, [this, e] {
    if (active_ == e) e->selectAll();
  });
  for (QLineEdit* f : {lowerEdit_, upperEdit_, levelEdit_}) {
    f->setStyleSheet(f == e ? QStringLiteral("QLineEdit { border: 3px solid #00a000; background: white; }")
                            : QStringLiteral("QLineEdit { border: 1px solid #808080; background: white; }"));
  }
}

// True means the key had an effect: a digit the validator refuses gives false, and OK returns what
// finish says.
bool IniInput::pressKey(const std::string& key) {
  if (!open_ || active_ == nullptr) return false;
  QLineEdit& e = *active_;
  const bool level = &e == levelEdit_;
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    const QString before = e.text();
    // insert replaces the selection and obeys the validator, so comparing the texts shows whether
    // the digit was taken.
    e.insert(QString::fromStdString(key));
    return e.text() != before;
  }
  if (key == ".") {
    if (level) return false;
    // Selected text counts as gone: "12" selected becomes "0.", unselected it becomes "12.", and a
    // lone "-" becomes "-0.". A second point is refused.
    QString t = e.hasSelectedText() ? QString() : e.text();
    if (t.contains('.')) return false;
    e.setText(t.isEmpty() || t == "-" ? t + "0." : t + ".");
    return true;
  }
  if (key == "-") {
    if (level) return false;
    const QString t = e.text();
    // Toggles the sign, "5" to "-5" and back. setText also drops the selection, so the next digit
    // adds to the number instead of replacing it.
    e.setText(t.startsWith('-') ? t.mid(1) : "-" + t);
    return true;
  }
  if (key == "<") {
    if (e.text().isEmpty()) return false;
    // Without dropping the selection, backspace would delete the whole number; this way "120"
    // becomes "12".
    e.deselect();
    e.end(false);
    e.backspace();
    return true;
  }
  if (key == "C") {
    e.clear();
    return true;
  }
  if (key == "OK") return finish();
  return false;
}

void IniInput::refresh() {
  auto caption = [this](const std::string& t, const char* fallback) {
    if (!t.empty()) {
      if (auto found = runtime().languages().find(t)) return *found;
    }
    return tr(fallback);
  };
  caption_->setText(QString::fromStdString(heading()));
  cancel_->setText(QString::fromStdString(tr(kTextIniCancel)));
  lowerLabel_->setText(QString::fromStdString(caption(text1_, kTextIniLower)));
  upperLabel_->setText(QString::fromStdString(caption(text2_, kTextIniUpper)));
  levelLabel_->setText(QString::fromStdString(tr(kTextIniLevel)));
  bounds_->setText(QStringLiteral("[%1 … %2]")
                       .arg(QString::fromStdString(tarvo::zahlText(absLower_)),
                            QString::fromStdString(tarvo::zahlText(absUpper_))));
  reason_->setText(QString::fromStdString(refusal_));
  const Qt::LayoutDirection dir = runtime().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  // Positions depend on the direction, so a new layout is needed when it flips, but not at every
  // refresh.
  if (dir != layoutDirection()) {
    setLayoutDirection(dir);
    layoutEdits();
  }
  pad_.refresh(runtime().languages(), open_);
  update();
}

void IniInput::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xD8, 0xD8, 0xD8));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  // A pen 2 pixels wide is centred on the line; moved in by one pixel, the border isn't cut off at
  // the widget's edge.
  p.drawRect(rect().adjusted(1, 1, -1, -1));
}

}  // namespace panel::family
