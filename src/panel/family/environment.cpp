#include "panel/family/environment.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "panel/runtime/languages.h"

namespace panel::family {

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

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

// `p` (existing) lies inside `root` once links are resolved.
bool inside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto ri = r.begin();
  auto ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci) {
    if (ri->empty()) continue;
    if (ci == c.end() || *ri != *ci) return false;
  }
  return true;
}

}  // namespace

Environment::Environment(fs::path panelFolder) : folder_(std::move(panelFolder)) {}

std::string Environment::refusedName() const {
  // A name no file can have: it holds a character the environment never
  // passes through, so it is missing inside the panel folder.
  return (folder_ / ".refused" / "\x01").string();
}

std::string Environment::VollerPfad(const std::string& name) {
  std::vector<std::string> parts;
  if (!splitName(name, parts)) return refusedName();
  fs::path p = folder_;
  std::error_code ec;
  for (const auto& part : parts) {
    fs::path exact = p / part;
    if (!fs::exists(fs::symlink_status(exact, ec))) {
      // The same name in another letter case; the first in name order.
      std::vector<std::string> matches;
      const std::string want = lower(part);
      for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (lower(n) == want) matches.push_back(n);
      }
      ec.clear();
      std::sort(matches.begin(), matches.end());
      if (!matches.empty()) exact = p / matches.front();
    }
    // A link to nothing cannot be checked against the panel folder, and
    // writing through it would create its target wherever it points.
    if (fs::is_symlink(fs::symlink_status(exact, ec)) && !fs::exists(fs::status(exact, ec)))
      return refusedName();
    p = exact;
  }
  // A link (anywhere on the way) that leads out of the panel folder.
  if (!inside(folder_, p)) return refusedName();
  return p.string();
}

bool Environment::Bedienfreigabe() {
  if (permit_) return *permit_;
  return runtime::PanelSettings::load(folder_).bedienfreigabe;
}

}  // namespace panel::family
