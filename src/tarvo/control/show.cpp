// The display start: every time the host shows the control it loads the
// presets of the machine's rows, the footer configuration, the background
// picture, draws the separators of the second column, gives every label its
// text key, reads the setpoints, prepares the gauges and the footer keys and
// starts the cycle timer.
#include <cmath>
#include <string>

#include "tarvo/config/ini.h"
#include "tarvo/config/presets.h"
#include "tarvo/control/layout.h"
#include "tarvo/control/tarvo.h"
#include "tarvo/control/tasten.h"
#include "tarvo/platform/items.h"
#include "tarvo/services/files.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {

constexpr platform::Farbe kTrennlinie = 0xD4D4D4;
constexpr double kProzentMax = 110;

// The record at position `pos` (from 1) of the module's preset list.
const Vorgabe& listenVorgabe(const Module& m, std::int16_t pos) {
  if (pos < 1 || pos > static_cast<int>(m.VorgabenListe.size())) throw Failure(fehler::Index);
  return m.VorgabenListe[static_cast<std::size_t>(pos - 1)];
}

std::string ohneRandBlanks(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// n / teiler as a double, with the legacy failures of a division by zero.
double geteilt(double n, std::int16_t teiler) {
  if (teiler == 0) throw Failure(n == 0 ? fehler::Ueberlauf : fehler::DivisionDurchNull);
  return n / teiler;
}

}  // namespace

void Tarvo::VorgabenAnwenden(Procedure& p) {
  Module& m = *m_;
  if (k_.Grenze == nullptr) throw Failure(fehler::ObjektNichtGesetzt, {}, "Grenze");
  platform::VarServer& grenze = *k_.Grenze;
  const std::string dreh = namen::dreh(MaschinenBez);
  for (int i = 1; i <= 16; ++i) {
    Vorgabe& v = Vorgaben(i);
    const auto pos =
        p.value<std::int16_t>([&] { return INI_Daten_Lesen(m, dreh, static_cast<std::int16_t>(i - 1)); }, -1);
    if (pos > 0) p.step([&] { v = listenVorgabe(m, pos); });
    if (p.holds([&] { return i > subInt16(16, AnzahlProzent); })) {
      p.step([&] { v.abs_max = kProzentMax; });
    } else {
      p.step([&] { v.abs_max = CDbl(grenze.value()); });
      if (p.holds([&] { return groesserAls(v.Max, grenze.value()); })) {
        p.step([&] { v.Max = CDbl(grenze.value()); });
      }
    }
    p.step([&] { k_.Sollwert(i).setLowerLimit(Str(v.Min)); });
    p.step([&] { k_.Sollwert(i).setUpperLimit(Str(v.Max)); });
  }
  const std::string drehZs = namen::drehZs(MaschinenBez);
  for (int j = 1; j <= 8; ++j) {
    const int i = 20 + j;
    Vorgabe& v = Vorgaben(i);
    const auto pos = p.value<std::int16_t>(
        [&] { return INI_Daten_Lesen(m, drehZs, static_cast<std::int16_t>(j - 1)); }, -1);
    if (pos > 0) p.step([&] { v = listenVorgabe(m, pos); });
    p.step([&] { k_.Sollwert(i).setLowerLimit(Str(v.Min)); });
    p.step([&] { k_.Sollwert(i).setUpperLimit(Str(v.Max)); });
  }
}

void Tarvo::UserControl_Show() {
  Procedure p{*m_, "UserControl_Show"};
  Module& m = *m_;
  platform::Fußzeile& fz = *k_.Fußzeile;
  platform::VarServer& grenze = *k_.Grenze;
  const std::string& aufl = m.AufloesungText;
  const std::string schluessel = OcxName + "." + MaschinenBez + ".";

  // Preset limits of the rows.
  const auto geladen = p.value<std::int16_t>(
      [&] { return INI_Datenbank_Einlesen(m, OcxName + "\\" + OcxName + ".mdb", MaschinenBez, "alle"); }, 0);
  if (geladen > 0) VorgabenAnwenden(p);

  // Footer configuration from the control's INI file.
  p.step([&] { static_cast<void>(OpenIni(m, OcxName + "\\" + OcxName + ".ini", true, false)); });
  const std::string maschine = "Machine" + std::to_string(AktMaschine);
  for (std::uint8_t i = 1; i <= taste::kKonfiguriert; ++i) {
    const std::string eintrag = "F" + std::to_string(i);
    FTaste& t = FTasten(i);
    p.step([&] { t.Aktiv = InputIniBoolean(m, maschine, eintrag, false); });
    if (t.Aktiv) {
      p.step([&] { t.Bild = InputIniString(m, "Footer", eintrag, true); });
    } else {
      p.step([&] { t.Bild = "Standard\\empty_" + aufl + ".gif"; });
    }
    p.step([&] { fz.setKeyTextNumber(i, addInt16(addInt16(1000, mulInt16(100, AktMaschine)), i)); });
  }
  p.step([&] {
    FTasten(3).Bild =
        InputIniString(m, "Footer", "F3", true) + std::to_string(Passwort) + "_" + aufl + ".gif";
  });
  p.step([&] { CloseIni(m); });

  // Background picture for the panel resolution.
  p.step(
      [&] { container_->surface().setPicture(LadeBild(m, OcxName + "\\" + OcxName + "_" + aufl + ".bmp")); });

  // Separators of the second column, drawn into the background.
  if (MitEinAusgang) {
    platform::Zeichenflaeche& f = container_->surface();
    const bool klein = m.Aufloesung == 800;
    float xVon = klein ? 6105 : 9795;
    float xBis = klein ? 11985 : 19170;
    std::int16_t yErste = klein ? 5250 : 8925;
    // At 1024 pixels the lines follow the scaled rows, within the frame.
    if (m.Aufloesung == 1024) {
      p.step([&] {
        xVon = SkaliertX(m, xVon);
        xBis = SkaliertX(m, xBis);
        yErste = rundeInt16(SkaliertY(m, yErste));
      });
    }
    p.step([&] { f.setAutoRedraw(true); });
    for (std::int16_t r = 0; r <= 6; ++r) {
      p.step([&] {
        const auto y = static_cast<float>(addInt16(yErste, mulInt16(r, Zeilenabstand)));
        f.line(xVon, y, xBis, y, kTrennlinie);
      });
    }
    p.step([&] { f.setAutoRedraw(false); });
  }

  // Text keys of the labels.
  for (int i = 1; i <= 16; ++i) {
    p.step([&] { k_.Beschriftung(i).setTextKey("@" + schluessel + std::to_string(i)); });
    const bool drehzahlEinheit = p.holds([&] { return i <= subInt16(16, AnzahlProzent); });
    p.step([&] { k_.Einheit(i).setTextKey("@" + schluessel + (drehzahlEinheit ? "20" : "21")); });
  }
  if (MitEinAusgang) {
    for (int j = 1; j <= 8; ++j) {
      p.step([&] { k_.Beschriftung(20 + j).setTextKey("@" + schluessel + std::to_string(2 * j + 29)); });
      p.step([&] { k_.Einheit(20 + j).setTextKey("@" + schluessel + std::to_string(2 * j + 30)); });
    }
  }
  p.step([&] { k_.DrehwinkelBeschriftung->setTextKey("@" + schluessel + "22"); });

  // The machine's setpoints and the entry display.
  p.step([&] { WerteLesen(); });
  bool mitGruen = false;
  p.step([&] { EingabeDarstellen(mitGruen); });

  // Gauge 1.
  platform::Tacho& tacho1 = k_.Tacho(1);
  p.step([&] { tacho1.setUnitText(k_.VWLanguage->text(schluessel + "20")); });
  p.step([&] { tacho1.setValue(CInt(k_.DrehzahlEmpfang->value())); });
  p.step([&] { tacho1.setLimit(CInt(grenze.value())); });
  p.step([&] { tacho1.setVisible(true); });

  // Gauge 2, scaled down by the factor of the second display.
  if (ZweiteAnzeige) {
    platform::Tacho& tacho2 = k_.Tacho(2);
    p.step([&] { tacho2.setUnitText(k_.VWLanguage->text(OcxName + "." + MaschinenBez2 + ".20")); });
    p.step([&] { tacho2.setValue(CInt(k_.DrehzahlEmpfang2->value())); });
    p.step([&] { tacho2.setScaleSwitch(true); });
    p.step(
        [&] { tacho2.setScaleEnd(rundeInt16(std::floor(geteilt(CInt(tacho1.scaleEndInUse()), Faktor2)))); });
    p.step([&] { tacho2.setLimit(rundeInt16(geteilt(CDbl(grenze.value()), Faktor2))); });
    p.step([&] { tacho2.setVisible(true); });
    p.step([&] { k_.BeschriftungAktuelleDrehzahl(2).setVisible(true); });
  }

  // Footer keys.
  if (p.holds([&] { return mehrereMaschinen(m); })) {
    p.step([&] {
      fz.setKeyPicture(taste::kMaschine, "Standard\\Machinesymbol_" + MaschinenBez + "_" + aufl + ".gif");
    });
  }
  bool freigabe = true;
  p.step([&] { FußzeileFreigabe(freigabe); });
  const std::string motor = "Standard\\F_engine_" + aufl + ".gif";
  if (Passwort == kServiceStufe) p.step([&] { fz.setKeyPicture(taste::kIniModus, motor); });
  for (std::uint8_t i = 1; i <= taste::kKonfiguriert; ++i) {
    if (!FTasten(i).Aktiv && i != taste::kIniModus) continue;
    const std::string bild = ohneRandBlanks(FTasten(i).Bild);
    if (bild.empty()) continue;
    if (i == taste::kIniModus) {
      // The INI name of key 4 is never shown.
      if (Passwort == kServiceStufe) p.step([&] { fz.setKeyPicture(i, motor); });
    } else if (i != taste::kMaschine) {
      p.step([&] { fz.setKeyPicture(i, bild); });
      p.step([&] { fz.setKeyEnabled(i, true); });
    }
  }
  p.step([&] { fz.setKeyPicture(taste::kEsc, "Standard\\F_Exit_" + aufl + ".gif"); });
  p.step([&] { fz.setKeyEnabled(taste::kEsc, true); });

  // The cycle runs from now on; the first cyclic read at once.
  p.step([&] { k_.TimerZyklus->setEnabled(true); });
  p.step([&] { WerteZykLesen(); });
}

}  // namespace tarvo
