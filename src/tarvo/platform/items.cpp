/*
 * Composes item names by plain concatenation, without checking the parts.
 */
#include "tarvo/platform/items.h"

#include <cstdio>

namespace tarvo::namen {

std::string maschinenItem(std::string_view M, std::string_view P, std::string_view S) {
  // M goes in twice: dreh("A") yields "Ch1.A_T_drehzahl<.mA_dreh>".
  std::string name(kMaschinenPraefix);
  name.reserve(kMaschinenPraefix.size() + 2 * M.size() + P.size() + S.size());
  name += M;
  name += P;
  name += M;
  name += S;
  return name;
}

std::string maschinenBez(std::int32_t n) {
  return "parameter<.maschinenbez_" + std::to_string(n) + ">";
}

std::string sollwertItem(int zeile) {
  // Row 16 gives "i1_16"; row 21 becomes 21 - 20 = 1, padded to "i2_01". The caller must pass a
  // row from kZeilen.
  const bool ersteSpalte = zeile <= 16;
  char nummer[16];
  std::snprintf(nummer, sizeof nummer, "%02d", ersteSpalte ? zeile : zeile - 20);
  return std::string(ersteSpalte ? "Ch-1.intern_v<.i1_" : "Ch-1.intern_v<.i2_") + nummer + ">";
}

}  // namespace tarvo::namen
