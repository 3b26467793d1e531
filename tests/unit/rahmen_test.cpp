// The raised frame: six primitives in a fixed order.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

constexpr platform::Farbe kWeiss = 0xFFFFFF;
constexpr platform::Farbe kGrau = 0x808080;

class Rahmen : public MaschinenFixture {
 protected:
  // Returns the live list of strokes on the container's surface, in drawing order.
  std::vector<Stroke>& zeichnung() { return container.drawingSurface().drawing; }
  // The first three coordinates are variants and may hold text, while y2 is a 16-bit integer. The
  // conversion and overflow cases below follow from that.
  void rahmen(Value x1, Value y1, Value x2, std::int16_t y2) { control->Rahmen(x1, y1, x2, y2); }
};

// The frame is 15 units thick. The inner lines are offset by multiples of it: x2 - 15 = 135 and x2
// - 30 = 120 on the right, y1 + 15 = 15 and y1 + 30 = 30 at their tops.
TEST_F(Rahmen, SixPrimitivesFor0_0_150_150) {
  rahmen(std::int16_t{0}, std::int16_t{0}, std::int16_t{150}, 150);
  const std::vector<Stroke> erwartet = {
      {"box", 0, 0, 135, 15, kWeiss, false},     {"box", 0, 135, 135, 150, kGrau, false},
      {"line", 0, 0, 0, 150, kWeiss, false},     {"line", 15, 0, 15, 135, kWeiss, false},
      {"line", 135, 15, 135, 150, kGrau, false}, {"line", 120, 30, 120, 150, kGrau, false},
  };
  EXPECT_EQ(zeichnung(), erwartet);
  EXPECT_TRUE(berichte().empty());
  EXPECT_FALSE(container.drawingSurface().autoRedraw_) << "the persistent-drawing setting is left alone";
}

TEST_F(Rahmen, ArgumentsOfAnyNumericTypeOrNumericText) {
  rahmen(Value("15"), 30.5, std::int32_t{100000}, 300);
  ASSERT_EQ(zeichnung().size(), 6U);
  // x2 is 100000, beyond 16 bits, and still gives 100000 - 15 = 99985. The fraction in y1 is kept,
  // as in 30.5 + 15 = 45.5.
  EXPECT_EQ(zeichnung()[0], (Stroke{"box", 15, 30.5F, 99985, 45.5F, kWeiss, false}));
  EXPECT_EQ(zeichnung()[5], (Stroke{"line", 99970, 60.5F, 99970, 300, kGrau, false}));
}

TEST_F(Rahmen, AnArgumentThatIsNoNumberSkipsTheStepsUsingIt) {
  rahmen(std::int16_t{0}, std::int16_t{0}, Value("rechts"), 150);
  // Four of the six steps use x2 and fail with one report apiece. The two white lines at x1 and x1
  // + 15 do without it and are still drawn.
  ASSERT_EQ(zeichnung().size(), 2U);
  EXPECT_EQ(zeichnung()[0], (Stroke{"line", 0, 0, 0, 150, kWeiss, false}));
  EXPECT_EQ(zeichnung()[1], (Stroke{"line", 15, 0, 15, 135, kWeiss, false}));
  EXPECT_EQ(berichte(), std::vector<std::string>(4, "Rahmen"));
}

// y2 - 15 would be -32775, below the 16-bit minimum of -32768. The grey box and the second white
// line need it, so they are left out and reported as overflow, number 6.
TEST_F(Rahmen, ABottomNear16BitMinimumSkipsTheStepsWithY2Minus15) {
  rahmen(std::int16_t{0}, std::int16_t{-32768}, std::int16_t{150}, -32760);
  ASSERT_EQ(zeichnung().size(), 4U);
  EXPECT_EQ(zeichnung()[0].shape, "box");
  EXPECT_EQ(zeichnung()[1], (Stroke{"line", 0, -32768, 0, -32760, kWeiss, false}));
  EXPECT_EQ(zeichnung()[2].x1, 135);
  EXPECT_EQ(zeichnung()[3].x1, 120);
  EXPECT_EQ(zeichnung()[0].y2, -32753) << "y1 + 15 is not computed in 16 bits";
  ASSERT_EQ(plattform.reports.size(), 2U);
  EXPECT_EQ(plattform.reports[0].number, 6.0);
}

TEST_F(Rahmen, DrawnThroughTheHostByName) {
  container.drawingSurface().autoRedraw_ = true;
  // The host passes all four arguments as variants, including y2.
  std::vector<Value> args{std::int16_t{0}, std::int16_t{0}, std::int16_t{150}, std::int16_t{150}};
  ASSERT_TRUE(control->aufrufen("Rahmen", args));
  ASSERT_EQ(zeichnung().size(), 6U);
  // The strokes take on the persistence that is set on the surface when they are drawn.
  EXPECT_TRUE(zeichnung()[0].persistent);
}

}  // namespace
}  // namespace tarvo::test
