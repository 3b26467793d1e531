/*
 * Appends lines to a file of limited size and keeps numbered older files beside it. append()
 * drives the rest: it opens folder and file when needed, rotates before a line that would pass the
 * limit, then writes. size_ follows the file's length, so the limit check needs no system call. A
 * failed open or write ends in fail(), which drops both handles, so the next append() starts again
 * from open().
 */
#include "panel/errors/log_file.h"

#include <fcntl.h>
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
  // Taken before failure_ is overwritten: a run of failures is announced once, until append()
  // succeeds and clears it.
  const bool first = failure_.empty();
  failure_ = shownName() + " cannot be written: " + why;
  file_.reset();
  dir_.reset();
  if (first) notice(failure_);
}

bool LogFile::open() {
  tarvo::platform::Opened dir = tarvo::platform::openFolderBeneath(panelFolder_, folder_, true);
  if (!dir) {
    fail(folder_ + ": " + dir.error);
    return false;
  }
  tarvo::platform::Opened f = tarvo::platform::openIn(dir.file.get(), name_, Access::Append);
  if (!f) {
    fail(f.error);
    return false;
  }
  struct stat st {};
  size_ = ::fstat(f.file.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  dir_ = std::move(dir.file);
  file_ = std::move(f.file);
  return true;
}

void LogFile::rotate() {
  file_.reset();
  const int d = dir_.get();
  ::unlinkat(d, rotatedName(limits_.oldFiles).c_str(), 0);
  // Highest number first, so no file is renamed onto one still to be moved: with oldFiles 3, 2
  // becomes 3, then 1 becomes 2.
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
  size_ = 0;
  file_ = std::move(f.file);
}

bool LogFile::append(const std::string& line) {
  if (!file_ && !open()) return false;
  const std::string text = line + '\n';
  // An empty file takes a line of any length, so a line longer than the limit does not rotate an
  // empty file.
  if (size_ > 0 && size_ + text.size() > limits_.fileSize) {
    rotate();
    if (!file_) return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      // No torn line stays behind: the next line starts on a line of its own.
      if (done > 0 && ::ftruncate(file_.get(), static_cast<off_t>(size_)) != 0) size_ += done;
      fail(std::strerror(error));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += text.size();
  if (!failure_.empty()) {
    failure_.clear();
    notice(shownName() + " is written again");
  }
  return true;
}

void LogFile::close() {
  file_.reset();
  dir_.reset();
}

}  // namespace panel::errors
