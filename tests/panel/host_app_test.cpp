// tarvo-panel as a user runs it: its options, the message without a
// display, the screenshot of exactly the panel's size, and a window that a
// service manager's stop closes with 0.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "host_fixture.h"
#include "panel/link/link.h"
#include "support/run_command.h"
#include "support/skip.h"
#include "support/wait_for.h"

namespace panel::host::testing {
namespace {

using ::testing::HasSubstr;

using AppRun = tarvo::test::CommandRun;

// TARVO_BINARY_DIR is set by the build, so the tests run the program from the same build tree.
std::filesystem::path app_binary() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

// Runs tarvo-panel without a display and without a chosen Qt platform.
AppRun runPanel(const std::string& args) {
  // The variables are removed for the child alone. The program path is quoted here, but args goes
  // to the shell as it is, so callers quote their own paths as panelArg() does.
  return tarvo::test::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                 app_binary().string() + "' " + args);
}

class AppTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!std::filesystem::exists(app_binary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
  }
  std::string panelArg() const { return "--panel '" + panel_.string() + "'"; }
};

// The exit status tells the outcomes apart throughout these tests: 0 for success, 1 for findings
// or a missing module, 2 for options that are refused and 3 for no display.
TEST_F(AppTest, OptionsAreCheckedAndExplained) {
  const AppRun help = runPanel("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--screenshot FILE"));
  EXPECT_THAT(runPanel("--version").out, HasSubstr("tarvo-panel "));
  struct Case {
    std::string args;
    std::string says;
  };
  // None of these runs names a panel folder; the options are refused on their own. In the case of
  // --level the value is missing because nothing follows it.
  for (const Case& c : {Case{"--frobnicate", "unknown option"}, Case{"--resolution 640", "800, 1024 or 1280"},
                        Case{"--language fr", "de, en or ar"}, Case{"--level", "needs a value"},
                        Case{"--machine x", "whole number"}}) {
    SCOPED_TRACE(c.args);
    const AppRun r = runPanel(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr(c.says));
  }
}

TEST_F(AppTest, WithoutADisplayItSaysSoAndTellsHowToTakeAScreenshot) {
  const AppRun r = runPanel(panelArg());
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.out, HasSubstr("no display"));
  EXPECT_THAT(r.out, HasSubstr("tarvo-panel --screenshot panel.png"));
}

TEST_F(AppTest, ScreenshotHasExactlyThePanelSize) {
  const std::filesystem::path png = panel_ / "shot.png";
  const AppRun r =
      runPanel(panelArg() + " --resolution 1024 --machine 3 --level 5 --screenshot '" + png.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr(png.string()));
  // An image that cannot be read is null and has the size 0 x 0, so this also fails when no usable
  // file was written.
  const QImage img(QString::fromStdString(png.string()));
  EXPECT_EQ(img.size(), QSize(1024, 768));
}

// A machine the project does not have is refused with the range.
TEST_F(AppTest, AMachineOutsideTheProjectIsRefusedWithTheRange) {
  // 0 and 4 lie just outside the three machines of the sample; -1 must be taken as the value of
  // --machine and reach the range check, not be read as another option.
  for (const char* m : {"0", "4", "-1"}) {
    SCOPED_TRACE(m);
    const AppRun r = runPanel(panelArg() + " --machine " + m + " --check");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_THAT(r.out, HasSubstr("is outside 1 ... 3"));
  }
  EXPECT_EQ(runPanel(panelArg() + " --machine 3 --check").status, 0);
}

// The configuration check: the sample is clean; a broken copy exits
// non-zero and names what is missing.
TEST_F(AppTest, TheCheckNamesWhatAnOperatorWouldMeet) {
  const AppRun clean = runPanel(panelArg() + " --check");
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_THAT(clean.out, HasSubstr("no findings"));

  std::filesystem::remove(panel_ / "Standard" / "F_Exit_1280.gif");
  std::filesystem::remove(panel_ / "Tarvo" / "Tarvo_1280.bmp");
  const AppRun broken = runPanel(panelArg() + " --check");
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_THAT(broken.out, HasSubstr("missing-picture: the picture Standard\\F_Exit_1280.gif of key F11"));
  EXPECT_THAT(broken.out, HasSubstr("message-box: "));
  EXPECT_THAT(broken.out, HasSubstr("Tarvo_1280.bmp"));

  const AppRun shot = runPanel(panelArg() + " --screenshot '" + (panel_ / "shot.png").string() + "'");
  EXPECT_EQ(shot.status, 1) << "a screenshot of a page with a missing picture: " << shot.out;
  EXPECT_TRUE(std::filesystem::exists(panel_ / "shot.png"));
  EXPECT_THAT(shot.out, HasSubstr("F_Exit_1280.gif"));
}

// tarvo-panel with its window on the offscreen platform, as a child; killed
// when the test ends, whatever way.
class PanelProcess {
 public:
  explicit PanelProcess(const std::vector<std::string>& args) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::vector<std::string> all = {app_binary().string()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  PanelProcess(const PanelProcess&) = delete;
  PanelProcess& operator=(const PanelProcess&) = delete;
  ~PanelProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The window is up and the panel takes stop signals: it has caught
  // `signal`, which it does once its event loop is about to run.
  bool catches(int signal, std::chrono::seconds within) const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    return tarvo::test::waitFor(
        [&] {
          // Until the program runs, the forked test process's signals show.
          std::error_code ec;
          if (std::filesystem::read_symlink(proc + "/exe", ec) != app_binary()) return false;
          std::ifstream status(proc + "/status");
          for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigCgt:")) {
              const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
              if ((mask >> (signal - 1) & 1ULL) != 0) return true;
            }
          }
          return false;
        },
        within);
  }
  // Its exit status after `signal`; -1 when it did not exit by itself (a
  // crash, a signal) within `within`.
  int stop(int signal, std::chrono::seconds within) {
    ::kill(pid_, signal);
    int st = 0;
    if (!tarvo::test::waitFor([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, within)) return -1;
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// A loopback port nobody listens on (bound for a moment, then let go).
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// A service manager stops the panel with a signal: the window closes as it
// does for the operator, the host ends in order and the process exits 0,
// also with the controller away (reports logged and the error server told
// to close).
TEST_F(AppTest, AStopSignalClosesTheWindowAndExitsZero) {
  const auto file = link::Link::fileOf(panel_);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  std::ofstream(file, std::ios::trunc) << std::regex_replace(text.str(), std::regex(R"(\nport = \d+)"),
                                                             "\nport = " + std::to_string(freePort()));
  struct Case {
    std::vector<std::string> args;
    int signal;
  };
  const Case cases[] = {
      {{}, SIGTERM},
      {{"--language", "ar", "--resolution", "800"}, SIGINT},
      {{"--controller"}, SIGTERM},
      {{"--controller", "--machine", "2"}, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + std::to_string(c.signal));
    std::vector<std::string> args = {"--panel", panel_.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PanelProcess p(args);
    ASSERT_TRUE(p.catches(c.signal, std::chrono::seconds(30))) << "the window never came up";
    EXPECT_EQ(p.stop(c.signal, std::chrono::seconds(30)), 0);
  }
  // The reports of the lost controller are in the log, whole lines each.
  std::ifstream log(panel_ / "Log" / "errors.jsonl");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
}

TEST_F(AppTest, AMissingModuleIsNamed) {
  const AppRun r = runPanel(panelArg() + " --module /nonexistent/Tarvo.so --screenshot x.png");
  // Status 1 and not 2: the option itself is well formed, only the file it names is not there.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("/nonexistent/Tarvo.so does not exist"));
}

}  // namespace
}  // namespace panel::host::testing
