// tarvo-presets: the sample preset database is built from its SQL text; a
// text with an error builds nothing (no half-filled database left behind).
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "host_fixture.h"
#include "support/run_command.h"

namespace panel::host::testing {
namespace {

using ToolRun = tarvo::test::CommandRun;

ToolRun run(const std::string& args) {
  return tarvo::test::runCommand(std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets " + args);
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

TEST_F(PresetsTest, AnEmptyTextColumnIsListedEmpty) {
  const auto sql = panel_ / "nulls.sql";
  const auto db = panel_ / "nulls.mdb";
  std::ofstream(sql) << "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER,"
                        " abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);\n"
                        "INSERT INTO PRESET_DEFS VALUES (NULL, NULL, 3, 0, 10, 1, 9, 2);\n";
  ASSERT_EQ(run("build '" + sql.string() + "' '" + db.string() + "'").status, 0);
  const ToolRun r = run("list '" + db.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "\t\t3\t0\t10\t1\t9\t2\n");
}

}  // namespace
}  // namespace panel::host::testing
