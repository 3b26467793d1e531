// The preset table of the preset database: its name and its columns, as the
// control reads and writes them and as the store creates, imports and lists
// them.
#pragma once

#include <array>
#include <string_view>

namespace tarvo::vorgabetabelle {

inline constexpr std::string_view kName = "PRESET_DEFS";

// The machine the row belongs to (its designation; letter case counts).
inline constexpr std::string_view machine_type = "machine_type";
// The name of the machine's setpoint array the row describes.
inline constexpr std::string_view var_name = "var_name";
// The element of that array.
inline constexpr std::string_view offset_or_bitno = "offset_or_bitno";
inline constexpr std::string_view abs_min = "abs_min";
inline constexpr std::string_view abs_max = "abs_max";
// The entry limits of the row's field.
inline constexpr std::string_view Min = "Min";
inline constexpr std::string_view Max = "Max";
// The access level needed to change the row.
inline constexpr std::string_view Pass = "Pass";

// Every column, in the table's order.
inline constexpr std::array<std::string_view, 8> kSpalten = {
    machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass};

}  // namespace tarvo::vorgabetabelle
