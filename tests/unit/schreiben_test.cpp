// Writing setpoints: read-modify-write of both arrays, then the change flag;
// a write that did not happen must not look as if it had.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// Fields 1 to 16 hold 501 to 516 and fields 21 to 28 hold 621 to 628, while the machine's arrays
// count from 100 and 200. A written element thus shows whether it came from a field or was kept.
class Schreiben : public MaschinenFixture {
 protected:
  void SetUp() override {
    MaschinenFixture::SetUp();
    for (int i = 1; i <= 16; ++i) feld(i).value_ = Value(static_cast<std::int16_t>(500 + i));
    for (int r = 21; r <= 28; ++r) feld(r).value_ = Value(static_cast<std::int16_t>(600 + r));
  }
  // The items in the order in which they were written; failed writes do not appear.
  std::vector<std::string> geschriebeneItems() const {
    std::vector<std::string> out;
    for (const auto& [item, wert] : plattform.vars->writes) out.push_back(item);
    return out;
  }
};

TEST_F(Schreiben, ArraysAreWrittenWholeThenTheChangeFlag) {
  // The value 2 makes a row an input row. Rows 1 and 2 therefore supply fields 21 and 22, and the
  // other elements of the second array keep what the machine had.
  zeilenArten({2, 2, 1, 3, 1, 1, 1, 1});
  control->WerteSchreiben();

  ASSERT_EQ(geschriebeneItems(),
            (std::vector<std::string>{namen::dreh(kM), namen::drehZs(kM), namen::drehAender(kM)}));
  const Array& dreh = vars().writes[0].second.array();
  ASSERT_EQ(dreh.size(), 20U);
  // Element i belongs to field i + 1. The array has 20 elements but there are 16 fields, so the
  // last four go back as they were read.
  for (int i = 0; i <= 15; ++i) EXPECT_EQ(dreh[i], Value(static_cast<std::int16_t>(501 + i))) << i;
  for (int i = 16; i <= 19; ++i)
    EXPECT_EQ(dreh[i], Value(static_cast<std::int16_t>(100 + i))) << "kept " << i;

  const Array& zs = vars().writes[1].second.array();
  EXPECT_EQ(zs[0], Value(std::int16_t{621}));
  EXPECT_EQ(zs[1], Value(std::int16_t{622}));
  for (int j = 2; j <= 7; ++j) EXPECT_EQ(zs[j], Value(static_cast<std::int16_t>(200 + j))) << "kept " << j;

  EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
  EXPECT_TRUE(berichte().empty());
}

TEST_F(Schreiben, NoInputRowWritesTheSecondArrayBackUnchanged) {
  control->WerteSchreiben();
  ASSERT_EQ(vars().writes.size(), 3U);
  // The second array is written even when no field contributes to it, so the sequence stays at
  // three writes.
  EXPECT_EQ(vars().writes[1].second, zahlen(8, 200));
  EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
}

TEST_F(Schreiben, AFieldThatCannotBeReadKeepsTheMachineValue) {
  feld(3).failing = {"Value"};
  control->WerteSchreiben();
  const Array& dreh = vars().writes.at(0).second.array();
  // Element 2 belongs to the unreadable field 3 and keeps 100 + 2 = 102. The neighbouring element
  // takes its field value.
  EXPECT_EQ(dreh[2], Value(std::int16_t{102}));
  EXPECT_EQ(dreh[3], Value(std::int16_t{504}));
  EXPECT_EQ(berichte(), std::vector<std::string>{"WerteSchreiben"});
  // A single unreadable field does not hold back the change flag, unlike an array that cannot be
  // read or written.
  EXPECT_EQ(geschriebeneItems().back(), namen::drehAender(kM));
}

TEST_F(Schreiben, AShortArrayTakesTheRowsItHas) {
  vars().set(namen::dreh(kM), zahlen(10, 100));
  control->WerteSchreiben();
  // The array is not enlarged. Rows 11 to 16 have no element, and each of them gives one report.
  EXPECT_EQ(vars().writes.at(0).second.array().size(), 10U);
  EXPECT_EQ(vars().writes.at(0).second.array()[9], Value(std::int16_t{510}));
  EXPECT_EQ(berichte(), std::vector<std::string>(6, "WerteSchreiben"));
}

TEST_F(Schreiben, ItEndsAtRest) {
  control->Geaendert = true;
  // Key 10 is not configured as active but currently enabled, so the return to rest has to switch
  // it off.
  control->FTasten(10) = {"Standard\\F10.gif", false};
  key(10).enabled = true;
  feld(4).foreColor_ = 0x8000;
  control->WerteSchreiben();
  EXPECT_FALSE(control->Geaendert);
  EXPECT_EQ(key(10).color, kHellgrau);
  EXPECT_FALSE(key(10).enabled) << "not configured on this machine";
  EXPECT_EQ(key(10).picture, "Standard\\F10.gif");
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_EQ(key(10).text, 1110);
  EXPECT_EQ(key(11).text, 1111);
  EXPECT_TRUE(key(11).enabled);
  EXPECT_EQ(feld(4).foreColor_, 0);
  EXPECT_EQ(feld(4).value_, Value(std::int16_t{504})) << "the fields are not read back";
}

// Which item fails, what reaches the machine, and that nothing looks written.
TEST_F(Schreiben, AFailedReadOrWriteSendsNoChangeFlagAndKeepsTheChangePending) {
  // failingItems makes single items fail, failing makes a whole method of the variable access
  // fail. geschrieben lists the writes that still go through.
  struct Fall {
    const char* name;
    std::vector<std::string> failingItems;
    std::set<std::string> failing;
    std::vector<std::string> geschrieben;
    int berichte;
  };
  // In the first case one report is for the read and 16 are for the rows that find no array to
  // store into. The second array is written all the same. When no write goes through, there are
  // two reports and not three, because the change flag is not attempted after a failed array.
  const std::vector<Fall> faelle = {
      {"first array cannot be read", {namen::dreh(kM)}, {}, {namen::drehZs(kM)}, 1 + 16},
      {"second array cannot be read", {namen::drehZs(kM)}, {}, {namen::dreh(kM)}, 1},
      {"no write goes through", {}, {"Write"}, {}, 2},
      {"change flag cannot be written", {namen::drehAender(kM)}, {}, {namen::dreh(kM), namen::drehZs(kM)}, 1},
  };
  for (const Fall& f : faelle) {
    for (const bool mitAenderung : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (mitAenderung ? ", change pending" : ", nothing pending"));
      // The cases share one control, so writes, failures, reports and state are set anew for each
      // run.
      vars().writes.clear();
      vars().failingItems = {f.failingItems.begin(), f.failingItems.end()};
      vars().failing = f.failing;
      plattform.reports.clear();
      control->Geaendert = mitAenderung;
      // Both outcomes start from accept and discard being off and key 2 locked. A pending change
      // has to switch the first on, and a run without one has to unlock key 2.
      control->OkEscAktiv = false;
      control->FTasten(2).Aktiv = true;
      key(2).enabled = false;
      feld(6).foreColor_ = 0x8000;

      control->WerteSchreiben();
      EXPECT_EQ(geschriebeneItems(), f.geschrieben);
      EXPECT_EQ(static_cast<int>(berichte().size()), f.berichte);
      // With a change pending, a failed write brings back accept and discard and leaves the mark
      // on field 6, so the user can try again. With nothing pending the screen returns to rest
      // despite the failure, and the mark is cleared.
      if (mitAenderung) {
        EXPECT_TRUE(control->Geaendert);
        EXPECT_TRUE(control->OkEscAktiv);
        EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
        EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf");
        EXPECT_EQ(key(11).text, 10000);
        EXPECT_TRUE(key(10).enabled);
        EXPECT_TRUE(key(11).enabled);
        EXPECT_FALSE(key(2).enabled);
        EXPECT_EQ(feld(6).foreColor_, 0x8000);
      } else {
        EXPECT_FALSE(control->Geaendert);
        EXPECT_FALSE(control->OkEscAktiv);
        EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
        EXPECT_TRUE(key(2).enabled);
        EXPECT_EQ(feld(6).foreColor_, 0);
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::test
