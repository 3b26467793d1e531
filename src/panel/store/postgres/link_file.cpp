// The link file that names a preset server instead of a SQLite database,
// with the secrets it may not hold; the server's name in messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panel/store/postgres/server.h"

namespace panel::store::postgres {

namespace {

constexpr std::size_t kLinkLimit = std::size_t{64} * 1024;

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

}  // namespace panel::store::postgres
