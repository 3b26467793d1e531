// The preset database: the presets of one machine are loaded into the
// process-wide list (Module::VorgabenListe), looked up by variable name and
// element, and written back to the rows they came from.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

class Module;

std::int16_t INI_Datenbank_Einlesen(Module& m, const std::string& DatenbankName,
                                    const std::string& Maschinentyp, const std::string& VarFilter);
std::int16_t INI_Daten_Lesen(Module& m, const std::string& VarName, std::int16_t ElementNr);
void INI_Datenbank_Schreiben(Module& m, const std::string& DatenbankName, const std::string& VarFilter);

}  // namespace tarvo
