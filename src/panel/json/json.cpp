#include "json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace panel::json {

namespace {

constexpr int kMaxTiefe = 200;

[[noreturn]] void falscheArt() {
  throw std::logic_error("JSON value of another kind");
}

class Parser {
 public:
  Parser(std::string_view t, ParseError* e) : t_(t), e_(e) {}

  std::optional<Json> wert(int tiefe) {
    leer();
    if (pos_ >= t_.size()) return fehler("unexpected end of input");
    if (tiefe > kMaxTiefe) return fehler("nesting too deep");
    const char c = t_[pos_];
    switch (c) {
      case 'n': return wort("null", Json());
      case 't': return wort("true", Json(true));
      case 'f': return wort("false", Json(false));
      case '"': {
        std::string s;
        if (!text(s)) return std::nullopt;
        return Json(std::move(s));
      }
      case '[': return feld(tiefe);
      case '{': return objekt(tiefe);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return zahl();
        return fehler(std::string("unexpected character '") + c + "'");
    }
  }

  void leer() {
    while (pos_ < t_.size() &&
           (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) {
      ++pos_;
    }
  }
  [[nodiscard]] std::size_t pos() const { return pos_; }
  std::nullopt_t fehler(std::string m) {
    if (e_ != nullptr) {
      e_->offset = pos_;
      e_->message = std::move(m);
    }
    return std::nullopt;
  }

 private:
  std::optional<Json> wort(std::string_view w, Json j) {
    if (t_.substr(pos_, w.size()) != w) return fehler("invalid literal");
    pos_ += w.size();
    return j;
  }

  std::optional<Json> zahl() {
    const std::size_t start = pos_;
    if (t_[pos_] == '-') ++pos_;
    if (pos_ >= t_.size()) return fehler("invalid number");
    if (t_[pos_] == '0') {
      ++pos_;
    } else if (t_[pos_] >= '1' && t_[pos_] <= '9') {
      while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_])) != 0) ++pos_;
    } else {
      return fehler("invalid number");
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      const std::size_t z = pos_;
      while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_])) != 0) ++pos_;
      if (pos_ == z) return fehler("invalid number");
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      const std::size_t z = pos_;
      while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_])) != 0) ++pos_;
      if (pos_ == z) return fehler("invalid number");
    }
    double d = 0;
    const auto r = std::from_chars(t_.data() + start, t_.data() + pos_, d);
    if (r.ec == std::errc::result_out_of_range) {
      pos_ = start;
      return fehler("number out of range");
    }
    if (r.ec != std::errc()) return fehler("invalid number");
    return Json(d);
  }

  static void utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > t_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool text(std::string& s) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= t_.size()) return fehler("unterminated string"), false;
      const char c = t_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fehler("control character in string"), false;
      if (c != '\\') {
        s.push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= t_.size()) return fehler("unterminated string"), false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': s.push_back('"'); break;
        case '\\': s.push_back('\\'); break;
        case '/': s.push_back('/'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return fehler("invalid \\u escape"), false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (t_.substr(pos_, 2) != "\\u") return fehler("unpaired surrogate"), false;
            pos_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return fehler("unpaired surrogate"), false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fehler("unpaired surrogate"), false;
          }
          utf8(s, cp);
          break;
        }
        default: return fehler("invalid escape"), false;
      }
    }
  }

  std::optional<Json> feld(int tiefe) {
    ++pos_;
    JsonArray a;
    leer();
    if (pos_ < t_.size() && t_[pos_] == ']') {
      ++pos_;
      return Json(std::move(a));
    }
    while (true) {
      auto w = wert(tiefe + 1);
      if (!w) return std::nullopt;
      a.push_back(std::move(*w));
      leer();
      if (pos_ >= t_.size()) return fehler("unterminated array");
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (t_[pos_] == ']') {
        ++pos_;
        return Json(std::move(a));
      }
      return fehler("expected ',' or ']'");
    }
  }

  std::optional<Json> objekt(int tiefe) {
    ++pos_;
    JsonObject o;
    leer();
    if (pos_ < t_.size() && t_[pos_] == '}') {
      ++pos_;
      return Json(std::move(o));
    }
    while (true) {
      leer();
      if (pos_ >= t_.size() || t_[pos_] != '"') return fehler("expected a key");
      std::string key;
      if (!text(key)) return std::nullopt;
      leer();
      if (pos_ >= t_.size() || t_[pos_] != ':') return fehler("expected ':'");
      ++pos_;
      auto w = wert(tiefe + 1);
      if (!w) return std::nullopt;
      o.emplace_back(std::move(key), std::move(*w));
      leer();
      if (pos_ >= t_.size()) return fehler("unterminated object");
      if (t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (t_[pos_] == '}') {
        ++pos_;
        return Json(std::move(o));
      }
      return fehler("expected ',' or '}'");
    }
  }

  std::string_view t_;
  ParseError* e_;
  std::size_t pos_ = 0;
};

void schreibeText(std::string& out, const std::string& s) {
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
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += b;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void schreibe(std::string& out, const Json& j) {
  switch (j.kind()) {
    case Json::Kind::Null: out += "null"; break;
    case Json::Kind::Bool: out += j.asBool() ? "true" : "false"; break;
    case Json::Kind::Number: {
      const double d = j.asNumber();
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      char b[32];
      const auto r = std::to_chars(b, b + sizeof b, d);
      out.append(b, r.ptr);
      break;
    }
    case Json::Kind::String: schreibeText(out, j.asString()); break;
    case Json::Kind::Array: {
      out.push_back('[');
      bool erstes = true;
      for (const Json& e : j.asArray()) {
        if (!erstes) out.push_back(',');
        erstes = false;
        schreibe(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::Kind::Object: {
      out.push_back('{');
      bool erstes = true;
      for (const auto& [k, v] : j.asObject()) {
        if (!erstes) out.push_back(',');
        erstes = false;
        schreibeText(out, k);
        out.push_back(':');
        schreibe(out, v);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

bool Json::asBool() const {
  if (const auto* b = std::get_if<bool>(&v_)) return *b;
  falscheArt();
}
double Json::asNumber() const {
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  falscheArt();
}
const std::string& Json::asString() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  falscheArt();
}
const JsonArray& Json::asArray() const {
  if (const auto* a = std::get_if<JsonArray>(&v_)) return *a;
  falscheArt();
}
JsonArray& Json::asArray() {
  if (auto* a = std::get_if<JsonArray>(&v_)) return *a;
  falscheArt();
}
const JsonObject& Json::asObject() const {
  if (const auto* o = std::get_if<JsonObject>(&v_)) return *o;
  falscheArt();
}
JsonObject& Json::asObject() {
  if (auto* o = std::get_if<JsonObject>(&v_)) return *o;
  falscheArt();
}

const Json* Json::find(std::string_view key) const {
  const auto* o = std::get_if<JsonObject>(&v_);
  if (o == nullptr) return nullptr;
  for (const auto& [k, v] : *o) {
    if (k == key) return &v;
  }
  return nullptr;
}

Json& Json::set(std::string key, Json value) {
  if (isNull()) v_ = JsonObject{};
  JsonObject& o = asObject();
  for (auto& [k, v] : o) {
    if (k == key) {
      v = std::move(value);
      return v;
    }
  }
  o.emplace_back(std::move(key), std::move(value));
  return o.back().second;
}

bool Json::operator==(const Json& o) const {
  return v_ == o.v_;
}

std::optional<std::pair<Json, std::size_t>> parsePrefix(std::string_view text, ParseError* error) {
  Parser p(text, error);
  auto w = p.wert(0);
  if (!w) return std::nullopt;
  return std::make_pair(std::move(*w), p.pos());
}

std::optional<Json> parse(std::string_view text, ParseError* error) {
  Parser p(text, error);
  auto w = p.wert(0);
  if (!w) return std::nullopt;
  p.leer();
  if (p.pos() != text.size()) return p.fehler("trailing characters after the value");
  return w;
}

std::string write(const Json& j) {
  std::string out;
  schreibe(out, j);
  return out;
}

const Json* pointer(const Json& root, std::string_view ptr) {
  const Json* cur = &root;
  if (ptr.empty()) return cur;
  if (ptr.front() != '/') return nullptr;
  std::size_t pos = 1;
  while (true) {
    const std::size_t next = ptr.find('/', pos);
    std::string token(ptr.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    std::string unescaped;
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
        unescaped.push_back(token[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        unescaped.push_back(token[i]);
      }
    }
    if (cur->isObject()) {
      cur = cur->find(unescaped);
    } else if (cur->isArray()) {
      std::size_t idx = 0;
      const auto r = std::from_chars(unescaped.data(), unescaped.data() + unescaped.size(), idx);
      if (unescaped.empty() || r.ec != std::errc() || r.ptr != unescaped.data() + unescaped.size() ||
          (unescaped.size() > 1 && unescaped[0] == '0') || idx >= cur->asArray().size()) {
        return nullptr;
      }
      cur = &cur->asArray()[idx];
    } else {
      return nullptr;
    }
    if (cur == nullptr) return nullptr;
    if (next == std::string_view::npos) return cur;
    pos = next + 1;
  }
}

}  // namespace panel::json
