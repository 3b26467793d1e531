// The names of the runtime's items the control reads and writes, and the
// setpoint rows they are bound to: the vocabulary that the control, the
// panel and its tools share. Machine items are composed by one rule from
// the machine's designation M:
//   "Ch1." + M + P + M + S
// with P the structure part and S the member suffix. M is used exactly as
// the runtime delivered it. Panel items have fixed names.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// The setpoint rows in the order the control walks them: 1..16 in the first
// column, 21..28 in the second.
inline constexpr std::array<int, 24> kZeilen = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 27, 28};

// `zeile` is one of kZeilen.
constexpr bool istZeile(int zeile) {
  return std::find(kZeilen.begin(), kZeilen.end(), zeile) != kZeilen.end();
}

}  // namespace tarvo

namespace tarvo::namen {

// Every machine item begins so.
inline constexpr std::string_view kMaschinenPraefix = "Ch1.";

// Structure parts.
inline constexpr std::string_view kDrehzahl = "_T_drehzahl<.m";
inline constexpr std::string_view kZykAllge = "_T_zyk_allge<.m";

// Member suffixes. "_trodreh" has no closing bracket and is used exactly so.
inline constexpr std::string_view kDreh = "_dreh>";
inline constexpr std::string_view kDrehZs = "_dreh_zs>";
inline constexpr std::string_view kDrehZi = "_dreh_zi>";
inline constexpr std::string_view kDrehAender = "_drehaender>";
inline constexpr std::string_view kGrenze = "_grenze>";
inline constexpr std::string_view kDrehstop = "_drehstop>";
inline constexpr std::string_view kTrodreh = "_trodreh";
inline constexpr std::string_view kDrehzahlIst = "_drehzahl>";

std::string maschinenItem(std::string_view M, std::string_view P, std::string_view S);

// The machine items by their use.
inline std::string dreh(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kDreh);
}
inline std::string drehZs(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kDrehZs);
}
inline std::string drehZi(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kDrehZi);
}
inline std::string drehAender(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kDrehAender);
}
inline std::string grenze(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kGrenze);
}
inline std::string drehstop(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kDrehstop);
}
inline std::string trodreh(std::string_view M) {
  return maschinenItem(M, kDrehzahl, kTrodreh);
}
inline std::string drehzahl(std::string_view M) {
  return maschinenItem(M, kZykAllge, kDrehzahlIst);
}

// Panel items.
inline constexpr const char* kOcxName = "Ch-1.intern<.ocxname>";
inline constexpr const char* kAktuelleMaschine = "Ch-1.intern<.aktuelle_maschine>";
inline constexpr const char* kPasswort = "Ch-1.intern<.passwort>";
inline constexpr const char* kMaschinenAnzahl = "parameter<.maschinenanzahl>";
inline constexpr const char* kAufloesung = "parameter<.aufloesung>";
inline constexpr const char* kArabisch = "Ch-1.param_client<.arabisch>";

// "parameter<.maschinenbez_" + n + ">", n in decimal without blanks.
std::string maschinenBez(std::int32_t n);

// The panel item a setpoint field is bound to: "Ch-1.intern_v<.i1_01>" ..
// "Ch-1.intern_v<.i1_16>" for rows 1..16, "Ch-1.intern_v<.i2_01>" ..
// "Ch-1.intern_v<.i2_08>" for rows 21..28.
std::string sollwertItem(int zeile);

}  // namespace tarvo::namen
