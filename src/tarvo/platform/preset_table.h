// The preset table of the preset database: its name and its columns, as the
// control reads and writes them and as the store creates, imports and lists
// them.
#pragma once

#include <array>
#include <string>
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

// What a column holds: a text, a whole number or a real number.
enum class Art { Text, Ganzzahl, Zahl };

struct Spalte {
  std::string_view name;
  Art art;
};

// Every column with what it holds, in the table's order.
inline constexpr std::array<Spalte, kSpalten.size()> kSpaltenArten = {{
    {machine_type, Art::Text},
    {var_name, Art::Text},
    {offset_or_bitno, Art::Ganzzahl},
    {abs_min, Art::Zahl},
    {abs_max, Art::Zahl},
    {Min, Art::Zahl},
    {Max, Art::Zahl},
    {Pass, Art::Ganzzahl},
}};

// "machine_type, var_name, ..., Pass": the columns in the table's order, as
// a database statement lists them.
inline std::string spaltenListe() {
  std::string liste;
  for (const std::string_view spalte : kSpalten) {
    if (!liste.empty()) liste += ", ";
    liste += spalte;
  }
  return liste;
}

}  // namespace tarvo::vorgabetabelle
