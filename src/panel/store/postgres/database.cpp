// The preset engine on a server: its pool of kept connections, the
// databases it opens, their row sets and the whole-row guarded saves.
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>

#include "panel/store/postgres/server.h"

namespace panel::store::postgres {

namespace {

Value fieldValue(PGresult* res, int row, int col) {
  if (PQgetisnull(res, row, col) != 0) return Value::null();
  const char* text = PQgetvalue(res, row, col);
  switch (PQftype(res, col)) {
    case 20:    // int8
    case 21:    // int2
    case 23: {  // int4
      std::int64_t n = 0;
      std::from_chars(text, text + std::strlen(text), n);
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        return Value(static_cast<std::int32_t>(n));
      }
      return Value(static_cast<double>(n));
    }
    case 700:     // float4
    case 701:     // float8
    case 1700: {  // numeric
      double d = 0;
      std::from_chars(text, text + std::strlen(text), d);
      return Value(d);
    }
    case 16: return Value(std::int32_t{text[0] == 't' ? -1 : 0});  // bool
    default: return Value(std::string(text));
  }
}

// The rows of the preset table in id order, of one machine type or all;
// without `withValues` only their keys.

// A row set read in one go: for one machine type the whole rows, for the
// whole table (a save runs through all of it before it uses a bookmark)
// only the keys, each row's values read when first asked for.
class PostgresRecordset : public tp::Recordset {
 public:
  PostgresRecordset(std::shared_ptr<Connection> c, std::shared_ptr<RowWrites> writes, std::vector<Row> rows)
      : c_(std::move(c)), writes_(std::move(writes)), columns_(tableColumns()), rows_(std::move(rows)) {
    writes_->loaded().columns(columns_);
    current_ = rows_.empty() ? nullptr : &rows_.front();
  }

  bool eof() override {
    check();
    return current_ == nullptr;
  }

  Value field(const std::string& column) override {
    check();
    const std::size_t i = index(column);
    Row& r = row();
    if (r.values.empty()) read(r);
    writes_->loaded().seen(r.id, i, r.values[i]);
    return r.values[i];
  }

  std::string bookmark() override {
    check();
    return std::to_string(row().id);
  }

  void moveNext() override {
    check();
    row();
    editing_ = false;
    const std::int64_t after = current_->id;
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), after,
                                     [](std::int64_t id, const Row& r) { return id < r.id; });
    current_ = it == rows_.end() ? nullptr : &*it;
  }

  void moveToBookmark(const std::string& bookmark) override {
    check();
    std::int64_t id = 0;
    const char* end = bookmark.data() + bookmark.size();
    const auto [ptr, ec] = std::from_chars(bookmark.data(), end, id);
    if (bookmark.empty() || ec != std::errc() || ptr != end) {
      throw Failure(fehler::KeinLesezeichen, "Not a valid bookmark: '" + bookmark + "'", kSource);
    }
    editing_ = false;
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [](const Row& r, std::int64_t v) { return r.id < v; });
    if (it != rows_.end() && it->id == id) {
      current_ = &*it;
      return;
    }
    // A row this set does not hold (removed since): reading it fails, and
    // an update of it finds nothing to write.
    elsewhere_ = Row{id, {}};
    current_ = &elsewhere_;
  }

  void edit() override {
    check();
    row();
    editing_ = true;
    edit_.clear();
  }

  void setField(const std::string& column, const Value& value) override {
    check();
    const std::size_t i = index(column);
    editingOrFail();
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
    edit_.set(i, value);
  }

  void expectField(const std::string& column, const Value& value) override {
    check();
    const std::size_t i = index(column);
    editingOrFail();
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
    edit_.expect(i, value);
  }

  void update() override {
    check();
    editingOrFail();
    editing_ = false;
    if (edit_.empty()) return;
    Row& r = row();
    // Every column this panel loaded of the row must still be as it was.
    writes_->loaded().guard(r.id, edit_);
    const bool inTransaction = c_->inTransaction();
    Params params;
    for (const auto& [i, v] : edit_.values()) params.add(v);
    for (const auto& [i, v] : edit_.expected()) params.add(v);
    params.add(std::to_string(r.id));
    // The row must still be what this panel read: another panel's edit since
    // is never overwritten. Inside a save the answer is read with the
    // others' before the commit; outside one at once.
    c_->sendUpdate(edit_.statement(columns_, kKey, Dialect::Postgres), params, r.id);
    if (!c_->deferring()) c_->finishPipeline();
    if (!r.values.empty()) {
      for (const auto& [i, v] : edit_.values()) r.values[i] = v;
    }
    // The edit's values are taken over: the edit is empty after it.
    writes_->wrote(r.id, edit_, inTransaction);
  }

  void close() override { closed_ = true; }

 private:
  void check() const {
    if (closed_) throw Failure(fehler::ObjektUngueltig, "The row set is closed", kSource);
  }
  void editingOrFail() const {
    if (!editing_) {
      throw Failure(fehler::AktualisierenOhneEdit, "Update or CancelUpdate without AddNew or Edit.", kSource);
    }
  }
  Row& row() {
    if (current_ == nullptr) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    return *current_;
  }
  void read(Row& r) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i > 0 ? ", " : "") + columns_[i];
    sql += std::string(" FROM ") + kTable + " WHERE " + kKey + " = $1";
    Params p;
    p.add(std::to_string(r.id));
    PGresult* res = c_->runPrepared(sql, p, "reading row " + std::to_string(r.id), true);
    if (PQntuples(res) == 0) {
      PQclear(res);
      throw Failure(
          fehler::KeinLesezeichen,
          "Not a valid bookmark: no row " + std::to_string(r.id) + " on the preset server " + c_->server(),
          kSource);
    }
    for (int col = 0; col < PQnfields(res); ++col) r.values.push_back(fieldValue(res, 0, col));
    PQclear(res);
  }
  [[nodiscard]] std::size_t index(const std::string& column) {
    return places_.of(column, [this](const std::string& asked) {
      const std::string name = lower(asked);
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == name) return i;
      }
      throw Failure(fehler::FeldFehlt, "Item not found in this collection: " + asked, kSource);
    });
  }

  std::shared_ptr<Connection> c_;
  std::shared_ptr<RowWrites> writes_;
  std::vector<std::string> columns_;
  ColumnPlaces places_;
  std::vector<Row> rows_;
  Row elsewhere_;
  Row* current_ = nullptr;
  RowEdit edit_;
  bool editing_ = false;
  bool closed_ = false;
};

class PostgresDatabase : public tp::Database {
 public:
  PostgresDatabase(std::shared_ptr<Connection> c, std::shared_ptr<LoadedRows> loaded,
                   std::function<void(std::shared_ptr<Connection>)> giveBack)
      : c_(std::move(c)),
        writes_(std::make_shared<RowWrites>(std::move(loaded))),
        giveBack_(std::move(giveBack)) {}
  ~PostgresDatabase() override { close(); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  std::unique_ptr<tp::Recordset> openRecordset(std::string_view query,
                                               const std::optional<std::string>& machineType) override {
    check();
    if (query != tp::kPresetAbfrage) {
      throw Failure(fehler::TabelleFehlt,
                    "The preset server runs only the preset query, not: " + std::string(query), kSource);
    }
    // One machine type is read whole; the whole table only by its keys.
    std::vector<Row> rows = readRows(*c_, machineType, machineType.has_value());
    return std::make_unique<PostgresRecordset>(c_, writes_, std::move(rows));
  }

  void beginTrans() override {
    check();
    c_->exec("BEGIN", "beginning a save");
  }
  void deferUpdateChecks() override {
    check();
    if (c_->inTransaction()) c_->deferUntilCommit();
  }
  void commitTrans() override {
    check();
    // A save whose updates find no answer is not kept: the commit is
    // never sent.
    c_->finishPipeline();
    try {
      c_->exec("COMMIT", "committing a save");
      writes_->committed();
    } catch (const Failure& f) {
      if (c_->healthy()) throw;
      // The commit went out and its answer did not come back.
      throw Failure(f.number(), f.description() + "; the server may have kept the save", f.source());
    }
  }
  void rollback() override {
    writes_->rolledBack();
    check();
    c_->discardPipeline();
    c_->exec("ROLLBACK", "rolling back a save");
  }
  void close() override {
    writes_->rolledBack();
    if (!c_) return;
    c_->settle();
    if (giveBack_) giveBack_(std::move(c_));
    c_.reset();
  }

 private:
  void check() const {
    if (!c_) throw Failure(fehler::ObjektUngueltig, "The preset server connection is closed", kSource);
    if (!c_->healthy()) {
      fail(fehler::DatenbankDefekt, c_->server(), "the connection was lost", "");
    }
  }

  std::shared_ptr<Connection> c_;
  std::shared_ptr<RowWrites> writes_;
  std::function<void(std::shared_ptr<Connection>)> giveBack_;
};

// The engine on the servers of link files, with one kept connection per
// server and what this engine's panel last read of each server's rows.
class Engine : public ServerEngine {
 public:
  Engine(int lockTimeoutMs, std::chrono::milliseconds deadline, std::filesystem::path panelFolder)
      : lockTimeoutMs_(lockTimeoutMs), deadline_(deadline), panelFolder_(std::move(panelFolder)) {}

  std::unique_ptr<tp::Database> openDatabase(const std::string& fileName) override {
    if (fileName.empty()) throw Failure(fehler::DatenbankDateiFehlt, {}, kSource);
    const auto link = readServerLink(fileName, panelFolder_);
    if (!link) {
      throw Failure(fehler::DatenbankFormat, "The file '" + fileName + "' is not a preset link file",
                    kSource);
    }
    return openServer(link->conninfo);
  }

  std::unique_ptr<tp::Database> openServer(const std::string& conninfo) override {
    std::shared_ptr<Connection> c;
    // The kept connection when it is still good; a lost one is replaced, so
    // the next load after an outage tries the server again.
    if (auto it = idle_.find(conninfo); it != idle_.end()) {
      c = std::move(it->second);
      idle_.erase(it);
      if (!c->healthy()) c.reset();
    }
    if (!c) c = connect(conninfo, lockTimeoutMs_, deadline_);
    std::shared_ptr<LoadedRows>& loaded = loaded_[conninfo];
    if (!loaded) loaded = std::make_shared<LoadedRows>();
    return std::make_unique<PostgresDatabase>(std::move(c), loaded,
                                              [this, conninfo](std::shared_ptr<Connection> back) {
                                                if (back && back->healthy())
                                                  idle_[conninfo] = std::move(back);
                                              });
  }

  std::vector<SavedRow> takeSaved() override {
    std::vector<SavedRow> out;
    for (auto& [conninfo, rows] : loaded_) {
      for (SavedRow& r : rows->takeSaved()) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  int lockTimeoutMs_;
  std::chrono::milliseconds deadline_;
  std::filesystem::path panelFolder_;
  std::map<std::string, std::shared_ptr<Connection>> idle_;
  std::map<std::string, std::shared_ptr<LoadedRows>> loaded_;
};

}  // namespace

std::vector<Row> readRows(Connection& c, const std::optional<std::string>& machineType, bool withValues) {
  std::string sql = std::string("SELECT ") + kKey;
  if (withValues) {
    for (const std::string& col : tableColumns()) sql += ", " + col;
  }
  sql += std::string(" FROM ") + kTable;
  Params params;
  if (machineType) {
    sql += " WHERE machine_type = $1";
    params.add(*machineType);
  }
  sql += std::string(" ORDER BY ") + kKey;
  PGresult* res = c.runPrepared(sql, params, "reading the presets", true);
  std::vector<Row> rows;
  const int n = PQntuples(res);
  const int cols = PQnfields(res);
  rows.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    Row row;
    std::from_chars(PQgetvalue(res, r, 0), PQgetvalue(res, r, 0) + PQgetlength(res, r, 0), row.id);
    for (int col = 1; col < cols; ++col) row.values.push_back(fieldValue(res, r, col));
    rows.push_back(std::move(row));
  }
  PQclear(res);
  return rows;
}

std::unique_ptr<ServerEngine> makeEngine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                                         std::filesystem::path panelFolder) {
  return std::make_unique<Engine>(lockTimeoutMs, deadline, std::move(panelFolder));
}

}  // namespace panel::store::postgres
