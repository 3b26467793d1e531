// The rotation-rate gauge (Tacho): a round scale from 0 to its scale end,
// the needle at the value, the limit marked on the scale, the unit text and
// the value in digits. The scale end in use is the limit rounded up to a
// round number, unless the scale switch is on: then it is the given one.
#pragma once

#include <QFont>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panel/runtime/component.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/kept_drawing.h"
#include "tarvo/platform/family.h"

namespace panel::family {

// The smallest round number not below `limit`: one significant digit
// (n * 10^k, n = 1..10). A limit of 0 or below, or none: the default end.
std::int32_t roundScaleEnd(std::int32_t limit);
inline constexpr std::int32_t kDefaultScaleEnd = 1000;

class Gauge : public runtime::Component<tarvo::platform::Tacho> {
 public:
  Gauge(runtime::Runtime& rt, QWidget* parent);

  void setUnitText(const std::string& unit) override;
  void setValue(std::int16_t v) override;
  void setScaleEnd(std::int16_t end) override;
  void setScaleSwitch(bool on) override;
  // A 16-bit Integer, or a Long when the rounded end leaves 16 bits.
  [[nodiscard]] tarvo::Value scaleEndInUse() const override;
  void setLimit(std::int16_t limit) override;

  // --- tools ----------------------------------------------------------------
  [[nodiscard]] const std::string& unitText() const { return unit_; }
  [[nodiscard]] std::optional<std::int16_t> value() const { return value_; }
  [[nodiscard]] std::optional<std::int16_t> scaleEnd() const { return scaleEnd_; }
  [[nodiscard]] bool scaleSwitch() const { return scaleSwitch_; }
  [[nodiscard]] std::optional<std::int16_t> limit() const { return limit_; }
  [[nodiscard]] std::int32_t scaleEndInUseNumber() const;
  // The needle's angle in degrees, clockwise from the scale start (0) to the
  // scale end (kSweep); values outside the scale stop at its ends.
  [[nodiscard]] double needleAngle() const;
  static constexpr double kSweep = 270;
  // The dial is kept as drawn from its second paint with the same size,
  // scale end, limit, unit and font on; off, every paint draws it anew (for
  // comparing the two).
  void setDialCached(bool on);
  // The machine item the gauge's value comes from. While it is not current
  // the digits and the needle are grey, with the amber corner; when there
  // is no value to show (never read, NaN, an infinity, or none given yet)
  // the digits are a dash and there is no needle. Empty: follows no item.
  void watchSource(const std::string& item);
  [[nodiscard]] const std::string& source() const { return source_.item(); }
  [[nodiscard]] runtime::ValueState valueState() const;
  // The digits as drawn (the value, or the dash).
  [[nodiscard]] std::string shownDigits() const;
  // The colour of the digits and the needle.
  [[nodiscard]] QColor digitColor() const;
  [[nodiscard]] bool needleShown() const;
  // The faces of the dial's numbers, its unit and the digits of the value.
  [[nodiscard]] std::vector<QFont> textFonts() const;
  [[nodiscard]] bool dialCached() const { return dial_.on(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // What the dial's drawing depends on: it is drawn again only when one of
  // these changes (or the screen's pixel ratio, which the kept drawing
  // checks itself), the needle and the digits on every paint.
  struct DialKey {
    QSize size;
    std::int32_t end = 0;
    std::optional<std::int16_t> limit;
    std::string unit;
    QFont font;
    bool operator==(const DialKey&) const = default;
  };
  [[nodiscard]] DialKey dialKey() const;
  // The part of the widget the dial draws on.
  [[nodiscard]] QRect dialBounds() const;
  // Draws the scale, its ticks and numbers, the limit and the unit.
  void paintDial(QPainter& p) const;
  // Draws the value in digits and the needle.
  void paintNeedle(QPainter& p) const;

  std::string unit_;
  std::optional<std::int16_t> value_, scaleEnd_, limit_;
  bool scaleSwitch_ = false;
  runtime::KeptDrawing<DialKey> dial_;
  runtime::SourceWatch source_;
};

}  // namespace panel::family
