// The verify of a log-in: what one try costs at the parameters `tarvo-panel
// users` writes (2 passes, 64 MiB) and at the largest a user file may hold
// (HashBounds: 4 passes, 128 MiB). The verify runs beside the event loop;
// this is how long the operator waits for the answer.
#if __has_include(<QApplication>)
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>

#include "panel/runtime/users.h"

namespace {

void BM_LoginVerify(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  const auto passes = static_cast<unsigned long long>(state.range(0));
  const auto memory = static_cast<std::size_t>(state.range(1)) << 20;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, "4711", 4, passes, memory) != 0) {
    state.SkipWithError("no memory for the hash");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(panel::runtime::UserFile::verifyHash(hash, "4712"));
}
BENCHMARK(BM_LoginVerify)
    ->Args({2, 64})
    ->Args({static_cast<long>(panel::runtime::HashBounds::kPasses),
            static_cast<long>(panel::runtime::HashBounds::kMemoryKiB >> 10)})
    ->ArgNames({"passes", "MiB"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
#endif
