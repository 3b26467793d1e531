#include "tarvo/config/profile.h"

#include "tarvo/services/procedure.h"
#include "tarvo/state/module.h"

namespace tarvo {

std::int16_t LoadIniInteger(Module& m, const std::string& Sektion, const std::string& Eintrag,
                            const std::string& DateiName, bool PfadAufloesen, bool Meldung) {
  Procedure p{m, "LoadIniInteger", kQuelleModul};
  std::int16_t ergebnis = 0;
  bool gelesen = false;
  // Resolving the name and reading the entry: a failure of either skips the
  // read as a whole, with 0 as the result and no message.
  p.step([&] {
    const std::string datei = PfadAufloesen ? m.umgebung().VollerPfad(DateiName) : DateiName;
    const std::uint32_t wert = m.plattform().profileRead().getPrivateProfileInt(Sektion, Eintrag, -1, datei);
    ergebnis = static_cast<std::int16_t>(static_cast<std::uint16_t>(wert & 0xFFFFU));
    gelesen = true;
  });
  if (gelesen && ergebnis == -1 && Meldung) {
    p.step([&] {
      m.plattform().messageBox().show("File '" + DateiName + "' or Section [" + Sektion + "] or Entry '" +
                                      Eintrag + "' not found");
    });
  }
  return ergebnis;
}

}  // namespace tarvo
