// tarvo-presets: the sample preset database is built from its SQL text; a
// text with an error builds nothing (no half-filled database left behind).
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "host_fixture.h"

namespace panel::host::testing {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun run(const std::string& args) {
  const std::string cmd = std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets " + args + " 2>&1";
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

int countLines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class PresetsTest : public HostTest {};

TEST_F(PresetsTest, SampleDatabaseHoldsEachMachinesRows) {
  const ToolRun r = run("list '" + (panel_ / "Tarvo" / "Tarvo.mdb").string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(countLines(r.out, "W1\t"), 16);
  EXPECT_EQ(countLines(r.out, "W2\t"), 16);
  EXPECT_EQ(countLines(r.out, "W3\t"), 24) << "rows 1..16 and the second column's input rows";
  EXPECT_THAT(r.out, ::testing::HasSubstr("W1\tCh1.W1_T_drehzahl<.mW1_dreh>\t4\t"));
}

TEST_F(PresetsTest, ABrokenSqlTextBuildsNoDatabase) {
  const auto sql = panel_ / "broken.sql";
  const auto db = panel_ / "broken.mdb";
  std::ofstream(sql)
      << "CREATE TABLE PRESET_DEFS (machine_type TEXT);\nINSERT INTO PRESET_DEFS VALUES ('W1');\n"
         "INSERT INTO nowhere VALUES (1);\n";
  const ToolRun r = run("build '" + sql.string() + "' '" + db.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::HasSubstr("nowhere"));
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.string() + ".tmp"));

  std::ofstream(sql, std::ios::trunc) << "CREATE TABLE other (x INTEGER);\n";
  EXPECT_EQ(run("build '" + sql.string() + "' '" + db.string() + "'").status, 1) << "no PRESET_DEFS";
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_EQ(run("build '" + (panel_ / "none.sql").string() + "' '" + db.string() + "'").status, 1);
  EXPECT_EQ(run("frobnicate").status, 2);
}

}  // namespace
}  // namespace panel::host::testing
