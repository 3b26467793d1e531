// Writing setpoints: the machine's two setpoint arrays by read-modify-write,
// then the change flag tells the controller to take them over. Only the rows
// the operator changed through the input mask take their fields' values;
// every other element, of a row or of no row, keeps the value just read, so
// an accept never puts back a value the machine changed since the rows were
// read.
#include "tarvo/control/tarvo.h"
#include "tarvo/control/tasten.h"
#include "tarvo/platform/items.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

void Tarvo::WerteSchreiben() {
  Procedure p{*m_, "WerteSchreiben"};
  const bool mitAenderung = Geaendert;
  bool vollstaendig = true;  // every item read and write of this call went through

  p.step([&] { Geaendert = false; });
  TastenNormal(*this, p);

  // Reads an array item, lets `ersetze` change its elements and writes it
  // back. An array that could not be read is not written: nothing empty and
  // nothing of the other array may reach the machine.
  const auto leseAendereSchreibe = [&](const std::string& item, auto&& ersetze) {
    Value feld;
    bool gelesen = false;
    p.step([&] {
      feld = m_->variablen().read(item);
      gelesen = true;
    });
    ersetze(feld);
    bool geschrieben = false;
    if (gelesen) {
      p.step([&] {
        m_->variablen().write(item, feld);
        geschrieben = true;
      });
    }
    vollstaendig = vollstaendig && geschrieben;
  };

  // Row r's element of the working array. The field is read and the element
  // looked up for every row, changed or not, so that a field that cannot be
  // read and an element the array lacks are reported as for any row.
  const auto uebernimm = [&](Value& feld, int element, int r) {
    const Value wert = k_.Sollwert(r).value();
    Value& gelesen = feld.element(element);
    if (bearbeitet_(r)) gelesen = wert;
  };
  leseAendereSchreibe(namen::dreh(MaschinenBez), [&](Value& feld) {
    for (int i = 0; i <= 15; ++i) p.step([&] { uebernimm(feld, i, i + 1); });
  });
  leseAendereSchreibe(namen::drehZs(MaschinenBez), [&](Value& feld) {
    for (int r = 21; r <= 28; ++r) {
      if (EinAusgang(r) == kEingabeZeile) p.step([&] { uebernimm(feld, r - 21, r); });
    }
  });

  // The controller must not take over a partial change.
  if (vollstaendig) {
    bool gesetzt = false;
    p.step([&] {
      m_->variablen().write(namen::drehAender(MaschinenBez), Value(std::int16_t{1}));
      gesetzt = true;
    });
    vollstaendig = gesetzt;
  }

  // A write that did not happen must not look as if it had.
  Abschliessen(p, mitAenderung && !vollstaendig);
}

}  // namespace tarvo
