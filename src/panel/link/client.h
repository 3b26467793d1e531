// One channel's requests to its controller over Modbus TCP, without
// threads: the read plan that merges neighbouring items into as few requests
// as the protocol allows, one poll cycle over that plan, and the write of one
// item, over a connection that channels of one host and port share. The link
// runs them on a thread per connection; benchmarks and tools call them
// directly.
//
// Every request has one deadline, the channel's timeout_ms from the moment
// it is sent to the last byte of its answer, however the controller spreads
// the answer over time; and every answer is checked against its request
// (transaction id, protocol id 0, unit id, the length field against what
// arrived, function code, byte count or echo). An answer that fails a check
// is no answer: the request fails and the connection is closed, since what
// follows on it can no longer be told apart.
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

// A TCP connection to a controller (host and port), shared by the channels
// that poll it. Requests on it run one at a time, on the thread that owns it;
// abort() may come from any thread.
class Connection {
 public:
  Connection(std::string host, int port);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] const std::string& host() const { return host_; }
  [[nodiscard]] int port() const { return port_; }
  // Opens the connection within timeoutMs; false with the reason.
  bool open(int timeoutMs, std::string& why);
  void close();
  [[nodiscard]] bool isOpen() const { return fd_ != -1; }
  // Ends a wait under way at once and refuses every request from then on:
  // the link is ending and must not wait for a controller.
  void abort();
  [[nodiscard]] bool aborted() const { return aborted_; }

  enum class Outcome : std::uint8_t { Ok, Exception, Failed };
  // Sends the request `pdu` (function code and data) to `unit` and takes its
  // answer within timeoutMs of the send. Ok: `answer` holds the answer's
  // function code and data, `answerSize` bytes of them (checked against the
  // transaction, protocol id, unit, function code and this size). Exception:
  // the controller refused it, `why` says how. Failed: no answer within the
  // time, or one that is not this request's; the connection is closed.
  Outcome transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu, std::size_t answerSize,
                   std::vector<std::uint8_t>& answer, int timeoutMs, std::string& why);

 private:
  // Waits until the socket is ready for `events` or the deadline; false with
  // the reason.
  bool wait(short events, std::int64_t deadlineMs, std::string& why) const;
  bool receive(std::uint8_t* into, std::size_t n, std::int64_t deadlineMs, std::string& why);

  std::string host_;
  int port_ = 0;
  int fd_ = -1;
  int wake_ = -1;  // an eventfd: abort() makes it readable
  std::atomic<bool> aborted_{false};
  std::uint16_t transaction_ = 0;
};

class ChannelClient {
 public:
  // On a connection of its own, or on `shared` with other channels of the
  // same host and port.
  explicit ChannelClient(ChannelDefinition def, std::shared_ptr<Connection> shared = nullptr);
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;
  ~ChannelClient();

  [[nodiscard]] const ChannelDefinition& definition() const { return def_; }

  // Opens the TCP connection (bounded by the request timeout) unless it is
  // open; false with the reason. A connection that opens may still never
  // answer.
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
  // One read request into registers_ or bits_.
  Connection::Outcome read(const ReadRequest& r, std::string& why);

  ChannelDefinition def_;
  std::vector<ReadRequest> plan_;
  std::shared_ptr<Connection> connection_;
  std::vector<std::uint8_t> pdu_;
  std::vector<std::uint8_t> answer_;
  std::vector<std::uint16_t> registers_;
  std::vector<std::uint8_t> bits_;
  std::uint64_t requests_ = 0;
  Loss loss_;
};

// Reads a request directly with libmodbus into registers or bits: what a poll
// does without the items, the benchmarks' yardstick. -1 on failure.
int readRaw(modbus_t* ctx, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits);

}  // namespace panel::link
