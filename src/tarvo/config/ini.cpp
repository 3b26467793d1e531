// Placeholder until the procedures land.
#include "tarvo/config/ini.h"

#include "tarvo/control/module.h"

namespace tarvo {
bool OpenIni(Module& /*m*/, const std::string& /*DateiName*/, bool /*PfadAufloesen*/, bool /*Meldung*/) {
  return false;
}
std::string FindeIniEintrag(Module& /*m*/, const std::string& /*Sektion*/, const std::string& /*Eintrag*/,
                            bool /*Meldung*/) {
  return {};
}
std::string InputIniString(Module& /*m*/, const std::string& /*Sektion*/, const std::string& /*Eintrag*/,
                           bool /*Meldung*/) {
  return {};
}
bool InputIniBoolean(Module& /*m*/, const std::string& /*Sektion*/, const std::string& /*Eintrag*/,
                     bool /*Meldung*/) {
  return false;
}
void CloseIni(Module& /*m*/) {}
}  // namespace tarvo
