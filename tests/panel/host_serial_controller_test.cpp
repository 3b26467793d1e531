// The sample panel against its controller on a serial line: tarvo-machine
// serves the sample machines over Modbus RTU on one end of a pseudo-terminal
// pair (socat), the panel talks to them on the other through the channel
// file. The panel shows what it shows embedded, and what it writes reaches
// the controller.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "../link/machine_process.h"
#include "../link/modbus_server.h"
#include "../link/serial_pair.h"
#include "host_fixture.h"
#include "panel/link/link.h"
#include "support/skip.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;

using link::test::Machine;
using link::test::SerialPair;

class SerialControllerTest : public HostTest {};

TEST_F(SerialControllerTest, TheSampleRunsOverASerialLineAsItDoesEmbedded) {
  if (const std::string why = link::test::socatMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
  SerialPair line;
  ASSERT_TRUE(line.ready()) << "socat made no pseudo-terminal pair";

  // What the embedded simulation holds with the setpoints applied.
  const std::map<std::string, std::string> embedded = embeddedSampleItems();

  // The sample's channel on the panel's end of the line (a pseudo-terminal
  // takes no parity).
  const auto file = link::Link::fileOf(panel_);
  std::stringstream sample;
  sample << std::ifstream(file).rdbuf();
  const std::string serial = std::regex_replace(
      sample.str(), std::regex(R"(protocol = modbus-tcp\nhost = 127\.0\.0\.1\nport = \d+)"),
      "protocol = modbus-rtu\ndevice = " + line.a() + "\nbaud = 115200\nparity = none");
  ASSERT_NE(serial, sample.str()) << "the sample's channel names no TCP address any more";
  std::ofstream(file, std::ios::trunc) << serial;

  Machine machine(panel_, {"--steps", "0", "--device", line.b()});
  ASSERT_THAT(machine.firstLine(), ::testing::HasSubstr("items of channel machines (unit 1) on " + line.b()));

  Options o = options();
  o.controller = true;
  auto h = start(o);
  expectShownAsEmbedded(*h, embedded);
  if (HasFatalFailure()) return;

  // A write goes out and is confirmed by the controller; its simulation
  // takes the value, and the next polls read it back over the line.
  tarvo::Value rows = h->readItem(n::dreh("W3"));
  rows.element(2) = tarvo::Value(static_cast<std::int16_t>(333));
  h->writeItem(n::dreh("W3"), rows);
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
  const auto seq = h->controllerLink()->requests();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (h->controllerLink()->requests() < seq + 20 && std::chrono::steady_clock::now() < deadline) {
    PanelHost::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(tarvo::CInt(h->readItem(n::dreh("W3")).element(2)), 333);
  EXPECT_TRUE(h->controllerLink()->current(n::dreh("W3")));
  EXPECT_FALSE(h->controllerLink()->lost()) << h->controllerLink()->stateText();
}

}  // namespace
}  // namespace panel::host::testing
