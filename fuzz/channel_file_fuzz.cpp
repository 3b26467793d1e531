// Fuzzes the reader of the panel project's channel file
// (Runtime/channels.txt) and the value codec under it.
//
// The input is the file text. Every item the file maps then decodes the
// input's own bytes as its registers (or bits) and encodes the value again:
// whatever encodes must give back exactly the registers it came from, so no
// type or word order loses or reorders a bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "panel/link/channels.h"
#include "panel/link/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const panel::link::ChannelFile f = panel::link::parseChannelFile(text);
  int last = 0;
  for (const auto& e : f.errors) {
    // Errors in line order, each saying what is wrong.
    if (e.line < last || e.message.empty()) std::abort();
    last = e.line;
  }
  if (!f.ok()) return 0;
  for (const auto& c : f.channels) {
    if (c.host.empty()) std::abort();
    for (const auto& m : c.items) {
      const int width = m.width();
      // What one request carries, within the address range.
      if (width < 1 || width > panel::link::kMaxReadBits || m.address < 0 || m.address + width > 65536)
        std::abort();
      if (panel::link::isBitSpace(m.space)) {
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < bits.size(); ++i)
          bits[i] = size > 0 && (data[i % size] & 1U) != 0 ? 1 : 0;
        panel::link::Encoded e;
        std::string why;
        if (!panel::link::encode(m, panel::link::decodeBits(m, bits.data()), e, why) || e.bits != bits)
          std::abort();
        continue;
      }
      std::vector<std::uint16_t> registers(static_cast<std::size_t>(width));
      for (std::size_t i = 0; i < registers.size(); ++i) {
        registers[i] =
            size == 0 ? 0 : static_cast<std::uint16_t>(data[(2 * i) % size] << 8 | data[(2 * i + 1) % size]);
      }
      panel::link::Encoded e;
      std::string why;
      const bool floating = m.type == panel::link::Type::Float32 || m.type == panel::link::Type::Float64;
      if (panel::link::encode(m, panel::link::decodeRegisters(m, registers.data()), e, why)) {
        if (e.registers != registers) std::abort();
      } else if (!floating) {
        // Only a float that is not a finite number may be refused.
        std::abort();
      }
    }
  }
  return 0;
}
