// Live values: the four subscriptions' change events.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

class Live : public MaschinenFixture {};

// The cases build on each other: 40000 is beyond 16 bits and "abc" is no number, so both leave the
// 99 set by the case before them and add one report.
TEST_F(Live, ActualRateReachesGauge1RoundedHalfToEven) {
  struct Fall {
    Value wert;
    std::optional<std::int16_t> zeiger;
  };
  container.tacho(1).value_ = std::int16_t{7};
  for (const Fall& f : {Fall{1234.5, 1234}, Fall{1235.5, 1236}, Fall{Value("99"), 99}, Fall{40000.0, 99},
                        Fall{Value("abc"), 99}}) {
    SCOPED_TRACE(brief(f.wert));
    plattform.reports.clear();
    vars().set(namen::drehzahl(kM), f.wert);
    container.varServer("DrehzahlEmpfang").change();
    EXPECT_EQ(container.tacho(1).value_, f.zeiger);
    const bool fehlt = f.wert == Value(40000.0) || f.wert == Value("abc");
    EXPECT_EQ(berichte().size(), fehlt ? 1U : 0U);
  }
  // The list is cleared in each pass, so this is the report of the last case only.
  EXPECT_EQ(berichte(), std::vector<std::string>{"DrehzahlEmpfang_Change"});
}

TEST_F(Live, Gauge2FollowsOnlyWhenASecondDisplayIsConfigured) {
  // The fixture binds no item to this subscription, so the test does it.
  container.varServer("DrehzahlEmpfang2").item = namen::trodreh(kM);
  vars().set(namen::trodreh(kM), 321.0);
  container.varServer("DrehzahlEmpfang2").change();
  EXPECT_FALSE(container.tacho(2).value_.has_value());

  control->ZweiteAnzeige = true;
  control->Faktor2 = 10;
  container.varServer("DrehzahlEmpfang2").change();
  EXPECT_EQ(container.tacho(2).value_, 321) << "not divided by the factor";
}

// The expected text comes from CStr itself, so the test ties the label to that conversion and does
// not pin how 12.5 is written.
TEST_F(Live, AngleIsShownAsText) {
  for (const Value& v : {Value(std::int16_t{45}), Value(12.5), Value("Nord")}) {
    vars().set(namen::drehstop(kM), v);
    container.varServer("DrehwinkelEmpfang").change();
    EXPECT_EQ(container.label("Drehwinkel").caption_, CStr(v));
  }
}

// The limit is 1500, so a Max of 1800 in row 3 drops to 1500 while 1200 in row 4 stays. Rows 13 to
// 16 get the bound 110 even with AnzahlProzent at 0.
TEST_F(Live, LimitCapsRows1To12AndGivesRows13To16TheirPercentBound) {
  for (int i = 1; i <= 16; ++i) control->Vorgaben(i).Max = 1200;
  control->Vorgaben(3).Max = 1800;
  control->Vorgaben(14).Max = 1800;
  control->AnzahlProzent = 0;
  const std::string grenzeVorher = feld(3).upper_;
  container.varServer("Grenze").change();

  EXPECT_EQ(container.tacho(1).limit, 1500);
  EXPECT_EQ(control->Vorgaben(3).abs_max, 1500);
  EXPECT_EQ(control->Vorgaben(3).Max, 1500);
  EXPECT_EQ(control->Vorgaben(4).abs_max, 1500);
  EXPECT_EQ(control->Vorgaben(4).Max, 1200);
  for (int i = 13; i <= 16; ++i) EXPECT_EQ(control->Vorgaben(i).abs_max, 110) << i;
  EXPECT_EQ(control->Vorgaben(14).Max, 1800) << "percent rows are not capped";
  EXPECT_EQ(control->Vorgaben(21).abs_max, 0) << "the second column is not touched";
  EXPECT_EQ(feld(3).upper_, grenzeVorher) << "no input limit changes";
}

// 40000 does not fit the 16-bit gauge limit, which stays at 1000 with one report. The presets hold
// larger numbers, so 50000 is still cut to 40000.
TEST_F(Live, ALimitBeyond16BitsLeavesTheGaugeButStillCapsThePresets) {
  container.tacho(1).limit = 1000;
  control->Vorgaben(2).Max = 50000;
  vars().set(namen::grenze(kM), std::int32_t{40000});
  container.varServer("Grenze").change();
  EXPECT_EQ(container.tacho(1).limit, 1000);
  EXPECT_EQ(control->Vorgaben(2).abs_max, 40000);
  EXPECT_EQ(control->Vorgaben(2).Max, 40000);
  EXPECT_EQ(berichte(), std::vector<std::string>{"Grenze_Change"});
}

TEST_F(Live, ALimitThatCannotBeReadIsReportedPerUseAndNothingEscapes) {
  vars().failingItems.insert(namen::grenze(kM));
  control->Vorgaben(1).Max = 5;
  container.varServer("Grenze").change();
  // Gauge limit, then per row 1..12: abs_max, the comparison (counts as
  // true) and the Max it then assigns.
  EXPECT_EQ(berichte().size(), 1U + 12U * 3U);
  EXPECT_EQ(control->Vorgaben(1).Max, 5);
  // The bound of 110 does not depend on the limit, so it is set even when the limit cannot be
  // read.
  EXPECT_EQ(control->Vorgaben(16).abs_max, 110);
}

}  // namespace
}  // namespace tarvo::test
