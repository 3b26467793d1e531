/*
 * Keeps the presets in a PostgreSQL table through libpq, copies them between servers and SQLite
 * files, and forwards audit lines to the server in the background. A small text file names the
 * server; the engine turns it into a connection string and opens or reuses a Connection, which the
 * database and its row sets then share. The updates of a save can go out in a pipeline, and their
 * answers are read before the commit is sent. An audit line waits in an outbox file until the
 * server has committed it. What libpq or the server refuses comes out as a Failure numbered by its
 * cause.
 */
#include "store/postgres.h"

#include <fcntl.h>
// libpq's functions reach the library through libpq_on_demand.cpp, which
// loads it on first use: a function newly called here is added there.
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "store/column_places.h"
#include "store/row_update.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace panel::store {

namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;
namespace spalte = tarvo::vorgabetabelle;
using tarvo::Failure;
using tarvo::Value;

namespace {

constexpr const char* kSource = "PresetServer";

// In bytes, 65536. readServerLink compares the length it read with this, so a longer link file is
// refused rather than used in part.
constexpr std::size_t kLinkLimit = std::size_t{64} * 1024;

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative arguments, which bytes above 127 would be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Blanks inside the text stay: " a b\r\n" gives "a b". Text made only of these characters gives an
// empty string, and that case has to leave before the subtraction below, where npos would be used
// as a position.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The server's table: the legacy columns in lower case (how the server
// folds unquoted names) and the key.
constexpr const char* kTable = "preset_defs";
constexpr const char* kKey = "id";

// The order of kSpalten is a contract: readRows selects in it, the row set counts places in it,
// presetOf reads its values by number and copyPresets binds eight parameters to it. A column added
// or moved there needs the same change in those last two.
std::vector<std::string> tableColumns() {
  std::vector<std::string> out;
  out.reserve(spalte::kSpalten.size());
  for (std::string_view c : spalte::kSpalten) out.push_back(lower(c));
  return out;
}

// Parses a connection string with libpq itself; keys and values.
std::vector<std::pair<std::string, std::string>> parseConninfo(const std::string& conninfo,
                                                               std::string& error) {
  // error is written only on failure, so callers pass an empty string and test that. An empty list
  // is no sign of failure: a valid string may set nothing.
  std::vector<std::pair<std::string, std::string>> out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (opts == nullptr) {
    // libpq gives no message when it runs out of memory. The fixed text keeps error non-empty,
    // which is how callers notice the failure.
    error = err != nullptr ? trim(err) : "not a connection string";
    PQfreemem(err);
    return out;
  }
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    // libpq lists the options it knows, and those without a value were not named in the string.
    // They are left out so that connecting still takes them from the environment, a service file
    // or the defaults.
    if (o->val != nullptr) out.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

// A failure that names the server and the cause; libpq's and the server's
// messages never carry a password.
[[noreturn]] void fail(std::int32_t number, const std::string& server, const std::string& what,
                       const std::string& cause) {
  // The cause is trimmed because libpq's messages end in a line break. The result reads like
  // "Preset server db1:5433/presets: cannot connect: timeout expired".
  throw Failure(number, "Preset server " + server + ": " + what + (cause.empty() ? "" : ": " + trim(cause)),
                kSource);
}

// The failure of a statement by its SQLSTATE: the same numbers as the
// SQLite store where the cause is the same.
[[noreturn]] void failResult(PGconn* conn, PGresult* res, const std::string& server,
                             const std::string& what) {
  // This function takes over res and releases it, so a caller must not touch it afterwards. state
  // points into res and is therefore copied into code before PQclear.
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state != nullptr ? state : "";
  std::string cause = res != nullptr ? PQresultErrorMessage(res) : "";
  // A statement that brought no result at all leaves its reason only on the connection.
  if (cause.empty()) cause = PQerrorMessage(conn);
  PQclear(res);
  // The lock_timeout set in connect turns a long wait for another panel's lock into a failure that
  // ends here, with a number of its own for callers to tell it by.
  if (code == "55P03" || code == "40P01" || code == "40001") {
    fail(fehler::Gesperrt, server, what + ": the presets are locked by another panel", cause);
  }
  if (code == "25006" || code == "42501") fail(fehler::NurLesen, server, what + ": read-only", cause);
  if (code == "53100") fail(fehler::DiskVoll, server, what + ": the server's disk is full", cause);
  if (code == "42P01") fail(fehler::TabelleFehlt, server, what + ": there is no table preset_defs", cause);
  if (code == "42703") fail(fehler::FeldFehlt, server, what, cause);
  fail(fehler::DatenbankDefekt, server, what, cause);
}

// A value as the text the server reads for a parameter; nullopt for NULL.
std::optional<std::string> parameterText(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty:
    case Value::Typ::Null: return std::nullopt;
    // True is -1, the same number fieldValue gives for a true bool column.
    case Value::Typ::Boolean: return v.asBool() ? "-1" : "0";
    case Value::Typ::Integer: return std::to_string(v.asInteger());
    case Value::Typ::Long: return std::to_string(v.asLong());
    case Value::Typ::Single:
    case Value::Typ::Double: {
      char buf[64];
      const double d = v.typ() == Value::Typ::Single ? static_cast<double>(v.asSingle()) : v.asDouble();
      // to_chars writes the shortest text that reads back as the same double, so a value loaded
      // and later sent as an expected value still compares equal. A Single is widened first: 0.1
      // held as a Single goes out as 0.10000000149011612. No terminator is written, hence the
      // length from r.ptr.
      const auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    case Value::Typ::String: return v.asString();
    case Value::Typ::Array: throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
  }
  return std::nullopt;
}

// Runs a statement with text parameters; the result when it succeeded.
class Params {
 public:
  void add(const std::optional<std::string>& text) { values_.push_back(text); }
  void add(const std::string& text) { values_.emplace_back(text); }
  void add(const Value& v) { add(parameterText(v)); }
  [[nodiscard]] int count() const { return static_cast<int>(values_.size()); }
  // The pointers aim into values_, so they hold only until the next add or the end of this object.
  // A null pointer is how libpq takes NULL; an empty string stays an empty string.
  [[nodiscard]] std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const auto& v : values_) out.push_back(v ? v->c_str() : nullptr);
    return out;
  }

 private:
  std::vector<std::optional<std::string>> values_;
};

// The kept-open connection to one server.
class Connection {
 public:
  Connection(PGconn* conn, std::string server) : conn_(conn), server_(std::move(server)) {}
  // The object owns conn_ and closes it in its destructor; a copy would close the same connection
  // twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (conn_ != nullptr) PQfinish(conn_);
  }

  [[nodiscard]] const std::string& server() const { return server_; }
  // This is the state libpq last saw; the server is not asked. A connection that broke while idle
  // shows as good until a statement on it fails.
  [[nodiscard]] bool healthy() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }
  [[nodiscard]] bool inTransaction() const {
    // A transaction the server has already marked as failed counts too, since it also needs a
    // ROLLBACK before the connection can be used again.
    return conn_ != nullptr && PQtransactionStatus(conn_) != PQTRANS_IDLE;
  }

  PGresult* run(const std::string& sql, const Params& params, const std::string& what, bool rows) {
    // A statement of its own (the commit, say) ends what was deferred.
    defer_ = false;
    // libpq refuses PQexecParams in pipeline mode, so the pipeline must be left first. This is
    // also what protects a save: if an update found its row changed, the exception leaves here and
    // a COMMIT passed in sql is not sent.
    finishPipeline();
    const auto p = params.pointers();
    // Without a type array the server infers each parameter's type from where it is used. The last
    // 0 asks for results as text, which is what fieldValue parses.
    PGresult* res = PQexecParams(conn_, sql.c_str(), params.count(), nullptr, p.data(), nullptr, nullptr, 0);
    const ExecStatusType st = res != nullptr ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    // A statement that ran but gave the other kind of result counts as failed too. On success the
    // result belongs to the caller, who has to PQclear it.
    if (st != (rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) failResult(conn_, res, server_, what);
    return res;
  }
  void exec(const std::string& sql, const std::string& what) { PQclear(run(sql, Params{}, what, false)); }

  // A prepared statement by its text, prepared once per connection.
  PGresult* runPrepared(const std::string& sql, const Params& params, const std::string& what, bool rows) {
    // Unlike run, this leaves defer_ alone: reading a row in the middle of a save collects the
    // answers so far, and the updates after it are deferred again.
    finishPipeline();
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      // The counter also moves on when preparing fails, so a name is not used twice on one
      // connection and cannot collide with a statement the server already holds.
      const std::string name = "tarvo_" + std::to_string(++named_);
      PGresult* res = PQprepare(conn_, name.c_str(), sql.c_str(), params.count(), nullptr);
      if (res == nullptr || PQresultStatus(res) != PGRES_COMMAND_OK) failResult(conn_, res, server_, what);
      PQclear(res);
      it = prepared_.emplace(sql, name).first;
    }
    const auto p = params.pointers();
    PGresult* res = PQexecPrepared(conn_, it->second.c_str(), params.count(), p.data(), nullptr, nullptr, 0);
    const ExecStatusType st = res != nullptr ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != (rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) failResult(conn_, res, server_, what);
    return res;
  }

  // Sends a save's update of `row` through its prepared statement without
  // waiting for the answer: the updates of a save go to the server in a
  // pipeline, and their answers are read in one go by the next statement
  // that waits for one (the commit, at the latest), or after every
  // kPipelineDepth updates. A row that no longer held what the panel read
  // then fails that statement with AnderswoGeaendert, before anything of
  // the save is committed.
  void sendUpdate(const std::string& sql, const Params& params, std::int64_t row) {
    if (!pipeline_) {
      // The first update enters pipeline mode and later ones join it, until finishPipeline leaves
      // it again.
      if (PQenterPipelineMode(conn_) != 1)
        fail(fehler::DatenbankDefekt, server_, "sending a save", PQerrorMessage(conn_));
      pipeline_ = true;
    }
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = "tarvo_" + std::to_string(++named_);
      if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), params.count(), nullptr) != 1)
        lost("sending a save");
      // Recorded before the server has confirmed it, so that the next update with the same text
      // reuses the name at once. finishPipeline removes the entry again if the server refuses or
      // skips the preparation.
      it = prepared_.emplace(sql, name).first;
      // pending_ has to list what was sent in exactly the order of sending, because finishPipeline
      // matches answers to entries by position alone.
      pending_.push_back({Pending::Kind::Prepare, row, sql});
    }
    const auto p = params.pointers();
    // libpq copies the parameters into its send buffer, so params may be destroyed once this
    // returns, long before the answer is read.
    if (PQsendQueryPrepared(conn_, it->second.c_str(), params.count(), p.data(), nullptr, nullptr, 0) != 1) {
      lost("sending a save");
    }
    pending_.push_back({Pending::Kind::Update, row, {}});
    // A preparation counts as an entry as well: a save that starts with one new statement is read
    // after 255 updates, since 1 + 255 reaches 256.
    if (pending_.size() >= kPipelineDepth) finishPipeline();
  }

  // Reads every answer of the pipeline and leaves it; raises the first
  // failure among them once all are read.
  void finishPipeline() {
    if (!pipeline_) return;
    std::optional<Failure> first;
    const auto keep = [&](const Failure& f) {
      if (!first) first = f;
    };
    // Taken out first, so that no later call waits for these answers a second time, even when this
    // one ends in an exception.
    std::deque<Pending> pending = std::move(pending_);
    pending_.clear();
    // The sync makes the server send all it holds and marks where the answers end. Outside a BEGIN
    // it also ends the implicit transaction the update ran in. If it cannot be sent there is
    // nothing to wait for, and the loop only forgets the unconfirmed preparations.
    bool gone = PQpipelineSync(conn_) != 1;
    for (const Pending& p : pending) {
      if (gone) {
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        continue;
      }
      PGresult* res = PQgetResult(conn_);
      if (res == nullptr) {
        gone = true;
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        continue;
      }
      const ExecStatusType st = PQresultStatus(res);
      const std::string what = "updating row " + std::to_string(p.row);
      if (st == PGRES_COMMAND_OK && p.kind == Pending::Kind::Update) {
        std::int64_t changed = 0;
        // The server reports the count of changed rows as text. Zero is no error to the server: it
        // means that no row matched the key together with the expected values.
        const char* n = PQcmdTuples(res);
        std::from_chars(n, n + std::strlen(n), changed);
        PQclear(res);
        if (changed == 0) keep(changedElsewhere(p.row));
      } else if (st == PGRES_COMMAND_OK) {
        PQclear(res);
      } else {
        // A statement the server refused, or one it skipped after that.
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        // After one refused statement the server skips the rest up to the sync. Those results
        // carry no cause of their own, so only the refusal itself is kept.
        if (st == PGRES_PIPELINE_ABORTED) {
          PQclear(res);
        } else {
          try {
            // failResult throws and releases res. The exception is caught here so that the loop
            // goes on reading; stopping early would leave answers unread and the connection stuck
            // in pipeline mode.
            failResult(conn_, res, server_, what);
          } catch (const Failure& f) {
            keep(f);
          }
        }
      }
      // Each statement's answers end with an empty one.
      while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    }
    // The end of the pipeline.
    while (!gone) {
      PGresult* res = PQgetResult(conn_);
      if (res == nullptr) break;
      const bool sync = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
      PQclear(res);
      if (sync) break;
    }
    // libpq leaves pipeline mode only when no answer is outstanding. If it refuses, pipeline_
    // stays true, which tells settle to close the connection instead of reusing it.
    if (PQexitPipelineMode(conn_) == 1) pipeline_ = false;
    if (gone || pipeline_) keep(lostFailure("sending a save"));
    // Thrown only now, when the connection has left pipeline mode if it could, so the caller can
    // still send a ROLLBACK.
    if (first) throw Failure(first->number(), first->description(), first->source());
  }

  [[nodiscard]] Failure changedElsewhere(std::int64_t row) const {
    return Failure(fehler::AnderswoGeaendert,
                   "The presets were changed elsewhere: row " + std::to_string(row) +
                       " on the preset server " + server_ +
                       " no longer holds what this panel loaded, or was removed",
                   kSource);
  }

  // Until the end of the transaction, a save's updates are sent without
  // waiting for their answers.
  void deferUntilCommit() { defer_ = true; }
  [[nodiscard]] bool deferring() const { return defer_; }

  // Reads what the pipeline still holds of a save that is given up.
  void discardPipeline() {
    try {
      finishPipeline();
    } catch (const Failure&) {
      // The save has failed already; it is rolled back.
    }
  }

  // Whatever a save left open is undone, never half kept.
  void settle() {
    // Runs when a connection is given back and after a failed audit copy. It must not throw,
    // because the destructor of PostgresDatabase reaches it through close.
    defer_ = false;
    discardPipeline();
    if (pipeline_) {
      // Answers that could not be read: the connection is not used again.
      PQfinish(conn_);
      conn_ = nullptr;
      return;
    }
    if (healthy() && inTransaction()) {
      // PQexec is called directly because exec would throw on failure. The result goes unread: the
      // caller's healthy() test decides whether the connection is kept.
      PGresult* r = PQexec(conn_, "ROLLBACK");
      PQclear(r);
    }
  }

 private:
  // How many updates are sent before their answers are read: the server's
  // answers never fill what the connection buffers while it waits.
  static constexpr std::size_t kPipelineDepth = 256;

  // One thing sent and not yet answered. The row number serves the failure message, and the text
  // lets a refused preparation be dropped from prepared_.
  struct Pending {
    enum class Kind { Prepare, Update } kind;
    std::int64_t row;
    std::string sql;  // of a statement being prepared
  };

  [[nodiscard]] Failure lostFailure(const std::string& what) const {
    std::string cause = PQerrorMessage(conn_);
    return Failure(fehler::DatenbankDefekt,
                   "Preset server " + server_ + ": " + what + ": the connection was lost" +
                       (trim(cause).empty() ? "" : ": " + trim(cause)),
                   kSource);
  }
  [[noreturn]] void lost(const std::string& what) const { throw lostFailure(what); }

  PGconn* conn_;
  std::string server_;
  // Maps a statement's text to the name it was prepared under. The names belong to this server
  // session, so the map lives and dies with the connection.
  std::map<std::string, std::string> prepared_;
  std::size_t named_ = 0;
  bool pipeline_ = false;
  bool defer_ = false;
  std::deque<Pending> pending_;
};

std::shared_ptr<Connection> connect(const std::string& conninfo, int lockTimeoutMs) {
  // Worked out first, so that the failures below can name the server without showing the
  // connection string, which may hold a password.
  const std::string server = serverName(conninfo);
  // A server that does not answer fails within seconds, never hangs the panel.
  std::string error;
  // The pointer lists below aim into these strings, so keys has to stay unchanged until
  // PQconnectdbParams has returned.
  const auto keys = parseConninfo(conninfo, error);
  if (!error.empty()) fail(fehler::DatenbankDefekt, server, "not a connection string", error);
  std::vector<const char*> names;
  std::vector<const char*> values;
  bool hasTimeout = false;
  for (const auto& [k, v] : keys) {
    names.push_back(k.c_str());
    values.push_back(v.c_str());
    hasTimeout = hasTimeout || k == "connect_timeout";
  }
  if (!hasTimeout) {
    names.push_back("connect_timeout");
    values.push_back("5");
  }
  // libpq keeps the last value of a repeated keyword, so this replaces an application_name given
  // in the connection string.
  names.push_back("application_name");
  values.push_back("tarvo-panel");
  names.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(names.data(), values.data(), 0);
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to conn and is copied before PQfinish. A connection that failed to open
    // still has to be finished to release its memory.
    std::string cause = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
    if (conn != nullptr) PQfinish(conn);
    fail(fehler::DatenbankDefekt, server, "cannot connect", cause);
  }
  auto c = std::make_shared<Connection>(conn, server);
  // In milliseconds. At least 1, because a lock_timeout of 0 means no limit to the server, and a
  // locked row would then hold up the panel. If this fails, c closes the connection as it goes out
  // of scope.
  c->exec("SET lock_timeout = " + std::to_string(std::max(1, lockTimeoutMs)), "setting the lock wait");
  return c;
}

// values is either empty or holds one entry per column of tableColumns(), without the key; the row
// set takes empty as "not read yet".
struct Row {
  std::int64_t id = 0;
  std::vector<Value> values;  // empty until read, for a row set of keys only
};

Value fieldValue(PGresult* res, int row, int col) {
  // Tested first because PQgetvalue returns an empty string for NULL, which could not be told from
  // an empty text.
  if (PQgetisnull(res, row, col) != 0) return Value::null();
  const char* text = PQgetvalue(res, row, col);
  switch (PQftype(res, col)) {
    case 20:    // int8
    case 21:    // int2
    case 23: {  // int4
      std::int64_t n = 0;
      std::from_chars(text, text + std::strlen(text), n);
      // 2000000000 fits and stays an integer; 3000000000 exceeds 2147483647 and becomes a double,
      // which is exact up to 2 to the power of 53.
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
std::vector<Row> readRows(Connection& c, const std::optional<std::string>& machineType, bool withValues) {
  // The key is selected first and separately from the other columns; the loop over the result
  // below relies on it being column 0.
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
  // The order is needed by the row set, which finds its rows by binary search on the id.
  sql += std::string(" ORDER BY ") + kKey;
  PGresult* res = c.runPrepared(sql, params, "reading the presets", true);
  std::vector<Row> rows;
  const int n = PQntuples(res);
  const int cols = PQnfields(res);
  rows.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    Row row;
    std::from_chars(PQgetvalue(res, r, 0), PQgetvalue(res, r, 0) + PQgetlength(res, r, 0), row.id);
    // Starting at 1 skips the key, so values[i] belongs to tableColumns()[i]. In a query for keys
    // only the loop does not run and values stays empty.
    for (int col = 1; col < cols; ++col) row.values.push_back(fieldValue(res, r, col));
    rows.push_back(std::move(row));
  }
  PQclear(res);
  return rows;
}

// A row set read in one go: for one machine type the whole rows, for the
// whole table (a save runs through all of it before it uses a bookmark)
// only the keys, each row's values read when first asked for.
class PostgresRecordset : public tp::Recordset {
 public:
  PostgresRecordset(std::shared_ptr<Connection> c, std::vector<Row> rows)
      : c_(std::move(c)), columns_(tableColumns()), rows_(std::move(rows)) {
    // current_ points into rows_, which must therefore not grow or shrink after this. Null means
    // past the last row, and an empty set starts there.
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
    // The first access to a row known only by its key costs one query for the whole row; later
    // fields of it come from memory.
    if (r.values.empty()) read(r);
    return r.values[i];
  }

  std::string bookmark() override {
    check();
    // The bookmark is the row's id as decimal text, so it also fits another row set over the same
    // table.
    return std::to_string(row().id);
  }

  void moveNext() override {
    check();
    row();
    editing_ = false;
    const std::int64_t after = current_->id;
    // Searches for the next larger id instead of advancing the pointer, because current_ may aim
    // at elsewhere_. With ids 3, 7 and 9 loaded and a bookmark on the missing 5, the next row is
    // 7.
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), after,
                                     [](std::int64_t id, const Row& r) { return id < r.id; });
    current_ = it == rows_.end() ? nullptr : &*it;
  }

  void moveToBookmark(const std::string& bookmark) override {
    check();
    std::int64_t id = 0;
    const char* end = bookmark.data() + bookmark.size();
    const auto [ptr, ec] = std::from_chars(bookmark.data(), end, id);
    // The whole text has to be a number: "12x" parses as 12 but leaves ptr before the end and is
    // refused. Position and running edit are unchanged then.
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
    // Called only for its exception when there is no current record.
    row();
    editing_ = true;
    // Drops what an earlier edit left behind when the row set moved on without an update.
    edit_.clear();
  }

  void setField(const std::string& column, const Value& value) override {
    check();
    const std::size_t i = index(column);
    editingOrFail();
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
    // Values are kept by column place and nothing is sent before update, so setting several fields
    // costs one statement.
    edit_.set(i, value);
  }

  void expectField(const std::string& column, const Value& value) override {
    check();
    const std::size_t i = index(column);
    editingOrFail();
    if (value.isArray()) throw Failure(fehler::Typ, "An array cannot be stored in a column", kSource);
    // Records what the column is expected to hold still; a row that differs is reported by
    // finishPipeline as changed elsewhere.
    edit_.expect(i, value);
  }

  void update() override {
    check();
    editingOrFail();
    // Cleared before anything can fail, so a further update needs a new edit even after an
    // exception.
    editing_ = false;
    if (edit_.empty()) return;
    Row& r = row();
    Params params;
    // New values first, then expected values, then the key: the statement from edit_ has to number
    // its placeholders in this same order.
    for (const auto& [i, v] : edit_.values()) params.add(v);
    for (const auto& [i, v] : edit_.expected()) params.add(v);
    params.add(std::to_string(r.id));
    // The row must still be what this panel read: another panel's edit since
    // is never overwritten. Inside a save the answer is read with the
    // others' before the commit; outside one at once.
    c_->sendUpdate(edit_.statement(columns_, kKey, Dialect::Postgres), params, r.id);
    // Outside a deferred save a changed row is therefore reported by this very call.
    if (!c_->deferring()) c_->finishPipeline();
    // Keeps a loaded row in step with what was sent; in a deferred save that is before the server
    // has answered. A row not yet loaded is left empty and is read from the server when a field is
    // asked for.
    if (!r.values.empty()) {
      for (const auto& [i, v] : edit_.values()) r.values[i] = v;
    }
    edit_.clear();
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
    // Used wherever a current record is required, so the end of the set raises the same failure
    // for reading, moving and editing.
    if (current_ == nullptr) throw Failure(fehler::KeinDatensatz, "No current record.", kSource);
    return *current_;
  }
  void read(Row& r) {
    std::string sql = "SELECT ";
    // Same column order as readRows, here without the key, which is why the loop over the result
    // starts at 0.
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
      // columns_ holds lower-case names, so "Abs_Min" and "abs_min" find the same place. Places
      // count without the key: 0 is the first column after id.
      const std::string name = lower(asked);
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == name) return i;
      }
      throw Failure(fehler::FeldFehlt, "Item not found in this collection: " + asked, kSource);
    });
  }

  std::shared_ptr<Connection> c_;
  std::vector<std::string> columns_;
  ColumnPlaces places_;
  std::vector<Row> rows_;
  // Stands in for a bookmarked row that rows_ lacks. It is a member because current_ points at it.
  Row elsewhere_;
  Row* current_ = nullptr;
  RowEdit edit_;
  bool editing_ = false;
  bool closed_ = false;
};

// Holds a connection for as long as it is open and hands it to giveBack_ on close. The row sets
// share that connection, so they are meant to be used while the database is open.
class PostgresDatabase : public tp::Database {
 public:
  PostgresDatabase(std::shared_ptr<Connection> c, std::function<void(std::shared_ptr<Connection>)> giveBack)
      : c_(std::move(c)), giveBack_(std::move(giveBack)) {}
  ~PostgresDatabase() override { close(); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  std::unique_ptr<tp::Recordset> openRecordset(std::string_view query,
                                               const std::optional<std::string>& machineType) override {
    check();
    // The query text is only compared, not run: readRows builds its own SQL for the server.
    if (query != tp::kPresetAbfrage) {
      throw Failure(fehler::TabelleFehlt,
                    "The preset server runs only the preset query, not: " + std::string(query), kSource);
    }
    // One machine type is read whole; the whole table only by its keys.
    std::vector<Row> rows = readRows(*c_, machineType, machineType.has_value());
    return std::make_unique<PostgresRecordset>(c_, std::move(rows));
  }

  void beginTrans() override {
    check();
    c_->exec("BEGIN", "beginning a save");
  }
  void deferUpdateChecks() override {
    check();
    // Does nothing outside a transaction, where no commit would follow to collect the answers. It
    // therefore has to come after beginTrans, whose own statement clears the flag again.
    if (c_->inTransaction()) c_->deferUntilCommit();
  }
  void commitTrans() override {
    check();
    // exec reads all outstanding answers first. If one reports a changed row, that failure is
    // raised here with the transaction still open, and the caller has to roll back.
    c_->exec("COMMIT", "committing a save");
  }
  void rollback() override {
    check();
    // Failures still waiting in the pipeline are swallowed first; otherwise exec would raise them
    // before it sent the ROLLBACK.
    c_->discardPipeline();
    c_->exec("ROLLBACK", "rolling back a save");
  }
  void close() override {
    if (!c_) return;
    // Open work is undone before the connection goes back, so the next user does not start inside
    // an old transaction. A second close returns above, as c_ is null by then.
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
  std::function<void(std::shared_ptr<Connection>)> giveBack_;
};

// Reads at most `limit` bytes of a regular file, without following a link
// and without waiting on a FIFO.
bool readSmallFile(const std::string& file, std::size_t limit, std::string& out) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open of
  // a FIFO without a writer from waiting; fstat then sorts out what is no regular file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[4096];
  // Stops once out is longer than limit, so the text can exceed limit by up to one buffer. That
  // excess is how readServerLink sees that a file is too large.
  while (out.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// A SQLite database is told by its first 16 bytes; it is never read further
// to look for a link.
bool startsLikeSqlite(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char head[16] = {};
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = regular ? ::read(fd, head, sizeof head) : 0;
  ::close(fd);
  // The literal has 15 characters and its closing zero byte, which is part of the 16 compared. A
  // file shorter than that is not taken for a database.
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0;
}

}  // namespace

// Builds the name shown in messages from host, port and database alone, so no user or password
// gets into it. "host=db1 port=5433 dbname=presets" gives "db1:5433/presets"; a string that sets
// nothing or does not parse gives "localhost/?".
std::string serverName(const std::string& conninfo) {
  std::string error;
  const auto keys = parseConninfo(conninfo, error);
  std::string host;
  std::string port;
  std::string db;
  std::string service;
  for (const auto& [k, v] : keys) {
    // host wins over hostaddr in either order: hostaddr fills only an empty host, and a host that
    // comes later replaces it.
    if (k == "host" || (k == "hostaddr" && host.empty())) host = v;
    if (k == "port") port = v;
    if (k == "dbname") db = v;
    if (k == "service") service = v;
  }
  if (!service.empty() && host.empty() && db.empty()) return "service " + service;
  if (host.empty()) host = "localhost";
  return host + (port.empty() ? "" : ":" + port) + "/" + (db.empty() ? "?" : db);
}

// Answers in two ways: nullopt means the file is no link and may be something else, while an
// exception means it is a link that cannot be used.
std::optional<ServerLink> readServerLink(const std::string& file) {
  std::string text;
  if (!readSmallFile(file, kLinkLimit, text)) return std::nullopt;
  // Removes a UTF-8 byte order mark, which would otherwise become part of the first line and hide
  // the section name. It has to happen before rest is made, since that view points into text.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string_view rest(text);
  bool inSection = false;
  bool first = true;
  std::string connection;
  std::string service;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (first) {
      // Anything but the link's own section is no link file at all.
      if (lower(line) != lower(kLinkSection)) return std::nullopt;
      first = false;
      inSection = true;
      continue;
    }
    // Keys count only until the next section heading; a second heading of the same name does not
    // reopen the section.
    if (line[0] == '[') {
      inSection = false;
      continue;
    }
    if (!inSection) continue;
    // Only the first equals sign splits the line, so "Connection=host=db1 dbname=presets" keeps
    // "host=db1 dbname=presets" as its value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = lower(trim(std::string_view(line).substr(0, eq)));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    // The first non-empty value of a key wins. If both keys are given, Connection is used and
    // Service is ignored.
    if (key == "connection" && connection.empty()) connection = value;
    if (key == "service" && service.empty()) service = value;
  }
  if (first) return std::nullopt;
  // Checked only after the section was found, so a large file of another kind is still answered
  // with nullopt instead of this failure.
  if (text.size() > kLinkLimit) {
    throw Failure(fehler::DatenbankFormat, "The preset link file '" + file + "' is larger than 64 KiB",
                  kSource);
  }
  ServerLink link;
  if (!connection.empty()) {
    link.conninfo = connection;
  } else if (!service.empty()) {
    link.conninfo = "service=" + service;
  } else {
    throw Failure(fehler::DatenbankFormat,
                  "The preset link file '" + file + "' names no server (Connection= or Service=)", kSource);
  }
  std::string error;
  // libpq parses the string, so a password is found in the URI form as well as in the keyword
  // form.
  const auto keys = parseConninfo(link.conninfo, error);
  if (!error.empty()) {
    throw Failure(fehler::DatenbankFormat,
                  "The preset link file '" + file + "' holds no valid connection: " + error, kSource);
  }
  for (const auto& [k, v] : keys) {
    if (k == "password") {
      // The panel folder is copied, backed up and read by many: a password
      // belongs in libpq's password file or service file.
      throw Failure(fehler::DatenbankFormat,
                    "The preset link file '" + file +
                        "' holds a password; passwords belong in ~/.pgpass, PGPASSFILE or a service file",
                    kSource);
    }
  }
  return link;
}

// At most one idle connection per connection string, compared as exact text: the same settings in
// another order open a connection of their own.
struct PostgresEngine::Pool {
  std::map<std::string, std::shared_ptr<Connection>> idle;
};

PostgresEngine::PostgresEngine(int lockTimeoutMs)
    : lockTimeoutMs_(lockTimeoutMs), pool_(std::make_unique<Pool>()) {}

// Defined here because Pool is complete only in this source, and unique_ptr needs the complete
// type to delete it.
PostgresEngine::~PostgresEngine() = default;

std::unique_ptr<tp::Database> PostgresEngine::openDatabase(const std::string& fileName) {
  if (fileName.empty()) throw Failure(fehler::DatenbankDateiFehlt, {}, kSource);
  const auto link = readServerLink(fileName);
  if (!link) {
    throw Failure(fehler::DatenbankFormat, "The file '" + fileName + "' is not a preset link file", kSource);
  }
  return openServer(link->conninfo);
}

std::unique_ptr<tp::Database> PostgresEngine::openServer(const std::string& conninfo) {
  std::shared_ptr<Connection> c;
  // The kept connection when it is still good; a lost one is replaced, so
  // the next load after an outage tries the server again.
  if (auto it = pool_->idle.find(conninfo); it != pool_->idle.end()) {
    // Taken out of the pool while in use, so two open databases do not share a transaction. A
    // second open with the same string meanwhile connects anew.
    c = std::move(it->second);
    pool_->idle.erase(it);
    if (!c->healthy()) c.reset();
  }
  if (!c) c = connect(conninfo, lockTimeoutMs_);
  // The callback keeps a plain pointer to the pool, so the engine must outlive the databases it
  // opened. The pool has no lock; callers on several threads have to take turns.
  Pool* pool = pool_.get();
  return std::make_unique<PostgresDatabase>(std::move(c), [pool, conninfo](std::shared_ptr<Connection> back) {
    // If another connection came back under this string first, it is replaced and thereby closed.
    if (back && back->healthy()) pool->idle[conninfo] = std::move(back);
  });
}

std::unique_ptr<tp::Database> PresetEngine::openDatabase(const std::string& fileName) {
  // The cheap look at the header comes first, so a database is not read as text. A damaged link
  // file raises its own failure here and does not reach SQLite.
  if (!fileName.empty() && !startsLikeSqlite(fileName) && readServerLink(fileName)) {
    return postgres_.openDatabase(fileName);
  }
  return sqlite_.openDatabase(fileName);
}

// Can be run again on a server already set up. IF NOT EXISTS leaves an existing table as it is,
// including one with other columns.
void initServer(const std::string& conninfo) {
  auto c = connect(conninfo, 2000);
  c->exec(std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
              " (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, machine_type text, var_name text, "
              "offset_or_bitno integer, abs_min double precision, abs_max double precision, "
              "min double precision, max double precision, pass integer)",
          "making the table preset_defs");
  c->exec(
      std::string("CREATE INDEX IF NOT EXISTS ") + kMachineTypeIndex + " ON " + kTable + " (machine_type)",
      "making the index on machine_type");
  c->exec(
      "CREATE TABLE IF NOT EXISTS audit_trail (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
      "panel text NOT NULL, seq bigint NOT NULL, record jsonb NOT NULL, UNIQUE (panel, seq))",
      "making the table audit_trail");
}

namespace {

template <typename T>
std::optional<T> optionalOf(const Value& v) {
  if (v.isNull() || v.isEmpty()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    return tarvo::CStr(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return tarvo::CDbl(v);
  } else {
    // Goes through double, so whole numbers are exact up to 2 to the power of 53 and a fraction is
    // cut off.
    return static_cast<T>(tarvo::CDbl(v));
  }
}

// Reads by position and expects eight values in the order of tableColumns().
PresetRow presetOf(const std::vector<Value>& v) {
  PresetRow r;
  r.machine_type = optionalOf<std::string>(v[0]);
  r.var_name = optionalOf<std::string>(v[1]);
  r.offset_or_bitno = optionalOf<std::int64_t>(v[2]);
  r.abs_min = optionalOf<double>(v[3]);
  r.abs_max = optionalOf<double>(v[4]);
  r.Min = optionalOf<double>(v[5]);
  r.Max = optionalOf<double>(v[6]);
  r.Pass = optionalOf<std::int64_t>(v[7]);
  return r;
}

template <typename T>
std::optional<std::string> textOf(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else {
    // Meant for the double fields: the shortest form may be scientific, which the server does not
    // read for an integer column.
    return parameterText(Value(static_cast<double>(*v)));
  }
}

std::vector<std::pair<std::int64_t, PresetRow>> readServer(Connection& c) {
  std::vector<std::pair<std::int64_t, PresetRow>> out;
  for (const Row& r : readRows(c, std::nullopt, true)) out.emplace_back(r.id, presetOf(r.values));
  return out;
}

}  // namespace

std::vector<std::pair<std::int64_t, PresetRow>> readServerPresets(const std::string& conninfo) {
  auto c = connect(conninfo, 2000);
  return readServer(*c);
}

PresetPlace presetPlace(const std::string& name) {
  PresetPlace p;
  // The prefix is nine characters long, so "postgres:host=db1 dbname=presets" leaves "host=db1
  // dbname=presets".
  if (name.rfind("postgres:", 0) == 0) {
    p.kind = PresetPlace::Kind::Server;
    p.conninfo = name.substr(9);
    return p;
  }
  if (const auto link = readServerLink(name)) {
    p.kind = PresetPlace::Kind::Server;
    p.conninfo = link->conninfo;
    return p;
  }
  // Whatever is neither a server nor a link, a file that does not exist included, is taken as a
  // path, and kind keeps its default.
  p.path = name;
  return p;
}

std::size_t copyPresets(const PresetPlace& from, const PresetPlace& to, bool replace) {
  // The source is read completely before the target is touched, so a source that cannot be read
  // leaves the target unchanged.
  std::vector<std::pair<std::int64_t, PresetRow>> rows =
      from.kind == PresetPlace::Kind::Server ? readServerPresets(from.conninfo) : readPresets(from.path);
  if (to.kind == PresetPlace::Kind::Sqlite) {
    const auto existing = readPresets(to.path);
    if (!existing.empty() && !replace) {
      throw Failure(
          fehler::DatenbankDefekt,
          "The preset database '" + to.path + "' already holds presets; copy --replace replaces them",
          kSource);
    }
    std::vector<PresetRow> plain;
    plain.reserve(rows.size());
    // The ids are dropped; the target numbers the rows anew, in the order they were read.
    for (auto& [id, row] : rows) plain.push_back(std::move(row));
    replacePresets(to.path, plain);
    return plain.size();
  }
  auto c = connect(to.conninfo, 2000);
  // Removing and inserting share one transaction, so others see the old presets until the COMMIT.
  // If a step throws, c closes the connection and the server undoes the rest.
  c->exec("BEGIN", "beginning the copy");
  PGresult* res =
      c->run(std::string("SELECT count(*) FROM ") + kTable, Params{}, "counting the presets", true);
  const bool empty = std::string(PQgetvalue(res, 0, 0)) == "0";
  PQclear(res);
  if (!empty && !replace) {
    c->settle();
    throw Failure(fehler::DatenbankDefekt,
                  "The preset server " + c->server() + " already holds presets; copy --replace replaces them",
                  kSource);
  }
  if (!empty) c->exec(std::string("DELETE FROM ") + kTable, "removing the presets");
  std::string sql = std::string("INSERT INTO ") + kTable + " (";
  const auto cols = tableColumns();
  for (std::size_t i = 0; i < cols.size(); ++i) sql += (i > 0 ? ", " : "") + cols[i];
  sql += ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
  for (const auto& [id, r] : rows) {
    Params p;
    p.add(textOf(r.machine_type));
    p.add(textOf(r.var_name));
    // Written as a whole number because the double form of textOf would turn 100000 into "1e+05",
    // which the server refuses for an integer column.
    p.add(r.offset_or_bitno ? std::optional<std::string>(std::to_string(*r.offset_or_bitno)) : std::nullopt);
    p.add(textOf(r.abs_min));
    p.add(textOf(r.abs_max));
    p.add(textOf(r.Min));
    p.add(textOf(r.Max));
    p.add(r.Pass ? std::optional<std::string>(std::to_string(*r.Pass)) : std::nullopt);
    // The text is the same for each row, so it is prepared once and then only run with new
    // parameters.
    PQclear(c->runPrepared(sql, p, "copying a preset", false));
  }
  c->exec("COMMIT", "committing the copy");
  return rows.size();
}

// --- the audit trail's copy on the server ------------------------------------

namespace {

// Each outbox line: the sequence number, a tab, the audit line.
// `consumed`: the bytes up to the end of the last whole line.
std::vector<std::pair<std::int64_t, std::string>> outboxLines(const std::string& text,
                                                              std::size_t* consumed = nullptr) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  std::string_view rest(text);
  // For "5\ta\n6\tb" the result is the single pair 5 and "a", with consumed at 4; the unfinished
  // second line stays in the file.
  if (consumed != nullptr) *consumed = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) break;  // a line cut short by a crash is not sent
    const std::string_view line = rest.substr(0, nl);
    rest = rest.substr(nl + 1);
    const auto tab = line.find('\t');
    std::int64_t seq = 0;
    // A line without a tab or without a leading number is skipped, but its bytes are still part of
    // consumed.
    if (tab == std::string_view::npos ||
        std::from_chars(line.data(), line.data() + tab, seq).ec != std::errc()) {
      continue;
    }
    out.emplace_back(seq, std::string(line.substr(tab + 1)));
  }
  return out;
}

std::string readAll(const std::filesystem::path& file) {
  // A file that does not exist gives an empty string, which counts as nothing waiting.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ServerAudit::ServerAudit(std::string conninfo, std::string panel, std::filesystem::path outbox,
                         std::chrono::milliseconds retry)
    : conninfo_(std::move(conninfo)), panel_(std::move(panel)), outbox_(std::move(outbox)), retry_(retry) {
  // Sequence numbers grow from what a previous run left waiting.
  for (const auto& [seq, line] : outboxLines(readAll(outbox_))) lastSeq_ = std::max(lastSeq_, seq);
  // Lines left by an earlier run are sent at once, without waiting for the next add.
  pending_ = lastSeq_ != 0;
  // Started last, because run uses the members set above from its own thread.
  thread_ = std::thread([this] { run(); });
}

ServerAudit::~ServerAudit() {
  {
    // Set under the mutex so that the change cannot fall between the thread's test of stop_ and
    // its wait, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(stateMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Waits for a send in progress. Lines it could not deliver stay in the outbox for the next
  // start.
  thread_.join();
}

void ServerAudit::add(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Follows the clock but always grows: after 1000, a clock of 1500 gives 1500, and one set back
    // to 990 gives 1001. The clock matters after a restart with an empty outbox, when counting
    // from 1 could repeat numbers the server already holds, and it drops repeats silently.
    lastSeq_ = std::max(lastSeq_ + 1, nowMicros());
    std::error_code ec;
    std::filesystem::create_directories(outbox_.parent_path(), ec);
    std::ofstream out(outbox_, std::ios::app | std::ios::binary);
    // The line must hold no line break of its own, since outboxLines splits at each one. The
    // closing break marks the line as complete.
    out << lastSeq_ << '\t' << line << '\n';
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Set after the line is in the file, so the thread finds it when it wakes.
    pending_ = true;
  }
  wake_.notify_all();
}

std::size_t ServerAudit::waiting() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return outboxLines(readAll(outbox_)).size();
}

std::string ServerAudit::lastError() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return lastError_;
}

bool ServerAudit::sendNow() {
  // Runs on the caller's thread and may block for a connection attempt or behind a send already
  // under way.
  return send();
}

void ServerAudit::run() {
  std::unique_lock<std::mutex> lock(stateMutex_);
  while (!stop_) {
    if (pending_) {
      // Cleared before sending, so that an add during the send sets it again and is not forgotten.
      pending_ = false;
      // send takes stateMutex_ itself to record the error, so holding it here would deadlock; add
      // would also have to wait for the network.
      lock.unlock();
      const bool done = send();
      lock.lock();
      if (!done) pending_ = true;
    }
    if (stop_) break;
    if (pending_) {
      // Something is still waiting, after a failure or an add during the send. An add or the
      // destructor ends this wait early.
      wake_.wait_for(lock, retry_);
    } else {
      wake_.wait(lock, [this] { return stop_ || pending_; });
    }
  }
}

bool ServerAudit::send() {
  // One send at a time, from whichever thread. It is held throughout, while the file and state
  // mutexes are taken one after the other and never together.
  std::lock_guard<std::mutex> sending(sendMutex_);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    text = readAll(outbox_);
  }
  std::size_t sentBytes = 0;
  const auto lines = outboxLines(text, &sentBytes);
  if (lines.empty()) return true;
  try {
    auto c = std::static_pointer_cast<Connection>(connection_);
    if (!c || !c->healthy()) {
      // Dropped before connecting, so a failed attempt leaves no dead connection for the handler
      // below to find.
      connection_.reset();
      c = connect(conninfo_, 2000);
      connection_ = c;
    }
    // One transaction for all lines: the outbox can be cut by a single byte count only because
    // either all of them arrived or none.
    c->exec("BEGIN", "beginning the audit copy");
    for (const auto& [seq, line] : lines) {
      Params p;
      p.add(panel_);
      p.add(std::to_string(seq));
      p.add(line);
      // If the panel stops after the COMMIT but before the outbox is cut, the same lines are sent
      // again. The unique pair of panel and seq makes the server ignore them.
      PQclear(c->runPrepared(
          "INSERT INTO audit_trail (panel, seq, record) VALUES ($1, $2, $3::jsonb) ON CONFLICT DO NOTHING", p,
          "copying the audit trail", false));
    }
    c->exec("COMMIT", "committing the audit copy");
  } catch (const Failure& f) {
    // Undoes the open transaction, so the next try can start with BEGIN on the same connection.
    if (auto c = std::static_pointer_cast<Connection>(connection_)) c->settle();
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = f.description();
    return false;
  }
  {
    // What was added while sending stays for the next send.
    std::lock_guard<std::mutex> lock(fileMutex_);
    const std::string now = readAll(outbox_);
    // Relies on add only appending: with 100 bytes sent and 140 in the file now, the last 40 are
    // the new ones. fileMutex_ is held until the rename, or a line added in between would be lost.
    const std::string rest = now.size() > sentBytes ? now.substr(sentBytes) : std::string();
    // Next to the outbox and so on the same file system, where a rename replaces the old file in
    // one step; a crash leaves either the old or the new content.
    const std::filesystem::path tmp = outbox_.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << rest;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, outbox_, ec);
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  lastError_.clear();
  return true;
}

}  // namespace panel::store
