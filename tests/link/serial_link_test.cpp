// The link on a serial line, against the serial server tarvo-machine puts on
// one (SerialServer), through a pseudo-terminal pair (socat): two units of
// one line polled in turn by one worker, a write reaching its unit, the
// line cut and joined again; and the server's silence where a serial
// controller keeps silent (another unit, a broken CRC).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../panel/components_support.h"
#include "manual_clock.h"
#include "panel/link/client.h"
#include "panel/link/link.h"
#include "panel/link/modbus_lines.h"
#include "panel/link/serial_server.h"
#include "panel/runtime/runtime.h"
#include "serial_pair.h"
#include "support/skip.h"

namespace panel::link {
namespace {

using namespace std::chrono_literals;
using test::SerialPair;

constexpr SerialSettings kLine{115200, 'N', 8, 1};

// A serial server on the controller's end of the line, units 1 and 2.
std::unique_ptr<SerialServer> serve(const SerialPair& line) {
  return std::make_unique<SerialServer>(line.b(), kLine,
                                        std::map<int, TableSizes>{{1, {0, 0, 20, 0}}, {2, {0, 0, 20, 0}}});
}

void setRegister(SerialServer& s, int unit, int address, int value) {
  const std::lock_guard<std::mutex> l(s.lock());
  s.table(unit)->tab_registers[address] = static_cast<std::uint16_t>(value);
}

int registerOf(SerialServer& s, int unit, int address) {
  const std::lock_guard<std::mutex> l(s.lock());
  return s.table(unit)->tab_registers[address];
}

class SerialLinkTest : public ::testing::Test, public panel::test::WithQt {
 protected:
  void SetUp() override {
    if (const std::string why = test::socatMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    ASSERT_TRUE(line.ready()) << "socat made no pseudo-terminal pair";
    server = serve(line);
    server->start();
  }
  void TearDown() override {
    link.reset();
    server.reset();
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  bool failing(const std::string& item) const {
    return rt->store().mark(item) == runtime::ItemStore::Mark::Failing;
  }

  SerialPair line;
  std::unique_ptr<SerialServer> server;
  test::ManualClock clock;  // outlives the link
  panel::test::ScratchFolder folder;
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<Link> link;
};

TEST_F(SerialLinkTest, TheUnitsOfALineArePolledInTurnAndBackAfterTheLineWasCut) {
  setRegister(*server, 1, 0, 11);
  setRegister(*server, 2, 0, 22);
  std::string text;
  for (const int unit : {1, 2}) {
    text += "[channel u" + std::to_string(unit) + "]\nprotocol = modbus-rtu\ndevice = " + line.a() +
            "\nbaud = 115200\nparity = none\nunit = " + std::to_string(unit) +
            "\ncycle_ms = 50\ntimeout_ms = 300\nitem v" + std::to_string(unit) + " = holding 0 int16\n";
  }
  folder.write("Runtime/channels.txt", text);
  runtime::RuntimeOptions o;
  o.panelFolder = folder.path();
  o.language = "en";
  rt = std::make_unique<runtime::Runtime>(o);
  link = std::make_unique<Link>(*rt, nullptr);
  ASSERT_TRUE(link->load()) << link->errors().front();
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = threads();
  link->start();
  EXPECT_EQ(threads(), before + 1) << "one worker for the line";
  ASSERT_TRUE(waitFor([&] { return !failing("v1") && !failing("v2"); }));
  EXPECT_EQ(rt->store().read("v1"), tarvo::Value(static_cast<std::int16_t>(11)));
  EXPECT_EQ(rt->store().read("v2"), tarvo::Value(static_cast<std::int16_t>(22)));

  rt->store().write("v2", tarvo::Value(static_cast<std::int16_t>(-5)));
  EXPECT_EQ(registerOf(*server, 2, 0), 0xFFFB);
  EXPECT_EQ(registerOf(*server, 1, 0), 11) << "unit 1 holds its own registers";

  // The line cut: both channels of it are lost, named by the device.
  server.reset();
  line.stop();
  ASSERT_TRUE(waitFor([&] { return link->lost() && failing("v1") && failing("v2"); }));
  // The request under way fails first; every try to open the line again then.
  EXPECT_TRUE(waitFor([&] {
    return link->stateText().find("cannot connect to " + line.a()) != std::string::npos;
  })) << link->stateText();
  line.start();
  server = serve(line);
  setRegister(*server, 1, 0, 12);
  server->start();
  ASSERT_TRUE(waitFor([&] { return !link->lost() && !failing("v1") && !failing("v2"); }));
  EXPECT_EQ(rt->store().read("v1"), tarvo::Value(static_cast<std::int16_t>(12)));
}

// A unit that is silent (no controller of that id on the line) loses its
// channel only: the units beside it on the line stay up and current, their
// polls on time, while it is tried again (each try holds the line for the
// timeout, which stays below the three cycles that make a value stale).
TEST_F(SerialLinkTest, ASilentUnitLosesItsChannelOnlyAndTheOthersPollOn) {
  setRegister(*server, 1, 0, 11);
  std::string text;
  for (const int unit : {1, 3}) {
    text += "[channel u" + std::to_string(unit) + "]\nprotocol = modbus-rtu\ndevice = " + line.a() +
            "\nbaud = 115200\nparity = none\nunit = " + std::to_string(unit) +
            "\ncycle_ms = 200\ntimeout_ms = 150\nitem v" + std::to_string(unit) + " = holding 0 int16\n";
  }
  folder.write("Runtime/channels.txt", text);
  runtime::RuntimeOptions o;
  o.panelFolder = folder.path();
  o.language = "en";
  rt = std::make_unique<runtime::Runtime>(o);
  link = std::make_unique<Link>(*rt, nullptr, clock);
  ASSERT_TRUE(link->load()) << link->errors().front();
  link->start();
  ASSERT_TRUE(waitFor([&] { return !failing("v1") && link->lost(); }));
  const auto states = link->channelStates();
  ASSERT_EQ(states.size(), 2U);
  EXPECT_TRUE(states[0].up);
  EXPECT_FALSE(states[1].up);
  EXPECT_EQ(states[1].reason, "no answer from " + line.a() + ": Connection timed out");
  // For a few seconds of the link's time, past the silent unit's retries
  // (each waits out its request timeout in real time): unit 1 never drops.
  // The time moves on from rest to rest, as the worker would see it.
  setRegister(*server, 1, 0, 12);
  const auto until = clock.now() + 3s;
  bool dropped = false;
  while (clock.now() < until) {
    const std::size_t rests = clock.rests().size();
    ASSERT_TRUE(waitFor([&] { return clock.resting(rests); }));
    clock.advanceToWaiter();
    ASSERT_TRUE(waitFor([&] { return clock.resting(rests + 1); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    dropped = dropped || failing("v1") || !link->channelStates()[0].up;
  }
  EXPECT_FALSE(dropped);
  EXPECT_EQ(rt->store().read("v1"), tarvo::Value(static_cast<std::int16_t>(12)));
  EXPECT_TRUE(failing("v3"));
}

// Where a serial controller keeps silent, the server does: a request for a
// unit it does not serve (another controller on the line may), a broadcast,
// one whose CRC is broken; and it answers the next request as ever.
TEST_F(SerialLinkTest, TheServerKeepsSilentForOtherUnitsAndBrokenFrames) {
  setRegister(*server, 1, 3, 7);
  RtuConnection c(line.a(), kLine);
  std::string why;
  ASSERT_TRUE(c.open(300, why)) << why;
  ReadRequest r{Space::Holding, 3, 1, {}};
  std::uint16_t registers[1] = {};
  std::uint8_t bits[1] = {};
  EXPECT_EQ(c.read(1, r, registers, bits, 300, why), Connection::Outcome::Ok) << why;
  EXPECT_EQ(registers[0], 7);
  for (const int unit : {3, 0}) {
    SCOPED_TRACE(unit);
    ASSERT_TRUE(c.open(300, why)) << why;
    EXPECT_EQ(c.read(unit, r, registers, bits, 300, why), Connection::Outcome::Failed);
    EXPECT_EQ(why, "Connection timed out");
  }
  // A frame with its CRC broken, written straight to the line.
  const int fd = openSerialLine(line.a(), kLine, why);
  ASSERT_NE(fd, -1) << why;
  const std::uint8_t broken[] = {1, 3, 0, 3, 0, 1, 0x12, 0x34};
  ASSERT_EQ(::write(fd, broken, sizeof broken), static_cast<ssize_t>(sizeof broken));
  std::this_thread::sleep_for(300ms);
  std::uint8_t answer[16];
  EXPECT_LE(::read(fd, answer, sizeof answer), 0) << "no answer to a broken frame";
  ::close(fd);
  EXPECT_GE(server->dropped(), 3U);
  ASSERT_TRUE(c.open(300, why)) << why;
  EXPECT_EQ(c.read(1, r, registers, bits, 300, why), Connection::Outcome::Ok) << why;
}

}  // namespace
}  // namespace panel::link
