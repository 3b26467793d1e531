// The control module's entry-point header: the control as its host sees it
// (the lifecycle events, the public methods of _Tarvo in their slot order,
// dispatch by name or id for hosts and tools that address members so, the
// views of the member and module state) and the C entry points through
// which a host that loaded the module checks the contract, creates the
// module state and the instances. Besides tarvo/platform/, this is the only
// header of the control that a host includes, and it includes nothing else
// of the control: the module's state is opaque to the host.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarvo/platform/contract_text.h"
#include "tarvo/platform/control_view.h"
#include "tarvo/platform/host.h"
#include "tarvo/platform/methods.h"
#include "tarvo/platform/value.h"

namespace tarvo {

// The module state, shared by every instance; the host only passes it on.
class Module;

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

  // The instance's members as they are now; the copy stays as it is until
  // the next call.
  [[nodiscard]] virtual const platform::ControlView& view() const = 0;
};

}  // namespace tarvo

// C entry points of the control module. The module is created once per
// process and shared by every instance; an instance's container must outlive it.
extern "C" {
int tarvo_api_version();
// The contract the module was built against (tarvo::kContractStamp).
std::uint64_t tarvo_contract_stamp();
tarvo::Module* tarvo_modul_neu(tarvo::platform::Plattform* plattform);
void tarvo_modul_loeschen(tarvo::Module* modul);
// The module's data as it is now; the copy, kept in the module state, stays
// as it is until the next call.
const tarvo::platform::ModuleView* tarvo_modul_ansicht(tarvo::Module* modul);
tarvo::ITarvo* tarvo_neu(tarvo::Module* modul, tarvo::platform::Container* container);
void tarvo_loeschen(tarvo::ITarvo* control);
}

namespace tarvo {
// Raised whenever ITarvo or an entry point changes.
inline constexpr int kApiVersion = 2;
// The contract between a host and the module: the interface version, the
// views' layout and the text of the contract's headers. A host refuses a
// module built against another one.
inline constexpr std::uint64_t kContractStamp =
    platform::stamp::of(platform::kViewStamp, kApiVersion, platform::kContractTextStamp);
}  // namespace tarvo
