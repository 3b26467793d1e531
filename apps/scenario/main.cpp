// tarvo-scenario: runs panel scenarios headless against the real control
// module and the real panel components, and prints their state as JSON.
//
//   tarvo-scenario [--module PATH] [--preset-server CONNINFO] FILE...
//
// With --preset-server the scenarios' presets live on that PostgreSQL
// server (a libpq connection string) instead of the panel's SQLite file.
//
// Exit status: 0 every expect held, 1 an expect failed, 2 a malformed
// scenario or a module that cannot be loaded.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "installed.h"
#include "panel/host/panel_host.h"
#include "panel/host/threads_gone.h"
#include "panel/scenario/scenario.h"
#include "runner.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvo-scenario [--module PATH] [--preset-server CONNINFO] FILE...\n"
    "\n"
    "Runs panel scenarios headless against the control module and prints their\n"
    "state as JSON. Exit 0 every expect held, 1 an expect failed, 2 a malformed\n"
    "scenario or a module that cannot be loaded.\n"
    "\n"
    "  --module PATH             the control module (default: the installed one,\n"
    "                            else Tarvo.so of the build)\n"
    "  --preset-server CONNINFO  the scenarios' presets on that PostgreSQL server\n"
    "                            (a libpq connection string) instead of SQLite\n"
    "  -h, --help\n";

}  // namespace

int main(int argc, char** argv) {
  // Headless whatever the environment says: the runner never needs a screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt wants a private runtime folder; without one it warns on every run.
  std::string runtimeDir;
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-scenario-rt-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) {
      runtimeDir = tmpl;
      setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
  }

  std::filesystem::path module;
  std::string presetServer;
  std::vector<std::filesystem::path> files;
  {
    std::string moduleText;
    std::vector<std::string> fileTexts;
    const auto status =
        panel::app::parseCommandLine({"tarvo-scenario", kUsage, {}}, argc, argv, [&](CLI::App& cli) {
          cli.add_option("--module", moduleText);
          cli.add_option("--preset-server", presetServer);
          cli.add_option("FILE", fileTexts)->required();
        });
    if (status) {
      std::error_code ignored;
      if (!runtimeDir.empty()) std::filesystem::remove(runtimeDir, ignored);
      return *status;
    }
    module = moduleText;
    files.assign(fileTexts.begin(), fileTexts.end());
  }
  // An installed runner uses the installed module, one in the build tree the build's.
  if (module.empty()) module = panel::app::installedModule();
  if (module.empty()) module = panel::host::defaultModulePath();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(module, ec)) {
    std::cerr << "tarvo-scenario: cannot load the control module " << module.string() << ": no such file\n";
    return 2;
  }
  module = std::filesystem::absolute(module, ec);

  // Before the application: it waits for Qt's threads once the application is gone.
  const panel::host::OtherThreadsGone threadsGone;
  QApplication app(argc, argv);
  int status = 0;
  for (const auto& file : files) {
    panel::scenario::Outcome outcome = panel::scenario::Outcome::Passed;
    try {
      const auto commands = panel::scenario::parseFile(file);
      panel::scenario::Runner runner(module, std::cout, std::cerr);
      if (!presetServer.empty()) runner.usePresetServer(presetServer);
      outcome = runner.run(file.string(), commands);
    } catch (const panel::scenario::ScenarioError& e) {
      std::cerr << e.what() << '\n';
      outcome = panel::scenario::Outcome::Malformed;
    }
    status = std::max(status, static_cast<int>(outcome));
  }
  if (!runtimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
  }
  return status;
}
