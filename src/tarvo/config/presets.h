// The preset database: the presets of one machine are loaded into the
// process-wide list (Module::VorgabenListe), looked up by variable name and
// element, and written back to the rows they came from.
//
// A load clears each record before it fills it, so nothing of an earlier
// load or of another machine stays in it; a column that is NULL or cannot be
// converted is reported and leaves its field cleared. A save writes every
// selected record in one transaction: all of them or, after any failure,
// none. It writes only the columns that loaded, or that have since been
// given a value, so a NULL column is not overwritten with a stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

class Module;

// Bits of Vorgabe::Geladen: the value columns that the load read.
namespace spalte {
inline constexpr std::uint8_t abs_max = 1U << 0;
inline constexpr std::uint8_t abs_min = 1U << 1;
inline constexpr std::uint8_t offset_or_bitno = 1U << 2;
inline constexpr std::uint8_t Max = 1U << 3;
inline constexpr std::uint8_t Min = 1U << 4;
inline constexpr std::uint8_t Pass = 1U << 5;
}  // namespace spalte

// Loads the rows of machine Maschinentyp (exact, letter case counts) whose
// var_name is VarFilter, or all of them for "alle", into the list in row
// order; the result and VorgabenAnzahl are the count. At most 1000 are held
// (one report says rows were left out). A database or row set that cannot
// be opened is reported and gives 0, with no record changed; a load that
// could not open the row set sets Module::VorgabenNichtGeladen, one that
// opened it clears it.
std::int16_t INI_Datenbank_Einlesen(Module& m, const std::string& DatenbankName,
                                    const std::string& Maschinentyp, const std::string& VarFilter);
// The position (from 1) of the last record whose var_name equals VarName
// without regard to letter case and whose element is ElementNr; -1 if none.
std::int16_t INI_Daten_Lesen(Module& m, const std::string& VarName, std::int16_t ElementNr);
// What a save achieved: committed, or not and the first failure's number
// and description (the failures themselves are reported as they happen).
struct Speicherung {
  bool gespeichert = false;
  std::int32_t nummer = 0;
  std::string beschreibung;
};

// Writes the value columns of the loaded records (all for "alle", else those
// of variable VarFilter, letter case aside) back to their rows.
Speicherung INI_Datenbank_Schreiben(Module& m, const std::string& DatenbankName,
                                    const std::string& VarFilter);

}  // namespace tarvo
