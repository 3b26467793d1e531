/*
 * Converts a Value between its types, and numbers to and from text, independently of the process
 * locale. The as… accessors return only the type actually held, while the C… functions switch on
 * that type and convert. Text going to a number passes through leseZahl, which yields a double
 * and, for "&H" and "&O" texts, the raw 32 bits too; integer results are then rounded and
 * range-checked. Numbers going to text pass through formatiere. What cannot be converted raises a
 * Failure whose code tells a wrong type, an overflow, a Null or a bad index apart.
 */
#include "tarvo/platform/value.h"

#include <charconv>
#include <clocale>  // also newlocale (POSIX); strtod_l comes with <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tarvo/platform/failure.h"

namespace tarvo {

namespace {

// [[noreturn]] on these three helpers lets the callers end a branch or a case with the call: no
// return has to follow, and no case runs on into the next.
[[noreturn]] void typFehler() {
  throw Failure(fehler::Typ);
}
[[noreturn]] void ueberlauf() {
  throw Failure(fehler::Ueberlauf);
}
[[noreturn]] void nullFehler() {
  throw Failure(fehler::NullWert);
}

// Only space and tab count as blanks, so a line break at the end of a text makes leseZahl refuse
// it.
bool istLeer(char c) {
  return c == ' ' || c == '\t';
}

char gross(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool gleichOhneFall(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (gross(a[i]) != gross(b[i])) return false;
  }
  return true;
}

// Number to text with `stellen` significant digits in the legacy form.
std::string formatiere(double x, int stellen) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  // Catches negative zero as well, so "-0" is never written.
  if (x == 0) return "0";
  // to_chars, unlike printf, never follows the process locale: a host that
  // runs under a decimal comma must not change the digits.
  char puffer[64];
  // One digit stands before the point, hence stellen - 1 after it. Rounding happens here, so the
  // exponent read below already fits the rounded digits: 999999.96 with 7 digits becomes
  // 1.000000e+06, not an exponent of 5.
  const auto ende =
      std::to_chars(puffer, puffer + sizeof puffer, x, std::chars_format::scientific, stellen - 1);
  std::string s(puffer, ende.ptr);
  const bool negativ = s[0] == '-';
  if (negativ) s.erase(0, 1);
  const auto e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  std::string ziffern;
  for (std::size_t i = 0; i < e; ++i) {
    if (s[i] != '.') ziffern.push_back(s[i]);
  }
  while (ziffern.size() > 1 && ziffern.back() == '0') ziffern.pop_back();
  const int n = static_cast<int>(ziffern.size());

  std::string out;
  // Fixed notation is kept while the number fits into `stellen` places; for a fraction the zeros
  // after the point count too. With 7 digits, 0.00123 has 2 zeros and 3 digits and stays fixed,
  // 0.001234567 would need 9 places and becomes "1.234567E-03", and 10000000 has exponent 7 and
  // becomes "1E+07".
  const bool fest = exponent >= 0 ? exponent < stellen : (-exponent - 1) + n <= stellen;
  if (fest) {
    if (exponent >= 0) {
      const int ganz = exponent + 1;
      // Trailing zeros were stripped above and come back here: 1200 has the digits "12" and
      // exponent 3, so ganz is 4 and two zeros are appended.
      if (n <= ganz) {
        out = ziffern + std::string(static_cast<std::size_t>(ganz - n), '0');
      } else {
        out = ziffern.substr(0, static_cast<std::size_t>(ganz)) + "." +
              ziffern.substr(static_cast<std::size_t>(ganz));
      }
    } else {
      out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + ziffern;
    }
  } else {
    out = ziffern.substr(0, 1);
    if (n > 1) out += "." + ziffern.substr(1);
    char exp[16];
    // The exponent has a sign and at least two digits; a third appears only when needed, as in
    // "E-101".
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp;
  }
  return negativ ? "-" + out : out;
}

// The number a text reads as, for a conversion to a number type.
GeleseneZahl textZahl(const std::string& s) {
  GeleseneZahl z;
  if (!leseZahl(s, z)) typFehler();
  return z;
}

}  // namespace

// --- Value ------------------------------------------------------------------

bool Value::asBool() const {
  // No conversion takes place in this accessor or the ones below: asLong on a Value holding an
  // Integer raises Typ. Callers check typ() first or use the C… functions.
  if (const auto* b = std::get_if<bool>(&v_)) return *b;
  typFehler();
}
std::int16_t Value::asInteger() const {
  if (const auto* i = std::get_if<std::int16_t>(&v_)) return *i;
  typFehler();
}
std::int32_t Value::asLong() const {
  if (const auto* l = std::get_if<std::int32_t>(&v_)) return *l;
  typFehler();
}
float Value::asSingle() const {
  if (const auto* f = std::get_if<float>(&v_)) return *f;
  typFehler();
}
double Value::asDouble() const {
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  typFehler();
}
const std::string& Value::asString() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  typFehler();
}
const Array& Value::array() const {
  if (const auto* a = std::get_if<Array>(&v_)) return *a;
  typFehler();
}
Array& Value::array() {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  typFehler();
}
const Value& Value::element(std::int64_t i) const {
  const Array& a = array();
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. A Value that is no array has already raised Typ in array().
  if (i < 0 || static_cast<std::uint64_t>(i) >= a.size()) throw Failure(fehler::Index);
  return a[static_cast<std::size_t>(i)];
}
Value& Value::element(std::int64_t i) {
  Array& a = array();
  if (i < 0 || static_cast<std::uint64_t>(i) >= a.size()) throw Failure(fehler::Index);
  return a[static_cast<std::size_t>(i)];
}

std::string_view typName(Value::Typ t) {
  switch (t) {
    case Value::Typ::Empty: return "Empty";
    case Value::Typ::Null: return "Null";
    case Value::Typ::Boolean: return "Boolean";
    case Value::Typ::Integer: return "Integer";
    case Value::Typ::Long: return "Long";
    case Value::Typ::Single: return "Single";
    case Value::Typ::Double: return "Double";
    case Value::Typ::String: return "String";
    case Value::Typ::Array: return "Variant()";
  }
  return "Unknown";
}

// --- numbers ----------------------------------------------------------------

double rundeGerade(double x) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. nearbyint follows the current
  // floating-point rounding mode, so changing that mode changes every integer conversion here.
  return std::nearbyint(x);
}  // the default mode rounds to even

std::int16_t rundeInt16(double x) {
  // NaN has to be caught first: both range comparisons would be false for it, and the cast of a
  // NaN is undefined.
  if (std::isnan(x)) ueberlauf();
  const double r = rundeGerade(x);
  // The range applies to the rounded number: 32767.4 gives 32767, while 32767.5 rounds to 32768
  // and raises Ueberlauf.
  if (r < -32768.0 || r > 32767.0) ueberlauf();
  return static_cast<std::int16_t>(r);
}

std::int32_t rundeInt32(double x) {
  if (std::isnan(x)) ueberlauf();
  const double r = rundeGerade(x);
  if (r < -2147483648.0 || r > 2147483647.0) ueberlauf();
  return static_cast<std::int32_t>(r);
}

namespace {
std::int16_t int16Oder6(std::int64_t r) {
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max())
    ueberlauf();
  return static_cast<std::int16_t>(r);
}
}  // namespace

// The operands may lie outside 16 bits; only the result is checked. All three operations compute
// in 64 bits, where no sum, difference or product of two 32-bit numbers can wrap: 300 * 200
// arrives as 60000 and raises Ueberlauf.
std::int16_t addInt16(std::int32_t a, std::int32_t b) {
  return int16Oder6(std::int64_t{a} + b);
}
std::int16_t subInt16(std::int32_t a, std::int32_t b) {
  return int16Oder6(std::int64_t{a} - b);
}
std::int16_t mulInt16(std::int32_t a, std::int32_t b) {
  return int16Oder6(std::int64_t{a} * b);
}

// Returns false for text that is not wholly a number, and leaves `out` untouched then. On success
// `roh` is set only together with ganzRoh, so it must not be used for a decimal text.
bool leseZahl(std::string_view text, GeleseneZahl& out) {
  std::size_t a = 0;
  std::size_t e = text.size();
  while (a < e && istLeer(text[a])) ++a;
  while (e > a && istLeer(text[e - 1])) --e;
  std::string_view t = text.substr(a, e - a);
  if (t.empty()) return false;

  bool negativ = false;
  std::size_t i = 0;
  // The sign must touch the number: "- 5" is refused.
  if (t[0] == '+' || t[0] == '-') {
    negativ = t[0] == '-';
    i = 1;
  }
  if (t.size() - i >= 2 && t[i] == '&' && (gross(t[i + 1]) == 'H' || gross(t[i + 1]) == 'O')) {
    const int basis = gross(t[i + 1]) == 'H' ? 16 : 8;
    i += 2;
    if (i >= t.size()) return false;
    std::uint64_t wert = 0;
    for (; i < t.size(); ++i) {
      const char c = gross(t[i]);
      int ziffer = -1;
      if (c >= '0' && c <= '9') ziffer = c - '0';
      if (c >= 'A' && c <= 'F') ziffer = c - 'A' + 10;
      if (ziffer < 0 || ziffer >= basis) return false;
      wert = wert * static_cast<std::uint64_t>(basis) + static_cast<std::uint64_t>(ziffer);
      // Checked after each digit, so wert stays within 32 bits before the next multiplication and
      // the 64-bit arithmetic cannot wrap.
      if (wert > 0xFFFFFFFFULL) return false;
    }
    out.ganzRoh = true;
    // Two's complement in 32 bits: "-&H1" gives 0xFFFFFFFF here and -1 in `wert`. The mask matters
    // for zero, where the subtraction leaves 0x100000000.
    out.roh = negativ ? (0x100000000ULL - wert) & 0xFFFFFFFFULL : wert;
    out.wert = negativ ? -static_cast<double>(wert) : static_cast<double>(wert);
    return true;
  }

  std::string zahl(negativ ? "-" : "");
  bool ziffernGesehen = false;
  bool punkt = false;
  for (; i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      if (punkt) return false;
      punkt = true;
    } else {
      ziffernGesehen = true;
    }
    zahl.push_back(t[i]);
  }
  // "5." and ".5" pass, a lone "." does not.
  if (!ziffernGesehen) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    zahl.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) zahl.push_back(t[i++]);
    bool expZiffern = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      zahl.push_back(t[i]);
      expZiffern = true;
    }
    if (!expZiffern) return false;
  }
  // Anything left over refuses the whole text, so "1,5" and "12 mm" are no numbers.
  if (i != t.size()) return false;
  // strtod reads "." as the decimal point only in the "C" locale, and a
  // host may run the process under any other (a decimal comma, or a
  // separator of more than one byte): read in a "C" locale of our own.
  static const locale_t kC = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  // The locale is created once, at the first decimal text, and kept for the life of the process.
  // If that failed, each later decimal read raises KeinSpeicher as well.
  if (kC == static_cast<locale_t>(nullptr)) throw Failure(fehler::KeinSpeicher);
  out.ganzRoh = false;
  out.wert = strtod_l(zahl.c_str(), nullptr, kC);
  return true;
}

// --- conversions --------------------------------------------------------------

std::int16_t CInt(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return 0;
    case Value::Typ::Null: nullFehler();
    case Value::Typ::Boolean: return v.asBool() ? std::int16_t{-1} : std::int16_t{0};
    case Value::Typ::Integer: return v.asInteger();
    case Value::Typ::Long: return rundeInt16(v.asLong());
    case Value::Typ::Single: return rundeInt16(v.asSingle());
    case Value::Typ::Double: return rundeInt16(v.asDouble());
    case Value::Typ::String: {
      const GeleseneZahl z = textZahl(v.asString());
      if (z.ganzRoh) {
        // A hexadecimal or octal text is taken as a bit pattern, not as a magnitude: "&HFFFF"
        // gives -1 here, but 65535 in CLng and CDbl. More than 16 bits raise Ueberlauf.
        if (z.roh > 0xFFFFULL) ueberlauf();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(z.roh));
      }
      return rundeInt16(z.wert);
    }
    case Value::Typ::Array: typFehler();
  }
  typFehler();
}

std::int32_t CLng(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return 0;
    case Value::Typ::Null: nullFehler();
    case Value::Typ::Boolean: return v.asBool() ? -1 : 0;
    case Value::Typ::Integer: return v.asInteger();
    case Value::Typ::Long: return v.asLong();
    case Value::Typ::Single: return rundeInt32(v.asSingle());
    case Value::Typ::Double: return rundeInt32(v.asDouble());
    case Value::Typ::String: {
      const GeleseneZahl z = textZahl(v.asString());
      // All 32 bits are taken over, so "&HFFFFFFFF" gives -1 and no overflow arises.
      if (z.ganzRoh) return static_cast<std::int32_t>(static_cast<std::uint32_t>(z.roh));
      return rundeInt32(z.wert);
    }
    case Value::Typ::Array: typFehler();
  }
  typFehler();
}

double CDbl(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return 0;
    case Value::Typ::Null: nullFehler();
    case Value::Typ::Boolean: return v.asBool() ? -1 : 0;
    case Value::Typ::Integer: return v.asInteger();
    case Value::Typ::Long: return v.asLong();
    case Value::Typ::Single: return v.asSingle();
    case Value::Typ::Double: return v.asDouble();
    case Value::Typ::String: return textZahl(v.asString()).wert;
    case Value::Typ::Array: typFehler();
  }
  typFehler();
}

float CSng(const Value& v) {
  const double d = CDbl(v);
  // Only a finite number beyond the range of float raises; infinity and NaN pass through.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) ueberlauf();
  return static_cast<float>(d);
}

bool CBool(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return false;
    case Value::Typ::Null: nullFehler();
    case Value::Typ::Boolean: return v.asBool();
    case Value::Typ::String: {
      const std::string& s = v.asString();
      // The words are compared without trimming, and the "#" forms in capitals only. Any other
      // text must read as a number, so " True" with a blank raises Typ.
      if (gleichOhneFall(s, "True") || s == "#TRUE#") return true;
      if (gleichOhneFall(s, "False") || s == "#FALSE#") return false;
      return textZahl(s).wert != 0;
    }
    case Value::Typ::Array: typFehler();
    default: return CDbl(v) != 0;
  }
}

std::string zahlText(double x) {
  return formatiere(x, 15);
}
// Seven digits hide the error of widening to double: a Single 0.1 gives "0.1" here, where zahlText
// would give "0.100000001490116".
std::string zahlTextSingle(float x) {
  return formatiere(x, 7);
}

std::string CStr(const Value& v) {
  switch (v.typ()) {
    case Value::Typ::Empty: return {};
    case Value::Typ::Null: nullFehler();
    case Value::Typ::Boolean: return v.asBool() ? "True" : "False";
    case Value::Typ::Integer: return std::to_string(v.asInteger());
    case Value::Typ::Long: return std::to_string(v.asLong());
    case Value::Typ::Single: return zahlTextSingle(v.asSingle());
    case Value::Typ::Double: return zahlText(v.asDouble());
    case Value::Typ::String: return v.asString();
    case Value::Typ::Array: typFehler();
  }
  typFehler();
}

std::string Str(const Value& v) {
  std::string s;
  switch (v.typ()) {
    case Value::Typ::Boolean: return v.asBool() ? "True" : "False";
    // The text is read and written anew, so "007" becomes " 7" and text that is no number raises
    // Typ.
    case Value::Typ::String: s = zahlText(textZahl(v.asString()).wert); break;
    case Value::Typ::Empty: s = "0"; break;
    default: s = CStr(v); break;
  }
  // A number that is not negative gets a blank in the place of its sign. s is never empty here, as
  // Null and arrays have raised in CStr.
  return s.front() == '-' ? s : " " + s;
}

bool groesserAls(double a, const Value& b) {
  // Null has to be answered before CDbl, which would raise on it. Empty counts as 0, and text must
  // read as a number.
  if (b.isNull()) return false;
  return a > CDbl(b);
}

}  // namespace tarvo
