// Choosing a setpoint row: a touch on a permitted row opens the input mask
// for it, or in the INI-limit edit mode the INI value entry, with all fields
// disabled and the footer locked, so that one entry is open at a time. A
// click on a row's label or unit is a touch on its field.
#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::Sollwert_MouseDown(std::int16_t Index, std::int16_t /*Button*/, std::int16_t /*Shift*/,
                               float /*X*/, float /*Y*/) {
  Procedure p{*m_, "Sollwert_MouseDown"};
  const int i = Index;

  if (!EingabeErlaubt) {
    p.step([&] { m_->plattform().messageBox().show(k_.VWLanguage->text("Standard.15000")); });
    return;
  }

  // An open flag that cannot be read counts as a closed entry.
  const bool maskeOffen = p.value<bool>([&] { return k_.Eingabemaske->open(); }, false);
  const bool iniOffen = p.value<bool>([&] { return k_.IniEingabe->open(); }, false);
  if (maskeOffen || iniOffen) return;

  // Rows 17 to 20 do not exist, and rows of the second column other than
  // input rows are never edited here.
  if (i > 16 && i <= 28 && (i <= 20 || EinAusgang(i) != kEingabeZeile)) {
    p.step([&] { k_.Tacho(1).setFocus(); });
    return;
  }
  // A row number that names no setpoint row (a host raising the event by
  // name) must not open an entry: the mask would keep its former target.
  if (!k_.Sollwert.exists(i)) {
    p.step([&] { static_cast<void>(k_.Sollwert(i)); });
    return;
  }

  for (const int r : kZeilen) p.step([&] { k_.Sollwert(r).setEnabled(false); });

  const float links = i <= 16 ? 10050.0F : (IniModus ? 2070.0F : 5400.0F);
  if (!IniModus) {
    platform::Eingabemaske& maske = *k_.Eingabemaske;
    p.step([&] {
      maske.setTarget(&k_.Sollwert(i));
      maskenZeile_ = Index;
    });
    p.step([&] { maske.setLeft(links * m_->FaktorX); });
    p.step([&] { maske.setTop(3000.0F * m_->FaktorY); });
    p.step([&] { maske.setOpen(true); });
    p.step([&] { maske.setVisible(true); });
  } else {
    platform::IniEingabe& ini = *k_.IniEingabe;
    p.step([&] { ini.setTarget(&k_.Sollwert(i)); });
    p.step([&] { AktSollwert = Index; });
    const Vorgabe& v = Vorgaben(i);
    p.step([&] { ini.setAbsLower(v.abs_min); });
    p.step([&] { ini.setAbsUpper(v.abs_max); });
    p.step([&] { ini.setLower(v.Min); });
    p.step([&] { ini.setUpper(v.Max); });
    p.step([&] { ini.setLevel(v.Pass); });
    p.step([&] { ini.setText1("param_i1"); });
    p.step([&] { ini.setText2("param_i2"); });
    p.step([&] { ini.setOpen(true); });
    p.step([&] { ini.setVisible(true); });
    p.step([&] { ini.setLeft(links * m_->FaktorX); });
    p.step([&] { ini.setTop(3000.0F * m_->FaktorY); });
    p.step([&] { ini.setFocus(); });
  }
  bool freigabe = false;
  p.step([&] { FußzeileFreigabe(freigabe); });
}

namespace {

// The click on a label or unit of row i, under the handler's report name.
template <class Fn>
void zeilenKlick(Procedure& p, const Kinder& k, int i, Fn&& mouseDown) {
  // A flag that cannot be read counts as a closed mask, an Enabled that
  // cannot be read as an enabled field.
  const bool maskeOffen = p.value<bool>([&] { return k.Eingabemaske->open(); }, false);
  const bool frei = p.value<bool>([&] { return k.Sollwert(i).enabled(); }, true);
  if (!maskeOffen && frei) p.step(std::forward<Fn>(mouseDown));
}

}  // namespace

void Tarvo::Beschriftung_Click(std::int16_t Index) {
  Procedure p{*m_, "Beschriftung_Click"};
  zeilenKlick(p, k_, Index, [&] { Sollwert_MouseDown(Index, 0, 0, 0, 0); });
}

void Tarvo::Einheit_Click(std::int16_t Index) {
  Procedure p{*m_, "Einheit_Click"};
  zeilenKlick(p, k_, Index, [&] { Sollwert_MouseDown(Index, 0, 0, 0, 0); });
}

}  // namespace tarvo
