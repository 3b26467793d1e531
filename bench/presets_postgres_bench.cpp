// The preset database on a PostgreSQL server the benchmark starts itself
// (a Unix socket in a temporary folder): the same machine load and save as
// the SQLite benchmarks, on the same rows, and the plant at scale: many
// panels loading and saving their machine type's presets at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/postgres_server.h"
#include "bench_platform.h"
#include "panel/store/postgres.h"
#include "panel/store/store.h"
#include "tarvo/config/presets.h"
#include "tarvo/state/module.h"

namespace {

// Each benchmark seeds rows through ServerTable, then drives the Tarvo load and save calls through
// a PresetEngine on a panel folder. The seed rows pass through a SQLite file and are copied to a
// database on the one server the process shares; the folder's preset file holds only the
// connection. Loads and saves therefore name a file path, kDb, and end up on the server. Where a
// table can't be set up, its ok flag stays false and the benchmark skips itself, so ok has to be
// checked before the table is used.
constexpr const char* kDb = "Tarvo\\Tarvo.mdb";

std::string machineType(int i) {
  return "M" + std::to_string(i);
}

// Rows of one machine share one var name and repeat their third value after 16 elements; the 900 +
// element value tells them apart. Element 17 gives 1 and 917.
panel::store::PresetRow presetRow(const std::string& m, int element) {
  return {m, "Ch1." + m + "_T_drehzahl<.m" + m + "_dreh>", element % 16, 0.0, 1000.0, 10.0, 900.0 + element,
          2};
}

tarvo::test::PostgresServer& server() {
  // Started by the first call and kept to the end of the process. The ServerTable constructor
  // calls this, so the server is complete before a static table is and outlives it.
  static tarvo::test::PostgresServer s;
  return s;
}

// A database on the server holding `rows`, and a panel folder whose preset
// file is the link to it.
struct ServerTable {
  ServerTable(const std::string& name, const std::vector<panel::store::PresetRow>& rows) : folder(name) {
    // Leaves ok false and conninfo empty.
    if (!server().running() || !server().createDatabase(name)) return;
    conninfo = server().conninfo(name);
    panel::store::initServer(conninfo);
    const std::string source = (folder.path() / "source.sqlite").string();
    panel::store::createPresetDatabase(source);
    panel::store::appendPresets(source, rows);
    panel::store::copyPresets(panel::store::presetPlace(source),
                              panel::store::presetPlace("postgres:" + conninfo), false);
    // Written at the place kDb names inside the folder, so a load of kDb finds the link instead of
    // a SQLite file.
    std::ofstream(folder.path() / "Tarvo" / "Tarvo.mdb") << "[PresetServer]\nConnection=" << conninfo << "\n";
    ok = true;
  }
  bench::ScratchFolder folder;
  std::string conninfo;
  bool ok = false;
};

// 100,000 rows of 500 machine types, interleaved, as in the SQLite benchmark.
ServerTable& largeTable() {
  // The lambda runs once, on the first call. Rows 250, 750, 1250 and so on belong to M250 as
  // elements 0, 1, 2: 100,000 / 500 = 200 rows a machine.
  static ServerTable t("tarvo_pg_load", [] {
    std::vector<panel::store::PresetRow> rows;
    rows.reserve(100000);
    for (int i = 0; i < 100000; ++i) rows.push_back(presetRow(machineType(i % 500), i / 500));
    return rows;
  }());
  return t;
}

void BM_PresetLoad_Machine_Postgres(benchmark::State& state) {
  ServerTable& t = largeTable();
  if (!t.ok) {
    state.SkipWithError(server().whyNot().c_str());
    return;
  }
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::PresetEngine>());
  tarvo::Module m{platform};
  // One load ahead of the timing, so that work only a first load does stays out of the figure.
  tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(250), "alle");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(250), "alle"));
  }
  if (m.VorgabenAnzahl != 200 || platform.reports != 0) state.SkipWithError("wrong load");
  state.counters["rows"] = m.VorgabenAnzahl;
}
BENCHMARK(BM_PresetLoad_Machine_Postgres)->Unit(benchmark::kMicrosecond);

void BM_PresetSave_Transaction_Postgres(benchmark::State& state) {
  std::vector<panel::store::PresetRow> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back(presetRow(machineType(i % 2), i / 2));
  // The library may call this function several times while it settles the iteration count, and
  // each call makes a database; the clock part keeps their names apart.
  ServerTable t("tarvo_pg_save_" + std::to_string(state.thread_index()) + "_" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000),
                rows);
  if (!t.ok) {
    state.SkipWithError(server().whyNot().c_str());
    return;
  }
  bench::BenchPlattform platform(t.folder.path().string(), std::make_shared<panel::store::PresetEngine>());
  tarvo::Module m{platform};
  // 2000 rows alternate between M0 and M1, so M0 has 1000.
  if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(0), "alle") != 1000)
    state.SkipWithError("wrong load");
  for (auto _ : state) {
    // A new value in every row on each pass, so that no save finds its rows unchanged.
    for (int k = 0; k < m.VorgabenAnzahl; ++k) m.VorgabenListe[static_cast<std::size_t>(k)].Max += 1;
    tarvo::INI_Datenbank_Schreiben(m, kDb, "alle");
  }
  if (platform.reports != 0) state.SkipWithError("the save reported failures");
}
BENCHMARK(BM_PresetSave_Transaction_Postgres)->Unit(benchmark::kMillisecond);

// 50 panels, each of its own machine type (16 rows), loading and saving in
// a loop for TARVO_SCALE_SECONDS (default 60) against one server. Counters:
// loads and saves per second, the 99th percentile of each, and edits lost
// (a row whose value is not the panel's last saved one).
void BM_PresetServer_Scale(benchmark::State& state) {
  constexpr int kPanels = 50;
  std::vector<panel::store::PresetRow> rows;
  for (int p = 0; p < kPanels; ++p) {
    for (int e = 0; e < 16; ++e) rows.push_back(presetRow(machineType(p), e));
  }
  static int run = 0;  // a database of its own for every repetition
  ServerTable t("tarvo_pg_scale_" + std::to_string(++run), rows);
  if (!t.ok) {
    state.SkipWithError(server().running() ? "cannot make the database" : server().whyNot().c_str());
    return;
  }
  const char* env = std::getenv("TARVO_SCALE_SECONDS");
  // Unset gives 60 seconds; 0, a negative number or text that is no number gives 1.
  const auto duration = std::chrono::seconds(env != nullptr ? std::max(1, std::atoi(env)) : 60);
  for (auto _ : state) {
    // Sized before the threads start: each thread touches only its own element p, so these vectors
    // need no lock. The failure count is shared and therefore atomic.
    std::vector<std::vector<double>> loads(kPanels);
    std::vector<std::vector<double>> saves(kPanels);
    std::vector<double> lastSaved(kPanels, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> panels;
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int p = 0; p < kPanels; ++p) {
      // p is captured by value because the loop goes on changing it while the threads run.
      panels.emplace_back([&, p] {
        bench::BenchPlattform platform(t.folder.path().string(),
                                       std::make_shared<panel::store::PresetEngine>());
        tarvo::Module m{platform};
        // Above every seeded value (900 to 915), so a row no save ever reached also counts as
        // lost.
        double value = 1000;
        // The end is checked only between passes: a pass begun before it still finishes its load
        // and save.
        while (std::chrono::steady_clock::now() < end) {
          const auto a = std::chrono::steady_clock::now();
          if (tarvo::INI_Datenbank_Einlesen(m, kDb, machineType(p), "alle") != 16) ++failures;
          const auto b = std::chrono::steady_clock::now();
          value += 1;
          // Set, not incremented: all 16 rows get the same value whatever the load brought, which
          // lets one number per panel stand for its last save.
          for (int k = 0; k < m.VorgabenAnzahl; ++k) m.VorgabenListe[static_cast<std::size_t>(k)].Max = value;
          tarvo::INI_Datenbank_Schreiben(m, kDb, "alle");
          const auto c = std::chrono::steady_clock::now();
          loads[static_cast<std::size_t>(p)].push_back(
              std::chrono::duration<double, std::milli>(b - a).count());
          saves[static_cast<std::size_t>(p)].push_back(
              std::chrono::duration<double, std::milli>(c - b).count());
        }
        lastSaved[static_cast<std::size_t>(p)] = value;
        failures += static_cast<int>(platform.reports);
      });
    }
    // The vectors and lastSaved may be read only after every thread has ended.
    for (auto& th : panels) th.join();
    int lost = 0;
    for (const auto& [id, r] : panel::store::readServerPresets(t.conninfo)) {
      // The panel's number follows the M: "M7" gives 7, the index into lastSaved.
      const int p = std::atoi(r.machine_type->c_str() + 1);
      if (r.Max != lastSaved[static_cast<std::size_t>(p)]) ++lost;
    }
    auto p99 = [](std::vector<std::vector<double>>& all) {
      std::vector<double> v;
      for (auto& a : all) v.insert(v.end(), a.begin(), a.end());
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      // With 200 samples this is index 198 of the sorted times, the second largest.
      return v[std::min(v.size() - 1, v.size() * 99 / 100)];
    };
    std::size_t n = 0;
    // Each pass records one load and one save, so this count serves both rates.
    for (auto& a : loads) n += a.size();
    const double seconds = static_cast<double>(duration.count());
    state.counters["loads_per_s"] = static_cast<double>(n) / seconds;
    state.counters["saves_per_s"] = static_cast<double>(n) / seconds;
    state.counters["load_p99_ms"] = p99(loads);
    state.counters["save_p99_ms"] = p99(saves);
    state.counters["edits_lost"] = lost;
    state.counters["reports"] = failures.load();
  }
}
// One iteration already lasts the whole duration. Real time is used because the work happens in
// the panel threads while the benchmark's own thread waits in join.
BENCHMARK(BM_PresetServer_Scale)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
