// Shared set-up of the component tests: the test support's QApplication and
// scratch folder, and helpers to read files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/qt_app.h"
#include "support/scratch_folder.h"

namespace panel::test {

using tarvo::test::qtApp;
using tarvo::test::runEvents;
using tarvo::test::ScratchFolder;
using tarvo::test::WithQt;

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> readLines(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(readFile(p));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace panel::test
