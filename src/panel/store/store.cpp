#include "store/store.h"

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
#include <fstream>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "store/confined_vfs.h"
#include "store/mdb_csv.h"
#include "store/row_update.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace panel::store {

namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;
using tarvo::Failure;
using tarvo::Value;

namespace {

constexpr const char* kQuelle = "PresetStore";
constexpr std::string_view kSqliteKopf{"SQLite format 3\0", 16};

std::string klein(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A Failure for SQLite's result code `rc`, naming the file and what was done.
[[noreturn]] void wirf(sqlite3* db, int rc, const std::string& datei, std::string_view was) {
  const std::string meldung = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const std::string ort = " (preset database '" + datei + "', " + std::string(was) + ")";
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw Failure(fehler::Gesperrt,
                    "The preset database '" + datei + "' is locked by another process: " + meldung, kQuelle);
    case SQLITE_READONLY:
      throw Failure(fehler::NurLesen, "The preset database '" + datei + "' is read-only: " + meldung,
                    kQuelle);
    case SQLITE_FULL:
      throw Failure(fehler::DiskVoll, "The disk of the preset database '" + datei + "' is full: " + meldung,
                    kQuelle);
    case SQLITE_NOTADB:
      throw Failure(fehler::DatenbankFormat, "The file '" + datei + "' is not a SQLite database", kQuelle);
    case SQLITE_CANTOPEN:
      throw Failure(fehler::DatenbankDateiFehlt,
                    "Could not open the preset database '" + datei + "': " + meldung, kQuelle);
    default: throw Failure(fehler::DatenbankDefekt, meldung + ort, kQuelle);
  }
}

// The connection shared by a database and its row sets. Closing it
// finalizes every statement; the row sets then see it closed.
class Verbindung {
 public:
  Verbindung(sqlite3* db, std::string datei) : db_(db), datei_(std::move(datei)) {}
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;
  ~Verbindung() { schliessen(); }

  [[nodiscard]] sqlite3* db() const { return db_; }
  [[nodiscard]] const std::string& datei() const { return datei_; }
  [[nodiscard]] bool offen() const { return db_ != nullptr; }
  [[nodiscard]] bool inTransaktion() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

  void pruefe() const {
    if (db_ == nullptr) {
      throw Failure(fehler::ObjektUngueltig, "The preset database '" + datei_ + "' is closed", kQuelle);
    }
  }

  void ausfuehren(const char* sql, std::string_view was) {
    pruefe();
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) wirf(db_, rc, datei_, was);
  }

  sqlite3_stmt* bereite(const std::string& sql, std::string_view was) {
    pruefe();
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      wirf(db_, rc, datei_, was);
    }
    return st;
  }

  void schliessen() {
    if (db_ == nullptr) return;
    // Whatever a save left open is undone, never half kept.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    while (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_;
  std::string datei_;
};

// The columns of PRESET_DEFS as the table declares them.
std::vector<std::string> tabellenSpalten(Verbindung& v) {
  sqlite3_stmt* st = v.bereite(
      "SELECT type FROM sqlite_master WHERE name = 'PRESET_DEFS' COLLATE NOCASE AND type IN ('table', "
      "'view')",
      "looking for the table PRESET_DEFS");
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc == SQLITE_DONE) {
    throw Failure(fehler::TabelleFehlt, "The preset database '" + v.datei() + "' has no table PRESET_DEFS",
                  kQuelle);
  }
  if (rc != SQLITE_ROW) wirf(v.db(), rc, v.datei(), "looking for the table PRESET_DEFS");
  std::vector<std::string> spalten;
  st = v.bereite("SELECT name FROM pragma_table_info('PRESET_DEFS')", "reading the columns of PRESET_DEFS");
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    spalten.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) wirf(v.db(), rc, v.datei(), "reading the columns of PRESET_DEFS");
  return spalten;
}

// Creates the index on machine_type when it is missing. A database that
// cannot take it (read-only, held by another process) is read without it.
void sichereIndex(Verbindung& v) {
  sqlite3_stmt* st = v.bereite("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1",
                               "looking for the machine index");
  sqlite3_bind_text(st, 1, kMachineTypeIndex, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc == SQLITE_ROW) return;
  const std::string sql = std::string("CREATE INDEX IF NOT EXISTS ") + kMachineTypeIndex +
                          " ON PRESET_DEFS(machine_type COLLATE BINARY)";
  sqlite3_exec(v.db(), sql.c_str(), nullptr, nullptr, nullptr);
}

// A value of a row, as the engine delivers it.
struct Feld {
  Value wert;
  bool binaer = false;
};

Feld leseSpalte(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return {Value::null()};
    case SQLITE_INTEGER: {
      const sqlite3_int64 n = sqlite3_column_int64(st, i);
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        return {Value(static_cast<std::int32_t>(n))};
      }
      return {Value(static_cast<double>(n))};
    }
    case SQLITE_FLOAT: return {Value(sqlite3_column_double(st, i))};
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return {Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))))};
    }
    default: return {Value::null(), true};
  }
}

void binde(sqlite3_stmt* st, int i, const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty:
    case Value::Typ::Null: sqlite3_bind_null(st, i); return;
    case Value::Typ::Boolean: sqlite3_bind_int64(st, i, v.asBool() ? -1 : 0); return;
    case Value::Typ::Integer: sqlite3_bind_int64(st, i, v.asInteger()); return;
    case Value::Typ::Long: sqlite3_bind_int64(st, i, v.asLong()); return;
    case Value::Typ::Single: sqlite3_bind_double(st, i, v.asSingle()); return;
    case Value::Typ::Double: sqlite3_bind_double(st, i, v.asDouble()); return;
    case Value::Typ::String:
      sqlite3_bind_text(st, i, v.asString().data(), static_cast<int>(v.asString().size()), SQLITE_TRANSIENT);
      return;
    case Value::Typ::Array: throw Failure(fehler::Typ, "An array cannot be stored in a column", kQuelle);
  }
}

class SqliteRecordset : public tp::Recordset {
 public:
  SqliteRecordset(std::shared_ptr<Verbindung> v, std::vector<std::string> spalten,
                  std::optional<std::string> maschine)
      : v_(std::move(v)), spalten_(std::move(spalten)), maschine_(std::move(maschine)) {
    for (std::size_t i = 0; i < spalten_.size(); ++i) index_.emplace(klein(spalten_[i]), i);
    std::string sql = "SELECT rowid, * FROM PRESET_DEFS WHERE rowid > ?1";
    // Exactly equal text, whatever collation the table declares: the
    // explicit BINARY matches the index the engine keeps.
    if (maschine_) sql += " AND machine_type = ?2 COLLATE BINARY";
    sql += " ORDER BY rowid";
    lauf_ = v_->bereite(sql, "opening the row set");
    einzeln_ = v_->bereite("SELECT rowid, * FROM PRESET_DEFS WHERE rowid = ?1", "opening the row set");
    starteAb(std::numeric_limits<sqlite3_int64>::min());
  }
  SqliteRecordset(const SqliteRecordset&) = delete;
  SqliteRecordset& operator=(const SqliteRecordset&) = delete;
  ~SqliteRecordset() override { freigeben(); }

  bool eof() override {
    pruefe();
    return eof_;
  }

  Value field(const std::string& column) override {
    pruefe();
    const std::size_t i = spalte(column);
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kQuelle);
    fuelle();
    if (zeile_[i].binaer) {
      throw Failure(fehler::Typ, "The column " + spalten_[i] + " holds binary data", kQuelle);
    }
    return zeile_[i].wert;
  }

  std::string bookmark() override {
    pruefe();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kQuelle);
    return std::to_string(rowid_);
  }

  void moveNext() override {
    pruefe();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kQuelle);
    bearbeiten_ = false;
    // After a move to a bookmark the walk goes on after that row.
    if (!imLauf_) {
      starteAb(rowid_);
    } else {
      schritt();
    }
  }

  void moveToBookmark(const std::string& bookmark) override {
    pruefe();
    sqlite3_int64 id = 0;
    const char* ende = bookmark.data() + bookmark.size();
    const auto [ptr, ec] = std::from_chars(bookmark.data(), ende, id);
    if (bookmark.empty() || ec != std::errc() || ptr != ende) {
      throw Failure(fehler::KeinLesezeichen, "Not a valid bookmark: '" + bookmark + "'", kQuelle);
    }
    bearbeiten_ = false;
    sqlite3_reset(lauf_);
    imLauf_ = false;
    rowid_ = id;
    gelesen_ = false;
    perLesezeichen_ = true;
    eof_ = false;
    // A bookmark of no row fails here.
    fuelle();
  }

  void edit() override {
    pruefe();
    if (eof_) throw Failure(fehler::KeinDatensatz, "No current record.", kQuelle);
    bearbeiten_ = true;
    neu_.clear();
  }

  void setField(const std::string& column, const Value& value) override {
    pruefe();
    const std::size_t i = spalte(column);
    if (!bearbeiten_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kQuelle);
    }
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kQuelle);
    neu_.set(i, value);
  }

  void expectField(const std::string& column, const Value& value) override {
    pruefe();
    const std::size_t i = spalte(column);
    if (!bearbeiten_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kQuelle);
    }
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kQuelle);
    neu_.expect(i, value);
  }

  void update() override {
    pruefe();
    if (!bearbeiten_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kQuelle);
    }
    bearbeiten_ = false;
    if (neu_.empty()) return;
    sqlite3_stmt*& st = aenderungen_[neu_.shape()];
    if (st == nullptr) st = v_->bereite(neu_.statement(spalten_, "rowid", Dialect::Sqlite), "updating a row");
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int k = 0;
    for (const auto& [i, wert] : neu_.values()) binde(st, ++k, wert);
    for (const auto& [i, wert] : neu_.expected()) binde(st, ++k, wert);
    sqlite3_bind_int64(st, neu_.keyParameter(), rowid_);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) wirf(v_->db(), rc, v_->datei(), "updating row " + std::to_string(rowid_));
    RowEdit::checkWritten(sqlite3_changes64(v_->db()), v_->datei(), std::to_string(rowid_));
    // What the row holds now is read again when asked for.
    gelesen_ = false;
    perLesezeichen_ = true;
    neu_.clear();
  }

  void close() override {
    freigeben();
    geschlossen_ = true;
  }

 private:
  void pruefe() const {
    if (geschlossen_) throw Failure(fehler::ObjektUngueltig, "The row set is closed", kQuelle);
    v_->pruefe();
  }

  [[nodiscard]] std::size_t spalte(const std::string& column) const {
    const auto it = index_.find(klein(column));
    if (it == index_.end()) {
      throw Failure(fehler::FeldFehlt, "Item not found in this collection: " + column, kQuelle);
    }
    return it->second;
  }

  void starteAb(sqlite3_int64 nach) {
    sqlite3_reset(lauf_);
    sqlite3_bind_int64(lauf_, 1, nach);
    if (maschine_) {
      sqlite3_bind_text(lauf_, 2, maschine_->data(), static_cast<int>(maschine_->size()), SQLITE_TRANSIENT);
    }
    imLauf_ = true;
    schritt();
  }

  void schritt() {
    const int rc = sqlite3_step(lauf_);
    if (rc == SQLITE_ROW) {
      // The values are read when first asked for: a walk to the end reads
      // none of them.
      rowid_ = sqlite3_column_int64(lauf_, 0);
      gelesen_ = false;
      perLesezeichen_ = false;
      eof_ = false;
      return;
    }
    // At the end the statement lets go of the file at once.
    sqlite3_reset(lauf_);
    imLauf_ = false;
    if (rc != SQLITE_DONE) wirf(v_->db(), rc, v_->datei(), "reading the rows of PRESET_DEFS");
    eof_ = true;
  }

  void lies(sqlite3_stmt* st) {
    rowid_ = sqlite3_column_int64(st, 0);
    zeile_.resize(spalten_.size());
    for (std::size_t i = 0; i < spalten_.size(); ++i) zeile_[i] = leseSpalte(st, static_cast<int>(i) + 1);
    gelesen_ = true;
    eof_ = false;
  }

  // The current row of the walk is still the statement's row until the
  // next step.
  void fuelle() {
    if (gelesen_) return;
    if (!perLesezeichen_) {
      lies(lauf_);
      return;
    }
    // A row reached through its bookmark, or changed since the walk read it.
    sqlite3_reset(einzeln_);
    sqlite3_bind_int64(einzeln_, 1, rowid_);
    const int rc = sqlite3_step(einzeln_);
    if (rc == SQLITE_ROW) {
      lies(einzeln_);
      sqlite3_reset(einzeln_);
      return;
    }
    sqlite3_reset(einzeln_);
    if (rc != SQLITE_DONE) wirf(v_->db(), rc, v_->datei(), "moving to a bookmark");
    throw Failure(fehler::KeinLesezeichen,
                  "Not a valid bookmark: no row " + std::to_string(rowid_) + " in the preset database '" +
                      v_->datei() + "'",
                  kQuelle);
  }

  void freigeben() {
    // A closed connection has already finalized every statement.
    if (v_->offen()) {
      sqlite3_finalize(lauf_);
      sqlite3_finalize(einzeln_);
      for (auto& [sql, st] : aenderungen_) sqlite3_finalize(st);
    }
    lauf_ = einzeln_ = nullptr;
    aenderungen_.clear();
  }

  std::shared_ptr<Verbindung> v_;
  std::vector<std::string> spalten_;
  std::map<std::string, std::size_t> index_;
  std::optional<std::string> maschine_;
  sqlite3_stmt* lauf_ = nullptr;
  sqlite3_stmt* einzeln_ = nullptr;
  std::map<std::string, sqlite3_stmt*> aenderungen_;
  bool imLauf_ = false;
  bool eof_ = true;
  bool bearbeiten_ = false;
  bool geschlossen_ = false;
  bool gelesen_ = false;
  bool perLesezeichen_ = false;
  sqlite3_int64 rowid_ = 0;
  std::vector<Feld> zeile_;
  RowEdit neu_;
};

class SqliteDatabase : public tp::Database {
 public:
  explicit SqliteDatabase(std::shared_ptr<Verbindung> v) : v_(std::move(v)) {}

  std::unique_ptr<tp::Recordset> openRecordset(std::string_view query,
                                               const std::optional<std::string>& machineType) override {
    v_->pruefe();
    if (query != tp::kPresetAbfrage) {
      throw Failure(fehler::UngueltigerAufruf, "Unknown query: " + std::string(query), kQuelle);
    }
    std::vector<std::string> spalten = tabellenSpalten(*v_);
    std::optional<std::string> maschine;
    const bool mitTyp = std::any_of(spalten.begin(), spalten.end(),
                                    [](const std::string& s) { return klein(s) == "machine_type"; });
    if (machineType && mitTyp) {
      sichereIndex(*v_);
      maschine = machineType;
    }
    return std::make_unique<SqliteRecordset>(v_, std::move(spalten), std::move(maschine));
  }

  void beginTrans() override {
    // Takes the write lock at once: a database held by another process is
    // waited for (busy timeout), then the save fails before it writes.
    v_->ausfuehren("BEGIN IMMEDIATE", "beginning a transaction");
  }
  void commitTrans() override { v_->ausfuehren("COMMIT", "committing"); }
  void rollback() override {
    v_->pruefe();
    if (v_->inTransaktion()) v_->ausfuehren("ROLLBACK", "rolling back");
  }
  void close() override { v_->schliessen(); }

 private:
  std::shared_ptr<Verbindung> v_;
};

// Looks at an existing file before SQLite opens it: a regular file that
// begins as a SQLite database. Beneath a panel folder the file is opened
// beneath it (no link out of it is followed) and its identity is kept, so
// that SQLite's own open can be held against it.
std::optional<OpenedIdentity> pruefeDatei(const std::string& datei, bool beschraenkt) {
  int fd = -1;
  if (beschraenkt) {
    fd = openConfined(datei.c_str(), O_RDONLY, 0).value_or(-1);
  } else {
    fd = ::open(datei.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  // NOLINT
  }
  if (fd < 0) {
    const int fehler = errno;
    if (fehler == ENOENT || fehler == ENOTDIR) {
      throw Failure(fehler::DatenbankDateiFehlt, "Could not find file '" + datei + "'.", kQuelle);
    }
    if (fehler == EXDEV || fehler == ELOOP) {
      throw Failure(fehler::DatenbankDateiFehlt,
                    "The preset database '" + datei + "' leads out of the panel folder", kQuelle);
    }
    if (fehler == EACCES && beschraenkt) {
      throw Failure(fehler::DatenbankDateiFehlt, "'" + datei + "' is not a file.", kQuelle);
    }
    throw Failure(fehler::DatenbankDateiFehlt,
                  "Could not open the file '" + datei + "': " + std::strerror(fehler) + ".", kQuelle);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(fehler::DatenbankDateiFehlt, "'" + datei + "' is not a file.", kQuelle);
  }
  char kopf[20] = {};
  const ssize_t n = pread(fd, kopf, sizeof kopf, 0);
  ::close(fd);
  const auto gelesen = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  if (gelesen == 0) {
    throw Failure(fehler::DatenbankFormat, "The file '" + datei + "' is empty: it is not a SQLite database",
                  kQuelle);
  }
  if (gelesen < kSqliteKopf.size() || std::string_view(kopf, kSqliteKopf.size()) != kSqliteKopf) {
    const bool access = isAccessHeader(std::string_view(kopf, gelesen));
    throw Failure(
        fehler::DatenbankFormat,
        "The file '" + datei + "' is not a SQLite database" +
            (access ? " (it is an Access database; convert it with 'tarvo-presets import ACCESSFILE DBFILE')"
                    : ""),
        kQuelle);
  }
  if (!beschraenkt) return std::nullopt;
  return OpenedIdentity{st.st_dev, st.st_ino};
}

// Opens an existing SQLite file for reading and writing; never creates one.
// Below `ordner` (the panel folder) every file of the database is opened
// beneath it, and the file SQLite opened must be the file that was checked.
sqlite3* oeffneDatei(const std::string& datei, int busyTimeoutMs, const std::filesystem::path& ordner = {}) {
  if (datei.empty()) {
    throw Failure(fehler::DatenbankDateiFehlt, "Could not find file ''.", kQuelle);
  }
  std::string name = datei;
  bool beschraenkt = false;
  if (!ordner.empty() && !datei.empty() && datei.front() == '/') {
    const std::filesystem::path normal = std::filesystem::path(datei).lexically_normal();
    const std::string o = ordner.lexically_normal().string();
    const std::string n = normal.string();
    beschraenkt =
        n.size() > o.size() && n.compare(0, o.size(), o) == 0 && (o.back() == '/' || n[o.size()] == '/');
    if (beschraenkt) name = n;
  }
  const std::optional<OpenedIdentity> geprueft = pruefeDatei(name, beschraenkt);
  // A relative name that looks like a URI is kept a file name.
  if (name.rfind("file:", 0) == 0) name = "./" + name;
  sqlite3* db = nullptr;
  // Each connection is used by one thread only: its own mutex is not needed.
  const int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 beschraenkt ? kConfinedVfs : nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    wirf(nullptr, rc, datei, "opening");
  }
  if (beschraenkt && lastOpened(name.c_str()) != geprueft) {
    // Replaced between the check and the open.
    sqlite3_close_v2(db);
    throw Failure(fehler::DatenbankDateiFehlt,
                  "The preset database '" + datei + "' was replaced while it was opened", kQuelle);
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

struct Schreiber {
  explicit Schreiber(const std::string& pfad)
      : v(std::make_shared<Verbindung>(oeffneDatei(pfad, 2000), pfad)) {}
  std::shared_ptr<Verbindung> v;
};

std::int64_t einfuegen(Verbindung& v, sqlite3_stmt* st, const PresetRow& r) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  const auto text = [&](int i, const std::optional<std::string>& s) {
    if (s) sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  };
  const auto ganz = [&](int i, const std::optional<std::int64_t>& n) {
    if (n) sqlite3_bind_int64(st, i, *n);
  };
  const auto zahl = [&](int i, const std::optional<double>& d) {
    if (d) sqlite3_bind_double(st, i, *d);
  };
  text(1, r.machine_type);
  text(2, r.var_name);
  ganz(3, r.offset_or_bitno);
  zahl(4, r.abs_min);
  zahl(5, r.abs_max);
  zahl(6, r.Min);
  zahl(7, r.Max);
  ganz(8, r.Pass);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) wirf(v.db(), rc, v.datei(), "appending a preset");
  return sqlite3_last_insert_rowid(v.db());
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
  for (const auto& [name, art] : tarvo::vorgabetabelle::kSpaltenArten) {
    if (!columns.empty()) columns += ", ";
    columns += name;
    columns += art == tarvo::vorgabetabelle::Art::Text       ? " TEXT"
               : art == tarvo::vorgabetabelle::Art::Ganzzahl ? " INTEGER"
                                                             : " REAL";
  }
  return "CREATE TABLE " + std::string(tarvo::vorgabetabelle::kName) + " (" + columns + ")";
}

}  // namespace

SqliteEngine::SqliteEngine(int busyTimeoutMs, std::filesystem::path panelFolder)
    : busyTimeoutMs_(busyTimeoutMs), panelFolder_(std::move(panelFolder)) {
  if (!panelFolder_.empty()) {
    std::error_code ec;
    const std::filesystem::path absolut = std::filesystem::absolute(panelFolder_, ec);
    if (!ec) panelFolder_ = absolut.lexically_normal();
    confineBeneath(panelFolder_);
  }
}

std::unique_ptr<tp::Database> SqliteEngine::openDatabase(const std::string& fileName) {
  auto v = std::make_shared<Verbindung>(oeffneDatei(fileName, busyTimeoutMs_, panelFolder_), fileName);
  // A damaged file shows itself on its first read.
  v->ausfuehren("SELECT count(*) FROM sqlite_master", "opening");
  return std::make_unique<SqliteDatabase>(std::move(v));
}

void createPresetDatabase(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    throw Failure(fehler::UngueltigerAufruf, "The file '" + path + "' already exists", kQuelle);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Verbindung v(db, path);
  if (rc != SQLITE_OK) wirf(db, rc, path, "creating");
  v.ausfuehren(createStatement().c_str(), "creating the table PRESET_DEFS");
}

std::int64_t appendPreset(const std::string& path, const PresetRow& row) {
  return appendPresets(path, {row}).front();
}

std::vector<std::int64_t> appendPresets(const std::string& path, const std::vector<PresetRow>& rows) {
  Schreiber s(path);
  Verbindung& v = *s.v;
  v.ausfuehren("BEGIN IMMEDIATE", "beginning a transaction");
  sqlite3_stmt* st = v.bereite(insertStatement(), "appending a preset");
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const PresetRow& r : rows) ids.push_back(einfuegen(v, st, r));
  sqlite3_finalize(st);
  v.ausfuehren("COMMIT", "committing");
  return ids;
}

std::vector<std::int64_t> replacePresets(const std::string& path, const std::vector<PresetRow>& rows) {
  Schreiber s(path);
  Verbindung& v = *s.v;
  v.ausfuehren("BEGIN IMMEDIATE", "beginning a transaction");
  v.ausfuehren("DELETE FROM PRESET_DEFS", "removing the presets");
  sqlite3_stmt* st = v.bereite(insertStatement(), "appending a preset");
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const PresetRow& r : rows) ids.push_back(einfuegen(v, st, r));
  sqlite3_finalize(st);
  v.ausfuehren("COMMIT", "committing");
  return ids;
}

std::vector<std::pair<std::int64_t, PresetRow>> readPresets(const std::string& path) {
  Schreiber s(path);
  Verbindung& v = *s.v;
  const std::string query = "SELECT rowid, " + tarvo::vorgabetabelle::spaltenListe() + " FROM " +
                            std::string(tarvo::vorgabetabelle::kName) + " ORDER BY rowid";
  sqlite3_stmt* st = v.bereite(query, "reading the presets");
  std::vector<std::pair<std::int64_t, PresetRow>> out;
  const auto text = [&](int i) -> std::optional<std::string> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  const auto ganz = [&](int i) -> std::optional<std::int64_t> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st, i);
  };
  const auto zahl = [&](int i) -> std::optional<double> {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(st, i);
  };
  int rc = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.emplace_back(sqlite3_column_int64(st, 0),
                     PresetRow{text(1), text(2), ganz(3), zahl(4), zahl(5), zahl(6), zahl(7), ganz(8)});
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) wirf(v.db(), rc, path, "reading the presets");
  return out;
}

}  // namespace panel::store
