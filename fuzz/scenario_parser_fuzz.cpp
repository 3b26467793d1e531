// Scenario files come from panel engineers and from CI checkouts: the parser
// must refuse anything malformed with a ScenarioError and never crash. An
// include is served from the input itself, so nesting and cycles are reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "panel/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const panel::scenario::Reader reader =
      [&text](const std::filesystem::path& p) -> std::optional<std::string> {
    if (p.filename() == "missing.scn") return std::nullopt;
    return text;
  };
  try {
    const auto cmds = panel::scenario::parseText(text, "fuzz.scn", reader);
    for (const auto& c : cmds) {
      if (c.word.empty() || panel::scenario::findCommand(c.word) == nullptr) __builtin_trap();
      for (const auto& a : c.args) {
        // Every argument reads back as itself and equals itself.
        const auto again = panel::json::parse(panel::json::write(a));
        if (!again || !panel::scenario::sameValue(a, *again)) __builtin_trap();
      }
    }
  } catch (const panel::scenario::ScenarioError& e) {
    if (e.reason().empty()) __builtin_trap();
  }
  return 0;
}
