// The views the host reads: copies of the members and of the module's data
// in the contract's own structs.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tarvo/control/tarvo.h"
#include "tarvo/state/module.h"

namespace tarvo {

namespace {

// The values go in by position, so this order must match PresetView's fields; swapping Min and Max
// would still compile.
platform::PresetView alsAnsicht(const Vorgabe& v) {
  return {v.Bookmark, v.var_name, v.offset_or_bitno, v.abs_min, v.abs_max, v.Min, v.Max, v.Pass, v.Geladen};
}

}  // namespace

// Refills the single view_ and returns a reference to it, so a result kept from an earlier call
// changes with the next one and does not follow the members in between.
const platform::ControlView& Tarvo::view() const {
  platform::ControlView& a = view_;
  using Zeilen = decltype(Mitglieder::Vorgaben);
  using Tasten = decltype(Mitglieder::FTasten);
  // The bounds come from the member arrays' own types; the view's arrays must accept the same
  // indices.
  for (int i = Zeilen::lo(); i <= Zeilen::hi(); ++i) a.Vorgaben(i) = alsAnsicht(Vorgaben(i));
  for (int i = Tasten::lo(); i <= Tasten::hi(); ++i) a.FTasten(i) = {FTasten(i).Bild, FTasten(i).Aktiv};
  a.Geaendert = Geaendert;
  a.IniModus = IniModus;
  a.OkEscAktiv = OkEscAktiv;
  a.AktSollwert = AktSollwert;
  a.TastenFarbe = TastenFarbe;
  a.AktMaschine = AktMaschine;
  a.MaschinenBez = MaschinenBez;
  a.Passwort = Passwort;
  a.EingabeErlaubt = EingabeErlaubt;
  a.ZweiteAnzeige = ZweiteAnzeige;
  a.MaschinenBez2 = MaschinenBez2;
  a.Faktor2 = Faktor2;
  a.AnzahlProzent = AnzahlProzent;
  a.OcxName = OcxName;
  a.EinAusgang = EinAusgang;
  a.MitEinAusgang = MitEinAusgang;
  a.SollwertStil = SollwertStil;
  a.Zeilenabstand = Zeilenabstand;
  return a;
}

const platform::ModuleView& moduleView(Module& m) {
  platform::ModuleView& a = m.ansicht;
  a.Aufloesung = m.Aufloesung;
  a.AufloesungText = m.AufloesungText;
  a.TwipsProPixelX = m.TwipsProPixelX;
  a.TwipsProPixelY = m.TwipsProPixelY;
  a.FaktorX = m.FaktorX;
  a.FaktorY = m.FaktorY;
  a.Arabisch = m.Arabisch;
  a.ErrAnzahl = m.ErrAnzahl;
  a.IniZeilenAnzahl = m.IniZeilenAnzahl;
  a.IniGeladen = m.IniGeladen;
  a.VorgabenAnzahl = m.VorgabenAnzahl;
  // Clamping to 0 comes before the cast, since a negative count would become a huge size. A count
  // of 30 with 24 entries copies 24; -1 copies none.
  const std::size_t geladen =
      std::min(m.VorgabenListe.size(), static_cast<std::size_t>(std::max<std::int16_t>(m.VorgabenAnzahl, 0)));
  // Emptied first, or repeated calls would append the presets again.
  a.VorgabenListe.clear();
  a.VorgabenListe.reserve(geladen);
  for (std::size_t k = 0; k < geladen; ++k) a.VorgabenListe.push_back(alsAnsicht(m.VorgabenListe[k]));
  return a;
}

}  // namespace tarvo
