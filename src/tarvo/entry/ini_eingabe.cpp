// The INI value entry's two events: a finished entry takes the edited limits
// and access level into the row's preset, applies them to the field and
// saves the preset; while the entry is open it keeps the input focus. An
// edit whose save fails is taken back: the row keeps the limits and level it
// had, in the record and on its field.
#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::IniEingabe_EingabeFertig() {
  Procedure p{*m_, "IniEingabe_EingabeFertig"};
  platform::IniEingabe& ini = *k_.IniEingabe;
  const int r = AktSollwert;
  Vorgabe vorher;
  std::string untenVorher;
  std::string obenVorher;
  bool gemerkt = false;
  p.step([&] {
    vorher = Vorgaben(r);
    untenVorher = k_.Sollwert(r).lowerLimit();
    obenVorher = k_.Sollwert(r).upperLimit();
    gemerkt = true;
  });
  p.step([&] { Vorgaben(r).Min = CDbl(ini.lower()); });
  p.step([&] { Vorgaben(r).Max = CDbl(ini.upper()); });
  p.step([&] { Vorgaben(r).Pass = CInt(ini.level()); });
  // The field's limits in the plain form: a point as decimal separator, no blanks.
  p.step([&] { k_.Sollwert(r).setLowerLimit(CStr(Vorgaben(r).Min)); });
  p.step([&] { k_.Sollwert(r).setUpperLimit(CStr(Vorgaben(r).Max)); });
  p.step([&] { ini.setOpen(false); });
  p.step([&] { ini.setVisible(false); });
  p.step([&] { IniSchreiben(); });
  if (vorgabeNichtGespeichert() && gemerkt && !neuGeladen_) {
    p.step([&] { Vorgaben(r) = vorher; });
    p.step([&] { k_.Sollwert(r).setLowerLimit(untenVorher); });
    p.step([&] { k_.Sollwert(r).setUpperLimit(obenVorher); });
  }
  bool mitGruen = false;
  p.step([&] { EingabeDarstellen(mitGruen); });
  bool freigabe = true;
  p.step([&] { FußzeileFreigabe(freigabe); });
}

void Tarvo::IniEingabe_LostFocus() {
  Procedure p{*m_, "IniEingabe_LostFocus"};
  // While the entry is open the operator can leave it only by finishing it.
  if (p.holds([&] { return k_.IniEingabe->open(); })) p.step([&] { k_.IniEingabe->setFocus(); });
}

}  // namespace tarvo
