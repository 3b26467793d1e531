/*
 * Turns a channel's item list into Modbus requests, sends them and decodes the answers.
 * ChannelClient holds the plan from planReads() and walks it in poll(); each request goes to a
 * Connection, where ModbusConnection builds the request PDU and checks the answer, while
 * transact() carries the bytes. TcpConnection's transact() adds the TCP header and waits through
 * LineWake, so another thread can end a wait. A line must be opened with connect() before poll()
 * or write(). A refusal by the controller leaves the line open, whereas a failed check closes it,
 * and callers look at isOpen() to tell.
 */
#include "panel/link/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "panel/link/modbus_lines.h"

namespace panel::link {

namespace {

constexpr std::size_t kHeader = 7;  // transaction, protocol, length, unit

// Deadlines are built on the steady clock, so setting the system time neither shortens nor
// stretches a request.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Modbus sends 16-bit fields high byte first: 0x1234 goes out as 0x12, 0x34. Only the low 16 bits
// of v are kept.
void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

int get16(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}

}  // namespace

// libmodbus numbers its protocol errors from MODBUS_ENOBASE by exception code, so adding the code
// gives the number modbus_strerror() expects; code 2 becomes MODBUS_ENOBASE + 2, the illegal data
// address.
std::string modbusExceptionText(int code) {
  // The protocol's own names of its exception codes.
  return modbus_strerror(MODBUS_ENOBASE + code);
}

namespace {

// These are the read functions only; writes choose their own codes in ModbusConnection::write().
std::uint8_t functionOf(Space s) {
  switch (s) {
    case Space::Coil: return 0x01;
    case Space::Discrete: return 0x02;
    case Space::Holding: return 0x03;
    case Space::Input: return 0x04;
  }
  return 0;
}

}  // namespace

std::vector<ReadRequest> planReads(const std::vector<ItemMapping>& items, int maxGap) {
  std::vector<const ItemMapping*> sorted;
  sorted.reserve(items.size());
  // The plan keeps pointers into `items`, so that vector must outlive the plan and must not be
  // resized or moved from while the plan is in use.
  for (const auto& m : items) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(), [](const ItemMapping* a, const ItemMapping* b) {
    return a->space != b->space ? a->space < b->space : a->address < b->address;
  });
  std::vector<ReadRequest> out;
  for (const ItemMapping* m : sorted) {
    const int most = isBitSpace(m->space) ? kMaxReadBits : kMaxReadRegisters;
    // Only the latest request can grow, which is enough because the items come sorted by space and
    // address. With maxGap 8, an item at 0 of width 2 and one at 6 of width 1 have a gap of 4 and
    // become one read of 7 registers.
    if (!out.empty()) {
      ReadRequest& r = out.back();
      const int gap = m->address - (r.address + r.count);
      const int count = m->address + m->width() - r.address;
      // A negative gap means the item overlaps the request so far; it then gets a request of its
      // own. Merged requests therefore hold items that do not overlap, which splitAt() relies on
      // when it compares ends with addresses.
      if (r.space == m->space && gap >= 0 && gap <= maxGap && count <= most) {
        r.count = count;
        r.items.push_back(m);
        continue;
      }
    }
    out.push_back({m->space, m->address, m->width(), {m}});
  }
  return out;
}

// The buffer that matches the space needs room for r.count elements; the other one is not touched.
int readRaw(modbus_t* ctx, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits) {
  switch (r.space) {
    case Space::Holding: return modbus_read_registers(ctx, r.address, r.count, registers);
    case Space::Input: return modbus_read_input_registers(ctx, r.address, r.count, registers);
    case Space::Coil: return modbus_read_bits(ctx, r.address, r.count, bits);
    case Space::Discrete: return modbus_read_input_bits(ctx, r.address, r.count, bits);
  }
  return -1;
}

// Any protocol other than modbus-rtu gets a TCP line.
std::shared_ptr<Connection> makeConnection(const ChannelDefinition& def) {
  if (def.protocol == kModbusRtu) {
    return std::make_shared<RtuConnection>(def.device,
                                           SerialSettings{def.baud, def.parity, def.dataBits, def.stopBits});
  }
  return std::make_shared<TcpConnection>(def.host, def.port);
}

// --- ModbusConnection ------------------------------------------------------------

Connection::Outcome ModbusConnection::read(int unit, const ReadRequest& r, std::uint16_t* registers,
                                           std::uint8_t* bits, int timeoutMs, std::string& why) {
  const bool inBits = isBitSpace(r.space);
  // Bits travel eight to a byte, rounded up, and registers two bytes each: 10 bits need 2 bytes, 3
  // registers need 6.
  const auto bytes = static_cast<std::size_t>(inBits ? (r.count + 7) / 8 : r.count * 2);
  pdu_.clear();
  pdu_.push_back(functionOf(r.space));
  put16(pdu_, r.address);
  put16(pdu_, r.count);
  const auto outcome = transact(static_cast<std::uint8_t>(unit), pdu_, 2 + bytes, answer_, timeoutMs, why);
  if (outcome != Outcome::Ok) return outcome;
  // The answer is function code, byte count, then data. The byte count has to agree with both the
  // request and the size received before the loop below may index the data.
  if (answer_.size() < 2 || answer_[1] != bytes || answer_.size() != 2 + bytes) {
    why = "an answer that is not this request's: byte count " +
          std::to_string(answer_.size() < 2 ? 0 : answer_[1]) + ", not " + std::to_string(bytes);
    close();
    return Outcome::Failed;
  }
  const std::uint8_t* data = answer_.data() + 2;
  for (int i = 0; i < r.count; ++i) {
    // The first bit of the request is the lowest bit of the first byte, so bit 9 is found in
    // data[1], shifted right by 1.
    if (inBits) {
      bits[i] = (data[i / 8] >> (i % 8)) & 1;
    } else {
      registers[i] = static_cast<std::uint16_t>(get16(data + static_cast<std::ptrdiff_t>(i) * 2));
    }
  }
  return outcome;
}

Connection::Outcome ModbusConnection::write(int unit, const ItemMapping& m, const Encoded& e, int timeoutMs,
                                            std::string& why) {
  pdu_.clear();
  // A single coil has a write function of its own, whose value word is 0xFF00 for on and 0x0000
  // for off. The encoded value must hold at least one bit here, since front() is read.
  if (m.space == Space::Coil && m.count == 0) {
    pdu_.push_back(0x05);
    put16(pdu_, m.address);
    put16(pdu_, e.bits.front() != 0 ? 0xFF00 : 0x0000);
  } else if (m.space == Space::Coil) {
    pdu_.push_back(0x0F);
    put16(pdu_, m.address);
    put16(pdu_, static_cast<int>(e.bits.size()));
    const std::size_t bytes = (e.bits.size() + 7) / 8;
    pdu_.push_back(static_cast<std::uint8_t>(bytes));
    const std::size_t at = pdu_.size();
    pdu_.resize(at + bytes, 0);
    // Coils are packed lowest bit first into bytes zeroed by the resize, so only set coils need
    // work: coil 9 of the array sets 0x02 in the second byte.
    for (std::size_t i = 0; i < e.bits.size(); ++i) {
      if (e.bits[i] != 0) pdu_[at + i / 8] |= static_cast<std::uint8_t>(1U << (i % 8));
    }
  } else {
    // Registers are written with the write-multiple function even when there is just one. The byte
    // count is a single byte, which kMaxWriteRegisters fits: 123 registers make 246 bytes.
    pdu_.push_back(0x10);
    put16(pdu_, m.address);
    put16(pdu_, static_cast<int>(e.registers.size()));
    pdu_.push_back(static_cast<std::uint8_t>(e.registers.size() * 2));
    for (const std::uint16_t r : e.registers) put16(pdu_, r);
  }
  // Every write's answer is its function code, address and a last word:
  // the value for one coil, the count otherwise, echoed as sent.
  const auto outcome = transact(static_cast<std::uint8_t>(unit), pdu_, 5, answer_, timeoutMs, why);
  // The size is tested first, so the comparison covers five bytes, and every request built above
  // has at least those five: function code, address and last word.
  if (outcome == Outcome::Ok &&
      (answer_.size() != 5 || !std::equal(answer_.begin(), answer_.end(), pdu_.begin()))) {
    why = "an answer that is not this request's: it confirms another address or count";
    close();
    return Outcome::Failed;
  }
  return outcome;
}

// --- TcpConnection ---------------------------------------------------------------

std::int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LineWake::LineWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LineWake::~LineWake() {
  if (fd_ != -1) ::close(fd_);
}

// The flag is set before the descriptor is written, so a thread woken by the write finds it set.
// The counter is not drained here, so later waits wake at once as well.
void LineWake::ring() {
  rung_ = true;
  if (fd_ != -1) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
  }
}

// Waits for `events` on fd until an absolute time. Each pass recomputes what is left, so
// interruptions and early wake-ups do not extend the deadline, and the stop flag is looked at
// before the clock.
bool LineWake::waitReady(int fd, short events, std::int64_t deadlineUs, std::string& why) const {
  for (;;) {
    if (rung_) {
      why = "the link stopped";
      return false;
    }
    const std::int64_t left = deadlineUs - steadyMicros();
    if (left <= 0) {
      why = std::strerror(ETIMEDOUT);
      return false;
    }
    // Rounding up to whole milliseconds keeps the loop from spinning on a zero timeout: 1
    // microsecond left waits 1 ms, 1500 wait 2 ms. Without a wake descriptor only the first entry
    // is polled, and a stop is noticed when that poll returns.
    pollfd p[2] = {{fd, events, 0}, {fd_, POLLIN, 0}};
    const int n = ::poll(p, fd_ == -1 ? 1 : 2, static_cast<int>((left + 999) / 1000));
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) continue;  // the deadline, told above
    // A ring goes back to the top, where the flag ends the wait, even if the line became ready at
    // the same moment.
    if (p[1].revents != 0) continue;
    // Errors and hang-ups count as ready too; the caller's next socket call reports what happened.
    if (p[0].revents != 0) return true;
  }
}

// Pauses for up to `us` microseconds, rounded up to a millisecond, and ends early on a ring.
// Without a wake descriptor it is a plain timed pause.
void LineWake::rest(std::int64_t us) const {
  if (rung_) return;
  pollfd p{fd_, POLLIN, 0};
  ::poll(&p, fd_ == -1 ? 0 : 1, static_cast<int>((us + 999) / 1000));
}

TcpConnection::TcpConnection(std::string host, int port) : host_(std::move(host)), port_(port) {}

TcpConnection::~TcpConnection() {
  close();
}

// Resetting fd_ makes a second call harmless and keeps a descriptor number the system has since
// reused from being closed by mistake.
void TcpConnection::close() {
  if (fd_ == -1) return;
  ::close(fd_);
  fd_ = -1;
}

bool TcpConnection::wait(short events, std::int64_t deadlineMs, std::string& why) const {
  return wake_.waitReady(fd_, events, deadlineMs * 1000, why);
}

bool TcpConnection::open(int timeoutMs, std::string& why) {
  if (fd_ != -1) return true;
  if (wake_.rung()) {
    why = "the link stopped";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc = getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); rc != 0) {
    why = gai_strerror(rc);
    return false;
  }
  // All addresses of the host share this one deadline, so time spent on the first is gone for the
  // next.
  const std::int64_t deadline = nowMs() + timeoutMs;
  why = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ == -1) {
      why = std::strerror(errno);
      continue;
    }
    // Requests are small and each waits for its answer.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS && wait(POLLOUT, deadline, why)) {
      // A writable socket only says that the connection attempt has ended; SO_ERROR holds whether
      // it succeeded.
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) break;
      why = std::strerror(err);
    } else if (errno != EINPROGRESS) {
      why = std::strerror(errno);
    }
    // Sets fd_ back to -1 before the next address is tried, so after the last one the return value
    // below tells failure from success.
    close();
  }
  freeaddrinfo(found);
  return fd_ != -1;
}

// TCP may deliver an answer in pieces, so this collects until n bytes are there. Every wait uses
// the same deadline, so a controller that sends byte by byte gains no extra time.
bool TcpConnection::receive(std::uint8_t* into, std::size_t n, std::int64_t deadlineMs, std::string& why) {
  std::size_t got = 0;
  while (got < n) {
    if (!wait(POLLIN, deadlineMs, why)) return false;
    const ssize_t r = ::recv(fd_, into + got, n - got, 0);
    if (r == 0) {
      why = "the controller closed the connection";
      return false;
    }
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Connection::Outcome TcpConnection::transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
                                            std::size_t answerSize, std::vector<std::uint8_t>& answer,
                                            int timeoutMs, std::string& why) {
  if (fd_ == -1) {
    why = wake_.rung() ? "the link stopped" : "not connected";
    return Outcome::Failed;
  }
  const std::int64_t deadline = nowMs() + timeoutMs;
  // A controller may close a connection that was quiet for a while, and
  // nothing may wait on it between two requests: either way it is opened
  // anew, within this request's deadline.
  std::uint8_t peek = 0;
  // The healthy state is an error: EAGAIN means open with nothing waiting. A result of 0 is a
  // closed connection, 1 is a leftover byte that would be taken for the start of the next answer.
  if (::recv(fd_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    close();
    if (!open(static_cast<int>(std::max<std::int64_t>(1, deadline - nowMs())), why)) {
      close();
      return Outcome::Failed;
    }
  }
  const std::uint16_t tid = ++transaction_;
  std::vector<std::uint8_t> frame;
  frame.reserve(kHeader + pdu.size());
  put16(frame, tid);
  put16(frame, 0);
  // The length field counts the unit id as well as the PDU: a read request of 5 bytes gives 6, and
  // the whole frame is 12 bytes.
  put16(frame, static_cast<int>(pdu.size() + 1));
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  // Takes the reason by value because some callers pass `why` itself, which is then assigned from
  // the copy.
  auto failed = [&](std::string reason) {
    why = std::move(reason);
    close();
    return Outcome::Failed;
  };
  for (std::size_t sent = 0; sent < frame.size();) {
    if (!wait(POLLOUT, deadline, why)) return failed(why);
    // A send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t r = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return failed(std::strerror(errno));
    }
    sent += static_cast<std::size_t>(r);
  }
  std::uint8_t head[kHeader];
  if (!receive(head, kHeader, deadline, why)) return failed(why);
  const std::string notOurs = "an answer that is not this request's: ";
  if (get16(head) != tid) {
    return failed(notOurs + "transaction " + std::to_string(get16(head)) + ", not " + std::to_string(tid));
  }
  if (get16(head + 2) != 0)
    return failed(notOurs + "protocol id " + std::to_string(get16(head + 2)) + ", not 0");
  if (head[6] != unit) {
    return failed(notOurs + "unit id " + std::to_string(head[6]) + ", not " + std::to_string(unit));
  }
  // The length field counts the unit id and the answer's PDU: an exception
  // is its function code and one byte, an answer exactly what the request
  // asks for.
  const auto length = static_cast<std::size_t>(get16(head + 4));
  // Checked before the resize, so the field cannot ask for an arbitrary size, and a length of 0
  // cannot wrap around below. A read of 3 registers expects 8 bytes of PDU, so only 9, or 3 for an
  // exception, passes.
  if (length != answerSize + 1 && length != 3) {
    return failed(notOurs + "length field " + std::to_string(length) + ", not " +
                  std::to_string(answerSize + 1));
  }
  answer.resize(length - 1);
  if (!receive(answer.data(), answer.size(), deadline, why)) return failed(why);
  // Bytes beyond what the length field gave are no part of any answer.
  std::uint8_t surplus = 0;
  if (::recv(fd_, &surplus, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
    return failed(notOurs + "more bytes than its length field (" + std::to_string(length) + ") gives");
  }
  // An exception repeats the function code with its top bit set, 0x03 coming back as 0x83. It is a
  // complete answer, so the connection stays open.
  if (answer[0] == (pdu[0] | 0x80)) {
    if (answer.size() != 2)
      return failed(notOurs + "an exception with length field " + std::to_string(length));
    why = modbusExceptionText(answer[1]);
    return Outcome::Exception;
  }
  if (answer[0] != pdu[0]) {
    return failed(notOurs + "function code " + std::to_string(answer[0]) + ", not " + std::to_string(pdu[0]));
  }
  // Catches a length of 3 that passed above as a possible exception but carries the normal
  // function code.
  if (answer.size() != answerSize) {
    return failed(notOurs + "length field " + std::to_string(length) + ", not " +
                  std::to_string(answerSize + 1));
  }
  return Outcome::Ok;
}

// --- ChannelClient ---------------------------------------------------------------

ChannelClient::ChannelClient(ChannelDefinition def, std::shared_ptr<Connection> shared)
    : def_(std::move(def)),
      plan_(planReads(def_.items, def_.maxGap)),
      connection_(shared ? std::move(shared) : makeConnection(def_)) {
  // planReads() merges up to these limits, so the buffers are sized once and reused by every
  // request of a poll.
  registers_.resize(kMaxReadRegisters);
  bits_.resize(kMaxReadBits);
}

ChannelClient::~ChannelClient() {
  disconnect();
}

bool ChannelClient::connect(std::string& why) {
  // A line found open keeps this channel's plan as it is, splits included; the plan is rebuilt
  // when the open happens here.
  if (connection_->isOpen()) return true;
  std::string reason;
  if (!connection_->open(def_.timeoutMs, reason)) {
    loss_ = {Loss::Kind::NoConnection, reason};
    why = "cannot connect to " + connection_->peer() + ": " + reason;
    return false;
  }
  // The plan starts merged again: a controller after a restart may answer
  // what it refused before.
  plan_ = planReads(def_.items, def_.maxGap);
  return true;
}

void ChannelClient::disconnect() {
  connection_->close();
}

// Replaces one refused request by smaller ones at the same index, so poll() can carry on from
// there. Items at 0 (width 1), 1 (width 2) and 5 (width 1) become a read of 0 to 2 and a read of
// 5; if the first is refused again, it becomes two single items.
void ChannelClient::splitAt(std::size_t index) {
  ReadRequest r = std::move(plan_[index]);
  plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(index));
  // Its runs without a gap, as a plan that spans none would read them; a
  // request that is one run already falls apart into its items.
  std::vector<ReadRequest> pieces;
  for (const ItemMapping* m : r.items) {
    if (!pieces.empty() && pieces.back().address + pieces.back().count == m->address) {
      pieces.back().count += m->width();
      pieces.back().items.push_back(m);
    } else {
      pieces.push_back({m->space, m->address, m->width(), {m}});
    }
  }
  // One piece would be the same request again, and poll() would repeat it without end. Splitting
  // into items always yields more than one, as poll() calls this only for requests with several
  // items.
  if (pieces.size() == 1) {
    pieces.clear();
    for (const ItemMapping* m : r.items) pieces.push_back({m->space, m->address, m->width(), {m}});
  }
  plan_.insert(plan_.begin() + static_cast<std::ptrdiff_t>(index), pieces.begin(), pieces.end());
}

bool ChannelClient::poll(std::vector<Reading>& out, std::string& why, void (*between)(void*), void* context) {
  out.clear();
  if (!connected()) {
    why = "not connected";
    return false;
  }
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (i > 0 && between != nullptr) {
      // The callback may write through this client and so lose the line, hence the check after it.
      // It must leave the plan alone, since the loop index refers to it.
      between(context);
      if (!connected()) {
        why = "the connection was lost during a write";
        return false;
      }
    }
    const ReadRequest& r = plan_[i];
    ++requests_;
    std::string reason;
    const auto outcome =
        connection_->read(def_.unit, r, registers_.data(), bits_.data(), def_.timeoutMs, reason);
    if (outcome == Connection::Outcome::Failed) {
      loss_ = {Loss::Kind::NoAnswer, reason};
      why = "no answer from " + connection_->peer() + ": " + reason;
      // Open still: the unit was silent on a line that holds, which the
      // other units of the line go on using.
      if (!connection_->isOpen()) disconnect();
      return false;
    }
    if (outcome == Connection::Outcome::Exception) {
      if (r.items.size() > 1) {
        // Which of the merged items is at fault: read them one by one.
        splitAt(i);
        // The split has invalidated `r`, so nothing may use it before the next pass. At index 0
        // the unsigned i wraps around and the loop's increment brings it back to 0.
        --i;
        continue;
      }
      out.push_back({r.items.front(), false, {}, reason});
      continue;
    }
    for (const ItemMapping* m : r.items) {
      // The buffers start at the request's address: an item at 105 in a read from 100 begins at
      // element 5.
      const int at = m->address - r.address;
      tarvo::Value v = isBitSpace(m->space) ? decodeBits(*m, bits_.data() + at)
                                            : decodeRegisters(*m, registers_.data() + at);
      out.push_back({m, true, std::move(v), {}});
    }
  }
  return true;
}

ChannelClient::WriteResult ChannelClient::write(const ItemMapping& m, const Encoded& e, std::string& why) {
  if (!connected()) {
    why = "not connected";
    return WriteResult::Lost;
  }
  // Refused without a request, so neither the counter nor the line is affected; the caller sees
  // the same result as for a refusal by the controller.
  if (!isWritable(m.space)) {
    why = "a " + std::string(spaceName(m.space)) + " item cannot be written";
    return WriteResult::Exception;
  }
  ++requests_;
  std::string reason;
  const auto outcome = connection_->write(def_.unit, m, e, def_.timeoutMs, reason);
  if (outcome == Connection::Outcome::Ok) return WriteResult::Ok;
  if (outcome == Connection::Outcome::Exception) {
    why = "the controller refused the write: " + reason;
    return WriteResult::Exception;
  }
  // An unconfirmed write may still have reached the controller, so the item's value there is
  // unknown until it is read again.
  loss_ = {Loss::Kind::WriteNotConfirmed, reason};
  why = "the write was not confirmed: " + reason;
  if (!connection_->isOpen()) disconnect();
  return WriteResult::Lost;
}

}  // namespace panel::link
