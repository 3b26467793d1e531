// Controller link benchmarks on loopback: one poll cycle of the sample
// machines' mapped items (three machines: 24 setpoints, the output rows, the
// flags and live values) through the channel client into a variable store,
// against the same merged requests made directly with libmodbus, and the
// cycle while the server holds idle clients beside it. The same two for
// channels of N int16 holding registers with G unmapped registers between
// neighbours ("/items:N/gap:G", the channel's default max_gap): items side
// by side against items with gaps, and the hand-off of many items into the
// store against the bare round trips. The counter "requests" is how many
// requests one cycle makes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "panel/link/channels.h"
#include "panel/link/client.h"
#include "panel/link/served_items.h"
#include "panel/link/server.h"
#include "panel/runtime/variables.h"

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

// `n` int16 items in holding registers from address 0, `gap` registers
// between neighbours.
panel::link::ChannelDefinition spacedChannel(int n, int gap) {
  panel::link::ChannelDefinition c;
  c.name = "spaced";
  c.host = "127.0.0.1";
  for (int i = 0; i < n; ++i) {
    panel::link::ItemMapping m;
    m.name = "Ch1.Item" + std::to_string(i);
    m.address = i * (1 + gap);
    c.items.push_back(std::move(m));
  }
  return c;
}

// The channel a benchmark's arguments name: "items" and "gap", or the
// sample's.
panel::link::ChannelDefinition channelOf(const benchmark::State& state, bool spaced) {
  return spaced ? spacedChannel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))
                : sampleChannel();
}

// A loopback server holding the sample channel's table.
struct Served {
  explicit Served(const panel::link::ChannelDefinition& c)
      : server("127.0.0.1", 0, panel::link::ServedItems::sizesFor(c)) {
    server.start();
  }
  panel::link::RegisterServer server;
};

// The sample channel served on loopback and a client connected to it; the
// benchmark is skipped with the reason when either cannot be had (client
// is then null).
struct ServedSample {
  explicit ServedSample(benchmark::State& state, bool spaced = false) : channel(channelOf(state, spaced)) {
    if (channel.items.empty()) {
      state.SkipWithError("no channel file at build/panel/Runtime/channels.txt");
      return;
    }
    served = std::make_unique<Served>(channel);
    channel.port = served->server.port();
    client = std::make_unique<panel::link::ChannelClient>(channel);
    std::string why;
    if (!client->connect(why)) {
      state.SkipWithError(why.c_str());
      client.reset();
    }
  }
  panel::link::ChannelDefinition channel;
  std::unique_ptr<Served> served;
  std::unique_ptr<panel::link::ChannelClient> client;
};

void linkCycle(benchmark::State& state, bool spaced) {
  ServedSample sample(state, spaced);
  if (!sample.client) return;
  panel::link::ChannelClient& client = *sample.client;
  std::string why;
  // The items as the link holds them: attached failing, each one's slot
  // found once.
  panel::runtime::ItemStore store;
  const auto& items = client.definition().items;
  std::vector<panel::runtime::ItemStore::Slot> itemSlots;
  for (const auto& m : items) {
    store.markFailing(m.name, "not polled yet");
    itemSlots.push_back(store.slot(m.name));
  }
  std::vector<panel::link::ChannelClient::Reading> readings;
  const std::uint64_t before = client.requests();
  for (auto _ : state) {
    if (!client.poll(readings, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    for (auto& r : readings) {
      store.define(itemSlots[static_cast<std::size_t>(r.item - items.data())], std::move(r.value));
    }
  }
  state.counters["requests"] = static_cast<double>(client.requests() - before) /
                               static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
void BM_LinkCycle(benchmark::State& state) {
  linkCycle(state, false);
}
BENCHMARK(BM_LinkCycle)->Unit(benchmark::kMicrosecond);
void BM_LinkCycleSpaced(benchmark::State& state) {
  linkCycle(state, true);
}
const auto* const kLinkCycleSpaced = benchmark::RegisterBenchmark("BM_LinkCycle", BM_LinkCycleSpaced)
                                         -> ArgNames({"items", "gap"}) -> Args({250, 0}) -> Args({250, 1})
                                             -> Args({2000, 0}) -> Args({2000, 1})
                                                 -> Unit(benchmark::kMicrosecond);

void rawRoundTrips(benchmark::State& state, bool spaced) {
  panel::link::ChannelDefinition c = channelOf(state, spaced);
  if (c.items.empty()) {
    state.SkipWithError("no channel file at build/panel/Runtime/channels.txt");
    return;
  }
  Served served(c);
  const auto plan = panel::link::planReads(c.items, c.maxGap);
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
void BM_LinkRawRoundTrips(benchmark::State& state) {
  rawRoundTrips(state, false);
}
BENCHMARK(BM_LinkRawRoundTrips)->Unit(benchmark::kMicrosecond);
void BM_LinkRawRoundTripsSpaced(benchmark::State& state) {
  rawRoundTrips(state, true);
}
const auto* const kLinkRawRoundTripsSpaced =
    benchmark::RegisterBenchmark("BM_LinkRawRoundTrips", BM_LinkRawRoundTripsSpaced)
        -> ArgNames({"items", "gap"}) -> Args({250, 0}) -> Args({250, 1}) -> Args({2000, 0})
            -> Args({2000, 1}) -> Unit(benchmark::kMicrosecond);

// One poll cycle while the server holds other clients that send nothing
// (0 and 255 of them, 255 the most beside the polling one): the cost of
// serving side by side. "rss_kb" is this process's resident memory with
// them held, server included.
void BM_LinkCycleBesideIdleClients(benchmark::State& state) {
  ServedSample sample(state);
  if (!sample.client) return;
  struct Idle {
    std::vector<int> fds;
    ~Idle() {
      for (const int f : fds) ::close(f);
    }
  } idle;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(sample.channel.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd == -1 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("cannot open the idle clients");
      if (fd != -1) ::close(fd);
      return;
    }
    idle.fds.push_back(fd);
  }
  std::vector<panel::link::ChannelClient::Reading> readings;
  std::string why;
  for (auto _ : state) {
    if (!sample.client->poll(readings, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(readings.data());
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) state.counters["rss_kb"] = std::stod(line.substr(6));
  }
}
BENCHMARK(BM_LinkCycleBesideIdleClients)->Arg(0)->Arg(255)->Unit(benchmark::kMicrosecond);

}  // namespace
