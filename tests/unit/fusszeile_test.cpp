// The footer keys: lock and unlock around an entry, keys 4, 10 and 11.
#include <gtest/gtest.h>

#include "maschine_fixture.h"

namespace tarvo::test {
namespace {

class Fusszeile : public MaschinenFixture {
 protected:
  void freigabe(bool f) { control->FußzeileFreigabe(f); }
  void drücke(std::int16_t k) { control->Fußzeile_TasteClick(k); }
};

TEST_F(Fusszeile, UnlockEnablesConfiguredKeysAndGivesBackTheirColours) {
  control->Passwort = 4;
  for (const int k : {1, 3, 4, 9, 10}) control->FTasten(k).Aktiv = true;
  // This unlock has no lock before it, so the saved colours are filled in by hand. 0x100 + k
  // differs for each key, which makes a colour handed to the wrong key show up.
  for (int k = 1; k <= 11; ++k) control->TastenFarbe(k) = 0x100 + k;
  key(4).enabled = false;
  key(6).enabled = true;
  freigabe(true);
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(key(k).color, 0x100 + k);
  }
  EXPECT_TRUE(key(1).enabled);
  EXPECT_TRUE(key(3).enabled);
  EXPECT_TRUE(key(10).enabled);
  EXPECT_FALSE(key(4).enabled) << "only level 5 enables key 4";
  EXPECT_FALSE(key(9).enabled) << "one machine on the panel";
  EXPECT_TRUE(key(6).enabled) << "a key not enabled here is not disabled either";
  EXPECT_TRUE(key(11).enabled);
  EXPECT_EQ(key(11).color, 0) << "key 11 gets no colour on unlock";
  EXPECT_TRUE(berichte().empty());
}

TEST_F(Fusszeile, Key9FollowsTheNumberOfMachines) {
  struct Fall {
    const char* name;
    Value anzahl;
    bool lesbar;
    bool enabled;
  };
  for (const Fall& f : {Fall{"two", std::int16_t{2}, true, true}, Fall{"one", std::int16_t{1}, true, false},
                        Fall{"text", Value("3"), true, true}, Fall{"unreadable", {}, false, true}}) {
    SCOPED_TRACE(f.name);
    plattform.reports.clear();
    // An unlock does not disable what it does not enable, so without this reset the key enabled by
    // the case "two" would still be on in the case "one".
    key(9).enabled = false;
    if (f.lesbar) {
      vars().unknown.clear();
      vars().set(namen::kMaschinenAnzahl, f.anzahl);
    } else {
      vars().unknown.insert(namen::kMaschinenAnzahl);
    }
    control->Passwort = 5;
    freigabe(true);
    // Of these cases only a readable count of 1 keeps the key off. The text "3" is accepted
    // without a report, and a failed read is reported once but still enables the key.
    EXPECT_EQ(key(9).enabled, f.enabled);
    EXPECT_TRUE(key(4).enabled);
    EXPECT_EQ(berichte().size(), f.lesbar ? 0U : 1U);
  }
}

TEST_F(Fusszeile, LockSavesTheColoursShownAndUnlockGivesThemBack) {
  for (int k = 1; k <= 11; ++k) {
    // The configuration is indexed only up to 10 here: min sends k = 11 back to entry 10, while
    // the loop still gives key 11 a colour and an enabled flag.
    control->FTasten(std::min(k, 10)).Aktiv = true;
    key(k) = {true, 0, 0x200 + k, ""};
  }
  freigabe(false);
  for (int k = 1; k <= 11; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(control->TastenFarbe(k), 0x200 + k);
    EXPECT_FALSE(key(k).enabled);
    EXPECT_EQ(key(k).color, kHellgrau);
  }
  freigabe(true);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(key(k).color, 0x200 + k) << k;
  EXPECT_EQ(key(11).color, kHellgrau) << "key 11 keeps the grey of the lock";

  freigabe(false);
  // The first lock saves 0x203 for key 3 and paints it grey. The second reads that grey from the
  // key and overwrites 0x203, so locks do not nest and the original colour is lost.
  freigabe(false);
  EXPECT_EQ(control->TastenFarbe(3), kHellgrau) << "a second lock saves the grey of the first";
}

TEST_F(Fusszeile, AColourThatCannotBeReadIsSavedAsGrey) {
  key(2).color = 0xFF;
  // Shown and saved colour both start at 0xFF, so the grey expected below shows that a failed read
  // does not leave the old saved value. Every key reports its own failure, and the lock still
  // reaches key 11.
  control->TastenFarbe(2) = 0xFF;
  fz().failing = {"ColorShown"};
  freigabe(false);
  EXPECT_EQ(control->TastenFarbe(2), kHellgrau);
  EXPECT_EQ(berichte(), std::vector<std::string>(11, "FußzeileFreigabe"));
  EXPECT_FALSE(key(11).enabled);
}

TEST_F(Fusszeile, Key4TogglesOnlyAtLevel5WithNoEntryOpenAndNoAcceptPending) {
  struct Fall {
    const char* name;
    std::int16_t passwort;
    bool maskeOffen, iniOffen, okEsc;
    bool schaltet;
  };
  // Each blocked case differs from the first in a single condition, so a failing case names the
  // condition that was not respected.
  for (const Fall& f :
       {Fall{"level 5, nothing open", 5, false, false, false, true},
        Fall{"level 4", 4, false, false, false, false}, Fall{"mask open", 5, true, false, false, false},
        Fall{"INI entry open", 5, false, true, false, false},
        Fall{"accept pending", 5, false, false, true, false}}) {
    SCOPED_TRACE(f.name);
    control->Passwort = f.passwort;
    control->IniModus = false;
    control->OkEscAktiv = f.okEsc;
    control->TastenFarbe(4) = kHellgrau;
    maske().open_ = f.maskeOffen;
    ini().open_ = f.iniOffen;
    key(4).color = kHellgrau;

    drücke(4);
    EXPECT_EQ(control->IniModus, f.schaltet);
    EXPECT_EQ(key(4).color, f.schaltet ? 0xFF00 : kHellgrau);
    // The saved colour has to follow the shown one, because an unlock paints the key from
    // TastenFarbe.
    EXPECT_EQ(control->TastenFarbe(4), f.schaltet ? 0xFF00 : kHellgrau);
    // In the first case this press switches the mode off again; in the others it is blocked just
    // as the first press was.
    drücke(4);
    EXPECT_FALSE(control->IniModus);
    EXPECT_EQ(key(4).color, kHellgrau);
    EXPECT_EQ(control->TastenFarbe(4), kHellgrau);
  }
}

TEST_F(Fusszeile, Key4WithUnreadableOpenFlagsStillTestsTheLevel) {
  control->Passwort = 5;
  maske().failing = {"Open"};
  ini().failing = {"Open"};
  // With neither Open flag readable, the press goes on as if nothing were open: two reports, and
  // level 5 alone decides.
  drücke(4);
  EXPECT_TRUE(control->IniModus);
  EXPECT_EQ(berichte().size(), 2U);
}

TEST_F(Fusszeile, LockAndUnlockKeepTheGreenOfKey4) {
  control->Passwort = 5;
  drücke(4);
  ASSERT_EQ(key(4).color, 0xFF00);
  freigabe(false);
  EXPECT_EQ(key(4).color, kHellgrau);
  freigabe(true);
  EXPECT_EQ(key(4).color, 0xFF00);
  EXPECT_TRUE(key(4).enabled);
}

TEST_F(Fusszeile, Key10ClearsTheOfferAndWritesOnlyAPendingChange) {
  for (const bool geaendert : {false, true}) {
    SCOPED_TRACE(geaendert);
    // Emptied in each round so that the writes counted below belong to this press. The offer is
    // withdrawn in both rounds; only the change flag decides whether anything is written.
    vars().writes.clear();
    control->OkEscAktiv = true;
    control->Geaendert = geaendert;
    drücke(10);
    EXPECT_FALSE(control->OkEscAktiv);
    EXPECT_FALSE(control->Geaendert);
    EXPECT_EQ(vars().writes.size(), geaendert ? 3U : 0U);
  }
}

TEST_F(Fusszeile, Key11IsIgnoredWhileAcceptAndDiscardAreNotOffered) {
  control->Geaendert = true;
  control->OkEscAktiv = false;
  drücke(11);
  EXPECT_TRUE(control->Geaendert);
  EXPECT_TRUE(vars().reads.empty());

  feld(1).value_ = Value("getippt");
  control->OkEscAktiv = true;
  drücke(11);
  EXPECT_FALSE(control->OkEscAktiv);
  EXPECT_FALSE(control->Geaendert);
  EXPECT_EQ(feld(1).value_, Value(std::int16_t{100})) << "discarded: read back from the machine";
}

TEST_F(Fusszeile, OtherKeysDoNothing) {
  control->Geaendert = true;
  control->OkEscAktiv = true;
  control->Passwort = 5;
  // The flags are set so that key 10 or 11 would visibly clear them. 12 and -1 lie outside the
  // footer's range and must be ignored as quietly as keys 1, 3 and 9.
  for (const std::int16_t k : {1, 3, 9, 12, -1}) drücke(k);
  EXPECT_TRUE(control->Geaendert);
  EXPECT_TRUE(control->OkEscAktiv);
  EXPECT_FALSE(control->IniModus);
  EXPECT_TRUE(plattform.log.lines.empty());
}

}  // namespace
}  // namespace tarvo::test
