// Saving a row's preset: the control on recording fakes, the presets in a
// real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "fixture.h"
#include "store_fixture.h"
#include "support/skip.h"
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
    EXPECT_TRUE(plattform.log.lines.empty());
    EXPECT_EQ(grenzeGelesen(), 0U);
  }
  EXPECT_EQ(readPresets(datei), datenVorher);
  EXPECT_TRUE(plattform.reports.empty());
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
    // A loaded row changed elsewhere: the save leaves it, it writes only
    // the edited row.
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
    EXPECT_EQ(container.setpoint(f.r).lowerLimit(), f.unten);
    EXPECT_EQ(container.setpoint(f.r).upperLimit(), f.oben);
    EXPECT_EQ(grenzeGelesen(), f.grenzeLesen) << "the limit is read afresh for each use";

    for (const auto& [rowid, row] : readPresets(datei)) {
      if (std::to_string(rowid) == bookmark) {
        EXPECT_EQ(row.abs_max, f.absMax);
        EXPECT_EQ(row.Max, f.maxNeu);
        EXPECT_EQ(row.Min, f.min);
      }
      if (std::to_string(rowid) == modul.VorgabenListe[0].Bookmark && f.r != 1) {
        EXPECT_EQ(row.Max, -1) << "an unedited preset is not written";
      }
      if (row.machine_type == "W2") {
        EXPECT_EQ(row, zeile("W2", dreh("W2"), 13, 7));
      }
    }
  }
  EXPECT_TRUE(plattform.reports.empty());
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
  EXPECT_EQ(container.setpoint(3).upperLimit(), " 50");
  EXPECT_EQ(modul.VorgabenListe[2], t.Vorgaben(3));
}

// The database file cannot be written, not even by root: the immutable
// attribute, taken off again however the test ends.
class Unveraenderlich {
 public:
  explicit Unveraenderlich(std::string datei) : datei_(std::move(datei)) {
    ok_ = std::system(("chattr +i '" + datei_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~Unveraenderlich() {
    if (ok_) (void)std::system(("chattr -i '" + datei_ + "'").c_str());
  }
  Unveraenderlich(const Unveraenderlich&) = delete;
  Unveraenderlich& operator=(const Unveraenderlich&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::string datei_;
  bool ok_ = false;
};

// The database's folder on a small file system of its own that is full up:
// the database file is there, its journal finds no room. Unmounted again
// however the test ends; ok() is false where no file system can be mounted.
class VolleDisk {
 public:
  explicit VolleDisk(const std::string& datei) : ordner_(fs::path(datei).parent_path()) {
    std::ifstream ein(datei, std::ios::binary);
    const std::string inhalt((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
    const std::string befehl = "mount -t tmpfs -o size=1m tarvo-voll '" + ordner_.string() + "' 2>/dev/null";
    if (std::system(befehl.c_str()) != 0) return;
    ok_ = true;
    std::ofstream(datei, std::ios::binary) << inhalt;
    // Fill the rest: nothing more fits once the filler is written.
    std::ofstream fueller(ordner_ / "fueller", std::ios::binary);
    const std::string block(4096, 'x');
    while (fueller.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  ~VolleDisk() {
    if (ok_) (void)std::system(("umount '" + ordner_.string() + "'").c_str());
  }
  VolleDisk(const VolleDisk&) = delete;
  VolleDisk& operator=(const VolleDisk&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  fs::path ordner_;
  bool ok_ = false;
};

// A limits edit whose save does not reach the database is taken back: the
// row's record, its place in the loaded list and its field keep what they
// had, the file is unchanged, and the operator is told why.
TEST_F(IniSchreiben, AFailedSaveTakesTheEditBackAndTellsTheOperatorWhy) {
  struct Fall {
    const char* was;
    // Sets the failure up around the save; returns false when this machine
    // cannot make it.
    std::function<bool(const std::function<void()>& speichern)> um;
    const char* grund;     // in the message box
    std::int32_t bericht;  // the report's number; 0: no report
  };
  const std::vector<Fall> faelle = {
      {"locked by another panel",
       [&](const std::function<void()>& speichern) {
         Sqlite anderer(datei);
         anderer.exec("BEGIN EXCLUSIVE");
         speichern();
         anderer.exec("ROLLBACK");
         return true;
       },
       "in use by another panel", fehler::Gesperrt},
      {"read-only",
       [&](const std::function<void()>& speichern) {
         Unveraenderlich u(datei);
         if (!u.ok()) return false;
         speichern();
         return true;
       },
       "read-only", fehler::NurLesen},
      {"disk full",
       [&](const std::function<void()>& speichern) {
         VolleDisk voll(datei);
         if (!voll.ok()) return false;
         speichern();
         return true;
       },
       "full", fehler::DiskVoll},
      {"presets not loaded",
       [&](const std::function<void()>& speichern) {
         // The display start could not open the database: nothing loaded.
         fs::rename(datei, datei + ".weg");
         EXPECT_EQ(INI_Datenbank_Einlesen(modul, kDb, "W1", "alle"), 0);
         fs::rename(datei + ".weg", datei);
         plattform.reports.clear();
         plattform.messages.texts.clear();
         speichern();
         return true;
       },
       "could not be loaded", 0},
  };
  verbinde(plattform, 200);  // a short wait keeps the locked case quick
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    Tarvo& t = *control;
    ASSERT_EQ(INI_Datenbank_Einlesen(modul, kDb, "W1", "alle"), 24);
    plattform.reports.clear();
    plattform.messages.texts.clear();
    t.AktSollwert = 5;
    container.setpoint(5).setLowerLimit(" 4");
    container.setpoint(5).setUpperLimit(" 504");
    const Vorgabe vorher = t.Vorgaben(5);
    const auto listeVorher = liste();
    const auto dateiVorher = readPresets(datei);

    bool gemacht = false;
    ASSERT_NO_THROW(gemacht = f.um([&] {
      container.iniEntry->open_ = true;
      container.iniEntry->finish(Value(1.0), Value(50.0), Value(std::int16_t{4}));
    }));
    if (!gemacht) {
      std::cout << "[ SKIPPED  ] " << f.was << ": this machine cannot set it up (needs root)\n";
      continue;
    }

    EXPECT_EQ(t.Vorgaben(5), vorher) << "limits and level as before the edit";
    EXPECT_EQ(container.setpoint(5).lowerLimit(), " 4");
    EXPECT_EQ(container.setpoint(5).upperLimit(), " 504") << "the keypad keeps the limits that hold";
    if (f.bericht != 0) {
      EXPECT_EQ(liste(), listeVorher) << "a later save does not write the edit after all";
    }
    EXPECT_EQ(readPresets(datei), dateiVorher);
    ASSERT_EQ(plattform.messages.texts.size(), 1U);
    const std::string& text = plattform.messages.texts[0];
    EXPECT_NE(text.find("not saved"), std::string::npos) << text;
    EXPECT_NE(text.find(f.grund), std::string::npos) << text;
    if (f.bericht != 0) {
      ASSERT_FALSE(plattform.reports.empty());
      EXPECT_EQ(plattform.reports[0].number, f.bericht) << plattform.reports[0].description;
    } else {
      // Nothing was tried, so the save itself has nothing to report.
      const auto namen = plattform.reportNames();
      EXPECT_EQ(std::count(namen.begin(), namen.end(), "IniSchreiben") +
                    std::count(namen.begin(), namen.end(), "INI_Datenbank_Schreiben"),
                0)
          << testing::PrintToString(namen);
    }
    EXPECT_FALSE(container.iniEntry->open_) << "the entry closes all the same";
  }
  // Afterwards an edit saves again and stays.
  ASSERT_EQ(INI_Datenbank_Einlesen(modul, kDb, "W1", "alle"), 24);
  plattform.messages.texts.clear();
  container.iniEntry->open_ = true;
  container.iniEntry->finish(Value(1.0), Value(50.0), Value(std::int16_t{4}));
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_EQ(control->Vorgaben(5).Max, 50);
  EXPECT_EQ(control->Vorgaben(5).Pass, 4);
  EXPECT_EQ(container.setpoint(5).upperLimit(), " 50");
}

// Another panel saved the row since this one loaded it: the edit is not
// written over it, the operator is told, and the row shows what the file
// holds now, so that the next edit starts from there.
TEST_F(IniSchreiben, AnEditOfARowChangedElsewhereShowsWhatTheFileHolds) {
  Tarvo& t = *control;
  t.AktSollwert = 5;
  const std::string bookmark = t.Vorgaben(5).Bookmark;
  {
    Sqlite anderer(datei);
    anderer.exec("UPDATE PRESET_DEFS SET Min = 3, Max = 80 WHERE rowid = " + bookmark);
  }
  container.iniEntry->open_ = true;
  container.iniEntry->finish(Value(1.0), Value(50.0), Value(std::int16_t{4}));

  ASSERT_FALSE(plattform.reports.empty());
  EXPECT_EQ(plattform.reports[0].number, fehler::AnderswoGeaendert) << plattform.reports[0].description;
  ASSERT_EQ(plattform.messages.texts.size(), 1U);
  EXPECT_NE(plattform.messages.texts[0].find("changed elsewhere"), std::string::npos)
      << plattform.messages.texts[0];
  EXPECT_TRUE(t.vorgabeNichtGespeichert());
  const auto zeileIn = [&] {
    for (const auto& [rowid, row] : readPresets(datei)) {
      if (std::to_string(rowid) == bookmark) return row;
    }
    return PresetRow{};
  };
  EXPECT_EQ(zeileIn().Max, 80.0);
  EXPECT_EQ(zeileIn().Pass, 2);
  EXPECT_EQ(t.Vorgaben(5).Min, 3);
  EXPECT_EQ(t.Vorgaben(5).Max, 80);
  EXPECT_EQ(t.Vorgaben(5).Pass, 2);
  EXPECT_EQ(container.setpoint(5).lowerLimit(), " 3");
  EXPECT_EQ(container.setpoint(5).upperLimit(), " 80");

  // The operator's next edit starts from the file's values and is saved.
  plattform.messages.texts.clear();
  container.iniEntry->open_ = true;
  container.iniEntry->finish(Value(1.0), Value(50.0), Value(std::int16_t{4}));
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_EQ(zeileIn().Max, 50.0);
  EXPECT_EQ(zeileIn().Pass, 4);
}

// The message is in the panel language where the project has its texts.
TEST_F(IniSchreiben, TheMessageOfAFailedSaveIsInThePanelLanguage) {
  container.language->texts["Standard.15010"] = "Die Grenzen wurden nicht gespeichert.";
  container.language->texts["Standard.15012"] = "Die Vorgabedatenbank ist schreibgeschützt.";
  Unveraenderlich u(datei);
  if (!u.ok()) TARVO_SKIP_HERE("chattr cannot mark the file immutable here");
  control->AktSollwert = 2;
  control->IniSchreiben();
  EXPECT_EQ(plattform.messages.texts,
            std::vector<std::string>{
                "Die Grenzen wurden nicht gespeichert.\nDie Vorgabedatenbank ist schreibgeschützt."});
  EXPECT_TRUE(control->vorgabeNichtGespeichert());
}

// A row that has no preset in a database that did load keeps its edit
// quietly, until the next display start.
TEST_F(IniSchreiben, ARowWithoutAPresetInALoadedDatabaseIsNoFailure) {
  ASSERT_EQ(INI_Datenbank_Einlesen(modul, kDb, "W2", "alle"), 1);
  control->AktSollwert = 5;
  container.iniEntry->open_ = true;
  container.iniEntry->finish(Value(1.0), Value(50.0), Value(std::int16_t{4}));
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_FALSE(control->vorgabeNichtGespeichert());
  EXPECT_EQ(control->Vorgaben(5).Max, 50);
  EXPECT_EQ(container.setpoint(5).upperLimit(), "50");
}

}  // namespace
}  // namespace tarvo::test
