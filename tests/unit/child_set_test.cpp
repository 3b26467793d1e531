// The fixed child set as the control creates it, before Initialize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace tarvo::test {
namespace {

// Positions and sizes in the design's own units. They are whole numbers small enough for a float
// to hold exactly, so they can be compared with EXPECT_EQ.
struct Lage {
  float left, top, width, height;
};

// Works for the different kinds of children, as it needs no more than the four members it reads. A
// failure is reported at a line in here, so the callers' SCOPED_TRACE tells which child it was.
template <class S>
void erwarteLage(const S& s, Lage l) {
  EXPECT_EQ(s.left_, l.left);
  EXPECT_EQ(s.top_, l.top);
  EXPECT_EQ(s.width_, l.width);
  EXPECT_EQ(s.height_, l.height);
}

class ChildSet : public TarvoFixture {
 protected:
  // Creates the control without calling UserControl_Initialize, so the tests see the values from
  // creation, not those of a started display.
  ChildSet() { erzeuge(); }
};

TEST_F(ChildSet, SingleControlsHaveTheirDesignValues) {
  {
    SCOPED_TRACE("Header");
    erwarteLage(*container.header, {0, 0, 19200, 1560});
    EXPECT_TRUE(container.header->visible_);
  }
  {
    SCOPED_TRACE("Überschrift");
    const auto& t = container.text("Überschrift");
    erwarteLage(t, {0, 1560, 19200, 680});
    // The font sizes are multiples of a quarter, which binary floating point holds exactly, so no
    // tolerance is needed.
    EXPECT_EQ(t.fontSize_, 26.25);
    EXPECT_EQ(t.key, "Überschrift");
    EXPECT_TRUE(t.visible_);
  }
  {
    SCOPED_TRACE("DrehwinkelBeschriftung");
    const auto& t = container.text("DrehwinkelBeschriftung");
    erwarteLage(t, {165, 13095, 6900, 540});
    EXPECT_EQ(t.fontSize_, 18);
  }
  {
    SCOPED_TRACE("Drehwinkel");
    const auto& l = container.label("Drehwinkel");
    erwarteLage(l, {7020, 13095, 1125, 525});
    EXPECT_EQ(l.caption_, "Wink.");
    EXPECT_EQ(l.fontSize_, 15.75);
  }
  {
    SCOPED_TRACE("DrehwinkelEinheit");
    const auto& l = container.label("DrehwinkelEinheit");
    erwarteLage(l, {8415, 13050, 1350, 540});
    EXPECT_EQ(l.caption_, "\xC2\xB0");
    EXPECT_EQ(l.fontSize_, 20.25);
  }
  // 13740 + 1620 = 15360 is the lower edge of the design, as 19200 is its width.
  erwarteLage(*container.footer, {0, 13740, 19200, 1620});
  EXPECT_FALSE(container.footer->help);
  // 18000 + 4200 = 22200 lies beyond the width of 19200, so at this position the mask is partly
  // outside the display. The INI entry starts at the same place.
  erwarteLage(*container.mask, {18000, 2235, 4200, 9315});
  EXPECT_TRUE(container.mask->visible_) << "visible until Initialize hides it";
  erwarteLage(*container.iniEntry, {18000, 2235, 7530, 4920});
  EXPECT_TRUE(container.iniEntry->password);
  EXPECT_TRUE(container.iniEntry->limits);
  EXPECT_EQ(container.timer->interval_, 500);
  // The interval is already set but the timer stands still after creation.
  EXPECT_FALSE(container.timer->enabled_);
}

TEST_F(ChildSet, SubscriptionsAreUnboundAndRaiseNothing) {
  int aenderungen = 0;
  for (const char* name : {"DrehzahlEmpfang", "DrehzahlEmpfang2", "DrehwinkelEmpfang", "Grenze"}) {
    SCOPED_TRACE(name);
    auto& s = container.varServer(name);
    // An empty variable name is what makes a subscription unbound.
    EXPECT_EQ(s.varName(), "");
    // The counter takes the place of the handler, so a change that came through would be counted.
    // It has to stay at 0 over the four subscriptions.
    s.onChange = [&] { ++aenderungen; };
    s.change();
  }
  EXPECT_EQ(aenderungen, 0);
}

// What differs from row to row. The limits are texts and are compared as such, so "40.0" for row 3
// would not match "40".
struct ZeilenFall {
  int zeile;
  float top;
  const char* item;
  const char* unten;
  const char* oben;
};

TEST_F(ChildSet, SetpointRowsHaveTheirPositionsItemsAndLimits) {
  // The tops are listed, not computed, as the spacing is uneven: mostly 660, but row 10 follows
  // row 9 by 645 and row 11 follows after 675. Numbers 17 to 20 are skipped, and the item names
  // start again with i2_01 at row 21.
  const std::vector<ZeilenFall> faelle = {
      {1, 2400, "Ch-1.intern_v<.i1_01>", "0", "100"},   {2, 3060, "Ch-1.intern_v<.i1_02>", "-50", "500"},
      {3, 3720, "Ch-1.intern_v<.i1_03>", "0", "40.0"},  {4, 4380, "Ch-1.intern_v<.i1_04>", "0", "500"},
      {5, 5040, "Ch-1.intern_v<.i1_05>", "0", "500"},   {6, 5700, "Ch-1.intern_v<.i1_06>", "0", "500"},
      {7, 6360, "Ch-1.intern_v<.i1_07>", "0", "500"},   {8, 7020, "Ch-1.intern_v<.i1_08>", "0", "500"},
      {9, 7680, "Ch-1.intern_v<.i1_09>", "0", "500"},   {10, 8325, "Ch-1.intern_v<.i1_10>", "0", "500"},
      {11, 9000, "Ch-1.intern_v<.i1_11>", "0", "500"},  {12, 9660, "Ch-1.intern_v<.i1_12>", "0", "500"},
      {13, 10320, "Ch-1.intern_v<.i1_13>", "0", "100"}, {14, 10980, "Ch-1.intern_v<.i1_14>", "0", "100"},
      {15, 11640, "Ch-1.intern_v<.i1_15>", "0", "100"}, {16, 12300, "Ch-1.intern_v<.i1_16>", "-100", "100"},
      {21, 8325, "Ch-1.intern_v<.i2_01>", "0", "500"},  {22, 9000, "Ch-1.intern_v<.i2_02>", "0", "500"},
      {23, 9660, "Ch-1.intern_v<.i2_03>", "0", "500"},  {24, 10320, "Ch-1.intern_v<.i2_04>", "0", "500"},
      {25, 10980, "Ch-1.intern_v<.i2_05>", "0", "100"}, {26, 11640, "Ch-1.intern_v<.i2_06>", "0", "100"},
      {27, 12300, "Ch-1.intern_v<.i2_07>", "0", "100"}, {28, 12960, "Ch-1.intern_v<.i2_08>", "-100", "100"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE("row " + std::to_string(f.zeile));
    // Rows 1 to 16 form the left column and are visible from the start; rows 21 to 28 form the
    // right column and are created hidden.
    const bool erste = f.zeile <= 16;
    const auto& s = container.setpoint(f.zeile);
    const auto& b = container.caption(f.zeile);
    const auto& e = container.unit(f.zeile);
    erwarteLage(b, {erste ? 165.0F : 9825.0F, f.top, 6900, 540});
    erwarteLage(s, {erste ? 7185.0F : 16725.0F, f.top, 1125, 525});
    // The unit's width is the one size that differs between the columns, 1250 on the left and 1245
    // on the right.
    erwarteLage(e, {erste ? 8415.0F : 17880.0F, f.top, erste ? 1250.0F : 1245.0F, 540});
    EXPECT_EQ(s.boundItem, f.item);
    EXPECT_EQ(s.lower_, f.unten);
    EXPECT_EQ(s.upper_, f.oben);
    EXPECT_EQ(s.fontSize_, 15.75);
    EXPECT_EQ(b.fontSize_, 18);
    EXPECT_EQ(e.fontSize_, 18);
    EXPECT_EQ(s.visible_, erste);
    EXPECT_EQ(b.visible_, erste);
    EXPECT_EQ(e.visible_, erste);
  }
}

TEST_F(ChildSet, GaugesCaptionsAndTheFrame) {
  erwarteLage(container.tacho(1), {11430, 3135, 6300, 4465});
  erwarteLage(container.tacho(2), {11430, 8880, 6300, 4465});
  // Both gauges are created hidden, while of their two captions the first is visible.
  EXPECT_FALSE(container.tacho(1).visible_);
  EXPECT_FALSE(container.tacho(2).visible_);
  const auto& c1 = container.text("BeschriftungAktuelleDrehzahl", 1);
  const auto& c2 = container.text("BeschriftungAktuelleDrehzahl", 2);
  erwarteLage(c1, {11400, 2385, 6360, 555});
  erwarteLage(c2, {11400, 8205, 6360, 555});
  EXPECT_TRUE(c1.visible_);
  EXPECT_FALSE(c2.visible_);
  EXPECT_EQ(c1.fontSize_, 18);
  // The frame ends at the right edge, 9765 + 9435 = 19200, and its lower edge, 8070 + 135 = 8205,
  // is where the second caption begins. Just its top and bottom sides are drawn.
  erwarteLage(*container.frame, {9765, 8070, 9435, 135});
  EXPECT_FALSE(container.frame->visible_);
  EXPECT_FALSE(container.frame->leftSide);
  EXPECT_FALSE(container.frame->rightSide);
  EXPECT_TRUE(container.frame->topSide);
  EXPECT_TRUE(container.frame->bottomSide);
}

TEST_F(ChildSet, ElementsThatDoNotExistRaiseTheControlArrayFailure) {
  const Kinder& k = control->kinder();
  // The numbers below the first row, in the gap between the columns and above the last row.
  for (int i : {0, 17, 18, 19, 20, 29}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(k.Sollwert.exists(i));
    // Caught by hand instead of with EXPECT_THROW, because the failure's number is checked too.
    // Without an exception the next statement marks the test as failed.
    try {
      (void)k.Beschriftung(i);
      ADD_FAILURE() << "element exists";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), fehler::Steuerelementfeld);
    }
  }
  // This array has no element 1 although element 2 exists, so an index must not be assumed to
  // start at 1.
  EXPECT_THROW((void)k.Feld(1), Failure);
  EXPECT_THROW((void)k.Tacho(3), Failure);
  EXPECT_TRUE(k.Feld.exists(2));
  // Compares addresses: the control and the container must work on the same object, not on equal
  // copies.
  EXPECT_EQ(&k.Sollwert(28), &container.setpoint(28));
}

TEST_F(ChildSet, EventsAfterTheInstanceEndedReachNobody) {
  // The container keeps the children a little longer than the instance: a
  // focus change while the panel is torn down must not call into it.
  control.reset();
  container.iniEntry->blur();
  container.setpoint(5).press();
  // The key and, below, the timer are enabled first, so that a disabled state is not the reason
  // why nothing happens.
  container.footer->keys[10].enabled = true;
  container.footer->press(10);
  container.timer->enabled_ = true;
  container.timer->tick();
  container.mask->finish();
  // A call into the ended instance could crash or leave a report; the test has to get here with
  // none.
  EXPECT_TRUE(plattform.reports.empty());
}

}  // namespace
}  // namespace tarvo::test
