// The values of mapped items as register and bit contents, and back: the
// types and word orders of the channel definitions. A value that does not
// fit its item's type is refused with the reason, never truncated or rounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/link/channels.h"
#include "tarvo/platform/value.h"

namespace panel::link {

// The value of an item from its registers (width() words, as the protocol
// carries them) or its bits (width() bytes of 0/1). int16 is an Integer,
// uint16 and int32 a Long, uint32 and float64 a Double, float32 a Single,
// bool a Boolean; an array item an Array of count such values.
tarvo::Value decodeRegisters(const ItemMapping& m, const std::uint16_t* registers);
tarvo::Value decodeBits(const ItemMapping& m, const std::uint8_t* bits);

// What goes out for a value: registers, or bits for coils.
struct Encoded {
  std::vector<std::uint16_t> registers;
  std::vector<std::uint8_t> bits;
};

// Encodes `value` for the item; false with the reason in `why` when it does
// not fit (not a number, not a whole number, out of range, wrong element
// count, a float32 that would hold other digits than given or that is too
// close to 0).
bool encode(const ItemMapping& m, const tarvo::Value& value, Encoded& out, std::string& why);

// Whether an item of this type holds whole numbers only.
[[nodiscard]] inline bool isIntegerType(Type t) {
  return t == Type::Int16 || t == Type::Uint16 || t == Type::Int32 || t == Type::Uint32;
}

}  // namespace panel::link
