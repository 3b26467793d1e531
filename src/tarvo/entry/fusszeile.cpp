// The footer keys: locking and unlocking the footer around an entry, and the
// three keys the control serves itself (4: INI-limit edit mode, 10: accept,
// 11: discard).
#include "tarvo/control/tarvo.h"
#include "tarvo/control/tasten.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::FußzeileFreigabe(bool& Freigabe) {
  Procedure p{*m_, "FußzeileFreigabe"};
  platform::Fußzeile& fz = *k_.Fußzeile;

  if (Freigabe) {
    for (std::uint8_t k = 1; k <= taste::kKonfiguriert; ++k) {
      if (k == taste::kIniModus) {
        if (Passwort == kServiceStufe) p.step([&] { fz.setKeyEnabled(k, true); });
      } else if (k == taste::kMaschine) {
        if (p.holds([&] { return mehrereMaschinen(*m_); })) p.step([&] { fz.setKeyEnabled(k, true); });
      } else if (FTasten(k).Aktiv) {
        p.step([&] { fz.setKeyEnabled(k, true); });
      }
      p.step([&] { fz.setKeyColor(k, TastenFarbe(k)); });
    }
    p.step([&] { fz.setKeyEnabled(taste::kEsc, true); });
    return;
  }

  // Each lock saves the colour every key shows now, so that the unlock gives
  // it back (the green of key 4 in the INI-limit edit mode survives an entry).
  for (std::uint8_t k = 1; k <= taste::kAlle; ++k) {
    TastenFarbe(k) = kHellgrau;
    p.step([&] { TastenFarbe(k) = CLng(fz.keyColorShown(k)); });
    p.step([&] { fz.setKeyEnabled(k, false); });
    p.step([&] { fz.setKeyColor(k, kHellgrau); });
  }
}

void Tarvo::Fußzeile_TasteClick(std::int16_t Taste) {
  Procedure p{*m_, "Fußzeile_TasteClick"};
  platform::Fußzeile& fz = *k_.Fußzeile;

  switch (Taste) {
    case taste::kIniModus: {
      // An open flag that cannot be read counts as a closed entry.
      const bool iniOffen = p.value<bool>([&] { return k_.IniEingabe->open(); }, false);
      const bool maskeOffen = p.value<bool>([&] { return k_.Eingabemaske->open(); }, false);
      if (iniOffen || maskeOffen || OkEscAktiv) return;
      if (Passwort != kServiceStufe) return;
      const bool ein = !IniModus;
      const platform::Farbe farbe = ein ? kTasteGruen : kHellgrau;
      p.step([&] { IniModus = ein; });
      p.step([&] { fz.setKeyColor(taste::kIniModus, farbe); });
      p.step([&] { TastenFarbe(taste::kIniModus) = farbe; });
      return;
    }
    case taste::kOk:
      p.step([&] { OkEscAktiv = false; });
      if (Geaendert) p.step([&] { WerteSchreiben(); });
      return;
    case taste::kEsc:
      if (!OkEscAktiv) return;
      p.step([&] { OkEscAktiv = false; });
      if (Geaendert) p.step([&] { WerteLesen(); });
      return;
    default: return;
  }
}

}  // namespace tarvo
