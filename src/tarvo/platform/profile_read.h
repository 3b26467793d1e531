// Our own profile read: one integer entry of an INI file, parsed as the
// legacy system's profile read parses it. It is the platform's default
// profile read (Plattform::profileRead).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarvo/platform/host.h"

namespace tarvo::platform {

// The profile read over the text of an INI file: names without regard to
// letter case, blanks trimmed, the first section and the first entry of a
// name, decimal digits up to the first non-digit, "0x" hex, a leading sign,
// wrapping modulo 2^32; an empty value gives the default.
std::uint32_t profilInt(std::string_view inhalt, std::string_view section, std::string_view key,
                        std::int32_t defaultValue);

class LegacyProfileRead : public ProfileRead {
 public:
  // A missing file, section or entry, or a file that is not an ordinary
  // readable file, gives the default.
  std::uint32_t getPrivateProfileInt(const std::string& section, const std::string& key,
                                     std::int32_t defaultValue, const std::string& fileName) override;
};

}  // namespace tarvo::platform
