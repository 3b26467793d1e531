// Placeholder until the procedures land.
#include "tarvo/config/presets.h"

#include "tarvo/control/module.h"

namespace tarvo {
std::int16_t INI_Datenbank_Einlesen(Module& /*m*/, const std::string& /*DatenbankName*/,
                                    const std::string& /*Maschinentyp*/, const std::string& /*VarFilter*/) {
  return 0;
}
std::int16_t INI_Daten_Lesen(Module& /*m*/, const std::string& /*VarName*/, std::int16_t /*ElementNr*/) {
  return -1;
}
void INI_Datenbank_Schreiben(Module& /*m*/, const std::string& /*DatenbankName*/,
                             const std::string& /*VarFilter*/) {}
}  // namespace tarvo
