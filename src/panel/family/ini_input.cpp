#include "panel/family/ini_input.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <map>

#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"

namespace panel::family {

namespace {

const runtime::Languages::BuiltinTexts& builtinTexts() {
  static const runtime::Languages::BuiltinTexts texts = {
      {"de",
       {{kTextIniLower, "Untergrenze"},
        {kTextIniUpper, "Obergrenze"},
        {kTextIniLevel, "Zugriffsstufe"},
        {kTextIniOutside, "Außerhalb der Grenzen %1 bis %2"},
        {kTextIniOrder, "Untergrenze größer als Obergrenze"},
        {kTextIniNotANumber, "Keine gültige Zahl"},
        {kTextIniLevelRange, "Zugriffsstufe nur von 0 bis %1 (die Stufe dieses Panels)"},
        {kTextIniCancel, "Abbrechen"},
        {kTextIniRow, "Grenzen für „%1“"}}},
      {"en",
       {{kTextIniLower, "Lower limit"},
        {kTextIniUpper, "Upper limit"},
        {kTextIniLevel, "Access level"},
        {kTextIniOutside, "Outside the bounds %1 to %2"},
        {kTextIniOrder, "Lower limit above upper limit"},
        {kTextIniNotANumber, "Not a valid number"},
        {kTextIniLevelRange, "Access level only from 0 to %1 (the level of this panel)"},
        {kTextIniCancel, "Cancel"},
        {kTextIniRow, "Limits of “%1”"}}},
      {"ar",
       {{kTextIniLower, "الحد الأدنى"},
        {kTextIniUpper, "الحد الأعلى"},
        {kTextIniLevel, "مستوى الوصول"},
        {kTextIniOutside, "خارج الحدود من %1 إلى %2"},
        {kTextIniOrder, "الحد الأدنى أكبر من الحد الأعلى"},
        {kTextIniNotANumber, "ليس رقما صالحا"},
        {kTextIniLevelRange, "مستوى الوصول من 0 إلى %1 فقط (مستوى هذه اللوحة)"},
        {kTextIniCancel, "إلغاء"},
        {kTextIniRow, "حدود «%1»"}}},
  };
  return texts;
}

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
  if (!runtime::entryValue(text.toStdString(), v)) return false;
  out = tarvo::CDbl(v);
  return true;
}

}  // namespace

IniInput::IniInput(runtime::Runtime& rt, QWidget* parent) : Component(rt, parent) {
  build();
  focusConn_ = connect(qApp, &QApplication::focusChanged, this,
                       [this](QWidget* from, QWidget* to) { focusMoved(from, to); });
  connect(&rt.languages(), &runtime::Languages::changed, this, [this] { refresh(); });
  refresh();
}

IniInput::~IniInput() {
  disconnect(focusConn_);
}

std::string IniInput::tr(const char* key) const {
  return runtime().languages().textOr(key, builtinTexts());
}

void IniInput::build() {
  setFocusPolicy(Qt::StrongFocus);
  caption_ = new QLabel(this);
  bounds_ = new QLabel(this);
  reason_ = new QLabel(this);
  reason_->setStyleSheet(QStringLiteral("color: #c00000;"));
  reason_->setWordWrap(true);
  lowerEdit_ = new QLineEdit(this);
  upperEdit_ = new QLineEdit(this);
  levelEdit_ = new QLineEdit(this);
  levelEdit_->setValidator(new QIntValidator(0, kMaxLevel, levelEdit_));
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  connect(ok_, &QPushButton::clicked, this, [this] { finish(); });
  cancel_ = new QPushButton(this);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  for (QLineEdit* e : {lowerEdit_, upperEdit_, levelEdit_}) {
    connect(e, &QLineEdit::returnPressed, this, [this] { finish(); });
  }
}

void IniInput::resizeEvent(QResizeEvent* /*e*/) {
  layoutEdits();
}

void IniInput::layoutEdits() {
  const int w = pixelWidth();
  const int h = pixelHeight();
  const int gap = 6;
  const int rowH = std::max(36, (h - 7 * gap) / 6);
  const int labelW = w * 45 / 100;
  int y = gap;
  caption_->setGeometry(gap, y, w - 2 * gap, rowH);
  y += rowH + gap;
  auto row = [&](QLineEdit* e) {
    e->setGeometry(labelW + gap, y, w - labelW - 2 * gap, rowH);
    y += rowH + gap;
  };
  row(lowerEdit_);
  row(upperEdit_);
  row(levelEdit_);
  bounds_->setGeometry(gap, y, w - 2 * gap, rowH / 2);
  const int keyW = std::max(64, w / 4);
  ok_->setGeometry(w - gap - keyW, y + rowH / 2, keyW, std::max(48, rowH));
  cancel_->setGeometry(w - 2 * (gap + keyW), y + rowH / 2, keyW, std::max(48, rowH));
  reason_->setGeometry(gap, y + rowH / 2, std::max(0, w - 3 * gap - 2 * keyW), rowH);
  update();
}

void IniInput::fontChanged() {
  if (fontSize() <= 0) return;
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(std::max(8.0, fontSize()));
  for (QWidget* c :
       std::initializer_list<QWidget*>{caption_, lowerEdit_, upperEdit_, levelEdit_, ok_, cancel_}) {
    c->setFont(f);
  }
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
  if (o) refusal_.clear();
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
  refresh();
}

bool IniInput::enter(double lower, double upper, std::int16_t level) {
  // The operator reaches only an open entry.
  if (!open_) return false;
  refusal_.clear();
  // The bounds hold when they were given (a preset without bounds has 0 and 0).
  const bool bounded = grenzen_ && absLower_ <= absUpper_ && !(absLower_ == 0 && absUpper_ == 0);
  // The panel's level now; one that cannot be read allows level 0 only.
  std::int16_t own = 0;
  try {
    const tarvo::Value v = runtime().accessLevel();
    if (!v.isEmpty()) own = tarvo::CInt(v);
  } catch (const tarvo::Failure&) {
  }
  if (!std::isfinite(lower) || !std::isfinite(upper)) {
    refusal_ = tr(kTextIniNotANumber);
  } else if (passwort_ && (level < 0 || level > std::max<std::int16_t>(own, 0))) {
    std::string r = tr(kTextIniLevelRange);
    if (auto p = r.find("%1"); p != std::string::npos) r.replace(p, 2, std::to_string(std::max<int>(own, 0)));
    refusal_ = r;
  } else if (bounded && (lower < absLower_ || upper > absUpper_ || lower > absUpper_ || upper < absLower_)) {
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
  if (onEingabeFertig) onEingabeFertig();
  return true;
}

bool IniInput::finish() {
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
  auto within = [this](QWidget* w) { return w != nullptr && (w == this || isAncestorOf(w)); };
  // Only a move to another control of the same panel: the window losing
  // the activation (another window, the panel closing) leaves the focus where
  // it is, as far as the panel is concerned.
  if (within(from) && to != nullptr && !within(to) && to->window() == window()) blur();
}

std::string IniInput::heading() const {
  std::string row = rowName && target_ != nullptr ? rowName(target_) : std::string();
  if (row.empty()) {
    auto caption = [this](const std::string& t, const char* fallback) {
      if (!t.empty()) {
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

void IniInput::cancel() {
  if (!open_) return;
  open_ = false;
  if (auto* f = dynamic_cast<runtime::InputField*>(target_)) f->setMarked(false);
  refusal_.clear();
  setVisible(false);
  refresh();
  if (onCancel) onCancel();
}

void IniInput::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && open_) {
    cancel();
    e->accept();
    return;
  }
  Component::keyPressEvent(e);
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
  lowerEdit_->setPlaceholderText(QString::fromStdString(caption(text1_, kTextIniLower)));
  upperEdit_->setPlaceholderText(QString::fromStdString(caption(text2_, kTextIniUpper)));
  levelEdit_->setPlaceholderText(QString::fromStdString(tr(kTextIniLevel)));
  bounds_->setText(QStringLiteral("[%1 … %2]")
                       .arg(QString::fromStdString(tarvo::zahlText(absLower_)),
                            QString::fromStdString(tarvo::zahlText(absUpper_))));
  reason_->setText(QString::fromStdString(refusal_));
  setLayoutDirection(runtime().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  update();
}

void IniInput::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xD8, 0xD8, 0xD8));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.drawRect(rect().adjusted(1, 1, -1, -1));
  const int gap = 6;
  const int rowH = std::max(36, (pixelHeight() - 7 * gap) / 6);
  const int labelW = pixelWidth() * 45 / 100;
  p.setPen(Qt::black);
  int y = gap + rowH + gap;
  auto caption = [this](const std::string& t, const char* fallback) {
    if (!t.empty()) {
      if (auto found = runtime().languages().find(t)) return *found;
    }
    return tr(fallback);
  };
  for (const std::string& s :
       {caption(text1_, kTextIniLower), caption(text2_, kTextIniUpper), tr(kTextIniLevel)}) {
    p.drawText(QRect(gap, y, labelW - gap, rowH), Qt::AlignLeading | Qt::AlignVCenter,
               QString::fromStdString(s));
    y += rowH + gap;
  }
}

}  // namespace panel::family
