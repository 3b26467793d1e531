// Saving a row's preset: the control on recording fakes, the presets in a
// real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "store_fixture.h"
#include "tarvo/config/presets.h"

namespace tarvo::test {
namespace {

using panel::store::PresetRow;
using panel::store::readPresets;

constexpr const char* kGrenzeItem = "grenze";

class IniSchreiben : public TarvoFixture, public StoreFixture {
 protected:
  void SetUp() override {
    verbinde(plattform);
    std::vector<PresetRow> zeilen;
    for (int e = 0; e < 16; ++e) zeilen.push_back(zeile("W1", dreh("W1"), e, e));
    for (int e = 0; e < 8; ++e) zeilen.push_back(zeile("W1", drehZs("W1"), e, 100 + e));
    zeilen.push_back(zeile("W2", dreh("W2"), 13, 7));
    anlegen(zeilen);

    Tarvo& t = erzeuge();
    t.OcxName = "Tarvo";
    t.MaschinenBez = "W1";
    container.varServer("Grenze").item = kGrenzeItem;
    vars().set(kGrenzeItem, std::int16_t{100});
    ASSERT_EQ(INI_Datenbank_Einlesen(modul, kDb, "W1", "alle"), 24);
    // As the display start does: each row takes its record from the list.
    for (const int r : kZeilen) {
      const std::int16_t p = INI_Daten_Lesen(modul, r <= 16 ? dreh("W1") : drehZs("W1"),
                                             static_cast<std::int16_t>(r <= 16 ? r - 1 : r - 21));
      ASSERT_GT(p, 0);
      t.Vorgaben(r) = modul.VorgabenListe[static_cast<std::size_t>(p - 1)];
    }
    plattform.log.clear();
    vars().reads.clear();
  }

  std::vector<Vorgabe> liste() const {
    return {modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + modul.VorgabenAnzahl};
  }
  std::size_t grenzeGelesen() const {
    return static_cast<std::size_t>(std::count(vars().reads.begin(), vars().reads.end(), kGrenzeItem));
  }
  FakeVariableObject& vars() const { return *plattform.vars; }
};

TEST_F(IniSchreiben, ARowWithoutAPresetKeyChangesAndSavesNothing) {
  const auto datenVorher = readPresets(datei);
  const auto listeVorher = liste();
  // No row selected yet gives element -1, rows 17 to 20 give -4 to -1.
  for (const int r : {0, 17, 18, 19, 20}) {
    SCOPED_TRACE("row " + std::to_string(r));
    control->AktSollwert = static_cast<std::int16_t>(r);
    control->IniSchreiben();
    EXPECT_EQ(liste(), listeVorher);
    EXPECT_TRUE(plattform.log.zeilen.empty());
    EXPECT_EQ(grenzeGelesen(), 0U);
  }
  EXPECT_EQ(readPresets(datei), datenVorher);
  EXPECT_TRUE(plattform.berichte.empty());
}

TEST_F(IniSchreiben, TheRowsPresetIsAdjustedCopiedShownAndSaved) {
  struct Fall {
    const char* was;
    int r;
    std::int16_t anzahlProzent;
    double min, max;
    double absMax;  // expected
    double maxNeu;  // expected
    std::string unten, oben;
    std::size_t grenzeLesen;
  };
  const std::vector<Fall> faelle = {
      {"percent row: 110, Max kept however high", 14, 4, 0, 5000, 110, 5000, " 0", " 5000", 0},
      {"limit row: Max above the limit comes down", 14, 0, -5, 120, 100, 100, "-5", " 100", 3},
      {"limit row: Max below the limit stays", 5, 0, 2.5, 95, 100, 95, " 2.5", " 95", 2},
      {"second column: no limit applies", 23, 0, 1, 5000, 1102, 5000, " 1", " 5000", 0},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    Tarvo& t = *control;
    t.AktSollwert = static_cast<std::int16_t>(f.r);
    t.AnzahlProzent = f.anzahlProzent;
    t.Vorgaben(f.r).Min = f.min;
    t.Vorgaben(f.r).Max = f.max;
    const std::string bookmark = t.Vorgaben(f.r).Bookmark;
    vars().reads.clear();
    // A loaded row changed behind the control's back: the save puts it back.
    {
      Sqlite s(datei);
      s.exec("UPDATE PRESET_DEFS SET Max = -1 WHERE rowid = " + modul.VorgabenListe[0].Bookmark);
    }

    t.IniSchreiben();

    EXPECT_EQ(t.Vorgaben(f.r).abs_max, f.absMax);
    EXPECT_EQ(t.Vorgaben(f.r).Max, f.maxNeu);
    const std::int16_t p = INI_Daten_Lesen(modul, f.r <= 16 ? dreh("W1") : drehZs("W1"),
                                           static_cast<std::int16_t>(f.r <= 16 ? f.r - 1 : f.r - 21));
    ASSERT_GT(p, 0);
    EXPECT_EQ(modul.VorgabenListe[static_cast<std::size_t>(p - 1)], t.Vorgaben(f.r));
    EXPECT_EQ(container.sollwert(f.r).lowerLimit(), f.unten);
    EXPECT_EQ(container.sollwert(f.r).upperLimit(), f.oben);
    EXPECT_EQ(grenzeGelesen(), f.grenzeLesen) << "the limit is read afresh for each use";

    for (const auto& [rowid, row] : readPresets(datei)) {
      if (std::to_string(rowid) == bookmark) {
        EXPECT_EQ(row.abs_max, f.absMax);
        EXPECT_EQ(row.Max, f.maxNeu);
        EXPECT_EQ(row.Min, f.min);
      }
      if (std::to_string(rowid) == modul.VorgabenListe[0].Bookmark && f.r != 1) {
        EXPECT_EQ(row.Max, modul.VorgabenListe[0].Max) << "every loaded preset is written";
      }
      if (row.machine_type == "W2") {
        EXPECT_EQ(row, zeile("W2", dreh("W2"), 13, 7));
      }
    }
  }
  EXPECT_TRUE(plattform.berichte.empty());
}

TEST_F(IniSchreiben, ALimitThatCannotBeReadIsReportedAndTheRestGoesOn) {
  Tarvo& t = *control;
  t.AktSollwert = 3;
  t.Vorgaben(3).Max = 50;
  vars().failingItems.insert(kGrenzeItem);
  t.IniSchreiben();
  // abs_max fails; the comparison cannot be evaluated and counts as true,
  // so the assignment is tried and fails too. Copy, limits and save go on.
  EXPECT_EQ(plattform.reportNames(),
            (std::vector<std::string>{"IniSchreiben", "IniSchreiben", "IniSchreiben"}));
  EXPECT_EQ(container.sollwert(3).upperLimit(), " 50");
  EXPECT_EQ(modul.VorgabenListe[2], t.Vorgaben(3));
}

}  // namespace
}  // namespace tarvo::test
