// What the store's PostgreSQL module (tarvo_store_postgres.so) offers the
// panel: everything that talks to a preset server. The module alone links
// libpq; the panel loads it the first time it meets a preset server (a link
// file, a "postgres:" place, the audit copy), so a panel that keeps its
// presets in the SQLite file never loads libpq and the TLS, Kerberos and
// LDAP libraries that come with it.
//
// The module and the panel are built from the same tree; the module says
// which version of this interface it was built against and the panel
// refuses another (kServerModuleVersion goes up whenever this header
// changes).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/store/store.h"
#include "tarvo/platform/database.h"

namespace panel::store {

inline constexpr int kServerModuleVersion = 2;
// The module's file, beside the platform library (build/lib, or the
// project's library folder of an installed tree).
inline constexpr const char* kServerModuleFile = "tarvo_store_postgres.so";
// Its two entry points (extern "C"): the interface version it was built
// against, and the module itself.
inline constexpr const char* kServerModuleVersionEntry = "tarvo_store_postgres_version";
inline constexpr const char* kServerModuleEntry = "tarvo_store_postgres_module";

// How long the panel waits for the preset server's answer to a statement,
// and for a connect whose link names no connect_timeout (or 0).
inline constexpr std::chrono::milliseconds kServerDeadline{5000};
// The longest connect_timeout a link file may ask for.
inline constexpr std::chrono::milliseconds kConnectTimeoutMost{10000};

// The section a link file begins with.
inline constexpr const char* kLinkSection = "[PresetServer]";

// What a link file names.
struct ServerLink {
  // The libpq connection string (or "service=NAME").
  std::string conninfo;
};

// The rows of a server's preset table with their ids.
using ServerRows = std::vector<std::pair<std::int64_t, PresetRow>>;

// The database engine on one or more servers, with a pool of kept
// connections.
class ServerEngine : public tarvo::platform::DatabaseEngine {
 public:
  // The server by its connection string.
  virtual std::unique_ptr<tarvo::platform::Database> openServer(const std::string& conninfo) = 0;
  // The rows this engine's saves changed since the last call.
  virtual std::vector<SavedRow> takeSaved() = 0;
};

// The audit trail's lines sent to one server's audit_trail table, over a
// connection kept between sends.
class AuditSink {
 public:
  virtual ~AuditSink() = default;
  // Stores `lines` (sequence number, JSON line) of `panel` in one
  // transaction; a line the server has already is not stored twice. A
  // Failure when the server cannot take them.
  virtual void send(const std::string& panel,
                    const std::vector<std::pair<std::int64_t, std::string>>& lines) = 0;
};

// A record of the audit trail's copy: its id and the line as JSON text.
struct ServerAuditRecord {
  std::int64_t id = 0;
  std::string record;
};

class ServerModule {
 public:
  virtual ~ServerModule() = default;
  // See readServerLink() in postgres.h.
  virtual std::optional<ServerLink> readServerLink(const std::string& file,
                                                   const std::filesystem::path& panelFolder) = 0;
  virtual std::string serverName(const std::string& conninfo) = 0;
  virtual std::unique_ptr<ServerEngine> engine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                                               std::filesystem::path panelFolder) = 0;
  virtual void initServer(const std::string& conninfo) = 0;
  virtual ServerRows readServerPresets(const std::string& conninfo) = 0;
  // Replaces (`replace`) or fills an empty preset table with `rows` in one
  // transaction; a table that holds presets is refused without `replace`.
  virtual void writeServerPresets(const std::string& conninfo, const ServerRows& rows, bool replace) = 0;
  virtual std::unique_ptr<AuditSink> auditSink(const std::string& conninfo) = 0;
  // See readServerAudit() in postgres.h.
  virtual std::vector<ServerAuditRecord> readServerAudit(const std::string& conninfo,
                                                         const std::vector<std::string>& panels) = 0;
};

// Loads the module from `file` (dlopen, kept loaded); a Failure naming the
// file and the cause when it cannot be loaded, lacks an entry point, or was
// built against another interface.
ServerModule& loadServerModule(const std::filesystem::path& file);

// The module beside the platform library, loaded on the first call; a Failure (the store's failure of a
// server it cannot reach) naming the file and the cause when it cannot be
// loaded or was built against another interface.
ServerModule& serverModule();

}  // namespace panel::store
