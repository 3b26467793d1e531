// The import of an Access preset database: the CSV text of mdb-export read
// into preset rows, and tarvo-presets import run against a stand-in
// mdb-export first on PATH (nothing here can write a real Access file).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "store/mdb_csv.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using panel::store::PresetRow;
using panel::store::presetRowsFromCsv;
using ::testing::HasSubstr;

const std::string kHeader = "machine_type,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass\n";

TEST(PresetCsv, FieldsAreReadAsExportedInRowOrder) {
  struct Fall {
    const char* was;
    std::string csv;
    std::vector<PresetRow> rows;
  };
  const std::vector<Fall> faelle = {
      {"plain rows keep their order",
       kHeader + "\"W2\",\"b\",1,0,10,1,9,2\n\"W1\",\"a\",0,-5.5,1e3,0,800,0\n",
       {{"W2", "b", 1, 0, 10, 1, 9, 2}, {"W1", "a", 0, -5.5, 1000, 0, 800, 0}}},
      {"doubled quotes, commas and a line break inside quotes",
       kHeader + "\"W1\",\"Ch1.\"\"x\"\", y\nz\",0,0,1,0,1,1\n",
       {{"W1", "Ch1.\"x\", y\nz", 0, 0, 1, 0, 1, 1}}},
      {"an empty unquoted field is NULL, an empty quoted text is empty",
       kHeader + ",\"\",,,,,,\n",
       {{std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt}}},
      {"columns in another order and letter case",
       "PASS,Max,min,ABS_MAX,abs_min,Offset_Or_BitNo,Var_Name,MACHINE_TYPE\n3,800,1,1000,0,4,\"v\",\"W1\"\n",
       {{"W1", "v", 4, 0, 1000, 1, 800, 3}}},
      {"missing columns are NULL",
       "machine_type,var_name,abs_max\n\"W1\",\"v\",5\n",
       {{"W1", "v", std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt}}},
      {"other columns are skipped",
       "ID,machine_type,Note,var_name,offset_or_bitno,abs_min,abs_max,Min,Max,Pass,Stamp\n"
       "7,\"W1\",\"a, \"\"b\"\"\",\"v\",2,0,1,0,1,1,\"2020-01-02 03:04:05\"\n",
       {{"W1", "v", 2, 0, 1, 0, 1, 1}}},
      {"CR LF line ends and no last line end",
       "machine_type,Pass\r\n\"W1\",1\r\n\"W2\",2",
       {{"W1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
        {"W2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}}},
      {"a whole number written as a real",
       "offset_or_bitno,Pass\n3.000000,2.0\n",
       {{std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}}},
      {"a header without rows", kHeader, {}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    EXPECT_EQ(presetRowsFromCsv(f.csv), f.rows);
  }
}

TEST(PresetCsv, MalformedTextOrAWrongTypeFailsNamingThePlace) {
  struct Fall {
    const char* was;
    std::string csv;
    std::string teil;  // part of the message
  };
  const std::vector<Fall> faelle = {
      {"no text at all", "", "no header"},
      {"an unclosed quote", kHeader + "\"W1\",\"v,0,0,1,0,1,1\n", "not closed"},
      {"text after a closing quote", kHeader + "\"W1\"x,\"v\",0,0,1,0,1,1\n", "closing quote"},
      {"more fields than the header", "machine_type,Pass\n\"W1\",1,2\n", "row 1"},
      {"a fraction in a whole-number column", kHeader + "\"W1\",\"v\",0,0,1,0,1,2.5\n", "row 1, column Pass"},
      {"text in a number column", kHeader + "\"W1\",\"v\",0,0,\"high\",0,1,1\n", "column abs_max"},
      {"a decimal comma", "Min\n\"1,5\"\n", "column Min"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    try {
      presetRowsFromCsv(f.csv);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(f.teil));
    }
  }
}

TEST(PresetCsv, AccessHeadersAreRecognised) {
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
    ordner = fs::temp_directory_path() / ("tarvo_import_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner);
    fs::create_directories(ordner / "bin");
    // A name a shell would take apart: it must reach mdb-export as it is.
    access = ordner / "old panel;$(touch x) 'Tarvo'.mdb";
    std::ofstream(access, std::ios::binary)
        << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(4000, '\0');
    db = ordner / "Tarvo.mdb";
  }
  void TearDown() override { fs::remove_all(ordner); }

  // The stand-in writes its arguments one a line to args, then prints out
  // and exits with status.
  void fake(const std::string& out, int status = 0, const std::string& err = {}) {
    std::ofstream(ordner / "out.csv", std::ios::binary) << out;
    std::ofstream(ordner / "err.txt", std::ios::binary) << err;
    const fs::path script = ordner / "bin" / "mdb-export";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")/..\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                             "cat \"$d/err.txt\" >&2\n"
                             "cat \"$d/out.csv\"\n"
                             "exit "
                          << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  struct Run {
    int status = -1;
    std::string out;
  };
  Run run(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> a = {std::string(TARVO_BINARY_DIR) + "/bin/tarvo-presets", "import"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string pathVar = "PATH=" + path;
    char* envp[] = {pathVar.data(), nullptr};
    const std::string log = (ordner / "tool.log").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    Run r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp) == 0) {
      int st = 0;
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
  Run import(const std::string& path) { return run({access.string(), db.string()}, path); }
  std::string fakePath() const { return (ordner / "bin").string() + ":/usr/bin:/bin"; }

  std::string argsSeen() const {
    std::ifstream in(ordner / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path ordner, access, db;
};

TEST_F(PresetsImport, TheExportBecomesAPresetDatabaseInRowOrder) {
  fake(
      "ID,MACHINE_TYPE,var_name,offset_or_bitno,abs_min,abs_max,min,max,pass,Note\n"
      "1,\"W2\",\"Ch1.W2_T_drehzahl<.mW2_dreh>\",0,0,1000,0,800,2,\"x\"\n"
      "2,\"W1\",\"Ch1.W1_T_drehzahl<.mW1_dreh>\",4,-1.5,10,,9,,\"a \"\"b\"\", c\"\n");
  const Run r = import(fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("2 presets"));
  EXPECT_EQ(argsSeen(), "-D\n%Y-%m-%d %H:%M:%S\n-b\nstrip\n" + access.string() + "\nPRESET_DEFS\n")
      << "the file name is one argument, untouched";
  EXPECT_FALSE(fs::exists(ordner / "x")) << "no shell read the name";
  const auto rows = panel::store::readPresets(db.string());
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].second, (PresetRow{"W2", "Ch1.W2_T_drehzahl<.mW2_dreh>", 0, 0, 1000, 0, 800, 2}));
  EXPECT_EQ(rows[1].second,
            (PresetRow{"W1", "Ch1.W1_T_drehzahl<.mW1_dreh>", 4, -1.5, 10, std::nullopt, 9, std::nullopt}));
  EXPECT_LT(rows[0].first, rows[1].first);
  EXPECT_FALSE(fs::exists(db.string() + ".tmp"));
  // The store opens the result.
  EXPECT_NO_THROW(panel::store::SqliteEngine().openDatabase(db.string()));
}

TEST_F(PresetsImport, AFailureLeavesNoDatabaseAndNamesTheCause) {
  struct Fall {
    const char* was;
    std::string out;
    int status;
    std::string err;
    std::string teil;
  };
  const std::vector<Fall> faelle = {
      {"no table PRESET_DEFS", "", 1, "Error: Table PRESET_DEFS does not exist in this database.\n",
       "no table PRESET_DEFS"},
      {"an unreadable file", "", 1, "mdb_read_table: Unable to read page 2\n", "Unable to read page 2"},
      {"a damaged file", "", 1,
       "mdb_read_table: Unable to read page 2\nUnable to read table MSysObjects\n"
       "Error: Table PRESET_DEFS does not exist in this database.\n",
       "damaged"},
      {"a broken export", kHeader + "\"W1\",\"v\n", 0, "", "not closed"},
      {"a wrong type", kHeader + "\"W1\",\"v\",x,0,1,0,1,1\n", 0, "", "offset_or_bitno"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    fake(f.out, f.status, f.err);
    const Run r = import(fakePath());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(f.teil));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db.string() + ".tmp"));
  }
  // A database already in place stays as it was.
  std::ofstream(db) << "old";
  fake(kHeader + "\"W1\",\"v\",x,0,1,0,1,1\n");
  EXPECT_EQ(import(fakePath()).status, 1);
  std::ifstream in(db);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "old");
}

TEST_F(PresetsImport, AnAccessFileIsRequiredAndMdbtoolsIsNamedWhenMissing) {
  fake(kHeader);
  const fs::path sqliteFile = ordner / "already.mdb";
  panel::store::createPresetDatabase(sqliteFile.string());
  Run r = run({sqliteFile.string(), db.string()}, fakePath());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("not an Access database"));
  EXPECT_FALSE(fs::exists(ordner / "args")) << "mdb-export is not run";

  r = run({(ordner / "none.mdb").string(), db.string()}, fakePath());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("no file"));

  r = import((ordner / "nowhere").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("install mdbtools"));
  EXPECT_FALSE(fs::exists(db));
}

TEST_F(PresetsImport, TheAccessFileCanBeReplacedInPlace) {
  // The database keeps its name, so the usual call names one file twice.
  fake(kHeader + "\"W1\",\"v\",0,0,1,0,1,1\n");
  const Run r = run({access.string(), access.string()}, fakePath());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = panel::store::readPresets(access.string());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].second, (PresetRow{"W1", "v", 0, 0, 1, 0, 1, 1}));
}

// The real mdb-export, where it is installed, on a file that has the
// header of an Access database and nothing readable behind it.
TEST_F(PresetsImport, TheRealMdbExportReportsADamagedFile) {
  if (!fs::exists("/usr/bin/mdb-export")) GTEST_SKIP() << "mdbtools is not installed";
  const Run r = import("/usr/bin:/bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("damaged"));
  EXPECT_FALSE(fs::exists(db));
}

}  // namespace
