// Start-up configuration: which machine the panel shows and how it is
// equipped, the subscriptions and heading texts bound to it, the entry
// controls hidden, and the layout for the panel resolution. None of it is
// read again during the life of the instance.
#include <string>

#include "tarvo/config/profile.h"
#include "tarvo/control/layout.h"
#include "tarvo/control/tarvo.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"
#include "tarvo/services/files.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {

constexpr const char* kProgrammIni = "Parameter\\Program.ini";

// One option of a machine from the machine-wide file; a missing file,
// section or entry gives -1 without a message.
std::int16_t programmOption(Module& m, std::int32_t maschine, const std::string& eintrag) {
  return LoadIniInteger(m, "Machine" + std::to_string(maschine), eintrag, kProgrammIni, true, false);
}

}  // namespace

void Tarvo::UserControl_Initialize() {
  Procedure p{*m_, "UserControl_Initialize"};
  Module& m = *m_;
  // A text key of the runtime's language texts.
  auto textSchluessel = [&](const std::string& bez, int nummer) {
    return "@" + OcxName + "." + bez + "." + std::to_string(nummer);
  };

  // 1 to 4: the control's name, the machine and its designation.
  p.step([&] { OcxName = HoleOCXNamen(m); });
  p.step([&] { m.variablen().write(namen::kOcxName, Value(OcxName)); });
  p.step([&] { AktMaschine = CInt(m.variablen().read(namen::kAktuelleMaschine)); });
  p.step([&] { MaschinenBez = CStr(m.variablen().read(namen::maschinenBez(AktMaschine))); });
  // 5 to 7: no entry pending, both entry controls closed and hidden.
  p.step([&] {
    Geaendert = false;
    bearbeitet_ = {};
    maskenZeile_ = 0;
  });
  p.step([&] { IniModus = false; });
  p.step([&] { OkEscAktiv = false; });
  p.step([&] { k_.Eingabemaske->setOpen(false); });
  p.step([&] { k_.Eingabemaske->setVisible(false); });
  p.step([&] { k_.IniEingabe->setOpen(false); });
  p.step([&] { k_.IniEingabe->setVisible(false); });
  // 8, 9: entry permission and access level of the panel.
  p.step([&] { EingabeErlaubt = m.umgebung().Bedienfreigabe(); });
  p.step([&] { Passwort = CInt(m.variablen().read(namen::kPasswort)); });
  // 10, 11: the machine's subscriptions and heading texts.
  p.step([&] { k_.Grenze->setVarName(namen::grenze(MaschinenBez)); });
  p.step([&] { k_.DrehzahlEmpfang->setVarName(namen::drehzahl(MaschinenBez)); });
  p.step([&] { k_.DrehwinkelEmpfang->setVarName(namen::drehstop(MaschinenBez)); });
  p.step([&] { k_.Überschrift->setTextKey(textSchluessel(MaschinenBez, 0)); });
  p.step([&] { k_.BeschriftungAktuelleDrehzahl(1).setTextKey(textSchluessel(MaschinenBez, 23)); });
  // 12: percent rows.
  p.step([&] { AnzahlProzent = programmOption(m, AktMaschine, "TarvoNumberOfProcent"); });
  // 13 to 15: gauge 2 shows the drying drum of this machine, or a second
  // machine, or nothing.
  std::int16_t f = 0;
  p.step([&] { f = programmOption(m, AktMaschine, "TarvoFactorDryingDrum"); });
  if (p.holds([&] { return f > 0 && f < 1000; })) {
    p.step([&] { k_.DrehzahlEmpfang2->setVarName(namen::trodreh(MaschinenBez)); });
    p.step([&] { ZweiteAnzeige = true; });
    p.step([&] { Faktor2 = f; });
    p.step([&] { k_.BeschriftungAktuelleDrehzahl(2).setTextKey(textSchluessel(MaschinenBez, 30)); });
    p.step([&] { MaschinenBez2 = MaschinenBez; });
  } else {
    std::int16_t zweite = 0;
    p.step([&] { zweite = programmOption(m, AktMaschine, "Tarvo2ndMachineNr"); });
    if (p.holds([&] { return zweite > 0 && zweite <= 5; })) {
      p.step([&] { MaschinenBez2 = CStr(m.variablen().read(namen::maschinenBez(zweite))); });
      p.step([&] { k_.DrehzahlEmpfang2->setVarName(namen::drehzahl(MaschinenBez2)); });
      p.step([&] { ZweiteAnzeige = true; });
      p.step([&] { Faktor2 = programmOption(m, zweite, "TarvoFactor"); });
    }
    // Without a second machine the designation is empty.
    p.step([&] { k_.BeschriftungAktuelleDrehzahl(2).setTextKey(textSchluessel(MaschinenBez2, 23)); });
  }
  // 16: the row kinds of the second column; below 1 counts as not used.
  for (int k = 1; k <= 8; ++k) {
    const int r = 20 + k;
    p.step([&] { EinAusgang(r) = programmOption(m, AktMaschine, "TarvoInOrOutput" + std::to_string(k)); });
    if (p.holds([&] { return EinAusgang(r) < kUnbenutzteZeile; }))
      p.step([&] { EinAusgang(r) = kUnbenutzteZeile; });
    if (p.holds([&] { return EinAusgang(r) > kUnbenutzteZeile; })) p.step([&] { MitEinAusgang = true; });
  }
  // 17: every footer key light grey.
  for (int i = 1; i <= 11; ++i) p.step([&] { TastenFarbe(i) = kHellgrau; });
  // 18, 19: the panel resolution, and with it the row pitch and field variant.
  p.step([&] {
    std::int16_t basisBreite = 1280;
    HoleAufloesung(m, *container_, basisBreite);
  });
  if (p.holds([&] { return m.Aufloesung == 800; })) {
    p.step([&] { Zeilenabstand = 390; });
    p.step([&] { SollwertStil = 1; });
  } else {
    p.step([&] { SollwertStil = 2; });
    p.step([&] { Zeilenabstand = 660; });
  }
  // At 1024 pixels every other length of the pass is scaled; the pitch is
  // scaled alike, or rows 13 to 16 would run over the angle row and the
  // footer (the 1280 pitch on a 768-pixel-high panel).
  if (p.holds([&] { return m.Aufloesung == 1024; })) {
    p.step([&] { Zeilenabstand = rundeInt16(SkaliertY(m, 660)); });
  }
  // 20: the control's own size, the scaled design size.
  p.step([&] { container_->setHeight(m.FaktorY * 15360); });
  p.step([&] { container_->setWidth(m.FaktorX * 19200); });
  // 21: the layout pass.
  Layout(p);
}

}  // namespace tarvo
