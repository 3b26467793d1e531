// What a host may know of the control's state: a read-only copy of one
// instance's members (ControlView) and of the module's data (ModuleView),
// filled by the control each time the host asks for it. The host never sees
// the control's own structs, so the control may lay them out as it likes;
// what crosses the module boundary is these structs alone, and their layout
// goes into the contract's stamp (kViewStamp), which the module and the host
// compare when the module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tarvo/platform/datenfeld.h"

namespace tarvo {

// The kinds of a row of the second column (ControlView::EinAusgang).
inline constexpr std::int16_t kUnbenutzteZeile = 1;
// Entered by the operator and exchanged with the machine's setpoint array.
inline constexpr std::int16_t kEingabeZeile = 2;
// Shown from the machine's setpoint array, with the output presentation.
inline constexpr std::int16_t kAusgangsZeile = 3;

}  // namespace tarvo

namespace tarvo::platform {

// The preset of one setpoint row as the control holds it: the element it
// belongs to, its bounds, its entry limits and the access level needed to
// change it. Bookmark is the database's marker of the row it came from
// (empty: never loaded); Geladen the value columns the load read.
struct PresetView {
  std::string Bookmark;
  std::string var_name;
  std::int16_t offset_or_bitno = 0;
  double abs_min = 0;
  double abs_max = 0;
  double Min = 0;
  double Max = 0;
  std::int16_t Pass = 0;
  std::uint8_t Geladen = 0;

  bool operator==(const PresetView&) const = default;
};

// One footer key F1..F10 as the control configured it.
struct FooterKeyView {
  std::string Bild;
  bool Aktiv = false;
};

// One control instance's members.
struct ControlView {
  Datenfeld<PresetView, 1, 28> Vorgaben;
  Datenfeld<FooterKeyView, 1, 10> FTasten;
  // A change of the operator waits for its accept or discard.
  bool Geaendert = false;
  // The limits mode: an entry edits the row's limits, not its value.
  bool IniModus = false;
  bool OkEscAktiv = false;
  // The row the entry is on (0: none).
  std::int16_t AktSollwert = 0;
  Datenfeld<std::int32_t, 1, 11> TastenFarbe;
  std::int16_t AktMaschine = 0;
  std::string MaschinenBez;
  // The operator's access level.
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

// The module's data, shared by every instance.
struct ModuleView {
  std::int16_t Aufloesung = 0;
  std::string AufloesungText;
  float TwipsProPixelX = 0;
  float TwipsProPixelY = 0;
  float FaktorX = 0;
  float FaktorY = 0;
  bool Arabisch = false;
  // Errors reported so far.
  std::int16_t ErrAnzahl = 0;
  std::int16_t IniZeilenAnzahl = 0;
  bool IniGeladen = false;
  // The loaded preset list: VorgabenAnzahl records, the first
  // VorgabenListe.size() of them here.
  std::int16_t VorgabenAnzahl = 0;
  std::vector<PresetView> VorgabenListe;
};

namespace stamp {

// FNV-1a over the bytes of each figure, in order.
constexpr std::uint64_t fold(std::uint64_t h, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xFFU;
    h *= 1099511628211ULL;
  }
  return h;
}

template <class... N>
constexpr std::uint64_t of(N... figures) {
  std::uint64_t h = 14695981039346656037ULL;
  ((h = fold(h, static_cast<std::uint64_t>(figures))), ...);
  return h;
}

}  // namespace stamp

static_assert(std::is_standard_layout_v<PresetView> && std::is_standard_layout_v<FooterKeyView> &&
                  std::is_standard_layout_v<ControlView> && std::is_standard_layout_v<ModuleView>,
              "the views' layout goes into the contract's stamp by offsetof");

// Raised by hand when a field keeps its place but changes its meaning.
inline constexpr int kViewVersion = 1;

// The views' layout: every field's place and size, each struct's size and
// alignment, and the library types they hold. Two builds whose views differ
// in any of them get different stamps.
inline constexpr std::uint64_t kViewStamp = stamp::of(
    kViewVersion, sizeof(std::string), alignof(std::string), sizeof(std::vector<PresetView>),
    // PresetView
    sizeof(PresetView), alignof(PresetView), offsetof(PresetView, Bookmark), offsetof(PresetView, var_name),
    offsetof(PresetView, offset_or_bitno), sizeof(PresetView::offset_or_bitno), offsetof(PresetView, abs_min),
    offsetof(PresetView, abs_max), offsetof(PresetView, Min), offsetof(PresetView, Max),
    sizeof(PresetView::Max), offsetof(PresetView, Pass), sizeof(PresetView::Pass),
    offsetof(PresetView, Geladen), sizeof(PresetView::Geladen),
    // FooterKeyView
    sizeof(FooterKeyView), offsetof(FooterKeyView, Bild), offsetof(FooterKeyView, Aktiv),
    sizeof(FooterKeyView::Aktiv),
    // ControlView
    sizeof(ControlView), alignof(ControlView), offsetof(ControlView, Vorgaben), sizeof(ControlView::Vorgaben),
    offsetof(ControlView, FTasten), sizeof(ControlView::FTasten), offsetof(ControlView, Geaendert),
    offsetof(ControlView, IniModus), offsetof(ControlView, OkEscAktiv), offsetof(ControlView, AktSollwert),
    sizeof(ControlView::AktSollwert), offsetof(ControlView, TastenFarbe), sizeof(ControlView::TastenFarbe),
    offsetof(ControlView, AktMaschine), sizeof(ControlView::AktMaschine), offsetof(ControlView, MaschinenBez),
    offsetof(ControlView, Passwort), sizeof(ControlView::Passwort), offsetof(ControlView, EingabeErlaubt),
    offsetof(ControlView, ZweiteAnzeige), offsetof(ControlView, MaschinenBez2),
    offsetof(ControlView, Faktor2), sizeof(ControlView::Faktor2), offsetof(ControlView, AnzahlProzent),
    sizeof(ControlView::AnzahlProzent), offsetof(ControlView, OcxName), offsetof(ControlView, EinAusgang),
    sizeof(ControlView::EinAusgang), offsetof(ControlView, MitEinAusgang),
    offsetof(ControlView, SollwertStil), sizeof(ControlView::SollwertStil),
    offsetof(ControlView, Zeilenabstand), sizeof(ControlView::Zeilenabstand),
    // ModuleView
    sizeof(ModuleView), alignof(ModuleView), offsetof(ModuleView, Aufloesung), sizeof(ModuleView::Aufloesung),
    offsetof(ModuleView, AufloesungText), offsetof(ModuleView, TwipsProPixelX),
    offsetof(ModuleView, TwipsProPixelY), offsetof(ModuleView, FaktorX), offsetof(ModuleView, FaktorY),
    sizeof(ModuleView::FaktorY), offsetof(ModuleView, Arabisch), offsetof(ModuleView, ErrAnzahl),
    sizeof(ModuleView::ErrAnzahl), offsetof(ModuleView, IniZeilenAnzahl), sizeof(ModuleView::IniZeilenAnzahl),
    offsetof(ModuleView, IniGeladen), offsetof(ModuleView, VorgabenAnzahl),
    sizeof(ModuleView::VorgabenAnzahl), offsetof(ModuleView, VorgabenListe));

}  // namespace tarvo::platform
