#include "tarvo/platform/host.h"

#include <filesystem>
#include <system_error>

#include "tarvo/platform/profile_read.h"

namespace tarvo::platform {

ProfileRead& Plattform::profileRead() {
  // Stateless: one for the process serves every platform.
  static LegacyProfileRead leser;
  return leser;
}

bool Plattform::ordinaryFileExists(const std::string& fullName) {
  namespace fs = std::filesystem;
  if (fullName.empty()) return false;  // a refused name: nothing to look up
  std::error_code ec;
  const fs::path pfad(fullName);
  if (!fs::is_regular_file(pfad, ec)) return false;
  const std::string name = pfad.filename().string();
  return !name.empty() && name.front() != '.';
}

}  // namespace tarvo::platform
