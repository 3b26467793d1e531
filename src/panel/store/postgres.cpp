// The preset server as the panel sees it: each call hands on to the store's
// PostgreSQL module, which is loaded only when a server is met.
#include "panel/store/postgres.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "panel/runtime/text_case.h"
#include "tarvo/platform/failure.h"

namespace panel::store {

namespace tp = tarvo::platform;
using tarvo::Failure;

namespace {

constexpr const char* kSource = "PresetServer";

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

// Whether `file` is a regular file whose first line that is neither blank
// nor a comment is the link's section: only such a file is handed to the
// module, which reads it whole. Read in small pieces up to that line, at
// most 64 KiB, without following a link or waiting on a FIFO.
bool beginsAsLink(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  bool found = false;
  bool decided = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  std::size_t from = 0;
  char buf[4096];
  while (!decided) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    const bool end = n <= 0 || text.size() > std::size_t{64} * 1024;
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    if (from == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) from = 3;
    for (;;) {
      const auto nl = text.find('\n', from);
      if (nl == std::string::npos && !end) break;
      std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
      from = nl == std::string::npos ? text.size() : nl + 1;
      const auto b = line.find_first_not_of(" \t\r");
      const auto e = line.find_last_not_of(" \t\r");
      line = b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
      if (!line.empty() && line[0] != ';' && line[0] != '#') {
        found = runtime::lower(line) == "[presetserver]";  // kLinkSection
        decided = true;
        break;
      }
      if (nl == std::string::npos) {
        decided = true;
        break;
      }
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

std::optional<ServerLink> readServerLink(const std::string& file, const std::filesystem::path& panelFolder) {
  if (!beginsAsLink(file)) return std::nullopt;
  return serverModule().readServerLink(file, panelFolder);
}

std::string serverName(const std::string& conninfo) {
  return serverModule().serverName(conninfo);
}

PostgresEngine::PostgresEngine(int lockTimeoutMs, std::chrono::milliseconds deadline,
                               std::filesystem::path panelFolder)
    : lockTimeoutMs_(lockTimeoutMs), deadline_(deadline), panelFolder_(std::move(panelFolder)) {}

// Defined here because Pool is complete only in this source, and unique_ptr needs the complete
// type to delete it.
PostgresEngine::~PostgresEngine() = default;

ServerEngine& PostgresEngine::engine() {
  if (!engine_) engine_ = serverModule().engine(lockTimeoutMs_, deadline_, panelFolder_);
  return *engine_;
}

std::unique_ptr<tp::Database> PostgresEngine::openDatabase(const std::string& fileName) {
  if (fileName.empty()) throw Failure(tarvo::fehler::DatenbankDateiFehlt, {}, kSource);
  return engine().openDatabase(fileName);
}

std::unique_ptr<tp::Database> PostgresEngine::openServer(const std::string& conninfo) {
  return engine().openServer(conninfo);
}

std::vector<SavedRow> PostgresEngine::takeSaved() {
  return engine_ ? engine_->takeSaved() : std::vector<SavedRow>{};
}

std::vector<SavedRow> PresetEngine::takeSaved() {
  std::vector<SavedRow> out = sqlite_.takeSaved();
  for (SavedRow& r : postgres_.takeSaved()) out.push_back(std::move(r));
  return out;
}

std::unique_ptr<tp::Database> PresetEngine::openDatabase(const std::string& fileName) {
  if (!fileName.empty() && !startsLikeSqlite(fileName) && readServerLink(fileName, panelFolder_)) {
    return postgres_.openDatabase(fileName);
  }
  return sqlite_.openDatabase(fileName);
}

void initServer(const std::string& conninfo) {
  serverModule().initServer(conninfo);
}

ServerRows readServerPresets(const std::string& conninfo) {
  return serverModule().readServerPresets(conninfo);
}

std::vector<ServerAuditRecord> readServerAudit(const std::string& conninfo,
                                               const std::vector<std::string>& panels) {
  return serverModule().readServerAudit(conninfo, panels);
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
  ServerRows rows =
      from.kind == PresetPlace::Kind::Server ? readServerPresets(from.conninfo) : readPresets(from.path);
  if (to.kind == PresetPlace::Kind::Server) {
    serverModule().writeServerPresets(to.conninfo, rows, replace);
    return rows.size();
  }
  const auto existing = readPresets(to.path);
  if (!existing.empty() && !replace) {
    throw Failure(tarvo::fehler::DatenbankDefekt,
                  "The preset database '" + to.path + "' already holds presets; copy --replace replaces them",
                  kSource);
  }
  std::vector<PresetRow> plain;
  plain.reserve(rows.size());
  for (auto& [id, row] : rows) plain.push_back(std::move(row));
  replacePresets(to.path, plain);
  return plain.size();
}

}  // namespace panel::store
