// The panel project's channel definitions (Runtime/channels.txt): which
// controllers the panel talks to, and for each item a channel maps, where it
// lives in the controller and how its value is laid out there. Items that no
// channel maps stay in the runtime's memory.
//
//   [channel NAME]
//   protocol = modbus-tcp        modbus-tcp (default) or modbus-rtu
//   host = 127.0.0.1             modbus-tcp: the controller's address
//   port = 502                   modbus-tcp: default 502
//   device = /dev/ttyS0          modbus-rtu: the serial line (a character device)
//   baud = 19200                 modbus-rtu: default 19200
//   parity = even                modbus-rtu: none, even (default), odd
//   data_bits = 8                modbus-rtu: 8, the only size RTU frames take
//   stop_bits = 1                modbus-rtu: 1 (default) or 2
//   unit = 1                     unit id, default 1 (modbus-rtu: 1..247)
//   cycle_ms = 200               poll cycle, default 200
//   timeout_ms = 500             request timeout, default 500
//   takeover_ms = 5000           how long a change flag may stay set, default 5000
//   max_gap = 8                  registers (bits) one read may span unused, default 8
//   item ITEM NAME = SPACE ADDRESS TYPE[COUNT] [ORDER]
//
// SPACE: holding, input, coil, discrete. ADDRESS: the protocol's 0-based
// address. TYPE: int16, uint16, int32, uint32, float32, float64 (registers),
// bool (coils and discrete inputs). [COUNT] makes an array of COUNT elements.
// ORDER, for the 32- and 64-bit types only: ABCD (default), CDAB, BADC, DCBA.
// Blank lines and lines beginning with "#" are skipped. A file holds at most
// kMaxChannels channels and kMaxItems items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panel::link {

enum class Space : std::uint8_t { Holding, Input, Coil, Discrete };
enum class Type : std::uint8_t { Int16, Uint16, Int32, Uint32, Float32, Float64, Bool };
// The byte order of a 32/64-bit value over its registers, A the most
// significant byte: ABCD big-endian words and bytes, CDAB words swapped,
// BADC bytes swapped in each word, DCBA both.
enum class WordOrder : std::uint8_t { ABCD, CDAB, BADC, DCBA };

// The most one channel file may hold: beyond them the file is refused (a
// worker, a connection and the requests of a poll cycle grow with them).
inline constexpr int kMaxChannels = 256;
inline constexpr int kMaxItems = 4096;

// The most one request may carry.
inline constexpr int kMaxReadRegisters = 125;
inline constexpr int kMaxReadBits = 2000;
inline constexpr int kMaxWriteRegisters = 123;
inline constexpr int kMaxWriteBits = 1968;

// What a channel's max_gap is unless it says.
inline constexpr int kDefaultMaxGap = 8;
inline constexpr int kMaxMaxGap = kMaxReadRegisters - 2;

std::string_view spaceName(Space s);
std::string_view typeName(Type t);
std::string_view orderName(WordOrder o);
// Registers (or bits, for bool) one element takes.
int widthOf(Type t);
[[nodiscard]] inline bool isBitSpace(Space s) {
  return s == Space::Coil || s == Space::Discrete;
}
[[nodiscard]] inline bool isWritable(Space s) {
  return s == Space::Holding || s == Space::Coil;
}

struct ItemMapping {
  std::string name;  // the item's exact name
  Space space = Space::Holding;
  int address = 0;  // 0-based
  Type type = Type::Int16;
  WordOrder order = WordOrder::ABCD;
  int count = 0;  // 0: a single value; > 0: an array of count elements
  int line = 0;   // where it is defined
  // Registers or bits the item covers.
  [[nodiscard]] int width() const { return widthOf(type) * (count > 0 ? count : 1); }
};

// The protocols a channel may name.
inline constexpr std::string_view kModbusTcp = "modbus-tcp";
inline constexpr std::string_view kModbusRtu = "modbus-rtu";

// The most a device path may hold.
inline constexpr std::size_t kMaxDevicePath = 255;

struct ChannelDefinition {
  std::string name;
  std::string protocol = std::string(kModbusTcp);
  // modbus-tcp
  std::string host;
  int port = 502;
  // modbus-rtu: the serial line, its speed and character frame (parity
  // 'N', 'E' or 'O').
  std::string device;
  int baud = 19200;
  char parity = 'E';
  int dataBits = 8;
  int stopBits = 1;
  int unit = 1;
  int cycleMs = 200;
  int timeoutMs = 500;
  int takeoverMs = 5000;
  // The most unmapped registers (bits, in the bit spaces) between two items
  // that one read still spans: reading them costs a few bytes, a request of
  // its own a round trip.
  int maxGap = kDefaultMaxGap;
  int line = 0;
  std::vector<ItemMapping> items;
};

// The line a channel is reached over, as the operator's texts name it: the
// controller's "host:port", the serial device. Channels of one line share
// its connection and the link's worker of it.
std::string peerOf(const ChannelDefinition& c);

struct ChannelFileError {
  int line = 0;  // from 1; 0 for the file as a whole
  std::string message;
};

struct ChannelFile {
  std::vector<ChannelDefinition> channels;
  // Any error refuses the whole file: the link does not start.
  std::vector<ChannelFileError> errors;
  // Items named on lines in error.
  std::vector<std::string> refusedItems;
  [[nodiscard]] bool ok() const { return errors.empty(); }
  // The mapping of an item; null when no channel maps it.
  [[nodiscard]] const ItemMapping* find(std::string_view item) const;
};

ChannelFile parseChannelFile(std::string_view text);

}  // namespace panel::link
