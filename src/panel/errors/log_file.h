// One of the panel's logs (Log/errors.jsonl, Log/audit.jsonl): lines
// appended to a file in a folder of the panel folder, flushed with each
// line. The folder and the file are opened beneath the panel folder: the
// folder is not followed out of it, the file is never a link, and what is
// no regular file (a FIFO, a device, a folder) is refused. A file that
// reaches its size limit is rotated: errors.jsonl becomes errors.1.jsonl,
// errors.1.jsonl becomes errors.2.jsonl and so on; the oldest is dropped.
// A log that cannot be written says so once on standard error and keeps
// its failure for the header; the next line tries again, and writing
// resumes as soon as it can.
//
// Several writers may share a log (two panels of one panel folder): before
// each line the writer checks that the file it holds open is still the one
// of the log's name (and opens that one when not), and measures the size
// of the file itself, not what it wrote. The line is written under a shared
// lock and the rotation under an exclusive one, both flock(2) locks of the
// lock file beside the log ("errors.jsonl.lock"), which every writer takes:
// no line goes into a file that another writer is renaming away, and two
// writers never rotate at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tarvo/platform/beneath.h"

namespace panel::errors {

class LogFile {
 public:
  struct Limits {
    std::uint64_t fileSize = std::uint64_t{1} << 20;  // bytes of one file
    int oldFiles = 3;                                 // rotated files kept beside it
  };

  // The log `name` in the folder `folder` ("Log") of `panelFolder`; the
  // folder is made with the first line.
  LogFile(std::filesystem::path panelFolder, std::string folder, std::string name, Limits limits);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Appends one line (given without its line end). False when it could not
  // be written (nothing of it stays in the file); failure() says why.
  bool append(const std::string& line);
  // Appends the line `make` builds from the log's last line (the last of the
  // newest rotated file while the log's file holds none; empty when there is
  // none), under the exclusive lock: no other writer's line comes between
  // the two. `make` may be called more than once (again after a rotation).
  bool appendAfterLast(const std::function<std::string(const std::string& last)>& make);
  void close();
  [[nodiscard]] bool isOpen() const { return static_cast<bool>(file_); }

  // Why the log could not be written the last time; empty while it can.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // "<folder>/<name>" as the panel names it.
  [[nodiscard]] std::string shownName() const { return folder_ + "/" + name_; }
  [[nodiscard]] std::filesystem::path path() const { return panelFolder_ / folder_ / name_; }
  // The name of the i-th rotated file (1 is the newest): "errors.1.jsonl".
  [[nodiscard]] std::string rotatedName(int i) const;
  // The lock file every writer of the log takes: "errors.jsonl.lock".
  [[nodiscard]] std::string lockName() const { return name_ + ".lock"; }
  [[nodiscard]] const Limits& limits() const { return limits_; }

  // Where the failure and the return to writing are said; by default on
  // standard error.
  std::function<void(const std::string&)> onNotice;

 private:
  bool open();
  bool put(const std::string& line, const std::function<std::string(const std::string&)>& make);
  // The last line of the open file (`size` bytes), else of the newest
  // rotated file.
  [[nodiscard]] std::string lastLine(std::uint64_t size) const;
  // The open file is no longer the one of the log's name (another writer
  // rotated it away, or it was removed).
  [[nodiscard]] bool replaced() const;
  bool reopen();
  // Rotates under the exclusive lock unless another writer did meanwhile;
  // false when the log cannot be written.
  bool rotateShared(std::size_t lineSize);
  void rotate();
  bool lock(int operation);
  void unlock();
  void fail(const std::string& why);
  void notice(const std::string& text);

  std::filesystem::path panelFolder_;
  std::string folder_;
  std::string name_;
  Limits limits_;
  tarvo::platform::FileHandle dir_;
  tarvo::platform::FileHandle file_;
  tarvo::platform::FileHandle lock_;
  std::string failure_;
};

}  // namespace panel::errors
