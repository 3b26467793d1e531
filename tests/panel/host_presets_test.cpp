// tarvo-presets: the sample preset database is built from its SQL text; a
// text with an error builds nothing (no half-filled database left behind).
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "host_fixture.h"
#include "support/postgres_server.h"
#include "support/run_command.h"
#include "support/skip.h"

namespace panel::host::testing {
namespace {

using ToolRun = tarvo::test::CommandRun;

// Arguments are appended as they stand, so each caller puts its own paths in single quotes.
// Listings and error texts are both read from the `out` of the result.
ToolRun run(const std::string& args) {
  return tarvo::test::runCommand(std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets " + args);
}

// `rfind(prefix, 0)` can match only at position 0, so this tests how a line begins and does not
// search the rest of it. Callers end the prefix with a tab: "W1\t" does not count a line starting
// "W10\t". An empty text counts 0.
int countLines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// Holds its own line break, so a test can append the expected rows and compare a whole listing at
// once.
constexpr const char* kHeading =
    "machine_type\tvar_name\toffset_or_bitno\tabs_min\tabs_max\tMin\tMax\tPass\n";

class PresetsTest : public HostTest {};

TEST_F(PresetsTest, SampleDatabaseHoldsEachMachinesRows) {
  const ToolRun r = run("list '" + (panel_ / "Tarvo" / "Tarvo.mdb").string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(countLines(r.out, "W1\t"), 16);
  EXPECT_EQ(countLines(r.out, "W2\t"), 16);
  // W3 has 24 rows, the 16 the other machines have plus 8 for its second column.
  EXPECT_EQ(countLines(r.out, "W3\t"), 24) << "rows 1..16 and the second column's input rows";
  EXPECT_THAT(r.out, ::testing::HasSubstr("W1\tCh1.W1_T_drehzahl<.mW1_dreh>\t4\t"));
}

// A link file in the database's place lists the presets of its server,
// under the same heading as a file's.
TEST_F(PresetsTest, ALinkFileListsItsServersPresets) {
  tarvo::test::PostgresServer server;
  // Without a running server the test is skipped with the server's reason, before anything below
  // asks for a database.
  if (!server.running()) TARVO_SKIP_MISSING(server.whyNot());
  ASSERT_TRUE(server.createDatabase("listed"));
  const std::string conninfo = server.conninfo("listed");
  const std::string sample = (panel_ / "Tarvo" / "Tarvo.mdb").string();
  // The new database is prepared before the copy writes to it. Both steps are asserted, because
  // the comparison below means nothing if the server holds no presets.
  ASSERT_EQ(run("init-server '" + conninfo + "'").status, 0);
  const ToolRun copied = run("copy '" + sample + "' 'postgres:" + conninfo + "'");
  ASSERT_EQ(copied.status, 0) << copied.out;
  const auto link = panel_ / "link.mdb";
  // The stream is a temporary, closed at the end of this statement, so the link is complete on
  // disk before the tool opens it.
  std::ofstream(link) << "[PresetServer]\nConnection=" << conninfo << "\n";

  const ToolRun fromFile = run("list '" + sample + "'");
  const ToolRun fromServer = run("list '" + link.string() + "'");
  ASSERT_EQ(fromServer.status, 0) << fromServer.out;
  EXPECT_THAT(fromServer.out, ::testing::StartsWith(kHeading));
  // Comparing the whole output also covers the order of the rows and the way numbers are written,
  // not just which presets are there.
  EXPECT_EQ(fromServer.out, fromFile.out);
}

TEST_F(PresetsTest, ABrokenSqlTextBuildsNoDatabase) {
  const auto sql = panel_ / "broken.sql";
  const auto db = panel_ / "broken.mdb";
  // The first two statements are valid and only the third names a table that does not exist. The
  // build therefore fails after there is already a table and a row to leave behind.
  std::ofstream(sql)
      << "CREATE TABLE PRESET_DEFS (machine_type TEXT);\nINSERT INTO PRESET_DEFS VALUES ('W1');\n"
         "INSERT INTO nowhere VALUES (1);\n";
  const ToolRun r = run("build '" + sql.string() + "' '" + db.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::HasSubstr("nowhere"));
  EXPECT_FALSE(std::filesystem::exists(db));
  // The ".tmp" name beside the target is checked too, so a failed build may not leave its work
  // there either.
  EXPECT_FALSE(std::filesystem::exists(db.string() + ".tmp"));

  // This text is valid SQL throughout; it is refused only because it creates no PRESET_DEFS.
  std::ofstream(sql, std::ios::trunc) << "CREATE TABLE other (x INTEGER);\n";
  EXPECT_EQ(run("build '" + sql.string() + "' '" + db.string() + "'").status, 1) << "no PRESET_DEFS";
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_EQ(run("build '" + (panel_ / "none.sql").string() + "' '" + db.string() + "'").status, 1);
  // An unknown command exits with 2, whereas a build that fails exits with 1.
  EXPECT_EQ(run("frobnicate").status, 2);
}

// A row whose limits contradict themselves builds no database, and the
// refusal names every such row; limits that meet, or a NULL, build.
TEST_F(PresetsTest, RowsWhoseLimitsContradictThemselvesBuildNoDatabase) {
  const auto sql = panel_ / "limits.sql";
  const auto db = panel_ / "limits.mdb";
  // Each `values` fills the four limits of the second row. In the third case two rules are broken
  // at once, 500 > 450 and 450 > 400, and both must stand in one message. In the last, a NULL
  // abs_max leaves Max 450 with no bound to exceed.
  const struct {
    const char* values;  // abs_min, abs_max, Min, Max
    const char* says;    // empty: builds
  } cases[] = {
      {"0, 400, 0, 450", "row 2 (W1 Ch1.W1_T_drehzahl<.mW1_dreh> element 7): Max 450 above abs_max 400"},
      {"0, 400, 300, 100", "row 2 (W1 Ch1.W1_T_drehzahl<.mW1_dreh> element 7): Min 300 above Max 100"},
      {"0, 400, 500, 450", "Min 500 above Max 450, Max 450 above abs_max 400"},
      {"0, 400, 400, 400", ""},
      {"0, NULL, 0, 450", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // A case that builds leaves its database behind. Removing it first makes the checks for
    // existence below speak of this case's build alone.
    std::filesystem::remove(db);
    // Row 1, element 6, is in order in every case (0 <= 0 <= 380 <= 400). Only row 2, element 7,
    // takes the case's values, which is why the messages name row 2.
    std::ofstream(sql, std::ios::trunc)
        << "CREATE TABLE PRESET_DEFS (machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER,"
           " abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);\n"
           "INSERT INTO PRESET_DEFS VALUES ('W1', 'Ch1.W1_T_drehzahl<.mW1_dreh>', 6, 0, 400, 0, 380, 1);\n"
           "INSERT INTO PRESET_DEFS VALUES ('W1', 'Ch1.W1_T_drehzahl<.mW1_dreh>', 7, "
        << c.values << ", 1);\n";
    const ToolRun r = run("build '" + sql.string() + "' '" + db.string() + "'");
    if (std::string(c.says).empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.says));
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("element 6"))) << "only the rows at fault";
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db.string() + ".tmp"));
  }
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
  // Both NULL texts become empty fields, so the row starts with two tabs and offset 3 is still in
  // the third column.
  EXPECT_EQ(r.out, std::string(kHeading) + "\t\t3\t0\t10\t1\t9\t2\n");
}

// A damaged database is no short list: list exits non-zero and says so.
TEST_F(PresetsTest, ADamagedDatabaseIsListedAsAFailure) {
  const auto sql = panel_ / "big.sql";
  const auto db = panel_ / "big.mdb";
  std::ofstream text(sql);
  text << "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
          "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);\n";
  // 3000 rows make the table large enough to have pages in the middle that can be overwritten
  // while the start of the file stays intact.
  for (int i = 0; i < 3000; ++i) {
    text << "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, "
            "Pass) VALUES ('W1', 'Ch1.W1_T_drehzahl<.mW1_dreh>', "
         << i << ", 0, 10, 1, 9, 2);\n";
  }
  // This stream has a name and would stay open to the end of the test; closing it writes out the
  // buffered rest before the tool reads the text.
  text.close();
  ASSERT_EQ(run("build '" + sql.string() + "' '" + db.string() + "'").status, 0);
  // The undamaged file must list without error first, so that the failure below can come only from
  // the overwritten bytes.
  ASSERT_EQ(run("list '" + db.string() + "'").status, 0);
  {
    // Garbage over the pages in the middle of the table.
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    // Opened with `in | out`, the file keeps its other contents. Bytes 32768 to 98303 are
    // replaced, and the end of the block closes the stream before the next listing.
    f.seekp(8 * 4096);
    const std::string muell(16 * 4096, '\x5a');
    f.write(muell.data(), static_cast<std::streamsize>(muell.size()));
  }
  const ToolRun r = run("list '" + db.string() + "'");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_THAT(r.out, ::testing::HasSubstr("damaged"));
}

// The statements of a build reach no file but the one built.
TEST_F(PresetsTest, ABuildTouchesNoOtherFile) {
  const auto sql = panel_ / "reach.sql";
  const auto db = panel_ / "reach.mdb";
  const auto fremd = panel_ / "elsewhere.db";
  const std::string tabelle = "CREATE TABLE PRESET_DEFS (machine_type TEXT);\n";
  // Each statement follows a valid PRESET_DEFS table, so the build cannot be refused for lacking
  // one. The three try attaching a second database, copying into another file and loading a
  // library.
  for (const std::string& statement :
       {"ATTACH DATABASE '" + fremd.string() + "' AS x;\nCREATE TABLE x.t (a);\n",
        "VACUUM INTO '" + fremd.string() + "';\n", "SELECT load_extension('" + fremd.string() + "');\n"}) {
    SCOPED_TRACE(statement);
    std::ofstream(sql, std::ios::trunc) << tabelle << statement;
    const ToolRun r = run("build '" + sql.string() + "' '" + db.string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    // The exit code alone would not show a file written before the refusal, so the other path is
    // checked as well.
    EXPECT_FALSE(std::filesystem::exists(fremd));
    EXPECT_FALSE(std::filesystem::exists(db));
  }
}

}  // namespace
}  // namespace panel::host::testing
