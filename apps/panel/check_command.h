// `tarvo-panel --check`: the project's files checked by the panel's own
// readers, then the page started headless for each machine and resolution
// asked for, one cycle run, and what an operator would meet there listed.
#pragma once

#include <string>
#include <vector>

#include "findings.h"
#include "panel/host/panel_host.h"

namespace panel::app {

struct CheckRequest {
  host::Options options;  // the panel, module, machine, level, language, resolution, controller
  bool allMachines = false;
  bool allResolutions = false;
  bool json = false;
};

// Exit status: 0 nothing found, 1 findings, 2 the check could not run (no
// panel folder, no module, a controller that does not answer).
int runCheck(const CheckRequest& request);

// What the operator meets on the page as it stands: message boxes, reports,
// footer pictures not shown, items the runtime does not know.
std::vector<Finding> pageFindings(host::PanelHost& host);

// Why the page does not show the controller's values (a channel down or
// not answered); empty when every channel answers or there is no link.
std::string linkFailure(host::PanelHost& host);

}  // namespace panel::app
