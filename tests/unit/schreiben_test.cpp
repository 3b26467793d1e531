// Writing setpoints: read-modify-write of both arrays, then the change flag;
// a write that did not happen must not look as if it had.
#include <gtest/gtest.h>

#include <functional>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// Every row entered by the operator through the input mask: 500 + r in the
// first column, 600 + r in the second (entered as input rows; each case then
// sets the kinds it needs). The accept takes the field of every such row.
class Schreiben : public MaschinenFixture {
 protected:
  // The eight rows of the second column count as input rows while the values are typed, then go
  // back to kind 0, so a test that sets no kinds has no input row there. A failed ASSERT in here
  // ends the set-up, and the test body is then not run.
  void SetUp() override {
    MaschinenFixture::SetUp();
    zeilenArten(std::vector<std::int16_t>(8, kEingabeZeile));
    for (const int r : kZeilen) {
      feld(r).visible_ = true;
      ASSERT_TRUE(feld(r).press()) << r;
      // Row 3 gets 503 and row 21 gets 621, so a value in a written array tells which row it came
      // from and cannot be confused with the stored 100 to 119 or 200 to 207.
      ASSERT_TRUE(maske().type(Value(static_cast<std::int16_t>(r <= 16 ? 500 + r : 600 + r)))) << r;
      maske().finish();
    }
    zeilenArten(std::vector<std::int16_t>(8, 0));
    plattform.log.clear();
  }
  // The items come in the order they were written, so comparing the whole list also catches a
  // wrong order, a surplus write or an absent one.
  std::vector<std::string> geschriebeneItems() const {
    std::vector<std::string> out;
    for (const auto& [item, wert] : plattform.vars->writes) out.push_back(item);
    return out;
  }
};

TEST_F(Schreiben, ArraysAreWrittenWholeThenTheChangeFlag) {
  // The kinds belong to rows 21 to 28 in turn. Rows 21 and 22, of kind 2, put their fields into
  // the second array; kinds 1 and 3 leave the machine's value in place.
  zeilenArten({2, 2, 1, 3, 1, 1, 1, 1});
  control->WerteSchreiben();

  // With the flag last, both arrays are already in the store when it turns to 1.
  ASSERT_EQ(geschriebeneItems(),
            (std::vector<std::string>{namen::dreh(kM), namen::drehZs(kM), namen::drehAender(kM)}));
  const Array& dreh = vars().writes[0].second.array();
  ASSERT_EQ(dreh.size(), 20U);
  // Row r is element r - 1 of the first array: row 1 gives 501 in element 0, row 16 gives 516 in
  // element 15.
  for (int i = 0; i <= 15; ++i) EXPECT_EQ(dreh[i], Value(static_cast<std::int16_t>(501 + i))) << i;
  // The rows cover 16 of the 20 elements. As the array goes back whole, elements 16 to 19 must
  // carry the values just read, 116 to 119.
  for (int i = 16; i <= 19; ++i)
    EXPECT_EQ(dreh[i], Value(static_cast<std::int16_t>(100 + i))) << "kept " << i;

  // Row r of the second column is element r - 21, so elements 2 to 7 stand for rows 23 to 28 and
  // keep 202 to 207.
  const Array& zs = vars().writes[1].second.array();
  EXPECT_EQ(zs[0], Value(std::int16_t{621}));
  EXPECT_EQ(zs[1], Value(std::int16_t{622}));
  for (int j = 2; j <= 7; ++j) EXPECT_EQ(zs[j], Value(static_cast<std::int16_t>(200 + j))) << "kept " << j;

  EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
  EXPECT_TRUE(berichte().empty());
}

TEST_F(Schreiben, NoInputRowWritesTheSecondArrayBackUnchanged) {
  // All kinds are 0 after the set-up, so no field enters the second array. It is written all the
  // same, and the flag still follows.
  control->WerteSchreiben();
  ASSERT_EQ(vars().writes.size(), 3U);
  EXPECT_EQ(vars().writes[1].second, zahlen(8, 200));
  EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
}

TEST_F(Schreiben, AFieldThatCannotBeReadKeepsTheMachineValue) {
  // A field that fails costs its own row and one report, not the accept: element 2 keeps 102, the
  // next row still arrives as 504, and the change flag is sent. Compare the failing array reads
  // further down, which hold the flag back.
  feld(3).failing = {"Value"};
  control->WerteSchreiben();
  const Array& dreh = vars().writes.at(0).second.array();
  EXPECT_EQ(dreh[2], Value(std::int16_t{102}));
  EXPECT_EQ(dreh[3], Value(std::int16_t{504}));
  EXPECT_EQ(berichte(), std::vector<std::string>{"WerteSchreiben"});
  EXPECT_EQ(geschriebeneItems().back(), namen::drehAender(kM));
}

TEST_F(Schreiben, AShortArrayTakesTheRowsItHas) {
  // Ten elements serve rows 1 to 10, so row 10 lands in element 9 as 510. Rows 11 to 16 find no
  // element and give one report each, hence six. The array keeps its length and is still written.
  vars().set(namen::dreh(kM), zahlen(10, 100));
  control->WerteSchreiben();
  EXPECT_EQ(vars().writes.at(0).second.array().size(), 10U);
  EXPECT_EQ(vars().writes.at(0).second.array()[9], Value(std::int16_t{510}));
  EXPECT_EQ(berichte(), std::vector<std::string>(6, "WerteSchreiben"));
}

TEST_F(Schreiben, ItEndsAtRest) {
  // Everything the end of an accept has to reset is first put into the opposite state. Key 10
  // starts enabled although FTasten(10) has it switched off, so the later check shows that the
  // configured state is applied again.
  control->Geaendert = true;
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
  // The list geschrieben holds the items that still reach the store, in order; berichte is the
  // number of reports raised on the way.
  struct Fall {
    const char* name;
    std::vector<std::string> failingItems;
    std::set<std::string> failing;
    std::vector<std::string> geschrieben;
    int berichte;
  };
  // The report counts follow from the rows. Without the first array there is one report for the
  // read and one for each of its 16 rows. The second array costs one, as no row is an input row
  // here. When no write goes through, both arrays report and the flag is not tried.
  const std::vector<Fall> faelle = {
      {"first array cannot be read", {namen::dreh(kM)}, {}, {namen::drehZs(kM)}, 1 + 16},
      {"second array cannot be read", {namen::drehZs(kM)}, {}, {namen::dreh(kM)}, 1},
      {"no write goes through", {}, {"Write"}, {}, 2},
      {"change flag cannot be written", {namen::drehAender(kM)}, {}, {namen::dreh(kM), namen::drehZs(kM)}, 1},
  };
  for (const Fall& f : faelle) {
    // One control runs through all cases, so each round clears the writes and reports and sets the
    // state again. Without that, the counts and colours of the round before would show up in the
    // next.
    for (const bool mitAenderung : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (mitAenderung ? ", change pending" : ", nothing pending"));
      vars().writes.clear();
      vars().failingItems = {f.failingItems.begin(), f.failingItems.end()};
      vars().failing = f.failing;
      plattform.reports.clear();
      control->Geaendert = mitAenderung;
      control->OkEscAktiv = false;
      control->FTasten(2).Aktiv = true;
      // Key 2 is disabled although FTasten(2) is active, which tells the two endings apart:
      // returning to rest enables it, while a change that stays pending leaves it disabled. The
      // colour of field 6 serves the same purpose.
      key(2).enabled = false;
      feld(6).foreColor_ = 0x8000;

      control->WerteSchreiben();
      EXPECT_EQ(geschriebeneItems(), f.geschrieben);
      EXPECT_EQ(static_cast<int>(berichte().size()), f.berichte);
      // A pending change survives the failure, with OK and ESC on keys 10 and 11 so that the
      // operator can try again or discard. With nothing pending there is nothing to keep, and the
      // control goes to rest despite the failure.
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

// The machine's values change after the rows were read: the accept keeps
// them wherever the operator did not change the row through the input mask.
class SchreibenNachAnzeige : public MaschinenFixture {
 protected:
  // Rows 21 and 22 are the input rows of this fixture. The kinds are set before neuAngezeigt reads
  // the values for the first time.
  void SetUp() override {
    MaschinenFixture::SetUp();
    control->FTasten(10) = {"Standard\\F10.gif", true};
    zeilenArten({2, 2, 1, 1, 1, 1, 1, 1});
    for (const int r : kZeilen) feld(r).visible_ = true;
    neuAngezeigt();
  }
  // The machine's arrays as at the start, read by the display star
  void neuAngezeigt() {
    vars().set(namen::dreh(kM), zahlen(20, 100));
    vars().set(namen::drehZs(kM), zahlen(8, 200));
    vars().failingItems.clear();
    control->Geaendert = false;
    control->OkEscAktiv = false;
    control->WerteLesen();
    vars().writes.clear();
    plattform.reports.clear();
  }
  // The machine (its own program, another panel) sets an elemen
  void maschine(const std::string& item, int element, std::int16_t wert) {
    // This changes the store directly, so the fields go on showing the old value. The element
    // counts from 0: element 1 of the first array is row 2.
    vars().items.at(item).element(element) = Value(wert);
  }
  void eingabe(int zeile, std::int16_t wert) {
    // A failed ASSERT leaves this helper, not the test that called it; the test goes on with the
    // row unchanged.
    ASSERT_TRUE(feld(zeile).press()) << zeile;
    ASSERT_TRUE(maske().type(Value(wert)));
    maske().finish();
  }
  // The last write of `item`, its first `n` elements.
  std::vector<Value> zuletzt(const std::string& item, int n) {
    const auto& w = vars().writes;
    // The search runs backwards because some cases accept twice and the last write counts. Testing
    // i before the decrement ends the loop at 0 without wrapping the unsigned index.
    for (std::size_t i = w.size(); i-- > 0;) {
      if (w[i].first == item) return {w[i].second.array().begin(), w[i].second.array().begin() + n};
    }
    ADD_FAILURE() << "no write of " << item;
    return {};
  }
};

std::vector<Value> werte(std::initializer_list<int> w) {
  std::vector<Value> out;
  for (const int v : w) out.emplace_back(static_cast<std::int16_t>(v));
  return out;
}

TEST_F(SchreibenNachAnzeige, OnlyTheRowsTheOperatorChangedTakeTheirFields) {
  using Schritte = std::function<void()>;
  const std::string dreh = namen::dreh(kM);
  const std::string zs = namen::drehZs(kM);
  struct Fall {
    const char* name;
    Schritte schritte;
    std::vector<Value> dreh, zs;  // elements 0..3 and 0..1 of the last writes
  };
  const std::vector<Fall> faelle = {
      {"nothing changed on the machine: every field as shown", [&] { eingabe(1, 90); },
       werte({90, 101, 102, 103}), werte({200, 201})},
      {"the machine changed row 2, the operator row 1",
       [&] {
         // The field of row 2 still shows 101 while the machine holds 77. Writing all fields back
         // would undo the machine's change; only row 1 may take its field.
         maschine(dreh, 1, 77);
         eingabe(1, 90);
       },
       werte({90, 77, 102, 103}), werte({200, 201})},
      {"the operator changed row 2 as well: the operator's value",
       [&] {
         maschine(dreh, 1, 77);
         eingabe(1, 90);
         eingabe(2, 95);
       },
       werte({90, 95, 102, 103}), werte({200, 201})},
      {"an input row the machine changed, beside one the operator changed",
       [&] {
         // Row 22 is an input row, yet being one is not enough: the operator changed row 21 alone,
         // so 55 stays.
         maschine(zs, 1, 55);
         eingabe(21, 66);
       },
       werte({100, 101, 102, 103}), werte({66, 55})},
      {"a row opened and left without a change keeps the machine's value",
       [&] {
         eingabe(1, 90);
         maschine(dreh, 2, 44);
         ASSERT_TRUE(feld(3).press());
         maske().finish();
       },
       werte({90, 101, 44, 103}), werte({200, 201})},
      {"an accept ends the operator's changes",
       [&] {
         eingabe(1, 90);
         // This accept writes 90 and ends the mark on row 1. The machine's later 91 must therefore
         // survive the second accept, which is about row 2.
         ASSERT_TRUE(fz().press(10));
         maschine(dreh, 0, 91);
         eingabe(2, 95);
       },
       werte({91, 95, 102, 103}), werte({200, 201})},
      {"a discard ends them",
       [&] {
         eingabe(1, 90);
         ASSERT_TRUE(fz().press(11));
         maschine(dreh, 0, 91);
         eingabe(2, 95);
       },
       werte({91, 95, 102, 103}), werte({200, 201})},
      {"a failed accept keeps them for the next, and marks no other row",
       [&] {
         eingabe(1, 90);
         ASSERT_TRUE(feld(3).press());  // the mask last worked on row 3, unchanged
         maske().finish();
         // The second array fails, so the accept does not complete and row 1 stays marked: its 90
         // still wins over the machine's 91. Row 3 was merely opened last and must not be marked,
         // so it keeps 44. The press returns true even though the accept failed.
         vars().failingItems = {zs};
         ASSERT_TRUE(fz().press(10));
         vars().failingItems.clear();
         plattform.reports.clear();
         maschine(dreh, 0, 91);
         maschine(dreh, 2, 44);
       },
       werte({90, 101, 44, 103}), werte({200, 201})},
      {"a failed discard keeps them",
       [&] {
         eingabe(1, 90);
         // The discard needs the first array, so its failure leaves the mark on row 1 and the next
         // accept writes 90 over 91.
         vars().failingItems = {dreh};
         ASSERT_TRUE(fz().press(11));
         vars().failingItems.clear();
         plattform.reports.clear();
         maschine(dreh, 0, 91);
       },
       werte({90, 101, 102, 103}), werte({200, 201})},
      {"the change event raised by name marks the row the mask works on",
       [&] {
         maschine(dreh, 3, 33);
         ASSERT_TRUE(feld(4).press());
         // The value is put into the field directly, so the mask itself reports no typing. The
         // event raised by name, while the mask is open on row 4, has to do the marking.
         feld(4).value_ = Value(std::int16_t{70});
         std::vector<Value> keine;
         ASSERT_TRUE(control->ausloesen("Eingabemaske_EingabeAenderung", keine));
         maske().finish();
       },
       werte({100, 101, 102, 70}), werte({200, 201})},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    neuAngezeigt();
    f.schritte();
    // The case must leave a change pending for the accept that follows.
    ASSERT_TRUE(control->Geaendert);
    ASSERT_TRUE(fz().press(10));
    EXPECT_EQ(zuletzt(dreh, 4), f.dreh);
    EXPECT_EQ(zuletzt(zs, 2), f.zs);
    EXPECT_EQ(vars().writes.back(), (std::pair<std::string, Value>{namen::drehAender(kM), std::int16_t{1}}));
    EXPECT_TRUE(berichte().empty()) << testing::PrintToString(berichte());
    // Marks left behind would make the next case write fields the operator did not touch there.
    for (const int r : kZeilen)
      EXPECT_FALSE(control->zeileBearbeitet(r)) << "done with after the accept: " << r;
  }
}

// Elements no row owns, and rows of the second column that are no input
// rows, stay as read whatever the operator changed.
TEST_F(SchreibenNachAnzeige, ElementsOfNoChangedRowStayAsRead) {
  // Element 2 belongs to row 23, which is no input row, and element 18 to no row at all. Both
  // change after the display, so the accept has to read the arrays afresh to write 222 and 1818
  // back.
  maschine(namen::drehZs(kM), 2, 222);
  vars().items.at(namen::dreh(kM)).array()[18] = Value(std::int16_t{1818});
  eingabe(1, 90);
  ASSERT_TRUE(fz().press(10));
  ASSERT_EQ(vars().writes.size(), 3U);
  Value dreh = zahlen(20, 100);
  dreh.element(0) = Value(std::int16_t{90});
  dreh.element(18) = Value(std::int16_t{1818});
  EXPECT_EQ(vars().writes[0].second, dreh);
  Value zs = zahlen(8, 200);
  zs.element(2) = Value(std::int16_t{222});
  EXPECT_EQ(vars().writes[1].second, zs);
}

}  // namespace
}  // namespace tarvo::test
