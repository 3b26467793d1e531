// Fuzzes the readers of the panel project's item definitions
// (Runtime/items.txt) and language texts (Runtime/texts_<lang>.txt).
//
// Input layout: one byte that picks the reader (even: items, odd: texts),
// then the file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "panel/runtime/items.h"
#include "panel/runtime/texts.h"

namespace {

// The number of lines the readers see: LF ends a line, a last line without
// one counts too.
std::size_t lineCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n + (text.empty() || text.back() == '\n' ? 0 : 1);
}

void items(std::string_view text) {
  std::vector<panel::runtime::ItemFileError> errors;
  const auto defs = panel::runtime::parseItemDefinitions(text, &errors);
  const std::size_t lines = lineCount(text);
  // Each line gives a definition, an error or nothing.
  if (defs.size() + errors.size() > lines) std::abort();
  int last = 0;
  for (const auto& e : errors) {
    // Errors name their line, in order, and say what is wrong.
    if (e.line < 1 || static_cast<std::size_t>(e.line) > lines || e.line <= last || e.message.empty())
      std::abort();
    last = e.line;
  }
  for (const auto& d : defs) {
    if (d.name.empty() || d.name.find('\n') != std::string::npos) std::abort();
  }
  // Without a list of errors the definitions are the same.
  if (panel::runtime::parseItemDefinitions(text, nullptr).size() != defs.size()) std::abort();
}

void texts(std::string_view text) {
  const auto map = panel::runtime::parseTexts(text);
  if (map.size() > lineCount(text)) std::abort();
  for (const auto& [key, value] : map) {
    // A key never holds a line end; a text never holds LF.
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) std::abort();
  }
  if (panel::runtime::parseTexts(text) != map) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1U) == 0) {
    items(text);
  } else {
    texts(text);
  }
  return 0;
}
