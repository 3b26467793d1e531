// A small JSON value with a strict parser and a compact writer, for the
// panel's own text formats (item definitions, logs) and the scenario runner.
// Plain C++ so that the parsers built on it can be fuzzed without Qt.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace panel::json {

class Json;
using JsonArray = std::vector<Json>;
// Objects keep their keys in insertion order, as they were written.
using JsonObject = std::vector<std::pair<std::string, Json>>;

class Json {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}                               // NOLINT(google-explicit-constructor)
  Json(bool b) : v_(b) {}                               // NOLINT(google-explicit-constructor)
  Json(double d) : v_(d) {}                             // NOLINT(google-explicit-constructor)
  Json(int i) : v_(static_cast<double>(i)) {}           // NOLINT(google-explicit-constructor)
  Json(std::int64_t i) : v_(static_cast<double>(i)) {}  // NOLINT(google-explicit-constructor)
  Json(std::string s) : v_(std::move(s)) {}             // NOLINT(google-explicit-constructor)
  Json(const char* s) : v_(std::string(s)) {}           // NOLINT(google-explicit-constructor)
  Json(JsonArray a) : v_(std::move(a)) {}               // NOLINT(google-explicit-constructor)
  Json(JsonObject o) : v_(std::move(o)) {}              // NOLINT(google-explicit-constructor)

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool isNull() const { return kind() == Kind::Null; }
  [[nodiscard]] bool isBool() const { return kind() == Kind::Bool; }
  [[nodiscard]] bool isNumber() const { return kind() == Kind::Number; }
  [[nodiscard]] bool isString() const { return kind() == Kind::String; }
  [[nodiscard]] bool isArray() const { return kind() == Kind::Array; }
  [[nodiscard]] bool isObject() const { return kind() == Kind::Object; }

  // Access; throw std::logic_error on the wrong kind.
  [[nodiscard]] bool asBool() const;
  [[nodiscard]] double asNumber() const;
  [[nodiscard]] const std::string& asString() const;
  [[nodiscard]] const JsonArray& asArray() const;
  [[nodiscard]] JsonArray& asArray();
  [[nodiscard]] const JsonObject& asObject() const;
  [[nodiscard]] JsonObject& asObject();

  // Object member by key, or null when absent (or not an object).
  [[nodiscard]] const Json* find(std::string_view key) const;
  // Sets (or appends) an object member; turns a null into an object.
  Json& set(std::string key, Json value);

  // Deep equality; numbers compare by value.
  bool operator==(const Json& o) const;

 private:
  std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject> v_;
};

struct ParseError {
  std::size_t offset = 0;  // byte offset of the fault in the input
  std::string message;
};

// Parses exactly one JSON value (blanks around it allowed). Depth is limited
// so that hostile input cannot exhaust the stack.
std::optional<Json> parse(std::string_view text, ParseError* error = nullptr);

// Parses one JSON value at the start of `text` and returns how many bytes it
// used (for texts that hold several values separated by blanks), or nullopt.
std::optional<std::pair<Json, std::size_t>> parsePrefix(std::string_view text, ParseError* error = nullptr);

// Compact text: no blanks; numbers in the shortest form that reads back to
// the same double; strings UTF-8 with the required escapes.
std::string write(const Json& j);

// A JSON Pointer (RFC 6901) lookup; null when the path does not exist.
const Json* pointer(const Json& root, std::string_view ptr);

}  // namespace panel::json
