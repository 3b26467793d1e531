// A fault that repeats every cycle over a long run: the panel's memory stays
// flat and its error log within its bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "host_fixture.h"
#include "panel/errors/error_server.h"
#include "panel/host/container.h"
#include "panel/host/platform.h"
#include "panel/runtime/runtime.h"

namespace panel::host::testing {
namespace {

namespace fs = std::filesystem;

// The resident size of this process in bytes.
std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0;
  std::int64_t resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;  // freed memory is held back in quarantine
#else
constexpr bool kPlainAllocator = true;
#endif

TEST_F(HostTest, AMillionFailingTicksKeepMemoryFlatAndTheLogWithinItsBounds) {
  auto h = start();
  errors::ErrorServer& server = h->panelErrorServer();
  // Each report 100 ms after the one before: a million of them span a day.
  auto now = errors::ErrorServer::Clock::now();
  server.clock = [&now] { return now += std::chrono::milliseconds(100); };
  h->runtime().store().markUnknown("Ch1.W1_T_drehzahl<.mW1_dreh_zi>");

  // The cycle timer's ticks as the host gives them, the event loop run once
  // per 10,000 of them (the panel's drawing is not what is measured here).
  const auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      for (const auto& [name, t] : h->container()->timers()) t->tick();
      if (i % 10000 == 9999) h->processEvents();
    }
  };
  const std::int64_t before = server.countSinceStart();
  constexpr int kWarm = 20000;
  ticks(kWarm);
  const std::int64_t warm = residentBytes();
  constexpr int kTicks = 1000000;
  ticks(kTicks - kWarm);
  const std::int64_t grown = residentBytes() - warm;

  // Every tick reported, each counted.
  const std::int64_t reports = server.countSinceStart() - before;
  EXPECT_GE(reports, kTicks);
  EXPECT_LE(server.history().size(), errors::ErrorServer::kHistoryLimit);
  EXPECT_LE(server.reports().size(), errors::ErrorServer::kHistoryLimit);
  EXPECT_LE(h->errorReports().size(), 2 * HostErrorServer::kKept);
  if (kPlainAllocator) {
    // Before, about 400 bytes stayed per report: over a gigabyte here.
    EXPECT_LT(grown, std::int64_t{32} << 20) << "grew by " << grown << " bytes";
  }

  // The log: at most its files, each within its size, the current one whole.
  const fs::path log = h->options().panelDir / "Log";
  const auto limits = errors::ErrorServer::kLogLimits;
  std::uint64_t total = 0;
  int files = 0;
  for (const auto& e : fs::directory_iterator(log)) {
    if (e.path().filename().string().rfind("errors", 0) != 0) continue;
    ++files;
    EXPECT_LE(e.file_size(), limits.fileSize) << e.path();
    total += e.file_size();
  }
  EXPECT_GE(files, 1);
  EXPECT_LE(files, limits.oldFiles + 1);
  // One line per minute for a day is far below the bounds.
  EXPECT_LT(total, limits.fileSize);
  EXPECT_TRUE(server.logFailure().empty()) << server.logFailure();
}

}  // namespace
}  // namespace panel::host::testing
