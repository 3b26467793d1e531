// Closing the panel's window as the window system does it (the platform
// window's close, which Qt delivers as the window manager's close event) on
// the real top-level window, with the real close prompt and message boxes
// answered as an operator would, and the event loop running: the loop ends
// with 0 once the page may go, the host's orderly end follows, and nothing
// of the page is used after it is gone (the sanitizer build runs the same).
#include <gmock/gmock.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../link/modbus_server.h"
#include "host_fixture.h"
#include "panel/family/footer.h"
#include "panel/family/input_mask.h"
#include "panel/link/link.h"
#include "panel/screens/runtime_keys.h"
#include "panel/screens/window_close.h"
#include "support/skip.h"
#include "tarvo/platform/items.h"

namespace panel::host::testing {
namespace {

namespace n = tarvo::namen;
using ::testing::HasSubstr;

constexpr int kOpenRow = 5;
// The event loop was ended by the test: the panel stayed.
constexpr int kStayed = -1;
constexpr int kHung = -2;

class WindowCloseTest : public HostTest {
 protected:
  void TearDown() override {
    closing_.reset();
    keys_.reset();
    host_.reset();
  }

  void startPanel(Options o) {
    // Message boxes open as the operator meets them; the test answers them.
    o.headless = false;
    host_ = start(std::move(o));
    screens::RuntimeKeysOptions k;
    k.trendCycle = {};
    keys_ = std::make_unique<screens::RuntimeKeys>(*host_, k);
    closing_ = std::make_unique<screens::WindowClose>(*host_, *keys_);
    ASSERT_TRUE(host_->panel()->isWindow());
    ASSERT_NE(host_->panel()->windowHandle(), nullptr) << "a real top-level window";
  }

  // Types on the keypad of row `row` and leaves it: a change pending.
  void leaveAPendingChange(int row, const std::string& value) {
    click(host_->componentWidget("Sollwert", row));
    host_->processEvents();
    auto* mask = dynamic_cast<family::InputMask*>(host_->component("Eingabemaske"));
    ASSERT_TRUE(mask != nullptr && mask->open());
    mask->setEntry(value);
    ASSERT_TRUE(mask->pressKey("OK")) << mask->refusal();
    ASSERT_TRUE(mask->pressKey("X"));
    host_->processEvents();
    ASSERT_TRUE(host_->control()->view().Geaendert);
  }

  // Runs the event loop: `act` first, then every box that opens is answered
  // with the next key of `answers` (its text) and its text kept in `seen`.
  // Returns the loop's status: the panel's, kStayed once every answer is
  // given and no box is open any more, kHung after 20 s.
  int run(const std::function<void()>& act, std::vector<QString> answers) {
    seen.clear();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back(box->text().toStdString());
        if (answers.empty()) return;
        const QString key = answers.front();
        answers.erase(answers.begin());
        for (QAbstractButton* b : box->buttons()) {
          if (b->text() == key) {
            b->click();
            return;
          }
        }
        ADD_FAILURE() << "no key " << key.toStdString() << " in the box " << box->text().toStdString();
        box->close();
      } else if (answers.empty() && !closing_->ending()) {
        QCoreApplication::exit(kStayed);
      }
    });
    QTimer::singleShot(20000, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
      QCoreApplication::exit(kHung);
    });
    QTimer::singleShot(0, [&] {
      // Before the act: it may open a box and wait in it.
      poll.start();
      act();
    });
    return QCoreApplication::exec();
  }
  // The platform window's close: the window manager's close event.
  void closeWindow() { host_->panel()->windowHandle()->close(); }

  double setpointOnMachine(int row) {
    return tarvo::CDbl(host_->readItem(n::dreh(host_->control()->view().MaschinenBez)).element(row - 1));
  }

  std::unique_ptr<PanelHost> host_;
  std::unique_ptr<screens::RuntimeKeys> keys_;
  std::unique_ptr<screens::WindowClose> closing_;
  std::vector<std::string> seen;
};

TEST_F(WindowCloseTest, TheWindowSystemsCloseEndsTheLoopWithZeroInEveryState) {
  // The sample panel speaks German: the prompt's keys are German.
  struct Case {
    const char* what;
    bool pending;
    std::vector<QString> answers;
    int status;
    bool written;
  };
  const Case cases[] = {
      {"nothing pending", false, {}, 0, false},
      {"pending, stay", true, {QStringLiteral("Zurück")}, kStayed, false},
      {"pending, discard", true, {QStringLiteral("Verwerfen")}, 0, false},
      {"pending, accept", true, {QStringLiteral("Übernehmen")}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startPanel(options());
    const double before = setpointOnMachine(kOpenRow);
    if (c.pending) leaveAPendingChange(kOpenRow, before == 270 ? "271" : "270");
    const double typed = before == 270 ? 271 : 270;
    EXPECT_EQ(run([&] { closeWindow(); }, c.answers), c.status);
    EXPECT_EQ(seen.size(), c.pending ? 1U : 0U) << "the prompt comes only with a change pending";
    EXPECT_EQ(setpointOnMachine(kOpenRow), c.written ? typed : before);
    if (c.status == kStayed) {
      EXPECT_TRUE(host_->panel()->isVisible());
      EXPECT_TRUE(host_->control()->view().Geaendert) << "the change is still there to accept";
      // A second close, answered with discard, ends it.
      EXPECT_EQ(run([&] { closeWindow(); }, {QStringLiteral("Verwerfen")}), 0);
    }
    EXPECT_FALSE(host_->panel()->isVisible());
    EXPECT_TRUE(host_->created()) << "the page outlives the event loop";
    closing_->end();
    EXPECT_FALSE(host_->created());
    EXPECT_EQ(host_->panel(), nullptr);
    TearDown();
  }
}

// A close of the widget itself and a stop signal take the same way; nobody
// is there to answer a stop, so its change is discarded, never written.
TEST_F(WindowCloseTest, AWidgetCloseAndAStopCloseAsTheWindowDoes) {
  struct Case {
    const char* what;
    bool pending;
    std::vector<QString> answers;
    std::function<void(PanelHost&)> act;
  };
  const Case cases[] = {
      {"the widget's close", false, {}, [](PanelHost& h) { EXPECT_FALSE(h.panel()->close()); }},
      {"the widget's close, a change pending",
       true,
       {QStringLiteral("Verwerfen")},
       [](PanelHost& h) { EXPECT_FALSE(h.panel()->close()); }},
      {"a stop signal with a change pending",
       true,
       {},
       [](PanelHost& /*h*/) { ASSERT_EQ(::raise(SIGTERM), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startPanel(options());
    closing_->closeOnStopSignals();
    const double before = setpointOnMachine(kOpenRow);
    if (c.pending) leaveAPendingChange(kOpenRow, before == 270 ? "271" : "270");
    EXPECT_EQ(run([&] { c.act(*host_); }, c.answers), 0);
    EXPECT_EQ(seen.size(), c.answers.size());
    EXPECT_EQ(setpointOnMachine(kOpenRow), before);
    closing_->end();
    EXPECT_FALSE(host_->created());
    TearDown();
  }
}

// The close prompt's accept with the controller gone: the write fails, the
// window stays with the reason in a message box, the change stays pending;
// a discard then closes.
class CloseWithControllerTest : public WindowCloseTest {
 protected:
  void SetUp() override {
    WindowCloseTest::SetUp();
    if (const std::string why = link::test::pymodbusMissing(); !why.empty()) TARVO_SKIP_MISSING(why);
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
    SetUpServer();
  }
  // The server holds W1's registers; the channel file points at it.
  void SetUpServer() {
    // W1's setpoints, inputs, outputs and flags from holding register 100.
    std::vector<int> v(37, 0);
    for (int i = 0; i < 32; ++i) v[static_cast<std::size_t>(i)] = 100 + i;
    v[33] = 1000;  // the machine's limit, above which no setpoint is taken
    server.set("hr", 100, v);
    const auto file = link::Link::fileOf(panel_);
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    std::ofstream(file, std::ios::trunc) << std::regex_replace(s.str(), std::regex(R"(\nport = \d+)"),
                                                               "\nport = " + std::to_string(server.port()));
  }
  void TearDown() override {
    WindowCloseTest::TearDown();
    server.kill();
  }
  // Row 5 changed, then the controller stops answering.
  void loseTheControllerWithAChangePending() {
    ASSERT_FALSE(host_->controllerLink()->lost()) << host_->controllerLink()->stateText();
    leaveAPendingChange(kOpenRow, "270");
    server.kill();
    ASSERT_TRUE(waitForEvents([&] { return host_->controllerLink()->lost(); }));
  }
  link::test::ModbusServer server;
};

// Key 10 with the controller gone: a message box in the panel language
// names the cause and since when; the change stays pending to accept again.
TEST_F(CloseWithControllerTest, AFailedAcceptIsToldInThePanelLanguage) {
  struct Case {
    const char* language;
    std::string told;
  };
  const Case cases[] = {
      {"de", "Sollwerte wurden nicht geschrieben: Verbindung zu machines unterbrochen seit "},
      {"en", "Setpoints were not written: link to machines lost since "},
      {"ar", "لم تُكتب القيم المطلوبة: الاتصال بـ machines مقطوع منذ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Options o = options();
    o.controller = true;
    o.language = c.language;
    startPanel(o);
    loseTheControllerWithAChangePending();
    auto* footer = dynamic_cast<family::Footer*>(host_->component("Fußzeile"));
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->shownEnabled(10));
    EXPECT_EQ(run([&] { click(host_->componentWidget("Fußzeile"), footer->keyRect(10).center()); },
                  {QString::fromStdString(host_->text("Panel.OK"))}),
              kStayed);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_THAT(seen[0], HasSubstr(c.told));
    EXPECT_THAT(seen[0], ::testing::MatchesRegex(".*[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$"));
    EXPECT_TRUE(host_->control()->view().Geaendert) << "the change stays pending";
    EXPECT_TRUE(footer->shownEnabled(10)) << "to accept again";
    TearDown();
    std::string why;
    ASSERT_TRUE(server.start(0, why)) << why;
    SetUpServer();
  }
}

TEST_F(CloseWithControllerTest, AFailedWriteKeepsTheWindowWithTheReason) {
  Options o = options();
  o.controller = true;
  startPanel(o);
  loseTheControllerWithAChangePending();

  EXPECT_EQ(run([&] { closeWindow(); }, {QStringLiteral("Übernehmen"), QStringLiteral("OK")}), kStayed);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_THAT(seen[1],
              HasSubstr("Sollwerte wurden nicht geschrieben: Verbindung zu machines unterbrochen seit "));
  EXPECT_TRUE(host_->panel()->isVisible());
  EXPECT_TRUE(host_->control()->view().Geaendert) << "the change stays pending";

  EXPECT_EQ(run([&] { closeWindow(); }, {QStringLiteral("Verwerfen")}), 0);
  closing_->end();
  EXPECT_FALSE(host_->created());
}

}  // namespace
}  // namespace panel::host::testing
