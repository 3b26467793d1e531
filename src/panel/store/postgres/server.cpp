// The store's PostgreSQL module (tarvo_store_postgres.so): the preset
// engine on a server with its pool of kept connections, the link file's
// reader, the preset table's making, reading and filling, and the audit
// trail's sending. It links libpq itself; the panel loads it on demand
// (server_module.cpp) and reaches it only through ServerModule.
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "panel/store/column_places.h"
#include "panel/store/row_update.h"
#include "panel/store/server_module.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace panel::store::postgres {

std::string serverName(const std::string& conninfo);
std::optional<ServerLink> readServerLink(const std::string& file, const std::filesystem::path& panelFolder);

namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;
namespace spalte = tarvo::vorgabetabelle;
using tarvo::Failure;
using tarvo::Value;

namespace {

constexpr const char* kSource = "PresetServer";

constexpr std::size_t kLinkLimit = std::size_t{64} * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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

std::vector<std::string> tableColumns() {
  std::vector<std::string> out;
  out.reserve(spalte::kSpalten.size());
  for (std::string_view c : spalte::kSpalten) out.push_back(lower(c));
  return out;
}

// Parses a connection string with libpq itself; keys and values.
std::vector<std::pair<std::string, std::string>> parseConninfo(const std::string& conninfo,
                                                               std::string& error) {
  std::vector<std::pair<std::string, std::string>> out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (opts == nullptr) {
    error = err != nullptr ? trim(err) : "not a connection string";
    PQfreemem(err);
    return out;
  }
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) out.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

// A failure that names the server and the cause; libpq's and the server's
// messages never carry a password.
[[noreturn]] void fail(std::int32_t number, const std::string& server, const std::string& what,
                       const std::string& cause) {
  throw Failure(number, "Preset server " + server + ": " + what + (cause.empty() ? "" : ": " + trim(cause)),
                kSource);
}

// The failure of a statement by its SQLSTATE: the same numbers as the
// SQLite store where the cause is the same.
[[noreturn]] void failResult(PGconn* conn, PGresult* res, const std::string& server,
                             const std::string& what) {
  const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state != nullptr ? state : "";
  std::string cause = res != nullptr ? PQresultErrorMessage(res) : "";
  if (cause.empty()) cause = PQerrorMessage(conn);
  PQclear(res);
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
    case Value::Typ::Boolean: return v.asBool() ? "-1" : "0";
    case Value::Typ::Integer: return std::to_string(v.asInteger());
    case Value::Typ::Long: return std::to_string(v.asLong());
    case Value::Typ::Single:
    case Value::Typ::Double: {
      char buf[64];
      const double d = v.typ() == Value::Typ::Single ? static_cast<double>(v.asSingle()) : v.asDouble();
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
  [[nodiscard]] std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const auto& v : values_) out.push_back(v ? v->c_str() : nullptr);
    return out;
  }

 private:
  std::vector<std::optional<std::string>> values_;
};

using Clock = std::chrono::steady_clock;

std::string secondsText(std::chrono::milliseconds d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(d.count()) / 1000.0);
  return std::string(buf, r.ptr) + " s";
}

// libpq's cancel connects to the server and waits until the server has
// closed that connection, which a stalled server never does: it runs on a
// thread of its own that nobody waits for, a few at a time at most (a stall
// beyond those is only closed). The server that resumes then stops the
// statement at once instead of after statement_timeout.
void cancelAside(PGconn* conn) {
  static std::atomic<int> running{0};
  constexpr int kMostAtOnce = 4;
  if (running.fetch_add(1) >= kMostAtOnce) {
    running.fetch_sub(1);
    return;
  }
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) {
    running.fetch_sub(1);
    return;
  }
  try {
    std::thread([cancel] {
      char why[256];
      PQcancel(cancel, why, sizeof why);
      PQfreeCancel(cancel);
      running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    PQfreeCancel(cancel);
    running.fetch_sub(1);
  }
}

// Waits on a connection's socket for `events` until `until`; false when
// the time is up first.
bool waitFor(int socket, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next libpq call says what went wrong
  }
}

// The kept-open connection to one server. Every exchange with the server
// has a deadline: the socket is waited on only until then (libpq runs
// without blocking), and a server that has not answered by then is given
// up: its statement is cancelled, the connection is closed (a pool never
// hands it out again) and the call fails as for a server that cannot be
// reached.
class Connection {
 public:
  Connection(PGconn* conn, std::string server, std::chrono::milliseconds deadline)
      : conn_(conn), server_(std::move(server)), deadline_(deadline) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] bool healthy() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }
  [[nodiscard]] bool inTransaction() const {
    return conn_ != nullptr && PQtransactionStatus(conn_) != PQTRANS_IDLE;
  }

  PGresult* run(const std::string& sql, const Params& params, const std::string& what, bool rows) {
    // A statement of its own (the commit, say) ends what was deferred.
    defer_ = false;
    finishPipeline();
    open(what);
    const auto until = Clock::now() + deadline_;
    const auto p = params.pointers();
    if (PQsendQueryParams(conn_, sql.c_str(), params.count(), nullptr, p.data(), nullptr, nullptr, 0) != 1) {
      lost(what);
    }
    return expect(answer(what, until), what, rows);
  }
  void exec(const std::string& sql, const std::string& what) { PQclear(run(sql, Params{}, what, false)); }

  // A prepared statement by its text, prepared once per connection.
  PGresult* runPrepared(const std::string& sql, const Params& params, const std::string& what, bool rows) {
    finishPipeline();
    open(what);
    const auto until = Clock::now() + deadline_;
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = "tarvo_" + std::to_string(++named_);
      if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), params.count(), nullptr) != 1) lost(what);
      PQclear(expect(answer(what, until), what, false));
      it = prepared_.emplace(sql, name).first;
    }
    const auto p = params.pointers();
    if (PQsendQueryPrepared(conn_, it->second.c_str(), params.count(), p.data(), nullptr, nullptr, 0) != 1) {
      lost(what);
    }
    return expect(answer(what, until), what, rows);
  }

  // Sends a save's update of `row` through its prepared statement without
  // waiting for the answer: the updates of a save go to the server in a
  // pipeline, and their answers are read in one go by the next statement
  // that waits for one (the commit, at the latest), or after every
  // kPipelineDepth updates. A row that no longer held what the panel read
  // then fails that statement with AnderswoGeaendert, before anything of
  // the save is committed.
  void sendUpdate(const std::string& sql, const Params& params, std::int64_t row) {
    open("sending a save");
    if (!pipeline_) {
      if (PQenterPipelineMode(conn_) != 1)
        fail(fehler::DatenbankDefekt, server_, "sending a save", PQerrorMessage(conn_));
      pipeline_ = true;
    }
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = "tarvo_" + std::to_string(++named_);
      if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), params.count(), nullptr) != 1)
        lost("sending a save");
      it = prepared_.emplace(sql, name).first;
      pending_.push_back({Pending::Kind::Prepare, row, sql});
    }
    const auto p = params.pointers();
    if (PQsendQueryPrepared(conn_, it->second.c_str(), params.count(), p.data(), nullptr, nullptr, 0) != 1) {
      lost("sending a save");
    }
    pending_.push_back({Pending::Kind::Update, row, {}});
    if (pending_.size() >= kPipelineDepth) finishPipeline();
  }

  // Reads every answer of the pipeline and leaves it; raises the first
  // failure among them once all are read. The answers together have one
  // deadline.
  void finishPipeline() {
    if (!pipeline_) return;
    const std::string what = "sending a save";
    const auto until = Clock::now() + deadline_;
    std::optional<Failure> first;
    const auto keep = [&](const Failure& f) {
      if (!first) first = f;
    };
    std::deque<Pending> pending = std::move(pending_);
    pending_.clear();
    bool gone = PQpipelineSync(conn_) != 1;
    for (const Pending& p : pending) {
      if (gone) {
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        continue;
      }
      PGresult* res = next(what, until);
      if (res == nullptr) {
        gone = true;
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        continue;
      }
      const ExecStatusType st = PQresultStatus(res);
      if (st == PGRES_COMMAND_OK && p.kind == Pending::Kind::Update) {
        std::int64_t changed = 0;
        const char* n = PQcmdTuples(res);
        std::from_chars(n, n + std::strlen(n), changed);
        PQclear(res);
        if (changed == 0) keep(changedElsewhere(p.row));
      } else if (st == PGRES_COMMAND_OK) {
        PQclear(res);
      } else {
        // A statement the server refused, or one it skipped after that.
        if (p.kind == Pending::Kind::Prepare) prepared_.erase(p.sql);
        if (st == PGRES_PIPELINE_ABORTED) {
          PQclear(res);
        } else {
          try {
            failResult(conn_, res, server_, "updating row " + std::to_string(p.row));
          } catch (const Failure& f) {
            keep(f);
          }
        }
      }
      // Each statement's answers end with an empty one.
      while (PGresult* more = next(what, until)) PQclear(more);
    }
    // The end of the pipeline.
    while (!gone) {
      PGresult* res = next(what, until);
      if (res == nullptr) break;
      const bool sync = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
      PQclear(res);
      if (sync) break;
    }
    if (PQexitPipelineMode(conn_) == 1) pipeline_ = false;
    if (gone || pipeline_) keep(lostFailure(what));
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
    defer_ = false;
    discardPipeline();
    if (pipeline_) {
      // Answers that could not be read: the connection is not used again.
      close();
      return;
    }
    if (healthy() && inTransaction()) {
      try {
        exec("ROLLBACK", "rolling back a save");
      } catch (const Failure&) {
        // A server that does not take the rollback loses the connection,
        // and with it the transaction.
        close();
      }
    }
  }

 private:
  // How many updates are sent before their answers are read: the server's
  // answers never fill what the connection buffers while it waits.
  static constexpr std::size_t kPipelineDepth = 256;

  struct Pending {
    enum class Kind { Prepare, Update } kind;
    std::int64_t row;
    std::string sql;  // of a statement being prepared
  };

  void close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    pipeline_ = false;
    defer_ = false;
    pending_.clear();
    prepared_.clear();
  }

  // A connection given up before fails every later call.
  void open(const std::string& what) const {
    if (conn_ == nullptr) lost(what);
  }

  // Sends what is queued and reads what arrives until an answer can be
  // taken without waiting; false when the deadline came first.
  bool ready(Clock::time_point until) {
    for (;;) {
      const int flushed = PQflush(conn_);
      if (flushed < 0) return true;  // the answer is the failure
      if (flushed == 0 && PQisBusy(conn_) == 0) return true;
      const int socket = PQsocket(conn_);
      if (socket < 0) return true;
      const auto events = static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0));
      if (!waitFor(socket, events, until)) return false;
      if (PQconsumeInput(conn_) == 0) return true;
    }
  }

  // The next answer (nullptr at the end of a statement's answers).
  PGresult* next(const std::string& what, Clock::time_point until) {
    if (!ready(until)) stalled(what);
    return PQgetResult(conn_);
  }

  // A statement's answer: the first of its results, the rest read and
  // dropped.
  PGresult* answer(const std::string& what, Clock::time_point until) {
    PGresult* first = nullptr;
    try {
      while (PGresult* r = next(what, until)) {
        if (first == nullptr) {
          first = r;
        } else {
          PQclear(r);
        }
      }
    } catch (const Failure&) {
      PQclear(first);
      throw;
    }
    return first;
  }

  PGresult* expect(PGresult* res, const std::string& what, bool rows) {
    const ExecStatusType st = res != nullptr ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != (rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) failResult(conn_, res, server_, what);
    return res;
  }

  // A server that did not answer in time.
  [[noreturn]] void stalled(const std::string& what) {
    cancelAside(conn_);
    close();
    throw Failure(fehler::DatenbankDefekt,
                  "Preset server " + server_ + ": " + what + ": no answer within " + secondsText(deadline_) +
                      "; the connection was closed",
                  kSource);
  }

  [[nodiscard]] Failure lostFailure(const std::string& what) const {
    const std::string cause = conn_ != nullptr ? trim(PQerrorMessage(conn_)) : std::string();
    return Failure(fehler::DatenbankDefekt,
                   "Preset server " + server_ + ": " + what + ": the connection was lost" +
                       (cause.empty() ? "" : ": " + cause),
                   kSource);
  }
  [[noreturn]] void lost(const std::string& what) const { throw lostFailure(what); }

  PGconn* conn_;
  std::string server_;
  std::chrono::milliseconds deadline_;
  std::map<std::string, std::string> prepared_;
  std::size_t named_ = 0;
  bool pipeline_ = false;
  bool defer_ = false;
  std::deque<Pending> pending_;
};

// The keys the panel sets on every connection where the connection string
// does not: keepalives that find a dead peer within about 20 s of silence
// while nothing is sent, an unacknowledged send given up after the
// deadline, and the panel's name for the server's activity view.
std::vector<std::pair<std::string, std::string>> panelKeys(std::chrono::milliseconds deadline) {
  return {{"keepalives", "1"},
          {"keepalives_idle", "10"},
          {"keepalives_interval", "5"},
          {"keepalives_count", "2"},
          {"tcp_user_timeout", std::to_string(deadline.count())},
          {"fallback_application_name", "tarvo-panel"}};
}

// How long a connect may take: the connection string's connect_timeout
// when it is a number from 1 to kConnectTimeoutMost seconds, the most for
// more, the panel's deadline for 0, a missing or an unreadable one.
std::chrono::milliseconds connectDeadline(const std::vector<std::pair<std::string, std::string>>& keys,
                                          std::chrono::milliseconds deadline) {
  for (const auto& [k, v] : keys) {
    if (k != "connect_timeout") continue;
    long long seconds = 0;
    const std::string t = trim(v);
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
    if (ec == std::errc::result_out_of_range) return kConnectTimeoutMost;
    if (ec != std::errc() || ptr != t.data() + t.size() || seconds <= 0) return deadline;
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kConnectTimeoutMost);
  }
  return deadline;
}

std::shared_ptr<Connection> connect(const std::string& conninfo, int lockTimeoutMs,
                                    std::chrono::milliseconds deadline = kServerDeadline) {
  const std::string server = serverName(conninfo);
  std::string error;
  auto keys = parseConninfo(conninfo, error);
  if (!error.empty()) fail(fehler::DatenbankDefekt, server, "not a connection string", error);
  const std::chrono::milliseconds wait = connectDeadline(keys, deadline);
  std::erase_if(keys, [](const auto& kv) { return kv.first == "connect_timeout"; });
  // libpq's own per-host limit, in whole seconds; the panel's deadline
  // covers the whole connect, over every host the string names.
  keys.emplace_back("connect_timeout", std::to_string(std::max<std::int64_t>(
                                           2, std::chrono::ceil<std::chrono::seconds>(wait).count())));
  for (auto& key : panelKeys(deadline)) {
    if (std::none_of(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key.first; })) {
      keys.push_back(std::move(key));
    }
  }
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (const auto& [k, v] : keys) {
    names.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  names.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(names.data(), values.data(), 0);
  if (conn == nullptr) fail(fehler::DatenbankDefekt, server, "cannot connect", "out of memory");
  const auto give = [&](const std::string& cause) {
    PQfinish(conn);
    fail(fehler::DatenbankDefekt, server, "cannot connect", cause);
  };
  // The start-up without blocking: the socket is waited on only until the
  // connect's deadline, whatever the server (or a silent peer) does.
  const auto until = Clock::now() + wait;
  PostgresPollingStatusType st =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
    const short events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    if (!waitFor(PQsocket(conn), events, until)) {
      give("no answer within " + secondsText(wait));
    }
    st = PQconnectPoll(conn);
  }
  if (st == PGRES_POLLING_FAILED) give(PQerrorMessage(conn));
  if (PQsetnonblocking(conn, 1) != 0) give(PQerrorMessage(conn));
  auto c = std::make_shared<Connection>(conn, server, deadline);
  c->exec("SET lock_timeout = " + std::to_string(std::max(1, lockTimeoutMs)), "setting the lock wait");
  // The server stops a statement a little before the panel gives up on it,
  // so that a slow one comes back as the server's own failure.
  const auto statementTimeout =
      std::max<std::chrono::milliseconds>(deadline * 4 / 5, std::chrono::milliseconds(100));
  c->exec("SET statement_timeout = " + std::to_string(statementTimeout.count()),
          "setting the statement deadline");
  return c;
}

struct Row {
  std::int64_t id = 0;
  std::vector<Value> values;  // empty until read, for a row set of keys only
};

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
    writes_->wrote(r.id, edit_, inTransaction);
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

// Reads at most `limit` bytes of a regular file, without following a link
// and without waiting on a FIFO.
bool readSmallFile(const std::string& file, std::size_t limit, std::string& out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[4096];
  while (out.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string serverName(const std::string& conninfo) {
  std::string error;
  const auto keys = parseConninfo(conninfo, error);
  std::string host;
  std::string port;
  std::string db;
  std::string service;
  for (const auto& [k, v] : keys) {
    if (k == "host" || (k == "hostaddr" && host.empty())) host = v;
    if (k == "port") port = v;
    if (k == "dbname") db = v;
    if (k == "service") service = v;
  }
  if (!service.empty() && host.empty() && db.empty()) return "service " + service;
  if (host.empty()) host = "localhost";
  return host + (port.empty() ? "" : ":" + port) + "/" + (db.empty() ? "?" : db);
}

namespace {

// Whether `path` (as libpq would open it, relative to the working folder)
// leads into `folder`, links followed as far as they exist.
bool inside(const std::string& path, const std::filesystem::path& folder) {
  std::error_code ec;
  auto canonical = [&](const std::filesystem::path& p) {
    std::filesystem::path c = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    return ec ? std::filesystem::absolute(p, ec).lexically_normal() : c;
  };
  const std::filesystem::path f = canonical(folder);
  const std::filesystem::path p = canonical(path);
  auto fi = f.begin();
  auto pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *fi != *pi) return false;
  }
  return true;
}

// Why a key and its value carry a secret that may not stand in the panel
// folder; empty when they do not.
std::string secretIn(const std::string& key, const std::string& value, const std::filesystem::path& folder) {
  if (key == "password" || key == "sslpassword") return "a " + key;
  if (key == "passfile" && !value.empty() && inside(value, folder)) {
    return "a passfile in the panel folder";
  }
  return {};
}

}  // namespace

std::optional<ServerLink> readServerLink(const std::string& file, const std::filesystem::path& panelFolder) {
  std::string text;
  if (!readSmallFile(file, kLinkLimit, text)) return std::nullopt;
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string_view rest(text);
  bool inSection = false;
  bool first = true;
  std::string connection;
  std::string service;
  // Every line of the file, in whatever section: the value of each key,
  // and each Connection= parsed, so that no secret passes in a line the
  // panel would not use.
  std::vector<std::pair<std::string, std::string>> entries;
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
    if (line[0] == '[') {
      inSection = false;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = lower(trim(std::string_view(line).substr(0, eq)));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    entries.emplace_back(key, value);
    if (!inSection) continue;
    if (key == "connection" && connection.empty()) connection = value;
    if (key == "service" && service.empty()) service = value;
  }
  if (first) return std::nullopt;
  if (text.size() > kLinkLimit) {
    throw Failure(fehler::DatenbankFormat, "The preset link file '" + file + "' is larger than 64 KiB",
                  kSource);
  }
  const std::filesystem::path folder =
      !panelFolder.empty() ? panelFolder : std::filesystem::path(file).parent_path().parent_path();
  const auto refuse = [&](const std::string& what) {
    // The panel folder is copied, backed up and read by many: secrets
    // belong in libpq's password file or service file outside it.
    throw Failure(fehler::DatenbankFormat,
                  "The preset link file '" + file + "' holds " + what +
                      "; secrets belong in ~/.pgpass, PGPASSFILE or a service file outside the panel folder",
                  kSource);
  };
  for (const auto& [key, value] : entries) {
    if (const std::string why = secretIn(key, value, folder); !why.empty()) refuse(why);
    if (key != "connection") continue;
    std::string error;
    for (const auto& [k, v] : parseConninfo(value, error)) {
      if (const std::string why = secretIn(k, v, folder); !why.empty()) refuse(why);
    }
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
  parseConninfo(link.conninfo, error);
  if (!error.empty()) {
    throw Failure(fehler::DatenbankFormat,
                  "The preset link file '" + file + "' holds no valid connection: " + error, kSource);
  }
  return link;
}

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
    return static_cast<T>(tarvo::CDbl(v));
  }
}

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

void writeServerPresets(const std::string& conninfo, const ServerRows& rows, bool replace) {
  auto c = connect(conninfo, 2000);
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
    p.add(r.offset_or_bitno ? std::optional<std::string>(std::to_string(*r.offset_or_bitno)) : std::nullopt);
    p.add(textOf(r.abs_min));
    p.add(textOf(r.abs_max));
    p.add(textOf(r.Min));
    p.add(textOf(r.Max));
    p.add(r.Pass ? std::optional<std::string>(std::to_string(*r.Pass)) : std::nullopt);
    PQclear(c->runPrepared(sql, p, "copying a preset", false));
  }
  c->exec("COMMIT", "committing the copy");
}

// --- the audit trail's copy on the server ------------------------------------

// The sending half of ServerAudit (postgres.h): one connection, kept while
// it is good.
class Audit : public AuditSink {
 public:
  explicit Audit(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  void send(const std::string& panel,
            const std::vector<std::pair<std::int64_t, std::string>>& lines) override {
    try {
      if (!connection_ || !connection_->healthy()) {
        connection_.reset();
        connection_ = connect(conninfo_, 2000);
      }
      connection_->exec("BEGIN", "beginning the audit copy");
      for (const auto& [seq, line] : lines) {
        Params p;
        p.add(panel);
        p.add(std::to_string(seq));
        p.add(line);
        PQclear(connection_->runPrepared(
            "INSERT INTO audit_trail (panel, seq, record) VALUES ($1, $2, $3::jsonb) ON CONFLICT DO NOTHING",
            p, "copying the audit trail", false));
      }
      connection_->exec("COMMIT", "committing the audit copy");
    } catch (const Failure&) {
      if (connection_) connection_->settle();
      throw;
    }
  }

 private:
  std::string conninfo_;
  std::shared_ptr<Connection> connection_;
};

class Module : public ServerModule {
 public:
  std::optional<ServerLink> readServerLink(const std::string& file,
                                           const std::filesystem::path& panelFolder) override {
    return postgres::readServerLink(file, panelFolder);
  }
  std::string serverName(const std::string& conninfo) override { return postgres::serverName(conninfo); }
  std::unique_ptr<ServerEngine> engine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                                       std::filesystem::path panelFolder) override {
    return std::make_unique<Engine>(lockTimeoutMs, deadline, std::move(panelFolder));
  }
  void initServer(const std::string& conninfo) override { postgres::initServer(conninfo); }
  ServerRows readServerPresets(const std::string& conninfo) override {
    return postgres::readServerPresets(conninfo);
  }
  void writeServerPresets(const std::string& conninfo, const ServerRows& rows, bool replace) override {
    postgres::writeServerPresets(conninfo, rows, replace);
  }
  std::unique_ptr<AuditSink> auditSink(const std::string& conninfo) override {
    return std::make_unique<Audit>(conninfo);
  }
};

}  // namespace panel::store::postgres

extern "C" __attribute__((visibility("default"))) int tarvo_store_postgres_version() {
  return panel::store::kServerModuleVersion;
}

extern "C" __attribute__((visibility("default"))) panel::store::ServerModule* tarvo_store_postgres_module() {
  static panel::store::postgres::Module module;
  return &module;
}
