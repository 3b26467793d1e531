// tarvo-panel audit verify|export: checks that the panel's audit trail is
// the one the panel wrote (every kept file, the chain of each line to the
// one before it) and writes the lines of a period for an auditor.
#pragma once

#include <string>

namespace panel::app {

// argv[0] is "audit"; `defaultPanel` is the panel project without --panel.
// verify: 0 every line fits, 1 a line does not (named), 2 wrong use or the
// trail could not be read. export: 0 written, 2 wrong use or not read.
int runAuditCommand(int argc, char** argv, const std::string& defaultPanel);

}  // namespace panel::app
