// Tarvo: the rotation-rate page of one machine. It shows the machine's actual
// rates on up to two gauges, the rotation angle, the limit and up to 24
// setpoint rows, lets the operator edit setpoints through the input mask and
// the footer keys, and writes them to the machine's setpoint arrays.
//
// The class holds the member state (Mitglieder), the fixed child set
// (Kinder) and every handler and public method. The bodies live in the
// folders of their subsystem: control/ (lifecycle, start-up, layout, display
// start), exchange/ (reading, writing, live values), entry/ (operator entry),
// config/ (saving presets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo/control/api.h"
#include "tarvo/control/control_array.h"
#include "tarvo/platform/family.h"
#include "tarvo/platform/host.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/runtime.h"
#include "tarvo/state/members.h"
#include "tarvo/state/module.h"

namespace tarvo {

// The fixed child set, created with the control and kept for its life.
struct Kinder {
  platform::Header* Header = nullptr;
  platform::TextField* Überschrift = nullptr;
  platform::TextField* DrehwinkelBeschriftung = nullptr;
  platform::Label* Drehwinkel = nullptr;
  platform::Label* DrehwinkelEinheit = nullptr;
  platform::Fußzeile* Fußzeile = nullptr;
  platform::Eingabemaske* Eingabemaske = nullptr;
  platform::IniEingabe* IniEingabe = nullptr;
  platform::Timer* TimerZyklus = nullptr;
  platform::LangSelect* VWLanguage = nullptr;
  platform::VarServer* DrehzahlEmpfang = nullptr;
  platform::VarServer* DrehzahlEmpfang2 = nullptr;
  platform::VarServer* DrehwinkelEmpfang = nullptr;
  platform::VarServer* Grenze = nullptr;
  ControlArray<platform::VarIn> Sollwert{"Sollwert"};
  ControlArray<platform::TextField> Beschriftung{"Beschriftung"};
  ControlArray<platform::TextField> Einheit{"Einheit"};
  ControlArray<platform::Tacho, 2> Tacho{"Tacho"};
  ControlArray<platform::TextField, 2> BeschriftungAktuelleDrehzahl{"BeschriftungAktuelleDrehzahl"};
  ControlArray<platform::Feld, 2> Feld{"Feld"};
};

class Tarvo final : public ITarvo, public Mitglieder {
 public:
  // Creates the fixed child set through the container with its design
  // values and connects the handlers to the children's events.
  Tarvo(Module& m, platform::Container& container);
  ~Tarvo() override;

  // Lifecycle (control/).
  void UserControl_Initialize() override;
  void UserControl_Resize() override;
  void UserControl_Show() override;
  void UserControl_Terminate() override;
  void TimerZyklus_Timer();

  // _Tarvo, slot order.
  void FußzeileFreigabe(bool& Freigabe) override;                           // entry/
  void Rahmen(Value& x1, Value& y1, Value& x2, std::int16_t& y2) override;  // entry/
  void IniSchreiben() override;                                             // config/
  void EingabeDarstellen(bool& MitGruen) override;                          // entry/
  void WerteLesen() override;                                               // exchange/
  void WerteSchreiben() override;                                           // exchange/
  void WerteZykLesen() override;                                            // exchange/

  // Handlers of the children's events.
  void DrehzahlEmpfang_Change();    // exchange/
  void DrehzahlEmpfang2_Change();   // exchange/
  void DrehwinkelEmpfang_Change();  // exchange/
  void Grenze_Change();             // exchange/
  void Sollwert_MouseDown(std::int16_t Index, std::int16_t Button, std::int16_t Shift, float X,
                          float Y);              // entry/
  void Beschriftung_Click(std::int16_t Index);   // entry/
  void Einheit_Click(std::int16_t Index);        // entry/
  void Eingabemaske_EingabeAenderung();          // entry/
  void Eingabemaske_Eingabefertig();             // entry/
  void Fußzeile_TasteClick(std::int16_t Taste);  // entry/
  void IniEingabe_EingabeFertig();               // entry/
  void IniEingabe_LostFocus();                   // entry/
  // The input mask's change event as the mask raises it: the row the mask
  // works on counts as changed by the operator, then
  // Eingabemaske_EingabeAenderung runs. The control's own re-runs of that
  // handler (a finished entry, a failed accept) mark nothing.
  void MaskeGeaendert();  // entry/

  // Row r was changed by the operator through the input mask since the last
  // WerteLesen or WerteSchreiben that ended at rest: the accept takes its
  // field's value, every other row keeps the machine's.
  [[nodiscard]] bool zeileBearbeitet(int r) const { return bearbeitet_(r); }

  bool aufrufen(std::string_view methode, std::vector<Value>& args) override;
  bool aufrufen(platform::DispId id, std::vector<Value>& args) override;
  bool ausloesen(std::string_view name, std::vector<Value>& args) override;
  [[nodiscard]] const Mitglieder& mitglieder() const { return *this; }
  [[nodiscard]] const platform::ControlView& view() const override;  // control/view.cpp

  [[nodiscard]] Module& module() const { return *m_; }
  [[nodiscard]] platform::Container& container() const { return *container_; }
  [[nodiscard]] const Kinder& kinder() const { return k_; }

 private:
  void erzeugeKinder();
  void verbindeEreignisse();
  void trenneEreignisse();
  // The layout pass of the start-up (control/layout.cpp).
  void Layout(class Procedure& p);
  // The rows take their records from the loaded preset list and their
  // fields' limits from them (control/show.cpp); after a load.
  void VorgabenAnwenden(class Procedure& p);
  // Tells the operator that a row's limits were not saved, and why
  // (config/ini_schreiben.cpp).
  void MeldeNichtGespeichert(std::int32_t nummer, const std::string& beschreibung);
  // The end of WerteLesen and WerteSchreiben: at rest the operator's changes
  // are done with (written or discarded); a change that stays pending keeps
  // them for the next accept.
  void Abschliessen(class Procedure& p, bool aenderungBleibt);

  Module* m_;
  platform::Container* container_;
  // The host's copy of the members, filled anew by each view().
  mutable platform::ControlView view_;
  Kinder k_;
  // The rows the operator changed since the last read or write ended at
  // rest (zeileBearbeitet), and the row the input mask works on (0: none).
  Datenfeld<bool, 1, 28> bearbeitet_{};
  std::int16_t maskenZeile_ = 0;
  // The last IniSchreiben did not save the row's preset (it was put back).
  bool nichtGespeichert_ = false;
  // ... because the rows changed elsewhere: the rows hold the presets loaded
  // again, which the entry keeps instead of its own earlier values.
  bool neuGeladen_ = false;

 public:
  [[nodiscard]] bool vorgabeNichtGespeichert() const { return nichtGespeichert_; }
};

// The module's data copied into the host's view of it, kept in the module
// state (control/view.cpp).
const platform::ModuleView& moduleView(Module& m);

}  // namespace tarvo
