// The operator's reports under a fault that repeats every cycle: the cost
// of one report reaching the error server while it follows its full number
// of entries (each report looked up among them, a follow-on among its
// opener's), and of making the report list's lines from them, which an open
// list does at most every ReportList::kRefreshMs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "panel/errors/error_server.h"
#include "panel/family/report_list.h"
#include "panel/runtime/runtime.h"

namespace {

using panel::errors::ErrorServer;

// A folder of its own for the log, removed at the end.
struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tarvo-reports-bench-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() { std::filesystem::remove_all(path); }
};

void report(ErrorServer& s, double number, std::string description, const char* procedure,
            std::string source) {
  s.ErrMessage(number, description, source, std::string("###U:### ###B:false### ###F:0###") + procedure,
               false);
}

// The server holding as many entries as it keeps, each opener with as many
// kinds of follow-on as it keeps.
void fill(ErrorServer& s, ErrorServer::Clock::time_point& at) {
  for (std::size_t i = 0; i < ErrorServer::kEntryLimit; ++i) {
    at += std::chrono::seconds(1);
    report(s, 1000 + static_cast<double>(i), "Fault " + std::to_string(i), "WerteLesen", "Runtime");
    for (std::size_t k = 0; k < ErrorServer::kFollowOnKinds; ++k)
      report(s, 13, "Type mismatch " + std::to_string(k), "WerteLesen", "Tarvo");
  }
}

// One cycle of the fault: a failed read and the type mismatch of the eight
// steps after it.
void BM_ReportsOfAFailingCycle(benchmark::State& state) {
  Folder folder;
  ErrorServer server(folder.path / "Log" / "errors.jsonl");
  auto at = ErrorServer::Clock::now();
  server.clock = [&at] { return at; };
  fill(server, at);
  for (auto _ : state) {
    at += std::chrono::milliseconds(500);
    report(server, 57, "Item 'Ch1.W1_T_drehzahl<.mW1_dreh_zi>' cannot be accessed", "WerteZykLesen",
           "Runtime");
    for (int step = 0; step < 8; ++step) report(server, 13, "Type mismatch", "WerteZykLesen", "Tarvo");
  }
  state.SetItemsProcessed(state.iterations() * 9);
}
BENCHMARK(BM_ReportsOfAFailingCycle)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

void BM_ReportListLines(benchmark::State& state) {
  Folder folder;
  ErrorServer server(folder.path / "Log" / "errors.jsonl");
  auto at = ErrorServer::Clock::now();
  server.clock = [&at] { return at; };
  fill(server, at);
  panel::runtime::Runtime rt{panel::runtime::RuntimeOptions{folder.path, "de", 15, 15}};
  for (auto _ : state) benchmark::DoNotOptimize(panel::family::groupReports(rt, server));
}
BENCHMARK(BM_ReportListLines)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);

}  // namespace
