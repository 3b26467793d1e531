// One channel's connection to its controller over Modbus TCP, without
// threads: the read plan that merges neighbouring items into as few requests
// as the protocol allows, one poll cycle over that plan, and the write of one
// item. The link runs it on its own thread; benchmarks and tools call it
// directly. Protocol work is done by libmodbus.
#pragma once

#include <modbus/modbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panel/link/channels.h"
#include "panel/link/codec.h"

namespace panel::link {

// One read request: consecutive items of one space, at most
// kMaxReadRegisters registers or kMaxReadBits bits.
struct ReadRequest {
  Space space = Space::Holding;
  int address = 0;
  int count = 0;
  std::vector<const ItemMapping*> items;
};

// The requests that read every item of a channel: items of a space sorted by
// address, neighbours (no gap between them) merged while the request has room.
std::vector<ReadRequest> planReads(const std::vector<ItemMapping>& items);

// Why a channel's connection was given up, in parts the panel words in its
// own language: what failed, and the library's own account of it.
struct Loss {
  enum class Kind : std::uint8_t {
    None,
    NoConnection,       // the connection could not be opened
    NoAnswer,           // a read had no (or a garbled) answer
    WriteNotConfirmed,  // a write had no (or a garbled) answer
  };
  Kind kind = Kind::None;
  std::string detail;  // as libmodbus says it ("Connection refused")
};

class ChannelClient {
 public:
  explicit ChannelClient(ChannelDefinition def);
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;
  ~ChannelClient();

  [[nodiscard]] const ChannelDefinition& definition() const { return def_; }

  // Opens the TCP connection (bounded by the request timeout); false with
  // the reason. A connection that opens may still never answer.
  bool connect(std::string& why);
  void disconnect();
  [[nodiscard]] bool connected() const { return ctx_ != nullptr; }

  struct Reading {
    const ItemMapping* item = nullptr;
    bool ok = false;
    tarvo::Value value;
    std::string reason;  // why it failed
  };
  // One poll cycle: every request of the plan, `between` called between two
  // requests (the link sends waiting writes there). An exception response
  // fails the items of that request only (a merged request is then split, so
  // the next cycles name the item at fault); any other failure (timeout,
  // connection lost, a garbled answer) drops the connection: false, with the
  // readings so far and the reason.
  bool poll(std::vector<Reading>& out, std::string& why, void (*between)(void*) = nullptr,
            void* context = nullptr);

  enum class WriteResult : std::uint8_t { Ok, Exception, Lost };
  // Writes an encoded value as one request (an array with one
  // write-multiple request). Lost drops the connection.
  WriteResult write(const ItemMapping& m, const Encoded& e, std::string& why);

  // Why the connection was last given up (Kind::None before any loss).
  [[nodiscard]] const Loss& loss() const { return loss_; }

  [[nodiscard]] const std::vector<ReadRequest>& plan() const { return plan_; }
  // Requests made since the start (reads and writes).
  [[nodiscard]] std::uint64_t requests() const { return requests_; }

 private:
  // The reason for the last failed call, and whether it was an exception
  // response (the connection stays).
  static bool isException(int err);
  void splitAt(std::size_t index);

  ChannelDefinition def_;
  std::vector<ReadRequest> plan_;
  modbus_t* ctx_ = nullptr;
  std::vector<std::uint16_t> registers_;
  std::vector<std::uint8_t> bits_;
  std::uint64_t requests_ = 0;
  Loss loss_;
};

// Reads a request directly with the library into registers or bits; what a
// poll does without the items. -1 on failure.
int readRaw(modbus_t* ctx, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits);

}  // namespace panel::link
