// Setpoint selection: touching a row opens the input mask or the INI value
// entry for it.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// Both ways into an entry are driven from here: press() on a field, or
// ausloesen("Sollwert_MouseDown", ...) with a bare row number. The tests read the outcome from the
// mask, the INI entry, the row locks and the footer keys.
class Auswahl : public MaschinenFixture {
 protected:
  void SetUp() override {
    MaschinenFixture::SetUp();
    // The two factors differ, so a position scaled with the wrong one does not match: 3000 gives
    // 2250 with FaktorY but 1875 with FaktorX.
    modul.FaktorX = 0.625F;
    modul.FaktorY = 0.75F;
    for (const int r : kZeilen) feld(r).visible_ = true;
  }
  // One enabled row is enough for false, so a false result does not say that the other rows are
  // open.
  bool alleGesperrt() {
    for (const int r : kZeilen) {
      if (feld(r).enabled_) return false;
    }
    return true;
  }
  bool fussGesperrt() {
    for (int k = 1; k <= 11; ++k) {
      if (key(k).enabled) return false;
    }
    return true;
  }
};

TEST_F(Auswahl, WithoutEntryPermissionEveryTouchOnlyShowsTheMessage) {
  control->EingabeErlaubt = false;
  container.language->texts["Standard.15000"] = "Keine Bedienung";
  // The key is enabled beforehand, so that its state after the touches tells whether the footer
  // was locked.
  key(3).enabled = true;
  for (const int r : {5, 23}) feld(r).press();
  EXPECT_EQ(plattform.messages.texts, (std::vector<std::string>{"Keine Bedienung", "Keine Bedienung"}));
  EXPECT_TRUE(feld(1).enabled_);
  EXPECT_FALSE(maske().open_);
  EXPECT_TRUE(key(3).enabled);
}

TEST_F(Auswahl, TouchOnRow5OpensTheMaskForIt) {
  // With one key enabled first, fussGesperrt() is false before the touch and its later true comes
  // from the touch.
  key(3).enabled = true;
  ASSERT_TRUE(feld(5).press());
  EXPECT_TRUE(alleGesperrt());
  EXPECT_EQ(maske().target, &feld(5));
  // 10050 * 0.625 = 6281.25 across and 3000 * 0.75 = 2250 down. A row of the second column puts
  // the mask at 5400 * 0.625 = 3375 instead.
  EXPECT_FLOAT_EQ(maske().left_, 10050 * 0.625F);
  EXPECT_FLOAT_EQ(maske().top_, 3000 * 0.75F);
  EXPECT_TRUE(maske().open_);
  EXPECT_TRUE(maske().visible_);
  EXPECT_TRUE(fussGesperrt());
  EXPECT_FALSE(ini().open_);
  EXPECT_TRUE(berichte().empty());
}

TEST_F(Auswahl, RowsOfTheSecondColumnOpenOnlyAsInputRows) {
  struct Fall {
    std::int16_t art;
    bool oeffnet;
  };
  // Of the four row types only 2 opens the mask. The others leave the rows unlocked and pass the
  // focus to gauge 1 once.
  for (const Fall f : {Fall{2, true}, Fall{3, false}, Fall{1, false}, Fall{4, false}}) {
    SCOPED_TRACE(f.art);
    // What the previous pass left must be undone: an open mask blocks the next touch, and the
    // opening has locked the rows.
    maske().open_ = false;
    maske().left_ = 0;
    container.tacho(1).focusCount = 0;
    for (const int r : kZeilen) feld(r).enabled_ = true;
    control->EinAusgang(23) = f.art;
    feld(23).press();
    EXPECT_EQ(maske().open_, f.oeffnet);
    EXPECT_EQ(alleGesperrt(), f.oeffnet);
    EXPECT_EQ(container.tacho(1).focusCount, f.oeffnet ? 0 : 1);
    if (f.oeffnet) {
      EXPECT_FLOAT_EQ(maske().left_, 5400 * 0.625F);
    }
  }
}

TEST_F(Auswahl, InIniModeTheRowsPresetGoesToTheIniEntry) {
  control->IniModus = true;
  control->EinAusgang(22) = 2;
  // The last five values are the ones followed here: -5 and 900 arrive as the absolute limits, 10
  // and 800 as the limits, and 3 as the level.
  control->Vorgaben(22) = {"", "v", 1, -5, 900, 10, 800, 3};
  ASSERT_TRUE(feld(22).press());
  EXPECT_EQ(control->AktSollwert, 22);
  EXPECT_EQ(ini().target, &feld(22));
  EXPECT_EQ(ini().absLower, -5);
  EXPECT_EQ(ini().absUpper, 900);
  EXPECT_EQ(ini().lower_, Value(10.0));
  EXPECT_EQ(ini().upper_, Value(800.0));
  EXPECT_EQ(ini().level_, Value(std::int16_t{3}));
  EXPECT_EQ(ini().text1, "param_i1");
  EXPECT_EQ(ini().text2, "param_i2");
  EXPECT_TRUE(ini().open_);
  EXPECT_TRUE(ini().visible_);
  EXPECT_FLOAT_EQ(ini().left_, 2070 * 0.625F);
  EXPECT_FLOAT_EQ(ini().top_, 3000 * 0.75F);
  EXPECT_EQ(ini().focusCount, 1);
  EXPECT_FALSE(maske().open_);
  EXPECT_TRUE(alleGesperrt());
  EXPECT_TRUE(fussGesperrt());
}

TEST_F(Auswahl, NothingOpensWhileAnEntryIsOpen) {
  for (const bool iniOffen : {false, true}) {
    SCOPED_TRACE(iniOffen);
    // Exactly one of the two entries is open in each pass, so either one alone must block the
    // touch.
    maske().open_ = !iniOffen;
    ini().open_ = iniOffen;
    // The null target is the marker: a touch that got through would set it to field 7. The field,
    // its caption and its unit are tried in turn.
    maske().target = nullptr;
    feld(7).press();
    container.caption(7).click();
    container.unit(7).click();
    EXPECT_TRUE(feld(7).enabled_);
    EXPECT_EQ(maske().target, nullptr);
  }
}

TEST_F(Auswahl, LabelAndUnitClicksTouchTheirRowWhenItsFieldIsEnabled) {
  for (const bool unit : {false, true}) {
    SCOPED_TRACE(unit);
    maske().open_ = false;
    maske().target = nullptr;
    for (const int r : kZeilen) feld(r).enabled_ = true;
    // Just row 9 is locked, so the click on row 8 afterwards shows that the lock is judged row by
    // row.
    feld(9).enabled_ = false;
    unit ? container.unit(9).click() : container.caption(9).click();
    EXPECT_FALSE(maske().open_) << "the row is locked";

    unit ? container.unit(8).click() : container.caption(8).click();
    EXPECT_EQ(maske().target, &feld(8));
    EXPECT_TRUE(maske().open_);
  }
}

TEST_F(Auswahl, FlagsThatCannotBeReadCountAsClosed) {
  // Neither flag can be read, yet the touch goes on to set the target and lock the other rows.
  maske().failing = {"Open"};
  feld(4).failing = {"Enabled"};
  container.caption(4).click();
  EXPECT_EQ(maske().target, &feld(4));
  EXPECT_FALSE(feld(1).enabled_);
  // The fakes fail the setters of the same members too: both reads in the
  // click, the mask's flag in the touch, disabling field 4, opening the mask.
  EXPECT_EQ(berichte().size(), 5U);
}

TEST_F(Auswahl, RowsSeventeenToTwentyOnlyGiveTheFocusToGauge1) {
  for (const std::int16_t i : {17, 20}) {
    // These numbers have no setpoint field that could be pressed, so the event is raised directly
    // with the row number as its argument. It counts as a valid touch and gives no report.
    SCOPED_TRACE(i);
    container.tacho(1).focusCount = 0;
    std::vector<Value> args{i};
    ASSERT_TRUE(control->ausloesen("Sollwert_MouseDown", args));
    EXPECT_EQ(container.tacho(1).focusCount, 1);
    EXPECT_FALSE(maske().open_);
    EXPECT_TRUE(feld(1).enabled_);
    EXPECT_TRUE(berichte().empty());
  }
}

TEST_F(Auswahl, ARowNumberThatNamesNoRowOpensNothing) {
  // An earlier target is set so that a change by the refused touch would show. Rows are numbered 1
  // to 28, so 0, 29 and -1 lie just outside or below.
  maske().target = &feld(3);
  for (const std::int16_t i : {0, 29, -1}) {
    SCOPED_TRACE(i);
    // Cleared in each pass, so that exactly one report is expected per bad number.
    plattform.reports.clear();
    std::vector<Value> args{i};
    ASSERT_TRUE(control->ausloesen("Sollwert_MouseDown", args));
    EXPECT_FALSE(maske().open_);
    EXPECT_EQ(maske().target, &feld(3));
    EXPECT_TRUE(feld(1).enabled_);
    EXPECT_EQ(berichte(), std::vector<std::string>{"Sollwert_MouseDown"});
  }
}

}  // namespace
}  // namespace tarvo::test
