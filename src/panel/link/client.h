// One channel's requests to its controller, without threads: the read plan
// that merges neighbouring items into as few requests as the protocol
// allows, one poll cycle over that plan, and the write of one item, over a
// line (Connection) that the channels of one line share and whose protocol
// the channel names. The link runs them on a thread per line; benchmarks and
// tools call them directly.
#pragma once

#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panel/link/channels.h"
#include "panel/link/codec.h"

namespace panel::link {

// One read request: items of one space in address order, at most
// kMaxReadRegisters registers or kMaxReadBits bits from its first item's
// address to its last item's end, unmapped addresses between them included.
struct ReadRequest {
  Space space = Space::Holding;
  int address = 0;
  int count = 0;
  std::vector<const ItemMapping*> items;
};

// The requests that read every item of a channel: items of a space sorted by
// address, merged while the request has room and at most `maxGap` unmapped
// registers (bits) lie between one item's end and the next one.
std::vector<ReadRequest> planReads(const std::vector<ItemMapping>& items, int maxGap);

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
  std::string detail;  // as the system says it ("Connection refused")
};

// The line to a channel's controllers, one implementation for each
// protocol (chosen by the channel's `protocol`: makeConnection()): it opens
// and closes the line, makes one planned read or one write, and says why
// one failed. The channels of one line share it: the link's worker of that
// line makes their requests one at a time, on its thread; abort() may come
// from any thread. Planning, the poll cycle, splitting a refused merged
// read, decoding and the loss are the protocol-free ChannelClient's.
//
// Every request has one deadline, timeoutMs from its send to the last byte
// of its answer however the controller spreads that over time; and every
// answer is checked against its request. An answer that fails a check is no
// answer: Failed, and the line is closed, since what follows on it can no
// longer be told apart.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // Where the line leads, as the operator's texts name it ("host:port",
  // the serial device).
  [[nodiscard]] virtual std::string peer() const = 0;
  // Opens the line within timeoutMs; false with the reason.
  virtual bool open(int timeoutMs, std::string& why) = 0;
  virtual void close() = 0;
  [[nodiscard]] virtual bool isOpen() const = 0;
  // Ends a wait under way at once and refuses every request from then on:
  // the link is ending and must not wait for a controller.
  virtual void abort() = 0;
  [[nodiscard]] virtual bool aborted() const = 0;

  enum class Outcome : std::uint8_t { Ok, Exception, Failed };
  // Reads `r` from `unit` into registers or bits (r.count of them). Ok: read.
  // Exception: the controller refused it, `why` says how. Failed: no
  // answer within the time, or one that is not this request's; the line
  // is closed, unless the unit was silent on a line the other units share
  // still (isOpen() tells).
  virtual Outcome read(int unit, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits,
                       int timeoutMs, std::string& why) = 0;
  // Writes an encoded value of `m` (a writable space) as one request; Ok
  // once the controller confirmed it as sent.
  virtual Outcome write(int unit, const ItemMapping& m, const Encoded& e, int timeoutMs,
                        std::string& why) = 0;
};

// The line a channel's protocol asks for (not opened yet).
std::shared_ptr<Connection> makeConnection(const ChannelDefinition& def);

class ChannelClient {
 public:
  // On a line of its own, or on `shared` with other channels of the same
  // line (peerOf()).
  explicit ChannelClient(ChannelDefinition def, std::shared_ptr<Connection> shared = nullptr);
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;
  ~ChannelClient();

  [[nodiscard]] const ChannelDefinition& definition() const { return def_; }

  // Opens the line (bounded by the request timeout) unless it is open;
  // false with the reason. A line that opens may still never answer.
  bool connect(std::string& why);
  // Closes the connection (for every channel that shares it).
  void disconnect();
  [[nodiscard]] bool connected() const { return connection_->isOpen(); }
  [[nodiscard]] Connection& connection() { return *connection_; }

  struct Reading {
    const ItemMapping* item = nullptr;
    bool ok = false;
    tarvo::Value value;
    std::string reason;  // why it failed
  };
  // One poll cycle: every request of the plan, `between` called between two
  // requests (the link sends waiting writes there). An exception response
  // to a merged request splits it and reads the pieces at once, in the same
  // cycle: first into its runs of items without a gap (a controller may
  // refuse an unmapped address it was asked to span), a run refused in turn
  // into its items. The split plan stays until the connection is opened
  // anew. An exception to a single item fails that item only, with the
  // reason; any other failure (timeout, connection lost, a garbled answer)
  // drops the connection: false, with the readings so far and the reason.
  // A unit that is silent on a line that holds (a serial line: no byte
  // within the deadline) fails the poll the same way but leaves the line
  // open for the other units on it.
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
  void splitAt(std::size_t index);
  ChannelDefinition def_;
  std::vector<ReadRequest> plan_;
  std::shared_ptr<Connection> connection_;
  std::vector<std::uint16_t> registers_;
  std::vector<std::uint8_t> bits_;
  std::uint64_t requests_ = 0;
  Loss loss_;
};

// Reads a request directly with libmodbus into registers or bits: what a poll
// does without the items, the benchmarks' yardstick. -1 on failure.
int readRaw(modbus_t* ctx, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits);

}  // namespace panel::link
