// The panel against its controller in another process: tarvo-machine serves
// the sample machines over Modbus TCP on a free loopback port, the panel
// talks to it through the channel file. The page is the embedded one, and
// the entry cycle reaches the controller's registers.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "../link/machine_process.h"
#include "../link/modbus_server.h"
#include "host_fixture.h"
#include "panel/errors/error_server.h"
#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/input_mask.h"
#include "panel/family/report_list.h"
#include "panel/host/container.h"
#include "panel/link/client.h"
#include "panel/link/link.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/screens/info_screen.h"
#include "panel/screens/runtime_keys.h"
#include "support/run_command.h"
#include "support/skip.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;

using link::test::Machine;

class ControllerTest : public HostTest {
 protected:
  // Starts tarvo-machine on the panel copy and points its channel file at it.
  void startMachine(const std::vector<std::string>& extra) {
    machine = std::make_unique<Machine>(panel_, extra);
    ASSERT_GT(machine->port(), 0) << machine->firstLine();
    const auto file = link::Link::fileOf(panel_);
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    const std::string text = std::regex_replace(s.str(), std::regex(R"(\nport = \d+)"),
                                                "\nport = " + std::to_string(machine->port()));
    std::ofstream(file, std::ios::trunc) << text;
  }
  // The machine's holding registers, read directly.
  std::vector<int> registers(int address, int count) {
    const link::ChannelClient::Reading r =
        readAt(machine->port(), link::ChannelDefinition{}.unit, address, count);
    if (!r.ok) {
      ADD_FAILURE() << r.reason;
      return {};
    }
    std::vector<int> v;
    for (const auto& e : r.value.array()) v.push_back(tarvo::CInt(e));
    return v;
  }
  // One read from a port and unit, as the panel makes it.
  static link::ChannelClient::Reading readAt(int port, int unit, int address, int count) {
    link::ChannelDefinition d;
    d.host = "127.0.0.1";
    d.port = port;
    d.unit = unit;
    link::ItemMapping m;
    m.name = "r";
    m.address = address;
    m.count = count;
    d.items.push_back(m);
    link::ChannelClient c(d);
    std::string why;
    std::vector<link::ChannelClient::Reading> out;
    if (!c.connect(why) || !c.poll(out, why) || out.empty()) return {nullptr, false, {}, why};
    return out.front();
  }

  std::unique_ptr<Machine> machine;
};

TEST_F(ControllerTest, TarvoMachineRefusesAChannelFileInErrorWithFileLineAndReason) {
  std::ofstream(link::Link::fileOf(panel_), std::ios::app) << "item x = holding 0 int24\n";
  const auto r =
      tarvo::test::runCommand(Machine::bin("tarvo-machine") + " --port 0 --panel '" + panel_.string() + "'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, ::testing::MatchesRegex(".*Runtime/channels.txt:[0-9]+: x: unknown type 'int24'.*"));
}

// The sample's channel file split up: W1 on a port of its own, W2 and W3
// behind one port as units 1 and 2 (as behind a gateway).
std::string splitChannels(const std::string& sample) {
  std::string w[4];
  std::istringstream in(sample);
  for (std::string line; std::getline(in, line);) {
    for (int n = 1; n <= 3; ++n) {
      if (line.starts_with("item Ch1.W" + std::to_string(n) + "_")) w[n] += line + "\n";
    }
  }
  auto channel = [](const char* name, int port, int unit, const std::string& items) {
    return std::string("[channel ") + name + "]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
           "\nunit = " + std::to_string(unit) + "\n" + items;
  };
  return channel("w1", 5020, 1, w[1]) + channel("w2", 5021, 1, w[2]) + channel("w3", 5021, 2, w[3]);
}

TEST_F(ControllerTest, TarvoMachineServesEveryChannelOnItsPortAndUnit) {
  // What the embedded simulation holds with the setpoints applied.
  const std::map<std::string, std::string> embedded = embeddedSampleItems();
  const auto file = link::Link::fileOf(panel_);
  std::stringstream sample;
  sample << std::ifstream(file).rdbuf();
  std::ofstream(file, std::ios::trunc) << splitChannels(sample.str());

  machine = std::make_unique<Machine>(panel_, std::vector<std::string>{"--steps", "0"}, 3);
  const int own = machine->portOf("w1");
  const int shared = machine->portOf("w2");
  ASSERT_GT(own, 0) << ::testing::PrintToString(machine->lines());
  ASSERT_GT(shared, 0) << ::testing::PrintToString(machine->lines());
  EXPECT_NE(own, shared);
  EXPECT_EQ(machine->portOf("w3"), shared) << "one server for the units of one port";

  // What a client of each port and unit finds there.
  struct Read {
    const char* what;
    int port, unit, address;
    std::string failure;  // empty: read
  };
  const Read reads[] = {
      {"W1 on its own port", own, 1, 100, ""},
      {"W2 as unit 1", shared, 1, 200, ""},
      {"W3 as unit 2", shared, 2, 300, ""},
      {"W3's registers are not unit 1's", shared, 1, 300, "Illegal data address"},
      {"no controller behind unit 9", shared, 9, 200, "Target device failed to respond"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.what);
    const auto got = readAt(r.port, r.unit, r.address, 16);
    ASSERT_NE(got.item, nullptr) << got.reason;
    EXPECT_EQ(got.ok, r.failure.empty()) << got.reason;
    if (!r.failure.empty()) {
      EXPECT_THAT(got.reason, ::testing::HasSubstr(r.failure));
    }
  }

  // The panel through all three channels shows what it shows embedded.
  std::ofstream(file, std::ios::trunc)
      << std::regex_replace(std::regex_replace(splitChannels(sample.str()), std::regex("port = 5020"),
                                               "port = " + std::to_string(own)),
                            std::regex("port = 5021"), "port = " + std::to_string(shared));
  Options o = options();
  o.controller = true;
  auto h = start(o);
  expectShownAsEmbedded(*h, embedded);
  // A write to the unit behind the shared port reaches that unit.
  tarvo::Value rows = h->readItem(n::dreh("W3"));
  rows.element(2) = tarvo::Value(static_cast<std::int16_t>(333));
  h->writeItem(n::dreh("W3"), rows);
  const auto after = readAt(shared, 2, 300, 16);
  ASSERT_TRUE(after.ok) << after.reason;
  EXPECT_EQ(tarvo::CInt(after.value.element(2)), 333);
}

TEST_F(ControllerTest, TarvoMachineRefusesPortsItCannotServeAsTheFileSays) {
  const auto file = link::Link::fileOf(panel_);
  std::stringstream sample;
  sample << std::ifstream(file).rdbuf();
  const std::string split = splitChannels(sample.str());
  struct Case {
    const char* what;
    std::string channels;
    const char* port;  // --port
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"one port for two addresses", split, "6000", 2, "--port 6000 serves one controller address"},
      {"one port of two hosts",
       std::regex_replace(split, std::regex("host = 127.0.0.1\nport = 5021"),
                          "host = 127.0.0.2\nport = 5020"),
       nullptr, 1, "channels w1 and w2 name port 5020 of two hosts (127.0.0.1, 127.0.0.2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::trunc) << c.channels;
    const std::string port = c.port != nullptr ? std::string(" --port ") + c.port : "";
    const auto r =
        tarvo::test::runCommand(Machine::bin("tarvo-machine") + port + " --panel '" + panel_.string() + "'");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.says));
  }
}

TEST_F(ControllerTest, TheScreenshotThroughTheLinkIsTheEmbeddedPage) {
  // Both run the machines up for ten steps from the applied setpoints.
  startMachine({"--steps", "10"});
  const auto linked = panel_ / "linked.png";
  const auto embedded = panel_ / "embedded.png";
  const std::string panel = " --panel '" + panel_.string() + "' --screenshot '";
  const auto a =
      tarvo::test::runCommand(Machine::bin("tarvo-panel") + " --controller" + panel + linked.string() + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  const auto b = tarvo::test::runCommand(Machine::bin("tarvo-panel") + panel + embedded.string() + "'");
  ASSERT_EQ(b.status, 0) << b.out;
  const QImage x(QString::fromStdString(linked.string()));
  const QImage y(QString::fromStdString(embedded.string()));
  ASSERT_FALSE(x.isNull());
  ASSERT_EQ(x.size(), y.size());
  // Everything but the header's clock, which tells the second of each run.
  const QRect clock(x.width() / 2, 0, x.width() / 2, x.height() / 10);
  int differing = 0;
  for (int yy = 0; yy < x.height(); ++yy) {
    for (int xx = 0; xx < x.width(); ++xx) {
      if (!clock.contains(xx, yy) && x.pixel(xx, yy) != y.pixel(xx, yy)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(ControllerTest, TheEntryCycleThroughTheLinkChangesTheControllersRegisters) {
  startMachine({});
  Options o = options();
  o.controller = true;
  // The header's texts looked for below are the English ones.
  o.language = "en";
  auto h = start(o);
  ASSERT_NE(h->controllerLink(), nullptr);
  EXPECT_EQ(h->simulatedMachine(), nullptr);
  EXPECT_FALSE(h->controllerLink()->lost()) << h->controllerLink()->stateText();
  const std::string m = h->control()->view().MaschinenBez;
  ASSERT_EQ(m, "W1");
  EXPECT_EQ(registers(100, 16)[4], tarvo::CInt(h->readItem(n::dreh(m)).element(4)));

  click(h->componentWidget("Sollwert", 5));
  h->processEvents();
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->open());
  for (const char* k : {"C", "2", "7", "0", "OK"}) {
    bool pressed = false;
    for (QPushButton* b : mask->keys()) {
      if (b->text().toStdString() == k) {
        click(b);
        pressed = true;
        break;
      }
    }
    ASSERT_TRUE(pressed) << k;
  }
  click(mask->keys().back());
  h->processEvents();
  auto* footer = dynamic_cast<family::Footer*>(h->component("Fußzeile"));
  ASSERT_NE(footer, nullptr);
  ASSERT_TRUE(footer->key(10).enabled);
  click(h->componentWidget("Fußzeile"), footer->keyRect(10).center());
  h->processEvents();

  // The controller holds the new setpoint; the panel says it was sent, then
  // that the controller took it over (it resets the flag on its next step).
  EXPECT_EQ(registers(100, 16)[4], 270);
  auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(h->controllerLink()->takeover(), link::kSent);
  EXPECT_TRUE(header->takeover().starts_with("Setpoints W1 sent ")) << header->takeover();
  ASSERT_TRUE(waitForEvents([&] { return h->controllerLink()->takeover() == link::kTakenOver; }));
  EXPECT_TRUE(header->takeover().starts_with("Setpoints W1 taken over ")) << header->takeover();
  EXPECT_EQ(registers(132, 1), std::vector<int>{0});
  std::stringstream audit;
  audit << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
  EXPECT_THAT(audit.str(), ::testing::HasSubstr("\"takeover\":\"taken over\""));
  EXPECT_TRUE(h->errorReports().empty()) << h->errorReports().front().message;
}

// A controller that keeps less than it was given (tarvo-machine --clamp):
// the flag is reset, but the read-back finds row 4 at the clamp.
TEST_F(ControllerTest, AClampingControllerLeavesTheChangeNotTakenOver) {
  startMachine({"--clamp", "385"});
  Options o = options();
  o.controller = true;
  o.language = "en";
  auto h = start(o);
  ASSERT_NE(h->controllerLink(), nullptr);
  click(h->componentWidget("Sollwert", 4));
  h->processEvents();
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske"));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->open());
  for (const char* k : {"C", "3", "9", "0", "OK"}) {
    for (QPushButton* b : mask->keys()) {
      if (b->text().toStdString() == k) {
        click(b);
        break;
      }
    }
  }
  click(mask->keys().back());
  h->processEvents();
  auto* footer = dynamic_cast<family::Footer*>(h->component("Fußzeile"));
  ASSERT_NE(footer, nullptr);
  click(h->componentWidget("Fußzeile"), footer->keyRect(10).center());
  h->processEvents();
  EXPECT_EQ(registers(100, 16)[3], 390) << "written as entered";

  ASSERT_TRUE(waitForEvents([&] { return h->controllerLink()->takeover() != link::kSent; }));
  EXPECT_EQ(h->controllerLink()->takeover(), link::kNotTakenOver);
  EXPECT_EQ(registers(100, 16)[3], 385);
  auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->takeover().starts_with("Setpoints W1 not taken over ")) << header->takeover();
  EXPECT_TRUE(header->takeover().ends_with(": the controller holds 385 for row 4")) << header->takeover();
  std::stringstream audit;
  audit << std::ifstream(panel_ / "Log" / "audit.jsonl").rdbuf();
  EXPECT_THAT(audit.str(),
              ::testing::HasSubstr("\"takeover\":\"not taken over: the controller holds 385 for row 4\""));
}

TEST_F(ControllerTest, TheHeaderAndTheInformationTellTheLostLinkInThePanelLanguage) {
  startMachine({});
  Options o = options();
  o.controller = true;
  auto h = start(o);
  screens::RuntimeKeys keys(*h);
  ASSERT_TRUE(keys.press(1));
  ASSERT_NE(keys.infoScreen(), nullptr);
  EXPECT_EQ(keys.infoScreen()->lineValue(QStringLiteral("Verbindung")),
            QStringLiteral("Steuerung antwortet"));
  // The sample panel speaks German: so does the takeover of a change.
  h->writeItem(n::drehAender("W1"), tarvo::Value(static_cast<std::int16_t>(1)));
  h->processEvents();
  auto* first = dynamic_cast<family::PanelHeader*>(h->component("Header"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->takeover().starts_with("Sollwerte W1 gesendet ")) << first->takeover();
  ASSERT_TRUE(waitForEvents([&] { return first->takeover().starts_with("Sollwerte W1 übernommen "); }))
      << first->takeover();

  const std::string peer = "127.0.0.1:" + std::to_string(machine->port());
  machine.reset();
  link::Link& l = *h->controllerLink();
  ASSERT_TRUE(waitForEvents([&] {
    const auto states = l.channelStates();
    return !states.front().up && states.front().loss.kind == link::Loss::Kind::NoConnection;
  }));
  const auto down = std::chrono::system_clock::to_time_t(l.channelStates().front().downSince);
  const std::string since =
      QDateTime::fromSecsSinceEpoch(down).toString(QStringLiteral("HH:mm:ss")).toStdString();

  struct Case {
    const char* language;
    const char* caption;  // of the link's line on the information screen
    std::string lost;
  };
  const Case cases[] = {
      {"ar", "الاتصال",
       "الاتصال machines مقطوع منذ " + since + "، جارٍ إعادة المحاولة: تعذر الاتصال بـ " + peer +
           ": Connection refused"},
      {"en", "Link",
       "Link machines lost since " + since + ", retrying: cannot connect to " + peer +
           ": Connection refused"},
      {"de", "Verbindung",
       "Verbindung machines unterbrochen seit " + since + ", neuer Versuch läuft: keine Verbindung zu " +
           peer + ": Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    keys.switchLanguage(c.language);
    h->processEvents();
    auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->linkLost(), c.lost);
    ASSERT_NE(keys.infoScreen(), nullptr);
    EXPECT_EQ(keys.infoScreen()->lineValue(QString::fromUtf8(c.caption)).toStdString(), c.lost);
  }
  // A switch that does not start the page again (a change is pending) words
  // the header anew too.
  h->runtime().languages().setLanguage("en");
  auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->linkLost(), cases[1].lost);
}

// The panel against a Modbus server nobody here wrote, holding the sample
// machine W3's registers: four input and four output rows in its second
// column.
class RowsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (const std::string why = link::test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
    fill();
  }
  void TearDown() override { server.kill(); }

  // W3 from holding register 300: 16 setpoints, 8 inputs, 8 outputs, flags.
  void fill() {
    std::vector<int> v;
    v.reserve(32);
    for (int i = 0; i < 16; ++i) v.push_back(100 + i);
    for (int i = 0; i < 8; ++i) v.push_back(50 + i);
    for (int i = 0; i < 8; ++i) v.push_back(70 + i);
    server.set("hr", 300, v);
  }
  // Points the channel file at the server; `edit` changes its text first.
  void pointAtServer(const std::function<std::string(const std::string&)>& edit = nullptr) {
    const auto file = link::Link::fileOf(panel_);
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    std::string text = std::regex_replace(s.str(), std::regex(R"(\nport = \d+)"),
                                          "\nport = " + std::to_string(server.port()));
    if (edit) text = edit(text);
    std::ofstream(file, std::ios::trunc) << text;
  }
  std::unique_ptr<PanelHost> startPanel() {
    Options o = options();
    o.controller = true;
    o.machine = 3;
    return start(o);
  }
  static runtime::InputField* row(PanelHost& h, int r) {
    return dynamic_cast<runtime::InputField*>(h.component("Sollwert", r));
  }
  // The rows marked as not current.
  static std::vector<int> notCurrent(PanelHost& h) {
    std::vector<int> out;
    for (const int r : tarvo::kZeilen) {
      if (auto* f = row(h, r); f != nullptr && f->notCurrent()) out.push_back(r);
    }
    return out;
  }
  // The colour the field shows at its leading top corner.
  static QColor corner(QWidget* w) { return w->grab().toImage().pixelColor(2, 2); }

  link::test::ModbusServer server;
};

const std::vector<int> kAllRows = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 27, 28};

TEST_F(RowsTest, RowsOfAControllerThatIsAwayAreMarkedUntilFreshValuesArrive) {
  pointAtServer();
  auto h = startPanel();
  ASSERT_EQ(h->control()->view().MaschinenBez, "W3");
  EXPECT_EQ(notCurrent(*h), std::vector<int>{});
  ASSERT_NE(row(*h, 1), nullptr);
  EXPECT_EQ(row(*h, 1)->displayText(), "100");
  EXPECT_EQ(corner(row(*h, 1)), QColor(Qt::white));

  struct Case {
    const char* what;
    std::function<void()> away;
    std::function<void()> back;
  };
  const int port = server.port();
  const Case cases[] = {
      {"stopped and continued", [&] { server.pause(); }, [&] { server.resume(); }},
      {"killed and started again", [&] { server.kill(); },
       [&] {
         std::string why;
         ASSERT_TRUE(server.start(port, why)) << why;
         fill();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.away();
    ASSERT_TRUE(waitForEvents([&] { return notCurrent(*h) == kAllRows; }))
        << ::testing::PrintToString(notCurrent(*h));
    // The old value stays readable, grey, with the marker beside it.
    EXPECT_EQ(row(*h, 1)->displayText(), "100");
    EXPECT_EQ(corner(row(*h, 1)), QColor(0xE0, 0x8C, 0x00));
    EXPECT_EQ(corner(row(*h, 25)), QColor(0xE0, 0x8C, 0x00));
    c.back();
    ASSERT_TRUE(waitForEvents([&] { return notCurrent(*h).empty(); }))
        << ::testing::PrintToString(notCurrent(*h));
    EXPECT_EQ(corner(row(*h, 1)), QColor(Qt::white));
  }
}

TEST_F(RowsTest, OnlyTheRowsOfAnItemTheControllerRefusesAreMarked) {
  // W3's outputs at an address the server does not have.
  pointAtServer([](const std::string& text) {
    return std::regex_replace(text, std::regex(R"(<\.mW3_dreh_zi> = holding 324)"),
                              "<.mW3_dreh_zi> = holding 995");
  });
  auto h = startPanel();
  EXPECT_EQ(notCurrent(*h), (std::vector<int>{25, 26, 27, 28}));
  EXPECT_FALSE(h->controllerLink()->lost()) << "the controller answers the rest";
}

// The keypad takes a fraction for a row whose controller item holds one and
// refuses it for one of whole numbers, as the channel file types the item.
// The setpoints here are float32 at an address the server does not have:
// never read, their fields keep the project's whole start values.
TEST_F(RowsTest, TheKeypadTakesAFractionWhereTheControllersItemHoldsOne) {
  pointAtServer([](const std::string& text) {
    return std::regex_replace(text, std::regex(R"(<\.mW3_dreh> = holding 300 int16\[16\])"),
                              "<.mW3_dreh> = holding 990 float32[16]");
  });
  auto h = startPanel();
  ASSERT_EQ(notCurrent(*h), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}))
      << "the setpoints are never read";
  ASSERT_EQ(h->runtime().store().numberKind(row(*h, 1)->boundItem()), runtime::NumberKind::Integer);
  auto* mask = dynamic_cast<family::InputMask*>(h->component("Eingabemaske", 0));
  ASSERT_NE(mask, nullptr);
  ASSERT_TRUE(mask->wholeNumbersOnly);
  struct Case {
    int row;
    bool whole;
  };
  // 1 and 16: float32 setpoints; 21: an input (int16); 25: an output (int16).
  for (const Case c : {Case{1, false}, Case{16, false}, Case{21, true}, Case{25, true}}) {
    SCOPED_TRACE(c.row);
    ASSERT_NE(row(*h, c.row), nullptr);
    EXPECT_EQ(mask->wholeNumbersOnly(row(*h, c.row)), c.whole);
  }
}

// Every kind of value the page shows (gauge, angle, a setpoint row, an output
// row) says whether it is the machine's value now: while the controller
// stopped answering (stale), is gone (failing), was never reached, or gives
// no number (NaN, an infinity), no value looks live; the first fresh value
// takes the marking away.
TEST_F(RowsTest, NoShownValueLooksCurrentWhileItsItemIsNot) {
  using runtime::ValueState;
  const std::string dash = runtime::kNoValueText;
  const int port = server.port();
  // W3's live values, setpoints and outputs as float32, elsewhere.
  const auto floats = [](const std::string& text) {
    std::string t = text;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"(<\.mW3_dreh> = holding 300 int16\[16\])", "<.mW3_dreh> = holding 400 float32[16]"},
             {R"(<\.mW3_dreh_zi> = holding 324 int16\[8\])", "<.mW3_dreh_zi> = holding 440 float32[8]"},
             {R"(<\.mW3_drehstop> = holding 334 int16)", "<.mW3_drehstop> = holding 460 float32"},
             {R"(<\.mW3_drehzahl> = holding 336 int16)", "<.mW3_drehzahl> = holding 462 float32"}})
      t = std::regex_replace(t, std::regex(from), to);
    return t;
  };
  // The float32 registers all holding one value, given as its two words.
  const auto fillFloats = [&](int high, int low) {
    std::vector<int> v;
    for (int i = 0; i < 32; ++i) v.insert(v.end(), {high, low});
    server.set("hr", 400, v);
  };
  const auto restart = [&] {
    std::string why;
    ASSERT_TRUE(server.start(port, why)) << why;
    fill();
  };
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> edit;
    std::function<void()> before;  // before the panel starts
    std::function<void()> away;
    ValueState awayState;
    std::function<void()> back;
  };
  const Case cases[] = {
      {"stale: the controller stopped", nullptr, nullptr, [&] { server.pause(); }, ValueState::Old,
       [&] { server.resume(); }},
      {"failing: the controller is gone", nullptr, nullptr, [&] { server.kill(); }, ValueState::Old, restart},
      {"never read: no controller at the start", nullptr, [&] { server.kill(); }, nullptr, ValueState::None,
       restart},
      {"NaN", floats, [&] { fillFloats(0x4140, 0); }, [&] { fillFloats(0x7FC0, 0); }, ValueState::None,
       [&] { fillFloats(0x4140, 0); }},
      {"infinity", floats, [&] { fillFloats(0x4140, 0); }, [&] { fillFloats(0xFF80, 0); }, ValueState::None,
       [&] { fillFloats(0x4140, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (server.pid() <= 0) restart();
    pointAtServer(c.edit);
    if (c.before) c.before();
    auto h = startPanel();
    auto* gauge = dynamic_cast<family::Gauge*>(h->component("Tacho", 1));
    auto* angle = dynamic_cast<PlainLabel*>(h->componentWidget("Drehwinkel"));
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(row(*h, 1), nullptr);
    ASSERT_NE(row(*h, 25), nullptr);
    struct Shown {
      const char* what;
      std::function<ValueState()> state;
      std::function<std::string()> text;
      QWidget* widget;
    };
    const Shown shown[] = {
        {"gauge", [&] { return gauge->valueState(); }, [&] { return gauge->shownDigits(); }, gauge},
        {"angle", [&] { return angle->valueState(); }, [&] { return angle->shownCaption(); }, angle},
        {"setpoint row", [&] { return row(*h, 1)->valueState(); }, [&] { return row(*h, 1)->shownText(); },
         row(*h, 1)},
        {"output row", [&] { return row(*h, 25)->valueState(); }, [&] { return row(*h, 25)->shownText(); },
         row(*h, 25)},
    };
    // The cycle and the setpoints read again, as the control does after a
    // discard, until every value is in `state`.
    const auto reach = [&](ValueState state) {
      return waitForEvents([&] {
        h->tick();
        h->control()->WerteLesen();
        return std::ranges::all_of(shown, [&](const Shown& v) { return v.state() == state; });
      });
    };
    // The amber corner: the gauge's at the top left of its dial's square.
    const auto cornered = [](QWidget* w) {
      const QImage img = w->grab().toImage();
      const int side = std::min(img.width(), img.height());
      const QPoint at = dynamic_cast<family::Gauge*>(w) != nullptr
                            ? QPoint((img.width() - side) / 2 + 4, (img.height() - side) / 2 + 4)
                            : QPoint(2, 2);
      return img.pixelColor(at) == runtime::kNotCurrentAmber;
    };
    std::map<std::string, std::string> live;
    if (c.away) {
      ASSERT_TRUE(reach(ValueState::Current)) << "fresh at the start";
      for (const auto& v : shown) {
        live[v.what] = v.text();
        EXPECT_NE(live[v.what], dash) << v.what;
        EXPECT_FALSE(cornered(v.widget)) << v.what;
      }
      c.away();
    }
    ASSERT_TRUE(reach(c.awayState));
    for (const auto& v : shown) {
      SCOPED_TRACE(v.what);
      // An old value stays readable beside its mark; no value is a dash.
      EXPECT_EQ(v.text(), c.awayState == ValueState::Old ? live[v.what] : dash);
      EXPECT_TRUE(cornered(v.widget));
    }
    EXPECT_NE(gauge->digitColor(), QColor(Qt::black));
    EXPECT_EQ(gauge->needleShown(), c.awayState == ValueState::Old);
    EXPECT_NE(row(*h, 1)->shownColor(), QColor(Qt::black));
    c.back();
    ASSERT_TRUE(reach(ValueState::Current)) << "back";
    for (const auto& v : shown) {
      SCOPED_TRACE(v.what);
      EXPECT_NE(v.text(), dash);
      EXPECT_FALSE(cornered(v.widget));
    }
    EXPECT_EQ(gauge->digitColor(), QColor(Qt::black));
    EXPECT_TRUE(gauge->needleShown());
  }
}

// A pending entry keeps its green while its machine item is not current:
// the corner is added, the operator's value is not greyed out as an old one.
TEST_F(RowsTest, APendingEntryStaysDistinctFromAStaleValue) {
  pointAtServer();
  auto h = startPanel();
  runtime::InputField* pending = row(*h, 1);
  runtime::InputField* old = row(*h, 2);
  ASSERT_NE(pending, nullptr);
  ASSERT_NE(old, nullptr);
  // What an accepted entry leaves: the operator's value in green.
  pending->setValue(tarvo::Value(std::int16_t{99}));
  pending->setForeColor(runtime::kOperatorGreen);
  server.kill();
  ASSERT_TRUE(waitForEvents([&] { return old->notCurrent() && pending->notCurrent(); }));
  EXPECT_EQ(pending->shownText(), "99");
  EXPECT_EQ(pending->shownColor(), runtime::toQColor(runtime::kOperatorGreen));
  EXPECT_NE(old->shownColor(), pending->shownColor());
  EXPECT_EQ(corner(pending), runtime::kNotCurrentAmber);
}

// The header with the link lost, at each panel size and in each language:
// the state in at least 12 pixels, 4.5:1 on the bar, in at most two lines
// within its place beside who is logged in, and never cut: it shows the
// whole state or its first clauses, whole, without an ellipsis (the rest is
// on the information screen). The screenshots are kept in the build folder.
TEST_F(HostTest, TheLostLinkReadsInTheHeaderAtEverySizeAndLanguage) {
  // The sample's channel at a loopback port nobody listens on.
  const auto file = link::Link::fileOf(panel_);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  std::ofstream(file, std::ios::trunc)
      << std::regex_replace(text.str(), std::regex(R"(\nport = \d+)"), "\nport = 1");
  const std::filesystem::path shots = std::filesystem::path(TARVO_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(shots);
  const auto simplified = [](const QString& s) { return s.simplified(); };
  for (const int resolution : {800, 1024, 1280}) {
    for (const char* language : {"de", "en", "ar"}) {
      SCOPED_TRACE(std::to_string(resolution) + " " + language);
      Options o = options();
      o.controller = true;
      o.resolution = resolution;
      o.language = language;
      auto h = start(o);
      auto* header = dynamic_cast<family::PanelHeader*>(h->component("Header"));
      ASSERT_NE(header, nullptr);
      ASSERT_FALSE(header->linkLost().empty());
      const QImage shot = h->render();
      shot.save(QString::fromStdString(
          (shots / ("header-link-lost-" + std::to_string(resolution) + "-" + language + ".png")).string()));

      EXPECT_GE(QFontInfo(header->bandFont()).pixelSize(), 12);
      const std::vector<QString> lines = header->linkLines();
      ASSERT_FALSE(lines.empty());
      EXPECT_LE(lines.size(), 2U);
      const QFontMetrics m(header->bandFont());
      const QRect area = header->linkArea();
      EXPECT_TRUE(header->rect().contains(area));
      EXPECT_FALSE(area.intersects(header->userRect())) << "clear of who is logged in";
      EXPECT_GE(header->userRect().height(), m.height());
      EXPECT_GE(area.height(), m.height() * static_cast<int>(lines.size()));
      QString shown;
      for (const QString& l : lines) {
        EXPECT_LE(m.horizontalAdvance(l), area.width()) << l.toStdString();
        shown += (shown.isEmpty() ? "" : " ") + l;
      }
      const QString state = simplified(QString::fromStdString(header->linkLost()));
      shown = simplified(shown);
      EXPECT_FALSE(shown.contains(QChar(0x2026))) << "no ellipsis";
      ASSERT_TRUE(state.startsWith(shown)) << shown.toStdString();
      const QString rest = state.mid(shown.size());
      EXPECT_TRUE(rest.isEmpty() || rest.startsWith(",") || rest.startsWith(QChar(0x060C)) ||
                  rest.startsWith(":") || rest.startsWith(" ·"))
          << "ends at a clause: " << rest.toStdString();
      EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral(R"(\d\d:\d\d:\d\d)"))))
          << "the time of the loss is shown: " << shown.toStdString();

      // In the picture: the bar behind the text and the text's colour on it.
      const QPoint at = header->mapTo(h->panel(), area.topLeft());
      const QColor bar = shot.pixelColor(at + QPoint(0, 0));
      EXPECT_EQ(bar, family::PanelHeader::kBar);
      EXPECT_GE(runtime::contrastRatio(header->linkColor(), bar), 4.5);
      int inked = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          if (shot.pixelColor(header->mapTo(h->panel(), QPoint(x, y))) == header->linkColor()) ++inked;
        }
      }
      EXPECT_GT(inked, 50) << "the state is drawn in its colour";
    }
  }
}

// The control's reports with its controller gone, as the operator's list
// shows them: each failing read once, with its count, the type mismatch of
// every step after it beneath it; all of them in the log as before.
TEST_F(HostTest, AFailingReadEveryCycleIsOneLineWithItsFollowOnsBeneath) {
  const auto file = link::Link::fileOf(panel_);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  std::ofstream(file, std::ios::trunc)
      << std::regex_replace(text.str(), std::regex(R"(\nport = \d+)"), "\nport = 1");
  // Only this run's log.
  std::filesystem::remove_all(panel_ / "Log");
  Options o = options();
  o.controller = true;
  auto h = start(o);
  constexpr int kTicks = 40;
  h->tick(kTicks);
  const errors::ErrorServer& server = h->panelErrorServer();
  const std::int64_t reports = server.countSinceStart();
  const std::vector<family::ReportLine> lines = family::groupReports(h->runtime(), server);
  std::map<std::string, const family::ReportLine*> by;
  for (const auto& l : lines) by[l.procedure] = &l;
  EXPECT_EQ(by.size(), lines.size()) << "one line per procedure";
  ASSERT_TRUE(by.contains("WerteZykLesen"));
  EXPECT_EQ(by["WerteZykLesen"]->count, kTicks + 1) << "each cycle, and the display start";
  ASSERT_TRUE(by.contains("WerteLesen"));
  const family::ReportLine& read = *by["WerteLesen"];
  EXPECT_EQ(read.number, tarvo::fehler::Geraet);
  ASSERT_FALSE(read.followOns.empty());
  EXPECT_TRUE(std::ranges::any_of(read.followOns, [](const auto& f) { return f.number == 13; }))
      << "the type mismatch of the rows after the failed read";
  std::int64_t shown = 0;
  for (const auto& l : lines) shown += l.count + l.followOnCount;
  EXPECT_EQ(shown, reports) << "every report stands in a line";

  // The log still holds each of them: a line, or the count of its repeats.
  h.reset();
  std::ifstream log(panel_ / "Log" / "errors.jsonl");
  std::int64_t logged = 0;
  for (std::string line; std::getline(log, line);) {
    const std::smatch m = [&] {
      std::smatch r;
      std::regex_search(line, r, std::regex(R"("repeated":(\d+))"));
      return r;
    }();
    logged += m.empty() ? 1 : std::stoll(m[1]);
  }
  EXPECT_EQ(logged, reports);
}

}  // namespace
}  // namespace panel::host::testing
