// SQLite's files of a panel's preset database opened beneath the panel
// folder: the database, its journal and the folder SQLite syncs are opened
// along a path that never leaves the folder (a link is followed only while
// it stays beneath it), and only as a regular file or a folder, so a name
// swapped for a link to another place between a check and SQLite's own
// opens reaches nothing outside. Names outside every registered folder are
// opened as SQLite always does.
//
//   panel::store::confineBeneath("/srv/panel");            // once per folder
//   sqlite3_open_v2(name, &db, flags, panel::store::kConfinedVfs);
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace panel::store {

// The name of the SQLite file system layer that keeps registered names as
// they are given: it does not resolve links in them, so that every open
// goes beneath the folder.
inline constexpr const char* kConfinedVfs = "tarvo-confined";

// Registers `folder` (an absolute name): from now on every file SQLite opens
// below it is opened beneath it. Also registers the file system layer.
void confineBeneath(const std::filesystem::path& folder);

// Opens `path` as SQLite's open would, beneath the registered folder that
// holds it (-1 and errno when it leads out of it, or is no regular file or
// folder); nothing when no registered folder holds it.
std::optional<int> openConfined(const char* path, int flags, mode_t mode);

// The device and inode of the file last opened by this thread under this
// exact name through the confined layer.
struct OpenedIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const OpenedIdentity&) const = default;
};
std::optional<OpenedIdentity> lastOpened(const char* path);

}  // namespace panel::store
