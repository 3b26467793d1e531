#include "panel/errors/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace panel::errors {

using tarvo::platform::Access;

LogFile::LogFile(std::filesystem::path panelFolder, std::string folder, std::string name, Limits limits)
    : panelFolder_(std::move(panelFolder)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      limits_(limits) {}

LogFile::~LogFile() = default;

std::string LogFile::rotatedName(int i) const {
  // The number goes before the last dot: "a.b.log" with 2 gives "a.b.2.log". Without a dot, or
  // with only a leading one, it goes last: ".log" gives ".log.2".
  const std::size_t dot = name_.rfind('.');
  if (dot == std::string::npos || dot == 0) return name_ + "." + std::to_string(i);
  return name_.substr(0, dot) + "." + std::to_string(i) + name_.substr(dot);
}

void LogFile::notice(const std::string& text) {
  if (onNotice) {
    onNotice(text);
  } else {
    std::fprintf(stderr, "tarvo: %s\n", text.c_str());
  }
}

void LogFile::fail(const std::string& why) {
  const bool first = failure_.empty();
  failure_ = shownName() + " cannot be written: " + why;
  file_.reset();
  lock_.reset();
  dir_.reset();
  if (first) notice(failure_);
}

bool LogFile::open() {
  tarvo::platform::Opened dir = tarvo::platform::openFolderBeneath(panelFolder_, folder_, true);
  if (!dir) {
    fail(folder_ + ": " + dir.error);
    return false;
  }
  tarvo::platform::Opened lock = tarvo::platform::openIn(dir.file.get(), lockName(), Access::ReadWrite);
  if (!lock) {
    fail(lockName() + ": " + lock.error);
    return false;
  }
  tarvo::platform::Opened f = tarvo::platform::openIn(dir.file.get(), name_, Access::Append);
  if (!f) {
    fail(f.error);
    return false;
  }
  dir_ = std::move(dir.file);
  lock_ = std::move(lock.file);
  file_ = std::move(f.file);
  return true;
}

bool LogFile::replaced() const {
  struct stat open {};
  struct stat named {};
  if (::fstat(file_.get(), &open) != 0) return true;
  if (::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return true;
  return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

bool LogFile::reopen() {
  tarvo::platform::Opened f = tarvo::platform::openIn(dir_.get(), name_, Access::Append);
  if (!f) {
    fail(f.error);
    return false;
  }
  file_ = std::move(f.file);
  return true;
}

bool LogFile::lock(int operation) {
  while (::flock(lock_.get(), operation) != 0) {
    if (errno == EINTR) continue;
    fail(lockName() + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

void LogFile::unlock() {
  if (lock_) ::flock(lock_.get(), LOCK_UN);
}

bool LogFile::rotateShared(std::size_t lineSize) {
  // flock cannot raise a shared lock in place: it is let go, the exclusive
  // one taken, and the file looked at again, since another writer may have
  // rotated in between.
  unlock();
  if (!lock(LOCK_EX)) return false;
  if (replaced() && !reopen()) {
    unlock();
    return false;
  }
  struct stat st {};
  if (::fstat(file_.get(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) + lineSize > limits_.fileSize) {
    rotate();
  }
  unlock();
  return static_cast<bool>(file_);
}

void LogFile::rotate() {
  file_.reset();
  const int d = dir_.get();
  ::unlinkat(d, rotatedName(limits_.oldFiles).c_str(), 0);
  for (int i = limits_.oldFiles - 1; i >= 1; --i) {
    ::renameat(d, rotatedName(i).c_str(), d, rotatedName(i + 1).c_str());
  }
  if (limits_.oldFiles >= 1) {
    ::renameat(d, name_.c_str(), d, rotatedName(1).c_str());
  } else {
    ::unlinkat(d, name_.c_str(), 0);
  }
  tarvo::platform::Opened f = tarvo::platform::openIn(d, name_, Access::Append);
  if (!f) {
    fail(f.error);
    return;
  }
  file_ = std::move(f.file);
}

bool LogFile::append(const std::string& line) {
  return put(line, {});
}

bool LogFile::appendAfterLast(const std::function<std::string(const std::string& last)>& make) {
  return put({}, make);
}

namespace {

// The last line of the file `fd` of `size` bytes, read back from its end;
// empty when it holds none.
std::string lastLineOf(int fd, std::uint64_t size) {
  std::string tail;
  constexpr std::uint64_t kStep = 4096;
  std::uint64_t end = size;
  for (;;) {
    std::string_view t(tail);
    if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    const std::size_t nl = t.rfind('\n');
    if (nl != std::string_view::npos) return std::string(t.substr(nl + 1));
    if (end == 0) return std::string(t);
    const std::uint64_t from = end > kStep ? end - kStep : 0;
    std::string chunk(end - from, '\0');
    if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(from)) !=
        static_cast<ssize_t>(chunk.size())) {
      return {};
    }
    tail.insert(0, chunk);
    end = from;
  }
}

}  // namespace

std::string LogFile::lastLine(std::uint64_t size) const {
  tarvo::platform::Opened f =
      tarvo::platform::openIn(dir_.get(), size > 0 ? name_ : rotatedName(1), Access::Read);
  if (!f) return {};
  struct stat st {};
  if (size == 0 && ::fstat(f.file.get(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  return lastLineOf(f.file.get(), size);
}

bool LogFile::put(const std::string& line, const std::function<std::string(const std::string&)>& make) {
  if (!file_ && !open()) return false;
  std::string text = line + '\n';
  // The line goes into the file of the log's name as it is now, at most as
  // large as its limit: checked under the shared lock, which no rotation
  // holds, so it stays so until the line is written. A line made from the
  // last one is made and written under the exclusive lock.
  for (int tries = 0;; ++tries) {
    if (!lock(make ? LOCK_EX : LOCK_SH)) return false;
    if (replaced() && !reopen()) {
      unlock();
      return false;
    }
    struct stat st {};
    const std::uint64_t size = ::fstat(file_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (make) text = make(lastLine(size)) + '\n';
    if (size == 0 || size + text.size() <= limits_.fileSize || tries == 2) break;
    if (make) {
      rotate();
      unlock();
      if (!file_) return false;
    } else if (!rotateShared(text.size())) {
      return false;
    }
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // No torn line stays behind: the next line starts on a line of its
      // own. Only what this writer wrote last is cut, never a line another
      // writer appended after it.
      if (done > 0) {
        const off_t end = ::lseek(file_.get(), 0, SEEK_CUR);
        struct stat st {};
        if (end >= 0 && ::fstat(file_.get(), &st) == 0 && st.st_size == end) {
          if (::ftruncate(file_.get(), end - static_cast<off_t>(done)) != 0) {
            // The torn line stays; the failure below is what is said.
          }
        }
      }
      unlock();
      fail(std::strerror(error));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  unlock();
  if (!failure_.empty()) {
    failure_.clear();
    notice(shownName() + " is written again");
  }
  return true;
}

void LogFile::close() {
  file_.reset();
  lock_.reset();
  dir_.reset();
}

}  // namespace panel::errors
