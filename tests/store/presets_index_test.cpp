// The index on machine_type that a load of one machine reads through: made
// by the engine without waiting for a reader elsewhere, and written by every
// tool that writes a preset file.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>

#include "../support/run_command.h"
#include "store_fixture.h"
#include "support/skip.h"
#include "tarvo/config/presets.h"
#include "tarvo/platform/preset_table.h"
#include "tarvo/state/module.h"

namespace tarvo::test {
namespace {

using panel::store::hasMachineIndex;

class PresetIndex : public ::testing::Test, public StoreFixture {
 protected:
  std::int16_t lade(const std::string& maschine) {
    return INI_Datenbank_Einlesen(modul, kDb, maschine, "alle");
  }

  // W1's and W2's rows interleaved, in a file without the index.
  void anlegenOhneIndex() {
    std::vector<panel::store::PresetRow> z;
    for (int e = 0; e < 4; ++e) {
      z.push_back(zeile("W1", dreh("W1"), e, 100 + e));
      z.push_back(zeile("W2", dreh("W2"), e, 200 + e));
    }
    anlegen(z);
    ASSERT_FALSE(hasMachineIndex(datei));
  }

  FakePlattform plattform;
  Module modul{plattform};
};

// A reader elsewhere keeps the index from being made: the load reads W1's
// rows without it, at once instead of after the wait for a locked file, and
// asks again at the next load, which makes it once the reader has gone.
TEST_F(PresetIndex, AReaderElsewhereNeitherDelaysTheLoadNorKeepsTheIndexAway) {
  verbinde(plattform, 5000);
  anlegenOhneIndex();
  {
    Sqlite anderer(datei);
    anderer.exec("BEGIN");
    ASSERT_EQ(anderer.wert("SELECT count(*) FROM PRESET_DEFS"), "8");
    for (int mal = 0; mal < 2; ++mal) {
      SCOPED_TRACE(mal);
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(lade("W1"), 4);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
          << "not the 5 s wait for a locked file";
      for (int e = 0; e < 4; ++e)
        EXPECT_EQ(modul.VorgabenListe[static_cast<std::size_t>(e)].abs_min, 100 + e);
      EXPECT_TRUE(plattform.reports.empty());
      EXPECT_FALSE(hasMachineIndex(datei));
    }
    anderer.exec("COMMIT");
  }
  ASSERT_EQ(lade("W2"), 4);
  EXPECT_EQ(modul.VorgabenListe[3].abs_min, 203);
  EXPECT_TRUE(hasMachineIndex(datei)) << "made at the first load that could take the file";
  EXPECT_TRUE(plattform.reports.empty());
}

// While the index cannot be made, the engine answers a machine's load from
// the rows it grouped by machine at an earlier load. Whatever changed the
// file in between (another connection's commit, a new index, a save of
// this panel's own) is seen by the next load: never the rows as they were.
TEST_F(PresetIndex, RowsGroupedWithoutTheIndexAreNeverServedStale) {
  verbinde(plattform, 5000);
  const std::string w1 = dreh("W1");
  // Rowids: W1's rows 1, 3, 5, 7 (abs_min 100 ... 103), W2's 2, 4, 6, 8.
  struct Fall {
    const char* was;
    std::function<void()> aendern;
    std::vector<double> absMin;  // of W1's rows after the change, in rowid order
    bool index = false;
  };
  const std::vector<Fall> faelle = {
      {"a row of W2 moved to W1",
       [&] { roh("UPDATE PRESET_DEFS SET machine_type = 'W1', var_name = '" + w1 + "' WHERE rowid = 2"); },
       {100, 200, 101, 102, 103}},
      {"a row of W1 moved to W2",
       [&] { roh("UPDATE PRESET_DEFS SET machine_type = 'W2' WHERE rowid = 5"); },
       {100, 101, 103}},
      {"a row of W2 named w1, in another letter case",
       [&] { roh("UPDATE PRESET_DEFS SET machine_type = 'w1', var_name = '" + w1 + "' WHERE rowid = 2"); },
       {100, 101, 102, 103}},
      {"a row of W1 removed", [&] { roh("DELETE FROM PRESET_DEFS WHERE rowid = 3"); }, {100, 102, 103}},
      {"a row of W1 added",
       [&] { panel::store::appendPreset(datei, zeile("W1", w1, 4, 150)); },
       {100, 101, 102, 103, 150}},
      {"a value of a row of W1 changed",
       [&] { roh("UPDATE PRESET_DEFS SET abs_min = 155 WHERE rowid = 5"); },
       {100, 101, 155, 103}},
      {"the index made elsewhere, with a row moved to W2",
       [&] {
         roh("BEGIN; CREATE INDEX " + std::string(panel::store::kMachineTypeIndex) +
             " ON PRESET_DEFS(machine_type COLLATE BINARY); UPDATE PRESET_DEFS SET machine_type = 'W2' WHERE "
             "rowid = 1; COMMIT");
       },
       {101, 102, 103},
       true},
      {"a row of W2 moved to W1 by a save of this panel's engine",
       [&] {
         // On the connection the loads use, in a transaction as a save
         // makes it: the data version does not move for a change of its own.
         auto db = plattform.database->openDatabase(datei);
         auto rs = db->openRecordset(platform::kPresetAbfrage, std::nullopt);
         db->beginTrans();
         rs->moveToBookmark("2");
         // A save guards on what the panel read of the row.
         for (const auto& spalte : vorgabetabelle::kSpalten)
           static_cast<void>(rs->field(std::string(spalte)));
         rs->edit();
         rs->setField("machine_type", Value(std::string("W1")));
         rs->setField("var_name", Value(w1));
         rs->update();
         db->commitTrans();
         rs->close();
         db->close();
       },
       {100, 200, 101, 102, 103}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    fs::remove(datei);
    anlegenOhneIndex();
    Sqlite anderer(datei);
    const auto halten = [&] {
      anderer.exec("BEGIN");
      ASSERT_FALSE(anderer.wert("SELECT count(*) FROM PRESET_DEFS").empty());
    };
    halten();
    for (int mal = 0; mal < 2; ++mal) ASSERT_EQ(lade("W1"), 4);
    // The change needs the file to itself.
    anderer.exec("COMMIT");
    f.aendern();
    halten();
    ASSERT_EQ(lade("W1"), static_cast<std::int16_t>(f.absMin.size()));
    for (std::size_t i = 0; i < f.absMin.size(); ++i) {
      EXPECT_EQ(modul.VorgabenListe[i].abs_min, f.absMin[i]) << "row " << i;
    }
    anderer.exec("COMMIT");
    EXPECT_TRUE(plattform.reports.empty());
    EXPECT_EQ(hasMachineIndex(datei), f.index) << "no load made it while the reader held the file";
  }
}

// A database kept open between two row sets is not looked at again by the
// engine: what another connection commits in between is still seen by the
// second row set of a machine, not the rows the first one grouped.
TEST_F(PresetIndex, ADatabaseKeptOpenSeesWhatWasCommittedBetweenItsRowSets) {
  verbinde(plattform, 5000);
  anlegenOhneIndex();
  Sqlite anderer(datei);
  const auto zeilen = [&](platform::Database& db) {
    std::vector<std::string> ids;
    auto rs = db.openRecordset(platform::kPresetAbfrage, std::string("W1"));
    for (; !rs->eof(); rs->moveNext()) ids.push_back(rs->bookmark());
    rs->close();
    return ids;
  };
  auto db = plattform.database->openDatabase(datei);
  anderer.exec("BEGIN");
  ASSERT_EQ(anderer.wert("SELECT count(*) FROM PRESET_DEFS"), "8");
  EXPECT_EQ(zeilen(*db), (std::vector<std::string>{"1", "3", "5", "7"}));
  anderer.exec("COMMIT");
  roh("UPDATE PRESET_DEFS SET machine_type = 'W1' WHERE rowid = 2; DELETE FROM PRESET_DEFS WHERE rowid = 5");
  anderer.exec("BEGIN");
  ASSERT_EQ(anderer.wert("SELECT count(*) FROM PRESET_DEFS"), "7");
  EXPECT_EQ(zeilen(*db), (std::vector<std::string>{"1", "2", "3", "7"}));
  anderer.exec("COMMIT");
  db->close();
  EXPECT_FALSE(hasMachineIndex(datei));
}

// Runs `work` in a child process that has given up root for the user
// nobody (uid and gid 65534), for whom a file's permissions hold; returns
// what `work` returned, or why it could not run.
std::string alsNiemand(const std::string& datei, const std::function<std::string()>& work) {
  std::array<int, 2> rohr{};
  if (::pipe(rohr.data()) != 0) return "no pipe";
  const pid_t kind = ::fork();
  if (kind < 0) return "no child process";
  if (kind == 0) {
    ::close(rohr[0]);
    std::string out;
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      out = "could not become nobody";
    } else if (::access(datei.c_str(), W_OK) == 0) {
      out = "nobody may write the file";
    } else {
      try {
        out = work();
      } catch (const std::exception& e) {
        out = std::string("failed: ") + e.what();
      }
    }
    const ssize_t written = ::write(rohr[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(rohr[1]);
  std::string out;
  std::array<char, 256> teil{};
  ssize_t n = 0;
  while ((n = ::read(rohr[0], teil.data(), teil.size())) > 0)
    out.append(teil.data(), static_cast<std::size_t>(n));
  ::close(rohr[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  if (!WIFEXITED(status)) out += " (the child process was killed)";
  return out;
}

// A read-only file cannot take the index: it is loaded without it, every
// time. Root may write any file, so as root the loads run in a child
// process as the user nobody.
TEST_F(PresetIndex, AReadOnlyFileIsLoadedWithoutTheIndex) {
  verbinde(plattform);
  anlegenOhneIndex();
  // Readable for everyone, the folders too, whatever the umask made them.
  const fs::perms lesen = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms betreten = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(datei, lesen);
  fs::permissions(ordner, lesen | betreten | fs::perms::owner_write);
  fs::permissions(ordner / "Tarvo", lesen | betreten | fs::perms::owner_write);
  // Two loads, as "rows abs_min" each, then the count of reports.
  const auto laden = [&] {
    std::string out;
    for (int mal = 0; mal < 2; ++mal) {
      const int zeilen = lade("W2");
      out += std::to_string(zeilen) + " " + std::to_string(static_cast<int>(modul.VorgabenListe[0].abs_min)) +
             "; ";
    }
    return out + std::to_string(plattform.reports.size()) + " reports";
  };
  std::string gegeben;
  if (::geteuid() == 0) {
    gegeben = alsNiemand(datei, laden);
  } else {
    if (::access(datei.c_str(), W_OK) == 0) TARVO_SKIP_HERE("run as a user that may write every file");
    gegeben = laden();
  }
  EXPECT_EQ(gegeben, "4 200; 4 200; 0 reports");
  EXPECT_FALSE(hasMachineIndex(datei));
}

CommandRun presets(const std::string& args) {
  return runCommand(std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets " + args);
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Every file a tool writes carries the index; a table without machine_type
// cannot have it, and a build of one still succeeds.
TEST_F(PresetIndex, EveryToolThatWritesAPresetFileWritesTheIndex) {
  const fs::path sql = ordner / "presets.sql";
  std::ofstream(sql)
      << "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
         "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);\n"
         "INSERT INTO PRESET_DEFS VALUES (1, 'W1', 'v', 0, 0, 10, 1, 9, 2);\n";
  // A stand-in for mdb-export that prints one row as the real one would.
  const fs::path bin = ordner / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "mdb-export")
      << "#!/bin/sh\n"
         "echo \"INSERT INTO \\`PRESET_DEFS\\` (\\`machine_type\\`, \\`var_name\\`) "
         "VALUES ('W1','v');\"\n";
  fs::permissions(bin / "mdb-export", fs::perms::owner_all);
  const fs::path access = ordner / "alt.mdb";
  std::ofstream(access, std::ios::binary)
      << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(4000, '\0');
  const fs::path ohne = ordner / "ohne.sqlite";
  anlegen({zeile("W1", dreh("W1"), 0)});
  fs::copy_file(datei, ohne);

  struct Fall {
    const char* was;
    std::function<std::string(const fs::path&)> befehl;
  };
  const std::vector<Fall> faelle = {
      {"build", [&](const fs::path& ziel) { return "build " + quoted(sql) + " " + quoted(ziel); }},
      {"import", [&](const fs::path& ziel) { return "import " + quoted(access) + " " + quoted(ziel); }},
      {"copy to a new file",
       [&](const fs::path& ziel) { return "copy " + quoted(ohne) + " " + quoted(ziel); }},
      {"copy --replace over a file without it",
       [&](const fs::path& ziel) {
         fs::copy_file(ohne, ziel);
         return "copy --replace " + quoted(ohne) + " " + quoted(ziel);
       }},
  };
  int n = 0;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    const fs::path ziel = ordner / ("ziel" + std::to_string(++n) + ".mdb");
    const std::string befehl = f.befehl(ziel);
    const CommandRun r = runCommand("PATH=" + quoted(bin) + ":/usr/bin:/bin " +
                                    std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets " + befehl);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(hasMachineIndex(ziel.string()));
    EXPECT_EQ(panel::store::readPresets(ziel.string()).size(), 1U);
  }

  std::ofstream(sql, std::ios::trunc) << "CREATE TABLE PRESET_DEFS (var_name TEXT);\n";
  const fs::path ziel = ordner / "ohne_maschine.mdb";
  const CommandRun r = presets("build " + quoted(sql) + " " + quoted(ziel));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(hasMachineIndex(ziel.string()));
}

}  // namespace
}  // namespace tarvo::test
