// The footer helpers that the display start, reading, writing and the
// entry share: the multi-machine test and the normal form of keys 10 and 11.
#include "tarvo/control/tasten.h"

#include "tarvo/control/tarvo.h"
#include "tarvo/platform/items.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

bool mehrereMaschinen(Module& m) {
  const Value anzahl = m.variablen().read(namen::kMaschinenAnzahl);
  // A comparison with Null never holds.
  if (anzahl.isNull()) return false;
  return CDbl(anzahl) > 1;
}

void TastenNormal(Tarvo& t, Procedure& p) {
  platform::Fußzeile& fz = *t.kinder().Fußzeile;
  Module& m = t.module();
  p.step([&] { fz.setKeyColor(taste::kOk, kHellgrau); });
  p.step([&] { fz.setKeyEnabled(taste::kOk, false); });
  p.step([&] { fz.setKeyPicture(taste::kOk, t.FTasten(taste::kOk).Bild); });
  p.step([&] { fz.setKeyPicture(taste::kEsc, "Standard\\F_Exit_" + m.AufloesungText + ".gif"); });
  p.step([&] { fz.setKeyTextNumber(taste::kOk, addInt16(mulInt16(100, t.AktMaschine), 1010)); });
  p.step([&] { fz.setKeyTextNumber(taste::kEsc, addInt16(mulInt16(100, t.AktMaschine), 1011)); });
}

void Abschluss(Tarvo& t, Procedure& p, bool aenderungBleibt) {
  bool mitGruen = aenderungBleibt;
  p.step([&] { t.EingabeDarstellen(mitGruen); });
  if (aenderungBleibt) {
    p.step([&] { t.Eingabemaske_EingabeAenderung(); });
    return;
  }
  bool freigabe = true;
  p.step([&] { t.FußzeileFreigabe(freigabe); });
}

void Tarvo::Abschliessen(Procedure& p, bool aenderungBleibt) {
  if (!aenderungBleibt) bearbeitet_ = {};
  Abschluss(*this, p, aenderungBleibt);
}

}  // namespace tarvo
