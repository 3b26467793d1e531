// Saving the selected row's preset: adjusted to the machine's limit, put
// back into the loaded list, applied to the row's field as its input limits
// and written with all loaded presets to the preset database.
#include "tarvo/config/presets.h"
#include "tarvo/control/tarvo.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::IniSchreiben() {
  Procedure p{*m_, "IniSchreiben"};
  const int r = AktSollwert;
  // The limit subscription's current value, read afresh at every use.
  const auto grenze = [this]() -> Value {
    if (k_.Grenze == nullptr) throw Failure(fehler::ObjektNichtGesetzt, {}, "Grenze");
    return k_.Grenze->value();
  };

  std::string varName;
  std::int16_t elementNr = 0;
  p.step([&] {
    if (r <= 16) {
      varName = namen::dreh(MaschinenBez);
      elementNr = subInt16(r, 1);
    } else {
      varName = namen::drehZs(MaschinenBez);
      elementNr = subInt16(r, 21);
    }
  });

  std::int16_t pos = 0;
  p.step([&] { pos = INI_Daten_Lesen(*m_, varName, elementNr); });
  // A key that is not loaded is no failure: nothing changes, nothing is saved.
  if (pos <= 0) return;

  if (r <= 16) {
    if (p.holds([&] { return r > subInt16(16, AnzahlProzent); })) {
      // A percent row.
      p.step([&] { Vorgaben(r).abs_max = 110; });
    } else {
      p.step([&] { Vorgaben(r).abs_max = CDbl(grenze()); });
      if (p.holds([&] { return groesserAls(Vorgaben(r).Max, grenze()); })) {
        p.step([&] { Vorgaben(r).Max = CDbl(grenze()); });
      }
    }
  }

  p.step([&] {
    if (static_cast<std::size_t>(pos) > m_->VorgabenListe.size()) throw Failure(fehler::Index);
    m_->VorgabenListe[static_cast<std::size_t>(pos - 1)] = Vorgaben(r);
  });
  p.step([&] { k_.Sollwert(r).setLowerLimit(Str(Vorgaben(r).Min)); });
  p.step([&] { k_.Sollwert(r).setUpperLimit(Str(Vorgaben(r).Max)); });
  p.step([&] { INI_Datenbank_Schreiben(*m_, OcxName + "\\" + OcxName + ".mdb", "alle"); });
}

}  // namespace tarvo
