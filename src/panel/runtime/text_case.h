// The one case folding of the panel's names and keys: file names, INI keys
// and values, SQL words, markup names. ASCII only, whatever the process's
// locale, so that a name compares the same on every panel; bytes of UTF-8
// sequences stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace panel::runtime {

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace panel::runtime
