// The entry display: rows locked by their access level, the green change marks.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// 0x808080 is 8421504 in decimal, the form in which the platform's log shows it.
constexpr platform::Farbe kGrau = 0x808080;
constexpr platform::Farbe kGruen = 0x8000;

class Darstellung : public MaschinenFixture {
 protected:
  void darstellen(bool mitGruen) { control->EingabeDarstellen(mitGruen); }
};

TEST_F(Darstellung, ALevelBelowTheRowsLocksItAnEqualLevelOpensIt) {
  struct Fall {
    std::int16_t passwort;
    bool gesperrt;
  };
  control->Vorgaben(5).Pass = 3;
  // The row asks for level 3: level 2 is too low and locks it, 3 is just enough and 4 is more than
  // enough.
  for (const Fall f : {Fall{2, true}, Fall{3, false}, Fall{4, false}}) {
    SCOPED_TRACE(f.passwort);
    control->Passwort = f.passwort;
    // Marked green again in each pass, because the locked pass has turned the field grey. Once the
    // row is open the mark must survive.
    feld(5).foreColor_ = kGruen;
    darstellen(true);
    const platform::Farbe farbe = f.gesperrt ? kGrau : 0;
    EXPECT_EQ(feld(5).enabled_, !f.gesperrt);
    EXPECT_EQ(container.caption(5).foreColor_, farbe);
    EXPECT_EQ(container.unit(5).foreColor_, farbe);
    EXPECT_EQ(feld(5).foreColor_, f.gesperrt ? kGrau : kGruen);
    EXPECT_TRUE(feld(4).enabled_);
  }
}

TEST_F(Darstellung, AGreenMarkStaysOnlyWhenAskedFor) {
  for (const bool mitGruen : {true, false}) {
    SCOPED_TRACE(mitGruen);
    feld(7).foreColor_ = kGruen;
    // A colour other than the green mark, so it becomes black whether or not marks are to stay.
    feld(8).foreColor_ = 0xFF;
    darstellen(mitGruen);
    EXPECT_EQ(feld(7).foreColor_, mitGruen ? kGruen : 0);
    EXPECT_EQ(feld(8).foreColor_, 0);
  }
}

TEST_F(Darstellung, OutputRowsAreAlwaysOpen) {
  control->Passwort = 1;
  control->Vorgaben(23).Pass = 5;
  control->Vorgaben(24).Pass = 5;
  // The third and fourth entries belong to rows 23 and 24. Both need level 5 at a current level of
  // 1, so the row type alone makes the difference: 3 is open, 2 is locked.
  zeilenArten({1, 1, 3, 2, 1, 1, 1, 1});
  // Starts locked, so that the display has to open the row and not merely leave it alone.
  feld(23).enabled_ = false;
  darstellen(false);
  EXPECT_TRUE(feld(23).enabled_);
  EXPECT_EQ(container.caption(23).foreColor_, 0);
  EXPECT_FALSE(feld(24).enabled_);
  EXPECT_EQ(container.unit(24).foreColor_, kGrau);
}

TEST_F(Darstellung, LockedRowsAreSetInOrder) {
  control->Vorgaben(2).Pass = 9;
  darstellen(false);
  std::vector<std::string> zeile;
  for (const auto& z : plattform.log.lines) {
    // The dot belongs to the prefix: without it "Sollwert2" would also match rows 21 to 28. The
    // filter keeps the order of the log, in which the field is disabled before any colour changes.
    if (z.rfind("Sollwert2.", 0) == 0 || z.rfind("Beschriftung2.", 0) == 0 || z.rfind("Einheit2.", 0) == 0) {
      zeile.push_back(z);
    }
  }
  EXPECT_EQ(zeile, (std::vector<std::string>{"Sollwert2.Enabled(false)", "Beschriftung2.ForeColor(8421504)",
                                             "Sollwert2.ForeColor(8421504)", "Einheit2.ForeColor(8421504)"}));
}

TEST_F(Darstellung, AColourThatCannotBeReadTurnsBlack) {
  feld(3).foreColor_ = kGruen;
  feld(3).failing = {"ForeColor"};
  darstellen(true);
  // The read fails and counts as true, so black is set (the fake fails that
  // set as well): two reports, and the other rows are still done.
  EXPECT_EQ(berichte(), std::vector<std::string>(2, "EingabeDarstellen"));
  // Rows after the failing one, checked to show that the loop was not left early.
  EXPECT_TRUE(feld(4).enabled_);
  EXPECT_EQ(container.unit(16).foreColor_, 0);
}

}  // namespace
}  // namespace tarvo::test
