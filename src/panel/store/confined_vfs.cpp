#include "panel/store/confined_vfs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace panel::store {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

// The registered folders, as absolute names without a trailing "/".
std::vector<std::string>& folders() {
  static std::vector<std::string> f;
  return f;
}

// What each name opened last on this thread.
std::map<std::string, OpenedIdentity>& zuletzt() {
  thread_local std::map<std::string, OpenedIdentity> z;
  return z;
}

// The registered folder that holds `path`, and the name below it.
bool below(std::string_view path, std::string& folder, std::string& rest) {
  std::lock_guard<std::mutex> g(lock());
  for (const std::string& f : folders()) {
    if (path.size() > f.size() + 1 && path.substr(0, f.size()) == f && path[f.size()] == '/') {
      folder = f;
      rest = std::string(path.substr(f.size() + 1));
      return true;
    }
  }
  return false;
}

// Resolves `rest` beneath the opened folder: with the kernel's own check
// where it has one, else one part after the other without any link.
int openBeneath(int dir, const std::string& rest, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dir, rest.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  // No resolution beneath a folder: no link is followed at all.
  int at = dup(dir);
  std::size_t start = 0;
  while (at >= 0) {
    const std::size_t slash = rest.find('/', start);
    const std::string part =
        rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") {
      close(at);
      errno = EXDEV;
      return -1;
    }
    const bool last = slash == std::string::npos;
    const int next = last ? openat(at, part.c_str(), flags | O_NOFOLLOW, mode)
                          : openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int fehler = errno;
    close(at);
    errno = fehler;
    if (last) return next;
    at = next;
    start = slash + 1;
  }
  return -1;
}

int offen(const char* path, int flags, int mode) {
  if (const std::optional<int> fd = openConfined(path, flags, static_cast<mode_t>(mode))) return *fd;
  return open(path, flags, mode);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

// The default layer, and the one SQLite is given: the default with link
// resolution left out for registered names. SQLite keeps a pointer to it.
sqlite3_vfs& basis() {
  static sqlite3_vfs b{};
  return b;
}
sqlite3_vfs& eigen() {
  static sqlite3_vfs e{};
  return e;
}

int vollerName(sqlite3_vfs* /*vfs*/, const char* name, int n, char* out) {
  std::string folder;
  std::string rest;
  if (name[0] == '/' && below(name, folder, rest)) {
    const std::size_t len = std::strlen(name);
    if (len + 1 > static_cast<std::size_t>(n)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, len + 1);
    return SQLITE_OK;
  }
  return basis().xFullPathname(&basis(), name, n, out);
}

void registriere() {
  sqlite3_vfs* unix = sqlite3_vfs_find("unix");
  if (unix == nullptr) return;
  basis() = *unix;
  eigen() = *unix;
  eigen().zName = kConfinedVfs;
  eigen().xFullPathname = vollerName;
  eigen().pNext = nullptr;
  // Every open of the unix layers goes through this one function.
  unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(offen));
  sqlite3_vfs_register(&eigen(), 0);
}

}  // namespace

void confineBeneath(const std::filesystem::path& folder) {
  static std::once_flag einmal;
  std::call_once(einmal, registriere);
  std::string f = folder.lexically_normal().string();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty() || f == "/") return;
  std::lock_guard<std::mutex> g(lock());
  for (const std::string& bekannt : folders()) {
    if (bekannt == f) return;
  }
  folders().push_back(f);
}

std::optional<int> openConfined(const char* path, int flags, mode_t mode) {
  std::string folder;
  std::string rest;
  if (path == nullptr || path[0] != '/' || !below(path, folder, rest)) return std::nullopt;
  const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // NOLINT
  if (dir < 0) return -1;
  // Not blocking on a FIFO: its kind is looked at before anything is read.
  // SQLite asks not to follow a link because its own layer has resolved the
  // name's links already; here the name is resolved beneath the folder
  // instead, links that stay inside it included.
  const int fd = openBeneath(dir, rest, (flags & ~O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  const int fehler = errno;
  close(dir);
  if (fd < 0) {
    errno = fehler;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  zuletzt()[path] = {st.st_dev, st.st_ino};
  return fd;
}

std::optional<OpenedIdentity> lastOpened(const char* path) {
  const auto it = zuletzt().find(path);
  if (it == zuletzt().end()) return std::nullopt;
  return it->second;
}

}  // namespace panel::store
