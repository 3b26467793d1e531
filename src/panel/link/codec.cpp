/*
 * Turns the registers or bits of a mapped item into a typed value and back, with no state kept
 * between calls. Decoding copies an element's words, undoes the item's word order, joins them into
 * one 64-bit pattern and reads that as the item's type. Encoding runs the same path backwards
 * after checking that the value fits, and an array goes through element by element. Both
 * directions share one reordering step, which lets the link's write decode what it encoded and
 * compare that with later polls.
 */
#include "panel/link/codec.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace panel::link {

namespace {

// The words of a value as a big-endian sequence, put into the item's order,
// and back (every order is its own inverse).
void reorder(WordOrder o, std::uint16_t* w, int n) {
  // Reversing the whole sequence covers both widths: two words swap places, four come out last to
  // first, and a single word stays put. For 0x1122 0x3344, CDAB gives 0x3344 0x1122.
  if (o == WordOrder::CDAB || o == WordOrder::DCBA) {
    for (int i = 0; i < n / 2; ++i) std::swap(w[i], w[n - 1 - i]);
  }
  // Bytes swap within each word, so this acts on one-word items too: 0x1234 becomes 0x3412. DCBA
  // takes both steps, turning 0x1122 0x3344 into 0x4433 0x2211.
  if (o == WordOrder::BADC || o == WordOrder::DCBA) {
    for (int i = 0; i < n; ++i) w[i] = static_cast<std::uint16_t>((w[i] >> 8) | (w[i] << 8));
  }
}

// Works on a copy because reordering is done in place and the caller's registers are const. The
// buffer limits a type to four words. With CDAB, the registers 0x0000 0x3F80 give 0x3F800000,
// which is 1.0 as a float32.
std::uint64_t bitsOf(const ItemMapping& m, const std::uint16_t* r) {
  const int n = widthOf(m.type);
  std::uint16_t w[4] = {};
  std::memcpy(w, r, sizeof(std::uint16_t) * static_cast<std::size_t>(n));
  reorder(m.order, w, n);
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 16) | w[i];
  return v;
}

tarvo::Value element(const ItemMapping& m, const std::uint16_t* r) {
  const std::uint64_t v = bitsOf(m, r);
  switch (m.type) {
    case Type::Int16: return {static_cast<std::int16_t>(static_cast<std::uint16_t>(v))};
    case Type::Uint16: return {static_cast<std::int32_t>(v)};
    case Type::Int32: return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
    // A 32-bit signed value ends at 2147483647, so the upper half of uint32 needs a double, which
    // holds all of them exactly.
    case Type::Uint32: return {static_cast<double>(static_cast<std::uint32_t>(v))};
    case Type::Float32: return {std::bit_cast<float>(static_cast<std::uint32_t>(v))};
    case Type::Float64: return {std::bit_cast<double>(v)};
    case Type::Bool: return {v != 0};
  }
  return {};
}

struct Range {
  double lo, hi;
};

Range rangeOf(Type t) {
  switch (t) {
    case Type::Int16: return {-32768.0, 32767.0};
    case Type::Uint16: return {0, 65535.0};
    case Type::Int32: return {-2147483648.0, 2147483647.0};
    case Type::Uint32: return {0, 4294967295.0};
    case Type::Float32: return {-FLT_MAX, FLT_MAX};
    default: return {-DBL_MAX, DBL_MAX};
  }
}

// Whether a float32 holds `d` in the digits it was given with: the fewest
// significant digits that show d as its 15-digit text does (0.1 is "0.1",
// 16777217 "16777217") must show the float32's value the same way. A value
// too close to 0 for a normal float32 does not fit either. False with the
// reason.
bool fitsFloat32(double d, const std::string& text, std::string& why) {
  // The range check in encodeElement must come first: converting a double beyond float's range is
  // undefined.
  const auto f = static_cast<float>(d);
  if (d != 0 && std::fabs(f) < FLT_MIN) {
    why = text + " does not fit float32: too close to 0 (the smallest is " + tarvo::zahlText(FLT_MIN) + ")";
    return false;
  }
  char shown[40];
  char given[40];
  char held[40];
  std::snprintf(shown, sizeof shown, "%.15g", d);
  const double asShown = std::strtod(shown, nullptr);
  // For 16777217 the loop stops at 8 digits; the float32 holds 16777216, which differs at 8
  // digits, so it is refused. For 0.1 one digit is enough, and both sides read "0.1".
  int digits = 1;
  for (; digits < 15; ++digits) {
    std::snprintf(given, sizeof given, "%.*g", digits, d);
    if (std::strtod(given, nullptr) == asShown) break;
  }
  std::snprintf(given, sizeof given, "%.*g", digits, d);
  std::snprintf(held, sizeof held, "%.*g", digits, static_cast<double>(f));
  if (std::strcmp(given, held) != 0) {
    why = text + " does not fit float32: it would be " + tarvo::zahlText(static_cast<double>(f));
    return false;
  }
  return true;
}

// One element; appends to out.
bool encodeElement(const ItemMapping& m, const tarvo::Value& v, Encoded& out, std::string& why) {
  using T = tarvo::Value::Typ;
  if (m.type == Type::Bool) {
    if (v.typ() == T::Boolean) {
      out.bits.push_back(v.asBool() ? 1 : 0);
      return true;
    }
    if (v.isNumber()) {
      const double d = tarvo::CDbl(v);
      // 0, 1 and the legacy True (-1).
      if (d == 0 || d == 1 || d == -1) {
        out.bits.push_back(d != 0 ? 1 : 0);
        return true;
      }
      why = tarvo::zahlText(d) + " is not a bool (true, false, 0 or 1)";
      return false;
    }
    why = std::string(tarvo::typName(v.typ())) + " is not a bool";
    return false;
  }
  if (!v.isNumber()) {
    why = std::string(tarvo::typName(v.typ())) + " is not a number for " + std::string(typeName(m.type));
    return false;
  }
  const double d = tarvo::CDbl(v);
  const std::string text = tarvo::zahlText(d);
  // A NaN compares false with both bounds, so the range check alone would let it through for the
  // float types.
  if (!std::isfinite(d)) {
    why = text + " is not a finite number";
    return false;
  }
  const Range r = rangeOf(m.type);
  if (isIntegerType(m.type) && d != std::floor(d)) {
    why = text + " does not fit " + std::string(typeName(m.type)) + ": not a whole number";
    return false;
  }
  // Also keeps the integer casts below defined, since they see only whole numbers within their
  // type's range.
  if (d < r.lo || d > r.hi) {
    why = text + " does not fit " + std::string(typeName(m.type)) + " (" + tarvo::zahlText(r.lo) + ".." +
          tarvo::zahlText(r.hi) + ")";
    return false;
  }
  // A Single is a float32 already; any other number must be one.
  if (m.type == Type::Float32 && v.typ() != T::Single && !fitsFloat32(d, text, why)) return false;
  // Signed values pass through the unsigned type of their own width, so -2 as int16 becomes 0xFFFE
  // without sign bits above it.
  std::uint64_t bits = 0;
  switch (m.type) {
    case Type::Int16: bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(d)); break;
    case Type::Uint16: bits = static_cast<std::uint16_t>(d); break;
    case Type::Int32: bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(d)); break;
    case Type::Uint32: bits = static_cast<std::uint32_t>(d); break;
    case Type::Float32: bits = std::bit_cast<std::uint32_t>(static_cast<float>(d)); break;
    case Type::Float64: bits = std::bit_cast<std::uint64_t>(d); break;
    case Type::Bool: break;
  }
  const int n = widthOf(m.type);
  std::uint16_t w[4] = {};
  // Fills from the last word up, leaving the most significant word in w[0] as bitsOf expects.
  // 65538 as uint32 becomes 1, 2, and CDAB then sends 2, 1.
  for (int i = n - 1; i >= 0; --i) {
    w[i] = static_cast<std::uint16_t>(bits & 0xFFFF);
    bits >>= 16;
  }
  reorder(m.order, w, n);
  out.registers.insert(out.registers.end(), w, w + n);
  return true;
}

}  // namespace

// A count of 0 marks a single value, not an empty array. Otherwise the caller must supply count
// times the type's width in words: element 3 of a float32 array starts at register 6.
tarvo::Value decodeRegisters(const ItemMapping& m, const std::uint16_t* registers) {
  if (m.count == 0) return element(m, registers);
  tarvo::Array a;
  a.reserve(static_cast<std::size_t>(m.count));
  for (int i = 0; i < m.count; ++i)
    a.push_back(element(m, registers + static_cast<std::ptrdiff_t>(i) * widthOf(m.type)));
  return {std::move(a)};
}

tarvo::Value decodeBits(const ItemMapping& m, const std::uint8_t* bits) {
  if (m.count == 0) return {bits[0] != 0};
  tarvo::Array a;
  a.reserve(static_cast<std::size_t>(m.count));
  for (int i = 0; i < m.count; ++i) a.emplace_back(bits[i] != 0);
  return {std::move(a)};
}

// Clears the output first, so nothing from an earlier call is sent along. When an array element is
// refused, the elements before it are still in the output, so use it only after true.
bool encode(const ItemMapping& m, const tarvo::Value& value, Encoded& out, std::string& why) {
  out = {};
  if (m.count == 0) {
    if (value.isArray()) {
      why = "an array does not fit the single " + std::string(typeName(m.type));
      return false;
    }
    return encodeElement(m, value, out, why);
  }
  if (!value.isArray()) {
    why = "the item is an array of " + std::to_string(m.count) + " " + std::string(typeName(m.type));
    return false;
  }
  const auto& a = value.array();
  if (static_cast<int>(a.size()) != m.count) {
    why = "the item has " + std::to_string(m.count) + " elements, not " + std::to_string(a.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!encodeElement(m, a[i], out, why)) {
      // The index counts from 0, so a bad third element is reported as "element 2: ".
      why.insert(0, "element " + std::to_string(i) + ": ");
      return false;
    }
  }
  return true;
}

}  // namespace panel::link
