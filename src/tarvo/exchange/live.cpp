// Live values: the subscriptions' change events pass the machine's actual
// rates to the gauges, its rotation angle to its label and its limit to
// gauge 1 and to the presets of the rotation-rate rows.
#include "tarvo/control/tarvo.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::DrehzahlEmpfang_Change() {
  Procedure p{*m_, "DrehzahlEmpfang_Change"};
  p.step([&] { k_.Tacho(1).setValue(CInt(k_.DrehzahlEmpfang->value())); });
}

void Tarvo::DrehzahlEmpfang2_Change() {
  Procedure p{*m_, "DrehzahlEmpfang2_Change"};
  // Gauge 2 gets the item's own value; its scale end and limit carry the
  // factor of the second display since the display start.
  if (ZweiteAnzeige) p.step([&] { k_.Tacho(2).setValue(CInt(k_.DrehzahlEmpfang2->value())); });
}

void Tarvo::DrehwinkelEmpfang_Change() {
  Procedure p{*m_, "DrehwinkelEmpfang_Change"};
  p.step([&] { k_.Drehwinkel->setCaption(CStr(k_.DrehwinkelEmpfang->value())); });
}

void Tarvo::Grenze_Change() {
  Procedure p{*m_, "Grenze_Change"};
  platform::VarServer& grenze = *k_.Grenze;
  p.step([&] { k_.Tacho(1).setLimit(CInt(grenze.value())); });
  // Rows 1 to 12 follow the limit, rows 13 to 16 are percent rows: a fixed
  // split, whatever the machine's number of percent rows.
  for (int i = 1; i <= 16; ++i) {
    Vorgabe& v = Vorgaben(i);
    if (i <= 12) {
      p.step([&] { v.abs_max = CDbl(grenze.value()); });
      if (p.holds([&] { return groesserAls(v.Max, grenze.value()); })) {
        p.step([&] { v.Max = CDbl(grenze.value()); });
      }
    } else {
      p.step([&] { v.abs_max = 110; });
    }
  }
}

}  // namespace tarvo
