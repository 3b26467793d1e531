#include "panel/store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "panel/store/access_export.h"
#include "panel/store/column_places.h"
#include "panel/store/confined_vfs.h"
#include "panel/store/row_update.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace panel::store {

namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;
using tarvo::Failure;
using tarvo::Value;

namespace {

constexpr const char* kSource = "PresetStore";
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr std::size_t kSqliteHeaderSize = 100;

// The schema's version as a database header holds it, when the header is
// the last word on it: a file in write-ahead mode keeps its newest schema
// in the log until a checkpoint, so only SQLite itself can tell.
std::optional<std::uint32_t> schemaCookie(std::string_view header) {
  if (header.size() < kSqliteHeaderSize) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(header[i]); };
  // Bytes 18 and 19: 1 for a rollback journal, 2 for write-ahead mode.
  if (byte(18) != 1 || byte(19) != 1) return std::nullopt;
  return static_cast<std::uint32_t>(byte(40)) << 24 | static_cast<std::uint32_t>(byte(41)) << 16 |
         static_cast<std::uint32_t>(byte(42)) << 8 | static_cast<std::uint32_t>(byte(43));
}

// Column names compare without regard to letter case.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A Failure for SQLite's result code `rc`, naming the file and what was done.
[[noreturn]] void raise(sqlite3* db, int rc, const std::string& file, std::string_view what) {
  const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const std::string where = " (preset database '" + file + "', " + std::string(what) + ")";
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw Failure(fehler::Gesperrt,
                    "The preset database '" + file + "' is locked by another process: " + message, kSource);
    case SQLITE_READONLY:
      throw Failure(fehler::NurLesen, "The preset database '" + file + "' is read-only: " + message, kSource);
    case SQLITE_FULL:
      throw Failure(fehler::DiskVoll, "The disk of the preset database '" + file + "' is full: " + message,
                    kSource);
    case SQLITE_NOTADB:
      throw Failure(fehler::DatenbankFormat, "The file '" + file + "' is not a SQLite database", kSource);
    case SQLITE_CANTOPEN:
      throw Failure(fehler::DatenbankDateiFehlt,
                    "Could not open the preset database '" + file + "': " + message, kSource);
    default: throw Failure(fehler::DatenbankDefekt, message + where, kSource);
  }
}

// What tells a file from the one that stood under its name before: a file
// renamed over it, or removed and made anew, has another inode; one copied
// over it in place has another size or time of change. A connection is
// used again only while its file shows the identity it had.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileIdentity&) const = default;
  [[nodiscard]] bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

FileIdentity identityOf(const struct stat& st) {
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
  };
  return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// A database file as the engine opens it: the name SQLite is given, and
// whether it lies below the panel folder (then every file of it is opened
// beneath the folder).
struct Place {
  std::string name;
  bool confined = false;
};

Place placeOf(const std::string& file, const std::filesystem::path& folder) {
  Place place{file, false};
  if (!folder.empty() && !file.empty() && file.front() == '/') {
    const std::string normal = std::filesystem::path(file).lexically_normal().string();
    const std::string f = folder.lexically_normal().string();
    place.confined = normal.size() > f.size() && normal.compare(0, f.size(), f) == 0 &&
                     (f.back() == '/' || normal[f.size()] == '/');
    if (place.confined) place.name = normal;
  }
  return place;
}

// Opens the file for a look at it: beneath the panel folder (no link out of
// it is followed) when it lies below it.
int openForCheck(const Place& place) {
  if (place.confined) return openConfined(place.name.c_str(), O_RDONLY, 0).value_or(-1);
  return ::open(place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  // NOLINT
}

// Looks at an existing file before SQLite opens it: a regular file that
// begins as a SQLite database. Returns its identity, so that SQLite's own
// open and later opens can be held against it.
FileIdentity checkFile(const Place& place, std::optional<std::uint32_t>* schema = nullptr) {
  const std::string& file = place.name;
  const int fd = openForCheck(place);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      throw Failure(fehler::DatenbankDateiFehlt, "Could not find file '" + file + "'.", kSource);
    }
    if (error == EXDEV || error == ELOOP) {
      throw Failure(fehler::DatenbankDateiFehlt,
                    "The preset database '" + file + "' leads out of the panel folder", kSource);
    }
    if (error == EACCES && place.confined) {
      throw Failure(fehler::DatenbankDateiFehlt, "'" + file + "' is not a file.", kSource);
    }
    throw Failure(fehler::DatenbankDateiFehlt,
                  "Could not open the file '" + file + "': " + std::strerror(error) + ".", kSource);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(fehler::DatenbankDateiFehlt, "'" + file + "' is not a file.", kSource);
  }
  // The database header: what the file is, and the count SQLite moves on
  // with every change of the schema.
  char header[kSqliteHeaderSize] = {};
  const ssize_t n = pread(fd, header, sizeof header, 0);
  ::close(fd);
  const auto got = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  if (got == 0) {
    throw Failure(fehler::DatenbankFormat, "The file '" + file + "' is empty: it is not a SQLite database",
                  kSource);
  }
  if (got < kSqliteHeader.size() || std::string_view(header, kSqliteHeader.size()) != kSqliteHeader) {
    const bool access = isAccessHeader(std::string_view(header, got));
    throw Failure(
        fehler::DatenbankFormat,
        "The file '" + file + "' is not a SQLite database" +
            (access ? " (it is an Access database; convert it with 'tarvo-presets import ACCESSFILE DBFILE')"
                    : ""),
        kSource);
  }
  if (schema != nullptr) *schema = schemaCookie(std::string_view(header, got));
  return identityOf(st);
}

// The identity the file under this name shows now; nothing when it cannot
// be looked at. Outside the panel folder the name's file is looked at
// without opening it; below it the file is opened beneath the folder, so
// that no link out of it is followed.
std::optional<FileIdentity> currentIdentity(const Place& place) {
  if (!place.confined) {
    struct stat st {};
    if (::stat(place.name.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
  }
  const int fd = openForCheck(place);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return identityOf(st);
}

// Opens an existing SQLite file, checked by checkFile, for reading and
// writing; never creates one. Below the panel folder every file of the
// database is opened beneath it, and the file SQLite opened must be the
// file that was checked.
sqlite3* openFile(const std::string& file, const Place& place, int busyTimeoutMs,
                  const FileIdentity& checked) {
  std::string name = place.name;
  // A relative name that looks like a URI is kept a file name.
  if (name.rfind("file:", 0) == 0) name = "./" + name;
  sqlite3* db = nullptr;
  // Each connection is used by one thread at a time: its own mutex is not
  // needed.
  const int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 place.confined ? kConfinedVfs : nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    raise(nullptr, rc, file, "opening");
  }
  if (place.confined && lastOpened(name.c_str()) != OpenedIdentity{checked.device, checked.inode}) {
    // Replaced between the check and the open.
    sqlite3_close_v2(db);
    throw Failure(fehler::DatenbankDateiFehlt,
                  "The preset database '" + file + "' was replaced while it was opened", kSource);
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// The index a load of one machine reads through: exact text, whatever
// collation the table declares.
std::string machineIndexStatement() {
  return std::string("CREATE INDEX IF NOT EXISTS ") + kMachineTypeIndex +
         " ON PRESET_DEFS(machine_type COLLATE BINARY)";
}

// The columns of PRESET_DEFS as the table declares them.
struct Columns {
  std::vector<std::string> names;
  bool machineType = false;
  // PRESET_DEFS is a table (not a view): its rows can be grouped by
  // machine and read by rowid.
  bool groupable = false;
  // The row set's statements over these columns: the walk over all rows,
  // the walk over one machine's rowids and over its rows with their
  // values, the read of one row.
  std::string walkAll, walkMachine, walkMachineRows, row;
};

// One SQLite connection to one database file, with the statements prepared
// on it, kept for the next use. A connection on which SQLite failed is not
// used again.
class Connection {
 public:
  Connection(sqlite3* db, std::string file, Place place = {}, FileIdentity identity = {})
      : db_(db), file_(std::move(file)), place_(std::move(place)), identity_(identity) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  [[nodiscard]] sqlite3* db() const { return db_; }
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] const Place& place() const { return place_; }
  [[nodiscard]] const FileIdentity& identity() const { return identity_; }
  void setIdentity(const FileIdentity& identity) { identity_ = identity; }
  [[nodiscard]] bool open() const { return db_ != nullptr; }
  [[nodiscard]] bool broken() const { return broken_; }
  [[nodiscard]] bool inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

  // Raises the failure of `rc`; the connection is not used again.
  [[noreturn]] void fail(int rc, std::string_view what) {
    broken_ = true;
    raise(db_, rc, file_, what);
  }

  // Runs a statement text once (for the tools' writes).
  void exec(const std::string& sql, std::string_view what) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, what);
  }

  // Runs a statement without rows through its kept prepared form.
  void run(const std::string& sql, std::string_view what) {
    sqlite3_stmt* st = take(sql, what);
    const int rc = sqlite3_step(st);
    give(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(rc, what);
  }

  // A statement of the caller's own, finalized by the caller.
  sqlite3_stmt* prepare(const std::string& sql, std::string_view what) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), 0, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      fail(rc, what);
    }
    return st;
  }

  // The kept statement of this text (prepared on first use), lent until
  // it is given back.
  sqlite3_stmt* take(const std::string& sql, std::string_view what) {
    sqlite3_stmt* st = nullptr;
    if (auto it = idle_.find(sql); it != idle_.end() && !it->second.empty()) {
      st = it->second.back();
      it->second.pop_back();
    } else {
      const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        fail(rc, what);
      }
    }
    lent_.emplace(st, sql);
    return st;
  }

  // A lent statement back, reset, for the next use.
  void give(sqlite3_stmt* st) {
    const auto it = lent_.find(st);
    if (it == lent_.end()) return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    idle_[it->second].push_back(st);
    lent_.erase(it);
  }

  // Every lent statement back: the use of the connection ends.
  void reclaim() {
    while (!lent_.empty()) give(lent_.begin()->first);
  }

  // The schema's version as the header showed it when this use opened the
  // file; nothing where SQLite must be asked (or after a change of our own).
  void sawSchema(std::optional<std::uint32_t> version) { seenSchema_ = version; }

  // The table's columns; read again when the schema changed since.
  std::shared_ptr<const Columns> columns() {
    const std::int64_t version = seenSchema_ ? static_cast<std::int64_t>(*seenSchema_) : schemaVersion();
    if (columns_ && version == schemaVersion_) return columns_;
    auto columns = std::make_shared<Columns>();
    columns->names = tableColumns(columns->groupable);
    columns->machineType = std::any_of(columns->names.begin(), columns->names.end(),
                                       [](const std::string& s) { return sameName(s, "machine_type"); });
    std::string list;
    for (const std::string& name : columns->names) list += ", " + quoteIdentifier(name);
    columns->walkAll = "SELECT rowid FROM PRESET_DEFS WHERE rowid > ?1 ORDER BY rowid";
    // Exactly equal text, whatever collation the table declares: the
    // explicit BINARY matches the index the engine keeps.
    const std::string machineRows =
        " FROM PRESET_DEFS WHERE rowid > ?1 AND machine_type = ?2 COLLATE BINARY ORDER BY rowid";
    columns->walkMachine = "SELECT rowid" + machineRows;
    columns->walkMachineRows = "SELECT rowid" + list + machineRows;
    columns->row = "SELECT rowid" + list + " FROM PRESET_DEFS WHERE rowid = ?1";
    columns_ = std::move(columns);
    schemaVersion_ = version;
    indexChecked_ = false;
    machineIndex_ = false;
    grouped_.reset();
    return columns_;
  }

  // Creates the index on machine_type when it is missing; true when it
  // made it. A database that cannot take it is read without it: one that
  // another connection holds (reading or writing) is asked again at the
  // next load, without waiting for it now; one that refuses it otherwise
  // (read-only, full) is not asked again on this connection until its
  // schema changes.
  bool ensureMachineIndex() {
    if (indexChecked_) return false;
    machineIndex_ = false;
    sqlite3_stmt* st = take("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1",
                            "looking for the machine index");
    sqlite3_bind_text(st, 1, kMachineTypeIndex, -1, SQLITE_STATIC);
    int rc = sqlite3_step(st);
    give(st);
    if (rc != SQLITE_ROW) {
      const int made = createMachineIndex();
      if (made != SQLITE_OK) {
        indexChecked_ = (made & 0xFF) != SQLITE_BUSY && (made & 0xFF) != SQLITE_LOCKED;
        return false;
      }
    }
    seenSchema_.reset();
    schemaVersion_ = schemaVersion();
    indexChecked_ = true;
    machineIndex_ = true;
    grouped_.reset();
    return rc != SQLITE_ROW;
  }

  // Whether the file had the machine index when ensureMachineIndex last
  // looked (or made it).
  [[nodiscard]] bool machineIndex() const { return machineIndex_; }

  // The rowids of one machine's rows, in rowid order, for the loads of a
  // file that cannot take the machine index: from one read of the whole
  // table, grouped by machine, instead of a read of the whole table at
  // every load. Called inside the read transaction of the load's walk,
  // with the data version that transaction reads: the grouping is made
  // anew when another connection committed anything since (the data
  // version moved), when this connection changed a row (its count of
  // changes moved), or when the table's columns were read anew (schema).
  std::shared_ptr<const std::vector<sqlite3_int64>> machineRows(const std::shared_ptr<const Columns>& columns,
                                                                std::int64_t dataVersion,
                                                                const std::string& machine) {
    const std::int64_t changes = sqlite3_total_changes64(db_);
    if (!grouped_ || grouped_->columns != columns.get() || grouped_->dataVersion != dataVersion ||
        grouped_->changes != changes) {
      grouped_.reset();
      auto g = std::make_unique<Grouped>();
      g->columns = columns.get();
      g->dataVersion = dataVersion;
      g->changes = changes;
      const char* what = "reading the rows of PRESET_DEFS";
      sqlite3_stmt* st = take("SELECT rowid, machine_type FROM PRESET_DEFS ORDER BY rowid", what);
      std::unordered_map<std::string, std::vector<sqlite3_int64>> byMachine;
      std::string key;
      int rc = 0;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Only text names a machine: the load takes no row whose
        // machine_type is a number, NULL or binary data.
        if (sqlite3_column_type(st, 1) != SQLITE_TEXT) continue;
        key.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                   static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
        byMachine[key].push_back(sqlite3_column_int64(st, 0));
      }
      give(st);
      if (rc != SQLITE_DONE) fail(rc, what);
      for (auto& [name, ids] : byMachine) {
        g->rows.emplace(name, std::make_shared<const std::vector<sqlite3_int64>>(std::move(ids)));
      }
      grouped_ = std::move(g);
    }
    const auto it = grouped_->rows.find(machine);
    if (it != grouped_->rows.end()) return it->second;
    static const auto none = std::make_shared<const std::vector<sqlite3_int64>>();
    return none;
  }

  // A change of this connection's own: the grouping is read anew.
  void dropMachineRows() { grouped_.reset(); }

  // The index made in a transaction that holds the whole file from its
  // start: taken at once or not at all, so that a reader elsewhere makes
  // the load go on without the index instead of waiting the busy timeout
  // out (the index is built before its commit waits for the readers).
  int createMachineIndex() {
    if (inTransaction()) return SQLITE_MISUSE;
    sqlite3_stmt* st = take("PRAGMA busy_timeout", "looking for the machine index");
    const int timeout = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    give(st);
    sqlite3_busy_timeout(db_, 0);
    int rc = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, timeout);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_exec(db_, machineIndexStatement().c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }

  void close() {
    if (db_ == nullptr) return;
    // Whatever a save left open is undone, never half kept.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    while (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    idle_.clear();
    lent_.clear();
    columns_.reset();
    grouped_.reset();
  }

 private:
  std::int64_t schemaVersion() {
    sqlite3_stmt* st = take("PRAGMA schema_version", "opening the row set");
    const int rc = sqlite3_step(st);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    give(st);
    if (rc != SQLITE_ROW) fail(rc, "opening the row set");
    return version;
  }

  // The table's column names; `table` says whether PRESET_DEFS is a table.
  std::vector<std::string> tableColumns(bool& table) {
    const char* what = "looking for the table PRESET_DEFS";
    sqlite3_stmt* st = take(
        "SELECT type FROM sqlite_master WHERE name = 'PRESET_DEFS' COLLATE NOCASE AND type IN ('table', "
        "'view')",
        what);
    int rc = sqlite3_step(st);
    table = rc == SQLITE_ROW &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "table";
    give(st);
    if (rc == SQLITE_DONE) {
      throw Failure(fehler::TabelleFehlt, "The preset database '" + file_ + "' has no table PRESET_DEFS",
                    kSource);
    }
    if (rc != SQLITE_ROW) fail(rc, what);
    what = "reading the columns of PRESET_DEFS";
    std::vector<std::string> names;
    st = take("SELECT name FROM pragma_table_info('PRESET_DEFS')", what);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    give(st);
    if (rc != SQLITE_DONE) fail(rc, what);
    return names;
  }

  sqlite3* db_;
  std::string file_;
  Place place_;
  FileIdentity identity_;
  bool broken_ = false;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  std::unordered_map<sqlite3_stmt*, std::string> lent_;
  std::shared_ptr<const Columns> columns_;
  std::int64_t schemaVersion_ = -1;
  std::optional<std::uint32_t> seenSchema_;
  bool indexChecked_ = false;
  bool machineIndex_ = false;
  // The rows of each machine, while the file has no machine index.
  struct Grouped {
    const Columns* columns = nullptr;
    std::int64_t dataVersion = 0;
    std::int64_t changes = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<sqlite3_int64>>> rows;
  };
  std::unique_ptr<Grouped> grouped_;
};

}  // namespace

// The connections an engine keeps open between uses, one per database file
// name. A connection comes back after each use unless SQLite failed on it,
// a save was left open on it or its file is no longer the one it opened.
class SqlitePool {
 public:
  // The kept connection of this file name while the file still shows the
  // identity it had; nothing otherwise (a kept one of another file is closed).
  std::shared_ptr<Connection> take(const std::string& file, const FileIdentity& seen) {
    std::shared_ptr<Connection> c;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = idle_.find(file);
      if (it == idle_.end()) return nullptr;
      c = std::move(it->second);
      idle_.erase(it);
    }
    if (c->broken() || !(c->identity() == seen)) return nullptr;
    return c;
  }

  // A connection back after a use. After a save the file has changed by
  // this connection's own hand: its identity is taken anew, as long as the
  // name still leads to the file the connection has open.
  void giveBack(std::shared_ptr<Connection> c, bool wrote) {
    if (!c->open() || c->broken() || c->inTransaction()) return;
    if (wrote) {
      const std::optional<FileIdentity> now = currentIdentity(c->place());
      if (!now || !now->sameFile(c->identity())) return;
      c->setIdentity(*now);
    }
    std::shared_ptr<Connection> spare;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Connection>& slot = idle_[c->file()];
    // One connection per file is kept; a second one in use at the same
    // time is closed after its use.
    spare = slot ? std::move(c) : nullptr;
    if (!slot) slot = std::move(c);
  }

  std::vector<SavedRow> takeSaved() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SavedRow> out;
    for (auto& [file, rows] : loaded_) {
      for (SavedRow& r : rows->takeSaved()) out.push_back(std::move(r));
    }
    return out;
  }

  // What this engine's panel last read of the rows of the file.
  std::shared_ptr<LoadedRows> loaded(const std::string& file) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<LoadedRows>& rows = loaded_[file];
    if (!rows) rows = std::make_shared<LoadedRows>();
    return rows;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>> idle_;
  std::map<std::string, std::shared_ptr<LoadedRows>> loaded_;
};

namespace {

// One use of a connection, from openDatabase to close: the database and its
// row sets share it. When it ends, whatever a save left open is rolled
// back, the row sets' statements are taken back, and the connection goes
// back to the engine.
class Lease {
 public:
  Lease(std::shared_ptr<Connection> c, std::shared_ptr<SqlitePool> pool)
      : c_(std::move(c)),
        pool_(std::move(pool)),
        file_(c_->file()),
        writes_(pool_ ? pool_->loaded(file_) : std::make_shared<LoadedRows>()) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { end(); }

  [[nodiscard]] bool open() const { return c_ != nullptr; }
  void check() const {
    if (!c_) throw Failure(fehler::ObjektUngueltig, "The preset database '" + file_ + "' is closed", kSource);
  }
  [[nodiscard]] Connection& connection() const {
    check();
    return *c_;
  }
  // The connection while the use lasts, else nothing; never fails.
  [[nodiscard]] Connection* connectionIfOpen() const noexcept { return c_.get(); }
  void wrote() { wrote_ = true; }
  [[nodiscard]] RowWrites& writes() { return writes_; }

  void end() {
    writes_.rolledBack();
    if (!c_) return;
    std::shared_ptr<Connection> c = std::move(c_);
    c_ = nullptr;
    if (c->open()) {
      c->reclaim();
      if (c->inTransaction()) sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (pool_) pool_->giveBack(std::move(c), wrote_);
  }

 private:
  std::shared_ptr<Connection> c_;
  std::shared_ptr<SqlitePool> pool_;
  std::string file_;
  RowWrites writes_;
  bool wrote_ = false;
};

// A value of a row, as the engine delivers it.
struct Field {
  Value value;
  bool binary = false;
};

// The value of column `i` of the statement's row; binary data is no value
// the panel can take (`binary` says so, the value is NULL).
Value readColumn(sqlite3_stmt* st, int i, bool& binary) {
  binary = false;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return Value::null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 n = sqlite3_column_int64(st, i);
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        return Value(static_cast<std::int32_t>(n));
      }
      return Value(static_cast<double>(n));
    }
    case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
    }
    default: binary = true; return Value::null();
  }
}

Field readColumn(sqlite3_stmt* st, int i) {
  Field f;
  f.value = readColumn(st, i, f.binary);
  return f;
}

// Binds `v` without a copy: it must stay as it is until the statement has
// run and been reset.
void bind(sqlite3_stmt* st, int i, const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty:
    case Value::Typ::Null: sqlite3_bind_null(st, i); return;
    case Value::Typ::Boolean: sqlite3_bind_int64(st, i, v.asBool() ? -1 : 0); return;
    case Value::Typ::Integer: sqlite3_bind_int64(st, i, v.asInteger()); return;
    case Value::Typ::Long: sqlite3_bind_int64(st, i, v.asLong()); return;
    case Value::Typ::Single: sqlite3_bind_double(st, i, v.asSingle()); return;
    case Value::Typ::Double: sqlite3_bind_double(st, i, v.asDouble()); return;
    case Value::Typ::String:
      sqlite3_bind_text(st, i, v.asString().data(), static_cast<int>(v.asString().size()), SQLITE_STATIC);
      return;
    case Value::Typ::Array: throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
  }
}

// A walk narrowed to one machine runs over the rowids of the machine_type
// index alone, which the index holds, until a field is first asked for: it
// then goes on through the index with the rows' values, one step per row,
// from the row it stands on (the walk a save makes before it uses its
// bookmarks only passes the rows, and reads none of them). A walk over the
// whole table runs over the rowids alone, and a row's values are read by
// its rowid when asked for. In a file without the machine index a
// machine's walk runs over the rowids the connection grouped by machine
// (Connection::machineRows) and reads each row by its rowid; its walk
// statement then only holds the read transaction that the grouping was
// checked in, so that every row read belongs to the same state of the file.
class SqliteRecordset : public tp::Recordset {
 public:
  SqliteRecordset(std::shared_ptr<Lease> lease, std::shared_ptr<const Columns> columns,
                  std::optional<std::string> machine, bool grouped)
      : lease_(std::move(lease)),
        columns_(std::move(columns)),
        machine_(std::move(machine)),
        grouped_(grouped && machine_.has_value()) {
    Connection& c = lease_->connection();
    lease_->writes().loaded().columns(columns_->names);
    walk_ = c.take(grouped_   ? std::string("PRAGMA data_version")
                   : machine_ ? columns_->walkMachine
                              : columns_->walkAll,
                   "opening the row set");
    row_ = c.take(columns_->row, "opening the row set");
    startAfter(std::numeric_limits<sqlite3_int64>::min());
  }
  SqliteRecordset(const SqliteRecordset&) = delete;
  SqliteRecordset& operator=(const SqliteRecordset&) = delete;
  ~SqliteRecordset() override { release(); }

  bool eof() override {
    check();
    return eof_;
  }

  Value field(const std::string& column) override {
    check();
    const std::size_t i = columnIndex(column);
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    const int at = static_cast<int>(i) + 1;
    if (!walkHasRow_ && inWalk_ && machine_ && !grouped_ && !walkValues_) walkWithValues();
    if (!walkHasRow_) readRow();
    if (walkHasRow_ || kept_.empty()) {
      bool binary = false;
      Value v = readColumn(walkHasRow_ ? walk_ : row_, at, binary);
      if (binary) notAValue(i);
      lease_->writes().loaded().seen(rowid_, i, v);
      return v;
    }
    if (kept_[i].binary) notAValue(i);
    lease_->writes().loaded().seen(rowid_, i, kept_[i].value);
    return kept_[i].value;
  }

  std::string bookmark() override {
    check();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    return std::to_string(rowid_);
  }

  void moveNext() override {
    check();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    editing_ = false;
    // After a move to a bookmark the walk goes on after that row.
    if (!inWalk_) {
      startAfter(rowid_);
    } else {
      step();
    }
  }

  // No read: a bookmark of no row fails at the first read of the row, and
  // an update of it fails as a row changed elsewhere.
  void moveToBookmark(const std::string& bookmark) override {
    check();
    sqlite3_int64 id = 0;
    const char* end = bookmark.data() + bookmark.size();
    const auto [ptr, ec] = std::from_chars(bookmark.data(), end, id);
    if (bookmark.empty() || ec != std::errc() || ptr != end) {
      throw Failure(fehler::KeinLesezeichen, "Not a valid bookmark: '" + bookmark + "'", kSource);
    }
    editing_ = false;
    dropRow();
    if (inWalk_) sqlite3_reset(walk_);
    inWalk_ = false;
    rowid_ = id;
    eof_ = false;
  }

  void edit() override {
    check();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    editing_ = true;
    edit_.clear();
  }

  void setField(const std::string& column, const Value& value) override {
    edit_.set(editedColumn(column, value), value);
  }

  void expectField(const std::string& column, const Value& value) override {
    edit_.expect(editedColumn(column, value), value);
  }

  void update() override {
    check();
    if (!editing_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kSource);
    }
    editing_ = false;
    if (edit_.empty()) return;
    Connection& c = lease_->connection();
    // Every column this panel loaded of the row must still be as it was.
    lease_->writes().loaded().guard(rowid_, edit_);
    sqlite3_stmt* st = updateStatement(c);
    // The values stay in the edit until the statement has run.
    int k = 0;
    for (const auto& [i, value] : edit_.values()) bind(st, ++k, value);
    for (const auto& [i, value] : edit_.expected()) bind(st, ++k, value);
    sqlite3_bind_int64(st, edit_.keyParameter(), rowid_);
    // What the row held is read again when asked for.
    dropRow();
    c.dropMachineRows();
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) c.fail(rc, "updating row " + std::to_string(rowid_));
    const sqlite3_int64 changed = sqlite3_changes64(c.db());
    if (changed == 0) RowEdit::checkWritten(changed, c.file(), std::to_string(rowid_));
    // The edit's values are taken over: the edit is empty after it.
    lease_->writes().wrote(rowid_, edit_, c.inTransaction());
  }

  void close() override {
    release();
    closed_ = true;
  }

 private:
  void check() const {
    if (closed_) throw Failure(fehler::ObjektUngueltig, "The row set is closed", kSource);
    lease_->check();
  }

  // The place of a column an edit gives a value for; only in an edit, and
  // never an array.
  std::size_t editedColumn(const std::string& column, const Value& value) {
    check();
    const std::size_t i = columnIndex(column);
    if (!editing_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kSource);
    }
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
    return i;
  }

  // A field of column `i` that holds binary data: no value the panel takes.
  [[noreturn]] void notAValue(std::size_t i) const {
    throw Failure(fehler::Typ, "The column " + columns_->names[i] + " holds binary data", kSource);
  }

  // The column's place among the table's columns: the name as the table
  // spells it, or in another letter case.
  [[nodiscard]] std::size_t columnIndex(const std::string& column) {
    return places_.of(column, [this](const std::string& name) {
      const std::vector<std::string>& names = columns_->names;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (sameName(names[i], name)) return i;
      }
      throw Failure(fehler::FeldFehlt, "Item not found in this collection: " + name, kSource);
    });
  }

  // The update of the edit's shape, prepared once for the row set.
  sqlite3_stmt* updateStatement(Connection& c) {
    const std::uint64_t key = edit_.shapeKey();
    if (key != 0) {
      for (const auto& [k, st] : updatesByKey_) {
        if (k == key) return st;
      }
    }
    sqlite3_stmt*& st = updates_[edit_.shape()];
    if (st == nullptr)
      st = c.take(edit_.statement(columns_->names, "rowid", Dialect::Sqlite), "updating a row");
    if (key != 0) updatesByKey_.emplace_back(key, st);
    return st;
  }

  void startAfter(sqlite3_int64 after) {
    dropRow();
    sqlite3_reset(walk_);
    if (grouped_) {
      startGrouped(after);
      return;
    }
    sqlite3_bind_int64(walk_, 1, after);
    if (machine_) {
      sqlite3_bind_text(walk_, 2, machine_->data(), static_cast<int>(machine_->size()), SQLITE_STATIC);
    }
    inWalk_ = true;
    step();
  }

  // Begins the read transaction (the data version read keeps it until the
  // walk ends) and takes the machine's rowids as they stand in it.
  void startGrouped(sqlite3_int64 after) {
    Connection& c = lease_->connection();
    const int rc = sqlite3_step(walk_);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(walk_);
      c.fail(rc, "reading the rows of PRESET_DEFS");
    }
    rows_ = c.machineRows(columns_, sqlite3_column_int64(walk_, 0), *machine_);
    next_ = static_cast<std::size_t>(std::upper_bound(rows_->begin(), rows_->end(), after) - rows_->begin());
    inWalk_ = true;
    step();
  }

  void step() {
    dropRow();
    if (grouped_) {
      if (next_ < rows_->size()) {
        rowid_ = (*rows_)[next_++];
        eof_ = false;
        return;
      }
      sqlite3_reset(walk_);
      inWalk_ = false;
      eof_ = true;
      return;
    }
    const int rc = sqlite3_step(walk_);
    if (rc == SQLITE_ROW) {
      rowid_ = sqlite3_column_int64(walk_, 0);
      walkHasRow_ = walkValues_;
      eof_ = false;
      return;
    }
    // At the end the statement lets go of the file at once.
    sqlite3_reset(walk_);
    inWalk_ = false;
    if (rc != SQLITE_DONE) lease_->connection().fail(rc, "reading the rows of PRESET_DEFS");
    eof_ = true;
  }

  // Makes the current row's values readable through the row statement.
  // During the walk it keeps the row (the walk holds the file's read lock
  // anyway); a row reached through its bookmark is copied, so that no read
  // lock is held between the calls.
  void readRow() {
    if (rowRead_) return;
    Connection& c = lease_->connection();
    sqlite3_bind_int64(row_, 1, rowid_);
    const int rc = sqlite3_step(row_);
    if (rc == SQLITE_ROW) {
      rowRead_ = true;
      if (!inWalk_) {
        kept_.resize(columns_->names.size());
        for (std::size_t i = 0; i < kept_.size(); ++i) kept_[i] = readColumn(row_, static_cast<int>(i) + 1);
        sqlite3_reset(row_);
      }
      return;
    }
    sqlite3_reset(row_);
    if (rc != SQLITE_DONE) c.fail(rc, inWalk_ ? "reading the rows of PRESET_DEFS" : "moving to a bookmark");
    throw Failure(fehler::KeinLesezeichen,
                  "Not a valid bookmark: no row " + std::to_string(rowid_) + " in the preset database '" +
                      c.file() + "'",
                  kSource);
  }

  // The machine's walk goes on with the rows' values, from the current
  // row. The walk with values starts before the walk over the rowids is
  // let go of, so that it reads in the same read transaction: the same
  // state of the file, the current row among it.
  void walkWithValues() {
    if (rowid_ == std::numeric_limits<sqlite3_int64>::min()) return;
    Connection& c = lease_->connection();
    sqlite3_stmt* rows = c.take(columns_->walkMachineRows, "reading the rows of PRESET_DEFS");
    sqlite3_bind_int64(rows, 1, rowid_ - 1);
    sqlite3_bind_text(rows, 2, machine_->data(), static_cast<int>(machine_->size()), SQLITE_STATIC);
    const int rc = sqlite3_step(rows);
    if (rc != SQLITE_ROW || sqlite3_column_int64(rows, 0) != rowid_) {
      // The row is read by its rowid instead; a failure of the file shows
      // there.
      c.give(rows);
      return;
    }
    c.give(walk_);
    walk_ = rows;
    walkValues_ = true;
    walkHasRow_ = true;
  }

  void dropRow() {
    walkHasRow_ = false;
    if (rowRead_ && kept_.empty()) sqlite3_reset(row_);
    rowRead_ = false;
    kept_.clear();
  }

  void release() {
    // A database that was closed has taken every statement back.
    if (Connection* c = lease_->connectionIfOpen()) {
      if (walk_ != nullptr) c->give(walk_);
      if (row_ != nullptr) c->give(row_);
      for (auto& [shape, st] : updates_) c->give(st);
    }
    walk_ = row_ = nullptr;
    updates_.clear();
    updatesByKey_.clear();
    rowRead_ = false;
    kept_.clear();
  }

  std::shared_ptr<Lease> lease_;
  std::shared_ptr<const Columns> columns_;
  ColumnPlaces places_;
  std::optional<std::string> machine_;
  // The walk runs over the grouped rowids `rows_`, from `next_`.
  bool grouped_ = false;
  std::shared_ptr<const std::vector<sqlite3_int64>> rows_;
  std::size_t next_ = 0;
  sqlite3_stmt* walk_ = nullptr;
  sqlite3_stmt* row_ = nullptr;
  std::map<std::string, sqlite3_stmt*> updates_;
  // The same statements by their shape as a number, looked up first.
  std::vector<std::pair<std::uint64_t, sqlite3_stmt*>> updatesByKey_;
  bool inWalk_ = false;
  bool eof_ = true;
  bool editing_ = false;
  bool closed_ = false;
  bool rowRead_ = false;
  // The walk statement holds the current row's values as they were read.
  bool walkHasRow_ = false;
  // The walk statement reads the rows' values (not the rowids alone).
  bool walkValues_ = false;
  sqlite3_int64 rowid_ = 0;
  // The values of a row read through its bookmark.
  std::vector<Field> kept_;
  RowEdit edit_;
};

class SqliteDatabase : public tp::Database {
 public:
  explicit SqliteDatabase(std::shared_ptr<Lease> lease) : lease_(std::move(lease)) {}

  std::unique_ptr<tp::Recordset> openRecordset(std::string_view query,
                                               const std::optional<std::string>& machineType) override {
    Connection& c = lease_->connection();
    if (query != tp::kPresetAbfrage) {
      throw Failure(fehler::UngueltigerAufruf, "Unknown query: " + std::string(query), kSource);
    }
    std::shared_ptr<const Columns> columns = c.columns();
    std::optional<std::string> machine;
    bool grouped = false;
    if (machineType && columns->machineType) {
      // A new index changed the file by this connection's own hand.
      if (c.ensureMachineIndex()) lease_->wrote();
      machine = machineType;
      grouped = !c.machineIndex() && columns->groupable;
    }
    return std::make_unique<SqliteRecordset>(lease_, std::move(columns), std::move(machine), grouped);
  }

  void beginTrans() override {
    // Takes the write lock at once: a database held by another process is
    // waited for (busy timeout), then the save fails before it writes.
    lease_->connection().run("BEGIN IMMEDIATE", "beginning a transaction");
  }
  void commitTrans() override {
    lease_->connection().run("COMMIT", "committing");
    lease_->wrote();
    lease_->writes().committed();
  }
  void rollback() override {
    lease_->writes().rolledBack();
    Connection& c = lease_->connection();
    if (c.inTransaction()) c.run("ROLLBACK", "rolling back");
  }
  void close() override { lease_->end(); }

 private:
  std::shared_ptr<Lease> lease_;
};

// A connection of the tools' own for one task, closed after it.
struct Writer {
  explicit Writer(const std::string& path) {
    if (path.empty()) throw Failure(fehler::DatenbankDateiFehlt, "Could not find file ''.", kSource);
    const Place place{path, false};
    const FileIdentity checked = checkFile(place);
    c = std::make_unique<Connection>(openFile(path, place, 2000, checked), path, place, checked);
  }
  std::unique_ptr<Connection> c;
};

std::int64_t insertRow(Connection& c, sqlite3_stmt* st, const PresetRow& r) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  const auto text = [&](int i, const std::optional<std::string>& s) {
    if (s) sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  };
  const auto whole = [&](int i, const std::optional<std::int64_t>& n) {
    if (n) sqlite3_bind_int64(st, i, *n);
  };
  const auto real = [&](int i, const std::optional<double>& d) {
    if (d) sqlite3_bind_double(st, i, *d);
  };
  text(1, r.machine_type);
  text(2, r.var_name);
  whole(3, r.offset_or_bitno);
  real(4, r.abs_min);
  real(5, r.abs_max);
  real(6, r.Min);
  real(7, r.Max);
  whole(8, r.Pass);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) c.fail(rc, "appending a preset");
  return sqlite3_last_insert_rowid(c.db());
}

// The preset table's statements, on its one list of columns.
std::string insertStatement() {
  std::string values;
  for (std::size_t i = 1; i <= tarvo::vorgabetabelle::kSpalten.size(); ++i) {
    values += (i == 1 ? "?" : ", ?") + std::to_string(i);
  }
  return "INSERT INTO " + std::string(tarvo::vorgabetabelle::kName) + " (" +
         tarvo::vorgabetabelle::spaltenListe() + ") VALUES (" + values + ")";
}

// The table with an INTEGER PRIMARY KEY: the key is the rowid, which
// VACUUM keeps (it may renumber the rows of a table without one).
std::string createStatement() {
  std::string columns = "id INTEGER PRIMARY KEY";
  for (const auto& [name, kind] : tarvo::vorgabetabelle::kSpaltenArten) {
    if (!columns.empty()) columns += ", ";
    columns += name;
    columns += kind == tarvo::vorgabetabelle::Art::Text       ? " TEXT"
               : kind == tarvo::vorgabetabelle::Art::Ganzzahl ? " INTEGER"
                                                              : " REAL";
  }
  return "CREATE TABLE " + std::string(tarvo::vorgabetabelle::kName) + " (" + columns + ")";
}

// Appends `rows` in one transaction, after removing every row first when
// `replace` says so.
std::vector<std::int64_t> writeRows(const std::string& path, const std::vector<PresetRow>& rows,
                                    bool replace) {
  Writer w(path);
  Connection& c = *w.c;
  c.exec("BEGIN IMMEDIATE", "beginning a transaction");
  if (replace) c.exec("DELETE FROM PRESET_DEFS", "removing the presets");
  sqlite3_stmt* st = c.prepare(insertStatement(), "appending a preset");
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  try {
    for (const PresetRow& r : rows) ids.push_back(insertRow(c, st, r));
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  sqlite3_finalize(st);
  c.exec("COMMIT", "committing");
  return ids;
}

}  // namespace

SqliteEngine::SqliteEngine(int busyTimeoutMs, std::filesystem::path panelFolder)
    : busyTimeoutMs_(busyTimeoutMs),
      panelFolder_(std::move(panelFolder)),
      pool_(std::make_shared<SqlitePool>()) {
  if (!panelFolder_.empty()) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(panelFolder_, ec);
    if (!ec) panelFolder_ = absolute.lexically_normal();
    confineBeneath(panelFolder_);
  }
}

SqliteEngine::~SqliteEngine() = default;

std::vector<SavedRow> SqliteEngine::takeSaved() {
  return pool_->takeSaved();
}

std::unique_ptr<tp::Database> SqliteEngine::openDatabase(const std::string& fileName) {
  if (fileName.empty()) throw Failure(fehler::DatenbankDateiFehlt, "Could not find file ''.", kSource);
  const Place place = placeOf(fileName, panelFolder_);
  // Every open looks at the file again: a file that is gone, no longer a
  // database or no longer the file the kept connection has open is never
  // read through that connection.
  std::optional<std::uint32_t> schema;
  const FileIdentity seen = checkFile(place, &schema);
  if (std::shared_ptr<Connection> kept = pool_->take(fileName, seen)) {
    kept->sawSchema(schema);
    return std::make_unique<SqliteDatabase>(std::make_shared<Lease>(std::move(kept), pool_));
  }
  auto c =
      std::make_shared<Connection>(openFile(fileName, place, busyTimeoutMs_, seen), fileName, place, seen);
  c->sawSchema(schema);
  // A damaged file shows itself on its first read.
  c->exec("SELECT count(*) FROM sqlite_master", "opening");
  return std::make_unique<SqliteDatabase>(std::make_shared<Lease>(std::move(c), pool_));
}

void createPresetDatabase(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    throw Failure(fehler::UngueltigerAufruf, "The file '" + path + "' already exists", kSource);
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection c(db, path);
  if (rc != SQLITE_OK) raise(db, rc, path, "creating");
  c.exec(createStatement(), "creating the table PRESET_DEFS");
}

std::int64_t appendPreset(const std::string& path, const PresetRow& row) {
  return appendPresets(path, {row}).front();
}

std::vector<std::int64_t> appendPresets(const std::string& path, const std::vector<PresetRow>& rows) {
  return writeRows(path, rows, false);
}

std::vector<std::int64_t> replacePresets(const std::string& path, const std::vector<PresetRow>& rows) {
  return writeRows(path, rows, true);
}

namespace {

// Whether the open file has the index, and whether its table could take it.
struct IndexState {
  bool present = false;
  bool possible = false;
};

IndexState machineIndexOf(Connection& c) {
  IndexState state;
  sqlite3_stmt* st = c.prepare(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1), (SELECT count(*) FROM "
      "sqlite_master m, pragma_table_info('PRESET_DEFS') c WHERE m.type = 'table' AND m.name = "
      "'PRESET_DEFS' COLLATE NOCASE AND c.name = 'machine_type' COLLATE NOCASE)",
      "looking for the machine index");
  sqlite3_bind_text(st, 1, kMachineTypeIndex, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) state = {sqlite3_column_int(st, 0) > 0, sqlite3_column_int(st, 1) > 0};
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) c.fail(rc, "looking for the machine index");
  return state;
}

}  // namespace

bool addMachineIndex(const std::string& path) {
  Writer w(path);
  const IndexState state = machineIndexOf(*w.c);
  if (state.present || !state.possible) return state.present;
  w.c->exec(machineIndexStatement(), "making the machine index");
  return true;
}

bool hasMachineIndex(const std::string& path) {
  Writer w(path);
  return machineIndexOf(*w.c).present;
}

std::vector<std::pair<std::int64_t, PresetRow>> readPresets(const std::string& path) {
  Writer w(path);
  Connection& c = *w.c;
  const std::string query = "SELECT rowid, " + tarvo::vorgabetabelle::spaltenListe() + " FROM " +
                            std::string(tarvo::vorgabetabelle::kName) + " ORDER BY rowid";
  sqlite3_stmt* st = c.prepare(query, "reading the presets");
  std::vector<std::pair<std::int64_t, PresetRow>> out;
  const auto text = [&](int i) -> std::optional<std::string> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  const auto whole = [&](int i) -> std::optional<std::int64_t> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st, i);
  };
  const auto real = [&](int i) -> std::optional<double> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(st, i);
  };
  int rc = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.emplace_back(sqlite3_column_int64(st, 0),
                     PresetRow{text(1), text(2), whole(3), real(4), real(5), real(6), real(7), whole(8)});
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) raise(c.db(), rc, path, "reading the presets");
  return out;
}

}  // namespace panel::store
