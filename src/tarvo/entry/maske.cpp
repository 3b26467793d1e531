// The input mask's two events: a changed value marks a pending change and
// offers accept and discard on keys 10 and 11; leaving the mask closes it,
// opens the rows again and either keeps offering accept and discard or
// unlocks the footer.
#include "tarvo/control/tarvo.h"
#include "tarvo/control/tasten.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::Eingabemaske_EingabeAenderung() {
  Procedure p{*m_, "Eingabemaske_EingabeAenderung"};
  platform::Fußzeile& fz = *k_.Fußzeile;
  p.step([&] { Geaendert = true; });
  p.step([&] { fz.setKeyPicture(taste::kOk, "Standard\\OK.wmf"); });
  p.step([&] { fz.setKeyPicture(taste::kEsc, "Standard\\ESC.wmf"); });
  p.step([&] { fz.setKeyTextNumber(taste::kOk, kTextOkEsc); });
  p.step([&] { fz.setKeyTextNumber(taste::kEsc, kTextOkEsc); });
  p.step([&] { OkEscAktiv = true; });
  p.step([&] { fz.setKeyEnabled(taste::kOk, true); });
  p.step([&] { fz.setKeyEnabled(taste::kEsc, true); });
}

void Tarvo::MaskeGeaendert() {
  // The mask changed the value of the row it works on: the one it was last
  // pointed at (a mask whose target could not be set keeps its former one).
  if (maskenZeile_ != 0) bearbeitet_(maskenZeile_) = true;
  Eingabemaske_EingabeAenderung();
}

void Tarvo::Eingabemaske_Eingabefertig() {
  Procedure p{*m_, "Eingabemaske_Eingabefertig"};
  p.step([&] { k_.Eingabemaske->setOpen(false); });
  p.step([&] { k_.Eingabemaske->setVisible(false); });
  bool mitGruen = true;
  p.step([&] { EingabeDarstellen(mitGruen); });
  if (Geaendert) {
    // A change pending from this or an earlier entry: only accept and
    // discard are offered until one of them is pressed.
    p.step([&] { Eingabemaske_EingabeAenderung(); });
  } else {
    bool freigabe = true;
    p.step([&] { FußzeileFreigabe(freigabe); });
  }
}

}  // namespace tarvo
