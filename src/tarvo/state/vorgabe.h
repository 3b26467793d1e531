// Vorgabe: the preset definition of one setpoint row, as loaded from the
// preset database: the element it belongs to, its bounds, its entry limits
// and the access level needed to change it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tarvo/platform/value.h"

namespace tarvo {

struct Vorgabe {
  // The database's position marker of the row the record came from; only the
  // database interprets it. Empty for a record that was never loaded.
  std::string Bookmark;
  std::string var_name;
  std::int16_t offset_or_bitno = 0;
  double abs_min = 0;
  double abs_max = 0;
  double Min = 0;
  double Max = 0;
  std::int16_t Pass = 0;
  // Which value columns the load read from the row (bits of presets.h); a
  // save leaves a column that did not load as it is in the file unless the
  // field has since been given a value.
  std::uint8_t Geladen = 0;

  bool operator==(const Vorgabe&) const = default;
};

// A preset row as this panel last saw it in the database (loaded, or saved
// since): the record, the machine type it was loaded for, and each column's
// value as the database gave it (Empty where none could be read). A save
// writes only what the list changed against it, and only while the row
// still holds it.
struct VorgabeStand {
  // The columns whose values are kept, in this order.
  enum Spalte : std::uint8_t { machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass };
  Vorgabe satz;
  std::array<Value, 8> roh;
};

}  // namespace tarvo
