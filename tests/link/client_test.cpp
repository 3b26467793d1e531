// The channel client against a Modbus server nobody here wrote (pymodbus):
// every type and word order read from and written to known register
// contents, arrays, the merging of neighbouring items into requests, an
// exception response failing just its item, and a server that never answers;
// and against a peer that misbehaves on demand (misbehaving_peer.py): an
// answer dripped byte by byte, or one that is not the request's, is no
// answer.
#include "panel/link/client.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "modbus_server.h"
#include "panel/link/channels.h"
#include "panel/link/codec.h"
#include "support/skip.h"
#include "type_cases.h"

namespace panel::link {
namespace {

using test::ModbusServer;
using test::typeCases;
using test::valueOf;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
  }

  // A channel to the server with the given item lines.
  ChannelDefinition channel(const std::string& items, int timeoutMs = 500) {
    const std::string text = "[channel plc]\nhost = 127.0.0.1\nport = " + std::to_string(server.port()) +
                             "\ntimeout_ms = " + std::to_string(timeoutMs) + "\n" + items;
    ChannelFile f = parseChannelFile(text);
    EXPECT_TRUE(f.ok()) << (f.errors.empty() ? "" : f.errors.front().message);
    // ASSERT can't be used in a function that returns a value, so the test goes on after a failed
    // EXPECT and front() must not meet an empty list.
    return f.channels.empty() ? ChannelDefinition{} : f.channels.front();
  }

  // Connects only when the client isn't connected, so repeated calls use the same connection, and
  // a call after a loss also tests reconnecting.
  static std::vector<ChannelClient::Reading> pollOnce(ChannelClient& c) {
    std::string why;
    EXPECT_TRUE(c.connected() || c.connect(why)) << why;
    std::vector<ChannelClient::Reading> out;
    // True here means that the server answered; an item it refused is marked in its own reading
    // and doesn't make poll() fail.
    EXPECT_TRUE(c.poll(out, why)) << why;
    return out;
  }

  ModbusServer server;
};

TEST_F(ClientTest, ReadsAndWritesEveryTypeAndWordOrder) {
  // Case i is read at 10*i and written back at 500 + 10*i.
  const auto cases = typeCases();
  std::string items;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Steps of 10 leave room, since the widest type takes four registers; the 19 cases end at 183
    // for reading and 683 for writing.
    server.set("hr", static_cast<int>(10 * i), cases[i].registers);
    items +=
        "item r" + std::to_string(i) + " = holding " + std::to_string(10 * i) + " " + cases[i].mapping + "\n";
    items += "item w" + std::to_string(i) + " = holding " + std::to_string(500 + 10 * i) + " " +
             cases[i].mapping + "\n";
  }
  ChannelClient client(channel(items));
  const auto readings = pollOnce(client);
  // The write items are polled as well, hence two readings for each case.
  ASSERT_EQ(readings.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mapping);
    const std::string name = "r" + std::to_string(i);
    EXPECT_EQ(valueOf(readings, name), cases[i].value);

    // The items were added in pairs, r0, w0, r1, w1 and so on, so the write item of case 3 has
    // index 7.
    const ItemMapping& w = client.definition().items[2 * i + 1];
    Encoded e;
    std::string why;
    ASSERT_TRUE(encode(w, cases[i].value, e, why)) << why;
    ASSERT_EQ(client.write(w, e, why), ChannelClient::WriteResult::Ok) << why;
    // Compares the raw registers on the server, so an error made alike in encoding and decoding
    // can't cancel itself out.
    EXPECT_EQ(server.get("hr", w.address, w.width()), cases[i].registers);
  }
}

TEST_F(ClientTest, ArraysAndBitsGoOutAsOneRequest) {
  server.set("hr", 0, {1, 0xFFFF, 3});
  // Two float32 values in ABCD order: 0x3DCCCCCD is 0.1F and 0x3F800000 is 1.0F.
  server.set("ir", 4, {0x3DCC, 0xCCCD, 0x3F80, 0});
  server.set("co", 0, {1, 0, 1});
  server.set("di", 7, {1});
  ChannelClient client(
      channel("item a = holding 0 int16[3]\n"
              "item f = input 4 float32[2]\n"
              "item c = coil 0 bool[3]\n"
              "item d = discrete 7 bool\n"
              "item s = coil 10 bool\n"));
  const auto readings = pollOnce(client);
  ASSERT_EQ(readings.size(), 5U);
  const auto i16 = [](int v) { return tarvo::Value(static_cast<std::int16_t>(v)); };
  EXPECT_EQ(valueOf(readings, "a"), tarvo::Value(tarvo::Array{i16(1), i16(-1), i16(3)}));
  EXPECT_EQ(valueOf(readings, "f"), tarvo::Value(tarvo::Array{0.1F, 1.0F}));
  EXPECT_EQ(valueOf(readings, "c"), tarvo::Value(tarvo::Array{true, false, true}));
  EXPECT_EQ(valueOf(readings, "d"), tarvo::Value(true));
  EXPECT_EQ(valueOf(readings, "s"), tarvo::Value(false));

  // Drops the reads of the poll, so that the list checked below holds just the three writes.
  server.resetRequests();
  std::string why;
  Encoded e;
  const auto& items = client.definition().items;
  ASSERT_TRUE(encode(items[0], tarvo::Value(tarvo::Array{i16(7), i16(8), i16(-9)}), e, why)) << why;
  ASSERT_EQ(client.write(items[0], e, why), ChannelClient::WriteResult::Ok) << why;
  // -9 is stored as 65536 - 9 = 65527, which is 0xFFF7.
  EXPECT_EQ(server.get("hr", 0, 3), (std::vector<int>{7, 8, 0xFFF7}));
  ASSERT_TRUE(encode(items[2], tarvo::Value(tarvo::Array{false, true, true}), e, why)) << why;
  ASSERT_EQ(client.write(items[2], e, why), ChannelClient::WriteResult::Ok) << why;
  EXPECT_EQ(server.get("co", 0, 3), (std::vector<int>{0, 1, 1}));
  ASSERT_TRUE(encode(items[4], tarvo::Value(true), e, why)) << why;
  ASSERT_EQ(client.write(items[4], e, why), ChannelClient::WriteResult::Ok) << why;
  EXPECT_EQ(server.get("co", 10, 1), (std::vector<int>{1}));
  // Write multiple registers, write multiple coils, write single coil.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"16:0:3", "15:0:3", "5:10:1"}));

  // An input item is the controller's: not written.
  ASSERT_TRUE(encode(items[1], tarvo::Value(tarvo::Array{1.0F, 2.0F}), e, why));
  // encode() accepts the value because it fits the type; it's write() that refuses the input
  // space. The result is Exception and not Lost.
  EXPECT_EQ(client.write(items[1], e, why), ChannelClient::WriteResult::Exception);
  EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
}

TEST_F(ClientTest, MergesNeighboursIntoAsFewRequestsAsTheProtocolAllows) {
  // a and b make 100 + 25 = 125 registers, the most one read can carry, so c starts a new request
  // although it adjoins b. h and i make 1900 coils, and j would bring them to 2100, above the
  // limit of 2000. Items of different types share a request, as d and e do, but the spaces stay
  // apart.
  ChannelClient client(
      channel("item a = holding 0 int16[100]\n"
              "item b = holding 100 int16[25]\n"  // fills the first request
              "item c = holding 125 int16[5]\n"
              "item d = holding 200 int32\n"  // after a gap
              "item e = holding 202 float32\n"
              "item f = input 0 uint16\n"
              "item g = input 1 int16\n"
              "item h = coil 0 bool[1500]\n"
              "item i = coil 1500 bool[400]\n"
              "item j = coil 1900 bool[200]\n"
              "item k = discrete 5 bool\n"));
  server.resetRequests();
  const auto readings = pollOnce(client);
  EXPECT_EQ(readings.size(), 11U);
  EXPECT_EQ(client.plan().size(), 7U);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"3:0:125", "3:125:5", "3:200:4", "4:0:2", "1:0:1900",
                                                         "1:1900:200", "2:5:1"}));
}

TEST_F(ClientTest, ItemsWithGapsReadRightInEveryTypeAndWordOrder) {
  // Every type and order one after the other, `gap` registers of junk
  // between neighbours: a read that spans them must take each value from
  // its own registers.
  const auto cases = typeCases();
  struct GapCase {
    int gap;
    std::string setting;
    std::size_t requests;  // the cycle's
  };
  const GapCase gapCases[] = {
      {1, "", 1},             // 44 registers of items, 18 of gaps: one read
      {8, "", 2},             // the default max_gap: 188 registers, two reads
      {9, "", cases.size()},  // past it: a read each
      {3, "max_gap = 2\n", cases.size()},
      {3, "max_gap = 3\n", 1},
      {0, "max_gap = 0\n", 1},
  };
  for (const auto& g : gapCases) {
    SCOPED_TRACE("gap " + std::to_string(g.gap) + " " + g.setting);
    server.set("hr", 0, std::vector<int>(250, 0xA5A5));
    std::string items = g.setting;
    int at = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      server.set("hr", at, cases[i].registers);
      items +=
          "item r" + std::to_string(i) + " = holding " + std::to_string(at) + " " + cases[i].mapping + "\n";
      at += static_cast<int>(cases[i].registers.size()) + g.gap;
    }
    ChannelClient client(channel(items));
    server.resetRequests();
    const auto readings = pollOnce(client);
    EXPECT_EQ(server.requests().size(), g.requests);
    ASSERT_EQ(readings.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].mapping);
      EXPECT_EQ(valueOf(readings, "r" + std::to_string(i)), cases[i].value);
    }
  }

  // Bits likewise: the set bits between the items are none of theirs.
  server.set("co", 0, {0, 1, 1, 1, 0, 1, 1, 0, 1, 1});
  ChannelClient bits(channel("item a = coil 0 bool\nitem b = coil 4 bool\nitem c = coil 7 bool[2]\n"));
  server.resetRequests();
  const auto readings = pollOnce(bits);
  EXPECT_EQ(server.requests(), std::vector<std::string>{"1:0:9"});
  EXPECT_EQ(valueOf(readings, "a"), tarvo::Value(false));
  EXPECT_EQ(valueOf(readings, "b"), tarvo::Value(false));
  EXPECT_EQ(valueOf(readings, "c"), tarvo::Value(tarvo::Array{false, true}));
}

TEST_F(ClientTest, ASpanTheControllerRefusesIsReadInPiecesAndTheSplitIsKept) {
  // Items 10 and 11..12 side by side, 15..16 and 17 side by side, three
  // registers apart: one read 10..17 while the controller takes it.
  const std::string items =
      "item a = holding 10 int16\n"
      "item b = holding 11 int32\n"
      "item c = holding 15 float32\n"
      "item d = holding 17 int16\n";
  struct HoleCase {
    std::string where;
    int hole;
    std::vector<std::string> first;  // the first cycle's requests
    std::vector<std::string> later;  // those of the cycles after it
    std::string refused;             // the item that fails
  };
  const HoleCase holes[] = {
      {"in the gap", 13, {"3:10:8", "3:10:3", "3:15:3"}, {"3:10:3", "3:15:3"}, ""},
      {"under an item",
       16,
       {"3:10:8", "3:10:3", "3:15:3", "3:15:2", "3:17:1"},
       {"3:10:3", "3:15:2", "3:17:1"},
       "c"},
  };
  for (const auto& h : holes) {
    SCOPED_TRACE(h.where);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
    server.set("hr", 10, {7, 0, 9, 0xA5A5, 0xA5A5, 0x3F80, 0, 5});
    server.hole("hr", h.hole);
    ChannelClient client(channel(items));
    for (int cycle = 0; cycle < 2; ++cycle) {
      SCOPED_TRACE(cycle);
      server.resetRequests();
      const auto readings = pollOnce(client);
      EXPECT_EQ(server.requests(), cycle == 0 ? h.first : h.later);
      EXPECT_TRUE(client.connected()) << "a refusal keeps the connection";
      ASSERT_EQ(readings.size(), 4U);
      const std::map<std::string, tarvo::Value> expected = {
          {"a", tarvo::Value(static_cast<std::int16_t>(7))},
          {"b", tarvo::Value(static_cast<std::int32_t>(9))},
          {"c", tarvo::Value(1.0F)},
          {"d", tarvo::Value(static_cast<std::int16_t>(5))}};
      for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        if (name == h.refused) {
          EXPECT_NE(CStr(valueOf(readings, name)).find("Illegal data address"), std::string::npos);
        } else {
          EXPECT_EQ(valueOf(readings, name), value);
        }
      }
    }
    // Opened anew, the channel tries the whole span again: the controller
    // may hold the address by now.
    client.disconnect();
    server.resetRequests();
    pollOnce(client);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front(), "3:10:8");
  }
}

TEST_F(ClientTest, AnExceptionResponseFailsJustThatItem) {
  // The server has 1000 holding registers: b runs past them.
  server.set("hr", 996, {11, 12});
  // a ends at 997 and b starts at 998, so the two are neighbours that could share a request. The
  // refusal of b's registers must still leave a with its value.
  ChannelClient client(
      channel("item a = holding 996 int16[2]\n"
              "item b = holding 998 float64\n"
              "item c = holding 20 uint16\n"));
  // The second cycle shows that the outcome lasts: b is still reported with its reason, and a and
  // c still read.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    const auto readings = pollOnce(client);
    ASSERT_EQ(readings.size(), 3U);
    for (const auto& r : readings) {
      SCOPED_TRACE(r.item->name);
      EXPECT_EQ(r.ok, r.item->name != "b");
      if (r.item->name == "b") {
        EXPECT_NE(r.reason.find("Illegal data address"), std::string::npos) << r.reason;
      }
    }
    // An exception response is an answer, so it gives no cause to drop the connection.
    EXPECT_TRUE(client.connected());
  }
  // A refused write keeps the connection too.
  Encoded e;
  std::string why;
  ASSERT_TRUE(encode(client.definition().items[1], tarvo::Value(1.0), e, why));
  EXPECT_EQ(client.write(client.definition().items[1], e, why), ChannelClient::WriteResult::Exception);
  EXPECT_NE(why.find("Illegal data address"), std::string::npos) << why;
  EXPECT_TRUE(client.connected());
}

TEST_F(ClientTest, AServerThatNeverAnswersDropsTheConnection) {
  ChannelClient client(channel("item a = holding 0 int16\n", 200));
  // Polls once while the server still answers, so that the failure below comes from the silence
  // and not from connecting.
  pollOnce(client);
  server.mute(true);
  std::vector<ChannelClient::Reading> out;
  std::string why;
  EXPECT_FALSE(client.poll(out, why));
  EXPECT_FALSE(client.connected());
  EXPECT_NE(why.find("no answer"), std::string::npos) << why;
  Encoded e;
  ASSERT_TRUE(encode(client.definition().items[0], tarvo::Value(static_cast<std::int16_t>(1)), e, why));
  // The failed poll dropped the connection, so the write needs a new one. Connecting works even
  // now, as a muted server still accepts connections but doesn't answer.
  ASSERT_TRUE(client.connect(why)) << why;
  // Lost tells silence from a refusal, which would be Exception and would keep the connection.
  EXPECT_EQ(client.write(client.definition().items[0], e, why), ChannelClient::WriteResult::Lost);
  EXPECT_FALSE(client.connected());

  server.mute(false);
  // The lost write closed the connection again; pollOnce() opens another before it reads.
  const auto readings = pollOnce(client);
  ASSERT_EQ(readings.size(), 1U);
  EXPECT_TRUE(readings[0].ok) << readings[0].reason;
}

// Every way an answer can fail its request: the read gives no value and the
// write is not confirmed, each within the request's deadline, and the
// connection is closed (what follows on it cannot be trusted).
TEST(MisbehavingPeerTest, AnAnswerThatIsNotTheRequestsIsNoAnswer) {
  if (!std::filesystem::exists(test::kPython)) TARVO_SKIP_MISSING(std::string("no ") + test::kPython);
  struct Case {
    std::string mode;
    std::string readWhy;   // in the reason of the failed read
    std::string writeWhy;  // of the write; empty: its answer is right and confirms it
  };
  const std::vector<Case> cases = {
      {"drip", "Connection timed out", "Connection timed out"},
      {"silent", "Connection timed out", "Connection timed out"},
      {"unit", "unit id 2, not 1", "unit id 2, not 1"},
      {"protocol", "protocol id 1, not 0", "protocol id 1, not 0"},
      {"long", "length field 17, not 13", "length field 10, not 6"},
      {"short", "length field 12, not 13", "length field 5, not 6"},
      {"trailing", "more bytes than its length field (13) gives",
       "more bytes than its length field (6) gives"},
      {"tid", "transaction", "transaction"},
      {"count", "byte count 12, not 10", ""},
  };
  constexpr int kTimeoutMs = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ModbusServer peer;
    std::string why;
    ASSERT_TRUE(peer.startMisbehaving(c.mode, why)) << why;
    const ChannelFile f =
        parseChannelFile("[channel plc]\nhost = 127.0.0.1\nport = " + std::to_string(peer.port()) +
                         "\ntimeout_ms = " + std::to_string(kTimeoutMs) + "\nitem a = holding 0 int16[5]\n");
    ASSERT_TRUE(f.ok());
    ChannelClient client(f.channels.front());
    ASSERT_TRUE(client.connect(why)) << why;
    std::vector<ChannelClient::Reading> out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.poll(out, why));
    // The drip would take 5 s to deliver its 19 bytes; the deadline is the
    // whole answer's, not each byte's.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 1000));
    EXPECT_TRUE(out.empty()) << "no value from an answer that is not the request's";
    EXPECT_NE(why.find(c.readWhy), std::string::npos) << why;
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.loss().kind, Loss::Kind::NoAnswer);

    ASSERT_TRUE(client.connect(why)) << why;
    Encoded e;
    ASSERT_TRUE(encode(client.definition().items[0], tarvo::Value(tarvo::Array(5, tarvo::Value(1))), e, why));
    start = std::chrono::steady_clock::now();
    const auto result = client.write(client.definition().items[0], e, why);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 1000));
    if (c.writeWhy.empty()) {
      EXPECT_EQ(result, ChannelClient::WriteResult::Ok) << why;
      continue;
    }
    EXPECT_EQ(result, ChannelClient::WriteResult::Lost);
    EXPECT_NE(why.find(c.writeWhy), std::string::npos) << why;
    EXPECT_EQ(client.loss().kind, Loss::Kind::WriteNotConfirmed);
    EXPECT_FALSE(client.connected());
  }
}

// A request under way ends the moment the link is ended, whatever its
// deadline.
TEST(MisbehavingPeerTest, AnAbortEndsAWaitAtOnce) {
  if (!std::filesystem::exists(test::kPython)) TARVO_SKIP_MISSING(std::string("no ") + test::kPython);
  ModbusServer peer;
  std::string why;
  ASSERT_TRUE(peer.startMisbehaving("silent", why)) << why;
  const ChannelFile f =
      parseChannelFile("[channel plc]\nhost = 127.0.0.1\nport = " + std::to_string(peer.port()) +
                       "\ntimeout_ms = 60000\nitem a = holding 0 int16\n");
  ChannelClient client(f.channels.front());
  ASSERT_TRUE(client.connect(why)) << why;
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.connection().abort();
  });
  std::vector<ChannelClient::Reading> out;
  EXPECT_FALSE(client.poll(out, why));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(why.find("the link stopped"), std::string::npos) << why;
  EXPECT_FALSE(client.connect(why)) << "an ended link opens nothing";
}

}  // namespace
}  // namespace panel::link
