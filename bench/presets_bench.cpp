// The preset database on SQLite: a machine's load through the machine_type
// index against a plain read of the whole table, and a save in one
// transaction against the same updates each in its own autocommit.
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

constexpr const char* kDb = "Tarvo\\Tarvo.mdb";
constexpr int kMaschinen = 500;
constexpr int kZeilen = 100000;

std::string maschine(int i) {
  return "M" + std::to_string(i);
}

panel::store::PresetRow zeile(const std::string& m, int element) {
  return {m, "Ch1." + m + "_T_drehzahl<.m" + m + "_dreh>", element % 16, 0.0, 1000.0, 10.0, 900.0 + element,
          2};
}

// 100,000 rows of 500 machine types, the machines' rows interleaved as a
// table filled over years would hold them.
struct GrosseTabelle {
  GrosseTabelle() : ordner("tarvo_presets_bench") {
    datei = (ordner.pfad() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(datei);
    std::vector<panel::store::PresetRow> zeilen;
    zeilen.reserve(kZeilen);
    for (int i = 0; i < kZeilen; ++i) zeilen.push_back(zeile(maschine(i % kMaschinen), i / kMaschinen));
    panel::store::appendPresets(datei, zeilen);
  }
  bench::Ordner ordner;
  std::string datei;
};

GrosseTabelle& tabelle() {
  static GrosseTabelle t;
  return t;
}

void BM_PresetLoad_Machine(benchmark::State& state) {
  GrosseTabelle& t = tabelle();
  bench::BenchPlattform plattform(t.ordner.pfad().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{plattform};
  // The first load creates the index; that is not what is measured.
  tarvo::INI_Datenbank_Einlesen(m, kDb, maschine(250), "alle");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::INI_Datenbank_Einlesen(m, kDb, maschine(250), "alle"));
  }
  if (m.VorgabenAnzahl != kZeilen / kMaschinen || plattform.berichte != 0) state.SkipWithError("wrong load");
  state.counters["rows"] = m.VorgabenAnzahl;
}
BENCHMARK(BM_PresetLoad_Machine)->Unit(benchmark::kMicrosecond);

void BM_PresetLoad_FullScan(benchmark::State& state) {
  GrosseTabelle& t = tabelle();
  std::int64_t zeilen = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(t.datei.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM PRESET_DEFS", -1, &st, nullptr);
    zeilen = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text(st, i));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_double(st, i));
        }
      }
      ++zeilen;
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
  }
  if (zeilen != kZeilen) state.SkipWithError("wrong scan");
  state.counters["rows"] = static_cast<double>(zeilen);
}
BENCHMARK(BM_PresetLoad_FullScan)->Unit(benchmark::kMicrosecond);

// 1000 presets of one machine beside 1000 of another.
struct SpeicherTabelle {
  SpeicherTabelle() : ordner("tarvo_presets_save_bench") {
    datei = (ordner.pfad() / "Tarvo" / "Tarvo.mdb").string();
    panel::store::createPresetDatabase(datei);
    std::vector<panel::store::PresetRow> zeilen;
    for (int i = 0; i < 2000; ++i) zeilen.push_back(zeile(maschine(i % 2), i / 2));
    panel::store::appendPresets(datei, zeilen);
  }
  bench::Ordner ordner;
  std::string datei;
};

void aendere(tarvo::Module& m) {
  for (int k = 0; k < m.VorgabenAnzahl; ++k) m.VorgabenListe[static_cast<std::size_t>(k)].Max += 1;
}

void BM_PresetSave_Transaction(benchmark::State& state) {
  SpeicherTabelle t;
  bench::BenchPlattform plattform(t.ordner.pfad().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{plattform};
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, maschine(0), "alle") != 1000) state.SkipWithError("wrong load");
  for (auto _ : state) {
    // New values each time: rows written unchanged would not reach the disk.
    aendere(m);
    tarvo::INI_Datenbank_Schreiben(m, kDb, "alle");
  }
  if (plattform.berichte != 0) state.SkipWithError("the save reported failures");
}
BENCHMARK(BM_PresetSave_Transaction)->Unit(benchmark::kMillisecond);

void BM_PresetSave_Autocommit(benchmark::State& state) {
  SpeicherTabelle t;
  bench::BenchPlattform plattform(t.ordner.pfad().string(), std::make_shared<panel::store::SqliteEngine>());
  tarvo::Module m{plattform};
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, maschine(0), "alle") != 1000) state.SkipWithError("wrong load");
  for (auto _ : state) {
    aendere(m);
    sqlite3* db = nullptr;
    sqlite3_open_v2(t.datei.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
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
