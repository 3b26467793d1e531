// The preset database on SQLite: a machine's load through the machine_type
// index against a plain read of the whole table, the same load while
// another connection holds a read transaction on a file without the index,
// and a save of 200 rows in one transaction in tables of 1000 to a million
// rows against the same updates each in its own autocommit. The floors are
// what SQLite itself needs for the same work on a connection kept open with
// its statements prepared: the 200 rows read by rowid, and the 200 updates
// by rowid committed once, plain and with a save's guard.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "panel/store/store.h"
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
  explicit GrosseTabelle(const std::string& name = "tarvo_presets_bench") : folder(name) {
    file = (folder.path() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(file);
    std::vector<panel::store::PresetRow> rows;
    rows.reserve(kRows);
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

// The same load from a file without the machine index while another
// connection holds a read transaction on it: the index cannot be made
// then, and the load must not wait for it.
void BM_PresetLoad_BusyReader(benchmark::State& state) {
  static GrosseTabelle t("tarvo_presets_busy_bench");
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  const Connection reader(t.file);
  sqlite3_exec(reader.db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_exec(reader.db, "SELECT count(*) FROM PRESET_DEFS", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(250), "alle"));
  }
  sqlite3_exec(reader.db, "COMMIT", nullptr, nullptr, nullptr);
  if (m.VorgabenAnzahl != kRows / kMachines || platform.reports != 0) state.SkipWithError("wrong load");
  if (panel::store::hasMachineIndex(t.file))
    state.SkipWithError("the index was made: no reader held the file");
  state.counters["rows"] = m.VorgabenAnzahl;
}
BENCHMARK(BM_PresetLoad_BusyReader)->Unit(benchmark::kMicrosecond);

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

// The save's tables: the same first 1000 rows at every size (the 200
// presets of the machine saved among 800 of four others, interleaved), then
// rows of other machines up to the size. The 200 rows a save writes lie on
// the same pages whatever the size: what grows is the table around them.
// One table per size for the whole run, kept as the saves leave it: every
// benchmark reads the values it guards on when it starts.
constexpr int kSaved = 200;

struct SpeicherTabelle {
  explicit SpeicherTabelle(int size) : folder("tarvo_presets_save_bench_" + std::to_string(size)) {
    file = (folder.path() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(file);
    std::vector<panel::store::PresetRow> rows;
    for (int i = 0; i < std::min(size, 5 * kSaved); ++i) rows.push_back(presetRow(machineType(i % 5), i / 5));
    // The rest in parts, so that a million rows are never held at once.
    for (int i = 5 * kSaved; i < size; ++i) {
      rows.push_back(presetRow(machineType(5 + i % kMachines), i));
      if (rows.size() == 100000) {
        panel::store::appendPresets(file, rows);
        rows.clear();
      }
    }
    if (!rows.empty()) panel::store::appendPresets(file, rows);
  }
  bench::ScratchFolder folder;
  std::string file;
};

SpeicherTabelle& speicherTabelle(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<SpeicherTabelle>> tables;
  std::unique_ptr<SpeicherTabelle>& t = tables[size];
  if (!t) t = std::make_unique<SpeicherTabelle>(static_cast<int>(size));
  return *t;
}

// Each save and floor warmed up alike before it is timed: the first saves
// of a process meet a cold journal and page cache, and the benchmark that
// runs first would pay for all of them.
void saveSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.1);
}

void change(tarvo::Module& m) {
  for (int k = 0; k < m.VorgabenAnzahl; ++k) m.VorgabenListe[static_cast<std::size_t>(k)].Max += 1;
}

// The control's save of one machine's 200 presets, each with a new Max.
void BM_PresetSave_Transaction(benchmark::State& state) {
  SpeicherTabelle& t = speicherTabelle(state.range(0));
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(0), "alle") != kSaved)
    state.SkipWithError("wrong load");
  for (auto _ : state) {
    // New values each time: rows written unchanged would not reach the disk.
    change(m);
    if (!tarvo::INI_Datenbank_Schreiben(m, kDb, "alle").gespeichert) state.SkipWithError("not saved");
  }
  if (platform.reports != 0) state.SkipWithError("the save reported failures");
}
BENCHMARK(BM_PresetSave_Transaction)->Apply(saveSizes);

// The floors: the same 200 rows by rowid, each with a new Max, committed
// once, on a connection kept open with its statements prepared; plainly,
// and with the guard of a save that another panel's edit must not be
// overwritten (the row still holds every value it was read with).
void floorSave(benchmark::State& state, bool guarded) {
  SpeicherTabelle& t = speicherTabelle(state.range(0));
  const Connection c(t.file);
  struct Held {
    sqlite3_int64 id;
    std::string machine, var;
    sqlite3_int64 element, pass;
    double absMin, absMax, min, max;
  };
  std::vector<Held> rows;
  {
    sqlite3_stmt* read = c.prepare(
        "SELECT rowid, machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass FROM "
        "PRESET_DEFS WHERE machine_type = ?1 ORDER BY rowid");
    sqlite3_bind_text(read, 1, machineType(0).c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(read) == SQLITE_ROW) {
      const auto text = [&](int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, i)));
      };
      rows.push_back({sqlite3_column_int64(read, 0), text(1), text(2), sqlite3_column_int64(read, 3),
                      sqlite3_column_int64(read, 8), sqlite3_column_double(read, 4),
                      sqlite3_column_double(read, 5), sqlite3_column_double(read, 6),
                      sqlite3_column_double(read, 7)});
    }
    sqlite3_finalize(read);
  }
  sqlite3_stmt* begin = c.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = c.prepare("COMMIT");
  sqlite3_stmt* st =
      c.prepare(guarded ? "UPDATE PRESET_DEFS SET Max = ?1 WHERE rowid = ?2 AND machine_type IS ?3 "
                          "AND var_name IS ?4 AND offset_or_bitno IS ?5 AND abs_min IS ?6 AND "
                          "abs_max IS ?7 AND Min IS ?8 AND Max IS ?9 AND Pass IS ?10"
                        : "UPDATE PRESET_DEFS SET Max = ?1 WHERE rowid = ?2");
  bool gut = rows.size() == kSaved;
  for (auto _ : state) {
    gut = sqlite3_step(begin) == SQLITE_DONE && gut;
    sqlite3_reset(begin);
    for (const Held& r : rows) {
      sqlite3_bind_double(st, 1, r.max + 1);
      sqlite3_bind_int64(st, 2, r.id);
      if (guarded) {
        sqlite3_bind_text(st, 3, r.machine.data(), static_cast<int>(r.machine.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.var.data(), static_cast<int>(r.var.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 5, r.element);
        sqlite3_bind_double(st, 6, r.absMin);
        sqlite3_bind_double(st, 7, r.absMax);
        sqlite3_bind_double(st, 8, r.min);
        sqlite3_bind_double(st, 9, r.max);
        sqlite3_bind_int64(st, 10, r.pass);
      }
      gut = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(c.db) == 1 && gut;
      sqlite3_reset(st);
    }
    gut = sqlite3_step(commit) == SQLITE_DONE && gut;
    sqlite3_reset(commit);
    for (Held& r : rows) r.max += 1;
  }
  sqlite3_finalize(st);
  sqlite3_finalize(commit);
  sqlite3_finalize(begin);
  if (!gut) state.SkipWithError("update failed");
}

void BM_Floor_PresetSave(benchmark::State& state) {
  floorSave(state, false);
}
BENCHMARK(BM_Floor_PresetSave)->Apply(saveSizes);

void BM_Floor_PresetSaveChecked(benchmark::State& state) {
  floorSave(state, true);
}
BENCHMARK(BM_Floor_PresetSaveChecked)->Apply(saveSizes);

void BM_PresetSave_Autocommit(benchmark::State& state) {
  SpeicherTabelle& t = speicherTabelle(1000);
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{platform};
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(0), "alle") != kSaved)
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
      sqlite3_bind_double(st, 1, v.abs_max);
      sqlite3_bind_double(st, 2, v.abs_min);
      sqlite3_bind_int(st, 3, v.offset_or_bitno);
      sqlite3_bind_double(st, 4, v.Max);
      sqlite3_bind_double(st, 5, v.Min);
      sqlite3_bind_int(st, 6, v.Pass);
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
