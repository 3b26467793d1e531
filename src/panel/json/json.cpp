#include "panel/json/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace panel::json {

namespace {

// A character iterator that notes how far the parser has read, so that a
// fault found by the parser callback is given its offset as well.
class Reading {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Reading() = default;
  Reading(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

  reference operator*() const { return *at_; }
  Reading& operator++() {
    ++at_;
    if (furthest_ != nullptr && at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  Reading operator++(int) {
    Reading before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Reading& o) const { return at_ == o.at_; }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

// A fault the callback found; it ends the parse.
struct Refused {
  std::string message;
};

// The callback's checks: the depth, and the keys of the objects open now.
class Checks {
 public:
  // `read` tells the offset of the byte last read.
  explicit Checks(std::function<std::size_t()> read) : read_(std::move(read)) {}

  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
        tooDeep(depth);
        keys_.emplace_back();
        break;
      case Event::array_start: tooDeep(depth); break;
      case Event::key:
        // Reported once the text has proved to be JSON, as a syntax fault
        // further on is the plainer message.
        if (!keys_.back().insert(parsed.get<std::string>()).second && !duplicate_) {
          duplicate_ = parsed.get<std::string>();
          duplicateAt_ = read_();
        }
        break;
      case Event::object_end: keys_.pop_back(); break;
      case Event::array_end: break;
      case Event::value:
        tooDeep(depth);
        if (parsed.is_number() && !parsed.is_number_float()) parsed = parsed.get<double>();
        break;
    }
    return true;
  }

  [[nodiscard]] const std::optional<std::string>& duplicate() const { return duplicate_; }
  [[nodiscard]] std::size_t duplicateAt() const { return duplicateAt_; }

 private:
  static void tooDeep(int depth) {
    if (depth > kMaxDepth) throw Refused{"nesting too deep"};
  }

  std::function<std::size_t()> read_;
  std::vector<std::set<std::string>> keys_;
  std::optional<std::string> duplicate_;
  std::size_t duplicateAt_ = 0;
};

// Where the JSON value at the start of `s` ends, found by its quotes and
// brackets, so that the parser reads it whole. A value that does not close
// runs to the end, where the parser names what is missing; a bare value ends
// at a blank or at what cannot be part of it.
std::size_t valueExtent(std::string_view s) {
  if (s.empty()) return 0;
  if (s.front() != '"' && s.front() != '[' && s.front() != '{') {
    const std::size_t end = s.find_first_of(" \t\r\n\"[]{},:");
    return end == std::string_view::npos ? s.size() : std::max<std::size_t>(end, 1);
  }
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

void writeString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 8> b{};
          std::snprintf(b.data(), b.size(), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += b.data();
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void writeValue(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      // Whole numbers too are written as the double they stand for.
      const double d = j.get<double>();
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      std::array<char, 32> b{};
      const auto r = std::to_chars(b.data(), b.data() + b.size(), d);
      out.append(b.data(), r.ptr);
      break;
    }
    case Json::value_t::string: writeString(out, j.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& e : j) {
        if (!first) out.push_back(',');
        first = false;
        writeValue(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : j.items()) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, key);
        out.push_back(':');
        writeValue(out, value);
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

std::optional<Json> parse(std::string_view text, ParseError* error) {
  const char* const begin = text.data();
  const char* furthest = begin;
  auto fail = [&](std::size_t offset, std::string message) -> std::optional<Json> {
    if (error != nullptr) {
      error->offset = std::min(offset, text.size());
      error->message = std::move(message);
    }
    return std::nullopt;
  };
  auto readSoFar = [&] { return furthest > begin ? static_cast<std::size_t>(furthest - begin - 1) : 0; };
  // A byte-order mark belongs to a file, not to a value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail(0, "unexpected byte-order mark");
  Checks checks(readSoFar);
  Json j;
  try {
    j = Json::parse(Reading(begin, &furthest), Reading(begin + text.size(), nullptr), std::ref(checks));
  } catch (const Refused& r) {
    return fail(readSoFar(), r.message);
  } catch (const Json::parse_error& e) {
    std::string message = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ...": the
    // line and column say nothing a byte offset does not.
    if (const auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
    return fail(e.byte > 0 ? e.byte - 1 : 0, std::move(message));
  } catch (const Json::exception& e) {
    std::string message = e.what();
    if (const auto bracket = message.find("] "); bracket != std::string::npos) message.erase(0, bracket + 2);
    return fail(readSoFar(), std::move(message));
  }
  if (checks.duplicate()) {
    if (error != nullptr) {
      error->offset = checks.duplicateAt();
      error->message = "the key \"" + *checks.duplicate() + "\" twice";
      error->duplicateKey = *checks.duplicate();
    }
    return std::nullopt;
  }
  return j;
}

std::optional<std::pair<Json, std::size_t>> parsePrefix(std::string_view text, ParseError* error) {
  std::size_t lead = 0;
  while (lead < text.size() &&
         (text[lead] == ' ' || text[lead] == '\t' || text[lead] == '\n' || text[lead] == '\r'))
    ++lead;
  const std::size_t used = lead + valueExtent(text.substr(lead));
  auto j = parse(text.substr(0, used), error);
  if (!j) return std::nullopt;
  return std::make_pair(std::move(*j), used);
}

std::string write(const Json& j) {
  std::string out;
  writeValue(out, j);
  return out;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it != object.end() ? &*it : nullptr;
}

const Json* pointer(const Json& root, std::string_view ptr) {
  try {
    const Json::json_pointer p{std::string(ptr)};
    if (!root.contains(p)) return nullptr;
    return &root.at(p);
  } catch (const Json::exception&) {
    // Malformed, or an array index out of every range.
    return nullptr;
  }
}

}  // namespace panel::json
