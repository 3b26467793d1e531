// The parts of a PanelHost, for tools that need more than its interface
// (the scenario runner's state dump reads the runtime and the container).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "panel/host/container.h"
#include "panel/host/module_loader.h"
#include "panel/host/panel_host.h"
#include "panel/host/platform.h"

namespace panel::errors {
class ErrorServer;
}
namespace panel::family {
class Environment;
}
namespace panel::runtime {
class Runtime;
}

namespace panel::host {

class PanelHostImpl {
 public:
  explicit PanelHostImpl(Options o);
  PanelHostImpl(const PanelHostImpl&) = delete;
  PanelHostImpl& operator=(const PanelHostImpl&) = delete;
  ~PanelHostImpl();

  void destroyInstance();
  void processEvents();

  [[nodiscard]] runtime::Runtime& runtime() { return *rt_; }
  [[nodiscard]] family::Environment& environment() { return *env_; }
  // The container of the current instance; null when none.
  [[nodiscard]] PanelContainer* container() { return container_.get(); }
  // "ok", "unavailable" (no server can be created from now on) or
  // "failing" (every report fails from now on).
  void setErrorServerMode(const std::string& mode);

  Options options;
  HostMessageBox box;
  std::vector<Drawing> drawings;
  std::unique_ptr<ModuleLoader> loader;
  std::unique_ptr<runtime::Runtime> rt_;
  std::shared_ptr<family::Environment> env_;
  std::unique_ptr<errors::ErrorServer> panelErrors;
  std::shared_ptr<HostErrorServer> hostErrors;
  std::unique_ptr<HostPlattform> plattform;
  tarvo::Module* module = nullptr;
  std::unique_ptr<PanelContainer> container_;
  tarvo::ITarvo* control = nullptr;
  std::unique_ptr<machine::SimulatedMachine> sim;
};

}  // namespace panel::host
