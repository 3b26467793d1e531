// The control's late-bound surface: the public methods of _Tarvo in slot
// order with their dispatch ids, and the event handlers a host or a tool may
// run by name. The control dispatches on these names; a host or a script
// checks a name against them before it calls.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "tarvo/platform/control.h"

// Dispatch ids of _Tarvo, in slot order.
namespace tarvo::dispid {
inline constexpr platform::DispId FußzeileFreigabe = 0x60030000;
inline constexpr platform::DispId Rahmen = 0x60030001;
inline constexpr platform::DispId IniSchreiben = 0x60030002;
inline constexpr platform::DispId EingabeDarstellen = 0x60030003;
inline constexpr platform::DispId WerteLesen = 0x60030004;
inline constexpr platform::DispId WerteSchreiben = 0x60030005;
inline constexpr platform::DispId WerteZykLesen = 0x60030006;
}  // namespace tarvo::dispid

// The event handlers by name.
namespace tarvo::handler {
inline constexpr std::string_view UserControl_Initialize = "UserControl_Initialize";
inline constexpr std::string_view UserControl_Resize = "UserControl_Resize";
inline constexpr std::string_view UserControl_Show = "UserControl_Show";
inline constexpr std::string_view UserControl_Terminate = "UserControl_Terminate";
inline constexpr std::string_view TimerZyklus_Timer = "TimerZyklus_Timer";
inline constexpr std::string_view DrehzahlEmpfang_Change = "DrehzahlEmpfang_Change";
inline constexpr std::string_view DrehzahlEmpfang2_Change = "DrehzahlEmpfang2_Change";
inline constexpr std::string_view DrehwinkelEmpfang_Change = "DrehwinkelEmpfang_Change";
inline constexpr std::string_view Grenze_Change = "Grenze_Change";
// The index alone, or the index with button, shift state and position.
inline constexpr std::string_view Sollwert_MouseDown = "Sollwert_MouseDown";
inline constexpr std::string_view Beschriftung_Click = "Beschriftung_Click";
inline constexpr std::string_view Einheit_Click = "Einheit_Click";
inline constexpr std::string_view Eingabemaske_EingabeAenderung = "Eingabemaske_EingabeAenderung";
inline constexpr std::string_view Eingabemaske_Eingabefertig = "Eingabemaske_Eingabefertig";
inline constexpr std::string_view Fußzeile_TasteClick = "Fußzeile_TasteClick";
inline constexpr std::string_view IniEingabe_EingabeFertig = "IniEingabe_EingabeFertig";
inline constexpr std::string_view IniEingabe_LostFocus = "IniEingabe_LostFocus";
}  // namespace tarvo::handler

namespace tarvo::platform {

struct Methode {
  std::string_view name;
  DispId id;
};

// The public methods of _Tarvo, in slot order.
inline constexpr std::array<Methode, 7> kMethoden = {{
    {"FußzeileFreigabe", dispid::FußzeileFreigabe},
    {"Rahmen", dispid::Rahmen},
    {"IniSchreiben", dispid::IniSchreiben},
    {"EingabeDarstellen", dispid::EingabeDarstellen},
    {"WerteLesen", dispid::WerteLesen},
    {"WerteSchreiben", dispid::WerteSchreiben},
    {"WerteZykLesen", dispid::WerteZykLesen},
}};

// The control's event handlers.
inline constexpr std::array<std::string_view, 17> kHandler = {
    handler::UserControl_Initialize,
    handler::UserControl_Resize,
    handler::UserControl_Show,
    handler::UserControl_Terminate,
    handler::TimerZyklus_Timer,
    handler::DrehzahlEmpfang_Change,
    handler::DrehzahlEmpfang2_Change,
    handler::DrehwinkelEmpfang_Change,
    handler::Grenze_Change,
    handler::Sollwert_MouseDown,
    handler::Beschriftung_Click,
    handler::Einheit_Click,
    handler::Eingabemaske_EingabeAenderung,
    handler::Eingabemaske_Eingabefertig,
    handler::Fußzeile_TasteClick,
    handler::IniEingabe_EingabeFertig,
    handler::IniEingabe_LostFocus,
};

// The dispatch id of the public method `name` (exact spelling), if there is one.
constexpr std::optional<DispId> dispIdVon(std::string_view name) {
  for (const Methode& m : kMethoden) {
    if (m.name == name) return m.id;
  }
  return std::nullopt;
}

constexpr bool istHandler(std::string_view name) {
  return std::find(kHandler.begin(), kHandler.end(), name) != kHandler.end();
}

}  // namespace tarvo::platform
