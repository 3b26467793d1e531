// File-name benchmarks: the environment's resolution of a name of many
// parts, from 1,000 to 50,000 parts of "A\" (100 KB), with the big-O fit of
// the series: linear in the name's length is the goal (a name of 100 KB in
// milliseconds, not in seconds).
#if __has_include(<QApplication>)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_platform.h"
#include "panel/family/environment.h"

namespace {

void BM_VollerPfadOfManyParts(benchmark::State& state) {
  const bench::ScratchFolder folder("tarvo_bench_names");
  std::filesystem::create_directories(folder.path() / "Standard");
  panel::family::Environment env(folder.path());
  // The first parts exist in another letter case, the rest is missing.
  std::string name = "standard\\";
  for (int64_t i = 0; i < state.range(0); ++i) name += "A\\";
  name += "x.gif";
  for (auto _ : state) benchmark::DoNotOptimize(env.VollerPfad(name));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(name.size()));
}
BENCHMARK(BM_VollerPfadOfManyParts)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same through a link to its own folder on every part: each part is one
// step of the walk, the check of where it leads is made once at the end.
void BM_VollerPfadThroughLinks(benchmark::State& state) {
  const bench::ScratchFolder folder("tarvo_bench_links");
  std::filesystem::create_directory_symlink(".", folder.path() / "Self");
  panel::family::Environment env(folder.path());
  std::string name;
  for (int64_t i = 0; i < state.range(0); ++i) name += "Self\\";
  name += "Tarvo";
  for (auto _ : state) benchmark::DoNotOptimize(env.VollerPfad(name));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_VollerPfadThroughLinks)
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
#endif
