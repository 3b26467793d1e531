// tarvo-panel as a user runs it: its options, the message without a
// display, and the screenshot of exactly the panel's size.
#include <gmock/gmock.h>

#include <QImage>

#include "host_fixture.h"
#include "support/run_command.h"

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

// A machine the project does not have is refused with the range.
TEST_F(AppTest, AMachineOutsideTheProjectIsRefusedWithTheRange) {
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

TEST_F(AppTest, AMissingModuleIsNamed) {
  const AppRun r = runPanel(panelArg() + " --module /nonexistent/Tarvo.so --screenshot x.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("/nonexistent/Tarvo.so does not exist"));
}

}  // namespace
}  // namespace panel::host::testing
