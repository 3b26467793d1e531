// Opening the panel's files beneath the panel folder. Every file the panel
// reads or writes is opened through these functions: as a regular file only
// (a FIFO, a device or a folder of that name is refused at once, without
// waiting for a writer), and along a path that never leaves the folder: a
// symbolic link is followed only while it stays beneath it. The checks run
// on the opened descriptor, so the file that was checked is the file that
// is used; nothing is opened again by name afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform {

// An open file descriptor, closed with the object.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int release();
  void reset();

 private:
  int fd_ = -1;
};

enum class Access {
  Read,       // an existing regular file, read only
  Append,     // created (mode 0644) when missing, every write at its end
  ReadWrite,  // created (mode 0644) when missing, read and written
};

// An opened file, or why it could not be opened ("not a regular file",
// "leads out of the panel folder", the system's text of the error).
struct Opened {
  FileHandle file;
  std::string error;
  int code = 0;  // the system's error number, 0 when opened
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(file); }
  // There is no such file (or no folder on its way).
  [[nodiscard]] bool missing() const;
};

// The name of `fullName` below `folder`, with "/" between its parts
// ("Tarvo/Tarvo.mdb" for "<folder>/Tarvo/Tarvo.mdb"); nothing when the full
// name does not begin with the folder, is the folder itself, or holds a
// ".." part. Purely textual: the file system is not asked.
std::optional<std::string> nameBelow(const std::filesystem::path& folder, std::string_view fullName);

// Opens the file `relative` ("/" between the parts; no absolute name, no
// ".." part) beneath `folder`. Links inside the folder are followed as long
// as they stay beneath it; where the kernel cannot resolve beneath a folder,
// no link is followed at all.
Opened openBeneath(const std::filesystem::path& folder, std::string_view relative, Access access);

// Opens the folder `relative` beneath `folder` by the same rules, making it
// (and the folders above it) when `create` is set and it is missing. The
// descriptor names the folder for openIn, renameat and unlinkat. An empty
// name (or ".") opens `folder` itself.
Opened openFolderBeneath(const std::filesystem::path& folder, std::string_view relative, bool create);

// Opens the file `leaf` (one name, no "/") in the opened folder `folder`,
// never through a link: a link of that name is refused.
Opened openIn(int folder, std::string_view leaf, Access access);

// Reads the whole file from its start: false with `error` set when it holds
// more than `limit` bytes ("larger than <limit> bytes") or cannot be read.
bool readWhole(int fd, std::size_t limit, std::string& out, std::string& error);

// The identity of an open file's content as the file system sees it: a file
// whose identity is unchanged need not be read again.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds (status change: a rename over it, a touch)
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(int fd);

// Opens a file known by its full name only (no folder to stay beneath) as a
// regular file, by the same rules for the file's kind. The control's own
// file names come resolved by the environment, which has checked them.
Opened openRegular(const std::string& fullName, Access access);

}  // namespace tarvo::platform
