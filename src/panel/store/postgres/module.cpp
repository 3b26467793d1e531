// The module's entry points, and the audit lines' sending.
#include "panel/store/postgres/server.h"

namespace panel::store::postgres {

namespace {

// The sending half of ServerAudit (postgres.h): one connection, kept while
// it is good.
class Audit : public AuditSink {
 public:
  explicit Audit(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  // The whole batch goes in one transaction, so a failure keeps none of it and the caller gets the
  // exception. Sending the same lines again is harmless: audit_trail is unique on (panel, seq), so
  // with 5 and 6 already stored, a batch of 5, 6, 7 adds only 7.
  void send(const std::string& panel,
            const std::vector<std::pair<std::int64_t, std::string>>& lines) override {
    try {
      if (!connection_ || !connection_->healthy()) {
        // Dropped before connecting: if connect throws, the pointer is null and the handler below
        // has nothing to settle.
        connection_.reset();
        connection_ = connect(conninfo_, 2000);
      }
      connection_->exec("BEGIN", "beginning the audit copy");
      for (const auto& [seq, line] : lines) {
        Params p;
        p.add(panel);
        p.add(std::to_string(seq));
        p.add(line);
        // The statement's text is its key in the connection's prepared statements, so it is
        // prepared once and reused for each line.
        PQclear(connection_->runPrepared(
            "INSERT INTO audit_trail (panel, seq, record) VALUES ($1, $2, $3::jsonb) ON CONFLICT DO NOTHING",
            p, "copying the audit trail", false));
      }
      connection_->exec("COMMIT", "committing the audit copy");
    } catch (const Failure&) {
      // Rolls back the open transaction, or closes the connection if that fails; the next send
      // then starts from an idle connection or makes a new one.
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
    // The qualifier is needed: the bare name would find this member and call itself without end.
    return postgres::readServerLink(file, panelFolder);
  }
  std::string serverName(const std::string& conninfo) override { return postgres::serverName(conninfo); }
  std::unique_ptr<ServerEngine> engine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                                       std::filesystem::path panelFolder) override {
    return makeEngine(lockTimeoutMs, deadline, std::move(panelFolder));
  }
  void initServer(const std::string& conninfo) override { postgres::initServer(conninfo); }
  ServerRows readServerPresets(const std::string& conninfo) override {
    return postgres::readServerPresets(conninfo);
  }
  void writeServerPresets(const std::string& conninfo, const ServerRows& rows, bool replace) override {
    postgres::writeServerPresets(conninfo, rows, replace);
  }
  std::unique_ptr<AuditSink> auditSink(const std::string& conninfo) override {
    // Connects nothing yet; an unreachable server shows only at the first send.
    return std::make_unique<Audit>(conninfo);
  }
  std::vector<ServerAuditRecord> readServerAudit(const std::string& conninfo,
                                                 const std::vector<std::string>& panels) override {
    return postgres::readServerAudit(conninfo, panels);
  }
};

}  // namespace

}  // namespace panel::store::postgres

extern "C" __attribute__((visibility("default"))) int tarvo_store_postgres_version() {
  return panel::store::kServerModuleVersion;
}

// C linkage keeps the symbol's name unmangled, so it can be looked up by name in the loaded
// library.
extern "C" __attribute__((visibility("default"))) panel::store::ServerModule* tarvo_store_postgres_module() {
  // Made on the first call and shared by every later one; callers must not delete it.
  static panel::store::postgres::Module module;
  return &module;
}
