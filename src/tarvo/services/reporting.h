// Error reporting: every failing step of a procedure ends in one report to
// the error server, with the procedure's report name in a fixed message
// layout. The server is created by the first report and closed when an
// instance ends after at least one report.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

class Module;

// The text of one report: "###U:" U "### ###B:" B "### ###F:" F "###" name.
std::string meldungsText(const Module& m, std::string_view reportName);

// Forwards one report to the error server, creating the server when none is
// held. Raises Failure when the server cannot be created or its call fails;
// the count then does not grow.
void ErrMessage(Module& m, double number, const std::string& description, const std::string& source,
                const std::string& reportName);

// The termination's step: when reports were made, tell the server to close
// and release it. The count is not reset.
void ErrServerSchliessen(Module& m);

}  // namespace tarvo
