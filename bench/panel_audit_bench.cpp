// The audit trail's cost per line now that each line is chained: the line
// before it read back from the file under the exclusive lock, its hash
// taken, the line written; and `tarvo-panel audit verify`'s check of a
// full kept trail (ten files of 4 MiB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "panel/runtime/audit_chain.h"
#include "panel/runtime/audit_trail.h"

namespace {

using panel::runtime::AuditTrail;
using tarvo::Value;

struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tarvo-audit-bench-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() { std::filesystem::remove_all(path); }
};

const tarvo::Array kBefore(16, Value(std::int16_t{200}));

// One accept of one row: the array line with its changed element.
void BM_AuditLineChained(benchmark::State& state) {
  Folder folder;
  AuditTrail trail(AuditTrail::fileOf(folder.path));
  trail.setPanel("Linie-3");
  trail.setUser("anna");
  tarvo::Array after = kBefore;
  std::int16_t v = 0;
  for (auto _ : state) {
    after[4] = Value(++v);
    trail.record("Ch1.W1_T_drehzahl<.mW1_dreh>", Value(kBefore), Value(after), Value(std::int16_t{5}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuditLineChained);

// The check of a whole kept trail: about 40 MiB of lines.
void BM_AuditVerifyKeptTrail(benchmark::State& state) {
  Folder folder;
  {
    AuditTrail trail(AuditTrail::fileOf(folder.path));
    trail.setPanel("Linie-3");
    tarvo::Array after = kBefore;
    for (int i = 0; i < 40 * 4 * 1024 * 1024 / 330; ++i) {
      after[4] = Value(static_cast<std::int16_t>(i));
      trail.record("Ch1.W1_T_drehzahl<.mW1_dreh>", Value(kBefore), Value(after), Value(std::int16_t{5}));
    }
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto kept = panel::runtime::audit::readKept(folder.path);
    lines = kept.size();
    benchmark::DoNotOptimize(panel::runtime::audit::verify(kept));
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AuditVerifyKeptTrail)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
