// The entry display: which setpoint rows may be edited at the panel's access
// level. A row whose preset asks for a higher level is locked and grey;
// every other row takes input and is black, its field green only while the
// caller keeps the change marks.
#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {
constexpr platform::Farbe kSchwarz = 0;
constexpr platform::Farbe kGrau = 0x808080;
constexpr platform::Farbe kGeaendertGruen = 0x8000;
}  // namespace

void Tarvo::EingabeDarstellen(bool& MitGruen) {
  Procedure p{*m_, "EingabeDarstellen"};
  for (std::uint8_t i = 1; i <= 28; ++i) {
    if (i >= 17 && i <= 20) continue;  // rows 17 to 20 do not exist
    const bool gesperrt = (i <= 16 || EinAusgang(i) != kAusgangsZeile) && Passwort < Vorgaben(i).Pass;
    if (gesperrt) {
      p.step([&] { k_.Sollwert(i).setEnabled(false); });
      p.step([&] { k_.Beschriftung(i).setForeColor(kGrau); });
      p.step([&] { k_.Sollwert(i).setForeColor(kGrau); });
      p.step([&] { k_.Einheit(i).setForeColor(kGrau); });
    } else {
      p.step([&] { k_.Sollwert(i).setEnabled(true); });
      p.step([&] { k_.Beschriftung(i).setForeColor(kSchwarz); });
      p.step([&] { k_.Einheit(i).setForeColor(kSchwarz); });
      if (p.holds([&] { return k_.Sollwert(i).foreColor() != kGeaendertGruen || !MitGruen; })) {
        p.step([&] { k_.Sollwert(i).setForeColor(kSchwarz); });
      }
    }
  }
}

}  // namespace tarvo
