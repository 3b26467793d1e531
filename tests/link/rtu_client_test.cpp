// The channel client on a serial line (Modbus RTU) against a server nobody
// here wrote (pymodbus) through a pseudo-terminal pair (socat): every type
// and word order read and written, arrays and bits, an exception response
// failing just its item, a line that falls silent, a server killed and a
// line cut, each recovered; against a peer that misbehaves on demand
// (misbehaving_rtu_peer.py): an answer dripped byte by byte, or one that
// is not the request's, is no answer; and a device that is no serial line
// is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modbus_server.h"
#include "panel/link/channels.h"
#include "panel/link/client.h"
#include "panel/link/codec.h"
#include "serial_pair.h"
#include "support/scratch_folder.h"
#include "support/skip.h"
#include "type_cases.h"

namespace panel::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ModbusServer;
using test::SerialPair;
using test::typeCases;
using test::valueOf;

// A channel on the serial line `device` with the given item lines, without
// parity: a pseudo-terminal takes none.
ChannelDefinition serialChannel(const std::string& device, const std::string& items, int timeoutMs = 500) {
  const ChannelFile f =
      parseChannelFile("[channel plc]\nprotocol = modbus-rtu\ndevice = " + device +
                       "\nparity = none\ntimeout_ms = " + std::to_string(timeoutMs) + "\n" + items);
  EXPECT_TRUE(f.ok()) << (f.errors.empty() ? "" : f.errors.front().message);
  return f.channels.empty() ? ChannelDefinition{} : f.channels.front();
}

class RtuClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::socatMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    if (const std::string why = test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    ASSERT_TRUE(line.ready()) << "socat made no pseudo-terminal pair";
    std::string why;
    ASSERT_TRUE(server.startSerial(line.b(), why)) << why;
  }

  ChannelDefinition channel(const std::string& items, int timeoutMs = 500) {
    return serialChannel(line.a(), items, timeoutMs);
  }

  static std::vector<ChannelClient::Reading> pollOnce(ChannelClient& c) {
    std::string why;
    EXPECT_TRUE(c.connected() || c.connect(why)) << why;
    std::vector<ChannelClient::Reading> out;
    EXPECT_TRUE(c.poll(out, why)) << why;
    return out;
  }

  SerialPair line;
  ModbusServer server;
};

TEST_F(RtuClientTest, ReadsAndWritesEveryTypeAndWordOrder) {
  // Case i is read at 10*i and written back at 500 + 10*i.
  const auto cases = typeCases();
  std::string items;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    server.set("hr", static_cast<int>(10 * i), cases[i].registers);
    items +=
        "item r" + std::to_string(i) + " = holding " + std::to_string(10 * i) + " " + cases[i].mapping + "\n";
    items += "item w" + std::to_string(i) + " = holding " + std::to_string(500 + 10 * i) + " " +
             cases[i].mapping + "\n";
  }
  ChannelClient client(channel(items));
  const auto readings = pollOnce(client);
  ASSERT_EQ(readings.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mapping);
    EXPECT_EQ(valueOf(readings, "r" + std::to_string(i)), cases[i].value);

    const ItemMapping& w = client.definition().items[2 * i + 1];
    Encoded e;
    std::string why;
    ASSERT_TRUE(encode(w, cases[i].value, e, why)) << why;
    ASSERT_EQ(client.write(w, e, why), ChannelClient::WriteResult::Ok) << why;
    EXPECT_EQ(server.get("hr", w.address, w.width()), cases[i].registers);
  }
}

TEST_F(RtuClientTest, ArraysAndBitsAreReadAndWrittenAndRefusalsFailJustTheirItem) {
  server.set("hr", 0, {1, 0xFFFF, 3});
  server.set("ir", 4, {0x3DCC, 0xCCCD, 0x3F80, 0});
  server.set("co", 0, {1, 0, 1});
  server.set("di", 7, {1});
  server.set("hr", 996, {11, 12});
  // The server has 1000 holding registers: b runs past them.
  ChannelClient client(
      channel("item a = holding 0 int16[3]\n"
              "item f = input 4 float32[2]\n"
              "item c = coil 0 bool[3]\n"
              "item d = discrete 7 bool\n"
              "item s = coil 10 bool\n"
              "item n = holding 996 int16[2]\n"
              "item b = holding 998 float64\n"));
  const auto i16 = [](int v) { return tarvo::Value(static_cast<std::int16_t>(v)); };
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    const auto readings = pollOnce(client);
    ASSERT_EQ(readings.size(), 7U);
    EXPECT_EQ(valueOf(readings, "a"), tarvo::Value(tarvo::Array{i16(1), i16(-1), i16(3)}));
    EXPECT_EQ(valueOf(readings, "f"), tarvo::Value(tarvo::Array{0.1F, 1.0F}));
    EXPECT_EQ(valueOf(readings, "c"), tarvo::Value(tarvo::Array{true, false, true}));
    EXPECT_EQ(valueOf(readings, "d"), tarvo::Value(true));
    EXPECT_EQ(valueOf(readings, "s"), tarvo::Value(false));
    EXPECT_EQ(valueOf(readings, "n"), tarvo::Value(tarvo::Array{i16(11), i16(12)}));
    EXPECT_EQ(valueOf(readings, "b"), tarvo::Value("failed: Illegal data address"));
    EXPECT_TRUE(client.connected());
  }

  server.resetRequests();
  std::string why;
  Encoded e;
  const auto& items = client.definition().items;
  ASSERT_TRUE(encode(items[0], tarvo::Value(tarvo::Array{i16(7), i16(8), i16(-9)}), e, why)) << why;
  ASSERT_EQ(client.write(items[0], e, why), ChannelClient::WriteResult::Ok) << why;
  EXPECT_EQ(server.get("hr", 0, 3), (std::vector<int>{7, 8, 0xFFF7}));
  ASSERT_TRUE(encode(items[2], tarvo::Value(tarvo::Array{false, true, true}), e, why)) << why;
  ASSERT_EQ(client.write(items[2], e, why), ChannelClient::WriteResult::Ok) << why;
  EXPECT_EQ(server.get("co", 0, 3), (std::vector<int>{0, 1, 1}));
  ASSERT_TRUE(encode(items[4], tarvo::Value(true), e, why)) << why;
  ASSERT_EQ(client.write(items[4], e, why), ChannelClient::WriteResult::Ok) << why;
  EXPECT_EQ(server.get("co", 10, 1), (std::vector<int>{1}));
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"16:0:3", "15:0:3", "5:10:1"}));
  // A refused write keeps the line.
  ASSERT_TRUE(encode(items[6], tarvo::Value(1.0), e, why));
  EXPECT_EQ(client.write(items[6], e, why), ChannelClient::WriteResult::Exception);
  EXPECT_NE(why.find("Illegal data address"), std::string::npos) << why;
  EXPECT_TRUE(client.connected());
}

// Each way the controller can go: the request fails within its deadline
// with the loss and its reason, and the line serves again once the
// controller is back.
TEST_F(RtuClientTest, ALostControllerFailsWithinTheDeadlineAndIsBackWhenItIs) {
  constexpr int kTimeoutMs = 300;
  struct Case {
    const char* what;
    std::function<void()> lose;
    std::function<void()> recover;
    Loss::Kind kind;
    std::string reason;
    bool lineHolds;  // a silent unit leaves the line to the other units on it
  };
  const std::vector<Case> cases = {
      {"the server falls silent", [&] { server.mute(true); }, [&] { server.mute(false); },
       Loss::Kind::NoAnswer, "no answer from " + line.a() + ": Connection timed out", true},
      {"the server is killed and started anew", [&] { server.kill(); },
       [&] {
         std::string why;
         ASSERT_TRUE(server.startSerial(line.b(), why)) << why;
       },
       Loss::Kind::NoAnswer, "Connection timed out", true},
      {"the line is cut", [&] { line.stop(); },
       [&] {
         line.start();
         std::string why;
         ASSERT_TRUE(server.startSerial(line.b(), why)) << why;
       },
       Loss::Kind::NoConnection, "cannot connect to " + line.a() + ": No such file or directory", false},
  };
  ChannelClient client(channel("item a = holding 0 int16\n", kTimeoutMs));
  server.set("hr", 0, {42});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pollOnce(client);
    c.lose();
    std::string why;
    std::vector<ChannelClient::Reading> out;
    const auto start = Clock::now();
    // The first request fails; a line that is gone cannot be opened again.
    EXPECT_FALSE(client.poll(out, why));
    EXPECT_FALSE(client.connect(why) && client.poll(out, why)) << why;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kTimeoutMs + 1000));
    EXPECT_EQ(client.connected(), c.lineHolds);
    EXPECT_EQ(client.loss().kind, c.kind);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;

    c.recover();
    server.set("hr", 0, {42});
    const auto readings = pollOnce(client);
    EXPECT_EQ(valueOf(readings, "a"), tarvo::Value(static_cast<std::int16_t>(42)));
  }
  // A write on a silent line is not confirmed, within the deadline.
  server.mute(true);
  Encoded e;
  std::string why;
  ASSERT_TRUE(encode(client.definition().items[0], tarvo::Value(static_cast<std::int16_t>(1)), e, why));
  EXPECT_EQ(client.write(client.definition().items[0], e, why), ChannelClient::WriteResult::Lost);
  EXPECT_EQ(client.loss().kind, Loss::Kind::WriteNotConfirmed);
}

// Every way an answer can fail its request on a serial line: the read gives
// no value and the write is not confirmed, each within the request's
// deadline, and the line is closed (kept for the other units when the
// unit was silent).
TEST(MisbehavingRtuPeerTest, AnAnswerThatIsNotTheRequestsIsNoAnswer) {
  if (const std::string why = test::socatMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
  if (!std::filesystem::exists(test::kPython)) TARVO_SKIP_MISSING(std::string("no ") + test::kPython);
  struct Case {
    std::string mode;
    std::string readWhy;     // in the reason of the failed read
    std::string writeWhy;    // of the write; empty: its answer is right and confirms it
    bool lineHolds = false;  // a silent unit leaves the line open
  };
  const std::vector<Case> cases = {
      {"drip", "Connection timed out", "Connection timed out"},
      {"silent", "Connection timed out", "Connection timed out", true},
      {"unit", "unit id 2, not 1", "unit id 2, not 1"},
      {"function", "function code 67, not 3", "function code 80, not 16"},
      {"count", "byte count 12, not 10", ""},
      {"crc", "CRC 0x", "CRC 0x"},
      {"trailing", "more bytes than its function gives", "more bytes than its function gives"},
  };
  constexpr int kTimeoutMs = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SerialPair line;
    ASSERT_TRUE(line.ready());
    ModbusServer peer;
    std::string why;
    ASSERT_TRUE(peer.startMisbehavingSerial(c.mode, line.b(), why)) << why;
    ChannelClient client(serialChannel(line.a(), "item a = holding 0 int16[5]\n", kTimeoutMs));
    ASSERT_TRUE(client.connect(why)) << why;
    std::vector<ChannelClient::Reading> out;
    auto start = Clock::now();
    EXPECT_FALSE(client.poll(out, why));
    // The drip would take 7 s to deliver its 15 bytes; the deadline is the
    // whole answer's, not each byte's.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 1000));
    EXPECT_TRUE(out.empty()) << "no value from an answer that is not the request's";
    EXPECT_NE(why.find(c.readWhy), std::string::npos) << why;
    EXPECT_EQ(client.connected(), c.lineHolds);
    EXPECT_EQ(client.loss().kind, Loss::Kind::NoAnswer);

    ASSERT_TRUE(client.connect(why)) << why;
    Encoded e;
    ASSERT_TRUE(encode(client.definition().items[0], tarvo::Value(tarvo::Array(5, tarvo::Value(1))), e, why));
    start = Clock::now();
    const auto result = client.write(client.definition().items[0], e, why);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 1000));
    if (c.writeWhy.empty()) {
      EXPECT_EQ(result, ChannelClient::WriteResult::Ok) << why;
      continue;
    }
    EXPECT_EQ(result, ChannelClient::WriteResult::Lost);
    EXPECT_NE(why.find(c.writeWhy), std::string::npos) << why;
    EXPECT_EQ(client.loss().kind, Loss::Kind::WriteNotConfirmed);
    EXPECT_EQ(client.connected(), c.lineHolds);
  }
}

// A request under way on a line ends the moment the link is ended.
TEST(MisbehavingRtuPeerTest, AnAbortEndsAWaitAtOnce) {
  if (const std::string why = test::socatMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
  if (!std::filesystem::exists(test::kPython)) TARVO_SKIP_MISSING(std::string("no ") + test::kPython);
  SerialPair line;
  ASSERT_TRUE(line.ready());
  ModbusServer peer;
  std::string why;
  ASSERT_TRUE(peer.startMisbehavingSerial("silent", line.b(), why)) << why;
  ChannelClient client(serialChannel(line.a(), "item a = holding 0 int16\n", 60000));
  ASSERT_TRUE(client.connect(why)) << why;
  const auto start = Clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    client.connection().abort();
  });
  std::vector<ChannelClient::Reading> out;
  EXPECT_FALSE(client.poll(out, why));
  stopper.join();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_NE(why.find("the link stopped"), std::string::npos) << why;
  EXPECT_FALSE(client.connect(why)) << "an ended link opens nothing";
}

// What is no serial line is refused at once with the reason: nothing is
// written into a file, nothing waits on a FIFO, a device that is no
// terminal is not taken for one.
TEST(SerialLineTest, ADeviceThatIsNoSerialLineIsRefusedAtOnce) {
  tarvo::test::ScratchFolder folder;
  const std::string file = folder.base() + "/file";
  std::ofstream(file) << "not a line";
  const std::string fifo = folder.base() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {file, "not a serial line (no character device)"},
      {fifo, "not a serial line (no character device)"},
      {folder.base(), "Is a directory"},
      {"/dev/null", "not a serial line (Inappropriate ioctl for device)"},
      {folder.base() + "/missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ChannelClient client(serialChannel(c.device, "item a = holding 0 int16\n"));
    std::string why;
    const auto start = Clock::now();
    EXPECT_FALSE(client.connect(why));
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(why, "cannot connect to " + c.device + ": " + c.reason);
    EXPECT_EQ(client.loss().kind, Loss::Kind::NoConnection);
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a line");
}

}  // namespace
}  // namespace panel::link
