// The runtime's controller link against pymodbus: values polled into the
// variable store with their change events, writes confirmed or failed, a
// refused channel file, a server stopped, muted, killed and restarted, and
// the change flag taken over or not.
#include "panel/link/link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "../panel/components_support.h"
#include "manual_clock.h"
#include "modbus_server.h"
#include "panel/runtime/runtime.h"
#include "support/qt_app.h"
#include "support/skip.h"
#include "tarvo/platform/failure.h"

namespace panel::link {
namespace {

using tarvo::test::waitForEvents;
using test::ManualClock;
using test::ModbusServer;
using namespace std::chrono_literals;

// The item that startLink() declares to be the change flag. Tests without a flag use other names,
// so their writes start no takeover.
constexpr const char* kFlag = "M1<_drehaender>";

class LinkTest : public ::testing::Test, public panel::test::WithQt {
 protected:
  void SetUp() override {
    if (const std::string why = test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
  }
  void TearDown() override {
    link.reset();
    server.kill();
  }

  [[nodiscard]] runtime::RuntimeOptions options() const {
    runtime::RuntimeOptions o;
    o.panelFolder = folder.path();
    // The texts the tests look for are the English ones.
    o.language = "en";
    return o;
  }

  // A link over the channel file as it stands: refused with `error` alone
  // when loaded, and lost as soon as it starts.
  void expectRefusedAndLost(const std::string& error) {
    rt = std::make_unique<runtime::Runtime>(options());
    // Without a function to name change flags; a refused file gives the link nothing to write
    // anyway.
    link = std::make_unique<Link>(*rt, nullptr);
    EXPECT_FALSE(link->load());
    EXPECT_EQ(link->errors(), std::vector<std::string>{error});
    // start() may be called after a failed load(): it reports the link as lost, which the panel
    // can show.
    link->start();
    EXPECT_TRUE(link->lost());
  }

  // Starts the link over Runtime/channels.txt with these settings and items,
  // on `clock` (the test's for simulated time).
  void startLink(const std::string& settings, const std::string& items, LinkClock& clock = realClock()) {
    folder.write("Runtime/channels.txt", "[channel plc]\nhost = 127.0.0.1\nport = " +
                                             std::to_string(server.port()) + "\n" + settings + items);
    rt = std::make_unique<runtime::Runtime>(options());
    link = std::make_unique<Link>(
        *rt, [](const std::string& n) { return n == kFlag; }, clock);
    ASSERT_TRUE(link->load()) << link->errors().front();
    link->start();
  }

  bool failing(const std::string& item) {
    return rt->store().mark(item) == runtime::ItemStore::Mark::Failing;
  }
  // The failure a read of the item raises; empty when it reads.
  std::string readFailure(const std::string& item) {
    // Turns the exception into text that a test can search. Only tarvo::Failure is caught; another
    // exception still ends the test as an error.
    try {
      (void)rt->store().read(item);
      return {};
    } catch (const tarvo::Failure& f) {
      return f.what();
    }
  }
  // The failure a write raises; empty when it was confirmed.
  std::string writeFailure(const std::string& item, const tarvo::Value& v) {
    // An empty result means that write() returned normally, which for a mapped item includes the
    // controller's confirmation.
    try {
      rt->store().write(item, v);
      return {};
    } catch (const tarvo::Failure& f) {
      return f.what();
    }
  }

  // Waits until the worker rests (its `rests`th rest or a later one).
  bool resting(std::size_t rests = 1) {
    return waitForEvents([&] { return clock.resting(rests); });
  }

  panel::test::ScratchFolder folder;
  ModbusServer server;
  ManualClock clock;  // outlives the link
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<Link> link;
};

// Spells out the 16-bit type, since a plain int or double would make a different kind of Value.
tarvo::Value i16(int v) {
  return {static_cast<std::int16_t>(v)};
}

TEST_F(LinkTest, PollsIntoTheStoreWithChangeEventsAndWritesThrough) {
  server.set("hr", 0, {5});
  server.set("hr", 10, {0x3F80, 0, 0x4000, 0});
  startLink("cycle_ms = 50\n", "item rate = holding 0 int16\nitem rows = holding 10 float32[2]\n");
  EXPECT_TRUE(failing("rate")) << "no value before the first poll";
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate") && !failing("rows"); }));
  EXPECT_EQ(rt->store().read("rate"), i16(5));
  EXPECT_EQ(rt->store().read("rows"), tarvo::Value(tarvo::Array{1.0F, 2.0F}));
  EXPECT_TRUE(link->stateText().empty());

  int events = 0;
  rt->store().subscribe("rate", &panel::test::qtApp(), [&] { ++events; });
  server.set("hr", 0, {-7 & 0xFFFF});
  ASSERT_TRUE(waitForEvents([&] { return events > 0; }));
  EXPECT_EQ(rt->store().read("rate"), i16(-7));

  // A write returns confirmed: the controller holds it.
  EXPECT_EQ(writeFailure("rows", tarvo::Value(tarvo::Array{0.5F, -1.0F})), "");
  EXPECT_EQ(server.get("hr", 10, 4), (std::vector<int>{0x3F00, 0, 0xBF80, 0}));
  EXPECT_EQ(rt->store().read("rows"), tarvo::Value(tarvo::Array{0.5F, -1.0F}));

  // A value that does not fit is refused with the reason; neither the
  // controller nor the store takes it.
  const std::string why = writeFailure("rate", 12.5);
  EXPECT_NE(why.find("12.5 does not fit int16: not a whole number"), std::string::npos) << why;
  EXPECT_NE(writeFailure("rate", 70000.0).find("does not fit int16"), std::string::npos);
  EXPECT_EQ(server.get("hr", 0, 1), (std::vector<int>{-7 & 0xFFFF}));
  EXPECT_EQ(rt->store().read("rate"), i16(-7));
  EXPECT_EQ(rt->store().numberKind("rate"), runtime::NumberKind::Integer);
  EXPECT_EQ(rt->store().numberKind("rows"), runtime::NumberKind::Real);
}

TEST_F(LinkTest, AnIllegalAddressFailsJustThatItemWithTheReason) {
  startLink("cycle_ms = 50\n", "item good = holding 0 int16\nitem bad = holding 999 int32\n");
  ASSERT_TRUE(waitForEvents([&] {
    return !failing("good") && readFailure("bad").find("Illegal") != std::string::npos;
  })) << readFailure("bad");
  EXPECT_TRUE(link->stateText().empty()) << "the controller answers";
  EXPECT_NE(writeFailure("bad", 1.0).find("Illegal data address"), std::string::npos);
}

TEST_F(LinkTest, AControllerThatRefusesASpanStillDeliversTheItemsAroundTheHole) {
  // One read would span 10..14; the controller has nothing at 12.
  server.set("hr", 10, {3, 0, 0, 0, 4});
  server.hole("hr", 12);
  startLink("cycle_ms = 50\n",
            "item a = holding 10 int16\nitem hole = holding 12 int16\nitem b = holding 14 int16\n");
  ASSERT_TRUE(waitForEvents([&] {
    return !failing("a") && !failing("b") && readFailure("hole").find("Illegal") != std::string::npos;
  })) << readFailure("hole");
  EXPECT_EQ(rt->store().read("a"), i16(3));
  EXPECT_EQ(rt->store().read("b"), i16(4));
  EXPECT_TRUE(link->current("a"));
  EXPECT_TRUE(link->current("b"));
  EXPECT_FALSE(link->current("hole"));
  EXPECT_TRUE(link->stateText().empty()) << "the controller answers";
  // The next cycles read the pieces alone, and new values come through.
  server.set("hr", 14, {5});
  server.resetRequests();
  ASSERT_TRUE(waitForEvents([&] { return rt->store().read("b") == i16(5); }));
  for (const auto& r : server.requests()) EXPECT_NE(r, "3:10:5") << "the refused span is not asked again";
}

TEST_F(LinkTest, ARefusedFileStartsNoLinkAndItsItemsFail) {
  folder.write("Runtime/channels.txt",
               "[channel plc]\nhost = 127.0.0.1\nitem a = holding 0 int16\nitem b = holding 0 real\n");
  rt = std::make_unique<runtime::Runtime>(options());
  // Both get a value in memory beforehand. That shows the difference below: a is named by the file
  // and fails in spite of its value, while c isn't named and keeps reading 2.
  rt->store().define("a", i16(1));
  rt->store().define("c", i16(2));
  link = std::make_unique<Link>(*rt, nullptr);
  EXPECT_FALSE(link->load());
  ASSERT_EQ(link->errors().size(), 1U);
  EXPECT_EQ(link->errors().front(),
            "Runtime/channels.txt:4: b: unknown type 'real' (int16, uint16, int32, uint32, "
            "float32, float64, bool)");
  link->start();
  EXPECT_NE(readFailure("a").find("channel file is refused (Runtime/channels.txt:4"), std::string::npos)
      << readFailure("a");
  EXPECT_TRUE(failing("b"));
  EXPECT_EQ(rt->store().read("c"), i16(2)) << "an item no channel maps stays in memory";
  // current() follows the same split: false for the items the refused file names, true for one
  // that lives in memory alone.
  EXPECT_FALSE(link->current("a"));
  EXPECT_FALSE(link->current("b"));
  EXPECT_TRUE(link->current("c"));
  EXPECT_TRUE(link->lost());
  EXPECT_NE(link->stateText().find("Runtime/channels.txt:4"), std::string::npos) << link->stateText();
  server.resetRequests();
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinkTest, AChannelFileThatIsAFifoOrLeadsOutOfThePanelFolderIsRefusedAtOnce) {
  namespace fs = std::filesystem;
  // Holds a channel file without errors, so the link to it can be refused only for where it leads
  // and not for its content.
  panel::test::ScratchFolder outside;
  outside.write("channels.txt", "[channel plc]\nhost = 127.0.0.1\nitem a = holding 0 int16\n");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      {"a FIFO without a writer",
       [&] {
         fs::create_directories(folder.path() / "Runtime");
         // Opening a FIFO for reading normally blocks until a writer appears. The link has to see
         // what kind of file it is first, or load() would hang here.
         ASSERT_EQ(::mkfifo((folder.path() / "Runtime" / "channels.txt").c_str(), 0644), 0);
       },
       "Runtime/channels.txt: not read: not a regular file"},
      {"a link out of the panel folder",
       [&] {
         fs::create_directories(folder.path() / "Runtime");
         fs::create_symlink(outside.path() / "channels.txt", folder.path() / "Runtime" / "channels.txt");
       },
       "Runtime/channels.txt: not read: leads out of the panel folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the symbolic link or FIFO itself, not a target, and does nothing when the file isn't
    // there, as in the first case.
    fs::remove(folder.path() / "Runtime" / "channels.txt");
    c.make();
    expectRefusedAndLost(c.error);
    // The link must go before the next case, where expectRefusedAndLost() replaces the runtime it
    // refers to.
    link.reset();
  }
}

TEST_F(LinkTest, WithoutAChannelToTalkToTheLinkIsLostAtOnce) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: none
    std::string error;
  };
  // A missing file and one that defines no channel are both errors, each with its own text, rather
  // than a link with nothing to do.
  const Case cases[] = {
      {"no channel file", nullptr, "Runtime/channels.txt: missing: the panel has no controller to talk to"},
      {"a file of comments", "# nothing yet\n",
       "Runtime/channels.txt: defines no channel: the panel has no controller to talk to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a folder without the file, so that a null `file` really means none.
    std::filesystem::remove(folder.path() / "Runtime" / "channels.txt");
    if (c.file != nullptr) folder.write("Runtime/channels.txt", c.file);
    expectRefusedAndLost(c.error);
    // The state text is the load error behind a fixed prefix, so the user sees the same reason
    // that errors() gives.
    EXPECT_EQ(link->stateText(), "Channel file refused: " + c.error);
    link.reset();
  }
}

TEST_F(LinkTest, AStoppedServerMakesItemsStaleThenLostAndRecoversOnContinue) {
  // The poll waits out the long timeout: three cycles pass without a poll.
  startLink("cycle_ms = 50\ntimeout_ms = 1500\n", "item rate = holding 0 int16\n");
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate"); }));
  server.pause();
  ASSERT_TRUE(waitForEvents([&] { return failing("rate"); }));
  EXPECT_NE(readFailure("rate").find("not polled for three cycles"), std::string::npos)
      << readFailure("rate");
  EXPECT_FALSE(link->current("rate"));
  ASSERT_TRUE(waitForEvents([&] { return link->lost(); }));
  EXPECT_NE(link->stateText().find("lost since"), std::string::npos) << link->stateText();
  EXPECT_NE(link->stateText().find("retrying"), std::string::npos) << link->stateText();
  // Known down: a write fails at once, without its timeout.
  EXPECT_NE(writeFailure("rate", i16(3)).find("the link is lost"), std::string::npos)
      << writeFailure("rate", i16(3));
  int events = 0;
  rt->store().subscribe("rate", &panel::test::qtApp(), [&] { ++events; });

  server.resume();
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate") && !link->lost(); }));
  EXPECT_TRUE(link->stateText().empty());
  EXPECT_TRUE(link->current("rate"));
  EXPECT_TRUE(waitForEvents([&] { return events > 0; }))
      << "working again with the value it had is announced";
  EXPECT_EQ(writeFailure("rate", i16(3)), "");
  EXPECT_EQ(server.get("hr", 0, 1), (std::vector<int>{3}));
}

TEST_F(LinkTest, AKilledServerIsReconnectedWhenItComesBack) {
  server.set("hr", 0, {4});
  startLink("cycle_ms = 50\ntimeout_ms = 300\n", "item rate = holding 0 int16\n", clock);
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate"); }));
  const int port = server.port();
  server.kill();
  ASSERT_TRUE(resting());
  clock.advance(50ms);  // the next poll finds the connection gone
  ASSERT_TRUE(waitForEvents([&] { return link->lost() && failing("rate"); }));
  EXPECT_NE(readFailure("rate").find("the link is lost"), std::string::npos) << readFailure("rate");
  // Down for a few back-off steps, then back on the same port.
  for (int step = 0; step < 3; ++step) {
    const std::size_t rests = clock.rests().size();
    ASSERT_TRUE(resting(rests));
    clock.advanceToWaiter();
    ASSERT_TRUE(resting(rests + 1)) << "refused again: it rests once more";
  }
  std::string why;
  ASSERT_TRUE(server.start(port, why)) << why;
  server.set("hr", 0, {9});
  clock.advanceToWaiter();
  ASSERT_TRUE(waitForEvents([&] { return !link->lost() && !failing("rate"); }));
  EXPECT_EQ(rt->store().read("rate"), i16(9));
}

// The rests between attempts on a line that does not answer: half a second,
// doubled on each refusal up to five seconds, and half a second again once
// the line held. Between them the poll cycle's own rests.
TEST_F(LinkTest, TheBackOffDoublesFromHalfASecondToFiveAndStartsOverOnceTheLineHeld) {
  constexpr std::size_t kNever = SIZE_MAX;
  struct Case {
    const char* name;
    std::size_t backAfter;  // the server comes back after this rest
    std::size_t goneAfter;  // and goes away again after this one
    std::vector<std::chrono::milliseconds> rests;
  };
  const Case cases[] = {
      {"never reached", kNever, kNever, {500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms}},
      {"refused twice, then held, then lost", 1, 2, {500ms, 1000ms, 50ms, 500ms, 1000ms, 2000ms}},
  };
  const int port = server.port();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock time;
    server.kill();
    startLink("cycle_ms = 50\ntimeout_ms = 300\n", "item rate = holding 0 int16\n", time);
    for (std::size_t i = 0; i < c.rests.size(); ++i) {
      ASSERT_TRUE(waitForEvents([&] { return time.resting(i + 1); })) << "rest " << i;
      EXPECT_EQ(time.rests().at(i), c.rests[i]) << "rest " << i;
      std::string why;
      if (i == c.backAfter) {
        ASSERT_TRUE(server.start(port, why)) << why;
      }
      if (i == c.goneAfter) server.kill();
      time.advanceToWaiter();
    }
    link.reset();
  }
}

// An item is current while its polls come: it turns failing when three of
// its cycles passed without one, not a moment before.
TEST_F(LinkTest, AnItemTurnsStaleWhenThreeCyclesPassWithoutAPoll) {
  // The poll that hangs waits out a timeout of a minute: only the link's
  // own time moves.
  startLink("cycle_ms = 50\ntimeout_ms = 60000\n", "item rate = holding 0 int16\n", clock);
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate"); }));
  ASSERT_TRUE(resting());
  server.pause();
  clock.advance(150ms);              // three cycles since the last answer: the next poll hangs
  tarvo::test::runEventsFor(100ms);  // the staleness check runs every 25 ms
  EXPECT_FALSE(failing("rate")) << readFailure("rate");
  EXPECT_TRUE(link->current("rate"));
  clock.advance(1ms);
  ASSERT_TRUE(waitForEvents([&] { return failing("rate"); }));
  EXPECT_NE(readFailure("rate").find("not polled for three cycles"), std::string::npos)
      << readFailure("rate");
  EXPECT_FALSE(link->current("rate"));
  EXPECT_FALSE(link->lost()) << "the request is still under way";
  link.reset();
  server.resume();
}

TEST_F(LinkTest, AWriteThatIsNotConfirmedFailsAndTheStoreKeepsItsValue) {
  // The server takes the connection and the request, and never answers.
  server.set("hr", 0, {1});
  startLink("cycle_ms = 1000\ntimeout_ms = 300\n", "item rate = holding 0 int16\n", clock);
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate"); }));
  server.mute(true);
  const std::string why = writeFailure("rate", i16(2));
  EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
  EXPECT_EQ(rt->store().read("rate"), i16(1)) << "the change stays pending";
  clock.advance(1000ms);  // the next cycle's poll goes unanswered too
  ASSERT_TRUE(waitForEvents([&] { return link->lost(); }));

  server.mute(false);
  ASSERT_TRUE(resting());
  clock.advanceToWaiter();  // the back-off's rest
  ASSERT_TRUE(waitForEvents([&] { return !link->lost() && !failing("rate"); }));
  EXPECT_EQ(writeFailure("rate", i16(2)), "");
}

// The channels of one host and port share one worker and one connection:
// 256 of them (the most a file holds) add one thread, and their loss
// together is told to the header once, not once a channel.
TEST_F(LinkTest, ChannelsOfOneControllerShareAThreadAndTheirLossIsToldOnce) {
  std::string text;
  for (int i = 0; i < kMaxChannels; ++i) {
    text += "[channel c" + std::to_string(i) +
            "]\nhost = 127.0.0.1\nport = " + std::to_string(server.port()) +
            "\ncycle_ms = 1000\ntimeout_ms = 300\nitem i" + std::to_string(i) + " = holding " +
            std::to_string(i) + " int16\n";
  }
  folder.write("Runtime/channels.txt", text);
  rt = std::make_unique<runtime::Runtime>(options());
  link = std::make_unique<Link>(*rt, nullptr, clock);
  ASSERT_TRUE(link->load()) << link->errors().front();
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = threads();
  link->start();
  EXPECT_TRUE(link->waitForFirstPoll(10000)) << link->stateText();
  EXPECT_EQ(threads() - before, 1);

  int told = 0;
  link->onStateChanged = [&] { ++told; };
  server.kill();
  ASSERT_TRUE(resting());
  clock.advanceToWaiter();  // the next cycle's poll finds the connection gone
  ASSERT_TRUE(waitForEvents([&] { return link->lost(); }));
  // The retries that follow, each refused.
  for (int retry = 0; retry < 3; ++retry) {
    const std::size_t rests = clock.rests().size();
    ASSERT_TRUE(resting(rests));
    clock.advanceToWaiter();
    ASSERT_TRUE(resting(rests + 1));
  }
  tarvo::test::runEventsFor(50ms);  // what they posted, delivered
  const auto states = link->channelStates();
  EXPECT_TRUE(std::none_of(states.begin(), states.end(), [](const auto& c) { return c.up; }));
  // The loss, then the first refused reconnection: a batch each.
  EXPECT_LE(told, 3);
}

// Answers that are not the controller's (misbehaving_peer.py): another
// unit's gives the store no value and the link is lost with the reason; a
// controller that drips its answer fails each request at its deadline.
TEST_F(LinkTest, AnAnswerThatIsNotTheControllersGivesNoValue) {
  struct Case {
    std::string mode;
    std::string why;
  };
  const std::vector<Case> cases = {{"unit", "unit id 2, not 1"}, {"drip", "Connection timed out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    link.reset();
    std::string why;
    ASSERT_TRUE(server.startMisbehaving(c.mode, why)) << why;
    startLink("cycle_ms = 100\ntimeout_ms = 300\n", "item rate = holding 0 int16\n");
    ASSERT_TRUE(waitForEvents([&] { return link->lost(); }));
    EXPECT_TRUE(failing("rate"));
    EXPECT_NE(readFailure("rate").find(c.why), std::string::npos) << readFailure("rate");
    EXPECT_NE(link->stateText().find(c.why), std::string::npos) << link->stateText();
    EXPECT_NE(writeFailure("rate", i16(3)), "") << "nothing confirms a write";
  }
}

// Ending the link closes its connections: a controller that holds a request
// (and a timeout_ms of a minute) does not hold up the panel's end.
TEST_F(LinkTest, EndingTheLinkDoesNotWaitForAStuckController) {
  std::string why;
  ASSERT_TRUE(server.startMisbehaving("silent", why)) << why;
  startLink("timeout_ms = 60000\n", "item rate = holding 0 int16\n");
  std::this_thread::sleep_for(300ms);  // the first request is under way
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(LinkTest, TheChangeFlagIsTakenOverOrNot) {
  startLink("cycle_ms = 50\ntakeover_ms = 400\n", std::string("item ") + kFlag + " = holding 0 int16\n",
            clock);
  ASSERT_TRUE(waitForEvents([&] { return !failing(kFlag); }));
  int changes = 0;
  link->onStateChanged = [&] { ++changes; };

  ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
  EXPECT_EQ(link->takeover(), kSent);
  EXPECT_GT(changes, 0);
  server.set("hr", 0, {0});  // the controller takes the change over
  clock.advance(50ms);       // and the next poll reads it back
  ASSERT_TRUE(waitForEvents([&] { return link->takeover() == kTakenOver; }));

  ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
  EXPECT_EQ(link->takeover(), kSent);
  // The flag still set, read back by the polls, until the takeover time.
  const auto polled = link->requests();
  clock.advance(399ms);
  ASSERT_TRUE(waitForEvents([&] { return link->requests() > polled + 1; }));
  tarvo::test::runEventsFor(50ms);  // the poll delivered, the deadline checked
  EXPECT_EQ(link->takeover(), kSent);
  clock.advance(1ms);
  ASSERT_TRUE(waitForEvents([&] { return link->takeover() == kNotTakenOver; }));

  const auto lines = panel::test::readLines(rt->audit()->file());
  std::vector<std::string> takeovers;
  for (const auto& l : lines) {
    if (l.find("\"takeover\"") != std::string::npos) takeovers.push_back(l);
  }
  ASSERT_EQ(takeovers.size(), 2U);
  EXPECT_NE(takeovers[0].find("\"taken over\""), std::string::npos) << takeovers[0];
  EXPECT_NE(takeovers[1].find("\"not taken over\""), std::string::npos) << takeovers[1];
  EXPECT_NE(takeovers[1].find(kFlag), std::string::npos) << takeovers[1];
}

// The audit lines holding `key`.
std::vector<std::string> auditLinesWith(const runtime::Runtime& rt, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& l : panel::test::readLines(const_cast<runtime::Runtime&>(rt).audit()->file())) {
    if (l.find("\"" + key + "\"") != std::string::npos) out.push_back(l);
  }
  return out;
}

TEST_F(LinkTest, TakenOverOnlyWhenTheControllerHoldsWhatWasWritten) {
  struct Case {
    const char* name;
    int clampAt;        // the controller keeps at most this on write (0: what it is given)
    int changeOnReset;  // the controller puts this into row 5 as it resets the flag (0: nothing)
    const char* state;
    const char* text;  // takeoverText(), in English
  };
  const Case cases[] = {
      {"holds what was written", 0, 0, kTakenOver, "taken over"},
      {"clamps on the write", 120, 0, kNotTakenOver, "not taken over: the controller holds 120 for row 5"},
      {"changes it as it takes the change over", 0, 99, kNotTakenOver,
       "not taken over: the controller holds 99 for row 5"},
  };
  startLink("cycle_ms = 50\ntakeover_ms = 5000\n",
            std::string("item ") + kFlag + " = holding 0 int16\nitem rows = holding 10 int16[6]\n");
  link->rowOf = [](const std::string& item, std::size_t e) {
    return item == "rows" ? static_cast<int>(e) + 1 : 0;
  };
  ASSERT_TRUE(waitForEvents([&] { return !failing(kFlag) && !failing("rows"); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.command("clamp 10 6 " + std::to_string(c.clampAt > 0 ? c.clampAt : 32767));
    ASSERT_EQ(
        writeFailure("rows", tarvo::Value(tarvo::Array{i16(1), i16(2), i16(3), i16(4), i16(150), i16(6)})),
        "");
    ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
    EXPECT_EQ(link->takeover(), kSent);
    if (c.changeOnReset != 0) server.set("hr", 14, {c.changeOnReset});
    server.set("hr", 0, {0});  // the controller takes the change over
    ASSERT_TRUE(waitForEvents([&] { return link->takeover() != kSent; }));
    EXPECT_EQ(link->takeover(), c.state);
    EXPECT_EQ(link->takeoverText(), c.text);
    // The audit says the same, in its own words.
    const auto lines = auditLinesWith(*rt, "takeover");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"takeover\":\"" + std::string(c.text) + "\""), std::string::npos)
        << lines.back();
    server.set("hr", 10, {0, 0, 0, 0, 0, 0});
  }
  // The last case in each panel language; the audit keeps English.
  const std::pair<const char*, const char*> worded[] = {
      {"de", "nicht übernommen: die Steuerung hält 99 für Zeile 5"},
      {"ar", "لم تستلمه وحدة التحكم: وحدة التحكم تحتفظ بالقيمة 99 للسطر 5"},
  };
  for (const auto& [language, text] : worded) {
    SCOPED_TRACE(language);
    rt->languages().setLanguage(language);
    EXPECT_EQ(link->takeoverText(), text);
  }
}

TEST_F(LinkTest, AWriteThatTimedOutIsWatchedForInTheFollowingPolls) {
  struct Case {
    const char* name;
    const char* command;  // how the controller misses the answer, and undoing it
    const char* undo;
    const char* line;  // the header's, after "Setpoints rows: "
    const char* outcome;
  };
  const Case cases[] = {
      {"stalls, then applies the write", "stall 1200", "stall 0", "the controller took 150 after the timeout",
       kLanded},
      {"never takes the write", "mute 1", "mute 0", "the controller did not take 150", kNotLanded},
  };
  startLink("cycle_ms = 50\ntimeout_ms = 300\ntakeover_ms = 1500\n", "item rows = holding 10 int16[2]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("hr", 10, {100, 7});
    ASSERT_TRUE(waitForEvents([&] {
      return !failing("rows") && rt->store().read("rows") == tarvo::Value(tarvo::Array{i16(100), i16(7)});
    }));
    const std::size_t before = auditLinesWith(*rt, "readBack").size();
    server.command(c.command);
    EXPECT_NE(writeFailure("rows", tarvo::Value(tarvo::Array{i16(150), i16(7)})), "");
    server.command(c.undo);
    ASSERT_TRUE(waitForEvents([&] { return auditLinesWith(*rt, "readBack").size() > before; }));
    const std::string line = link->takeoverLine();
    EXPECT_TRUE(line.starts_with(std::string("Setpoints rows: ") + c.line)) << line;
    const auto lines = auditLinesWith(*rt, "readBack");
    EXPECT_NE(lines.back().find("\"readBack\":\"" + std::string(c.outcome) + "\""), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("\"written\":[150,7]"), std::string::npos) << lines.back();
    EXPECT_EQ(server.get("hr", 10, 2), (std::vector<int>{c.outcome == kLanded ? 150 : 100, 7}));
  }
  // The header's words in the other panel languages, for the last case.
  const std::pair<const char*, const char*> worded[] = {
      {"de", "Sollwerte rows: die Steuerung hat 150 nicht übernommen "},
      {"ar", "القيم المطلوبة rows: لم تستلم وحدة التحكم 150 "},
  };
  for (const auto& [language, text] : worded) {
    SCOPED_TRACE(language);
    rt->languages().setLanguage(language);
    EXPECT_TRUE(link->takeoverLine().starts_with(text)) << link->takeoverLine();
  }
}

// Replaces each "{key}" of `text` by its value.
std::string filled(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

TEST_F(LinkTest, TheLinkStateIsWordedInThePanelLanguage) {
  struct Case {
    const char* language;
    const char* sent;
    const char* takenOver;
    const char* notTakenOver;
    const char* lost;  // {since}, {peer}
    const char* refused;
    // The header's: what was taken over and when ({at}), the loss in short.
    const char* sentLine;
    const char* takenOverLine;
    const char* notTakenOverLine;
  };
  const Case cases[] = {
      {"de", "gesendet", "übernommen", "nicht übernommen",
       "Verbindung plc unterbrochen seit {since}, neuer Versuch läuft: keine Verbindung zu {peer}: "
       "Connection refused",
       "Kanaldatei abgelehnt: Runtime/channels.txt:3: a: unknown type 'real' (int16, uint16, int32, "
       "uint32, float32, float64, bool)",
       "Sollwerte W1 gesendet {at}", "Sollwerte W1 übernommen {at}", "Sollwerte W1 nicht übernommen {at}"},
      {"en", "sent", "taken over", "not taken over",
       "Link plc lost since {since}, retrying: cannot connect to {peer}: Connection refused",
       "Channel file refused: Runtime/channels.txt:3: a: unknown type 'real' (int16, uint16, int32, "
       "uint32, float32, float64, bool)",
       "Setpoints W1 sent {at}", "Setpoints W1 taken over {at}", "Setpoints W1 not taken over {at}"},
      {"ar", "أُرسل", "استلمته وحدة التحكم", "لم تستلمه وحدة التحكم",
       "الاتصال plc مقطوع منذ {since}، جارٍ إعادة المحاولة: تعذر الاتصال بـ {peer}: Connection refused",
       "ملف القنوات مرفوض: Runtime/channels.txt:3: a: unknown type 'real' (int16, uint16, int32, "
       "uint32, float32, float64, bool)",
       "القيم المطلوبة W1 أُرسلت {at}", "القيم المطلوبة W1 استلمتها وحدة التحكم {at}",
       "القيم المطلوبة W1 لم تستلمها وحدة التحكم {at}"},
  };
  // The time of day a state was reached: this second or the one before.
  auto reachedJustNow = [](const std::string& line, const char* pattern) {
    const auto now = QDateTime::currentDateTime();
    for (const auto& t : {now, now.addSecs(-1)}) {
      if (line == filled(pattern, {{"at", t.toString(QStringLiteral("HH:mm:ss")).toStdString()}}))
        return true;
    }
    return false;
  };
  auto inEach = [&](const std::function<void(const Case&)>& check) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.language);
      rt->languages().setLanguage(c.language);
      check(c);
    }
  };

  startLink("cycle_ms = 50\ntimeout_ms = 300\ntakeover_ms = 400\n",
            std::string("item ") + kFlag + " = holding 0 int16\n");
  link->machineOfFlag = [](const std::string& item) { return item == kFlag ? "W1" : "?"; };
  ASSERT_TRUE(waitForEvents([&] { return !failing(kFlag); }));
  EXPECT_EQ(link->takeoverText(), "") << "no change flag set yet";
  EXPECT_EQ(link->takeoverLine(), "");
  ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
  inEach([&](const Case& c) {
    EXPECT_EQ(link->takeoverText(), c.sent);
    EXPECT_TRUE(reachedJustNow(link->takeoverLine(), c.sentLine)) << link->takeoverLine();
  });
  server.set("hr", 0, {0});
  ASSERT_TRUE(waitForEvents([&] { return link->takeover() == kTakenOver; }));
  inEach([&](const Case& c) {
    EXPECT_EQ(link->takeoverText(), c.takenOver);
    EXPECT_TRUE(reachedJustNow(link->takeoverLine(), c.takenOverLine)) << link->takeoverLine();
  });
  ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
  ASSERT_TRUE(waitForEvents([&] { return link->takeover() == kNotTakenOver; }));
  inEach([&](const Case& c) {
    EXPECT_EQ(link->takeoverText(), c.notTakenOver);
    EXPECT_TRUE(reachedJustNow(link->takeoverLine(), c.notTakenOverLine)) << link->takeoverLine();
  });

  // Gone for good: every try to connect is refused.
  const std::string peer = "127.0.0.1:" + std::to_string(server.port());
  server.kill();
  ASSERT_TRUE(waitForEvents([&] {
    const auto states = link->channelStates();
    return !states.front().up && states.front().loss.kind == Loss::Kind::NoConnection;
  }));
  const auto down = std::chrono::system_clock::to_time_t(link->channelStates().front().downSince);
  const std::string since =
      QDateTime::fromSecsSinceEpoch(down).toString(QStringLiteral("HH:mm:ss")).toStdString();
  inEach([&](const Case& c) {
    EXPECT_EQ(link->stateText(), filled(c.lost, {{"since", since}, {"peer", peer}}));
  });

  Link refused(*rt, nullptr);
  ASSERT_FALSE(
      refused.load("[channel plc]\nhost = 127.0.0.1\nitem a = holding 0 real\n", "Runtime/channels.txt"));
  inEach([&](const Case& c) { EXPECT_EQ(refused.stateText(), c.refused); });
}

TEST_F(LinkTest, EachChannelDownIsNamedInTheFilesOrder) {
  // The second channel's controller is gone before the link starts.
  ModbusServer gone;
  std::string why;
  ASSERT_TRUE(gone.start(0, why)) << why;
  const int gonePort = gone.port();
  gone.kill();
  startLink(
      "cycle_ms = 50\ntimeout_ms = 300\n",
      "item rate = holding 0 int16\n[channel spare]\nhost = 127.0.0.1\nport = " + std::to_string(gonePort) +
          "\ncycle_ms = 50\ntimeout_ms = 300\nitem other = holding 0 int16\n");
  auto lost = [&](std::size_t i) {
    const auto states = link->channelStates();
    return !states.at(i).up && states.at(i).loss.kind == Loss::Kind::NoConnection;
  };
  auto textOf = [&](std::size_t i, int port) {
    const auto state = link->channelStates().at(i);
    const auto down = std::chrono::system_clock::to_time_t(state.downSince);
    return "Link " + state.name + " lost since " +
           QDateTime::fromSecsSinceEpoch(down).toString(QStringLiteral("HH:mm:ss")).toStdString() +
           ", retrying: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused";
  };
  ASSERT_TRUE(waitForEvents([&] { return !failing("rate") && lost(1); }));
  EXPECT_EQ(link->stateText(), textOf(1, gonePort)) << "only the channel that is down";
  const int port = server.port();
  server.kill();
  ASSERT_TRUE(waitForEvents([&] { return lost(0) && lost(1); }));
  EXPECT_EQ(link->stateText(), textOf(0, port) + " · " + textOf(1, gonePort));
}

TEST_F(LinkTest, APanelProjectsOwnLinkTextsComeFirst) {
  folder.write("Runtime/texts_en.txt", "Link.Sent = on its way\nLink.Lost = %1 down (%2): %3\n");
  startLink("cycle_ms = 50\ntimeout_ms = 300\n", std::string("item ") + kFlag + " = holding 0 int16\n");
  rt->languages().load(folder.path());
  ASSERT_TRUE(waitForEvents([&] { return !failing(kFlag); }));
  ASSERT_EQ(writeFailure(kFlag, i16(1)), "");
  EXPECT_EQ(link->takeoverText(), "on its way");
  const std::string peer = "127.0.0.1:" + std::to_string(server.port());
  server.kill();
  ASSERT_TRUE(waitForEvents([&] {
    const auto states = link->channelStates();
    return !states.front().up && states.front().loss.kind == Loss::Kind::NoConnection;
  }));
  const std::string text = link->stateText();
  EXPECT_EQ(text.substr(0, 10), "plc down (") << text;
  EXPECT_TRUE(text.ends_with("): cannot connect to " + peer + ": Connection refused")) << text;
}

}  // namespace
}  // namespace panel::link
