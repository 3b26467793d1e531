// The input mask's change and finished events.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

// The tests start with the mask opened from field 5 and nothing typed yet. Keys 2 and 10 are
// configured as active beforehand, so that the footer has keys to unlock again once the mask
// closes.
class Maske : public MaschinenFixture {
 protected:
  void SetUp() override {
    MaschinenFixture::SetUp();
    control->FTasten(10) = {"Standard\\F10.gif", true};
    control->FTasten(2).Aktiv = true;
    key(10).picture = "Standard\\F10.gif";
    key(11).picture = "Standard\\F_Exit_1280.gif";
    ASSERT_TRUE(feld(5).press());  // the mask is open, the footer locked
  }
};

TEST_F(Maske, FinishWithoutChangeUnlocksTheFooter) {
  maske().finish();
  EXPECT_FALSE(maske().open_);
  EXPECT_FALSE(maske().visible_);
  for (const int r : kZeilen) EXPECT_TRUE(feld(r).enabled_) << r;
  EXPECT_TRUE(key(2).enabled);
  EXPECT_TRUE(key(10).enabled);
  EXPECT_TRUE(key(11).enabled);
  EXPECT_EQ(key(10).picture, "Standard\\F10.gif");
  EXPECT_EQ(key(11).picture, "Standard\\F_Exit_1280.gif");
  EXPECT_FALSE(control->OkEscAktiv);
}

TEST_F(Maske, AChangeOffersAcceptAndDiscardAndTheRestStaysLocked) {
  for (const int wiederholungen : {1, 2}) {
    SCOPED_TRACE(wiederholungen);
    // The mask is not reopened between the rounds, so the changes add up: one after the first
    // round, three after the second. The expected state is the same both times, since further
    // typing must not alter what is offered.
    for (int n = 0; n < wiederholungen; ++n) maske().type(Value(std::int16_t{777}));
    EXPECT_TRUE(control->Geaendert);
    EXPECT_TRUE(control->OkEscAktiv);
    EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
    EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf");
    EXPECT_EQ(key(10).text, 10000);
    EXPECT_EQ(key(11).text, 10000);
    EXPECT_TRUE(key(10).enabled);
    EXPECT_TRUE(key(11).enabled);
    EXPECT_FALSE(key(2).enabled);
  }
  const auto log = plattform.log.startingWith("Fußzeile.");
  // The order counts: pictures and texts are in place before keys 10 and 11 are enabled.
  const std::vector<std::string> einmal = {"Fußzeile.Picture(10,Standard\\OK.wmf)",
                                           "Fußzeile.Picture(11,Standard\\ESC.wmf)",
                                           "Fußzeile.Text(10,10000)",
                                           "Fußzeile.Text(11,10000)",
                                           "Fußzeile.Enabled(10,true)",
                                           "Fußzeile.Enabled(11,true)"};
  ASSERT_GE(log.size(), einmal.size());
  // The tail of the log is compared, so footer calls made earlier, such as while the mask opened,
  // do not matter.
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(einmal.size()), log.end()),
            einmal);

  // The mark is set by hand here, so the check below shows that finishing leaves the colour as it
  // finds it.
  feld(5).foreColor_ = 0x8000;
  maske().finish();
  EXPECT_FALSE(maske().open_);
  EXPECT_TRUE(feld(1).enabled_) << "rows open again";
  EXPECT_EQ(feld(5).foreColor_, 0x8000) << "the change mark stays";
  EXPECT_EQ(key(10).picture, "Standard\\OK.wmf");
  EXPECT_TRUE(key(10).enabled);
  EXPECT_TRUE(key(11).enabled);
  EXPECT_FALSE(key(2).enabled) << "still locked until accept or discard";
}

TEST_F(Maske, ASecondEntryAfterAPendingChangeOffersAcceptAndDiscardAgain) {
  maske().type(Value(std::int16_t{1}));
  maske().finish();
  // Finishing reopened the rows, so field 6 accepts the press although the first change is still
  // pending.
  ASSERT_TRUE(feld(6).press());
  EXPECT_FALSE(key(10).enabled) << "the new entry locks keys 10 and 11 with the rest";
  maske().finish();  // nothing typed this time
  // Geaendert is still set from the first entry, so closing without typing brings back accept and
  // discard instead of the normal footer.
  EXPECT_TRUE(control->Geaendert);
  EXPECT_TRUE(control->OkEscAktiv);
  EXPECT_TRUE(key(10).enabled);
  EXPECT_TRUE(key(11).enabled);
  EXPECT_EQ(key(11).picture, "Standard\\ESC.wmf");
  EXPECT_FALSE(key(2).enabled);
}

TEST_F(Maske, AFooterThatFailsIsReportedAndTheRestStillRuns) {
  // The pictures of keys 10 and 11 fail one after the other, which gives two reports. Enabling the
  // keys is a separate step and still takes place.
  fz().failing = {"Picture"};
  maske().type(Value(std::int16_t{3}));
  EXPECT_EQ(berichte(), std::vector<std::string>(2, "Eingabemaske_EingabeAenderung"));
  EXPECT_TRUE(control->OkEscAktiv);
  EXPECT_TRUE(key(10).enabled);
}

}  // namespace
}  // namespace tarvo::test
