/*
 * Converts between JSON and the runtime's values, and reads item definitions from text.
 * parseItemDefinitions goes line by line, hands what follows the separator to the JSON parser and
 * the result to valueFromJson, so a definition's type follows from how its number fits, not from a
 * declaration. A bad line costs only itself: parsing goes on, and the error is dropped when the
 * caller passes no list. The functions share no state.
 */
#include "panel/runtime/items.h"

#include <cmath>
#include <cstdint>

#include "panel/json/json.h"
#include "panel/runtime/texts.h"

namespace panel::runtime {

bool valueFromJson(const json::Json& j, tarvo::Value& out) {
  switch (j.type()) {
    case json::Json::value_t::null: out = tarvo::Value(); return true;
    case json::Json::value_t::boolean: out = tarvo::Value(j.get<bool>()); return true;
    case json::Json::value_t::string: out = tarvo::Value(j.get<std::string>()); return true;
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned:
    case json::Json::value_t::number_float: {
      const auto d = j.get<double>();
      // The test is on the number, not on its spelling: 5.0 becomes an Integer just like 5, 40000
      // a Long, and 3000000000 or 0.5 falls through to the Double below.
      if (std::isfinite(d) && d == std::floor(d)) {
        if (d >= -32768 && d <= 32767) {
          out = tarvo::Value(static_cast<std::int16_t>(d));
          return true;
        }
        if (d >= -2147483648.0 && d <= 2147483647.0) {
          out = tarvo::Value(static_cast<std::int32_t>(d));
          return true;
        }
      }
      out = tarvo::Value(d);
      return true;
    }
    case json::Json::value_t::array: {
      tarvo::Array a;
      a.reserve(j.size());
      for (const auto& e : j) {
        tarvo::Value v;
        // One object at any depth rejects the whole array; out is assigned only after the loop, so
        // it then keeps its old content.
        if (!valueFromJson(e, v)) return false;
        a.push_back(std::move(v));
      }
      out = tarvo::Value(std::move(a));
      return true;
    }
    case json::Json::value_t::object:
    case json::Json::value_t::binary:
    case json::Json::value_t::discarded: return false;
  }
  return false;
}

json::Json valueToJson(const tarvo::Value& v) {
  using T = tarvo::Value::Typ;
  switch (v.typ()) {
    // valueFromJson reads null back as Empty, so Null does not survive a round trip; nor does a
    // Double 5.0, which returns as an Integer.
    case T::Empty:
    case T::Null: return nullptr;
    case T::Boolean: return v.asBool();
    case T::Integer: return static_cast<int>(v.asInteger());
    case T::Long: return static_cast<std::int64_t>(v.asLong());
    case T::Single: return static_cast<double>(v.asSingle());
    case T::Double: return v.asDouble();
    case T::String: return v.asString();
    case T::Array: {
      json::Json a = json::Json::array();
      for (const auto& e : v.array()) a.push_back(valueToJson(e));
      return a;
    }
  }
  return nullptr;
}

std::vector<ItemDefinition> parseItemDefinitions(std::string_view text, std::vector<ItemFileError>* errors) {
  std::vector<ItemDefinition> out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNo = 0;
  while (!text.empty() || lineNo == 0) {
    ++lineNo;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') {
      if (text.empty()) break;
      continue;
    }
    auto fail = [&](std::string msg) {
      if (errors != nullptr) errors->push_back({lineNo, std::move(msg)});
    };
    // Both blanks are required: A=1 is an error, while a line starting with the separator gives an
    // empty name.
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos) {
      fail("expected NAME = VALUE");
    } else {
      // The name is taken as written: item names may hold blanks inside.
      const std::string_view name = trim(line.substr(0, eq));
      json::ParseError pe;
      const auto j = json::parse(line.substr(eq + 3), &pe);
      tarvo::Value v;
      if (name.empty()) {
        fail("empty item name");
      } else if (!j) {
        fail("value is not JSON: " + pe.message);
      } else if (!valueFromJson(*j, v)) {
        fail("an object is not an item value");
      } else {
        // A name defined twice yields two entries, in file order.
        out.push_back({std::string(name), std::move(v)});
      }
    }
    if (text.empty()) break;
  }
  return out;
}

}  // namespace panel::runtime
