// The member state of one control instance, as plain data a host may
// inspect. The control keeps it as its own members (Tarvo derives from it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tarvo/platform/failure.h"
#include "tarvo/state/vorgabe.h"

namespace tarvo {

// A member array with the legacy bounds Lo..Hi; any other index raises
// Failure 9 (subscript out of range).
template <class T, int Lo, int Hi>
class Datenfeld {
 public:
  T& operator()(int i) { return werte_[pruefe(i)]; }
  const T& operator()(int i) const { return werte_[pruefe(i)]; }
  static constexpr int lo() { return Lo; }
  static constexpr int hi() { return Hi; }
  bool operator==(const Datenfeld&) const = default;

 private:
  static std::size_t pruefe(int i) {
    if (i < Lo || i > Hi) throw Failure(fehler::Index);
    return static_cast<std::size_t>(i - Lo);
  }
  std::array<T, Hi - Lo + 1> werte_{};
};

// The configuration of one footer key F1..F10.
struct FTaste {
  std::string Bild;
  bool Aktiv = false;
  bool operator==(const FTaste&) const = default;
};

inline constexpr std::int32_t kHellgrau = 12632256;  // &HC0C0C0

// The kinds of a row of the second column (Mitglieder::EinAusgang).
inline constexpr std::int16_t kUnbenutzteZeile = 1;
// Entered by the operator and exchanged with the machine's setpoint array.
inline constexpr std::int16_t kEingabeZeile = 2;
// Shown from the machine's setpoint array, with the output presentation.
inline constexpr std::int16_t kAusgangsZeile = 3;

struct Mitglieder {
  Datenfeld<Vorgabe, 1, 28> Vorgaben;
  Datenfeld<FTaste, 1, 10> FTasten;
  bool Geaendert = false;
  bool IniModus = false;
  bool OkEscAktiv = false;
  std::int16_t AktSollwert = 0;
  Datenfeld<std::int32_t, 1, 11> TastenFarbe;
  std::int16_t AktMaschine = 0;
  std::string MaschinenBez;
  std::int16_t Passwort = 0;
  bool EingabeErlaubt = false;
  bool ZweiteAnzeige = false;
  std::string MaschinenBez2;
  std::int16_t Faktor2 = 0;
  std::int16_t AnzahlProzent = 0;
  std::string OcxName;
  // The kind of each row 21..28 (kUnbenutzteZeile, kEingabeZeile,
  // kAusgangsZeile); entries 1..20 stay 0.
  Datenfeld<std::int16_t, 1, 28> EinAusgang;
  bool MitEinAusgang = false;
  std::int16_t SollwertStil = 0;
  std::int16_t Zeilenabstand = 0;
};

}  // namespace tarvo
