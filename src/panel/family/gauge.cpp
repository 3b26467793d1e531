#include "panel/family/gauge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "panel/runtime/runtime.h"

namespace panel::family {

namespace {

// The dial's texts grow with it, never below a size read at arm's length on
// the smallest panel (12 pixels).
constexpr double kMinTextPixels = 12;
// The dial's face.
const QColor kFace(0xF4, 0xF4, 0xF4);

QFont sized(QFont f, double points) {
  f.setPixelSize(static_cast<int>(std::lround(std::max(kMinTextPixels, points * 4.0 / 3.0))));
  return f;
}
QFont tickFont(const QFont& base, double radius) {
  return sized(base, radius / 11);
}
QFont unitFont(const QFont& base, double radius) {
  return sized(base, radius / 10);
}
QFont digitFont(QFont base, double radius) {
  base.setBold(true);
  return sized(base, radius / 7);
}

}  // namespace

std::int32_t roundScaleEnd(std::int32_t limit) {
  if (limit <= 0) return kDefaultScaleEnd;
  std::int64_t step = 1;
  while (step * 10 <= limit) step *= 10;
  // limit lies in [step, 10 * step): round up to whole steps.
  const std::int64_t n = (limit + step - 1) / step;
  return static_cast<std::int32_t>(n * step);
}

Gauge::Gauge(runtime::Runtime& rt, QWidget* parent)
    : Component(rt, parent), source_(rt.store(), this, [this] { update(); }) {}

void Gauge::watchSource(const std::string& item) {
  source_.watch(item);
}

runtime::ValueState Gauge::valueState() const {
  const runtime::ValueState s = source_.state();
  // Nothing given yet is no value either, whatever the item says.
  return value_ ? s : runtime::worse(s, runtime::ValueState::None);
}

std::string Gauge::shownDigits() const {
  if (valueState() == runtime::ValueState::None) return runtime::kNoValueText;
  return std::to_string(*value_);
}

QColor Gauge::digitColor() const {
  // The grey at least 4.5:1 on the dial's face.
  return valueState() == runtime::ValueState::Current ? QColor(Qt::black)
                                                      : runtime::readableGrey(runtime::kOldValueGrey, kFace);
}

bool Gauge::needleShown() const {
  return valueState() != runtime::ValueState::None;
}

void Gauge::setUnitText(const std::string& unit) {
  if (unit_ == unit) return;
  unit_ = unit;
  update();
}

void Gauge::setValue(std::int16_t v) {
  if (value_ == v) return;
  value_ = v;
  update();
}

void Gauge::setScaleEnd(std::int16_t end) {
  if (scaleEnd_ == end) return;
  scaleEnd_ = end;
  update();
}

void Gauge::setScaleSwitch(bool on) {
  if (scaleSwitch_ == on) return;
  scaleSwitch_ = on;
  update();
}

void Gauge::setLimit(std::int16_t limit) {
  if (limit_ == limit) return;
  limit_ = limit;
  update();
}

std::int32_t Gauge::scaleEndInUseNumber() const {
  if (scaleSwitch_) {
    // The given scale end; a switch without a usable end keeps a scale.
    return scaleEnd_ && *scaleEnd_ > 0 ? *scaleEnd_ : roundScaleEnd(limit_.value_or(0));
  }
  return roundScaleEnd(limit_.value_or(0));
}

tarvo::Value Gauge::scaleEndInUse() const {
  const std::int32_t e = scaleEndInUseNumber();
  if (e >= -32768 && e <= 32767) return {static_cast<std::int16_t>(e)};
  return {e};
}

double Gauge::needleAngle() const {
  const double end = scaleEndInUseNumber();
  const double v = value_.value_or(0);
  return std::clamp(v / end, 0.0, 1.0) * kSweep;
}

namespace {

// Angle on the dial: the scale starts at the lower left (225 degrees, in the
// mathematical sense) and runs clockwise over kSweep degrees.
QPointF onDial(QPointF c, double radius, double sweepDeg) {
  const double a = (225.0 - sweepDeg) * std::numbers::pi / 180.0;
  return {c.x() + radius * std::cos(a), c.y() - radius * std::sin(a)};
}

}  // namespace

void Gauge::setDialCached(bool on) {
  dial_.setOn(on);
  update();
}

Gauge::DialKey Gauge::dialKey() const {
  return {size(), scaleEndInUseNumber(), limit_, unit_, font()};
}

void Gauge::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  dial_.paint(
      p, dialKey(), [this] { return dialBounds(); }, [this](QPainter& d) { paintDial(d); });
  paintNeedle(p);
}

QRect Gauge::dialBounds() const {
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  const double side = std::min(area.width(), area.height());
  const double radius = side / 2 - 1;
  const QPointF c = area.center();
  // The circle with its pen and the limit's mark, and the unit, which may
  // be wider than the circle; a few pixels more for the smoothed edges.
  const double reach = radius + 4;
  QRectF bounds(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach);
  const QFont small = unitFont(font(), radius);
  const QRectF unitArea(c.x() - radius, c.y() + radius * 0.45, radius * 2, radius * 0.25);
  bounds |= QFontMetricsF(small)
                .boundingRect(unitArea, Qt::AlignCenter, QString::fromStdString(unit_))
                .adjusted(-4, -4, 4, 4);
  return bounds.toAlignedRect() & rect();
}

void Gauge::paintDial(QPainter& p) const {
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  const double side = std::min(area.width(), area.height());
  if (side <= 8) return;
  const double radius = side / 2 - 1;
  const QPointF c = area.center();
  const double end = scaleEndInUseNumber();

  // The dial.
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.setBrush(kFace);
  p.drawEllipse(c, radius, radius);

  // The limit: a red arc from the limit to the scale end.
  if (limit_ && *limit_ > 0 && *limit_ < end) {
    const double from = *limit_ / end * kSweep;
    const QRectF arc(c.x() - radius * 0.86, c.y() - radius * 0.86, radius * 1.72, radius * 1.72);
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), std::max(3.0, radius * 0.08), Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(arc, static_cast<int>((225.0 - from) * 16), static_cast<int>(-(kSweep - from) * 16));
  }

  // Ticks: ten major divisions with their numbers, a minor tick between.
  p.setFont(tickFont(font(), radius));
  for (int i = 0; i <= 20; ++i) {
    const double s = i * kSweep / 20;
    const bool major = i % 2 == 0;
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), major ? 2 : 1));
    p.drawLine(onDial(c, radius * (major ? 0.78 : 0.84), s), onDial(c, radius * 0.92, s));
    if (major && i % 4 == 0) {
      const QPointF t = onDial(c, radius * 0.62, s);
      const QString label = QString::number(static_cast<long long>(std::llround(end * i / 20)));
      p.drawText(QRectF(t.x() - radius * 0.3, t.y() - radius * 0.1, radius * 0.6, radius * 0.2),
                 Qt::AlignCenter, label);
    }
  }

  // The limit's own mark.
  if (limit_ && *limit_ > 0) {
    const double s = std::min(1.0, *limit_ / end) * kSweep;
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 3));
    p.drawLine(onDial(c, radius * 0.70, s), onDial(c, radius, s));
  }

  // The unit (below the digits; both are black, so which comes first does
  // not change a pixel).
  p.setFont(unitFont(font(), radius));
  p.setPen(Qt::black);
  p.drawText(QRectF(c.x() - radius, c.y() + radius * 0.45, radius * 2, radius * 0.25), Qt::AlignCenter,
             QString::fromStdString(unit_));
}

void Gauge::paintNeedle(QPainter& p) const {
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  const double side = std::min(area.width(), area.height());
  if (side <= 8) return;
  const double radius = side / 2 - 1;
  const QPointF c = area.center();

  const runtime::ValueState state = valueState();
  // The corner at the top left of the square the dial fills: the same mark
  // as on a row whose value is not current.
  if (state != runtime::ValueState::Current) {
    const QRect square = QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius).toAlignedRect();
    runtime::drawNotCurrentCorner(p, square, static_cast<int>(radius / 4));
  }

  // The digits.
  p.setFont(digitFont(font(), radius));
  p.setPen(digitColor());
  p.drawText(QRectF(c.x() - radius, c.y() + radius * 0.15, radius * 2, radius * 0.3), Qt::AlignCenter,
             QString::fromStdString(shownDigits()));

  // The needle: an old value's grey, none without a value.
  if (state != runtime::ValueState::None) {
    const double a = needleAngle();
    const QColor needle = state == runtime::ValueState::Current ? QColor(0xC0, 0x10, 0x10) : digitColor();
    p.setPen(QPen(needle, std::max(2.0, radius * 0.03), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, onDial(c, radius * 0.86, a));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x30, 0x30, 0x30));
  p.drawEllipse(c, radius * 0.06, radius * 0.06);
}

std::vector<QFont> Gauge::textFonts() const {
  const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
  const double radius = std::min(area.width(), area.height()) / 2 - 1;
  return {tickFont(font(), radius), unitFont(font(), radius), digitFont(font(), radius)};
}

}  // namespace panel::family
