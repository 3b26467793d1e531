// The panel's JSON, for its own text formats (item definitions, logs) and the
// scenario runner: the ordered JSON value (objects keep their keys in the
// order they were written) with the few rules of our formats on top. Parsing
// is strict and refuses what a hand-written file must not hold (a key given
// twice, nesting deep enough to exhaust the stack); every number is read as
// a double, as the runtime's values take them. Writing is compact, with
// numbers in the shortest form that reads back to the same double. Plain C++
// so that the parsers built on it can be fuzzed without Qt.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panel/json/json_fwd.h"

namespace panel::json {

struct ParseError {
  std::size_t offset = 0;  // byte offset of the fault in the input
  std::string message;
  std::string duplicateKey;  // set when the text is JSON but an object holds this key twice
};

// Containers nest at most this deep.
inline constexpr int kMaxDepth = 200;

// Parses exactly one JSON value (blanks around it allowed).
std::optional<Json> parse(std::string_view text, ParseError* error = nullptr);

// Parses one JSON value at the start of `text` and returns how many bytes it
// used (for texts that hold several values separated by blanks), or nullopt.
std::optional<std::pair<Json, std::size_t>> parsePrefix(std::string_view text, ParseError* error = nullptr);

// Compact text: no blanks; numbers in the shortest form that reads back to
// the same double; strings with the required escapes, their bytes otherwise
// as they are.
std::string write(const Json& j);

// An object's member by key; null when absent or not an object.
const Json* member(const Json& object, std::string_view key);

// A JSON Pointer lookup; null when the pointer is malformed or leads nowhere.
const Json* pointer(const Json& root, std::string_view ptr);

}  // namespace panel::json
