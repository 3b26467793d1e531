// The two lines of the Modbus protocols: the same requests (a function code
// and its data, checked alike: function code, byte count or echo) framed
// for TCP (transaction header, one connection to host and port) or for a
// serial line (RTU: unit, request and CRC on a character device).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/link/client.h"

namespace panel::link {

// The protocol's own name of an exception code ("Illegal data address").
std::string modbusExceptionText(int code);

// What both lines hold alike: the wake that abort() rings, so that a wait on
// the connection's or the line's descriptor ends at once when the link
// stops, whatever the peer does.
class LineWake {
 public:
  LineWake();
  LineWake(const LineWake&) = delete;
  LineWake& operator=(const LineWake&) = delete;
  ~LineWake();

  // The link stops: every wait ends, now and from now on.
  void ring();
  [[nodiscard]] bool rung() const { return rung_; }
  // Waits until `fd` is ready for `events` or the deadline (microseconds
  // of the steady clock) passed; false with the reason.
  bool waitReady(int fd, short events, std::int64_t deadlineUs, std::string& why) const;
  // Rests `us` microseconds, or until the link stops.
  void rest(std::int64_t us) const;

 private:
  int fd_ = -1;  // an eventfd: ring() makes it readable
  std::atomic<bool> rung_{false};
};

// Microseconds of the steady clock, the lines' deadlines.
std::int64_t steadyMicros();

// The requests both Modbus lines carry: the reads and writes of the items,
// the answers' function codes, byte counts and echoes checked here, the
// framing left to the line.
class ModbusConnection : public Connection {
 public:
  Outcome read(int unit, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits, int timeoutMs,
               std::string& why) override;
  Outcome write(int unit, const ItemMapping& m, const Encoded& e, int timeoutMs, std::string& why) override;

  // Sends the request `pdu` (function code and data) to `unit` and takes its
  // answer within timeoutMs of the send. Ok: `answer` holds the answer's
  // function code and data (`answerSize` bytes of them is what the request
  // asks for: each line checks what its framing tells). Exception: the
  // controller refused it, `why` says how. Failed: no answer within the
  // time, or one that is not this request's; the line is closed.
  virtual Outcome transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu, std::size_t answerSize,
                           std::vector<std::uint8_t>& answer, int timeoutMs, std::string& why) = 0;

  [[nodiscard]] bool isOpen() const override { return fd_ != -1; }
  void abort() override { wake_.ring(); }
  [[nodiscard]] bool aborted() const override { return wake_.rung(); }

 protected:
  // The socket or the serial line while open; -1 while not.
  int fd_ = -1;
  LineWake wake_;

 private:
  std::vector<std::uint8_t> pdu_;
  std::vector<std::uint8_t> answer_;
};

// Modbus TCP to host and port.
class TcpConnection : public ModbusConnection {
 public:
  TcpConnection(std::string host, int port);
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection() override;

  [[nodiscard]] std::string peer() const override { return host_ + ":" + std::to_string(port_); }
  bool open(int timeoutMs, std::string& why) override;
  void close() override;
  // The transaction id, protocol id 0, unit id and the length field against
  // what arrived, then the function code.
  Outcome transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu, std::size_t answerSize,
                   std::vector<std::uint8_t>& answer, int timeoutMs, std::string& why) override;

 private:
  // Waits until the socket is ready for `events` or the deadline; false with
  // the reason.
  bool wait(short events, std::int64_t deadlineMs, std::string& why) const;
  bool receive(std::uint8_t* into, std::size_t n, std::int64_t deadlineMs, std::string& why);

  std::string host_;
  int port_ = 0;
  std::uint16_t transaction_ = 0;
};

// How a serial line is set: speed and character frame.
struct SerialSettings {
  int baud = 19200;
  char parity = 'E';  // 'N', 'E', 'O'
  int dataBits = 8;
  int stopBits = 1;
};

// The serial line at `path` opened for the protocol: a character device
// that is a terminal (a regular file, FIFO or other device is refused with
// the reason), held exclusively, raw, at the settings, without blocking;
// -1 with the reason.
int openSerialLine(const std::string& path, const SerialSettings& s, std::string& why);

// The silence that ends an RTU frame, 3.5 characters (at least 1.75 ms), in
// microseconds.
std::int64_t frameGapMicros(const SerialSettings& s);

// The CRC an RTU frame ends with (low byte first on the line).
std::uint16_t rtuCrc(const std::uint8_t* data, std::size_t n);

// Modbus RTU on a serial line; the units of one line share it.
class RtuConnection : public ModbusConnection {
 public:
  RtuConnection(std::string device, SerialSettings settings);
  RtuConnection(const RtuConnection&) = delete;
  RtuConnection& operator=(const RtuConnection&) = delete;
  ~RtuConnection() override;

  [[nodiscard]] std::string peer() const override { return device_; }
  bool open(int timeoutMs, std::string& why) override;
  void close() override;
  // The unit, the function code, the length the function gives, then the
  // CRC; bytes after the answer make it none.
  Outcome transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu, std::size_t answerSize,
                   std::vector<std::uint8_t>& answer, int timeoutMs, std::string& why) override;

 private:
  // Waits until the line is ready for `events` or the deadline (in
  // microseconds of the steady clock); false with the reason.
  bool wait(short events, std::int64_t deadlineUs, std::string& why) const;
  bool receive(std::uint8_t* into, std::size_t n, std::int64_t deadlineUs, std::string& why);

  std::string device_;
  SerialSettings settings_;
  std::int64_t lastByteUs_ = 0;  // the line's last traffic, for the frame gap
};

}  // namespace panel::link
