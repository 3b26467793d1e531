// The channel file of a panel project and the value codec: what a file maps,
// the defaults, every refusal with its line and reason, and values refused
// for not fitting their item's type rather than truncated or rounded.
#include "panel/link/channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "panel/link/codec.h"

namespace panel::link {
namespace {

// The first channel sets only its protocol and host, so its other values show the defaults; the
// second sets each of them to something else.
TEST(ChannelFileTest, ReadsChannelsAndTheirItems) {
  // The text opens with a byte order mark and has a comment, a blank line and one line ending in
  // CRLF. None of them may upset the parse or the line count.
  const ChannelFile f = parseChannelFile(
      "\xEF\xBB\xBF# the sample machines\n"
      "[channel plc]\n"
      "protocol = modbus-tcp\n"
      "host = 10.0.0.7\n"
      "\n"
      "item Ch1.W1_T_drehzahl<.mW1_dreh> = holding 100 float32[24] CDAB\r\n"
      "item Ch1.W1_T_drehzahl<.mW1_dreh_ist> = input 0 float64\n"
      "item Ch1.W1_T_drehzahl<_drehaender> = holding 7 int16\n"
      "item flag = coil 3 bool\n"
      "[channel second]\n"
      "host = plc2\n"
      "port = 1502\n"
      "unit = 17\n"
      "cycle_ms = 100\n"
      "timeout_ms = 250\n"
      "takeover_ms = 2000\n"
      "max_gap = 0\n"
      "item d = discrete 0 bool[8]\n");
  // The message is built only when the check fails, so errors.front() is not reached on an empty
  // list.
  ASSERT_TRUE(f.ok()) << f.errors.front().message;
  ASSERT_EQ(f.channels.size(), 2U);
  const ChannelDefinition& a = f.channels[0];
  EXPECT_EQ(a.name, "plc");
  EXPECT_EQ(a.host, "10.0.0.7");
  // From here to max_gap the values are defaults, as the text gives none of them for this channel.
  EXPECT_EQ(a.port, 502);
  EXPECT_EQ(a.unit, 1);
  EXPECT_EQ(a.cycleMs, 200);
  EXPECT_EQ(a.timeoutMs, 500);
  EXPECT_EQ(a.takeoverMs, 5000);
  EXPECT_EQ(a.maxGap, 8);
  ASSERT_EQ(a.items.size(), 4U);
  // An item is looked up by its full name, across all channels of the file.
  const ItemMapping* m = f.find("Ch1.W1_T_drehzahl<.mW1_dreh>");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->space, Space::Holding);
  EXPECT_EQ(m->address, 100);
  EXPECT_EQ(m->type, Type::Float32);
  EXPECT_EQ(m->order, WordOrder::CDAB);
  EXPECT_EQ(m->count, 24);
  // The width counts registers, not elements: 24 float32 of two registers each make 48, so the
  // item covers 100..147.
  EXPECT_EQ(m->width(), 48);
  // Lines count from 1, and the comment and the blank line count too: comment, header, protocol,
  // host, blank, item.
  EXPECT_EQ(m->line, 6);
  // With no word order given, the item gets ABCD.
  EXPECT_EQ(f.find("Ch1.W1_T_drehzahl<.mW1_dreh_ist>")->order, WordOrder::ABCD);
  EXPECT_EQ(f.find("flag")->space, Space::Coil);
  // The name asked for is a mapped one with a "2" put in, so a lookup that went by the beginning
  // of the name would wrongly find something.
  EXPECT_EQ(f.find("Ch1.W1_T_drehzahl<.mW1_dreh_ist2>"), nullptr);
  // This channel names no protocol, yet its host and port are taken: without one a channel is
  // modbus-tcp.
  const ChannelDefinition& b = f.channels[1];
  EXPECT_EQ(b.port, 1502);
  EXPECT_EQ(b.unit, 17);
  EXPECT_EQ(b.cycleMs, 100);
  EXPECT_EQ(b.timeoutMs, 250);
  EXPECT_EQ(b.takeoverMs, 2000);
  // 0 is a valid gap and must not be read as "not set", which would give 8.
  EXPECT_EQ(b.maxGap, 0);
  EXPECT_EQ(b.items.front().count, 8);
}

// A serial line's channel: its settings, its defaults, the line it is
// polled on, and the items and checks of any channel.
TEST(ChannelFileTest, ReadsASerialLinesChannels) {
  // Channels a and b share a device, so their line settings must agree. b leaves out data_bits,
  // and its default of 8 matches what a spells out.
  const ChannelFile f = parseChannelFile(
      "[channel a]\nprotocol = modbus-rtu\ndevice = /dev/ttyUSB0\nbaud = 9600\nparity = none\n"
      "data_bits = 8\nstop_bits = 2\nunit = 3\nitem x = holding 0 float32 CDAB\n"
      "[channel b]\nprotocol = modbus-rtu\ndevice = /dev/ttyUSB0\nbaud = 9600\nparity = none\n"
      "stop_bits = 2\nunit = 4\nitem y = holding 0 int16\n"
      "[channel c]\ndevice = /dev/ttyS1\nprotocol = modbus-rtu\nitem z = coil 0 bool\n");
  ASSERT_TRUE(f.ok()) << f.errors.front().message;
  ASSERT_EQ(f.channels.size(), 3U);
  const ChannelDefinition& a = f.channels[0];
  EXPECT_EQ(a.protocol, "modbus-rtu");
  EXPECT_EQ(a.baud, 9600);
  // The word in the file is kept as one letter: none is 'N', even is 'E'.
  EXPECT_EQ(a.parity, 'N');
  EXPECT_EQ(a.stopBits, 2);
  EXPECT_EQ(a.unit, 3);
  EXPECT_EQ(a.items.front().order, WordOrder::CDAB);
  // Two units of one line: one peer, so one worker polls them in turn.
  EXPECT_EQ(peerOf(a), "/dev/ttyUSB0");
  EXPECT_EQ(peerOf(f.channels[1]), peerOf(a));
  // The protocol may follow the device; the line's defaults are 19200 8E1.
  const ChannelDefinition& c = f.channels[2];
  EXPECT_EQ(c.baud, 19200);
  EXPECT_EQ(c.parity, 'E');
  EXPECT_EQ(c.dataBits, 8);
  EXPECT_EQ(c.stopBits, 1);
}

TEST(ChannelFileTest, RefusesASerialChannelInErrorWithLineAndReason) {
  struct Case {
    std::string lines;  // after "[channel plc]\nprotocol = modbus-rtu\n" (lines 1 and 2)
    // Counted in the whole text, so the first line of `lines` is 3, and 1 is the header of plc.
    int line;
    std::string reason;
  };
  const Case cases[] = {
      {"unit = 1\n", 1, "channel 'plc' has no device"},
      {"device = /dev/ttyS0\nhost = h\n", 4, "host is a setting of modbus-tcp channels"},
      {"device = /dev/ttyS0\nport = 502\n", 4, "port is a setting of modbus-tcp channels"},
      {"device = ttyS0\n", 3, "device is an absolute path"},
      {"device = /dev/tty S0\n", 3, "device is an absolute path"},
      {"device = /" + std::string(kMaxDevicePath, 'x') + "\n", 3, "at most 255 characters"},
      {"device = /dev/ttyS0\nbaud = 14400\n", 4, "baud is one of 1200, 2400"},
      {"device = /dev/ttyS0\nparity = mark\n", 4, "parity is none, even or odd"},
      {"device = /dev/ttyS0\ndata_bits = 7\n", 4, "an RTU frame carries whole bytes"},
      {"device = /dev/ttyS0\nstop_bits = 3\n", 4, "stop_bits is 1 or 2"},
      {"device = /dev/ttyS0\nunit = 0\n", 1, "a unit on a serial line is within 1..247"},
      {"device = /dev/ttyS0\nunit = 248\n", 1, "a unit on a serial line is within 1..247"},
      {"device = /dev/ttyS0\n[channel b]\nprotocol = modbus-rtu\ndevice = /dev/ttyS0\nbaud = 9600\n", 4,
       "channel 'b' sets /dev/ttyS0 otherwise than channel 'plc'"},
      {"device = /dev/ttyS0\nitem a = holding 0 int16[2]\n[channel b]\nprotocol = modbus-rtu\n"
       "device = /dev/ttyS0\nitem b = holding 1 int16\n",
       8, "b: overlaps a of channel 'plc'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const ChannelFile f = parseChannelFile("[channel plc]\nprotocol = modbus-rtu\n" + c.lines);
    // Ends the test when nothing was refused, as the failure message below reads the first error.
    ASSERT_FALSE(f.ok());
    // A device refused leaves the channel without one: that is said too.
    EXPECT_TRUE(std::any_of(f.errors.begin(), f.errors.end(),
                            [&](const ChannelFileError& e) {
                              // Line and reason must be found in the same error; a match of each
                              // in different errors does not count.
                              return e.line == c.line && e.message.find(c.reason) != std::string::npos;
                            }))
        << f.errors.front().line << ": " << f.errors.front().message;
  }
  // The same registers on another line, or of another unit on the line.
  for (const char* other : {"device = /dev/ttyS1\n", "device = /dev/ttyS0\nunit = 2\n"}) {
    SCOPED_TRACE(other);
    // Both items take registers 0..3, so the file stands only if the overlap check tells apart the
    // device and the unit, not just the space and address.
    const ChannelFile f = parseChannelFile(
        "[channel plc]\nprotocol = modbus-rtu\ndevice = /dev/ttyS0\nitem a = holding 0 int16[4]\n"
        "[channel b]\nprotocol = modbus-rtu\n" +
        std::string(other) + "item b = holding 0 int16[4]\n");
    EXPECT_TRUE(f.ok()) << f.errors.front().message;
  }
}

// Runs the same kind of table for modbus-tcp channels, which is what a channel with only a host
// is.
TEST(ChannelFileTest, RefusesAFileInErrorWithLineAndReason) {
  struct Case {
    std::string lines;  // after "[channel plc]\nhost = h\n" (lines 1 and 2)
    int line;
    std::string reason;
  };
  // Many rows sit right at an edge. A float64 at 10 takes 10..13, so an int16 at 13 overlaps it;
  // bool[4] at coil 5 reaches coil 8; an int32 at 65535 would need 65536. Holding registers and
  // coils have lower limits (123, 1968) than input and discrete ones (125, 2000), because Modbus
  // can write the first two and a write request carries fewer than a read. The item mapped twice
  // has addresses 0 and 5, so that only its name is at fault.
  const Case cases[] = {
      {"item a = holding 0 int24\n", 3, "unknown type 'int24'"},
      {"item a = holding 0 int16\nitem b = holding 0 int32\n", 4, "b: overlaps a"},
      {"item a = holding 10 float64\nitem b = holding 13 int16\n", 4, "b: overlaps a"},
      {"item a = coil 5 bool[4]\nitem b = coil 8 bool\n", 4, "overlaps"},
      {"item a = holding 0 int16[4]\n[channel again]\nhost = h\nitem b = holding 3 int16\n", 6,
       "b: overlaps a of channel 'plc' in the holding space (from address 3)"},
      {"item a = holding 65536 int16\n", 3, "not within 0..65535"},
      {"item a = holding -1 int16\n", 3, "not within 0..65535"},
      {"item a = holding 65535 int32\n", 3, "runs past address 65535"},
      {"item a = holding 0 int16[124]\n", 3, "more than one request can carry (123)"},
      {"item a = input 0 int16[126]\n", 3, "more than one request can carry (125)"},
      {"item a = discrete 0 bool[2001]\n", 3, "(2000)"},
      {"item a = coil 0 bool[1969]\n", 3, "(1968)"},
      {"item a = holding 0 int16[0]\n", 3, "not a positive number"},
      {"item a = holding 0 float32 ADCB\n", 3, "unknown word order 'ADCB'"},
      {"item a = holding 0 int16 CDAB\n", 3, "for the 32- and 64-bit types only"},
      {"item a = holding 0 bool\n", 3, "type bool lives in coils"},
      {"item a = coil 0 int16\n", 3, "a coil item is of type bool"},
      {"item a = flash 0 int16\n", 3, "unknown register space 'flash'"},
      {"item a = holding 0\n", 3, "expected SPACE ADDRESS TYPE"},
      {"item a = holding 0 int16\nitem a = holding 5 int16\n", 4, "a: mapped twice (first on line 3)"},
      {"port = 0\n", 3, "port is a number within 1..65535"},
      {"cycle_ms = fast\n", 3, "cycle_ms is a number"},
      {"max_gap = -1\n", 3, "max_gap is a number within 0..123"},
      {"max_gap = 124\n", 3, "max_gap is a number within 0..123"},
      {"max_gap = 8 registers\n", 3, "max_gap is a number within 0..123"},
      {"max_gap =\n", 3, "max_gap is a number within 0..123"},
      {"protocol = modbus-ascii\n", 3, "unknown protocol 'modbus-ascii'"},
      {"device = /dev/ttyS0\n", 3, "device is a setting of modbus-rtu channels; channel 'plc' is modbus-tcp"},
      {"speed = 9600\n", 3, "unknown setting 'speed'"},
      {"[channel plc]\nhost = h\n", 3, "channel 'plc' is defined twice"},
      {"[chanel x]\n", 3, "expected [channel NAME]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const ChannelFile f = parseChannelFile("[channel plc]\nhost = h\n" + c.lines);
    ASSERT_FALSE(f.ok());
    // Stricter than the serial test: the expected error must be the first in the list, not just
    // one of them.
    EXPECT_EQ(f.errors.front().line, c.line);
    EXPECT_NE(f.errors.front().message.find(c.reason), std::string::npos) << f.errors.front().message;
  }
  // The same registers of another controller: another unit, port or host.
  for (const char* other : {"host = h\nunit = 2\n", "host = h\nport = 503\n", "host = g\n"}) {
    SCOPED_TRACE(other);
    // What channel b does not set takes its default, so in each round it differs from plc in one
    // thing only: the unit, the port or the host.
    const ChannelFile f =
        parseChannelFile("[channel plc]\nhost = h\nitem a = holding 0 int16[4]\n[channel b]\n" +
                         std::string(other) + "item b = holding 0 int16[4]\n");
    EXPECT_TRUE(f.ok()) << f.errors.front().message;
  }
  // The bounds of a file: the first channel or item past them is named, and
  // nothing after it is read (14,000 channels cost no more than 257).
  std::string many;
  for (int i = 0; i < 14000; ++i) {
    many += "[channel c" + std::to_string(i) + "]\nhost = h\nitem i" + std::to_string(i) + " = holding " +
            std::to_string(i) + " int16\n";
  }
  std::string items = "[channel plc]\nhost = h\n";
  // One item more than the bound, each on its own coil. Item i stands on line i + 3, after the
  // header and the host.
  for (int i = 0; i < kMaxItems + 1; ++i)
    items += "item i" + std::to_string(i) + " = coil " + std::to_string(i) + " bool\n";
  struct Bound {
    std::string name;
    std::string text;
    int line;
    std::string reason;
  };
  const Bound bounds[] = {
      {"14,000 channels", many, 3 * kMaxChannels + 1, "more than 256 channels in one file"},
      {"4,097 items", items, 2 + kMaxItems + 1, "more than 4096 items in one file"},
  };
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.name);
    const ChannelFile f = parseChannelFile(b.text);
    // Exactly one error shows that reading stopped at the bound: the thousands of channels after
    // it add none.
    ASSERT_EQ(f.errors.size(), 1U);
    EXPECT_EQ(f.errors.front().line, b.line);
    EXPECT_EQ(f.errors.front().message, b.reason);
  }
  // At the bounds the file stands.
  many.resize(many.find("[channel c" + std::to_string(kMaxChannels) + "]"));
  // Cut off at the header of c256, the text keeps c0 to c255, which is exactly the 256 allowed.
  EXPECT_TRUE(parseChannelFile(many).ok());
  // The space after the number ends the name, so the search finds this very item; i0 to i4095 are
  // left, 4096 in all.
  items.resize(items.find("item i" + std::to_string(kMaxItems) + " "));
  EXPECT_TRUE(parseChannelFile(items).ok());

  // A channel without its host, settings before any channel.
  EXPECT_EQ(parseChannelFile("[channel plc]\nport = 5020\n").errors.front().message,
            "channel 'plc' has no host");
  EXPECT_EQ(parseChannelFile("host = h\n").errors.front().line, 1);
  // A refused item is named, so that it reads as failing rather than from memory.
  EXPECT_EQ(parseChannelFile("[channel plc]\nhost = h\nitem x.y = holding 0 real\n").refusedItems,
            std::vector<std::string>{"x.y"});
}

// Gives encode one value per row and checks whether it is taken and, if not, the reason.
TEST(CodecTest, RefusesValuesThatDoNotFitTheirType) {
  struct Case {
    Type type;
    // 0 stands for a single value, any other number for an array of exactly that many elements.
    // The two do not mix: a single value for a count of 2 is refused, and so is an array of one
    // for a count of 0.
    int count;
    tarvo::Value value;
    std::string reason;  // empty: fits
  };
  // The edges of a range fit and one step past them does not: -32768 is an int16 and 4294967295 a
  // uint32, but 2147483648 is no int32. A double is taken for a whole-number type if it has no
  // fraction, as 12.0 has none. A bool takes -1 but not 2. Elements are counted from 0, so
  // "element 1" is the 2.5 in second place.
  const Case cases[] = {
      {Type::Int16, 0, 12.5, "12.5 does not fit int16: not a whole number"},
      {Type::Int16, 0, 70000.0, "70000 does not fit int16 (-32768..32767)"},
      {Type::Int16, 0, -32768.0, ""},
      {Type::Int16, 0, 12.0, ""},
      {Type::Uint16, 0, -1.0, "does not fit uint16 (0..65535)"},
      {Type::Uint16, 0, 65535.0, ""},
      {Type::Int32, 0, 2147483648.0, "does not fit int32"},
      {Type::Uint32, 0, 4294967295.0, ""},
      {Type::Uint32, 0, 0.5, "not a whole number"},
      {Type::Float32, 0, 1e39, "does not fit float32"},
      {Type::Float32, 0, 12.5, ""},
      {Type::Float64, 0, "12,5", "is not a number"},
      {Type::Bool, 0, 2.0, "is not a bool"},
      {Type::Bool, 0, static_cast<std::int16_t>(-1), ""},
      {Type::Int16, 2, tarvo::Value(tarvo::Array{1.0, 2.0, 3.0}), "has 2 elements, not 3"},
      {Type::Int16, 2, tarvo::Value(tarvo::Array{1.0, 2.5}), "element 1: 2.5 does not fit int16"},
      {Type::Int16, 2, 1.0, "is an array of 2 int16"},
      {Type::Int16, 0, tarvo::Value(tarvo::Array{1.0}), "an array does not fit"},
  };
  for (const auto& c : cases) {
    ItemMapping m;
    m.type = c.type;
    // Built by hand, the mapping must keep the rule the parser enforces for files: bool in a bit
    // space, the number types in registers.
    m.space = c.type == Type::Bool ? Space::Coil : Space::Holding;
    m.count = c.count;
    SCOPED_TRACE(std::string(typeName(c.type)) + " " + c.reason);
    Encoded e;
    std::string why;
    // An empty reason means the value must be taken. On a refusal encode returns false and says
    // why in its last argument.
    EXPECT_EQ(encode(m, c.value, e, why), c.reason.empty()) << why;
    if (!c.reason.empty()) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
  }
}

// A float32 takes a value only when it holds it in the digits given: the
// nearest float32 of 0.1 shows as 0.1, that of 16777217 as 16777216.
TEST(CodecTest, AFloat32TakesOnlyWhatItHoldsInTheDigitsGiven) {
  struct Case {
    tarvo::Value value;
    std::string reason;  // empty: fits
  };
  // Up to 16777216 (2 to the 24th) a float32 holds each whole number; above it the step is 2, so
  // 16777217 falls between two and becomes 16777216. Near 12345678.9 the step is 1, which gives
  // 12345679. At the small end 1e-50 would round to 0, and -1e-40 is refused as well, though a
  // float32 could still hold it roughly, with fewer digits.
  const Case cases[] = {
      {150.5, ""},
      {0.1, ""},
      {0.1 * 3, ""},  // 0.30000000000000004, shown as 0.3
      {-2.75, ""},
      {0.0, ""},
      {16777216.0, ""},
      {123456.7, ""},
      {3.4e38, ""},
      {tarvo::Value(0.1F), ""},  // a Single is a float32 already
      {static_cast<std::int32_t>(100000), ""},
      {16777217.0, "16777217 does not fit float32: it would be 16777216"},
      {12345678.9, "does not fit float32: it would be 12345679"},
      {static_cast<std::int32_t>(16777217), "it would be 16777216"},
      {1e-50, "1E-50 does not fit float32: too close to 0"},
      {-1e-40, "too close to 0"},
      {1e39, "does not fit float32 ("},
  };
  // Only the type is set; count and word order keep their defaults, so each row is a single value.
  ItemMapping m;
  m.type = Type::Float32;
  for (const auto& c : cases) {
    SCOPED_TRACE(tarvo::CStr(c.value));
    Encoded e;
    std::string why;
    EXPECT_EQ(encode(m, c.value, e, why), c.reason.empty()) << why;
    if (!c.reason.empty()) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      // A refused value has no registers to read back.
      continue;
    }
    // decodeRegisters gets a bare pointer and no length, so the two 16-bit registers of a float32
    // must be there before it reads them.
    ASSERT_EQ(e.registers.size(), 2U);
    // The way back gives a Single, so the expected value is narrowed to float first: 0.1 comes
    // back as 0.1F, not as the double 0.1. CDbl brings the doubles, the Single and the integers of
    // the table to one type before that.
    EXPECT_EQ(decodeRegisters(m, e.registers.data()), tarvo::Value(static_cast<float>(tarvo::CDbl(c.value))));
  }
}

}  // namespace
}  // namespace panel::link
