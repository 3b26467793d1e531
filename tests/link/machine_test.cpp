// tarvo-machine as a server that holds, started by the test on the sample
// project: more connections than it holds (the ones past its cap are
// refused, it keeps serving), a client that drips its request beside one
// that polls (the poller is served throughout, the dripper dropped at the
// request deadline), and channel files that are no regular file (refused at
// once, as the panel refuses them).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine_process.h"
#include "panel/link/channels.h"
#include "panel/link/client.h"
#include "panel/link/server.h"
#include "support/run_command.h"
#include "support/scratch_folder.h"
#include "support/skip.h"
#include "support/wait_for.h"

namespace panel::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::Machine;

std::string machineBinary() {
  return Machine::bin("tarvo-machine");
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd == -1 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd != -1) ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed the connection (waiting up to `ms`).
bool closedByPeer(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c = 0;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// A client of the sample channel's first holding register on the machine.
ChannelDefinition probe(int port) {
  const ChannelFile f = parseChannelFile("[channel probe]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
                                         "\ntimeout_ms = 500\nitem a = holding 100 int16\n");
  return f.channels.front();
}

bool pollsOnce(int port, std::string& why) {
  ChannelClient c(probe(port));
  std::vector<ChannelClient::Reading> out;
  return c.connect(why) && c.poll(out, why) && out.size() == 1 && out.front().ok;
}

class MachineServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(machineBinary())) TARVO_SKIP_MISSING("no " + machineBinary());
    machine = std::make_unique<Machine>(std::filesystem::path(TARVO_BINARY_DIR) / "panel",
                                        std::vector<std::string>{"--steps", "1"});
    ASSERT_GT(machine->port(), 0) << machine->firstLine();
  }
  std::unique_ptr<Machine> machine;
};

TEST_F(MachineServerTest, MoreConnectionsThanItHoldsAreRefusedAndItServesOn) {
  constexpr int kConnections = 1100;
  constexpr int kHeld = 256;  // the documented cap
  // Room for the connections in this process.
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < kConnections + 100) {
    if (r.rlim_max < kConnections + 100)
      TARVO_SKIP_HERE("the hard limit of open files is " + std::to_string(r.rlim_max));
    r.rlim_cur = kConnections + 100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &r), 0);
  }
  std::vector<int> fds;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connectTo(machine->port());
    ASSERT_NE(fd, -1) << "connection " << i;
    fds.push_back(fd);
  }
  // The ones past the cap are closed by the machine; the others are held.
  int closed = 0;
  std::vector<bool> gone(fds.size(), false);
  tarvo::test::waitFor([&] {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!gone[i] && closedByPeer(fds[i], 0)) {
        gone[i] = true;
        ++closed;
      }
    }
    return closed >= kConnections - kHeld;
  });
  EXPECT_EQ(closed, kConnections - kHeld);
  EXPECT_TRUE(machine->running());
  std::string why;
  EXPECT_FALSE(pollsOnce(machine->port(), why)) << "the cap is reached";

  for (const int fd : fds) ::close(fd);
  EXPECT_TRUE(tarvo::test::waitFor([&] { return pollsOnce(machine->port(), why); })) << why;
}

TEST_F(MachineServerTest, AClientThatDripsItsRequestHoldsUpNobodyElse) {
  const int dripper = connectTo(machine->port());
  ASSERT_NE(dripper, -1);
  // Read holding register 100, one byte every 0.4 s: 4.8 s for the request.
  const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 100, 0, 1};
  const auto start = Clock::now();
  std::thread drip([&] {
    for (const std::uint8_t b : request) {
      if (::send(dripper, &b, 1, MSG_NOSIGNAL) != 1) return;
      if (closedByPeer(dripper, 400)) return;
    }
  });
  // Polled side by side: every poll is answered within its timeout.
  ChannelClient poller(probe(machine->port()));
  std::string why;
  ASSERT_TRUE(poller.connect(why)) << why;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    std::vector<ChannelClient::Reading> out;
    EXPECT_TRUE(poller.poll(out, why)) << why;
    std::this_thread::sleep_for(150ms);
  }
  drip.join();
  // Dropped at the request deadline (2 s), long before its last byte.
  EXPECT_TRUE(closedByPeer(dripper, 0));
  EXPECT_LT(Clock::now() - start, 4s);
  ::close(dripper);
}

// The idle time and the cap as the server's own limits, short: a silent
// client goes after its time, one that keeps asking stays.
TEST(RegisterServerTest, AnIdleClientIsDroppedAndABusyOneKept) {
  RegisterServer server("127.0.0.1", 0, TableSizes{0, 0, 200, 0}, ServerLimits{2, 300, 200});
  server.start();
  const int idle = connectTo(server.port());
  ASSERT_NE(idle, -1);
  ChannelClient busy(probe(server.port()));
  std::string why;
  ASSERT_TRUE(busy.connect(why)) << why;
  const auto start = Clock::now();
  bool dropped = false;
  while (Clock::now() - start < 2s) {
    std::vector<ChannelClient::Reading> out;
    ASSERT_TRUE(busy.poll(out, why)) << why;
    if (closedByPeer(idle, 100)) {
      dropped = true;
      break;
    }
  }
  EXPECT_TRUE(dropped);
  EXPECT_GE(Clock::now() - start, 250ms);
  EXPECT_TRUE(busy.connected());
  EXPECT_EQ(server.dropped(), 1U);
  ::close(idle);
}

// A connection the server dropped as idle is opened anew by the next
// request: a channel polled less often than the idle time keeps working.
TEST(RegisterServerTest, AClientDroppedAsIdleConnectsAgainForItsNextRequest) {
  RegisterServer server("127.0.0.1", 0, TableSizes{0, 0, 200, 0}, ServerLimits{4, 200, 200});
  server.start();
  ChannelClient client(probe(server.port()));
  std::string why;
  ASSERT_TRUE(client.connect(why)) << why;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::vector<ChannelClient::Reading> out;
    EXPECT_TRUE(client.poll(out, why)) << why;
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_GE(server.dropped(), 1U) << "the server dropped the client between its polls";
}

// The channel file as the panel reads it: each of these is refused at once
// with the reason, and nothing is served.
TEST(MachineChannelFileTest, AChannelFileThatIsNoRegularFileIsRefusedAtOnce) {
  if (!std::filesystem::exists(machineBinary())) TARVO_SKIP_MISSING("no " + machineBinary());
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;  // makes Runtime/channels.txt
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "Runtime/channels.txt"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
      {"over the size limit",
       [](const std::string& p) { std::ofstream(p) << std::string((std::size_t{1} << 20) + 1, '#'); },
       "Runtime/channels.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarvo::test::ScratchFolder folder;
    const std::string file = folder.folder("Runtime") + "/channels.txt";
    c.make(file);
    const auto start = Clock::now();
    // The outer timeout only keeps a hanging machine from holding up the
    // suite.
    const auto run = tarvo::test::runCommand("timeout 20 " + machineBinary() + " --panel " + folder.base());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    EXPECT_LT(Clock::now() - start, 10s);
  }
}

// The serial lines of a file as tarvo-machine takes them: --device for a
// file of one line only, and a device that is no serial line refused with
// the reason, nothing served.
TEST(MachineChannelFileTest, SerialLinesItCannotServeAreRefusedWithTheReason) {
  if (!std::filesystem::exists(machineBinary())) TARVO_SKIP_MISSING("no " + machineBinary());
  tarvo::test::ScratchFolder folder;
  const std::string notALine = folder.write("not-a-line", "x");
  auto channel = [](const std::string& name, const std::string& device) {
    return "[channel " + name + "]\nprotocol = modbus-rtu\ndevice = " + device + "\nitem " + name +
           " = holding 0 int16\n";
  };
  struct Case {
    const char* what;
    std::string channels;
    std::string device;  // --device; empty: none
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--device for two lines", channel("a", "/dev/ttyS8") + channel("b", "/dev/ttyS9"), notALine, 2,
       "--device " + notALine + " serves one serial line"},
      {"a regular file for the line", channel("a", notALine), "", 1,
       "cannot serve on " + notALine + ": not a serial line (no character device)"},
      {"a missing line", channel("a", folder.base() + "/missing"), "", 1, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.write("Runtime/channels.txt", c.channels);
    const std::string device = c.device.empty() ? "" : " --device " + c.device;
    const auto run =
        tarvo::test::runCommand("timeout 20 " + machineBinary() + device + " --panel " + folder.base());
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
  std::ifstream in(notALine);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x") << "nothing written to it";
}

}  // namespace
}  // namespace panel::link
