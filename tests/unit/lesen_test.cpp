// Reading setpoints: WerteLesen (all rows, footer back to normal) and
// WerteZykLesen (output rows only).
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

class Lesen : public MaschinenFixture {};

// Kind 2 rows are filled by WerteLesen, kind 3 rows by WerteZykLesen and kind 1 rows by neither.
// Row r of the second column takes element r - 21, so row 22 gets 201 and row 27 gets 306.
TEST_F(Lesen, RowKindsChooseWhichRowsEachReadSets) {
  zeilenArten({1, 2, 3, 2, 1, 1, 3, 1});
  for (const int r : kZeilen) feld(r).value_ = Value("alt");

  control->WerteLesen();
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(feld(i).value_, Value(static_cast<std::int16_t>(99 + i))) << i;
  EXPECT_EQ(feld(22).value_, Value(std::int16_t{201}));
  EXPECT_EQ(feld(24).value_, Value(std::int16_t{203}));
  for (const int r : {21, 23, 25, 26, 27, 28}) EXPECT_EQ(feld(r).value_, Value("alt")) << r;

  // Reset so that a row the cyclic read sets by mistake shows up.
  for (const int r : kZeilen) feld(r).value_ = Value("alt");
  control->WerteZykLesen();
  EXPECT_EQ(feld(23).value_, Value(std::int16_t{302}));
  EXPECT_EQ(feld(27).value_, Value(std::int16_t{306}));
  for (const int r : kZeilen) {
    if (r != 23 && r != 27) {
      EXPECT_EQ(feld(r).value_, Value("alt")) << r;
    }
  }
  std::vector<std::string> arrays;
  for (const auto& r : vars().reads) {
    if (r != namen::kMaschinenAnzahl) arrays.push_back(r);
  }
  // The read log covers both calls: each array is fetched once as a whole, not once per row, and
  // the drehZi array only by the cyclic read.
  EXPECT_EQ(arrays, (std::vector<std::string>{namen::dreh(kM), namen::drehZs(kM), namen::drehZi(kM)}));
  EXPECT_TRUE(berichte().empty());
}

// A double, a string and a Null arrive with their type unchanged; nothing is converted to a 16-bit
// number on the way.
TEST_F(Lesen, ElementsReachTheFieldsAsTheRuntimeDeliveredThem) {
  Array dreh = zahlen(16, 0).array();
  dreh[0] = 12.75;
  dreh[1] = Value("abc");
  dreh[2] = Value::null();
  vars().set(namen::dreh(kM), dreh);
  control->WerteLesen();
  EXPECT_EQ(feld(1).value_, Value(12.75));
  EXPECT_EQ(feld(2).value_, Value("abc"));
  EXPECT_TRUE(feld(3).value_.isNull());
}

// The texts 1310 and 1311 for machine 3 fit 1000 + 100 x machine + key. Key 2 is enabled again
// because its FTasten entry is active.
TEST_F(Lesen, PendingChangeIsDroppedAndTheFooterReturnsToRest) {
  control->AktMaschine = 3;
  control->Geaendert = true;
  control->FTasten(10) = {"Standard\\F10.gif", true};
  control->FTasten(2).Aktiv = true;
  feld(5).foreColor_ = 0x8000;
  key(10).color = 0xFF;

  control->WerteLesen();
  EXPECT_FALSE(control->Geaendert);
  EXPECT_EQ(key(10).picture, "Standard\\F10.gif");
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_EQ(key(10).text, 1310);
  EXPECT_EQ(key(11).text, 1311);
  EXPECT_TRUE(key(10).enabled) << "unlocked: key 10 is configured";
  EXPECT_TRUE(key(11).enabled);
  EXPECT_TRUE(key(2).enabled);
  EXPECT_EQ(feld(5).foreColor_, 0) << "change marks turn black";
  const auto log = plattform.log.startingWith("Fußzeile.");
  ASSERT_GE(log.size(), 3U);
  // The order matters here: key 10 is disabled before its picture changes and enabled again only
  // later.
  EXPECT_EQ(log[0], "Fußzeile.Color(10,12632256)");
  EXPECT_EQ(log[1], "Fußzeile.Enabled(10,false)");
  EXPECT_EQ(log[2], "Fußzeile.Picture(10,Standard\\F10.gif)");
}

// By the same pattern 318 would give 32810, above 32767, and for -328 the product -32800 is
// already below -32768. Each of the two keys adds one report and keeps its old text.
TEST_F(Lesen, TextNumbersOutside16BitsAreReportedAndKept) {
  key(10).text = 7;
  key(11).text = 8;
  for (const std::int16_t m : {318, -328}) {
    SCOPED_TRACE(m);
    plattform.reports.clear();
    control->AktMaschine = m;
    control->WerteLesen();
    EXPECT_EQ(key(10).text, 7);
    EXPECT_EQ(key(11).text, 8);
    EXPECT_EQ(berichte(), std::vector<std::string>(2, "WerteLesen"));
    EXPECT_EQ(feld(1).value_, Value(std::int16_t{100})) << "the other steps still run";
  }
}

TEST_F(Lesen, AFailedFirstReadLeavesTheRowsWithOneReportEach) {
  zeilenArten({2, 1, 1, 1, 1, 1, 1, 1});
  vars().unknown.insert(namen::dreh(kM));
  feld(1).value_ = Value("alt");
  control->WerteLesen();
  EXPECT_EQ(feld(1).value_, Value("alt"));
  EXPECT_EQ(feld(21).value_, Value(std::int16_t{200})) << "the second array is still read";
  // One report for the failed read and one for each of rows 1 to 16, which then have no element to
  // take.
  EXPECT_EQ(berichte().size(), 1U + 16U);
}

// Unlike an unknown first array, this failure costs one report in all: the rows are left alone and
// not reported one by one.
TEST_F(Lesen, ASecondColumnReadFailingAfterTheFirstGivesThoseRowsNothing) {
  zeilenArten({2, 2, 2, 2, 2, 2, 2, 2});
  vars().failingItems.insert(namen::drehZs(kM));
  for (int r = 21; r <= 28; ++r) feld(r).value_ = Value("alt");
  control->WerteLesen();
  for (int r = 21; r <= 28; ++r) EXPECT_EQ(feld(r).value_, Value("alt")) << r;
  EXPECT_EQ(feld(1).value_, Value(std::int16_t{100}));
  EXPECT_EQ(berichte(), std::vector<std::string>{"WerteLesen"});
}

TEST_F(Lesen, ADiscardThatFailedKeepsTheChangePendingAndOffered) {
  struct Fall {
    const char* name;
    bool ersteFehlt;
  };
  for (const Fall f : {Fall{"first array", true}, Fall{"second array", false}}) {
    SCOPED_TRACE(f.name);
    // Assigned, not inserted, so that in the second case only the second array fails.
    vars().failingItems = {f.ersteFehlt ? namen::dreh(kM) : namen::drehZs(kM)};
    control->Geaendert = true;
    // Starts out false, so the check below proves that WerteLesen itself brings back the OK and
    // ESC footer.
    control->OkEscAktiv = false;
    control->FTasten(2).Aktiv = true;
    // Key 2 is configured but locked here; a return to the rest state would enable it and be
    // noticed.
    key(2).enabled = false;
    feld(5).foreColor_ = 0x8000;

    control->WerteLesen();
    EXPECT_TRUE(control->Geaendert);
    EXPECT_TRUE(control->OkEscAktiv);
    EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
    EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf");
    EXPECT_EQ(key(10).text, 10000);
    EXPECT_TRUE(key(10).enabled);
    EXPECT_TRUE(key(11).enabled);
    EXPECT_FALSE(key(2).enabled) << "the footer stays locked as after a change";
    EXPECT_EQ(feld(5).foreColor_, 0x8000) << "the green mark stays";
  }
}

// The failure alone does not bring up OK and ESC; that takes a pending change as well.
TEST_F(Lesen, AFailedReadWithoutPendingChangeStillEndsAtRest) {
  vars().failingItems = {namen::drehZs(kM)};
  control->FTasten(2).Aktiv = true;
  control->WerteLesen();
  EXPECT_FALSE(control->Geaendert);
  EXPECT_FALSE(control->OkEscAktiv);
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_TRUE(key(2).enabled);
}

TEST_F(Lesen, CyclicReadOfAnUnknownItemReportsEachOutputRow) {
  zeilenArten({3, 1, 3, 1, 1, 1, 3, 1});
  vars().unknown.insert(namen::drehZi(kM));
  control->WerteZykLesen();
  // One report for the read and one for each of the three output rows, 21, 23 and 27.
  EXPECT_EQ(berichte(), std::vector<std::string>(4, "WerteZykLesen"));
  EXPECT_TRUE(plattform.log.startingWith("Sollwert").empty());
}

TEST_F(Lesen, CyclicReadTouchesOnlyOutputRowsAndNoFooter) {
  zeilenArten({3, 3, 3, 3, 3, 3, 3, 3});
  vars().set(namen::drehZi(kM), zahlen(5, 300));  // shorter than the rows need
  control->WerteZykLesen();
  for (int r = 21; r <= 25; ++r) EXPECT_EQ(feld(r).value_, Value(static_cast<std::int16_t>(279 + r)));
  // Five elements serve rows 21 to 25; rows 26, 27 and 28 report one missing element each.
  EXPECT_EQ(berichte(), std::vector<std::string>(3, "WerteZykLesen"));
  EXPECT_TRUE(plattform.log.startingWith("Fußzeile").empty());
}

TEST_F(Lesen, EachTimerTickReadsCyclically) {
  zeilenArten({1, 1, 3, 1, 1, 1, 1, 1});
  container.timer->enabled_ = true;
  ASSERT_TRUE(container.timer->tick());
  EXPECT_EQ(feld(23).value_, Value(std::int16_t{302}));
  // The full read would also have fetched the arrays for rows 1 to 16, so this list shows that a
  // tick runs the cyclic read alone.
  EXPECT_EQ(vars().reads, std::vector<std::string>{namen::drehZi(kM)});
}

}  // namespace
}  // namespace tarvo::test
