// Loading the control module: the built module loads and makes instances;
// every way a module file can be unusable gives an error that names the file
// and the reason, never a crash or a half-made host.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

#include "host_fixture.h"
#include "panel/host/module_loader.h"

namespace panel::host::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

class ModuleTest : public HostTest {};

TEST_F(ModuleTest, BuiltModuleLoadsWithItsInterfaceVersion) {
  const ModuleLoader loader(builtModule());
  EXPECT_EQ(loader.apiVersion(), tarvo::kApiVersion);
}

TEST_F(ModuleTest, UnusableModuleFilesAreRefusedWithTheirReason) {
  const std::filesystem::path text = panel_ / "not-a-module.so";
  std::ofstream(text) << "this is text\n";
  // A real shared object that is not a control module.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::printf), &info), 0);
  const std::filesystem::path foreign = info.dli_fname;

  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const Case cases[] = {
      {panel_ / "missing" / "Tarvo.so", "does not exist"},
      {panel_, "is not a file"},
      {text, "cannot be loaded"},
      {foreign, "has no entry point tarvo_api_version"},
      // Built from another tree: its views may lie otherwise in memory.
      {FOREIGN_STAMP_MODULE, "was built against another contract"},
      {FOREIGN_VERSION_MODULE, "has interface version " + std::to_string(tarvo::kApiVersion + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      ModuleLoader loader(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const ModuleLoadError& e) {
      EXPECT_THAT(e.what(), AllOf(HasSubstr(c.path.string()), HasSubstr(c.reason)));
    }
  }
}

TEST_F(ModuleTest, HostRefusesAMissingModuleAndAMissingPanelFolder) {
  Options o = options();
  o.modulePath = panel_ / "nowhere.so";
  EXPECT_THROW(PanelHost{o}, ModuleLoadError);
  o = options();
  o.panelDir = panel_ / "no-such-panel";
  try {
    PanelHost host(o);
    ADD_FAILURE() << "started";
  } catch (const PanelProjectError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no-such-panel"));
  }
}

TEST_F(ModuleTest, TerminateThenCreateMakesANewInstanceOnTheSameModule) {
  PanelHost host(options());
  host.create();
  ASSERT_TRUE(host.created());
  const tarvo::platform::ModuleView* module = &host.moduleData();
  host.terminate();
  EXPECT_FALSE(host.created());
  EXPECT_EQ(host.control(), nullptr);
  EXPECT_EQ(host.panel(), nullptr);
  host.create();
  EXPECT_TRUE(host.created());
  EXPECT_EQ(&host.moduleData(), module);
  EXPECT_NE(host.component("Fußzeile"), nullptr);
}

}  // namespace
}  // namespace panel::host::testing
