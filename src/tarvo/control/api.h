// The control module's entry-point header: the control as its host sees it
// (the lifecycle events, the public methods of _Tarvo in their slot order,
// dispatch by name or id for hosts and tools that address members so, read
// access to the member and module state) and the C entry points through
// which a host that loaded the module creates the module state and the
// instances. Besides tarvo/platform/, this is the only header of the control
// that a host includes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarvo/platform/host.h"
#include "tarvo/platform/methods.h"
#include "tarvo/platform/value.h"
#include "tarvo/state/members.h"
#include "tarvo/state/module.h"

namespace tarvo {

class ITarvo {
 public:
  ITarvo() = default;
  ITarvo(const ITarvo&) = delete;
  ITarvo& operator=(const ITarvo&) = delete;
  virtual ~ITarvo() = default;

  // Lifecycle events, raised by the host in this order: Initialize, Resize
  // (whenever the size changes), Show (each time it is shown), Terminate.
  virtual void UserControl_Initialize() = 0;
  virtual void UserControl_Resize() = 0;
  virtual void UserControl_Show() = 0;
  virtual void UserControl_Terminate() = 0;

  // _Tarvo, slot order.
  virtual void FußzeileFreigabe(bool& Freigabe) = 0;
  virtual void Rahmen(Value& x1, Value& y1, Value& x2, std::int16_t& y2) = 0;
  virtual void IniSchreiben() = 0;
  virtual void EingabeDarstellen(bool& MitGruen) = 0;
  virtual void WerteLesen() = 0;
  virtual void WerteSchreiben() = 0;
  virtual void WerteZykLesen() = 0;

  // Calls a public method by name (or its dispatch id) with its arguments,
  // converted as a late-bound call converts them. False when there is no such
  // method or the arguments do not fit it.
  virtual bool aufrufen(std::string_view methode, std::vector<Value>& args) = 0;
  virtual bool aufrufen(platform::DispId id, std::vector<Value>& args) = 0;
  // Runs one of the control's event handlers by its name, as if its
  // component had raised it. False when there is no such handler or the
  // arguments do not fit it.
  virtual bool ausloesen(std::string_view handler, std::vector<Value>& args) = 0;

  [[nodiscard]] virtual const Mitglieder& mitglieder() const = 0;
};

}  // namespace tarvo

// C entry points of the control module. The module is created once per
// process and shared by every instance; an instance's container must outlive it.
extern "C" {
int tarvo_api_version();
tarvo::Module* tarvo_modul_neu(tarvo::platform::Plattform* plattform);
void tarvo_modul_loeschen(tarvo::Module* modul);
tarvo::ITarvo* tarvo_neu(tarvo::Module* modul, tarvo::platform::Container* container);
void tarvo_loeschen(tarvo::ITarvo* control);
}

namespace tarvo {
inline constexpr int kApiVersion = 1;
}
