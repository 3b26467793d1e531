/*
 * Turns a name below a folder into an open descriptor in two stages: partsOf vets the text, then
 * openAt resolves it starting from a descriptor of that folder. File opens end in regularOnly,
 * which judges the descriptor itself; folder opens skip it and hand out path-only descriptors, a
 * base for openIn but not readable. System failures travel as errno, to be read before another
 * call changes it, and come out as an Opened with an empty handle. The one state shared between
 * calls is beneathWorks, which picks openat2 or the walk part by part.
 */
#include "tarvo/platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvo::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the handle empty.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  reset();
}

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Back to -1, so a second reset or the destructor cannot close a number the system has since
  // given to another file.
  fd_ = -1;
}

namespace {

// Used only when an open creates the file; the process's umask can take further bits away.
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

// The parts of a relative name; false for an absolute name or a ".." part.
bool partsOf(std::string_view relative, std::vector<std::string>& parts) {
  if (relative.empty() || relative.front() == '/') return false;
  // c_str() would end at the zero byte, and the system would open a shorter name than the one
  // checked.
  if (relative.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") return false;
    // Empty and "." parts are dropped, so "a//b/./c" yields a, b, c; a name of nothing else, such
    // as "./", leaves no parts and is refused.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return !parts.empty();
}

// The first `count` parts only, at most parts.size(): a, b, c with count 2 give "a/b", the prefix
// openFolderBeneath needs on its second pass.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) s += '/';
    s += parts[i];
  }
  return s;
}

std::string textOf(int error) {
  switch (error) {
    case EXDEV: return "leads out of the panel folder";
    case ELOOP: return "is a symbolic link that may not be followed";
    case ENXIO:
    case ENODEV:
    case EISDIR: return "not a regular file";
    default: return std::strerror(error);
  }
}

int openFlags(Access access) {
  // Non-blocking while it is opened: a FIFO opens at once (or fails) instead
  // of waiting for its other end; its kind is then refused.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (access) {
    case Access::Read: return O_RDONLY | common;
    // No access mode truncates: an existing file keeps its content when opened.
    case Access::Append: return O_WRONLY | O_APPEND | O_CREAT | common;
    case Access::ReadWrite: return O_RDWR | O_CREAT | common;
  }
  return O_RDONLY | common;
}

// 1 while openat2 resolves beneath a folder here, 0 once it is known that it
// cannot (an old kernel, a filter that forbids it).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a fact about the process's kernel
std::atomic<int> beneathWorks{1};

// Opens `path` beneath the folder descriptor `dir`. Returns the descriptor
// or -1 with errno set.
int openAt(int dir, const std::string& path, int flags) {
  if (beneathWorks.load(std::memory_order_relaxed) != 0) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a non-zero mode with EINVAL when the flags do not create a file.
    how.mode = (flags & O_CREAT) != 0 ? kFileMode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    // Only these two errors lead to the walk below, for this call and later ones; others, such as
    // ENOENT or EXDEV, are the answer for this name and go back to the caller.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    beneathWorks.store(0, std::memory_order_relaxed);
  }
  // Without resolution beneath a folder: part by part, through no link.
  std::vector<std::string> parts;
  if (!partsOf(path, parts)) {
    errno = EINVAL;
    return -1;
  }
  // Owns the folder reached so far, while `at` only borrows its number. For "a/b/c", a is opened
  // in `dir`, b in a, and c in b with the caller's flags; `dir` itself stays open for the caller.
  FileHandle cur;
  int at = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    cur = FileHandle(next);
    at = next;
  }
  return ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW, kFileMode);
}

Opened failed(int code, std::string error) {
  return Opened{FileHandle(), std::move(error), code};
}

Opened failed(int code) {
  return failed(code, textOf(code));
}

// The opened descriptor kept only when it is a regular file, with blocking
// reads and writes again.
Opened regularOnly(int fd) {
  // A negative descriptor must arrive here straight from the failed open, with errno still telling
  // why.
  if (fd < 0) return failed(errno);
  // Owned from here on, so the early returns below close it.
  FileHandle f(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(ENXIO, "not a regular file");
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return Opened{std::move(f), {}, 0};
}

FileHandle openRoot(const std::filesystem::path& folder) {
  if (folder.empty()) return FileHandle();
  // O_PATH needs no read permission on the folder itself; the descriptor serves only as a starting
  // point for opens below it.
  return FileHandle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool Opened::missing() const {
  return code == ENOENT;
}

std::optional<std::string> nameBelow(const std::filesystem::path& folder, std::string_view fullName) {
  std::string root = folder.string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || fullName.size() <= root.size() + 1) return std::nullopt;
  if (fullName.substr(0, root.size()) != root) return std::nullopt;
  // The root must end at a part boundary: "/data/panel" is no prefix of "/data/panel2/x".
  if (root != "/" && fullName[root.size()] != '/') return std::nullopt;
  std::string_view rest = fullName.substr(root == "/" ? 1 : root.size() + 1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::vector<std::string> parts;
  if (!partsOf(rest, parts)) return std::nullopt;
  return joined(parts, parts.size());
}

Opened openBeneath(const std::filesystem::path& folder, std::string_view relative, Access access) {
  std::vector<std::string> parts;
  // Any name partsOf refuses, an empty one included, is reported with EXDEV before a folder is
  // opened.
  if (!partsOf(relative, parts)) return failed(EXDEV);
  const FileHandle root = openRoot(folder);
  if (!root) return failed(errno, "the panel folder cannot be opened: " + textOf(errno));
  return regularOnly(openAt(root.get(), joined(parts, parts.size()), openFlags(access)));
}

Opened openFolderBeneath(const std::filesystem::path& folder, std::string_view relative, bool create) {
  std::vector<std::string> parts;
  const bool itself = relative.empty() || relative == ".";
  if (!itself && !partsOf(relative, parts)) return failed(EXDEV);
  FileHandle root = openRoot(folder);
  if (!root) return failed(errno, "the panel folder cannot be opened: " + textOf(errno));
  if (itself) return Opened{std::move(root), {}, 0};
  FileHandle parent;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Each pass resolves the whole prefix from the root, not from `parent`, so that a link to
    // elsewhere inside the folder is still judged against the root. For "a/b" with b missing, pass
    // one opens a; pass two fails on "a/b", makes b in a and opens "a/b".
    const std::string path = joined(parts, i + 1);
    int fd = openAt(root.get(), path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      const int at = i == 0 ? root.get() : parent.get();
      // EEXIST means something of that name appeared since the failed open; the open below decides
      // whether it is a folder. Folders made in earlier passes stay when a later one fails.
      if (::mkdirat(at, parts[i].c_str(), kFolderMode) != 0 && errno != EEXIST) return failed(errno);
      fd = openAt(root.get(), path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return errno == ENOTDIR ? failed(ENOTDIR, "not a folder") : failed(errno);
    // Closes the previous level's folder, which is no longer needed once its child is open.
    parent = FileHandle(fd);
  }
  return Opened{std::move(parent), {}, 0};
}

Opened openIn(int folder, std::string_view leaf, Access access) {
  // With these names excluded, one part opened with O_NOFOLLOW cannot leave `folder`, so a plain
  // openat is enough.
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string_view::npos ||
      leaf.find('\0') != std::string_view::npos) {
    return failed(EXDEV);
  }
  const std::string name(leaf);
  const int fd = ::openat(folder, name.c_str(), openFlags(access) | O_NOFOLLOW, kFileMode);
  if (fd < 0 && errno == ELOOP) return failed(ELOOP, "is a symbolic link");
  return regularOnly(fd);
}

// Needs a descriptor opened for reading; one from Access::Append is write-only and fails at the
// first pread. `out` is left empty on failure.
bool readWhole(int fd, std::size_t limit, std::string& out, std::string& error) {
  out.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = textOf(errno);
    return false;
  }
  const auto tooLarge = [&] {
    error = "larger than " + std::to_string(limit) + " bytes";
    out.clear();
    return false;
  };
  // The limit is inclusive: with limit 100, a file of 100 bytes passes and one of 101 is refused
  // before memory is reserved for it.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
  out.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    // pread takes its own offset, so reading starts at byte 0 wherever the descriptor's position
    // is and does not move it.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = textOf(errno);
      out.clear();
      return false;
    }
    if (n == 0) break;
    // A file that grew while it is read counts with what it has become.
    if (out.size() + static_cast<std::size_t>(n) > limit) return tooLarge();
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return true;
}

std::optional<FileIdentity> identityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  constexpr std::int64_t kNano = 1000000000;
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  // Seconds and nanoseconds in one number: 5 s and 7 ns become 5000000007.
  id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec;
  // The change time also moves when a program sets the modification time back, so such an edit
  // still alters the identity.
  id.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec;
  return id;
}

Opened openRegular(const std::string& fullName, Access access) {
  // ENOENT makes missing() true for an empty name as well, just as for a file that is not there.
  if (fullName.empty() || fullName.find('\0') != std::string::npos) return failed(ENOENT, "no file name");
  return regularOnly(::open(fullName.c_str(), openFlags(access), kFileMode));
}

}  // namespace tarvo::platform
