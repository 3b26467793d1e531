// Placeholder until the procedures land.
#include "tarvo/config/profile.h"

#include "tarvo/control/module.h"

namespace tarvo {
std::int16_t LoadIniInteger(Module& /*m*/, const std::string& /*Sektion*/, const std::string& /*Eintrag*/,
                            const std::string& /*DateiName*/, bool /*PfadAufloesen*/, bool /*Meldung*/) {
  return -1;
}
std::uint32_t profilInt(std::string_view /*inhalt*/, std::string_view /*section*/, std::string_view /*key*/,
                        std::int32_t defaultValue) {
  return static_cast<std::uint32_t>(defaultValue);
}
std::uint32_t LegacyProfileRead::getPrivateProfileInt(const std::string& /*section*/,
                                                      const std::string& /*key*/, std::int32_t defaultValue,
                                                      const std::string& /*fileName*/) {
  return static_cast<std::uint32_t>(defaultValue);
}
}  // namespace tarvo
