// The preset load and save against real SQLite files.
#include "tarvo/config/presets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "store_fixture.h"
#include "tarvo/config/ini.h"
#include "tarvo/platform/database.h"
#include "tarvo/state/module.h"

namespace tarvo::test {
namespace {

using panel::store::PresetRow;
using panel::store::readPresets;

// The load and save with their helpers, on the engine `e`.
class PresetsOn : public StoreFixture {
 protected:
  explicit PresetsOn(Engine e) {
    engine = e;
    // Runs in the constructor body, after the members plattform and modul are built, and after
    // `engine` is set.
    verbinde(plattform);
  }

  // Returns the number of records loaded, the same number that ends up in modul.VorgabenAnzahl.
  // "alle" takes the machine's every variable; another filter must equal var_name in letter case
  // too.
  std::int16_t lade(const std::string& maschine, const std::string& filter = "alle") {
    return INI_Datenbank_Einlesen(modul, kDb, maschine, filter);
  }
  void speichere(const std::string& filter = "alle") { INI_Datenbank_Schreiben(modul, kDb, filter); }
  // Record numbers count from 1, as in the results of INI_Daten_Lesen, so rec(1) is
  // VorgabenListe[0]. A k of 0 wraps to a huge index and at() throws. Entries past VorgabenAnzahl
  // can be reached as well.
  Vorgabe& rec(int k) { return modul.VorgabenListe.at(static_cast<std::size_t>(k - 1)); }
  // Copies only the counted records. The list may hold more behind them, left by an earlier load,
  // so after a failed load this gives an empty vector even though the old entries are still there.
  std::vector<Vorgabe> geladen() const {
    return {modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + modul.VorgabenAnzahl};
  }

  // Must stay ahead of modul, which is constructed from it: members are built in the order of
  // declaration and destroyed in reverse.
  FakePlattform plattform;
  Module modul{plattform};
};

// For tests that replace or lock the file, or rely on what only SQLite allows in a table. They
// have no counterpart on a server and so take no engine parameter.
class Presets : public ::testing::Test, public PresetsOn {
 protected:
  Presets() : PresetsOn(Engine::Sqlite) {}
};

// What holds on the SQLite file holds on the plant's server too.
class PresetsOnEachEngine : public ::testing::TestWithParam<Engine>, public PresetsOn {
 protected:
  // gtest sets the parameter before it constructs the fixture, so GetParam() is already valid in
  // the base's initialiser.
  PresetsOnEachEngine() : PresetsOn(GetParam()) {}
  void SetUp() override { TARVO_SKIP_WITHOUT_SERVER(*this); }
};
INSTANTIATE_TEST_SUITE_P(Engines, PresetsOnEachEngine, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

// Six bits, one for each number column of a record: offset_or_bitno, abs_min, abs_max, Min, Max
// and Pass. Geladen has this value when every one of them was loaded.
constexpr std::uint8_t kAlleSpalten = 0x3F;

TEST_P(PresetsOnEachEngine, LoadTakesTheMachinesRowsInRowOrderWithLetterCase) {
  // The last argument n of zeile spreads over the row's values: abs_min n, abs_max 1000+n, Min
  // 10+n, Max 500+n, Pass 2. With n = 6 the row holds 6, 1006, 16, 506 and 2, so a record's
  // numbers tell which row it came from.
  const auto ids = anlegen({
      zeile("W1", dreh("W1"), 0, 1),
      zeile("W2", dreh("W2"), 0, 2),
      zeile("w1", dreh("w1"), 0, 3),  // differs only in letter case
      {std::nullopt, dreh("W1"), 1, 4, 4, 4, 4, 4},
      zeile("W1 ", dreh("W1"), 2, 5),
      zeile("W1", drehZs("W1"), 3, 6),
  });

  // Only the first and last of the six rows count. The others have another machine, another letter
  // case, a NULL machine or a trailing space, and none of these equals "W1".
  ASSERT_EQ(lade("W1"), 2);
  EXPECT_EQ(modul.VorgabenAnzahl, 2);
  // A record's first field is the row id as text. Other tests put it straight into their SQL as
  // rec(k).Bookmark.
  const std::vector<Vorgabe> erwartet = {
      {std::to_string(ids[0]), dreh("W1"), 0, 1, 1001, 11, 501, 2, kAlleSpalten},
      {std::to_string(ids[5]), drehZs("W1"), 3, 6, 1006, 16, 506, 2, kAlleSpalten},
  };
  EXPECT_EQ(geladen(), erwartet);
  EXPECT_TRUE(plattform.reports.empty());

  // One variable only: exact name.
  ASSERT_EQ(lade("W1", drehZs("W1")), 1);
  EXPECT_EQ(rec(1).var_name, drehZs("W1"));
  // The load's filter is sensitive to letter case, while the save's filter is not: the upper-case
  // name that finds nothing here does select its record in a save.
  EXPECT_EQ(lade("W1", UCase(drehZs("W1"))), 0);
  EXPECT_EQ(lade("w1"), 1);
  EXPECT_EQ(rec(1).abs_min, 3);
}

TEST_F(Presets, TheMachineLoadGivesExactlyWhatTheFullTableGives) {
  // A table converted by someone else: NOCASE column and index, values of
  // other types in machine_type.
  panel::store::createPresetDatabase(datei);
  {
    Sqlite s(datei);
    // The table is rebuilt by hand because machine_type needs a NOCASE collation and no declared
    // type. Without a type SQLite keeps the integer 5 and the blob as they are, instead of turning
    // the number into text.
    s.exec("DROP TABLE PRESET_DEFS");
    s.exec(
        "CREATE TABLE PRESET_DEFS (id INTEGER, machine_type COLLATE NOCASE, var_name TEXT, offset_or_bitno, "
        "abs_min, abs_max, Min, Max, Pass, note TEXT)");
    s.exec("CREATE INDEX by_type ON PRESET_DEFS(machine_type)");
    // Each row has its own var_name, so the names loaded show which rows matched. Under the
    // column's NOCASE, 'M' would also take 'm'; the integer 5 and the blob x'4d' are no texts and
    // equal neither '5' nor 'M'.
    s.exec(
        "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass) "
        "VALUES ('5', 'a', 0, 1, 2, 3, 4, 5), (5, 'b', 1, 1, 2, 3, 4, 5), ('M', 'c', 2, 1, 2, 3, 4, 5), "
        "('m', 'd', 3, 1, 2, 3, 4, 5), (x'4d', 'e', 4, 1, 2, 3, 4, 5), ('M', 'f', 5, 1, 2, 3, 4, 5), "
        "('5.0', 'g', 6, 1, 2, 3, 4, 5)");
  }
  struct Fall {
    const char* maschine;
    std::vector<std::string> vars;
  };
  for (const Fall& f : std::vector<Fall>{{"M", {"c", "f"}}, {"m", {"d"}}, {"5", {"a"}}, {"5.0", {"g"}}}) {
    SCOPED_TRACE(f.maschine);
    ASSERT_EQ(lade(f.maschine), static_cast<std::int16_t>(f.vars.size()));
    std::vector<std::string> vars;
    for (const Vorgabe& v : geladen()) vars.push_back(v.var_name);
    EXPECT_EQ(vars, f.vars);
  }
  Sqlite s(datei);
  // The by_type index carries NOCASE, and SQLite cannot use such an index for a comparison by
  // exact bytes. The load therefore adds one of its own, also to a table it did not create.
  EXPECT_EQ(s.wert(std::string("SELECT name FROM sqlite_master WHERE name = '") +
                   panel::store::kMachineTypeIndex + "'"),
            panel::store::kMachineTypeIndex)
      << "the load made its index";
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Presets, EachRecordIsClearedBeforeItIsFilledAndABadColumnIsReported) {
  // In column order: element 4, abs_min NULL, abs_max 900, Min 1, Max NULL, Pass 3. The update
  // below then turns abs_min into a text.
  anlegen({{"W1", dreh("W1"), 4, std::nullopt, 900, 1, std::nullopt, 3}});
  {
    Sqlite s(datei);
    // SQLite stores a text that is no number even in a number column. A server with typed columns
    // would refuse it, which is why this case runs on SQLite only.
    s.exec("UPDATE PRESET_DEFS SET abs_min = 'viel'");
  }
  // Each number is 7 and all bits of Geladen are set, so a field the load forgot to clear shows up
  // as a 7 or as a bit too many.
  rec(1) = {"99", "alt", 7, 7, 7, 7, 7, 7, kAlleSpalten};  // from an earlier load

  ASSERT_EQ(lade("W1"), 1);
  const Vorgabe& v = rec(1);
  EXPECT_EQ(v.abs_min, 0) << "an unconvertible value leaves the cleared field";
  EXPECT_EQ(v.Max, 0) << "a NULL leaves the cleared field";
  EXPECT_EQ(v.abs_max, 900);
  EXPECT_EQ(v.offset_or_bitno, 4);
  EXPECT_EQ(v.Pass, 3);
  // The two bits are what tells a cleared 0 from a 0 that was read from the table.
  EXPECT_EQ(v.Geladen, kAlleSpalten & ~spalte::abs_min & ~spalte::Max);
  // One report for each of the two bad columns, and neither ends the load: Pass, the column after
  // Max, still got its 3.
  EXPECT_EQ(plattform.reportNames(),
            (std::vector<std::string>{"INI_Datenbank_Einlesen", "INI_Datenbank_Einlesen"}));
  ASSERT_EQ(plattform.reports.size(), 2U);
  EXPECT_EQ(plattform.reports[0].number, 13.0);
  EXPECT_EQ(plattform.reports[1].number, 94.0);
}

TEST_P(PresetsOnEachEngine, AMachineWithoutRowsCountsNoneAndLeavesTheList) {
  anlegen({zeile("W1", dreh("W1"), 0), zeile("W1", dreh("W1"), 1)});
  ASSERT_EQ(lade("W1"), 2);
  // Copied by a fixed length of 2, not with geladen(): the next load sets VorgabenAnzahl to 0, and
  // geladen() would then return nothing to compare.
  const std::vector<Vorgabe> vorher(modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + 2);
  EXPECT_EQ(lade("W9"), 0);
  EXPECT_EQ(modul.VorgabenAnzahl, 0);
  EXPECT_EQ(std::vector<Vorgabe>(modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + 2), vorher);
}

TEST_F(Presets, AtMostAThousandRecordsAreHeld) {
  std::vector<PresetRow> zeilen;
  zeilen.reserve(1002);
  // The running number goes into abs_min, so record k must show k - 1, and rec(1000) shows 999.
  // The element repeats after 16 and does not identify a row.
  for (int i = 0; i < 1001; ++i) zeilen.push_back(zeile("W1", dreh("W1"), i % 16, i));
  zeilen.push_back(zeile("W2", dreh("W2"), 0));
  const auto ids = anlegen(zeilen);
  {
    Sqlite s(datei);
    // Removes the 1001st W1 row (ids counts from 0), which leaves exactly 1000. The W2 row must
    // not count towards the limit.
    s.exec("DELETE FROM PRESET_DEFS WHERE rowid = " + std::to_string(ids[1000]));
  }
  EXPECT_EQ(lade("W1"), 1000) << "exactly 1000";
  EXPECT_TRUE(plattform.reports.empty());
  EXPECT_EQ(rec(1000).abs_min, 999);

  // These two stand last in row order and bring W1 to 1002 rows. Both are left out, with one
  // report between them, and the 1000 records held stay the same.
  panel::store::appendPreset(datei, zeile("W1", dreh("W1"), 5, 5000));
  panel::store::appendPreset(datei, zeile("W1", dreh("W1"), 6, 6000));
  EXPECT_EQ(lade("W1"), 1000);
  EXPECT_EQ(modul.VorgabenAnzahl, 1000);
  EXPECT_EQ(rec(1000).abs_min, 999) << "the first 1000 in row order";
  ASSERT_EQ(plattform.reports.size(), 1U) << "one report for the rows left out";
  EXPECT_NE(plattform.reports[0].description.find("left out"), std::string::npos);
}

TEST_F(Presets, ADatabaseThatCannotBeOpenedGivesNoRecords) {
  anlegen({zeile("W1", dreh("W1"), 0), zeile("W1", dreh("W1"), 1)});
  ASSERT_EQ(lade("W1"), 2);
  const std::vector<Vorgabe> vorher = geladen();

  struct Fall {
    const char* was;
    std::string inhalt;  // written over the file; "-" removes it
    std::int32_t nummer;
    std::vector<std::string> beschreibung;  // parts the description must hold
  };
  // The length is given because the text begins with a zero byte: built from the bare literal the
  // string would end there and be empty.
  const std::string access = std::string("\0\1\0\0Standard Jet DB\0", 20) + std::string(2000, '\0');
  // The empty file needs its own check in the load, since SQLite takes a file of zero bytes for a
  // valid new database and would open it without an error.
  const std::vector<Fall> faelle = {
      {"an Access file",
       access,
       fehler::DatenbankFormat,
       {"not a SQLite database", datei, "Access", "tarvo-presets import"}},
      {"a text file", "machine_type;var_name\r\n", fehler::DatenbankFormat, {"not a SQLite database", datei}},
      {"an empty file", "", fehler::DatenbankFormat, {"empty", datei}},
      {"a missing file", "-", fehler::DatenbankDateiFehlt, {}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    fs::remove(datei);
    if (f.inhalt != "-") std::ofstream(datei, std::ios::binary) << f.inhalt;
    plattform.reports.clear();
    // The failed load of the case before left 0 here. Set back to 2, so that the 0 expected below
    // is the work of this load.
    modul.VorgabenAnzahl = 2;

    EXPECT_EQ(lade("W1"), 0);
    EXPECT_EQ(modul.VorgabenAnzahl, 0);
    EXPECT_EQ(std::vector<Vorgabe>(modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + 2), vorher);
    ASSERT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(plattform.reports[0].number, f.nummer);
    // The missing file has no parts listed, so this loop checks nothing for it; its message to the
    // operator is checked below instead.
    for (const std::string& teil : f.beschreibung) {
      EXPECT_NE(plattform.reports[0].description.find(teil), std::string::npos)
          << plattform.reports[0].description;
    }
    if (f.inhalt == "-") {
      EXPECT_FALSE(fs::exists(datei)) << "no new database is made";
      EXPECT_EQ(plattform.messages.texts.back(), "File '" + datei + "' can not be loaded !");
    } else {
      EXPECT_EQ(fs::file_size(datei), f.inhalt.size()) << "the file is left as it was";
    }
    // A save does nothing to it either.
    speichere();
    if (f.inhalt != "-") {
      EXPECT_EQ(fs::file_size(datei), f.inhalt.size());
    }
  }
}

TEST_F(Presets, ATableWithoutPresetDefsIsReported) {
  anlegen({});
  {
    Sqlite s(datei);
    s.exec("DROP TABLE PRESET_DEFS");
  }
  // The file opens as a proper database here, so the report has the number for a missing table and
  // not one of those for a bad file.
  EXPECT_EQ(lade("W1"), 0);
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reports[0].number, fehler::TabelleFehlt);
}

TEST_F(Presets, AColumnRenamedByAnotherProgramIsSeenAtTheNextLoad) {
  // The kept connection learns of the new schema from the file's header,
  // or, in write-ahead mode, where the header may lag behind the log, from
  // SQLite itself.
  for (const char* modus : {"DELETE", "WAL"}) {
    SCOPED_TRACE(modus);
    fs::remove(datei);
    anlegen({zeile("W1", dreh("W1"), 0, 1)});
    {
      Sqlite s(datei);
      s.exec(std::string("PRAGMA journal_mode = ") + modus);
    }
    ASSERT_EQ(lade("W1"), 1);
    ASSERT_EQ(rec(1).Geladen, kAlleSpalten);
    // Held open meanwhile, as a second panel would: the log stays beside
    // the file.
    // The header up to date before the change (a no-op without a log),
    // and read so by a load that keeps its connection.
    Sqlite halter(datei);
    halter.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(lade("W1"), 1);
    {
      Sqlite s(datei);
      s.exec("ALTER TABLE PRESET_DEFS RENAME COLUMN Max TO Hoechst");
    }
    plattform.reports.clear();
    ASSERT_EQ(lade("W1"), 1);
    // A column that is gone costs only its own bit and one report. The record itself is still
    // loaded and counted.
    EXPECT_EQ(rec(1).Geladen, kAlleSpalten & ~spalte::Max);
    ASSERT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(plattform.reports[0].number, fehler::FeldFehlt) << plattform.reports[0].description;
    plattform.reports.clear();
  }
}

TEST_F(Presets, LookupIgnoresLetterCaseAndTheLastMatchWins) {
  EXPECT_EQ(INI_Daten_Lesen(modul, "a", 0), -1) << "empty list";
  modul.VorgabenListe[0] = {"1", "Ch1.W1_x", 3};
  modul.VorgabenListe[1] = {"2", "CH1.w1_X", 3};
  modul.VorgabenListe[2] = {"3", "Ch1.W1_x", 4};
  modul.VorgabenListe[3] = {"4", "Ch1.W1_x", 3};  // not counted
  modul.VorgabenAnzahl = 3;
  // Records 1 and 2 both match without regard to letter case, and the later one is returned.
  // Record 4 would match too but lies behind VorgabenAnzahl = 3. The result counts from 1.
  EXPECT_EQ(INI_Daten_Lesen(modul, "ch1.w1_x", 3), 2);
  EXPECT_EQ(INI_Daten_Lesen(modul, "Ch1.W1_x", 4), 3);
  EXPECT_EQ(INI_Daten_Lesen(modul, "Ch1.W1_x", 5), -1) << "only the element differs";
  EXPECT_EQ(INI_Daten_Lesen(modul, "Ch1.W1_y", 3), -1);
}

TEST_P(PresetsOnEachEngine, ASaveWritesOnlyTheChangedColumnsOfTheChangedRows) {
  anlegen({
      zeile("W1", dreh("W1"), 0, 1),
      zeile("W2", dreh("W1"), 0, 2),  // other machine, same variable
      zeile("W1", dreh("W1"), 1, 3),
      zeile("W1", drehZs("W1"), 0, 4),
  });
  // The W2 row is not loaded, so list and table run apart from here on: rec(1), rec(2) and rec(3)
  // are erwartet[0], erwartet[2] and erwartet[3].
  ASSERT_EQ(lade("W1"), 3);
  auto erwartet = lesen();
  // Changed elsewhere since the load: a row the save leaves alone keeps
  // what the other panel wrote.
  roh("UPDATE PRESET_DEFS SET Min = -1, var_name = 'x' WHERE rowid = " + rec(3).Bookmark);
  erwartet[3].second.var_name = "x";
  erwartet[3].second.Min = -1;
  rec(1).Max = 50, rec(1).Pass = 7;
  rec(2).var_name = "changed in memory";  // never written
  // Min 40 lies above abs_max 20 and is written all the same: the save does not check the limits
  // against each other.
  rec(2).abs_min = 10, rec(2).abs_max = 20, rec(2).Min = 40;
  erwartet[0].second.Max = 50, erwartet[0].second.Pass = 7;
  erwartet[2].second.abs_min = 10, erwartet[2].second.abs_max = 20, erwartet[2].second.Min = 40;
  speichere();
  EXPECT_TRUE(plattform.reports.empty());
  EXPECT_EQ(lesen(), erwartet);

  // Saved values are the new starting point: saving again writes nothing,
  // a further edit of the same row goes through.
  roh("UPDATE PRESET_DEFS SET Pass = 9 WHERE rowid = " + rec(3).Bookmark);
  erwartet[3].second.Pass = 9;
  // rec(3) still has Pass 2 in memory while the table now has 9. The save compares the record with
  // what was loaded, finds no edit and leaves the 9 alone.
  speichere();
  // The row now holds Max 50 from the first save, not the 501 it was loaded with. This edit only
  // goes through if the save took 50 over as the value it expects to find.
  rec(1).Max = 60;
  erwartet[0].second.Max = 60;
  speichere();
  EXPECT_TRUE(plattform.reports.empty());
  EXPECT_EQ(lesen(), erwartet);

  // A column of an edited row that changed elsewhere stops the save, also
  // one the save would not write: nothing of the save is written.
  roh("UPDATE PRESET_DEFS SET Min = -2 WHERE rowid = " + rec(1).Bookmark);
  erwartet[0].second.Min = -2;
  rec(1).Max = 70;
  // This edit has no conflict of its own. It must be dropped from the table along with rec(1)'s,
  // because a save is written as a whole or not at all.
  rec(2).Max = 80;
  speichere();
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reports[0].number, fehler::AnderswoGeaendert);
  EXPECT_EQ(lesen(), erwartet);
}

TEST_P(PresetsOnEachEngine, ASaveWithAFilterWritesOnlyThatVariable) {
  anlegen({zeile("W1", dreh("W1"), 0, 1), zeile("W1", drehZs("W1"), 0, 2)});
  ASSERT_EQ(lade("W1"), 2);
  rec(1).Max = 77;
  rec(2).Max = 88;
  // The name in upper case still selects record 2. The edit of record 1 stays in memory, and its
  // row keeps Max 501.
  speichere(UCase(drehZs("W1")));
  const auto nachher = lesen();
  EXPECT_EQ(nachher[0].second.Max, 501);
  EXPECT_EQ(nachher[1].second.Max, 88);
}

TEST_P(PresetsOnEachEngine, OfTwoRowsOfOneKeyTheLaterTakesTheChange) {
  anlegen({zeile("W1", dreh("W1"), 2, 1), zeile("W1", dreh("W1"), 2, 2)});
  ASSERT_EQ(lade("W1"), 2);
  // Both rows have the same variable and element, and the lookup returns the last match, 2. The
  // save must therefore find its row by row id: by key alone the change would reach both.
  const std::int16_t p = INI_Daten_Lesen(modul, dreh("W1"), 2);
  ASSERT_EQ(p, 2);
  rec(p).Max = 123;
  speichere();
  const auto nachher = lesen();
  EXPECT_EQ(nachher[0].second.Max, 501) << "rewritten with its own record";
  EXPECT_EQ(nachher[1].second.Max, 123);
}

TEST_P(PresetsOnEachEngine, AColumnThatDidNotLoadIsNotOverwrittenWithAStandIn) {
  // Only the element and Min = 5 have values. The other four columns are NULL, so their fields
  // hold a cleared 0 that must not get into the table.
  anlegen({{"W1", dreh("W1"), 0, std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt}});
  ASSERT_EQ(lade("W1"), 1);
  rec(1).Max = 300;  // the operator gives it a value
  // A 0 that is meant: it differs from the loaded 5 and is written, while the zeros of abs_min,
  // abs_max and Pass are not edits and their columns stay NULL.
  rec(1).Min = 0;    // a loaded column set to 0
  speichere();
  const PresetRow r = lesen()[0].second;
  EXPECT_EQ(r.abs_min, std::nullopt);
  EXPECT_EQ(r.abs_max, std::nullopt);
  EXPECT_EQ(r.Pass, std::nullopt);
  EXPECT_EQ(r.Max, 300.0);
  EXPECT_EQ(r.Min, 0.0);
}

TEST_F(Presets, ASaveThatFailsInTheMiddleWritesNothing) {
  anlegen({zeile("W1", dreh("W1"), 0, 1), zeile("W1", dreh("W1"), 1, 2), zeile("W1", dreh("W1"), 2, 3)});
  ASSERT_EQ(lade("W1"), 3);
  // Not const, because the second case deletes a row itself and takes it out of the expectation
  // too.
  auto vorher = readPresets(datei);
  for (int k = 1; k <= 3; ++k) rec(k).Max = 999;

  struct Fall {
    const char* was;
    std::function<void()> stoere;
    std::int32_t nummer;
  };
  // The cases build on each other and must run in this order: the second drops the trigger made by
  // the first. The edits of all three records stay in memory after the first failure, so the
  // second save tries them again.
  const std::vector<Fall> faelle = {
      {"the engine refuses the third row",
       [&] {
         Sqlite s(datei);
         // Fires for the third row only, when the first two are already updated. RAISE(ABORT)
         // undoes just the failing statement and keeps the transaction open, so the save has to
         // roll back the other two itself.
         s.exec("CREATE TRIGGER nein BEFORE UPDATE ON PRESET_DEFS WHEN old.rowid = " + rec(3).Bookmark +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
       },
       fehler::DatenbankDefekt},
      {"the second row has gone",
       [&] {
         Sqlite s(datei);
         s.exec("DROP TRIGGER nein");
         // The row goes after the load, so its update finds nothing to change. The save treats
         // that like a row changed elsewhere and gives up the first row's update as well.
         s.exec("DELETE FROM PRESET_DEFS WHERE rowid = " + rec(2).Bookmark);
         vorher.erase(vorher.begin() + 1);
       },
       fehler::AnderswoGeaendert},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    f.stoere();
    plattform.reports.clear();
    speichere();
    ASSERT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(plattform.reports[0].number, f.nummer) << plattform.reports[0].description;
    EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"INI_Datenbank_Schreiben"});
    EXPECT_EQ(readPresets(datei), vorher) << "not even the first row";
  }
  EXPECT_EQ(modul.VorgabenAnzahl, 2) << "a row removed elsewhere: the presets are loaded again";
}

TEST_F(Presets, ALockedDatabaseIsWaitedForThenNothingIsWritten) {
  verbinde(plattform, 200);  // a short wait keeps the test quick; the panel waits 2 s
  anlegen({zeile("W1", dreh("W1"), 0, 1), zeile("W1", dreh("W1"), 1, 2)});
  ASSERT_EQ(lade("W1"), 2);
  const auto vorher = readPresets(datei);
  rec(1).Max = 999;
  {
    // Another process holds the database for longer than the wait.
    Sqlite anderer(datei);
    // With a rollback journal an exclusive transaction keeps out readers as well as writers, so
    // both the save and the load below run into it.
    anderer.exec("BEGIN EXCLUSIVE");
    speichere();
    ASSERT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(plattform.reports[0].number, fehler::Gesperrt);
    EXPECT_NE(plattform.reports[0].description.find("locked"), std::string::npos);
    EXPECT_NE(plattform.reports[0].description.find(datei), std::string::npos);

    plattform.reports.clear();
    // Taken before the load sets the count to 0. It includes the unsaved Max 999, which the failed
    // load must leave in the list.
    const std::vector<Vorgabe> liste = geladen();
    EXPECT_EQ(lade("W1"), 0) << "a load cannot read it either";
    EXPECT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(std::vector<Vorgabe>(modul.VorgabenListe.begin(), modul.VorgabenListe.begin() + 2), liste);
    anderer.exec("ROLLBACK");
  }
  EXPECT_EQ(readPresets(datei), vorher);
}

TEST_F(Presets, ALockThatEndsWithinTheWaitOnlyDelaysTheSave) {
  // No short wait is set here, unlike in the test before: the lock is held for 300 ms and the wait
  // has to be clearly longer.
  anlegen({zeile("W1", dreh("W1"), 0, 1)});
  ASSERT_EQ(lade("W1"), 1);
  rec(1).Max = 999;
  {
    Sqlite anderer(datei);
    anderer.exec("BEGIN EXCLUSIVE");
    std::thread freigabe([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      anderer.exec("ROLLBACK");
    });
    speichere();
    // The thread still uses `anderer`, so it must end before that connection goes out of scope. A
    // std::thread destroyed without a join would also end the whole program.
    freigabe.join();
  }
  EXPECT_TRUE(plattform.reports.empty());
  EXPECT_EQ(readPresets(datei)[0].second.Max, 999.0);
}

// A preset database of two W1 rows whose Max is `max`, at `pfad`, made the
// same way every time (so two of them differ in nothing but the values).
void baue(const fs::path& pfad, double max) {
  panel::store::createPresetDatabase(pfad.string());
  panel::store::appendPresets(pfad.string(), {{"W1", dreh("W1"), 0, 0.0, 1000.0, 0.0, max, 2},
                                              {"W1", dreh("W1"), 1, 0.0, 1000.0, 0.0, max, 2}});
}

// Reads in binary mode so that the bytes can be written back unchanged; a file that cannot be
// opened gives an empty string.
std::string inhalt(const fs::path& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the file's time of change an hour back, as a copy that keeps the
// times of its source leaves it.
void eineStundeAlt(const fs::path& pfad) {
  timespec zeiten[2] = {};
  clock_gettime(CLOCK_REALTIME, &zeiten[0]);
  zeiten[0].tv_sec -= 3600;
  zeiten[1] = zeiten[0];
  // Sets the access and modification times only. The inode's change time cannot be chosen and
  // moves to the present with this call. On failure the ASSERT leaves just this helper, not the
  // test that called it.
  ASSERT_EQ(utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0), 0);
}

TEST_F(Presets, AReplacedDatabaseFileIsReadAndWrittenAsItIsNow) {
  const fs::path anderer = ordner / "Tarvo" / "anderer.mdb";
  struct Fall {
    const char* was;
    std::function<void()> ersetze;  // puts a database with Max 2 in the file's place
  };
  const std::vector<Fall> faelle = {
      {"renamed over it",
       [&] {
         baue(anderer, 2);
         // The name now leads to another inode, while a connection opened earlier still reads the
         // old one, which lives on until its last descriptor is closed.
         fs::rename(anderer, datei);
       }},
      {"removed and made anew",
       [&] {
         // The file system may give the new file the inode number just freed, so the number alone
         // need not show the change.
         fs::remove(datei);
         baue(datei, 2);
       }},
      {"copied over it in place, keeping the copy's times",
       [&] {
         // The same steps as the file went through, so that nothing but
         // the values and the times tells the two apart.
         baue(anderer, 2);
         Sqlite(anderer.string())
             .exec(std::string("CREATE INDEX ") + panel::store::kMachineTypeIndex +
                   " ON PRESET_DEFS(machine_type COLLATE BINARY)");
         eineStundeAlt(anderer);
         const std::string bytes = inhalt(anderer);
         // Opening for writing cuts the existing file to zero and fills it again, so the inode
         // stays the same, unlike in the two cases above.
         std::ofstream(datei, std::ios::binary) << bytes;
         eineStundeAlt(datei);
         fs::remove(anderer);
       }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    fs::remove(datei);
    baue(datei, 1);
    // Not only a check of the start values: this load leaves the engine with a connection to the
    // file that is about to be replaced.
    ASSERT_EQ(lade("W1"), 2);
    EXPECT_EQ(rec(2).Max, 1);

    f.ersetze();
    ASSERT_EQ(lade("W1"), 2);
    EXPECT_EQ(rec(1).Max, 2);
    EXPECT_EQ(rec(2).Max, 2);
    rec(2).Max = 7;
    speichere();
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(plattform.reports.empty()) << plattform.reports.front().description;
    const auto zeilen = readPresets(datei);
    ASSERT_EQ(zeilen.size(), 2U);
    EXPECT_EQ(zeilen[0].second.Max, 2.0);
    EXPECT_EQ(zeilen[1].second.Max, 7.0) << "the save went into the file that stands there now";
    plattform.reports.clear();
  }
}

TEST_F(Presets, AfterAFailureTheNextLoadAndSaveWorkOnTheFileAsItIsNow) {
  verbinde(plattform, 200);
  const fs::path weg = ordner / "weg.mdb";
  // Outlives the single calls because one function takes the lock and another releases it. Like
  // `bytes`, it is declared ahead of the cases, which capture it by reference.
  std::unique_ptr<Sqlite> halter;
  std::string bytes;
  struct Fall {
    const char* was;
    std::function<void()> stoere;
    std::function<void()> behebe;
    std::int32_t nummer;
  };
  const std::vector<Fall> faelle = {
      {"held by another process",
       [&] {
         halter = std::make_unique<Sqlite>(datei);
         halter->exec("BEGIN EXCLUSIVE");
       },
       [&] {
         halter->exec("ROLLBACK");
         halter.reset();
       },
       fehler::Gesperrt},
      {"moved away for a while", [&] { fs::rename(datei, weg); }, [&] { fs::rename(weg, datei); },
       fehler::DatenbankDateiFehlt},
      {"overwritten with text for a while",
       [&] {
         // Read at the moment of the disturbance, so it includes what the rounds before have
         // saved, and restoring it does not bring back an older Max.
         bytes = inhalt(datei);
         std::ofstream(datei, std::ios::binary) << "machine_type;var_name\r\n";
       },
       [&] { std::ofstream(datei, std::ios::binary) << bytes; }, fehler::DatenbankFormat},
      {"without its table for a while",
       [&] {
         bytes = inhalt(datei);
         // A temporary, closed at the end of this statement, so this connection is gone when the
         // old bytes are written back.
         Sqlite(datei).exec("DROP TABLE PRESET_DEFS");
       },
       [&] { std::ofstream(datei, std::ios::binary) << bytes; }, fehler::TabelleFehlt},
  };
  anlegen({zeile("W1", dreh("W1"), 0, 1), zeile("W1", dreh("W1"), 1, 2)});
  double max = 501;  // the first row's Max as made
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    ASSERT_EQ(lade("W1"), 2);
    f.stoere();
    plattform.reports.clear();
    EXPECT_EQ(lade("W1"), 0);
    ASSERT_EQ(plattform.reports.size(), 1U);
    EXPECT_EQ(plattform.reports[0].number, f.nummer) << plattform.reports[0].description;
    f.behebe();

    plattform.reports.clear();
    ASSERT_EQ(lade("W1"), 2);
    EXPECT_EQ(rec(1).Max, max);
    // A new value every round: the loads expect 501, 502, 503 and 504, and the saves write 502 to
    // 505. A load that returned the state of an earlier round would show at once.
    rec(1).Max = ++max;
    speichere();
    EXPECT_TRUE(plattform.reports.empty()) << plattform.reports.front().description;
    EXPECT_EQ(readPresets(datei)[0].second.Max, max);
  }
}

// The descriptors of this process that lead to `pfad`.
int offeneDeskriptoren(const std::string& pfad) {
  // Counts through Linux's /proc, where each descriptor is a link to its file. The kernel gives
  // absolute paths, so `pfad` must be spelled the same way; a file already deleted has a mark
  // added to its name and is not counted.
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor may be closed between the listing and this call. With `ec` that gives an empty
    // path, which does not match, instead of an exception.
    if (fs::read_symlink(e.path(), ec) == fs::path(pfad)) ++n;
  }
  return n;
}

TEST_F(Presets, ADatabaseLetGoInTheMiddleOfASaveKeepsNothingAndHoldsNoLock) {
  anlegen({zeile("W1", dreh("W1"), 0, 1)});
  const auto vorher = readPresets(datei);
  {
    // A platform of its own in an inner block, so that its engine is destroyed before the
    // descriptors are counted at the end.
    FakePlattform andere;
    verbinde(andere, 200);
    auto db = andere.database->openDatabase(datei);
    db->beginTrans();
    auto rs = db->openRecordset(platform::kPresetAbfrage);
    rs->edit();
    rs->setField("Max", Value(999.0));
    rs->update();
    // Neither committed nor closed: the row set and the database go.
    rs.reset();
    db.reset();
    EXPECT_EQ(readPresets(datei), vorher);
    Sqlite anderer(datei);
    // Asks for the write lock at once, so a lock left over from the abandoned transaction would
    // make this statement fail.
    anderer.exec("BEGIN IMMEDIATE");
    anderer.exec("UPDATE PRESET_DEFS SET Min = 3");
    anderer.exec("COMMIT");
    // The same engine saves again on the file as it is now.
    auto wieder = andere.database->openDatabase(datei);
    wieder->beginTrans();
    auto zeilen = wieder->openRecordset(platform::kPresetAbfrage);
    // The 3 was written by the other connection after the abandoned save, so the engine must read
    // the table again and not return rows it kept.
    EXPECT_EQ(CDbl(zeilen->field("Min")), 3);
    zeilen->edit();
    // 998 and not 999, so that the last check can tell this committed save from the one that was
    // let go.
    zeilen->setField("Max", Value(998.0));
    zeilen->update();
    wieder->commitTrans();
    wieder->close();
  }
  EXPECT_EQ(readPresets(datei)[0].second.Max, 998.0);
  // Counted after the block, when `andere` and the plain connection are both gone. The test calls
  // neither lade nor speichere, so the fixture's own engine has no part in the number.
  EXPECT_EQ(offeneDeskriptoren(datei), 0) << "the engine closes its file when it goes";
}

}  // namespace
}  // namespace tarvo::test
