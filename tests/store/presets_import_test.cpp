// The import of an Access preset database: the INSERT statements that
// mdb-export writes for the table read into preset rows, and tarvo-presets
// import run against a stand-in mdb-export first on PATH. Nothing on this
// machine writes a real Access file, so the stand-in prints text in the form
// the real mdb-export was seen to write (texts in single quotes with a quote
// doubled, numbers unquoted, NULL as the word, many rows to a statement).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "panel/store/access_export.h"
#include "panel/store/store.h"
#include "support/skip.h"

namespace {

namespace fs = std::filesystem;
using panel::store::PresetRow;
using panel::store::presetRowsFromExport;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the way from export text to preset rows at two levels. The PresetExport tests hand SQL
// text straight to presetRowsFromExport and compare the rows or the message of the exception. The
// PresetsImport tests start the built tool as a child process: fake() puts a script and its output
// in a folder of the test, run() starts the tool with a chosen PATH and gathers exit status and
// output, and readPresets reads the database back. fake() has to come before a run that should
// find the script. kInsert lists the columns in the field order of PresetRow, so values and
// expected fields match by position.
const std::string kInsert =
    "INSERT INTO `PRESET_DEFS` (`machine_type`, `var_name`, `offset_or_bitno`, `abs_min`, `abs_max`, `Min`, "
    "`Max`, `Pass`) VALUES ";

TEST(PresetExport, FieldsAreReadAsExportedInRowOrder) {
  struct Case {
    const char* what;
    std::string sql;
    std::vector<PresetRow> rows;
  };
  // The first two cases expect the same rows, W2 before W1, so neither sorting nor a split into
  // several statements may change the order. An empty text depends on its column: '' stays empty
  // in var_name but becomes NULL in Pass. Columns are matched by name without regard to case:
  // (3,800,1,1000,0,4,'v','W1') under the reordered list gives offset 4, limits 0 to 1000, Min 1,
  // Max 800 and Pass 3.
  const std::vector<Case> cases = {
      {"plain rows keep their order",
       kInsert + "('W2','b',1,0,10,1,9,2),\n('W1','a',0,-5.5,1e3,0,800,0);\n",
       {{"W2", "b", 1, 0, 10, 1, 9, 2}, {"W1", "a", 0, -5.5, 1000, 0, 800, 0}}},
      {"rows of several statements",
       kInsert + "('W2','b',1,0,10,1,9,2);\n" + kInsert + "('W1','a',0,-5.5,1e3,0,800,0);\n",
       {{"W2", "b", 1, 0, 10, 1, 9, 2}, {"W1", "a", 0, -5.5, 1000, 0, 800, 0}}},
      {"double quotes, commas and a line break inside a text",
       kInsert + "('W1','Ch1.\"x\", y\nz',0,0,1,0,1,1);\n",
       {{"W1", "Ch1.\"x\", y\nz", 0, 0, 1, 0, 1, 1}}},
      {"a doubled single quote, a backslash and umlauts",
       kInsert + "('Trockner ''Süd''','C:\\Umsätze',0,0,1,0,1,1);\n",
       {{"Trockner 'Süd'", "C:\\Umsätze", 0, 0, 1, 0, 1, 1}}},
      {"NULL is NULL, an empty text is empty",
       kInsert + "(NULL,'',NULL,NULL,NULL,NULL,NULL,NULL);\n",
       {{std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt}}},
      {"a text '0' stays a text, a number 0 a number",
       kInsert + "('0','0',0,0,0,0,0,0);\n",
       {{"0", "0", 0, 0, 0, 0, 0, 0}}},
      {"columns in another order and letter case",
       "INSERT INTO `preset_defs` (`PASS`, `Max`, `min`, `ABS_MAX`, `abs_min`, `Offset_Or_BitNo`, "
       "`Var_Name`, "
       "`MACHINE_TYPE`) VALUES (3,800,1,1000,0,4,'v','W1');\n",
       {{"W1", "v", 4, 0, 1000, 1, 800, 3}}},
      {"missing columns are NULL",
       "INSERT INTO `PRESET_DEFS` (`machine_type`, `var_name`, `abs_max`) VALUES ('W1','v',5);\n",
       {{"W1", "v", std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt}}},
      {"other columns are skipped",
       "INSERT INTO `PRESET_DEFS` (`ID`, `machine_type`, `Note`, `var_name`, `offset_or_bitno`, `abs_min`, "
       "`abs_max`, `Min`, `Max`, `Pass`, `Stamp`) VALUES "
       "(7,'W1','a, ''b''','v',2,0,1,0,1,1,'2020-01-02 03:04:05');\n",
       {{"W1", "v", 2, 0, 1, 0, 1, 1}}},
      {"CR LF line ends and no closing semicolon",
       "INSERT INTO `PRESET_DEFS` (`machine_type`, `Pass`) VALUES ('W1',1),\r\n('W2',2)",
       {{"W1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
        {"W2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}}},
      {"a whole number written as a real",
       "INSERT INTO `PRESET_DEFS` (`offset_or_bitno`, `Pass`) VALUES (3.000000,2.0);\n",
       {{std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}}},
      {"a currency column with four decimals",
       "INSERT INTO `PRESET_DEFS` (`Max`) VALUES (18.0000);\n",
       {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 18,
         std::nullopt}}},
      {"numbers kept as texts in number columns; an empty text there is NULL",
       "INSERT INTO `PRESET_DEFS` (`offset_or_bitno`, `Min`, `Pass`) VALUES ('4','-1.5','');\n",
       {{std::nullopt, std::nullopt, 4, std::nullopt, std::nullopt, -1.5, std::nullopt, std::nullopt}}},
      {"an empty table gives no statement", "", {}},
      {"nothing but a line end", "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(presetRowsFromExport(c.sql), c.rows);
  }
}

// Each text must raise a std::runtime_error whose message contains the given part. An exception of
// another type leaves the test body and fails the test as well.
TEST(PresetExport, MalformedTextOrAWrongTypeFailsNamingThePlace) {
  struct Case {
    const char* what;
    std::string sql;
    std::string part;  // part of the message
  };
  // Some parts are SQLite's own wording, such as "unrecognized token", "syntax error" and "not
  // authorized", so they depend on the text being run through SQLite; the others name the row,
  // counted from 1, or the column. In the case with two rows the first is good and 0.5 stands in
  // the second, hence "row 2". The NUL case passes the length 25 because a string built from the
  // bare literal would end at the NUL.
  const std::vector<Case> cases = {
      {"CSV text instead of statements", "machine_type,var_name\n\"W1\",\"v\"\n",
       "does not begin with an INSERT"},
      {"another table", "INSERT INTO `Orders` (`machine_type`) VALUES ('W1');\n",
       "not of the table PRESET_DEFS"},
      {"no column list", "INSERT INTO `PRESET_DEFS` VALUES ('W1');\n", "naming its columns"},
      {"an unclosed quote", kInsert + "('W1','v,0,0,1,0,1,1);\n", "unrecognized token"},
      {"text after a closing quote", kInsert + "('W1'x,'v',0,0,1,0,1,1);\n", "syntax error"},
      {"more values than columns", "INSERT INTO `PRESET_DEFS` (`machine_type`, `Pass`) VALUES ('W1',1,2);\n",
       "3 values for 2 columns"},
      {"a fraction in a whole-number column", kInsert + "('W1','v',0,0,1,0,1,2.5);\n", "row 1, column Pass"},
      {"text in a number column", kInsert + "('W1','v',0,0,'high',0,1,1);\n", "column abs_max"},
      {"a decimal comma", "INSERT INTO `PRESET_DEFS` (`Min`) VALUES ('1,5');\n", "column Min"},
      {"a number in a text column", "INSERT INTO `PRESET_DEFS` (`machine_type`) VALUES (7);\n",
       "row 1, column machine_type: '7' is not a text"},
      {"the row is named", kInsert + "('W1','v',0,0,1,0,1,1), ('W1','v',0.5,0,1,0,1,1);\n",
       "row 2, column offset_or_bitno"},
      {"a second statement that is no insert",
       kInsert + "('W1','v',0,0,1,0,1,1);\nDELETE FROM `PRESET_DEFS`;\n", "not authorized"},
      {"an attached file", kInsert + "('W1','v',0,0,1,0,1,1);\nATTACH 'x.db' AS x;\n", "not authorized"},
      {"a function call", kInsert + "('W1',hex(1),0,0,1,0,1,1);\n", "not authorized"},
      {"a NUL byte", kInsert + std::string("('W1','v\0',0,0,1,0,1,1);\n", 25), "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      presetRowsFromExport(c.sql);
      // Reached only when nothing was thrown; without it, input that is wrongly accepted would
      // pass the test unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.part));
    }
  }
}

TEST(PresetExport, AccessHeadersAreRecognised) {
  // The length is given because the header starts with a NUL: 4 bytes, 15 of text and a closing
  // NUL make 20.
  EXPECT_TRUE(panel::store::isAccessHeader(std::string("\0\1\0\0Standard Jet DB\0", 20)));
  EXPECT_TRUE(panel::store::isAccessHeader(std::string("\0\1\0\0Standard ACE DB\0", 20)));
  EXPECT_FALSE(panel::store::isAccessHeader("SQLite format 3\0"));
  EXPECT_FALSE(panel::store::isAccessHeader("\0\1\0\0Standard Jet"));
}

// tarvo-presets import, with a stand-in mdb-export that records its
// arguments and prints a fixture.
class PresetsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in folders of their
    // own.
    folder = fs::temp_directory_path() / ("tarvo_import_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id is cleared, since an old args file or
    // database would upset the checks for files that must not exist.
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    // A name a shell would take apart: it must reach mdb-export as it is.
    access = folder / "old panel;$(touch x) 'Tarvo'.mdb";
    // The stream is a temporary, so the file is complete and closed at the end of this statement.
    // It holds the 20 header bytes and 4000 NULs: enough to be taken for an Access file, with no
    // table in it.
    std::ofstream(access, std::ios::binary)
        << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(4000, '\0');
    // Only the path is set. The failure tests rely on no file being there until an import
    // succeeds.
    db = folder / "Tarvo.mdb";
  }
  // GoogleTest calls this after a failed ASSERT too, so the folder goes away either way.
  void TearDown() override { fs::remove_all(folder); }

  // The stand-in writes its arguments one a line to args, then prints out
  // and exits with status.
  void fake(const std::string& out, int status = 0, const std::string& err = {}) {
    // Output and error text go into files that the script prints with cat, so quotes, backslashes
    // and dollar signs in a fixture are never read by the shell. A second call in one test
    // overwrites the files of the first.
    std::ofstream(folder / "out.sql", std::ios::binary) << out;
    std::ofstream(folder / "err.txt", std::ios::binary) << err;
    const fs::path script = folder / "bin" / "mdb-export";
    // The script finds the test folder from its own path in $0, since it is given no other hint of
    // it. It calls dirname and cat by name and therefore needs the system folders on PATH as well.
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")/..\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                             "cat \"$d/err.txt\" >&2\n"
                             "cat \"$d/out.sql\"\n"
                             "exit "
                          << status << "\n";
    // A newly written file is not executable, and without this the script could not be started.
    // The stream above is already closed here, which matters because Linux refuses to execute a
    // file that is open for writing.
    fs::permissions(script, fs::perms::owner_all);
  }

  // status stays -1 when the tool could not be started or was ended by a signal, which keeps both
  // apart from the exit status 1 of a reported failure. out holds standard output and standard
  // error together.
  struct Run {
    int status = -1;
    std::string out;
  };
  // Starts the tool directly, with no shell between, so each argument arrives unchanged. The tool
  // is named by its full path; the path parameter only becomes the child's PATH and so decides
  // which mdb-export it can find.
  Run run(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> a = {std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets", "import"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of a, so a must not be changed or go out of scope before the
    // spawn.
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string pathVar = "PATH=" + path;
    // This is the whole environment of the child: nothing of the caller's own settings, such as
    // its PATH or locale, reaches the tool.
    char* envp[] = {pathVar.data(), nullptr};
    const std::string log = (folder / "tool.log").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. Standard output must already lead to the log
    // when it is copied, or standard error would go to the output of the test itself.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    Run r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp) == 0) {
      int st = 0;
      // Waiting first makes sure that the tool has ended before its log is read.
      waitpid(pid, &st, 0);
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    r.out = s.str();
    return r;
  }
  // The source comes first and the target second.
  Run import(const std::string& path) { return run({access.string(), db.string()}, path); }
  std::string fakePath() const { return (folder / "bin").string() + ":/usr/bin:/bin"; }

  // Gives an empty text when the script has not run, as the args file is then missing.
  std::string argsSeen() const {
    std::ifstream in(folder / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path folder, access, db;
};

TEST_F(PresetsImport, TheExportBecomesAPresetDatabaseInRowOrder) {
  // ID and Note have no field in PresetRow, and some column names differ in case from those in the
  // other fixtures. W2 stands before W1 so that a sorted result would be noticed.
  fake(
      "INSERT INTO `PRESET_DEFS` (`ID`, `MACHINE_TYPE`, `var_name`, `offset_or_bitno`, `abs_min`, `abs_max`, "
      "`min`, `max`, `pass`, `Note`) VALUES (1,'W2','Ch1.W2_T_drehzahl<.mW2_dreh>',0,0,1000,0,800,2,'x'),"
      "(2,'W1','Ch1.W1_T_drehzahl<.mW1_dreh>',4,-1.5,10,NULL,9,NULL,'a \"b\", c');\n");
  const Run r = import(fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("2 presets"));
  // Pins the whole command line in its order, so a changed option in the tool needs a change here.
  // The quote sign and the date format are each one argument although they hold characters special
  // to a shell.
  EXPECT_EQ(argsSeen(),
            "-I\nsqlite\n-q\n'\n-D\n%Y-%m-%d %H:%M:%S\n-b\nstrip\n" + access.string() + "\nPRESET_DEFS\n")
      << "the file name is one argument, untouched";
  EXPECT_FALSE(fs::exists(folder / "x")) << "no shell read the name";
  const auto rows = panel::store::readPresets(db.string());
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].second, (PresetRow{"W2", "Ch1.W2_T_drehzahl<.mW2_dreh>", 0, 0, 1000, 0, 800, 2}));
  EXPECT_EQ(rows[1].second,
            (PresetRow{"W1", "Ch1.W1_T_drehzahl<.mW1_dreh>", 4, -1.5, 10, std::nullopt, 9, std::nullopt}));
  // The first part of each pair is its key in the database; rising keys keep the order of the
  // export.
  EXPECT_LT(rows[0].first, rows[1].first);
  EXPECT_FALSE(fs::exists(db.string() + ".tmp"));
  // The store opens the result.
  EXPECT_NO_THROW(panel::store::SqliteEngine().openDatabase(db.string()));
}

// A legacy file whose limits contradict themselves is imported as it is,
// since its panels ran with it, with a warning that lists those rows.
TEST_F(PresetsImport, RowsOutsideTheirLimitsAreImportedWithAWarningThatNamesThem) {
  // Row 1 breaks a limit with Max 450 over abs_max 400, row 2 is in order with 380, and row 3 has
  // Min 900 over Max 800. That makes 2 rows in the warning but 3 imported.
  fake(
      "INSERT INTO `PRESET_DEFS` (`machine_type`, `var_name`, `offset_or_bitno`, `abs_min`, `abs_max`, "
      "`min`, "
      "`max`, `pass`) VALUES ('W1','Ch1.W1_T_drehzahl<.mW1_dreh>',2,0,400,0,450,1),"
      "('W1','Ch1.W1_T_drehzahl<.mW1_dreh>',3,0,400,0,380,1),"
      "('W2','Ch1.W2_T_drehzahl<.mW2_dreh>',0,0,1000,900,800,1);\n");
  const Run r = import(fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("warning: 2 rows outside their limits"));
  EXPECT_THAT(r.out,
              HasSubstr("row 1 (W1 Ch1.W1_T_drehzahl<.mW1_dreh> element 2): Max 450 above abs_max 400"));
  EXPECT_THAT(r.out, HasSubstr("row 3 (W2 Ch1.W2_T_drehzahl<.mW2_dreh> element 0): Min 900 above Max 800"));
  // Only the good row 2 has offset 3, so this shows that it is not listed. Looking for "row 2"
  // would not do as well as a check by element, which is how the messages name the preset.
  EXPECT_THAT(r.out, Not(HasSubstr("element 3")));
  EXPECT_THAT(r.out, HasSubstr("3 presets imported"));
  EXPECT_EQ(panel::store::readPresets(db.string()).at(0).second.Max, 450) << "kept as the file holds it";
}

// The form the real mdb-export writes for a table holding NULLs, empty and
// numeric-looking texts and numbers side by side (an ID, a currency column
// with four decimals, dates, a yes/no column, a text over two lines): after
// the import each stays what it was, in the values and in the kinds SQLite
// keeps them as.
TEST_F(PresetsImport, NullsNumbersAndTextsOfARealExportStayApart) {
  fake(
      "INSERT INTO `PRESET_DEFS` (`ID`, `machine_type`, `var_name`, `offset_or_bitno`, `abs_min`, `abs_max`, "
      "`Min`, `Max`, `Pass`, `Changed`, `Active`) VALUES "
      "(1,'W1','Ch1.W1_T_drehzahl<.mW1_dreh>',0,0,1500,18.0000,1200,2,'2021-12-02 00:00:00',1),"
      "(2,'W1','',1,NULL,NULL,0,NULL,0,'1900-01-00 00:00:00',0),"
      "(3,NULL,'Chef''s\nline',NULL,-1.5,39,NULL,0,NULL,NULL,NULL),"
      "(4,'0','0',0,0,0,0,0,0,NULL,0);\n");
  const Run r = import(fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = panel::store::readPresets(db.string());
  ASSERT_EQ(rows.size(), 4U);
  const PresetRow expected[] = {
      {"W1", "Ch1.W1_T_drehzahl<.mW1_dreh>", 0, 0, 1500, 18, 1200, 2},
      {"W1", "", 1, std::nullopt, std::nullopt, 0, std::nullopt, 0},
      {std::nullopt, "Chef's\nline", std::nullopt, -1.5, 39, std::nullopt, 0, std::nullopt},
      {"0", "0", 0, 0, 0, 0, 0, 0},
  };
  // The ASSERT on the size above keeps i within the four entries of expected.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(rows[i].second, expected[i]);
  }

  sqlite3* file = nullptr;
  // The file is opened with SQLite directly because typeof shows the kind a value is stored as,
  // which a PresetRow no longer tells. Read-only mode also keeps a missing file from being created
  // empty.
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &file, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(file,
                               "SELECT typeof(machine_type), typeof(var_name), typeof(offset_or_bitno), "
                               "typeof(Max), typeof(Pass) FROM PRESET_DEFS ORDER BY rowid",
                               -1, &st, nullptr),
            SQLITE_OK);
  // One entry for each row, in rowid order. Max is stored as real even for a whole number such as
  // 1200, while offset and Pass are integers; the third row has NULL in machine_type, offset and
  // Pass but a real 0 in Max.
  const std::vector<std::string> kinds = {"text text integer real integer", "text text integer null integer",
                                          "null text null real null", "text text integer real integer"};
  for (const std::string& k : kinds) {
    SCOPED_TRACE(k);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::string seen;
    for (int c = 0; c < 5; ++c) {
      // typeof gives the word "null" for a NULL value, so the column itself holds text in every
      // row and a string can be built from it.
      seen += (c != 0 ? " " : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
    }
    EXPECT_EQ(seen, k);
  }
  // A further row in the table would show here.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(file);
}

TEST_F(PresetsImport, AFailureLeavesNoDatabaseAndNamesTheCause) {
  struct Case {
    const char* what;
    std::string out;
    int status;
    std::string err;
    std::string part;
  };
  // In the first three cases mdb-export itself fails; in the last two it exits with 0 and its text
  // is at fault. The damaged file also prints that the table does not exist, but only because the
  // list of tables could not be read, so the tool must report the damage.
  const std::vector<Case> cases = {
      {"no table PRESET_DEFS", "", 1, "Error: Table PRESET_DEFS does not exist in this database.\n",
       "no table PRESET_DEFS"},
      {"an unreadable file", "", 1, "mdb_read_table: Unable to read page 2\n", "Unable to read page 2"},
      {"a damaged file", "", 1,
       "mdb_read_table: Unable to read page 2\nUnable to read table MSysObjects\n"
       "Error: Table PRESET_DEFS does not exist in this database.\n",
       "damaged"},
      {"a broken export", kInsert + "('W1','v\n", 0, "", "unrecognized token"},
      {"a wrong type", kInsert + "('W1','v','x',0,1,0,1,1);\n", 0, "", "offset_or_bitno"},
  };
  for (const Case& f : cases) {
    SCOPED_TRACE(f.what);
    fake(f.out, f.status, f.err);
    const Run r = import(fakePath());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(f.part));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db.string() + ".tmp"));
  }
  // A database already in place stays as it was.
  std::ofstream(db) << "old";
  fake(kInsert + "('W1','v','x',0,1,0,1,1);\n");
  EXPECT_EQ(import(fakePath()).status, 1);
  std::ifstream in(db);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "old");
}

TEST_F(PresetsImport, AnAccessFileIsRequiredAndMdbtoolsIsNamedWhenMissing) {
  fake("");
  const fs::path sqliteFile = folder / "already.mdb";
  // An SQLite database under an .mdb name: the source is judged by its content, not by its ending.
  panel::store::createPresetDatabase(sqliteFile.string());
  Run r = run({sqliteFile.string(), db.string()}, fakePath());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("not an Access database"));
  EXPECT_FALSE(fs::exists(folder / "args")) << "mdb-export is not run";

  r = run({(folder / "none.mdb").string(), db.string()}, fakePath());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("no file"));

  // PATH names a folder that does not exist, so even an installed mdb-export is out of reach. The
  // tool still starts, as run() gives its full path.
  r = import((folder / "nowhere").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("install mdbtools"));
  // Covers all three runs, since each was given the same target.
  EXPECT_FALSE(fs::exists(db));
}

TEST_F(PresetsImport, TheAccessFileCanBeReplacedInPlace) {
  // The database keeps its name, so the usual call names one file twice.
  fake(kInsert + "('W1','v',0,0,1,0,1,1);\n");
  const Run r = run({access.string(), access.string()}, fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  // Reading presets from the path that held the Access header shows that a database has taken its
  // place.
  const auto rows = panel::store::readPresets(access.string());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].second, (PresetRow{"W1", "v", 0, 0, 1, 0, 1, 1}));
}

// The real mdb-export, where it is installed, on a file that has the
// header of an Access database and nothing readable behind it.
TEST_F(PresetsImport, TheRealMdbExportReportsADamagedFile) {
  if (!fs::exists("/usr/bin/mdb-export")) TARVO_SKIP_MISSING("mdbtools is not installed");
  const Run r = import("/usr/bin:/bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("damaged"));
  EXPECT_FALSE(fs::exists(db));
}

}  // namespace
