// The panel's JSON value declared only, for headers that name it without
// using it (the value's whole definition is heavy to compile).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace panel::json {

// Objects keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

}  // namespace panel::json
