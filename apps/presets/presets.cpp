// tarvo-presets: the preset database tool. Builds a panel's preset database
// (an SQLite file with the table PRESET_DEFS) from a SQL text, so that no
// binary database needs to be kept in version control, and lists the
// presets of a database.
//
//   tarvo-presets build SQLFILE DBFILE   a new DBFILE from the statements
//   tarvo-presets list DBFILE            one line per preset
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

constexpr const char* kUsage =
    "usage: tarvo-presets build SQLFILE DBFILE\n"
    "       tarvo-presets list DBFILE\n"
    "       tarvo-presets --help | --version\n";

int fail(const std::string& what) {
  std::fprintf(stderr, "tarvo-presets: %s\n", what.c_str());
  return 1;
}

int build(const std::filesystem::path& sqlFile, const std::filesystem::path& dbFile) {
  std::ifstream in(sqlFile, std::ios::binary);
  if (!in) return fail("cannot read " + sqlFile.string());
  std::stringstream text;
  text << in.rdbuf();

  // Build next to the target and move it into place, so a failed build
  // never leaves a half-filled database behind.
  const std::filesystem::path tmp = dbFile.string() + ".tmp";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const std::string msg = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return fail("cannot create " + tmp.string() + ": " + msg);
  }
  char* err = nullptr;
  const std::string sql = "BEGIN;\n" + text.str() + "\nCOMMIT;";
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err != nullptr ? err : "";
  sqlite3_free(err);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM PRESET_DEFS", -1, &st, nullptr) != SQLITE_OK) {
      msg = "the statements make no table PRESET_DEFS";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  if (!msg.empty()) {
    std::filesystem::remove(tmp, ec);
    return fail(sqlFile.string() + ": " + msg);
  }
  std::filesystem::rename(tmp, dbFile, ec);
  if (ec) return fail("cannot write " + dbFile.string() + ": " + ec.message());
  return 0;
}

int list(const std::filesystem::path& dbFile) {
  if (!std::filesystem::is_regular_file(dbFile)) return fail("no database " + dbFile.string());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return fail("cannot open " + dbFile.string());
  }
  sqlite3_stmt* st = nullptr;
  const char* q =
      "SELECT machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass FROM PRESET_DEFS"
      " ORDER BY rowid";
  if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_close(db);
    return fail(dbFile.string() + ": " + msg);
  }
  // A NULL text column lists as an empty field.
  auto text = [&](int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::printf("%s\t%s\t%d\t%g\t%g\t%g\t%g\t%d\n", text(0), text(1), sqlite3_column_int(st, 2),
                sqlite3_column_double(st, 3), sqlite3_column_double(st, 4), sqlite3_column_double(st, 5),
                sqlite3_column_double(st, 6), sqlite3_column_int(st, 7));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "--help" || cmd == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("tarvo-presets %s\n", TARVO_VERSION);
    return 0;
  }
  if (cmd == "build" && argc == 4) return build(argv[2], argv[3]);
  if (cmd == "list" && argc == 3) return list(argv[2]);
  std::fputs(kUsage, stderr);
  return 2;
}
