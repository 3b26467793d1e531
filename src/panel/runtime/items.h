// The panel project's item definitions (Runtime/items.txt) and the mapping
// between the runtime's values and JSON, shared by the definitions, the audit
// trail and the tools' state dumps.
//
// items.txt: one definition per line, NAME = VALUE, split at the first " = ";
// VALUE is a JSON value. Blank lines and lines beginning with "#" are skipped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/json/json_fwd.h"
#include "tarvo/platform/value.h"

namespace panel::runtime {

// JSON to a value: an integer within -32768..32767 is an Integer, any other
// integer within 32 bits a Long, every other number a Double; strings,
// true/false, null (Empty) and arrays of those. An object is not a value:
// returns false.
bool valueFromJson(const json::Json& j, tarvo::Value& out);
// A value as JSON: Empty and Null are null, a Single is printed as the value
// it holds (its nearest double), arrays as arrays.
json::Json valueToJson(const tarvo::Value& v);

struct ItemDefinition {
  std::string name;
  tarvo::Value value;
};

struct ItemFileError {
  int line = 0;  // from 1
  std::string message;
};

// Parses the text of an items file. Lines in error are skipped and listed.
std::vector<ItemDefinition> parseItemDefinitions(std::string_view text, std::vector<ItemFileError>* errors);

}  // namespace panel::runtime
