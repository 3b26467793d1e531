// The entry cycle end to end on the fakes: touch a row, type, finish, then
// accept or discard with the footer keys.
#include <gtest/gtest.h>

#include "maschine_fixture.h"
#include "support/scratch_folder.h"

namespace tarvo::test {
namespace {

class EntryCycle : public MaschinenFixture {
 protected:
  void SetUp() override {
    MaschinenFixture::SetUp();
    // The resting state of the footer: key 10 off and key 2 on. An entry turns both around, so the
    // tests can tell whether the rest came back.
    control->FTasten(10) = {"Standard\\F10.gif", false};
    control->FTasten(2) = {"Standard\\F2.gif", true};
    // Makes row 21, the first of the second column, an input row, which the test with two entries
    // needs.
    zeilenArten({2, 1, 1, 1, 1, 1, 1, 1});
    for (const int r : kZeilen) feld(r).visible_ = true;
    control->WerteLesen();  // the resting state after the display start
    // Cleared after the first read, so that the counts and positions in the tests begin with the
    // entry itself.
    vars().writes.clear();
    vars().reads.clear();
    plattform.log.clear();
  }
  // One complete entry, from the touch to the closing of the mask. A failed ASSERT_TRUE leaves
  // just this helper, and the calling test goes on.
  void eingabe(int zeile, std::int16_t wert) {
    ASSERT_TRUE(feld(zeile).press()) << zeile;
    maske().type(Value(wert));
    maske().finish();
  }
  std::vector<std::string> geschriebeneItems() const {
    std::vector<std::string> out;
    for (const auto& [item, wert] : plattform.vars->writes) out.push_back(item);
    return out;
  }
};

TEST_F(EntryCycle, TouchTypeFinishAcceptWritesTheValueThenTheChangeFlag) {
  eingabe(5, 777);
  ASSERT_TRUE(fz().press(10));

  // The change flag has to come last: it announces the values, so both arrays must have been
  // written before it.
  ASSERT_EQ(geschriebeneItems(),
            (std::vector<std::string>{namen::dreh(kM), namen::drehZs(kM), namen::drehAender(kM)}));
  EXPECT_EQ(vars().writes[0].first, "Ch1.W2_T_drehzahl<.mW2_dreh>");
  // Row 5 is element 4, as the array counts from 0. The whole array is written, so its neighbour
  // for row 4 goes out too, with the unchanged 103.
  EXPECT_EQ(vars().writes[0].second.element(4), Value(std::int16_t{777}));
  EXPECT_EQ(vars().writes[0].second.element(3), Value(std::int16_t{103}));
  EXPECT_EQ(vars().writes[2].second, Value(std::int16_t{1}));
  EXPECT_EQ(vars().items.at(namen::dreh(kM)).element(4), Value(std::int16_t{777}));

  EXPECT_FALSE(control->Geaendert);
  EXPECT_FALSE(control->OkEscAktiv);
  EXPECT_EQ(key(10).picture, "Standard\\F10.gif");
  EXPECT_FALSE(key(10).enabled);
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_TRUE(key(2).enabled);
  EXPECT_TRUE(berichte().empty());
}

TEST_F(EntryCycle, TwoRowsBeforeOneAcceptAreWrittenTogether) {
  eingabe(5, 777);
  // Key 2 was on at rest, so this shows that the first entry switched the footer to accept and
  // discard.
  EXPECT_FALSE(key(2).enabled) << "only accept and discard while a change is pending";
  eingabe(21, 888);
  EXPECT_TRUE(vars().writes.empty()) << "nothing reaches the machine before the accept";
  ASSERT_TRUE(fz().press(10));

  ASSERT_EQ(vars().writes.size(), 3U);
  EXPECT_EQ(vars().writes[0].second.element(4), Value(std::int16_t{777}));
  // Row 21 is element 0 of the second array. The two entries share one accept and one change flag.
  EXPECT_EQ(vars().writes[1].second.element(0), Value(std::int16_t{888}));
  EXPECT_EQ(vars().writes[2].first, namen::drehAender(kM));
}

TEST_F(EntryCycle, DiscardReadsEveryRowBackAndWritesNothing) {
  eingabe(5, 777);
  eingabe(6, 666);
  ASSERT_TRUE(fz().press(11));
  EXPECT_TRUE(vars().writes.empty());
  // The machine's array counts up from 100, so element 4 for row 5 is 104 and element 5 for row 6
  // is 105. The typed 777 and 666 are gone.
  EXPECT_EQ(feld(5).value_, Value(std::int16_t{104}));
  EXPECT_EQ(feld(6).value_, Value(std::int16_t{105}));
  EXPECT_FALSE(control->Geaendert);
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_TRUE(key(2).enabled);
}

TEST_F(EntryCycle, AFailedAcceptLeavesTheChangePendingAndTheNextAcceptSendsIt) {
  eingabe(5, 777);
  // The second of the three writes fails, so the first array has already arrived. Without the flag
  // the machine is not told of a half-sent change.
  vars().failingItems = {namen::drehZs(kM)};
  ASSERT_TRUE(fz().press(10));
  EXPECT_EQ(geschriebeneItems(), std::vector<std::string>{namen::dreh(kM)}) << "no change flag";
  EXPECT_TRUE(control->Geaendert);
  EXPECT_TRUE(control->OkEscAktiv);
  EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
  EXPECT_TRUE(key(11).enabled);

  vars().failingItems.clear();
  // Emptied so that just the repeated accept is counted: it sends the three items again, including
  // the array that had arrived before.
  vars().writes.clear();
  ASSERT_TRUE(fz().press(10));
  ASSERT_EQ(vars().writes.size(), 3U);
  EXPECT_EQ(vars().writes[0].second.element(4), Value(std::int16_t{777}));
  EXPECT_EQ(vars().writes[2].first, namen::drehAender(kM));
  EXPECT_FALSE(control->Geaendert);
}

TEST_F(EntryCycle, AFailedDiscardCanBeRepeatedAndNeverSendsTheDiscardedValue) {
  eingabe(5, 777);
  // Here the failure hits the reading of the row values, since a discard reads back and does not
  // write.
  vars().failingItems = {namen::dreh(kM)};
  ASSERT_TRUE(fz().press(11));
  EXPECT_TRUE(control->Geaendert);
  EXPECT_TRUE(control->OkEscAktiv) << "discard is offered again";

  vars().failingItems.clear();
  // The second discard succeeds because the first left the change pending. No write in either of
  // them means that 777 never reached the machine.
  ASSERT_TRUE(fz().press(11));
  EXPECT_EQ(feld(5).value_, Value(std::int16_t{104}));
  EXPECT_FALSE(control->Geaendert);
  EXPECT_TRUE(vars().writes.empty());
}

// The whole road on the real start-up: Initialize and Show on a panel folder,
// then one entry and its accept.
class EntryCycleAbStart : public TarvoFixture {
 protected:
  ScratchFolder panel;
};

TEST_F(EntryCycleAbStart, FromStartUpToAccept) {
  // The panel folder has to be known before the control starts, as Initialize and Show need the
  // files written below.
  plattform.environment->base = panel.base();
  panel.write("Parameter\\Program.ini", "[Machine2]\r\nTarvoNumberOfProcent=4\r\n");
  panel.write("Tarvo\\Tarvo.ini",
              "[Machine2]\r\nF10=TRUE\r\n[Footer]\r\nF3=Standard\\F3_\r\nF10=Standard\\F10.gif\r\n");
  panel.write("Tarvo\\Tarvo_1280.bmp", "BM");
  vars().set(namen::kOcxName, "");
  vars().set(namen::kAktuelleMaschine, std::int16_t{2});
  vars().set(namen::maschinenBez(2), "W2");
  vars().set(namen::kPasswort, std::int16_t{2});
  vars().set(namen::kAufloesung, std::int16_t{1280});
  vars().set(namen::kArabisch, false);
  vars().set(namen::kMaschinenAnzahl, std::int16_t{1});
  // Sixteen values from 100 upwards; row 5 takes element 4, hence the 104 expected after Show.
  vars().set(namen::dreh(kM), zahlen(16, 100));
  vars().set(namen::drehZs(kM), zahlen(8, 200));
  vars().set(namen::drehZi(kM), zahlen(8, 300));
  vars().set(namen::drehAender(kM), std::int16_t{0});
  vars().set(namen::grenze(kM), std::int16_t{1500});
  vars().set(namen::drehzahl(kM), std::int16_t{0});
  vars().set(namen::drehstop(kM), std::int16_t{0});

  Tarvo& t = erzeuge();
  // Initialize comes before Show, in the order of a real start. The variables and files above must
  // be complete by then.
  t.UserControl_Initialize();
  t.UserControl_Show();
  EXPECT_EQ(container.setpoint(5).value_, Value(std::int16_t{104}));
  EXPECT_EQ(container.footer->keys[10].picture, "Standard\\F10.gif");
  EXPECT_TRUE(container.footer->keys[10].enabled);
  // Drops what the start-up may have written, so that the accept's writes begin at index 0.
  vars().writes.clear();

  ASSERT_TRUE(container.setpoint(5).press());
  container.mask->type(Value(std::int16_t{777}));
  container.mask->finish();
  // The finished entry has turned key 10 into the accept key; the accept below gives it back its
  // picture from the INI file.
  EXPECT_EQ(container.footer->keys[10].picture, "Standard\\OK.wmf");
  ASSERT_TRUE(container.footer->press(10));

  ASSERT_EQ(vars().writes.size(), 3U);
  EXPECT_EQ(vars().writes[0].first, "Ch1.W2_T_drehzahl<.mW2_dreh>");
  EXPECT_EQ(vars().writes[0].second.element(4), Value(std::int16_t{777}));
  EXPECT_EQ(vars().writes[2],
            (std::pair<std::string, Value>{"Ch1.W2_T_drehzahl<.mW2_drehaender>", std::int16_t{1}}));
  EXPECT_EQ(container.footer->keys[10].picture, "Standard\\F10.gif");
  // Key 10 is enabled at rest here, unlike in EntryCycle, so the end of the cycle must restore the
  // configured state and not simply switch the key off.
  EXPECT_TRUE(container.footer->keys[10].enabled);
  EXPECT_TRUE(container.timer->tick());
  EXPECT_TRUE(plattform.messages.texts.empty()) << testing::PrintToString(plattform.messages.texts);
  // This panel has no preset database engine: its load is the only report.
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"INI_Datenbank_Einlesen"});
}

}  // namespace
}  // namespace tarvo::test
