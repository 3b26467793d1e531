// Profile integers: one integer entry of an INI file through the system's
// profile read (Plattform::profileRead; by default our legacy profile read
// in platform/profile_read.h).
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

class Module;

// The entry's value, the low 16 bits of the profile read with the default
// -1; with Meldung a -1 shows the not-found message.
std::int16_t LoadIniInteger(Module& m, const std::string& Sektion, const std::string& Eintrag,
                            const std::string& DateiName, bool PfadAufloesen, bool Meldung);

}  // namespace tarvo
