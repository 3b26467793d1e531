// Controller link benchmarks on loopback: one poll cycle of the sample
// machines' mapped items (three machines: 24 setpoints, the output rows, the
// flags and live values) through the channel client into a variable store,
// against the same merged requests made directly with libmodbus. The
// counter "requests" is how many requests one cycle makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "panel/link/channels.h"
#include "panel/link/client.h"
#include "panel/link/served_items.h"
#include "panel/link/server.h"
#include "panel/runtime/store.h"

namespace {

// The sample project's channel file as the build lays it out.
panel::link::ChannelDefinition sampleChannel() {
  const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
  std::ifstream in(build / "panel" / "Runtime" / "channels.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const panel::link::ChannelFile f = panel::link::parseChannelFile(text.str());
  if (!f.ok() || f.channels.empty()) return {};
  return f.channels.front();
}

// A loopback server holding the sample channel's table.
struct Served {
  explicit Served(const panel::link::ChannelDefinition& c)
      : server("127.0.0.1", 0, panel::link::ServedItems::sizesFor(c)) {
    server.start();
  }
  panel::link::RegisterServer server;
};

void BM_LinkCycle(benchmark::State& state) {
  panel::link::ChannelDefinition c = sampleChannel();
  if (c.items.empty()) {
    state.SkipWithError("no channel file at build/panel/Runtime/channels.txt");
    return;
  }
  Served served(c);
  c.port = served.server.port();
  panel::link::ChannelClient client(c);
  std::string why;
  if (!client.connect(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  panel::runtime::ItemStore store;
  std::vector<panel::link::ChannelClient::Reading> readings;
  const std::uint64_t before = client.requests();
  for (auto _ : state) {
    if (!client.poll(readings, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    for (auto& r : readings) store.define(r.item->name, std::move(r.value));
  }
  state.counters["requests"] = static_cast<double>(client.requests() - before) /
                               static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_LinkCycle)->Unit(benchmark::kMicrosecond);

void BM_LinkRawRoundTrips(benchmark::State& state) {
  panel::link::ChannelDefinition c = sampleChannel();
  if (c.items.empty()) {
    state.SkipWithError("no channel file at build/panel/Runtime/channels.txt");
    return;
  }
  Served served(c);
  const auto plan = panel::link::planReads(c.items);
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", served.server.port());
  if (ctx == nullptr || modbus_connect(ctx) == -1) {
    state.SkipWithError("cannot connect");
    if (ctx != nullptr) modbus_free(ctx);
    return;
  }
  std::vector<std::uint16_t> registers(panel::link::kMaxReadRegisters);
  std::vector<std::uint8_t> bits(panel::link::kMaxReadBits);
  for (auto _ : state) {
    for (const auto& r : plan) {
      if (panel::link::readRaw(ctx, r, registers.data(), bits.data()) == -1) {
        state.SkipWithError(modbus_strerror(errno));
        break;
      }
    }
    benchmark::DoNotOptimize(registers.data());
  }
  state.counters["requests"] = static_cast<double>(plan.size());
  modbus_close(ctx);
  modbus_free(ctx);
}
BENCHMARK(BM_LinkRawRoundTrips)->Unit(benchmark::kMicrosecond);

}  // namespace
