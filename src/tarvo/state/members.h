// The member state of one control instance, as plain data. The control
// keeps it as its own members (Tarvo derives from it); a host sees a copy
// of it, the control's view (tarvo/platform/control_view.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tarvo/platform/control_view.h"
#include "tarvo/platform/datenfeld.h"
#include "tarvo/state/vorgabe.h"

namespace tarvo {

// The configuration of one footer key F1..F10.
struct FTaste {
  std::string Bild;
  bool Aktiv = false;
  bool operator==(const FTaste&) const = default;
};

inline constexpr std::int32_t kHellgrau = 12632256;  // &HC0C0C0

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
