// A raised three-dimensional frame on the control's own surface: a two-pixel
// light edge along the top and the left, a two-pixel dark edge along the
// bottom and the right, one and two pixels being 15 and 30 twips.
#include <cfloat>
#include <cmath>

#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {

constexpr platform::Farbe kWeiss = 0xFFFFFF;
constexpr platform::Farbe kGrau = 0x808080;
constexpr std::int32_t kPixel = 15;

// v + delta in v's own numeric type, as a 32-bit float. A text that does not
// read as a number is a type mismatch.
float koordinate(const Value& v, std::int32_t delta) {
  if (v.typ() == Value::Typ::Single) return v.asSingle() + static_cast<float>(delta);
  const double d = CDbl(v) + delta;
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) throw Failure(fehler::Ueberlauf);
  return static_cast<float>(d);
}

}  // namespace

void Tarvo::Rahmen(Value& x1, Value& y1, Value& x2, std::int16_t& y2) {
  Procedure p{*m_, "Rahmen"};
  platform::Zeichenflaeche& f = container_->surface();
  const auto unten = [&] { return static_cast<float>(y2); };
  // y2 - 15 in 16 bits: below -32753 it overflows and the steps using it are skipped.
  const auto untenInnen = [&] { return static_cast<float>(subInt16(y2, kPixel)); };

  p.step([&] {
    f.box(koordinate(x1, 0), koordinate(y1, 0), koordinate(x2, -kPixel), koordinate(y1, kPixel), kWeiss);
  });
  p.step([&] { f.box(koordinate(x1, 0), untenInnen(), koordinate(x2, -kPixel), unten(), kGrau); });
  p.step([&] { f.line(koordinate(x1, 0), koordinate(y1, 0), koordinate(x1, 0), unten(), kWeiss); });
  p.step([&] {
    f.line(koordinate(x1, kPixel), koordinate(y1, 0), koordinate(x1, kPixel), untenInnen(), kWeiss);
  });
  p.step([&] {
    f.line(koordinate(x2, -kPixel), koordinate(y1, kPixel), koordinate(x2, -kPixel), unten(), kGrau);
  });
  p.step([&] {
    f.line(koordinate(x2, -2 * kPixel), koordinate(y1, 2 * kPixel), koordinate(x2, -2 * kPixel), unten(),
           kGrau);
  });
}

}  // namespace tarvo
