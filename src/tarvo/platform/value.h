// Value: the legacy "value of any type" that items, subscriptions and fields
// exchange with the control, and the legacy conversions on it.
//
// All conversions are locale-independent: "." is the decimal separator in
// both directions and no grouping is read or written. Conversions to 16- and
// 32-bit integers round exact halves to the even neighbour and raise
// Failure 6 (overflow) outside the range; a text that does not read as a
// number raises Failure 13 (type mismatch); Null raises Failure 94.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo {

class Value;
using Array = std::vector<Value>;

struct NullWert {
  bool operator==(const NullWert&) const = default;
};

class Value {
 public:
  enum class Typ : std::uint8_t { Empty, Null, Boolean, Integer, Long, Single, Double, String, Array };

  Value() = default;
  Value(bool b) : v_(b) {}                           // NOLINT(google-explicit-constructor)
  Value(std::int16_t i) : v_(i) {}                   // NOLINT(google-explicit-constructor)
  Value(std::int32_t l) : v_(l) {}                   // NOLINT(google-explicit-constructor)
  Value(float f) : v_(f) {}                          // NOLINT(google-explicit-constructor)
  Value(double d) : v_(d) {}                         // NOLINT(google-explicit-constructor)
  Value(std::string s) : v_(std::move(s)) {}         // NOLINT(google-explicit-constructor)
  Value(const char* s) : v_(std::string(s)) {}       // NOLINT(google-explicit-constructor)
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  Value(Array a) : v_(std::move(a)) {}               // NOLINT(google-explicit-constructor)

  static Value null() {
    Value v;
    v.v_ = NullWert{};
    return v;
  }

  [[nodiscard]] Typ typ() const noexcept { return static_cast<Typ>(v_.index()); }
  [[nodiscard]] bool isEmpty() const noexcept { return typ() == Typ::Empty; }
  [[nodiscard]] bool isNull() const noexcept { return typ() == Typ::Null; }
  [[nodiscard]] bool isArray() const noexcept { return typ() == Typ::Array; }
  [[nodiscard]] bool isString() const noexcept { return typ() == Typ::String; }
  [[nodiscard]] bool isNumber() const noexcept {
    const Typ t = typ();
    return t == Typ::Integer || t == Typ::Long || t == Typ::Single || t == Typ::Double;
  }

  // Direct access; raise Failure 13 when the value holds another type.
  [[nodiscard]] bool asBool() const;
  [[nodiscard]] std::int16_t asInteger() const;
  [[nodiscard]] std::int32_t asLong() const;
  [[nodiscard]] float asSingle() const;
  [[nodiscard]] double asDouble() const;
  [[nodiscard]] const std::string& asString() const;
  [[nodiscard]] const Array& array() const;
  [[nodiscard]] Array& array();

  // Element i of an array value (from 0). Not an array: Failure 13; outside
  // the array: Failure 9.
  [[nodiscard]] const Value& element(std::int64_t i) const;
  Value& element(std::int64_t i);

  // Structural equality (same type and content); for tests and change checks.
  bool operator==(const Value& o) const = default;

 private:
  std::variant<std::monostate, NullWert, bool, std::int16_t, std::int32_t, float, double, std::string, Array>
      v_;
};

// The name of the type as the legacy runtime's TypeName gives it.
std::string_view typName(Value::Typ t);

// --- numbers ---------------------------------------------------------------

// Round to the nearest integer, an exact half to the even neighbour.
double rundeGerade(double x);
// Round half to even into 16 / 32 bits; Failure 6 outside the range or NaN.
std::int16_t rundeInt16(double x);
std::int32_t rundeInt32(double x);
// 16-bit integer arithmetic that raises Failure 6 as soon as it leaves the range.
std::int16_t addInt16(std::int32_t a, std::int32_t b);
std::int16_t mulInt16(std::int32_t a, std::int32_t b);
std::int16_t subInt16(std::int32_t a, std::int32_t b);

// A text read as a number by the common forms: blanks around, a sign, digits
// with one ".", an exponent with "E" or "e"; "&H" and "&O" for integers.
// Nothing else reads as a number.
struct GeleseneZahl {
  double wert = 0;
  bool ganzRoh = false;   // an "&H"/"&O" form: the bits below count
  std::uint64_t roh = 0;  // its unsigned value
};
bool leseZahl(std::string_view text, GeleseneZahl& out);

// --- conversions (CInt, CLng, CSng, CDbl, CBool, CStr, Str) ----------------

std::int16_t CInt(const Value& v);
std::int32_t CLng(const Value& v);
float CSng(const Value& v);
double CDbl(const Value& v);
bool CBool(const Value& v);
// The plain text form; numbers with 15 (Double) or 7 (Single) significant digits.
std::string CStr(const Value& v);
// The same digits with one leading blank for numbers that are not negative.
std::string Str(const Value& v);

// Number to text in the plain form: 15 significant digits for a double.
std::string zahlText(double x);
// The same with 7 significant digits, for 32-bit floats.
std::string zahlTextSingle(float x);

// a > b where a is a typed 64-bit float and b a value of any type: numeric
// comparison; Empty counts as 0; a text that does not read as a number is a
// type mismatch (13); Null compares as false.
bool groesserAls(double a, const Value& b);

}  // namespace tarvo
