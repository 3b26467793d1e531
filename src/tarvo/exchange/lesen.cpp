// Reading setpoints: WerteLesen loads every setpoint row from the machine's
// two setpoint arrays and returns the footer to its normal state (the
// discard of an entry); WerteZykLesen refreshes the output rows of the
// second column on every cycle.
#include "tarvo/control/tarvo.h"
#include "tarvo/control/tasten.h"
#include "tarvo/platform/items.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::WerteLesen() {
  Procedure p{*m_, "WerteLesen"};
  const bool mitAenderung = Geaendert;

  p.step([&] { Geaendert = false; });
  TastenNormal(*this, p);

  Value feld;
  bool drehGelesen = false;
  p.step([&] {
    feld = m_->variablen().read(namen::dreh(MaschinenBez));
    drehGelesen = true;
  });
  for (int i = 0; i <= 15; ++i) p.step([&] { k_.Sollwert(i + 1).setValue(feld.element(i)); });

  bool zsGelesen = false;
  p.step([&] {
    feld = m_->variablen().read(namen::drehZs(MaschinenBez));
    zsGelesen = true;
  });
  // When this read failed after the first one succeeded, the working array
  // still holds the first column's values: they must not reach rows 21..28,
  // which keep what they show.
  if (zsGelesen || !drehGelesen) {
    for (int r = 21; r <= 28; ++r) {
      if (EinAusgang(r) == kEingabeZeile) p.step([&] { k_.Sollwert(r).setValue(feld.element(r - 21)); });
    }
  }

  // A discard that did not happen must not look as if it had.
  Abschliessen(p, mitAenderung && !(drehGelesen && zsGelesen));
}

void Tarvo::WerteZykLesen() {
  Procedure p{*m_, "WerteZykLesen"};
  Value feld;
  p.step([&] { feld = m_->variablen().read(namen::drehZi(MaschinenBez)); });
  for (int r = 21; r <= 28; ++r) {
    if (EinAusgang(r) == kAusgangsZeile) p.step([&] { k_.Sollwert(r).setValue(feld.element(r - 21)); });
  }
}

}  // namespace tarvo
