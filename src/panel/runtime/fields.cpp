#include "panel/runtime/fields.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"

namespace panel::runtime {

namespace {

double luminance(const QColor& c) {
  // A channel's share of the light, for each of its 256 levels: worked out
  // once, not on every paint of a grey text.
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double v = static_cast<double>(i) / 255.0;
      t[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  const auto channel = [](int v) { return linear[static_cast<std::size_t>(std::clamp(v, 0, 255))]; };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableGrey(const QColor& text, const QColor& background) {
  if (text.red() != text.green() || text.green() != text.blue()) return text;
  QColor c = text;
  // Only towards black: a grey on a light panel.
  while (c.red() > 0 && contrastRatio(c, background) < 4.5) c.setRgb(c.red() - 1, c.red() - 1, c.red() - 1);
  return c;
}

namespace {

// The edges of a value box's sunken frame: dark above and left, light
// below and right.
const QColor kBoxLightEdge(0xB0, 0xB0, 0xB0);

// Design font of the setpoint fields: the runtime's bold sans face.
QFont fieldFont(double points) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPointSizeF(points > 0 ? points : 15.75);
  return f;
}

// A limit text as a number; false for an empty (or unreadable, or
// infinite) limit, which bounds nothing.
bool limitNumber(const std::string& text, double& out) {
  tarvo::GeleseneZahl z;
  if (!tarvo::leseZahl(text, z)) return false;
  out = z.wert;
  return std::isfinite(out);
}

}  // namespace

bool entryValue(const std::string& text, tarvo::Value& out) {
  tarvo::GeleseneZahl z;
  // Only the plain decimal forms: an operator types digits, a sign and ".".
  if (text.find('&') != std::string::npos || !tarvo::leseZahl(text, z) || !std::isfinite(z.wert))
    return false;
  const double d = z.wert;
  if (d == std::floor(d) && d >= -32768 && d <= 32767) {
    out = tarvo::Value(static_cast<std::int16_t>(d));
  } else if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
    out = tarvo::Value(static_cast<std::int32_t>(d));
  } else {
    out = tarvo::Value(d);
  }
  return true;
}

std::string trimmedLimit(const std::string& limit) {
  return std::string(trim(limit));
}

EntryCheck checkEntry(const std::string& text, const std::string& lowerLimit, const std::string& upperLimit) {
  EntryCheck c;
  if (!entryValue(text, c.value)) {
    c.result = EntryCheck::Result::NotANumber;
    c.value = tarvo::Value();
    return c;
  }
  const double d = tarvo::CDbl(c.value);
  double limit = 0;
  if (limitNumber(lowerLimit, limit) && d < limit) {
    c.result = EntryCheck::Result::BelowLower;
    c.limit = trimmedLimit(lowerLimit);
  } else if (limitNumber(upperLimit, limit) && d > limit) {
    c.result = EntryCheck::Result::AboveUpper;
    c.limit = trimmedLimit(upperLimit);
  } else {
    c.result = EntryCheck::Result::Ok;
  }
  if (!c.ok()) c.value = tarvo::Value();
  return c;
}

EntryCheck enterByOperator(tarvo::platform::VarIn& field, const std::string& text) {
  EntryCheck c = checkEntry(text, field.lowerLimit(), field.upperLimit());
  if (!c.ok()) return c;
  field.setValue(c.value);
  field.setForeColor(kOperatorGreen);
  return c;
}

std::string shownValue(const tarvo::platform::VarIn& field) {
  try {
    const tarvo::Value v = field.value();
    if (v.isEmpty() || v.isNull() || v.isArray()) return {};
    return tarvo::CStr(v);
  } catch (const tarvo::Failure&) {
    return {};
  }
}

bool invalidNumber(const tarvo::Value& v) {
  using T = tarvo::Value::Typ;
  if (v.typ() != T::Single && v.typ() != T::Double) return false;
  return !std::isfinite(tarvo::CDbl(v));
}

ValueState worse(ValueState a, ValueState b) {
  return std::max(a, b);
}

ValueState valueStateOf(const ItemStore& store, const std::string& item) {
  switch (store.quality(item)) {
    case ItemStore::Quality::NeverRead: return ValueState::None;
    case ItemStore::Quality::NotCurrent: return ValueState::Old;
    case ItemStore::Quality::Current: break;
  }
  if (item.empty()) return ValueState::Current;
  const auto it = store.items().find(item);
  return it != store.items().end() && invalidNumber(it->second) ? ValueState::None : ValueState::Current;
}

void drawNotCurrentCorner(QPainter& p, const QRect& r, int side) {
  const int s = std::max(6, side);
  const QPoint corner = r.topLeft();
  const std::array<QPoint, 3> tip = {corner, corner + QPoint(s, 0), corner + QPoint(0, s)};
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(kNotCurrentAmber);
  p.drawPolygon(tip.data(), static_cast<int>(tip.size()));
  p.restore();
}

SourceWatch::SourceWatch(ItemStore& store, QObject* context, std::function<void()> onTurn)
    : store_(store), context_(context), onTurn_(std::move(onTurn)) {}

SourceWatch::~SourceWatch() {
  if (sub_ != 0) store_.unsubscribe(sub_);
}

void SourceWatch::watch(const std::string& item) {
  if (item == item_) return;
  if (sub_ != 0) store_.unsubscribe(sub_);
  sub_ = 0;
  item_ = item;
  // The store tells of a change and of a turn to failing or back alike.
  if (!item_.empty()) sub_ = store_.subscribe(item_, context_, [this] { onTurn_(); });
  onTurn_();
}

// --- InputField ---------------------------------------------------------------

InputField::InputField(Runtime& rt, QWidget* parent)
    : Component(rt, parent), source_(rt.store(), this, [this] { update(); }) {
  QWidget::setFont(fieldFont(0));
  showOpaque();
}

bool InputField::output() const {
  return presentation_.has_value() && *presentation_ == 0;
}

void InputField::showOpaque() {
  // A field of its own fills its box, an output row the plain colour
  // beneath it: nothing beneath either needs painting.
  std::optional<QColor> beneath = output() && plainBeneath ? plainBeneath() : std::nullopt;
  if (beneath != beneath_) update();
  beneath_ = beneath;
  setAttribute(Qt::WA_OpaquePaintEvent, !output() || beneath_.has_value());
}

InputField::~InputField() {
  if (sub_ != 0) runtime().store().unsubscribe(sub_);
}

void InputField::bind(const std::string& item) {
  if (sub_ != 0) runtime().store().unsubscribe(sub_);
  sub_ = 0;
  item_ = item;
  if (!item_.empty()) sub_ = runtime().store().subscribe(item_, this, [this] { update(); });
  update();
}

tarvo::Value InputField::value() const {
  if (item_.empty()) return local_;
  return runtime().store().read(item_);
}

void InputField::setValue(const tarvo::Value& v) {
  // The control's value is taken as it is, inside the limits or not. The
  // cycle sets every output row each time: only a value that changed is
  // drawn again (a bound item's change reaches the field through its
  // subscription as well).
  if (unreadCopy_ && source_.state() != ValueState::None) {
    // The control's copy of a value its source holds now.
    unreadCopy_ = false;
    update();
  }
  if (item_.empty()) {
    if (local_ == v) return;
    local_ = v;
  } else if (runtime().store().write(item_, v) == v) {
    return;
  }
  update();
}

void InputField::setDisplayVariant(std::int16_t variant) {
  if (variant_ == variant) return;
  variant_ = variant;
  update();
}

void InputField::setOutputPresentation(std::int32_t presentation) {
  if (presentation_ == presentation) return;
  presentation_ = presentation;
  showOpaque();
  update();
}

void InputField::setUpperLimit(const std::string& limit) {
  upper_ = limit;
}
void InputField::setLowerLimit(const std::string& limit) {
  lower_ = limit;
}

void InputField::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  update();
}

void InputField::setForeColor(tarvo::platform::Farbe c) {
  if (foreColor_ == c) return;
  foreColor_ = c;
  update();
}

void InputField::setMarked(bool m) {
  if (marked_ == m) return;
  marked_ = m;
  update();
}

void InputField::watchSource(const std::string& item) {
  if (item != source_.item()) unreadCopy_ = valueStateOf(runtime().store(), item) == ValueState::None;
  source_.watch(item);
}

ValueState InputField::valueState() const {
  ValueState s = unreadCopy_ ? ValueState::None : source_.state();
  // The row shows its own copy of the machine's value: an element that is
  // no number reaches it as such.
  try {
    if (invalidNumber(value())) s = ValueState::None;
  } catch (const tarvo::Failure&) {
  }
  return s;
}

std::string InputField::shownText() const {
  // A pending entry shows what the operator typed, whatever the machine's.
  if (valueState() == ValueState::None && foreColor_ != kOperatorGreen) return kNoValueText;
  return displayText();
}

bool InputField::press(float xTwips, float yTwips) {
  if (!enabled_ && visible() && onDisabledPress) onDisabledPress();
  if (!enabled_ || !visible() || !onMouseDown) return false;
  onMouseDown(1, 0, xTwips, yTwips);
  return true;
}

InputField::Look InputField::look() const {
  return {size(),
          output(),
          beneath_ ? std::optional<QRgb>(beneath_->rgb()) : std::nullopt,
          background().rgb(),
          variant_.value_or(2),
          marked_,
          notCurrent(),
          shownColor().rgb(),
          font(),
          QString::fromStdString(shownText())};
}

void InputField::setDrawingKept(bool on) {
  drawing_.setOn(on);
  update();
}

void InputField::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  // A row's value changes far less often than the panel is painted: laid
  // out and drawn once per look, copied as it was after that. A field that
  // fills its rectangle keeps its drawing without clear pixels to blend.
  const bool fills = !output() || beneath_.has_value();
  if (fills != opaqueDrawing_) {
    opaqueDrawing_ = fills;
    drawing_.setOpaque(fills);
  }
  Look l = look();
  drawing_.paint(
      p, l, [this] { return rect(); }, [this, &l](QPainter& d) { drawField(d, l); });
}

void InputField::drawField(QPainter& p, const Look& l) const {
  const QRect r = rect();
  if (l.output) {
    if (l.beneath) p.fillRect(r, QColor::fromRgb(*l.beneath));
  } else {
    p.fillRect(r, QColor::fromRgb(l.background));
    // Display variant 1 (small panels): a thin line; 2: a sunken frame.
    if (l.variant == 1) {
      p.setPen(QColor(0x80, 0x80, 0x80));
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
      // Edges of one pixel, filled: the dark ones first, then the light
      // edge of the sunken frame, still seen against the white box and the
      // row behind it.
      const QColor dark(0x80, 0x80, 0x80);
      p.fillRect(QRect(r.left(), r.top(), r.width(), 1), dark);
      p.fillRect(QRect(r.left(), r.top(), 1, r.height()), dark);
      p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kBoxLightEdge);
      p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kBoxLightEdge);
    }
  }
  if (l.marked) {
    p.setPen(QPen(QColor(0x1E, 0x64, 0xC8), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -2, -2));
  }
  // The corner at the leading edge, away from the value: the value stays
  // readable, the operator sees it is not the machine's now.
  if (l.notCurrent) drawNotCurrentCorner(p, r, r.height() / 3);
  p.setPen(QColor::fromRgb(l.color));
  p.setFont(l.font);
  p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, l.text);
}

QColor InputField::background() const {
  // An output row has no field of its own: it shows on the panel's rows.
  if (output()) return kDarkestRowBackground;
  return enabled_ ? QColor(Qt::white) : QColor(0xE8, 0xE8, 0xE8);
}

QColor InputField::shownColor() const {
  // A value that is not current is grey, a pending entry keeps its green
  // (the corner tells it is not the machine's); a locked row's the
  // control's grey.
  const bool grey = notCurrent() && foreColor_ != kOperatorGreen;
  return readableGrey(grey ? kOldValueGrey : toQColor(foreColor_), background());
}

void InputField::mousePressEvent(QMouseEvent* e) {
  const float x = static_cast<float>(e->position().x() * twipsPerPixelX(runtime()));
  const float y = static_cast<float>(e->position().y() * twipsPerPixelY(runtime()));
  press(x, y);
}

// --- TextFieldWidget ---------------------------------------------------------

TextFieldWidget::TextFieldWidget(Runtime& rt, QWidget* parent) : Component(rt, parent) {
  QWidget::setFont(fieldFont(18));
  connect(&rt.languages(), &Languages::changed, this, [this] {
    update();
    inkChanged();
  });
}

void TextFieldWidget::setTextKey(const std::string& key) {
  if (key_ == key) return;
  key_ = key;
  update();
  inkChanged();
}

void TextFieldWidget::setForeColor(tarvo::platform::Farbe c) {
  if (foreColor_ == c) return;
  foreColor_ = c;
  update();
}

void TextFieldWidget::setFontClass(const std::string& fontClass) {
  fontClass_ = fontClass;
  if (fontClass.size() > 3 && fontClass.compare(0, 3, "LSU") == 0) {
    tarvo::GeleseneZahl z;
    if (tarvo::leseZahl(fontClass.substr(3), z) && z.wert > 0 && z.wert < 1000) {
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setBold(true);
      f.setPointSizeF(z.wert);
      QWidget::setFont(f);
    }
  }
  update();
  inkChanged();
}

void TextFieldWidget::setAlignment(std::int16_t a) {
  alignment_ = a;
  setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  update();
  inkChanged();
}

std::string TextFieldWidget::text() const {
  return runtime().languages().shown(key_);
}

Qt::Alignment TextFieldWidget::effectiveAlignment() const {
  // 0..2 left, centre, right; 3..5 the same read from the right: the
  // leading edge is the right one.
  switch (alignment_) {
    case 1:
    case 4: return Qt::AlignHCenter;
    case 2:
    case 3: return Qt::AlignRight;
    default: return Qt::AlignLeft;  // 0 and 5
  }
}

void TextFieldWidget::click() {
  if (onClick) onClick();
}

TextFieldWidget::TextPlace TextFieldWidget::shownPlace() const {
  TextPlace own{QRectF(rect()).adjusted(2, 0, -2, 0), effectiveAlignment()};
  return textPlace ? textPlace(own) : own;
}

namespace {

// Where a text of `advance` starts in `area` at `align`.
double textStart(const QRectF& area, Qt::Alignment align, double advance) {
  if (align.testFlag(Qt::AlignRight)) return area.right() - advance;
  if (align.testFlag(Qt::AlignHCenter)) return area.center().x() - advance / 2;
  return area.left();
}

}  // namespace

QRectF TextFieldWidget::shownTextRect() const {
  const QString shown = QString::fromStdString(text());
  const TextPlace at = shownPlace();
  const QFontMetricsF m(font());
  QTextOption opt;
  opt.setTextDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const double advance = m.horizontalAdvance(shown, opt);
  return {textStart(at.area, at.alignment, advance), 0, advance, static_cast<double>(height())};
}

QColor TextFieldWidget::shownColor() const {
  return readableGrey(toQColor(foreColor_), kDarkestRowBackground);
}

QRect TextFieldWidget::textBounds(const QString& shown, const TextPlace& at) {
  const Qt::Alignment align = at.alignment;
  const QRectF& area = at.area;
  Laid laid = laidOut(shown, at);
  if (bounds_ && bounds_->laid == laid) return bounds_->bounds;
  const QFontMetricsF m(font());
  QTextOption opt;
  opt.setTextDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const double advance = m.horizontalAdvance(shown, opt);
  // A glyph may reach beyond its advance (italic overhang, accents): a
  // margin of a whole line height covers that generously.
  const double margin = m.height();
  const double from = textStart(area, align, advance);
  const QRect bounds = QRectF(from - margin, 0, advance + 2 * margin, height()).toAlignedRect();
  bounds_ = TextBounds{std::move(laid), bounds};
  return bounds;
}

QRect TextFieldWidget::inkArea(const QString& shown, const QRect& bounds) const {
  // The text's advance and its ink, whichever reaches further, and the
  // smoothed edges: a label keeps little more than its letters.
  const QRectF place = shownTextRect();
  const QRectF ink = QFontMetricsF(font()).boundingRect(shown).translated(place.left(), 0);
  const double from = std::min(place.left(), ink.left()) - 3;
  const double to = std::max(place.right(), ink.right()) + 3;
  return QRectF(from, 0, to - from, height()).toAlignedRect() & bounds & rect();
}

QRect TextFieldWidget::inkBounds() const {
  const QString shown = QString::fromStdString(text());
  if (shown.isEmpty()) return {};
  // The bounds as textBounds measures them, without keeping them.
  const TextPlace at = shownPlace();
  const QFontMetricsF m(font());
  QTextOption opt;
  opt.setTextDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  const double advance = m.horizontalAdvance(shown, opt);
  const double margin = m.height();
  const double from = textStart(at.area, at.alignment, advance);
  return inkArea(shown, QRectF(from - margin, 0, advance + 2 * margin, height()).toAlignedRect());
}

void TextFieldWidget::setDrawingKept(bool on) {
  drawing_.setOn(on);
  update();
}

void TextFieldWidget::paintEvent(QPaintEvent* e) {
  const QString shown = QString::fromStdString(text());
  const TextPlace at = shownPlace();
  const QRect bounds = textBounds(shown, at);
  if (!e->region().intersects(bounds)) return;
  QPainter p(this);
  const QColor color = shownColor();
  drawing_.paint(
      p, Look{laidOut(shown, at), color.rgb(), size()}, [&] { return inkArea(shown, bounds); },
      [&](QPainter& d) {
        d.setPen(color);
        d.setFont(font());
        // Absolute: a right-to-left text must not mirror the edge once more.
        QTextOption opt(at.alignment | Qt::AlignAbsolute | Qt::AlignVCenter);
        opt.setTextDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        opt.setWrapMode(QTextOption::NoWrap);
        d.drawText(at.area, shown, opt);
      });
}

void TextFieldWidget::mousePressEvent(QMouseEvent* /*e*/) {
  if (visible()) click();
}

// --- Subscription ---------------------------------------------------------------

Subscription::Subscription(Runtime& rt, QObject* parent) : QObject(parent), rt_(rt) {}

Subscription::~Subscription() {
  if (sub_ != 0) rt_.store().unsubscribe(sub_);
}

void Subscription::setVarName(const std::string& item) {
  if (sub_ != 0) rt_.store().unsubscribe(sub_);
  sub_ = 0;
  item_ = item;
  if (item_.empty()) return;
  sub_ = rt_.store().subscribe(item_, this, [this] {
    if (onChange) onChange();
  });
}

tarvo::Value Subscription::value() {
  if (item_.empty()) return {};
  return rt_.store().read(item_);
}

// --- ControlVariables, LanguageSelector ---------------------------------------

std::int32_t ControlVariables::write(const std::string& item, const tarvo::Value& value) {
  const tarvo::Value level = rt_.accessLevel();
  const tarvo::Value before = rt_.store().write(item, value);
  rt_.writes().add(item, value);
  if (AuditTrail* a = rt_.audit()) a->record(item, before, value, level);
  return 0;
}

tarvo::Value ControlVariables::read(const std::string& item) {
  return rt_.store().read(item);
}

std::string LanguageSelector::text(const std::string& key) {
  return rt_.languages().text(key);
}

}  // namespace panel::runtime
