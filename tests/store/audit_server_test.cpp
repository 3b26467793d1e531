// `tarvo-panel audit verify` on a panel whose audit trail has a copy on the
// plant's server (a PostgreSQL server the test starts): the copy's own
// chain, and the copy against the kept files, which shows what the files'
// chain alone cannot (the newest line changed, lines removed at the end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "panel/runtime/audit_trail.h"
#include "panel/store/postgres.h"
#include "support/postgres_server.h"
#include "support/run_command.h"
#include "support/scratch_folder.h"
#include "support/skip.h"

namespace {

namespace fs = std::filesystem;
using tarvo::Value;
using tarvo::test::PostgresServer;
using ::testing::HasSubstr;

PostgresServer& server() {
  static PostgresServer s;
  return s;
}

fs::path panelBinary() {
  return fs::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

std::vector<std::string> readLines(const fs::path& f) {
  std::vector<std::string> out;
  std::ifstream in(f);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// What was done after the trail and its copy were written, and what
// verify then says.
struct Case {
  const char* what;
  std::function<void(const fs::path& panel, const std::string& database)> change;
  int status;
  std::string said;
};

TEST(AuditServerCopy, VerifyChecksTheServersCopyAndTheFilesAgainstIt) {
  if (!fs::exists(panelBinary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
  if (!server().running()) TARVO_SKIP_MISSING(server().whyNot());
  const auto sql = [](const std::string& db, const std::string& statement) {
    std::string out;
    EXPECT_TRUE(server().psql(db, statement, &out)) << out;
  };
  const auto dropLast = [](const fs::path& panel, const std::string&) {
    auto lines = readLines(panel / "Log" / "audit.jsonl");
    lines.pop_back();
    std::ofstream out(panel / "Log" / "audit.jsonl");
    for (const auto& l : lines) out << l << '\n';
  };
  const auto changeLast = [](const fs::path& panel, const std::string&) {
    auto lines = readLines(panel / "Log" / "audit.jsonl");
    lines.back().replace(lines.back().find("\"level\":2"), 9, "\"level\":5");
    std::ofstream out(panel / "Log" / "audit.jsonl");
    for (const auto& l : lines) out << l << '\n';
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const std::string&) {}, 0, "6 lines on"},
      {"a record of the copy changed",
       [&](const fs::path&, const std::string& db) {
         sql(db,
             "UPDATE audit_trail SET record = jsonb_set(record, '{level}', '9') WHERE record->>'seq' = '3'");
       },
       1, "/audit_trail:3: changed"},
      {"a record of the copy removed",
       [&](const fs::path&, const std::string& db) {
         sql(db, "DELETE FROM audit_trail WHERE record->>'seq' = '3'");
       },
       1, "/audit_trail:4: removed: seq 3 is missing"},
      {"the newest line of the files changed", changeLast, 1, "Log/audit.jsonl:6: changed: the copy"},
      {"the newest line of the files removed", dropLast, 1,
       "Log/audit.jsonl:5: removed: the copy holds seq 6 to 6"},
      {"the server cannot be reached",
       [](const fs::path& panel, const std::string&) {
         std::ofstream(panel / "Tarvo" / "Tarvo.mdb") << "[PresetServer]\nConnection=host=" << panel.string()
                                                      << " port=1 dbname=x connect_timeout=2\n";
       },
       2, "the server's copy could not be read"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = "audit_" + std::to_string(++n);
    ASSERT_TRUE(server().createDatabase(db));
    const std::string conninfo = server().conninfo(db);
    panel::store::initServer(conninfo);
    const tarvo::test::ScratchFolder folder;
    const fs::path& panel = folder.path();
    fs::create_directories(panel / "Runtime");
    fs::create_directories(panel / "Tarvo");
    std::ofstream(panel / "Runtime" / "panel.ini") << "[Panel]\nAuditServer=Tarvo/Tarvo.mdb\nName=p1\n";
    std::ofstream(panel / "Tarvo" / "Tarvo.mdb") << "[PresetServer]\nConnection=" << conninfo << "\n";
    {
      panel::runtime::AuditTrail trail(panel::runtime::AuditTrail::fileOf(panel));
      trail.setPanel("p1");
      panel::store::ServerAudit copy(conninfo, "p1", panel / "Log" / "audit.server-outbox");
      trail.onLine = [&](const std::string& line) { copy.add(line); };
      for (int i = 0; i < 6; ++i) {
        trail.record("Ch1.W1_T_drehzahl<.mW1_drehaender>", Value(std::int16_t(i)), Value(std::int16_t(i + 1)),
                     Value(std::int16_t{2}));
      }
      ASSERT_TRUE(copy.sendNow()) << copy.lastError();
    }
    c.change(panel, db);
    const auto run = tarvo::test::runCommand("'" + panelBinary().string() + "' audit --panel '" +
                                             panel.string() + "' verify");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.said));
  }
}

}  // namespace
