// A PostgreSQL server of the tests' own: a fresh cluster made by initdb in a
// temporary folder, run by pg_ctl as the `postgres` user (the server refuses
// to run as root) and reachable only on a Unix socket in that folder. It is
// stopped and removed when the object goes, also when a test fails.
//
//   PostgresServer server;
//   if (!server.running()) TARVO_SKIP_MISSING(server.whyNot());   (support/skip.h)
//   server.createDatabase("presets");
//   std::string conninfo = server.conninfo("presets");
//
// The cluster lets the `postgres` user in without a password; other roles
// made by createRole() log in with their password (scram-sha-256), so that
// a wrong password can be tried.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo::test {

class PostgresServer {
 public:
  PostgresServer() { start(); }
  ~PostgresServer() { stop(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  [[nodiscard]] bool running() const { return running_; }
  // Why the server is not running: a missing package, a failed start.
  [[nodiscard]] const std::string& whyNot() const { return whyNot_; }
  // The folder that holds the socket (libpq's host).
  [[nodiscard]] std::string socketFolder() const { return folder_.string(); }
  [[nodiscard]] int port() const { return port_; }

  // A libpq connection string for `database` as `user` (no password: the
  // caller adds one, or uses libpq's own means).
  [[nodiscard]] std::string conninfo(const std::string& database,
                                     const std::string& user = "postgres") const {
    return "host=" + socketFolder() + " port=" + std::to_string(port_) + " dbname=" + database +
           " user=" + user + " connect_timeout=5";
  }

  // Runs SQL through psql as the `postgres` user; true when it succeeded.
  bool psql(const std::string& database, const std::string& sql, std::string* out = nullptr) const {
    const std::filesystem::path script = folder_ / "script.sql";
    std::ofstream(script) << sql << '\n';
    ::chmod(script.c_str(), 0644);
    return run(asServerUser(bin("psql") + " -X -q -v ON_ERROR_STOP=1 -h " + quote(socketFolder()) + " -p " +
                            std::to_string(port_) + " -U postgres -d " + quote(database) + " -f " +
                            quote(script.string())),
               out);
  }
  // The first column of every row SQL gives, one value a line.
  [[nodiscard]] std::vector<std::string> values(const std::string& database, const std::string& sql) const {
    const std::filesystem::path script = folder_ / "values.sql";
    std::ofstream(script) << sql << '\n';
    ::chmod(script.c_str(), 0644);
    std::string out;
    std::vector<std::string> lines;
    if (!run(asServerUser(bin("psql") + " -X -q -A -t -h " + quote(socketFolder()) + " -p " +
                          std::to_string(port_) + " -U postgres -d " + quote(database) + " -f " +
                          quote(script.string())),
             &out)) {
      return lines;
    }
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // The server processes that serve the connections named `application`.
  [[nodiscard]] std::vector<pid_t> backendsOf(const std::string& application) const {
    std::vector<pid_t> pids;
    for (const std::string& v : values(
             "postgres", "SELECT pid FROM pg_stat_activity WHERE application_name = '" + application + "'")) {
      pids.push_back(static_cast<pid_t>(std::stol(v)));
    }
    return pids;
  }
  // The server's main process, which takes new connections; 0 when unknown.
  [[nodiscard]] pid_t mainProcess() const {
    std::ifstream in(std::filesystem::path(data()) / "postmaster.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }

  // Processes of the server stopped (SIGSTOP) as long as the object lives,
  // as a server that hangs: it keeps its connections and answers nothing.
  // They go on (SIGCONT) when it goes, also when a test fails.
  class Stopped {
   public:
    explicit Stopped(std::vector<pid_t> pids) : pids_(std::move(pids)) {
      // 0 or less would name this very process group.
      std::erase_if(pids_, [](pid_t p) { return p <= 0; });
      for (const pid_t p : pids_) ::kill(p, SIGSTOP);
    }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() {
      for (const pid_t p : pids_) ::kill(p, SIGCONT);
      pids_.clear();
    }

   private:
    std::vector<pid_t> pids_;
  };

  bool createDatabase(const std::string& name) const {
    return psql("postgres", "CREATE DATABASE \"" + name + "\"");
  }
  bool createRole(const std::string& name, const std::string& password) const {
    return psql("postgres", "CREATE ROLE \"" + name + "\" LOGIN PASSWORD '" + password + "'");
  }

  // Stops the server at once (as a crash or a pulled cable would) and starts
  // it again on the same folder and port.
  bool halt() {
    if (!running_) return false;
    running_ = !run(asServerUser(bin("pg_ctl") + " -D " + quote(data()) + " -m immediate -w stop"));
    return !running_;
  }
  bool restart() {
    if (running_) return true;
    running_ = run(startCommand());
    return running_;
  }

 private:
  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  // The server programs of the newest installed major version.
  static std::filesystem::path binFolder() {
    std::filesystem::path best;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const auto candidate = e.path() / "bin";
      if (std::filesystem::exists(candidate / "initdb") && (best.empty() || e.path() > best.parent_path())) {
        best = candidate;
      }
    }
    return best;
  }
  [[nodiscard]] std::string bin(const char* program) const { return quote((bin_ / program).string()); }
  [[nodiscard]] std::string data() const { return (folder_ / "data").string(); }

  // The server runs as `postgres` when we are root, else as ourselves.
  [[nodiscard]] std::string asServerUser(const std::string& command) const {
    if (::geteuid() != 0) return command;
    return "runuser -u postgres -- " + command;
  }

  static bool run(const std::string& command, std::string* out = nullptr) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return false;
    std::string text;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int st = ::pclose(p);
    if (out != nullptr) *out = text;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }

  [[nodiscard]] std::string startCommand() const {
    return asServerUser(bin("pg_ctl") + " -D " + quote(data()) + " -l " +
                        quote((folder_ / "server.log").string()) + " -w -t 30 -o " +
                        quote("-k " + socketFolder() + " -p " + std::to_string(port_) +
                              " -c listen_addresses= -F -c fsync=off") +
                        " start");
  }

  void start() {
    bin_ = binFolder();
    if (bin_.empty()) {
      whyNot_ =
          "no PostgreSQL server is installed (Debian's postgresql; scripts/install-deps.sh installs it)";
      return;
    }
    if (::geteuid() == 0 && ::getpwnam("postgres") == nullptr) {
      whyNot_ = "there is no user postgres to run the server as (Debian's postgresql makes it)";
      return;
    }
    std::random_device rd;
    // The socket's name carries the port; nothing listens on TCP, so any
    // number does, and a random one keeps parallel tests apart.
    port_ = 20000 + static_cast<int>(rd() % 30000);
    char pattern[] = "/tmp/tarvo-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      whyNot_ = "cannot make a temporary folder";
      return;
    }
    folder_ = pattern;
    if (::geteuid() == 0) {
      const passwd* pg = ::getpwnam("postgres");
      if (::chown(folder_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
        whyNot_ = "cannot hand the temporary folder to postgres";
        return;
      }
    }
    std::string out;
    if (!run(asServerUser(bin("initdb") + " -D " + quote(data()) +
                          " -A trust -U postgres --no-sync -E UTF8 --locale=C.UTF-8"),
             &out)) {
      whyNot_ = "initdb failed: " + out;
      return;
    }
    // The superuser without a password; every other role with its password.
    const std::filesystem::path hba = std::filesystem::path(data()) / "pg_hba.conf";
    {
      std::ofstream h(hba, std::ios::trunc);
      h << "local all postgres trust\n"
        << "local all all scram-sha-256\n";
    }
    if (!run(startCommand(), &out)) {
      whyNot_ = "the server did not start: " + out;
      return;
    }
    running_ = true;
  }

  void stop() {
    if (running_) halt();
    if (!folder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  int port_ = 0;
  bool running_ = false;
  std::string whyNot_;
};

}  // namespace tarvo::test
