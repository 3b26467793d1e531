// Late-bound access to the control: public methods by name or dispatch id,
// event handlers by name. Arguments are converted as a late-bound call
// converts them; a conversion that fails is the caller's error and the
// method is not run.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "tarvo/control/tarvo.h"
#include "tarvo/platform/methods.h"

namespace tarvo {

namespace {

// Runs one conversion step and turns a Failure into false, so the callers below can refuse the
// call before the method starts. Other exception types pass through.
template <class F>
bool umgewandelt(F&& f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

using Ohne = void (Tarvo::*)();
// The handler name and the method name need not agree: Eingabemaske_EingabeAenderung runs
// MaskeGeaendert. A new entry here also needs the array size raised.
constexpr std::array<std::pair<std::string_view, Ohne>, 13> kOhne = {{
    {handler::UserControl_Initialize, &Tarvo::UserControl_Initialize},
    {handler::UserControl_Resize, &Tarvo::UserControl_Resize},
    {handler::UserControl_Show, &Tarvo::UserControl_Show},
    {handler::UserControl_Terminate, &Tarvo::UserControl_Terminate},
    {handler::TimerZyklus_Timer, &Tarvo::TimerZyklus_Timer},
    {handler::DrehzahlEmpfang_Change, &Tarvo::DrehzahlEmpfang_Change},
    {handler::DrehzahlEmpfang2_Change, &Tarvo::DrehzahlEmpfang2_Change},
    {handler::DrehwinkelEmpfang_Change, &Tarvo::DrehwinkelEmpfang_Change},
    {handler::Grenze_Change, &Tarvo::Grenze_Change},
    {handler::Eingabemaske_EingabeAenderung, &Tarvo::MaskeGeaendert},
    {handler::Eingabemaske_Eingabefertig, &Tarvo::Eingabemaske_Eingabefertig},
    {handler::IniEingabe_EingabeFertig, &Tarvo::IniEingabe_EingabeFertig},
    {handler::IniEingabe_LostFocus, &Tarvo::IniEingabe_LostFocus},
}};

using MitIndex = void (Tarvo::*)(std::int16_t);
constexpr std::array<std::pair<std::string_view, MitIndex>, 3> kMitIndex = {{
    {handler::Beschriftung_Click, &Tarvo::Beschriftung_Click},
    {handler::Einheit_Click, &Tarvo::Einheit_Click},
    {handler::Fußzeile_TasteClick, &Tarvo::Fußzeile_TasteClick},
}};

// Every handler that the platform's table names is dispatched here, and no other.
constexpr bool alleHandlerVerteilt() {
  const auto verteilt = [](std::string_view name) {
    const auto heisst = [name](const auto& eintrag) { return eintrag.first == name; };
    return name == handler::Sollwert_MouseDown || std::ranges::any_of(kOhne, heisst) ||
           std::ranges::any_of(kMitIndex, heisst);
  };
  // The first test finds each platform name here; the equal count, 13 + 3 + 1 = 17, then leaves no
  // room for an extra one as long as no name is listed twice. A mismatch stops the build at the
  // static_assert.
  return std::ranges::all_of(platform::kHandler, verteilt) &&
         kOhne.size() + kMitIndex.size() + 1 == platform::kHandler.size();
}
static_assert(alleHandlerVerteilt());

}  // namespace

// Only maps the name to its id; the overload below checks the arguments, so both ways of calling
// accept and refuse the same ones. An unknown name gives false.
bool Tarvo::aufrufen(std::string_view methode, std::vector<Value>& args) {
  const auto id = platform::dispIdVon(methode);
  return id.has_value() && aufrufen(*id, args);
}

// False means that no method was run. A Failure thrown by the method itself is not caught here and
// reaches the caller, unlike one from converting an argument.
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
      // The count is tested first, so args[0] is never read from an empty vector. The method gets
      // the local b by reference: what it assigns there does not come back in args.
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
      // The first three arguments are the caller's own Values, so changes Rahmen makes to them
      // show in args; a change to y2 stays in the local copy.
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

// Names are compared exactly, letter case included.
bool Tarvo::ausloesen(std::string_view name, std::vector<Value>& args) {
  for (const auto& [n, methode] : kOhne) {
    if (n == name) {
      if (!args.empty()) return false;
      (this->*methode)();
      return true;
    }
  }

  for (const auto& [n, methode] : kMitIndex) {
    if (n == name) {
      std::int16_t i = 0;
      if (args.size() != 1 || !umgewandelt([&] { i = CInt(args[0]); })) return false;
      (this->*methode)(i);
      return true;
    }
  }

  // Its signature fits neither table, hence this branch and the 1 added in the count of
  // alleHandlerVerteilt.
  if (name == handler::Sollwert_MouseDown) {
    // The index alone, or the index with button, shift state and position.
    if (args.size() != 1 && args.size() != 5) return false;
    std::int16_t index = 0;
    std::int16_t button = 0;
    std::int16_t shift = 0;
    float x = 0;
    float y = 0;
    // All conversions share one step: if y fails, the handler does not run although index was
    // already converted. With the index alone, button, shift, x and y stay 0.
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
