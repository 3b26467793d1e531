/*
 * Turns the text of a channel file into channel definitions with their item mappings, and gathers
 * faults with their line numbers instead of stopping at the first one. parseChannelFile walks the
 * text line by line and hands the values to parseSetting and parseMapping, which fill the
 * definition or answer with the reason for a refusal. Settings may stand in any order within a
 * channel, so whatever depends on several of them is checked only after the lines are read. A last
 * pass compares the items across channels by the controller they address, and the errors are then
 * put in file order. The file is judged by its text alone; no connection is opened here.
 */
#include "panel/link/channels.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>

namespace panel::link {

std::string_view spaceName(Space s) {
  switch (s) {
    case Space::Holding: return "holding";
    case Space::Input: return "input";
    case Space::Coil: return "coil";
    case Space::Discrete: return "discrete";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new enumerator is left out.
  return "?";
}

std::string_view typeName(Type t) {
  switch (t) {
    case Type::Int16: return "int16";
    case Type::Uint16: return "uint16";
    case Type::Int32: return "int32";
    case Type::Uint32: return "uint32";
    case Type::Float32: return "float32";
    case Type::Float64: return "float64";
    case Type::Bool: return "bool";
  }
  return "?";
}

std::string_view orderName(WordOrder o) {
  switch (o) {
    case WordOrder::ABCD: return "ABCD";
    case WordOrder::CDAB: return "CDAB";
    case WordOrder::BADC: return "BADC";
    case WordOrder::DCBA: return "DCBA";
  }
  return "?";
}

// Width of one element in its space's own unit: 16-bit registers, or a single bit for Bool, which
// falls under the default. A new type wider than one register needs its own case, or it would
// silently count as 1 and slip past the overlap and limit checks.
int widthOf(Type t) {
  switch (t) {
    case Type::Int32:
    case Type::Uint32:
    case Type::Float32: return 2;
    case Type::Float64: return 4;
    default: return 1;
  }
}

// Two channels with the same text here are taken to reach the same line or host. The overlap check
// joins it with the unit to tell controllers apart.
std::string peerOf(const ChannelDefinition& c) {
  if (c.protocol == kModbusRtu) return c.device;
  return c.host + ":" + std::to_string(c.port);
}

// Searches in file order, so of an item mapped twice the first mapping is returned. The pointer
// leads into this object's own lists and holds only as long as those are neither changed nor
// destroyed.
const ItemMapping* ChannelFile::find(std::string_view item) const {
  for (const auto& c : channels) {
    for (const auto& m : c.items) {
      if (m.name == item) return &m;
    }
  }
  return nullptr;
}

namespace {

// Takes a carriage return off the end only, which lets files with Windows line ends read like
// others. The result is a view into the same text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole word must be the number: "12x" leaves the end pointer at the x and is refused. A minus
// sign is read, a plus sign is not, and a value too large for int comes back as an error rather
// than wrapped.
std::optional<int> number(std::string_view s) {
  int v = 0;
  const auto* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    s = trim(s);
    if (s.empty()) break;
    const auto e = s.find_first_of(" \t");
    out.push_back(s.substr(0, e));
    // The last word has no blank after it; without this exit remove_prefix would be called with
    // npos, which is undefined.
    if (e == std::string_view::npos) break;
    s.remove_prefix(e);
  }
  return out;
}

// Exact, case-sensitive match, so "Holding" is not found. The table is taken by reference to let
// its length be deduced.
template <typename E, std::size_t N>
std::optional<E> lookup(std::string_view word, const std::pair<std::string_view, E> (&table)[N]) {
  for (const auto& [n, e] : table) {
    if (n == word) return e;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, Space> kSpaces[] = {{"holding", Space::Holding},
                                                          {"input", Space::Input},
                                                          {"coil", Space::Coil},
                                                          {"discrete", Space::Discrete}};
// The spellings must agree with typeName, and the list in parseMapping's message is written out
// separately: a new type has to be added in all three places.
constexpr std::pair<std::string_view, Type> kTypes[] = {
    {"int16", Type::Int16},     {"uint16", Type::Uint16},   {"int32", Type::Int32}, {"uint32", Type::Uint32},
    {"float32", Type::Float32}, {"float64", Type::Float64}, {"bool", Type::Bool}};
constexpr std::pair<std::string_view, WordOrder> kOrders[] = {{"ABCD", WordOrder::ABCD},
                                                              {"CDAB", WordOrder::CDAB},
                                                              {"BADC", WordOrder::BADC},
                                                              {"DCBA", WordOrder::DCBA}};

constexpr std::pair<std::string_view, char> kParities[] = {{"none", 'N'}, {"even", 'E'}, {"odd", 'O'}};
// The speeds a serial line is set to.
constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// The settings of one protocol only, and the protocols they belong to.
constexpr std::pair<std::string_view, std::string_view> kProtocolSettings[] = {
    {"host", kModbusTcp},   {"port", kModbusTcp},      {"device", kModbusRtu},   {"baud", kModbusRtu},
    {"parity", kModbusRtu}, {"data_bits", kModbusRtu}, {"stop_bits", kModbusRtu}};

// "SPACE ADDRESS TYPE[COUNT] [ORDER]"; an empty string or the reason.
std::string parseMapping(std::string_view text, ItemMapping& m) {
  // "holding 100 float32[4] CDAB" gives four words. A count therefore cannot hold blanks: "int16[
  // 4 ]" falls apart into more words and is refused.
  const auto w = words(text);
  if (w.size() < 3 || w.size() > 4) return "expected SPACE ADDRESS TYPE[COUNT] [ORDER]";
  const auto space = lookup(w[0], kSpaces);
  if (!space) return "unknown register space '" + std::string(w[0]) + "' (holding, input, coil, discrete)";
  m.space = *space;
  const auto address = number(w[1]);
  if (!address || *address < 0 || *address > 65535) {
    return "address '" + std::string(w[1]) + "' is not within 0..65535";
  }
  m.address = *address;
  std::string_view typeWord = w[2];
  if (const auto open = typeWord.find('['); open != std::string_view::npos) {
    if (typeWord.back() != ']') return "an array count is written TYPE[COUNT]";
    // For "int16[10]" the bracket is at 5 and the size is 9, so 9 - 5 - 2 = 2 characters are
    // taken, "10". The check for the closing bracket above keeps this length from going below
    // zero; "int16[]" gives an empty text, which number() refuses.
    const auto count = number(typeWord.substr(open + 1, typeWord.size() - open - 2));
    if (!count || *count < 1)
      return "array count in '" + std::string(typeWord) + "' is not a positive number";
    m.count = *count;
    typeWord = typeWord.substr(0, open);
  }
  const auto type = lookup(typeWord, kTypes);
  if (!type) {
    return "unknown type '" + std::string(typeWord) +
           "' (int16, uint16, int32, uint32, float32, float64, bool)";
  }
  m.type = *type;
  // Refuses both mismatches with one comparison: a coil as int16 (true against false) and a
  // holding register as bool (false against true).
  if (isBitSpace(m.space) != (m.type == Type::Bool)) {
    return isBitSpace(m.space) ? "a " + std::string(spaceName(m.space)) + " item is of type bool"
                               : "type bool lives in coils or discrete inputs, not in registers";
  }
  if (w.size() == 4) {
    const auto order = lookup(w[3], kOrders);
    if (!order) return "unknown word order '" + std::string(w[3]) + "' (ABCD, CDAB, BADC, DCBA)";
    if (widthOf(m.type) < 2) return "a word order is for the 32- and 64-bit types only";
    m.order = *order;
  }
  // The sum is the first address after the item. At 65535 an item of width 1 gives 65536 and
  // passes, one of width 2 gives 65537 and is refused.
  if (m.address + m.width() > 65536) return "the item runs past address 65535";
  const bool bits = isBitSpace(m.space);
  // An item in a writable space is held to the write limit even if it is only ever read, so that
  // the whole array fits into one write request.
  const int most = isWritable(m.space) ? (bits ? kMaxWriteBits : kMaxWriteRegisters)
                                       : (bits ? kMaxReadBits : kMaxReadRegisters);
  if (m.width() > most) {
    return "the array takes " + std::to_string(m.width()) + (bits ? " bits" : " registers") +
           ", more than one request can carry (" + std::to_string(most) + ")";
  }
  return {};
}

// A channel setting; an empty string or the reason.
std::string parseSetting(std::string_view key, std::string_view value, ChannelDefinition& c) {
  if (key == "protocol") {
    if (value != kModbusTcp && value != kModbusRtu) {
      return "unknown protocol '" + std::string(value) + "' (modbus-tcp, modbus-rtu)";
    }
    // Settings given before this line are not looked at again here; whether they suit the protocol
    // is judged at the end of parseChannelFile.
    c.protocol = std::string(value);
    return {};
  }
  if (key == "device") {
    // A path of its own, absolute: a relative one would depend on where the
    // panel was started. Whether it is a serial line is told when it opens.
    if (value.empty() || value.front() != '/' || value.size() > kMaxDevicePath ||
        std::any_of(value.begin(), value.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) <= ' '; })) {
      return "device is an absolute path of at most " + std::to_string(kMaxDevicePath) +
             " characters without blanks";
    }
    c.device = std::string(value);
    return {};
  }
  if (key == "baud") {
    const auto v = number(value);
    if (!v || std::find(std::begin(kBauds), std::end(kBauds), *v) == std::end(kBauds)) {
      std::string all;
      // Built from the table, so the message follows when a speed is added.
      for (const int b : kBauds) all += (all.empty() ? "" : ", ") + std::to_string(b);
      return "baud is one of " + all;
    }
    c.baud = *v;
    return {};
  }
  if (key == "parity") {
    const auto p = lookup(value, kParities);
    if (!p) return "parity is none, even or odd";
    c.parity = *p;
    return {};
  }
  if (key == "data_bits") {
    // An RTU frame is bytes: a shorter character could not carry them.
    if (value != "8") return "data_bits is 8: an RTU frame carries whole bytes";
    c.dataBits = 8;
    return {};
  }
  if (key == "stop_bits") {
    if (value != "1" && value != "2") return "stop_bits is 1 or 2";
    c.stopBits = value == "1" ? 1 : 2;
    return {};
  }
  if (key == "host") {
    if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) return "host is one word";
    c.host = std::string(value);
    return {};
  }
  // A numeric setting is one row: its key, the member it fills and its inclusive bounds. The unit
  // is allowed 0..255 at this point because the protocol may not be known yet; serial channels are
  // narrowed later.
  struct Range {
    std::string_view key;
    int ChannelDefinition::*field;
    int lo, hi;
  };
  static constexpr Range kRanges[] = {{"port", &ChannelDefinition::port, 1, 65535},
                                      {"unit", &ChannelDefinition::unit, 0, 255},
                                      {"cycle_ms", &ChannelDefinition::cycleMs, 10, 600000},
                                      {"timeout_ms", &ChannelDefinition::timeoutMs, 10, 60000},
                                      {"takeover_ms", &ChannelDefinition::takeoverMs, 100, 600000},
                                      {"max_gap", &ChannelDefinition::maxGap, 0, kMaxMaxGap}};
  for (const auto& r : kRanges) {
    if (r.key != key) continue;
    const auto v = number(value);
    // A refused value leaves the member as it was: "cycle_ms = 5" changes nothing and reports the
    // range 10..600000.
    if (!v || *v < r.lo || *v > r.hi) {
      return std::string(key) + " is a number within " + std::to_string(r.lo) + ".." + std::to_string(r.hi);
    }
    c.*r.field = *v;
    return {};
  }
  return "unknown setting '" + std::string(key) + "'";
}

}  // namespace

// The result holds whatever could be read, even when there are faults, so a caller has to look at
// the errors before using the channels.
ChannelFile parseChannelFile(std::string_view text) {
  ChannelFile f;
  // Left in place, the byte-order mark would become part of the first line, and a leading
  // "[channel" or "#" would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto fail = [&](int line, std::string msg) { f.errors.push_back({line, std::move(msg)}); };
  int lineNo = 0;
  int items = 0;
  // The settings each channel gave and where: a setting of another
  // protocol than the channel's is refused once the channel is read whole.
  std::vector<std::vector<std::pair<std::string, int>>> given;
  while (!text.empty()) {
    ++lineNo;
    const auto nl = text.find('\n');
    const std::string_view line = trim(text.substr(0, nl));
    // Without a further newline the rest becomes empty and ends the loop. A newline at the very
    // end adds no extra line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      constexpr std::string_view kOpen = "[channel ";
      if (line.back() != ']' || line.substr(0, kOpen.size()) != kOpen) {
        fail(lineNo, "expected [channel NAME]");
        continue;
      }
      if (f.channels.size() == static_cast<std::size_t>(kMaxChannels)) {
        // The file is refused here; what follows is not read.
        fail(lineNo, "more than " + std::to_string(kMaxChannels) + " channels in one file");
        break;
      }
      ChannelDefinition c;
      c.name = std::string(trim(line.substr(kOpen.size(), line.size() - kOpen.size() - 1)));
      c.line = lineNo;
      if (c.name.empty()) fail(lineNo, "a channel needs a name");
      for (const auto& o : f.channels) {
        if (o.name == c.name) fail(lineNo, "channel '" + c.name + "' is defined twice");
      }
      // A channel without a name or with a repeated one is kept too, so that the lines below it
      // are checked against their own channel. The list of given settings grows in the same step,
      // because given[i] must belong to channels[i].
      f.channels.push_back(std::move(c));
      given.emplace_back();
      continue;
    }
    // Items are split at an equals sign with blanks around it, so a name such as "a=b" stays
    // whole. Settings below are split at the first plain "=", which also accepts "port=502".
    const auto eq = line.find(" = ");
    if (f.channels.empty()) {
      fail(lineNo, "a setting or item before the first [channel NAME]");
      continue;
    }
    // The reference stays valid for this pass of the loop: the vector grows only in the header
    // branch, which has already moved on to the next line.
    ChannelDefinition& c = f.channels.back();
    constexpr std::string_view kItem = "item ";
    if (line.substr(0, kItem.size()) == kItem) {
      if (eq == std::string_view::npos) {
        fail(lineNo, "expected item NAME = SPACE ADDRESS TYPE[COUNT] [ORDER]");
        continue;
      }
      // Counts item lines over all channels, refused ones included. Leaving the loop skips the
      // remaining lines, but the checks below still run on what was read.
      if (++items > kMaxItems) {
        fail(lineNo, "more than " + std::to_string(kMaxItems) + " items in one file");
        break;
      }
      ItemMapping m;
      m.name = std::string(trim(line.substr(kItem.size(), eq - kItem.size())));
      m.line = lineNo;
      if (m.name.empty()) {
        fail(lineNo, "empty item name");
        continue;
      }
      if (const std::string why = parseMapping(line.substr(eq + 3), m); !why.empty()) {
        fail(lineNo, m.name + ": " + why);
        // The name is kept although the item is not added, so a refused item can be told from one
        // the file never mentions.
        f.refusedItems.push_back(m.name);
        continue;
      }
      c.items.push_back(std::move(m));
      continue;
    }
    const auto e = line.find('=');
    if (e == std::string_view::npos) {
      fail(lineNo, "expected KEY = VALUE or item NAME = MAPPING");
      continue;
    }
    const std::string_view key = trim(line.substr(0, e));
    if (const std::string why = parseSetting(key, trim(line.substr(e + 1)), c); !why.empty()) {
      fail(lineNo, why);
    } else {
      // Only accepted settings are noted, so a bad value is not reported a second time for its
      // protocol. A setting given twice is no fault: the later value stands.
      given.back().emplace_back(std::string(key), lineNo);
    }
  }

  // Each channel as its protocol has it: the settings of that protocol only,
  // a host (modbus-tcp) or a device (modbus-rtu), a unit a serial line can
  // address, and one character frame for the channels of one line.
  for (std::size_t i = 0; i < f.channels.size(); ++i) {
    const ChannelDefinition& c = f.channels[i];
    for (const auto& [key, line] : given[i]) {
      for (const auto& [setting, protocol] : kProtocolSettings) {
        if (setting == key && protocol != c.protocol) {
          // Reported on the setting's own line, whereas a missing host or device has no line and
          // is reported on the channel's header.
          fail(line, key + " is a setting of " + std::string(protocol) + " channels; channel '" + c.name +
                         "' is " + c.protocol);
        }
      }
    }
    if (c.protocol == kModbusTcp && c.host.empty()) fail(c.line, "channel '" + c.name + "' has no host");
    if (c.protocol != kModbusRtu) continue;
    if (c.device.empty()) fail(c.line, "channel '" + c.name + "' has no device");
    if (c.unit < 1 || c.unit > 247) {
      // 0 is the broadcast, which no controller answers; beyond 247 reserved.
      fail(c.line, "channel '" + c.name + "': a unit on a serial line is within 1..247");
    }
    for (std::size_t j = 0; j < i; ++j) {
      const ChannelDefinition& o = f.channels[j];
      // Finds the first earlier channel on the same device and compares with that one only. With
      // speeds 9600, 19200 and 19200 the second and third channels are both reported against the
      // first. Data bits need no comparison, as 8 is the only value accepted.
      if (o.protocol != kModbusRtu || o.device != c.device) continue;
      if (o.baud != c.baud || o.parity != c.parity || o.stopBits != c.stopBits) {
        fail(c.line, "channel '" + c.name + "' sets " + c.device + " otherwise than channel '" + o.name +
                         "' (baud, parity, stop_bits): one line has one setting");
      }
      break;
    }
  }

  // Across the file: an item is mapped once, and no two items of one
  // controller (line and unit; several channels may poll it) share a
  // register or bit.
  std::map<std::string, int> seen;
  // Points into f.channels, which must not grow or move from here on; the passes below add to
  // f.errors only.
  struct Mapped {
    const ItemMapping* item;
    const ChannelDefinition* channel;
  };
  std::map<std::tuple<std::string, int>, std::vector<Mapped>> controllers;
  for (const auto& c : f.channels) {
    for (const auto& m : c.items) {
      // emplace leaves an existing entry alone, so a third mapping of the name also refers to the
      // first line.
      if (const auto [it, fresh] = seen.emplace(m.name, m.line); !fresh) {
        fail(m.line, m.name + ": mapped twice (first on line " + std::to_string(it->second) + ")");
      }
      controllers[{peerOf(c), c.unit}].push_back({&m, &c});
    }
  }
  for (auto& [controller, sorted] : controllers) {
    // Brings items of one space together in address order, which lets the loop below compare
    // neighbours only. Equal addresses keep their file order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Mapped& a, const Mapped& b) {
      return a.item->space != b.item->space ? a.item->space < b.item->space
                                            : a.item->address < b.item->address;
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const ItemMapping& a = *sorted[i - 1].item;
      const ItemMapping& b = *sorted[i].item;
      // With an item on registers 100 and 101, a next one at 101 overlaps (101 < 102) and one at
      // 102 does not. Comparing neighbours does not name every overlapping pair, but if any two
      // items overlap, the earlier one also overlaps its direct successor, so at least one error
      // results.
      if (a.space == b.space && b.address < a.address + a.width()) {
        const std::string of = sorted[i - 1].channel == sorted[i].channel
                                   ? ""
                                   : " of channel '" + sorted[i - 1].channel->name + "'";
        // The order here is by address, not by line, so b may stand above a in the file; the error
        // goes to whichever was written later.
        fail(std::max(a.line, b.line), b.name + ": overlaps " + a.name + of + " in the " +
                                           std::string(spaceName(a.space)) + " space (from address " +
                                           std::to_string(b.address) + ")");
      }
    }
  }
  // The later passes append their errors behind those of the reading loop. The stable sort
  // restores file order and keeps errors of one line as they were found.
  std::stable_sort(f.errors.begin(), f.errors.end(),
                   [](const ChannelFileError& a, const ChannelFileError& b) { return a.line < b.line; });
  return f;
}

}  // namespace panel::link
