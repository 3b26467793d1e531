// The example scenarios that keep presets run on both preset stores: the
// panel's SQLite file, and a PostgreSQL server that this test starts, the
// scenario's presets copied to it and a link file in the database's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel/store/postgres.h"
#include "support/postgres_server.h"
#include "support/run_command.h"
#include "support/skip.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

enum class Store { Sqlite, Postgres };

// The example scenarios that put presets into the preset database and pass.
std::vector<std::string> presetScenarios() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(TARVO_SOURCE_DIR) / "examples" / "scenarios")) {
    const std::string name = e.path().stem().string();
    if (e.path().extension() != ".scn" || name.rfind("malformed_", 0) == 0 || name.rfind("fails_", 0) == 0) {
      continue;
    }
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("preset ", 0) == 0) {
        out.push_back(name);
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The rows a scenario file puts into the preset database, with those of
// the files it includes.
std::size_t presetLines(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    n += line.rfind("preset ", 0) == 0 ? 1 : 0;
    if (line.rfind("include \"", 0) == 0) {
      const std::string name = line.substr(9, line.rfind('"') - 9);
      n += presetLines(file.parent_path() / name);
    }
  }
  return n;
}

PostgresServer& server() {
  static PostgresServer s;
  return s;
}

std::string shellWord(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class PresetScenario : public ::testing::TestWithParam<std::tuple<Store, std::string>> {};

TEST_P(PresetScenario, PassesOnThisStore) {
  const auto& [store, scenario] = GetParam();
  std::string command = std::string(TARVO_BINARY_DIR) + "/bin/tarvo-scenario --module " +
                        shellWord(std::string(TARVO_BINARY_DIR) + "/lib/Tarvo.so");
  std::string conninfo;
  if (store == Store::Postgres) {
    if (!server().running()) TARVO_SKIP_MISSING(server().whyNot());
    static int counter = 0;
    const std::string database = "scenario_" + std::to_string(++counter);
    ASSERT_TRUE(server().createDatabase(database));
    conninfo = server().conninfo(database);
    command += " --preset-server " + shellWord(conninfo);
  }
  const fs::path file = fs::path(TARVO_SOURCE_DIR) / "examples" / "scenarios" / (scenario + ".scn");
  const CommandRun run = runCommand(command + " " + shellWord(file.string()) + " >/dev/null");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find(".scn:"), std::string::npos) << "a passing scenario reports nothing:\n" << run.out;
  if (store == Store::Postgres) {
    EXPECT_EQ(panel::store::readServerPresets(conninfo).size(), presetLines(file))
        << "the scenario's presets are on the server";
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Store, std::string>>& info) {
  return std::string(std::get<0>(info.param) == Store::Sqlite ? "Sqlite_" : "Postgres_") +
         std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Examples, PresetScenario,
                         ::testing::Combine(::testing::Values(Store::Sqlite, Store::Postgres),
                                            ::testing::ValuesIn(presetScenarios())),
                         caseName);

}  // namespace
}  // namespace tarvo::test
