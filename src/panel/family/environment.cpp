#include "panel/family/environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "panel/runtime/panel_settings.h"
#include "panel/runtime/text_case.h"
#include "tarvo/platform/beneath.h"

namespace panel::family {

namespace fs = std::filesystem;
using tarvo::platform::FileHandle;

namespace {

using runtime::lower;

// The parts of a relative name; false when the name may not be used (absolute,
// a drive, "..", a NUL).
bool splitName(const std::string& name, std::vector<std::string>& parts) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.front() == '\\' || name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:..."
  std::string part;
  auto flush = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (const char c : name) {
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush() && !parts.empty();
}

// The entry of the folder `dir` whose name equals `part` without regard to
// letter case; the first in name order.
std::optional<std::string> sameNameInOtherCase(int dir, const std::string& part) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string want = lower(part);
  std::optional<std::string> first;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (lower(n) == want && (!first || n < *first)) first = n;
  }
  ::closedir(d);
  return first;
}

// The real place of an open file or folder; empty when it cannot be told.
std::string realPlace(int fd) {
  std::array<char, 4096> buf{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  return {buf.data(), static_cast<std::size_t>(n)};
}

// `place` is the folder `root` or lies inside it (both real, absolute).
bool within(const fs::path& root, const std::string& place) {
  const std::string r = root.string();
  if (place.compare(0, r.size(), r) != 0) return false;
  return place.size() == r.size() || r == "/" || place[r.size()] == '/';
}

}  // namespace

Environment::Environment(fs::path panelFolder) : folder_(std::move(panelFolder)) {}

std::string Environment::VollerPfad(const std::string& name) {
  // A refused name names no file at all: nothing of it reaches the file
  // system, and the control names the name as it gave it.
  std::vector<std::string> parts;
  if (!splitName(name, parts)) return {};
  // The folder's own spelling as a path joins it ("<folder>/").
  std::string full = (folder_ / "x").string();
  full.pop_back();
  // One step per part, each from the folder reached before: the cost grows
  // with the length of the name, not with its square.
  FileHandle dir(folder_.empty() ? -1 : ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  bool walking = static_cast<bool>(dir);
  // Every link on the way is checked where it leads: a way out of the folder
  // and back in is no way inside it.
  std::optional<fs::path> root;
  const auto stillInside = [&](int fd) {
    if (!root) {
      std::error_code ec;
      root = fs::canonical(folder_, ec);
      if (ec) root = fs::path();
    }
    const std::string place = realPlace(fd);
    return !root->empty() && !place.empty() && within(*root, place);
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) full += '/';
    const std::string* actual = &parts[i];
    std::optional<std::string> other;
    if (walking) {
      struct stat st {};
      if (::fstatat(dir.get(), actual->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The same name in another letter case; a part in neither form is
        // kept as written, and so is all that follows it.
        other = sameNameInOtherCase(dir.get(), *actual);
        if (other) {
          actual = &*other;
          walking = ::fstatat(dir.get(), actual->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        } else {
          walking = false;
        }
      }
      if (walking && S_ISLNK(st.st_mode)) {
        // A link to nothing cannot be checked against the panel folder, and
        // writing through it would create its target wherever it points.
        struct stat target {};
        if (::fstatat(dir.get(), actual->c_str(), &target, 0) != 0) return {};
      }
      if (walking) {
        FileHandle next(::openat(dir.get(), actual->c_str(), O_PATH | O_CLOEXEC));
        walking = static_cast<bool>(next);
        if (walking && S_ISLNK(st.st_mode) && !stillInside(next.get())) return {};
        if (walking) dir = std::move(next);
      }
    }
    full += *actual;
  }
  return full;
}

bool Environment::Bedienfreigabe() {
  if (permit_) return *permit_;
  return runtime::PanelSettings::load(folder_).entryPermitted;
}

}  // namespace panel::family
