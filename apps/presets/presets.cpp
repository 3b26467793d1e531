// tarvo-presets: the preset database tool. Builds a panel's preset database
// (an SQLite file with the table PRESET_DEFS) from a SQL text, so that no
// binary database needs to be kept in version control, and lists the
// presets of a database. A panel copied from an old system carries an
// Access file under the database's name; `import` converts it, reading its
// table as the INSERT statements that mdbtools' mdb-export writes for it.
//
//   tarvo-presets build SQLFILE DBFILE       a new DBFILE from the statements
//   tarvo-presets import ACCESSFILE DBFILE   a new DBFILE from an Access file
//   tarvo-presets list DBFILE                a heading, then one line per preset;
//                                            DBFILE may be a link file to a server
//   tarvo-presets init-server CONNINFO       the preset table on a PostgreSQL server
//   tarvo-presets copy [--replace] FROM TO   every preset from FROM to TO, in one
//                                            transaction; FROM and TO are a SQLite
//                                            file, a link file or postgres:CONNINFO
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "command_line.h"
#include "panel/store/access_export.h"
#include "panel/store/postgres.h"
#include "panel/store/store.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvo-presets build SQLFILE DBFILE\n"
    "       tarvo-presets import ACCESSFILE DBFILE   (needs mdbtools' mdb-export)\n"
    "       tarvo-presets list DBFILE\n"
    "       tarvo-presets init-server CONNINFO\n"
    "       tarvo-presets copy [--replace] FROM TO   (a SQLite file, a link file or postgres:CONNINFO)\n"
    "       tarvo-presets -h | --help | --version\n";

int fail(const std::string& what) {
  std::fprintf(stderr, "tarvo-presets: %s\n", what.c_str());
  return 1;
}

// What `PRAGMA quick_check` finds wrong with the open database: empty when
// it is sound, else its first finding or SQLite's error.
std::string damage(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return msg;
  }
  std::string found;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    const std::string first = t != nullptr ? reinterpret_cast<const char*>(t) : "";
    if (first != "ok") found = first.empty() ? "quick_check failed" : first;
  } else {
    found = sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  return found;
}

// Statements of a build reach no file but the one built: attaching another
// database (VACUUM INTO attaches its target) and loading extensions are
// refused whatever the SQL text says.
int onlyThisFile(void* /*unused*/, int action, const char* arg1, const char* arg2, const char* /*db*/,
                 const char* /*trigger*/) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_FUNCTION && arg2 != nullptr && std::string_view(arg2) == "load_extension") {
    return SQLITE_DENY;
  }
  static_cast<void>(arg1);
  return SQLITE_OK;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A preset whose limits contradict themselves: a lower limit above the
// upper, or an upper limit above the absolute one. No entry of such a row
// can be right; the panel refuses every value for it or clamps its limit.
struct LimitFault {
  std::int64_t row = 0;
  std::string machine;
  std::string variable;
  std::int64_t element = 0;
  std::string why;
};

std::string describe(const LimitFault& f) {
  return "row " + std::to_string(f.row) + " (" + f.machine + " " + f.variable + " element " +
         std::to_string(f.element) + "): " + f.why;
}

std::string whyOutOfLimits(std::optional<double> min, std::optional<double> max,
                           std::optional<double> absMax) {
  std::string why;
  if (min && max && *min > *max) why = "Min " + number(*min) + " above Max " + number(*max);
  if (max && absMax && *max > *absMax) {
    why +=
        (why.empty() ? "" : ", ") + std::string("Max ") + number(*max) + " above abs_max " + number(*absMax);
  }
  return why;
}

// The rows of a built database whose limits contradict themselves, by
// rowid; none when the table lacks one of the columns.
std::vector<LimitFault> limitFaults(sqlite3* db) {
  std::vector<LimitFault> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(
          db,
          "SELECT rowid, machine_type, var_name, offset_or_bitno, Min, Max, abs_max FROM PRESET_DEFS "
          "WHERE Min > Max OR Max > abs_max ORDER BY rowid",
          -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return out;
  }
  const auto text = [&](int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  const auto real = [&](int column) -> std::optional<double> {
    if (sqlite3_column_type(st, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(st, column);
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.push_back({sqlite3_column_int64(st, 0), text(1), text(2), sqlite3_column_int64(st, 3),
                   whyOutOfLimits(real(4), real(5), real(6))});
  }
  sqlite3_finalize(st);
  return out;
}

// Leaves a written file with the index a panel's load of one machine reads
// through; empty when it has it (or its table has no machine_type), else why not.
std::string withMachineIndex(const std::string& file) {
  try {
    panel::store::addMachineIndex(file);
  } catch (const tarvo::Failure& f) {
    return f.description();
  }
  return {};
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
  sqlite3_set_authorizer(db, onlyThisFile, nullptr);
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
  if (msg.empty()) {
    // A preset database that is built is one whose limits hold.
    const std::vector<LimitFault> faults = limitFaults(db);
    for (const LimitFault& f : faults) {
      msg += (msg.empty() ? std::to_string(faults.size()) + " rows outside their limits:\n  " : "\n  ") +
             describe(f);
    }
  }
  sqlite3_close(db);
  if (!msg.empty()) {
    std::filesystem::remove(tmp, ec);
    return fail(sqlFile.string() + ": " + msg);
  }
  if (const std::string why = withMachineIndex(tmp.string()); !why.empty()) {
    std::filesystem::remove(tmp, ec);
    return fail("cannot index " + tmp.string() + ": " + why);
  }
  std::filesystem::rename(tmp, dbFile, ec);
  if (ec) return fail("cannot write " + dbFile.string() + ": " + ec.message());
  return 0;
}

struct Export {
  bool started = false;
  int status = -1;  // the exit status, -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs mdb-export on the file, without a shell, and collects what it writes
// on both streams: the table as SQLite INSERT statements, texts in single
// quotes (a double-quoted token would be taken for a column's name first).
// Numbers are asked for in the C locale so that a decimal point is a point.
Export runMdbExport(const std::string& accessFile) {
  Export ex;
  // A name that starts with '-' would be read as an option.
  const std::string file = accessFile.starts_with('-') ? "./" + accessFile : accessFile;
  std::vector<std::string> args = {"mdb-export",        "-I", "sqlite", "-q", "'",          "-D",
                                   "%Y-%m-%d %H:%M:%S", "-b", "strip",  file, "PRESET_DEFS"};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("LC_NUMERIC=")) continue;
    if (v.starts_with("LC_ALL=")) {
      // LC_ALL would override LC_NUMERIC; keep it for the character set only.
      envText.push_back("LC_CTYPE=" + std::string(v.substr(7)));
      continue;
    }
    envText.emplace_back(v);
  }
  envText.emplace_back("LC_NUMERIC=C");
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return ex;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return ex;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "mdb-export", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return ex;
  }
  ex.started = true;
  // Both streams are read together, so that neither fills its pipe and
  // stalls the program.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&ex.out, &ex.err};
  int streams = 2;
  while (streams > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --streams;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  ex.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return ex;
}

// The last line mdb-export wrote on its error stream: its own reason.
std::string lastLine(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

int import(const std::filesystem::path& accessFile, const std::filesystem::path& dbFile) {
  const std::string name = accessFile.string();
  if (!std::filesystem::is_regular_file(accessFile)) return fail("no file " + name);
  char head[20] = {};
  std::ifstream in(accessFile, std::ios::binary);
  if (!in) return fail("cannot read " + name);
  in.read(head, sizeof head);
  if (!panel::store::isAccessHeader(std::string_view(head, static_cast<std::size_t>(in.gcount())))) {
    return fail(name + " is not an Access database");
  }
  in.close();

  const Export ex = runMdbExport(name);
  if (!ex.started) return fail("cannot run mdb-export: install mdbtools (apt-get install mdbtools)");
  if (ex.status != 0) {
    // A damaged file hides its tables too: mdb-export then reports both
    // that it could not read the table list and that the table is missing.
    const bool unreadable = ex.err.find("Unable to read table MSysObjects") != std::string::npos;
    if (!unreadable && ex.err.find("does not exist") != std::string::npos) {
      return fail(name + " has no table PRESET_DEFS");
    }
    if (unreadable) return fail(name + " is a damaged Access database: mdb-export cannot read its tables");
    const std::string why = lastLine(ex.err);
    return fail("mdb-export cannot read " + name + (why.empty() ? std::string() : ": " + why));
  }
  std::vector<panel::store::PresetRow> rows;
  try {
    rows = panel::store::presetRowsFromExport(ex.out);
  } catch (const std::exception& e) {
    return fail(name + ", table PRESET_DEFS: " + e.what());
  }

  // A legacy file's limits are taken as they are, since the old panels ran
  // with them; the rows that contradict themselves are named to be mended.
  std::vector<LimitFault> faults;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const panel::store::PresetRow& r = rows[i];
    std::string why = whyOutOfLimits(r.Min, r.Max, r.abs_max);
    if (why.empty()) continue;
    faults.push_back({static_cast<std::int64_t>(i + 1), r.machine_type.value_or(""), r.var_name.value_or(""),
                      r.offset_or_bitno.value_or(0), std::move(why)});
  }
  if (!faults.empty()) {
    std::fprintf(stderr, "tarvo-presets: warning: %zu rows outside their limits, imported as they are:\n",
                 faults.size());
    for (const LimitFault& f : faults) std::fprintf(stderr, "  %s\n", describe(f).c_str());
  }

  // Built next to the target and moved into place, as build does.
  const std::filesystem::path tmp = dbFile.string() + ".tmp";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  try {
    panel::store::createPresetDatabase(tmp.string());
    panel::store::appendPresets(tmp.string(), rows);
    panel::store::addMachineIndex(tmp.string());
  } catch (const std::exception& e) {
    std::filesystem::remove(tmp, ec);
    return fail("cannot create " + tmp.string() + ": " + e.what());
  }
  // The new file is checked before it replaces anything.
  {
    sqlite3* db = nullptr;
    std::string why;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    } else {
      why = damage(db);
    }
    sqlite3_close(db);
    if (!why.empty()) {
      std::filesystem::remove(tmp, ec);
      return fail(tmp.string() + " is damaged: " + why);
    }
  }
  std::filesystem::rename(tmp, dbFile, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return fail("cannot write " + dbFile.string() + ": " + ec.message());
  }
  std::printf("%zu presets imported into %s\n", rows.size(), dbFile.string().c_str());
  return 0;
}

// The heading of a list, the columns as the table names them.
void listHeading() {
  std::printf("machine_type\tvar_name\toffset_or_bitno\tabs_min\tabs_max\tMin\tMax\tPass\n");
}

// The presets on the server a link file names, listed as those of a file.
int listServer(const std::string& conninfo) {
  std::vector<std::pair<std::int64_t, panel::store::PresetRow>> rows;
  try {
    rows = panel::store::readServerPresets(conninfo);
  } catch (const tarvo::Failure& f) {
    return fail(f.description());
  }
  listHeading();
  for (const auto& [id, r] : rows) {
    std::printf("%s\t%s\t%lld\t%g\t%g\t%g\t%g\t%lld\n", r.machine_type.value_or("").c_str(),
                r.var_name.value_or("").c_str(), static_cast<long long>(r.offset_or_bitno.value_or(0)),
                r.abs_min.value_or(0), r.abs_max.value_or(0), r.Min.value_or(0), r.Max.value_or(0),
                static_cast<long long>(r.Pass.value_or(0)));
  }
  return 0;
}

int list(const std::filesystem::path& dbFile) {
  if (!std::filesystem::is_regular_file(dbFile)) return fail("no database " + dbFile.string());
  // A link file in the database's place names the plant's server.
  try {
    if (const auto link = panel::store::readServerLink(dbFile.string())) return listServer(link->conninfo);
  } catch (const tarvo::Failure& f) {
    return fail(dbFile.string() + ": " + f.description());
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return fail("cannot open " + dbFile.string());
  }
  // A damaged file is said so before any row is listed.
  if (const std::string why = damage(db); !why.empty()) {
    sqlite3_close(db);
    return fail(dbFile.string() + " is damaged: " + why);
  }
  sqlite3_stmt* st = nullptr;
  const std::string q = "SELECT " + tarvo::vorgabetabelle::spaltenListe() + " FROM " +
                        std::string(tarvo::vorgabetabelle::kName) + " ORDER BY rowid";
  if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_close(db);
    return fail(dbFile.string() + ": " + msg);
  }
  // A NULL text column lists as an empty field.
  auto text = [&](int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  };
  int rc = SQLITE_OK;
  listHeading();
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::printf("%s\t%s\t%d\t%g\t%g\t%g\t%g\t%d\n", text(0), text(1), sqlite3_column_int(st, 2),
                sqlite3_column_double(st, 3), sqlite3_column_double(st, 4), sqlite3_column_double(st, 5),
                sqlite3_column_double(st, 6), sqlite3_column_int(st, 7));
  }
  // A read that stops short is a failure, not the end of the list.
  const std::string msg = rc != SQLITE_DONE ? sqlite3_errmsg(db) : "";
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) return fail(dbFile.string() + ": reading stopped: " + msg);
  return 0;
}

int initServer(const std::string& conninfo) {
  try {
    panel::store::initServer(conninfo);
  } catch (const tarvo::Failure& f) {
    return fail(f.description());
  }
  std::printf("preset table ready on %s\n", panel::store::serverName(conninfo).c_str());
  return 0;
}

int copy(const std::string& from, const std::string& to, bool replace) {
  try {
    const panel::store::PresetPlace source = panel::store::presetPlace(from);
    panel::store::PresetPlace target = panel::store::presetPlace(to);
    // A SQLite target that is not there yet is made, as build makes one.
    if (target.kind == panel::store::PresetPlace::Kind::Sqlite && !std::filesystem::exists(target.path)) {
      panel::store::createPresetDatabase(target.path);
    }
    const std::size_t n = panel::store::copyPresets(source, target, replace);
    if (target.kind == panel::store::PresetPlace::Kind::Sqlite) panel::store::addMachineIndex(target.path);
    std::printf("%zu presets copied\n", n);
  } catch (const tarvo::Failure& f) {
    return fail(f.description());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string chosen;
  std::string first;
  std::string second;
  bool replace = false;
  const auto status = panel::app::parseCommandLine(
      {"tarvo-presets", kUsage, std::string("tarvo-presets ") + TARVO_VERSION}, argc, argv,
      [&](CLI::App& cli) {
        cli.require_subcommand(1);
        auto command = [&](const std::string& name, const char* firstName, const char* secondName) {
          CLI::App* c = cli.add_subcommand(name);
          c->add_option(firstName, first)->required();
          if (secondName != nullptr) c->add_option(secondName, second)->required();
          c->callback([&chosen, name] { chosen = name; });
          return c;
        };
        command("build", "SQLFILE", "DBFILE");
        command("import", "ACCESSFILE", "DBFILE");
        command("list", "DBFILE", nullptr);
        command("init-server", "CONNINFO", nullptr);
        command("copy", "FROM", "TO")->add_flag("--replace", replace);
      });
  if (status) return *status;
  if (chosen == "build") return build(first, second);
  if (chosen == "import") return import(first, second);
  if (chosen == "list") return list(first);
  if (chosen == "init-server") return initServer(first);
  return copy(first, second, replace);
}
