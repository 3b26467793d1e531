// Profile integers: one integer entry of an INI file through the system's
// profile read, and our own profile read that parses the file as the legacy
// system did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarvo/platform/host.h"

namespace tarvo {

class Module;

// The entry's value, the low 16 bits of the profile read with the default
// -1; with Meldung a -1 shows the not-found message.
std::int16_t LoadIniInteger(Module& m, const std::string& Sektion, const std::string& Eintrag,
                            const std::string& DateiName, bool PfadAufloesen, bool Meldung);

// The legacy profile read over the text of an INI file: names without
// regard to letter case, blanks trimmed, the first section and the first
// entry of a name, decimal digits up to the first non-digit, "0x" hex, a
// leading sign, wrapping modulo 2^32; an empty value gives the default.
std::uint32_t profilInt(std::string_view inhalt, std::string_view section, std::string_view key,
                        std::int32_t defaultValue);

class LegacyProfileRead : public platform::ProfileRead {
 public:
  std::uint32_t getPrivateProfileInt(const std::string& section, const std::string& key,
                                     std::int32_t defaultValue, const std::string& fileName) override;
};

}  // namespace tarvo
