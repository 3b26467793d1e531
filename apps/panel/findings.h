// What `tarvo-panel --check` finds in a panel project: each finding names the
// file and line, what is wrong there and what the panel does instead. The
// kinds are listed in docs/panel-check.md.
#pragma once

#include <string>
#include <vector>

namespace panel::app {

struct Finding {
  std::string file;     // relative to the panel folder, with slashes ("Runtime/panel.ini")
  int line = 0;         // from 1; 0 for the file as a whole; the row's id in the preset database
  std::string kind;     // "unknown-key", "not-a-number", ...
  std::string what;     // what is wrong
  std::string instead;  // what the panel does instead
  int count = 1;        // how many times the same finding was met
};

// The findings in their first order, each repeat folded into the first of its
// kind, file, line and text (its count raised).
std::vector<Finding> folded(const std::vector<Finding>& found);

// "FILE:LINE: what; instead (N times)", one line.
std::string asText(const Finding& f);
// One JSON object on one line: file, line, kind, what, instead, count.
std::string asJson(const Finding& f);

}  // namespace panel::app
