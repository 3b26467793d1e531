// tarvo-panel as a user runs it: its options, the message without a
// display, and the screenshot of exactly the panel's size.
#include <gmock/gmock.h>

#include <QImage>

#include "host_fixture.h"
#include "run_command.h"

namespace panel::host::testing {
namespace {

using ::testing::HasSubstr;

using AppRun = tarvo::test::CommandRun;

std::filesystem::path app_binary() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

// Runs tarvo-panel without a display and without a chosen Qt platform.
AppRun runPanel(const std::string& args) {
  return tarvo::test::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                 app_binary().string() + "' " + args);
}

class AppTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!std::filesystem::exists(app_binary())) GTEST_SKIP() << "tarvo-panel is not built";
  }
  std::string panelArg() const { return "--panel '" + panel_.string() + "'"; }
};

TEST_F(AppTest, OptionsAreCheckedAndExplained) {
  const AppRun help = runPanel("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--screenshot FILE"));
  EXPECT_THAT(runPanel("--version").out, HasSubstr("tarvo-panel "));
  struct Case {
    std::string args;
    std::string says;
  };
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
  const QImage img(QString::fromStdString(png.string()));
  EXPECT_EQ(img.size(), QSize(1024, 768));
}

TEST_F(AppTest, AMissingModuleIsNamed) {
  const AppRun r = runPanel(panelArg() + " --module /nonexistent/Tarvo.so --screenshot x.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("/nonexistent/Tarvo.so does not exist"));
}

}  // namespace
}  // namespace panel::host::testing
