// tarvo-panel pictures as a project's CI runs it: the pages written, then
// compared with themselves (alike) and after a change of the project (the
// changed pages named, with the new picture and a difference image).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host_fixture.h"
#include "support/run_command.h"
#include "support/skip.h"

namespace panel::host::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PicturesCommandTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!std::filesystem::exists(binary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
  }
  static std::filesystem::path binary() {
    return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
  }
  tarvo::test::CommandRun pictures(const std::string& args) const {
    return tarvo::test::runCommand("'" + binary().string() + "' pictures --panel '" + panel_.string() + "' " +
                                   args);
  }
};

TEST_F(PicturesCommandTest, AChangedPageIsNamedWithItsDifference) {
  const std::filesystem::path kept = scratch_.path() / "kept";
  const std::filesystem::path differ = scratch_.path() / "differ";
  const auto written = pictures("--out '" + kept.string() + "'");
  ASSERT_EQ(written.status, 0) << written.out;
  // Every machine, width and language of the sample.
  EXPECT_THAT(written.out, HasSubstr("27 pictures"));
  const QImage page(QString::fromStdString((kept / "M3-1024-ar.png").string()));
  EXPECT_EQ(page.size(), QSize(1024, 768));

  const auto alike = pictures("--compare '" + kept.string() + "' --out '" + differ.string() + "'");
  EXPECT_EQ(alike.status, 0) << alike.out;
  EXPECT_THAT(alike.out, HasSubstr("27 pictures alike"));
  EXPECT_FALSE(std::filesystem::exists(differ / "M1-800-de-diff.png"));

  // Machine 1 shows one percent row fewer: only its pages change.
  {
    std::ifstream in(panel_ / "Parameter" / "Program.ini");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    text.replace(text.find("TarvoNumberOfProcent=2"), 22, "TarvoNumberOfProcent=1");
    std::ofstream(panel_ / "Parameter" / "Program.ini") << text;
  }
  std::filesystem::remove(kept / "M3-800-en.png");
  const auto changed = pictures("--compare '" + kept.string() + "' --out '" + differ.string() + "'");
  EXPECT_EQ(changed.status, 1) << changed.out;
  EXPECT_THAT(changed.out, HasSubstr("M1-1280-de.png: "));
  EXPECT_THAT(changed.out, HasSubstr("M3-800-en.png: new"));
  EXPECT_THAT(changed.out, Not(HasSubstr("M2-1280-de.png")));
  EXPECT_TRUE(std::filesystem::exists(differ / "M1-1280-de.png"));
  const QImage diff(QString::fromStdString((differ / "M1-1280-de-diff.png").string()));
  ASSERT_FALSE(diff.isNull());
  EXPECT_EQ(diff.size(), QSize(1280, 1024));
}

}  // namespace
}  // namespace panel::host::testing
