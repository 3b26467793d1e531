// The preset store on a PostgreSQL server, for the presets a plant's panels
// share: the control still names its preset database file, and that file
// may be a small link file that names the server instead of a SQLite
// database:
//
//   [PresetServer]
//   Connection=host=presets.plant dbname=presets user=panel sslmode=verify-full
//
// or `Service=plant-presets` for a service of libpq's service file. Who the
// panel is comes from libpq's own means: a secret never stands in the
// panel folder (a link file that holds a password, an sslpassword or a
// passfile in the panel folder, in any line, is refused), it comes from
// ~/.pgpass, PGPASSFILE or the service file; TLS is what `sslmode` asks.
//
// No wait on the server is unbounded: the connect has the link's
// connect_timeout (at most kConnectTimeoutMost; 0 or none: the deadline),
// every statement kServerDeadline from its send to its last answer (the
// socket is waited on without blocking; a statement past it is cancelled
// and the connection closed), and the server itself stops a statement a
// little before (statement_timeout). A server that stalls thus fails like
// one that cannot be reached, and the next open connects anew.
//
// The table is preset_defs (made by `tarvo-presets init-server`): the
// legacy columns and a bigint primary key `id`, which is the bookmark. Rows
// are delivered in id order. A save runs in one transaction; a row that
// another panel holds is waited for 2 s (lock_timeout), then the save fails
// as a locked database does. Values reach the server only as bound
// parameters. Messages name the server (host, port, database), never a
// password.
//
// What talks to the server is the store's PostgreSQL module
// (server_module.h), loaded the first time a server is met: the classes and
// functions here hand on to it, and a panel whose presets are in the SQLite
// file never loads it (nor libpq).
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panel/store/server_module.h"
#include "panel/store/store.h"
#include "tarvo/platform/database.h"

namespace panel::store {

// Reads a link file: nullopt when the file is no link file (a SQLite
// database, say); a Failure when it is one that cannot be used (no
// connection, a secret in it). The file is read only up to 64 KiB. A
// passfile may not lie in `panelFolder` (without one: the link file's own
// folder and the folder above it).
std::optional<ServerLink> readServerLink(const std::string& file,
                                         const std::filesystem::path& panelFolder = {});

// The server as messages name it: "host:port/database".
std::string serverName(const std::string& conninfo);

class PostgresEngine : public tarvo::platform::DatabaseEngine {
 public:
  // How long a save waits for rows another connection holds, how long any
  // statement may take, and the panel folder (for a link file's rules).
  explicit PostgresEngine(int lockTimeoutMs = 2000, std::chrono::milliseconds deadline = kServerDeadline,
                          std::filesystem::path panelFolder = {});
  ~PostgresEngine() override;
  PostgresEngine(const PostgresEngine&) = delete;
  PostgresEngine& operator=(const PostgresEngine&) = delete;

  // `fileName` is a link file.
  std::unique_ptr<tarvo::platform::Database> openDatabase(const std::string& fileName) override;
  // The server by its connection string.
  std::unique_ptr<tarvo::platform::Database> openServer(const std::string& conninfo);
  // The rows this engine's saves changed since the last call.
  std::vector<SavedRow> takeSaved();

 private:
  // The module's engine, made on the first open.
  ServerEngine& engine();

  int lockTimeoutMs_;
  std::chrono::milliseconds deadline_;
  std::filesystem::path panelFolder_;
  std::unique_ptr<ServerEngine> engine_;
};

// The engine a panel uses: a link file goes to the server, anything else
// is the SQLite database it has always been.
class PresetEngine : public tarvo::platform::DatabaseEngine {
 public:
  // How long either engine waits for a database or rows held elsewhere,
  // and for the server's answers. A SQLite database is opened beneath
  // `panelFolder` (when one is given).
  explicit PresetEngine(int waitMs = 2000, std::filesystem::path panelFolder = {},
                        std::chrono::milliseconds serverDeadline = kServerDeadline)
      : sqlite_(waitMs, panelFolder),
        postgres_(waitMs, serverDeadline, panelFolder),
        panelFolder_(std::move(panelFolder)) {}
  std::unique_ptr<tarvo::platform::Database> openDatabase(const std::string& fileName) override;
  // The rows this engine's saves changed since the last call, each column
  // as the database held it before and after.
  std::vector<SavedRow> takeSaved();

 private:
  SqliteEngine sqlite_;
  PostgresEngine postgres_;
  std::filesystem::path panelFolder_;
};

// Makes the preset table and its index on a server (nothing when they are
// there already).
void initServer(const std::string& conninfo);

// Every row of the server's preset table in id order, with its id.
ServerRows readServerPresets(const std::string& conninfo);

// Where presets are: a SQLite file, a link file, or "postgres:CONNINFO"
// (a server named on the command line).
struct PresetPlace {
  enum class Kind { Sqlite, Server } kind = Kind::Sqlite;
  std::string path;      // Sqlite
  std::string conninfo;  // Server
};
PresetPlace presetPlace(const std::string& name);

// Copies every preset from `from` to `to` in one transaction of the
// target; a target that already holds presets is refused unless `replace`,
// which removes them first. Returns the number of rows copied.
std::size_t copyPresets(const PresetPlace& from, const PresetPlace& to, bool replace);

// The records of the audit trail's copy on the server that the panels named
// wrote, each with its id, as JSON text, in the order of their chain (the
// line's "seq", then the id; a record without one first). Raises Failure
// when the server cannot be read.
std::vector<ServerAuditRecord> readServerAudit(const std::string& conninfo,
                                               const std::vector<std::string>& panels);

// The audit trail's copy on the server: every line of Log/audit.jsonl also
// goes to the table audit_trail with the panel's name. A line is first put
// into an outbox file beside the log (with a sequence number of its own),
// and a thread of its own sends the outbox in one transaction whenever
// there is something in it, retrying every few seconds while the server
// cannot be reached; a line the server already has (the same panel and
// sequence number) is not stored twice. So a server that was away is caught
// up when it is back, also after a restart of the panel, and the panel never
// waits on the network.
class ServerAudit {
 public:
  ServerAudit(std::string conninfo, std::string panel, std::filesystem::path outbox,
              std::chrono::milliseconds retry = std::chrono::seconds(5));
  ~ServerAudit();
  ServerAudit(const ServerAudit&) = delete;
  ServerAudit& operator=(const ServerAudit&) = delete;

  // One line of the audit trail (a JSON object).
  void add(const std::string& line);
  // Sends what is waiting now, on the caller's thread; true when nothing is
  // left waiting.
  bool sendNow();
  // Lines not yet on the server.
  [[nodiscard]] std::size_t waiting();
  // Why the last send failed; empty after one that worked.
  [[nodiscard]] std::string lastError();

 private:
  void run();
  bool send();

  std::string conninfo_;
  std::string panel_;
  std::filesystem::path outbox_;
  std::chrono::milliseconds retry_;
  std::mutex fileMutex_;  // the outbox file
  std::mutex sendMutex_;  // one send at a time
  std::mutex stateMutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool pending_ = false;
  std::int64_t lastSeq_ = 0;
  std::string lastError_;
  std::unique_ptr<AuditSink> sink_;  // made on the first send (sendMutex_)
  std::thread thread_;
};

}  // namespace panel::store
