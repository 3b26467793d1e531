// What the client tests of both lines read and write: every type and word
// order with the registers that hold it, and the value a poll gave an item.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/link/client.h"
#include "tarvo/platform/value.h"

namespace panel::link::test {

// The value read for an item; a string with the reason when it failed.
inline tarvo::Value valueOf(const std::vector<ChannelClient::Reading>& readings, const std::string& name) {
  for (const auto& r : readings) {
    if (r.item->name == name) return r.ok ? r.value : tarvo::Value("failed: " + r.reason);
  }
  return {"not read"};
}

struct TypeCase {
  std::string mapping;  // TYPE [ORDER]
  std::vector<int> registers;
  tarvo::Value value;
};

inline std::vector<TypeCase> typeCases() {
  const float f = 0.1F;                                    // 0x3DCCCCCD
  const double d = 0.1;                                    // 0x3FB999999999999A
  const auto i32 = static_cast<std::int32_t>(-123456789);  // 0xF8A432EB
  return {
      {"int16", {0xFFFE}, tarvo::Value(static_cast<std::int16_t>(-2))},
      {"uint16", {0xFFFE}, tarvo::Value(static_cast<std::int32_t>(65534))},
      {"int32", {0xF8A4, 0x32EB}, i32},
      {"int32 ABCD", {0xF8A4, 0x32EB}, i32},
      {"int32 CDAB", {0x32EB, 0xF8A4}, i32},
      {"int32 BADC", {0xA4F8, 0xEB32}, i32},
      {"int32 DCBA", {0xEB32, 0xA4F8}, i32},
      {"uint32 ABCD", {0xEE6B, 0x2800}, 4000000000.0},
      {"uint32 CDAB", {0x2800, 0xEE6B}, 4000000000.0},
      {"uint32 BADC", {0x6BEE, 0x0028}, 4000000000.0},
      {"uint32 DCBA", {0x0028, 0x6BEE}, 4000000000.0},
      {"float32 ABCD", {0x3DCC, 0xCCCD}, f},
      {"float32 CDAB", {0xCCCD, 0x3DCC}, f},
      {"float32 BADC", {0xCC3D, 0xCDCC}, f},
      {"float32 DCBA", {0xCDCC, 0xCC3D}, f},
      {"float64 ABCD", {0x3FB9, 0x9999, 0x9999, 0x999A}, d},
      {"float64 CDAB", {0x999A, 0x9999, 0x9999, 0x3FB9}, d},
      {"float64 BADC", {0xB93F, 0x9999, 0x9999, 0x9A99}, d},
      {"float64 DCBA", {0x9A99, 0x9999, 0x9999, 0xB93F}, d},
  };
}

}  // namespace panel::link::test
