// The store's PostgreSQL module (tarvo_store_postgres.so) inside: what its
// parts share. The module links libpq itself; the panel loads it on demand
// (server_module.cpp) and reaches it only through ServerModule (module.cpp).
//
//   connection.cpp  a kept-open connection with its deadlines, the connect
//   link_file.cpp   the link file's reader (secrets refused), server names
//   database.cpp    the engine on a server, its pool, databases, row sets
//   tables.cpp      the preset table made, read whole and filled
//   module.cpp      the audit lines' sending, the module's entry points
#pragma once

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/runtime/text_case.h"
#include "panel/store/column_places.h"
#include "panel/store/row_update.h"
#include "panel/store/server_module.h"
#include "tarvo/platform/failure.h"
#include "tarvo/platform/preset_table.h"

namespace panel::store::postgres {

namespace tp = tarvo::platform;
namespace fehler = tarvo::fehler;
namespace spalte = tarvo::vorgabetabelle;
using tarvo::Failure;
using tarvo::Value;

inline constexpr const char* kSource = "PresetServer";

// The server's table: the legacy columns in lower case (how the server
// folds unquoted names) and the key.
inline constexpr const char* kTable = "preset_defs";
inline constexpr const char* kKey = "id";

using runtime::lower;
std::string trim(std::string_view s);
std::vector<std::string> tableColumns();
// Parses a connection string with libpq itself; keys and values.
std::vector<std::pair<std::string, std::string>> parseConninfo(const std::string& conninfo,
                                                               std::string& error);
// A failure that names the server and the cause.
[[noreturn]] void fail(std::int32_t number, const std::string& server, const std::string& what,
                       const std::string& cause);
// The failure of a statement by its SQLSTATE.
[[noreturn]] void failResult(PGconn* conn, PGresult* res, const std::string& server, const std::string& what);
// A value as the text the server reads for a parameter; nullopt for NULL.
std::optional<std::string> parameterText(const Value& v);
std::string secondsText(std::chrono::milliseconds d);
// Cancels the statement under way on a thread nobody waits for.
void cancelAside(PGconn* conn);

using Clock = std::chrono::steady_clock;

// Waits on a connection's socket for `events` until `until`; false when
// the time is up first.
bool waitFor(int socket, short events, Clock::time_point until);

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

// A connection to the server of `conninfo`, within the connect's deadline.
std::shared_ptr<Connection> connect(const std::string& conninfo, int lockTimeoutMs,
                                    std::chrono::milliseconds deadline = kServerDeadline);

std::string serverName(const std::string& conninfo);
std::optional<ServerLink> readServerLink(const std::string& file, const std::filesystem::path& panelFolder);

// A row of the preset table: its key and, when read, its values.
struct Row {
  std::int64_t id = 0;
  std::vector<Value> values;  // empty until read, for a row set of keys only
};
// The rows of one machine type (or all), in key order.
std::vector<Row> readRows(Connection& c, const std::optional<std::string>& machineType, bool withValues);

std::unique_ptr<ServerEngine> makeEngine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                                         std::filesystem::path panelFolder);

void initServer(const std::string& conninfo);
ServerRows readServerPresets(const std::string& conninfo);
// The audit copy's records of the panels named, in the order of their
// sequence numbers (records without one first), then as they arrived.
std::vector<ServerAuditRecord> readServerAudit(const std::string& conninfo,
                                               const std::vector<std::string>& panels);
void writeServerPresets(const std::string& conninfo, const ServerRows& rows, bool replace);

}  // namespace panel::store::postgres
