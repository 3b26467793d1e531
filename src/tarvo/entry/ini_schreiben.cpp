// Saving the selected row's preset: adjusted to the machine's limit, put
// back into the loaded list, applied to the row's field as its input limits
// and written with all loaded presets to the preset database.
//
// A save that does not reach the database (locked by another panel,
// read-only, disk full, or presets that never loaded) puts the loaded list
// back as it was and tells the operator, so the panel never enforces limits
// that will be gone after the next start.
#include <utility>

#include "tarvo/config/presets.h"
#include "tarvo/control/tarvo.h"
#include "tarvo/platform/database.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"
#include "tarvo/services/procedure.h"

namespace tarvo {

namespace {

// The operator's texts of a failed save: the panel's language texts of these
// keys, or the English stand-ins when the panel project has none.
struct Text {
  const char* schluessel;
  const char* ersatz;
};
constexpr Text kNichtGespeichert{"Standard.15010", "The limits were not saved."};
constexpr Text kGrundGesperrt{"Standard.15011", "The preset database is in use by another panel."};
constexpr Text kGrundNurLesen{"Standard.15012", "The preset database is read-only."};
constexpr Text kGrundDiskVoll{"Standard.15013", "The disk of the preset database is full."};
constexpr Text kGrundNichtGeladen{"Standard.15014", "The presets could not be loaded when the page opened."};
constexpr Text kGrundAnders{"Standard.15015", "The preset database reports: %1"};
constexpr Text kGrundAnderswo{"Standard.15016",
                              "The limits were changed elsewhere; the presets have been loaded again."};

// Not a database failure: nothing was loaded, so there is nothing to save into.
constexpr std::int32_t kNichtGeladen = 0;

}  // namespace

void Tarvo::MeldeNichtGespeichert(std::int32_t nummer, const std::string& beschreibung) {
  const auto text = [this](const Text& t) {
    std::string s;
    try {
      if (k_.VWLanguage != nullptr) s = k_.VWLanguage->text(t.schluessel);
    } catch (const Failure&) {
    }
    return s.empty() ? std::string(t.ersatz) : s;
  };
  const Text* grund = &kGrundAnders;
  switch (nummer) {
    case kNichtGeladen: grund = &kGrundNichtGeladen; break;
    case fehler::Gesperrt: grund = &kGrundGesperrt; break;
    case fehler::NurLesen: grund = &kGrundNurLesen; break;
    case fehler::DiskVoll: grund = &kGrundDiskVoll; break;
    case fehler::AnderswoGeaendert: grund = &kGrundAnderswo; break;
    default: break;
  }
  std::string warum = text(*grund);
  if (const auto at = warum.find("%1"); at != std::string::npos) warum.replace(at, 2, beschreibung);
  m_->plattform().messageBox().show(text(kNichtGespeichert) + "\n" + warum);
}

void Tarvo::IniSchreiben() {
  Procedure p{*m_, "IniSchreiben"};
  const int r = AktSollwert;
  nichtGespeichert_ = false;
  neuGeladen_ = false;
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
  if (pos <= 0) {
    // A row without a preset in a database that loaded is no failure:
    // nothing changes, nothing is saved. Without a loaded database the
    // edit of a real row cannot be kept.
    if (m_->VorgabenNichtGeladen && elementNr >= 0) {
      nichtGespeichert_ = true;
      p.step([&] { MeldeNichtGespeichert(kNichtGeladen, {}); });
    }
    return;
  }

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

  Vorgabe listeVorher;
  bool kopiert = false;
  p.step([&] {
    if (static_cast<std::size_t>(pos) > m_->VorgabenListe.size()) throw Failure(fehler::Index);
    Vorgabe& eintrag = m_->VorgabenListe[static_cast<std::size_t>(pos - 1)];
    listeVorher = eintrag;
    eintrag = Vorgaben(r);
    kopiert = true;
  });
  p.step([&] { k_.Sollwert(r).setLowerLimit(Str(Vorgaben(r).Min)); });
  p.step([&] { k_.Sollwert(r).setUpperLimit(Str(Vorgaben(r).Max)); });
  Speicherung s;
  p.step([&] { s = INI_Datenbank_Schreiben(*m_, OcxName + "\\" + OcxName + ".mdb", "alle"); });
  if (!s.gespeichert) {
    // Nothing reached the file: the list keeps what the file holds, so a
    // later save of another row does not write this edit after all.
    nichtGespeichert_ = true;
    if (s.nummer == fehler::AnderswoGeaendert) {
      // Another panel changed the rows since they were loaded: the save
      // has loaded them again, and every row takes what the file holds now,
      // so that no later save writes this panel's older values over them.
      neuGeladen_ = true;
      p.step([&] { VorgabenAnwenden(p); });
    } else if (kopiert) {
      m_->VorgabenListe[static_cast<std::size_t>(pos - 1)] = std::move(listeVorher);
    }
    p.step([&] { MeldeNichtGespeichert(s.nummer, s.beschreibung); });
  }
}

}  // namespace tarvo
