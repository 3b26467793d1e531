// Late-bound access to the control: public methods by name or dispatch id,
// event handlers by name. Arguments are converted as a late-bound call
// converts them; a conversion that fails is the caller's error and the
// method is not run.
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "tarvo/control/tarvo.h"

namespace tarvo {

namespace {

template <class F>
bool umgewandelt(F&& f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

std::optional<platform::DispId> idVon(std::string_view methode) {
  static constexpr std::array<std::pair<std::string_view, platform::DispId>, 7> kMethoden = {{
      {"FußzeileFreigabe", dispid::FußzeileFreigabe},
      {"Rahmen", dispid::Rahmen},
      {"IniSchreiben", dispid::IniSchreiben},
      {"EingabeDarstellen", dispid::EingabeDarstellen},
      {"WerteLesen", dispid::WerteLesen},
      {"WerteSchreiben", dispid::WerteSchreiben},
      {"WerteZykLesen", dispid::WerteZykLesen},
  }};
  for (const auto& [name, id] : kMethoden) {
    if (name == methode) return id;
  }
  return std::nullopt;
}

}  // namespace

bool Tarvo::aufrufen(std::string_view methode, std::vector<Value>& args) {
  const auto id = idVon(methode);
  return id.has_value() && aufrufen(*id, args);
}

bool Tarvo::aufrufen(platform::DispId id, std::vector<Value>& args) {
  const auto ohneArgumente = [&](void (Tarvo::*methode)()) {
    if (!args.empty()) return false;
    (this->*methode)();
    return true;
  };
  switch (id) {
    case dispid::FußzeileFreigabe:
    case dispid::EingabeDarstellen: {
      bool b = false;
      if (args.size() != 1 || !umgewandelt([&] { b = CBool(args[0]); })) return false;
      if (id == dispid::FußzeileFreigabe) {
        FußzeileFreigabe(b);
      } else {
        EingabeDarstellen(b);
      }
      return true;
    }
    case dispid::Rahmen: {
      std::int16_t y2 = 0;
      if (args.size() != 4 || !umgewandelt([&] { y2 = CInt(args[3]); })) return false;
      Rahmen(args[0], args[1], args[2], y2);
      return true;
    }
    case dispid::IniSchreiben: return ohneArgumente(&Tarvo::IniSchreiben);
    case dispid::WerteLesen: return ohneArgumente(&Tarvo::WerteLesen);
    case dispid::WerteSchreiben: return ohneArgumente(&Tarvo::WerteSchreiben);
    case dispid::WerteZykLesen: return ohneArgumente(&Tarvo::WerteZykLesen);
    default: return false;
  }
}

bool Tarvo::ausloesen(std::string_view handler, std::vector<Value>& args) {
  using Ohne = void (Tarvo::*)();
  static constexpr std::array<std::pair<std::string_view, Ohne>, 13> kOhne = {{
      {"UserControl_Initialize", &Tarvo::UserControl_Initialize},
      {"UserControl_Resize", &Tarvo::UserControl_Resize},
      {"UserControl_Show", &Tarvo::UserControl_Show},
      {"UserControl_Terminate", &Tarvo::UserControl_Terminate},
      {"TimerZyklus_Timer", &Tarvo::TimerZyklus_Timer},
      {"DrehzahlEmpfang_Change", &Tarvo::DrehzahlEmpfang_Change},
      {"DrehzahlEmpfang2_Change", &Tarvo::DrehzahlEmpfang2_Change},
      {"DrehwinkelEmpfang_Change", &Tarvo::DrehwinkelEmpfang_Change},
      {"Grenze_Change", &Tarvo::Grenze_Change},
      {"Eingabemaske_EingabeAenderung", &Tarvo::Eingabemaske_EingabeAenderung},
      {"Eingabemaske_Eingabefertig", &Tarvo::Eingabemaske_Eingabefertig},
      {"IniEingabe_EingabeFertig", &Tarvo::IniEingabe_EingabeFertig},
      {"IniEingabe_LostFocus", &Tarvo::IniEingabe_LostFocus},
  }};
  for (const auto& [name, methode] : kOhne) {
    if (name == handler) {
      if (!args.empty()) return false;
      (this->*methode)();
      return true;
    }
  }

  using MitIndex = void (Tarvo::*)(std::int16_t);
  static constexpr std::array<std::pair<std::string_view, MitIndex>, 3> kMitIndex = {{
      {"Beschriftung_Click", &Tarvo::Beschriftung_Click},
      {"Einheit_Click", &Tarvo::Einheit_Click},
      {"Fußzeile_TasteClick", &Tarvo::Fußzeile_TasteClick},
  }};
  for (const auto& [name, methode] : kMitIndex) {
    if (name == handler) {
      std::int16_t i = 0;
      if (args.size() != 1 || !umgewandelt([&] { i = CInt(args[0]); })) return false;
      (this->*methode)(i);
      return true;
    }
  }

  if (handler == "Sollwert_MouseDown") {
    // The index alone, or the index with button, shift state and position.
    if (args.size() != 1 && args.size() != 5) return false;
    std::int16_t index = 0;
    std::int16_t button = 0;
    std::int16_t shift = 0;
    float x = 0;
    float y = 0;
    if (!umgewandelt([&] {
          index = CInt(args[0]);
          if (args.size() == 5) {
            button = CInt(args[1]);
            shift = CInt(args[2]);
            x = CSng(args[3]);
            y = CSng(args[4]);
          }
        })) {
      return false;
    }
    Sollwert_MouseDown(index, button, shift, x, y);
    return true;
  }
  return false;
}

}  // namespace tarvo
