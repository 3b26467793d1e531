// The INI value entry's finished and focus-lost events.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// Starts each test with the value entry already open on row 2, since pressing a field in INI mode
// opens it. A failed press ends the test in SetUp.
class IniEingabe : public MaschinenFixture {
 protected:
  void SetUp() override {
    MaschinenFixture::SetUp();
    control->IniModus = true;
    control->Vorgaben(2) = {"b", "v", 1, 0, 500, 0, 400, 1};
    ASSERT_TRUE(feld(2).press());
  }
};

TEST_F(IniEingabe, FinishingTakesTheValuesIntoTheRowsPreset) {
  control->FTasten(3).Aktiv = true;
  ini().finish(std::int16_t{5}, std::int16_t{95}, std::int16_t{3});
  const Vorgabe& v = control->Vorgaben(2);
  EXPECT_EQ(v.Min, 5);
  EXPECT_EQ(v.Max, 95);
  EXPECT_EQ(v.Pass, 3);
  EXPECT_EQ(v.abs_max, 500) << "the bounds are not read back";
  EXPECT_EQ(feld(2).lower_, "5");
  EXPECT_EQ(feld(2).upper_, "95");
  EXPECT_FALSE(ini().open_);
  EXPECT_FALSE(ini().visible_);
  EXPECT_FALSE(feld(2).enabled_) << "level 2 is below the row's new level 3";
  EXPECT_TRUE(feld(1).enabled_);
  EXPECT_TRUE(key(3).enabled) << "the footer is unlocked";
  EXPECT_TRUE(berichte().empty());
}

TEST_F(IniEingabe, FractionalLimitsGetAPointAndNoBlank) {
  // The level is a whole number and rounds a half to the even side: 2.5 becomes 2, and 3.5 would
  // become 4.
  ini().finish(12.5, Value("-0.25"), 2.5);
  EXPECT_EQ(feld(2).lower_, "12.5");
  EXPECT_EQ(feld(2).upper_, "-0.25");
  EXPECT_EQ(control->Vorgaben(2).Pass, 2) << "halfway to even";
}

TEST_F(IniEingabe, AValueThatCannotBeConvertedLeavesThatFieldAndTheRestRuns) {
  // Min fails on a text that is no number, Pass on 70000, which is above the int16 limit of 32767.
  // Each is reported and keeps the row's old value, while Max between them is taken.
  ini().finish(Value("tief"), std::int16_t{80}, std::int32_t{70000});
  const Vorgabe& v = control->Vorgaben(2);
  EXPECT_EQ(v.Min, 0);
  EXPECT_EQ(v.Max, 80);
  EXPECT_EQ(v.Pass, 1);
  EXPECT_EQ(feld(2).lower_, "0");
  EXPECT_EQ(feld(2).upper_, "80");
  EXPECT_FALSE(ini().open_);
  EXPECT_EQ(berichte(), std::vector<std::string>(2, "IniEingabe_EingabeFertig"));
}

TEST_F(IniEingabe, WhileOpenALostFocusPutsTheFocusBack) {
  ASSERT_EQ(ini().focusCount, 1);
  ini().blur();
  EXPECT_EQ(ini().focusCount, 2);
  // Finishing closes the entry, and from then on a lost focus is let go: the count stays at 2.
  ini().finish(std::int16_t{1}, std::int16_t{2}, std::int16_t{0});
  ini().blur();
  EXPECT_EQ(ini().focusCount, 2);
}

}  // namespace
}  // namespace tarvo::test
