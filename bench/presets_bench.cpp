// The preset database on SQLite: a machine's load through the machine_type
// index against a plain read of the whole table, and a save in one
// transaction against the same updates each in its own autocommit. The
// floors are what SQLite itself needs for the same work on a connection
// kept open with its statements prepared: the 200 rows read by rowid, and
// 1000 updates by rowid committed once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "store/store.h"
#include "tarvo/config/presets.h"
#include "tarvo/state/module.h"

namespace {

// Written the way the module takes names, relative and with a backslash. BenchPlattform's
// VollerPfad turns it into the scratch folder plus Tarvo/Tarvo.mdb, the same file the table
// structs below create, so the two spellings must change together.
constexpr const char* kDb = "Tarvo\\Tarvo.mdb";
constexpr int kMachines = 500;
// Keep this a multiple of kMachines: the checks after the loops expect exactly kRows / kMachines =
// 200 rows for one machine.
constexpr int kRows = 100000;

std::string machineType(int i) {
  return "M" + std::to_string(i);
}

// All rows of one machine share the same var_name; the offset repeats after 16 elements and only
// the 900-based limit tells each row apart. Element 17 of M250 gets offset 1 and limit 917.
panel::store::PresetRow presetRow(const std::string& m, int element) {
  return {m, "Ch1." + m + "_T_drehzahl<.m" + m + "_dreh>", element % 16, 0.0, 1000.0, 10.0, 900.0 + element,
          2};
}

// 100,000 rows of 500 machine types, the machines' rows interleaved as a
// table filled over years would hold them.
struct GrosseTabelle {
  GrosseTabelle() : folder("tarvo_presets_bench") {
    file = (folder.path() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(file);
    std::vector<panel::store::PresetRow> rows;
    rows.reserve(kRows);
    // The remainder picks the machine and the quotient its element: rows 250, 750 and 1250 are
    // elements 0, 1 and 2 of M250, so one machine's rows lie 500 apart.
    for (int i = 0; i < kRows; ++i) rows.push_back(presetRow(machineType(i % kMachines), i / kMachines));
    panel::store::appendPresets(file, rows);
  }
  bench::ScratchFolder folder;
  std::string file;
};

GrosseTabelle& table() {
  // Built at the first call and kept until the process ends, so the 100,000 rows are written once
  // for all read benchmarks. They share the file, so none of them may change its rows; the save
  // benchmarks build their own table.
  static GrosseTabelle t;
  return t;
}

void BM_PresetLoad_Machine(benchmark::State& state) {
  GrosseTabelle& t = table();
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  // The first load creates the index; that is not what is measured.
  tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(250), "alle");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(250), "alle"));
  }
  // Checked after the loop so that it costs no measured time: the count is that of the last load,
  // the reports are summed over all of them.
  if (m.VorgabenAnzahl != kRows / kMachines || platform.reports != 0) state.SkipWithError("wrong load");
  state.counters["rows"] = m.VorgabenAnzahl;
}
BENCHMARK(BM_PresetLoad_Machine)->Unit(benchmark::kMicrosecond);

// A plain connection for a floor, open for the whole benchmark.
struct Connection {
  explicit Connection(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  }
  // The destructor closes the handle, so a copy would close it a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(db); }
  sqlite3_stmt* prepare(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused many times. The
    // caller owns the result and has to finalize it.
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
  }
  sqlite3* db = nullptr;
};

// The rowids of one machine's rows, found before the floor runs.
std::vector<sqlite3_int64> rowidsOf(const Connection& c, const std::string& m) {
  // Ascending rowids let the floors walk the table in its stored order instead of jumping about in
  // it.
  sqlite3_stmt* st = c.prepare("SELECT rowid FROM PRESET_DEFS WHERE machine_type = ?1 ORDER BY rowid");
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not depend on
  // the caller's string.
  sqlite3_bind_text(st, 1, m.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<sqlite3_int64> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return ids;
}

void BM_Floor_PresetRead(benchmark::State& state) {
  GrosseTabelle& t = table();
  const Connection c(t.file);
  const std::vector<sqlite3_int64> ids = rowidsOf(c, machineType(250));
  sqlite3_stmt* st = c.prepare(
      "SELECT machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass FROM PRESET_DEFS "
      "WHERE rowid = ?1");
  // One read transaction, as a walk holds it: without it every row would
  // be a transaction of its own that looks at the file again.
  sqlite3_stmt* begin = c.prepare("BEGIN");
  sqlite3_stmt* commit = c.prepare("COMMIT");
  std::int64_t rows = 0;
  for (auto _ : state) {
    // Counted anew in each pass, so the check at the end sees one pass and not the sum.
    rows = 0;
    sqlite3_step(begin);
    sqlite3_reset(begin);
    for (const sqlite3_int64 id : ids) {
      sqlite3_bind_int64(st, 1, id);
      if (sqlite3_step(st) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
        // Columns 3 to 6 are the four limits, abs_min, abs_max, Min and Max; the whole numbers on
        // either side of them are read as integers.
        for (int i = 3; i < 7; ++i) benchmark::DoNotOptimize(sqlite3_column_double(st, i));
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 7));
        ++rows;
      }
      // A statement that has been stepped must be reset before it takes a new binding; without
      // this the next rowid would be refused.
      sqlite3_reset(st);
    }
    sqlite3_step(commit);
    sqlite3_reset(commit);
  }
  sqlite3_finalize(st);
  sqlite3_finalize(commit);
  sqlite3_finalize(begin);
  if (rows != kRows / kMachines) state.SkipWithError("wrong read");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Floor_PresetRead)->Unit(benchmark::kMicrosecond);

// Unlike the floor, each pass opens the file, prepares the statement and closes again, so that
// cost is part of the time. With no WHERE clause an index cannot shorten the walk.
void BM_PresetLoad_FullScan(benchmark::State& state) {
  GrosseTabelle& t = table();
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(t.file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM PRESET_DEFS", -1, &st, nullptr);
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // The type is asked before the value is read, because reading a column in another type may
        // convert it. Everything that is not text is read as a double.
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text(st, i));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_double(st, i));
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
  }
  if (rows != kRows) state.SkipWithError("wrong scan");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PresetLoad_FullScan)->Unit(benchmark::kMicrosecond);

// 1000 presets of one machine beside 1000 of another.
struct SpeicherTabelle {
  SpeicherTabelle() : folder("tarvo_presets_save_bench") {
    file = (folder.path() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(file);
    std::vector<panel::store::PresetRow> rows;
    rows.reserve(2000);
    // Even rows go to M0 and odd ones to M1, with elements 0 to 999 each.
    for (int i = 0; i < 2000; ++i) rows.push_back(presetRow(machineType(i % 2), i / 2));
    panel::store::appendPresets(file, rows);
  }
  bench::ScratchFolder folder;
  std::string file;
};

void change(tarvo::Module& m) {
  for (int k = 0; k < m.VorgabenAnzahl; ++k) m.VorgabenListe[static_cast<std::size_t>(k)].Max += 1;
}

void BM_PresetSave_Transaction(benchmark::State& state) {
  // A table of its own, since the saves change it; it is filled before the loop and so not
  // measured.
  SpeicherTabelle t;
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  // This load fills the list that change() alters and the save writes back. With a wrong count the
  // error is set and the loop below makes no pass.
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(0), "alle") != 1000)
    state.SkipWithError("wrong load");
  for (auto _ : state) {
    // New values each time: rows written unchanged would not reach the disk.
    change(m);
    tarvo::INI_Datenbank_Schreiben(m, kDb, "alle");
  }
  if (platform.reports != 0) state.SkipWithError("the save reported failures");
}
BENCHMARK(BM_PresetSave_Transaction)->Unit(benchmark::kMillisecond);

void BM_Floor_PresetSave(benchmark::State& state) {
  SpeicherTabelle t;
  const Connection c(t.file);
  const std::vector<sqlite3_int64> ids = rowidsOf(c, machineType(0));
  // IMMEDIATE takes the write lock at the start of the transaction rather than at the first
  // update.
  sqlite3_stmt* begin = c.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = c.prepare("COMMIT");
  sqlite3_stmt* st = c.prepare("UPDATE PRESET_DEFS SET Max = ?1 WHERE rowid = ?2");
  double value = 0;
  bool gut = ids.size() == 1000;
  for (auto _ : state) {
    value += 1;
    // The step stands left of && so that it runs even after an earlier failure; once false, gut
    // stays false to the end.
    gut = sqlite3_step(begin) == SQLITE_DONE && gut;
    sqlite3_reset(begin);
    for (const sqlite3_int64 id : ids) {
      // The value grows by one per pass, so a row never gets what the pass before wrote: rowid 3
      // gets 4, then 5.
      sqlite3_bind_double(st, 1, value + static_cast<double>(id));
      sqlite3_bind_int64(st, 2, id);
      gut = sqlite3_step(st) == SQLITE_DONE && gut;
      sqlite3_reset(st);
    }
    gut = sqlite3_step(commit) == SQLITE_DONE && gut;
    sqlite3_reset(commit);
  }
  sqlite3_finalize(st);
  sqlite3_finalize(commit);
  sqlite3_finalize(begin);
  if (!gut) state.SkipWithError("update failed");
}
BENCHMARK(BM_Floor_PresetSave)->Unit(benchmark::kMillisecond);

// No BEGIN is issued on this connection, so each UPDATE commits by itself: 1000 commits per pass
// against the single one of the floor.
void BM_PresetSave_Autocommit(benchmark::State& state) {
  SpeicherTabelle t;
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(0), "alle") != 1000)
    state.SkipWithError("wrong load");
  for (auto _ : state) {
    change(m);
    sqlite3* db = nullptr;
    sqlite3_open_v2(t.file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE PRESET_DEFS SET abs_max = ?1, abs_min = ?2, offset_or_bitno = ?3, Max = ?4, "
                       "Min = ?5, Pass = ?6 WHERE rowid = ?7",
                       -1, &st, nullptr);
    for (int k = 0; k < m.VorgabenAnzahl; ++k) {
      const tarvo::Vorgabe& v = m.VorgabenListe[static_cast<std::size_t>(k)];
      // The bindings follow the ?n numbers of the UPDATE text, where abs_max comes before abs_min
      // and Max before Min. A change to one order needs the same change in the other.
      sqlite3_bind_double(st, 1, v.abs_max);
      sqlite3_bind_double(st, 2, v.abs_min);
      sqlite3_bind_int(st, 3, v.offset_or_bitno);
      sqlite3_bind_double(st, 4, v.Max);
      sqlite3_bind_double(st, 5, v.Min);
      sqlite3_bind_int(st, 6, v.Pass);
      // The bookmark kept from the load is the rowid as text. It still fits in later passes
      // because rows are only updated, not deleted or inserted; std::stoll throws on text that is
      // no number.
      sqlite3_bind_int64(st, 7, std::stoll(v.Bookmark));
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("update failed");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_PresetSave_Autocommit)->Unit(benchmark::kMillisecond);

}  // namespace
