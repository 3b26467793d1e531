// The file checks of `tarvo-panel --check`: what the panel and the control
// read from the project's files, read by the panel's own readers, and what
// of it would change the page without a message box: an unknown key, a
// number that is none, a flag that is neither TRUE nor FALSE, a language
// without texts, bad lines of the item, user and channel files, missing
// pictures, presets beyond their absolute bounds.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "findings.h"

namespace panel::app {

struct ProjectFacts {
  std::filesystem::path panelDir;
  // The control's name: its INI file is <ocx>/<ocx>.ini, its pictures <ocx>/<ocx>_<width>.bmp.
  std::string ocx = "Tarvo";
  int machines = 1;                       // parameter<.maschinenanzahl>
  std::vector<int> resolutions;           // the widths the pictures are checked at
  std::vector<int> levels;                // the access levels the level key's picture is shown for
  std::string language;                   // the language the page starts in
  std::vector<std::string> designations;  // parameter<.maschinenbez_n> of machine n = 1, 2, ...
  // The full name the control opens for one of its file names (backslashes).
  std::function<std::string(const std::string&)> fullName;
};

// Every finding of the project's files.
std::vector<Finding> checkProjectFiles(const ProjectFacts& facts);

// The known name nearest to `name` (letter case ignored), when it is within
// two edits of it; empty otherwise.
std::string nearestName(const std::string& name, const std::vector<std::string>& known);

}  // namespace panel::app
