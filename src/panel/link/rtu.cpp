// Modbus RTU on a serial line: the frame is the unit, the request and a CRC;
// what ends it is the length its function gives (the silence after it only
// separates frames). The line is opened as a terminal in raw mode without
// blocking, so that one deadline bounds a request from its send to the
// answer's last byte, and an abort ends any wait at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "panel/link/modbus_lines.h"

namespace panel::link {

namespace {

speed_t speedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B19200;
  }
}

std::string hex16(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

}  // namespace

std::uint16_t rtuCrc(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::int64_t frameGapMicros(const SerialSettings& s) {
  // Above 19200 baud the gap is fixed, as the line's timing allows no less.
  if (s.baud > 19200) return 1750;
  const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  return (35LL * bits * 1'000'000 + 10LL * s.baud - 1) / (10LL * s.baud);
}

int openSerialLine(const std::string& path, const SerialSettings& s, std::string& why) {
  // Not blocking, also for the open: a FIFO or a line without carrier must
  // not hold up the caller.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) {
    why = std::strerror(errno);
    return -1;
  }
  auto refuse = [&](std::string reason) {
    ::close(fd);
    why = std::move(reason);
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISCHR(st.st_mode)) return refuse("not a serial line (no character device)");
  termios t{};
  if (::tcgetattr(fd, &t) != 0)
    return refuse("not a serial line (" + std::string(std::strerror(errno)) + ")");
  // One program on the line: another one's bytes would garble every frame.
  if (::ioctl(fd, TIOCEXCL) != 0) return refuse(std::strerror(errno));
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (s.parity != 'N') t.c_cflag |= PARENB;
  if (s.parity == 'O') t.c_cflag |= PARODD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speedOf(s.baud));
  ::cfsetospeed(&t, speedOf(s.baud));
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    // A pseudo-terminal, for one, takes no parity.
    const char* parity = s.parity == 'N' ? "none" : s.parity == 'E' ? "even" : "odd";
    return refuse("the line does not take " + std::to_string(s.baud) + " baud, parity " + parity + ", " +
                  std::to_string(s.stopBits) + " stop bit(s) (" + std::strerror(errno) + ")");
  }
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

RtuConnection::RtuConnection(std::string device, SerialSettings settings)
    : device_(std::move(device)), settings_(settings) {}

RtuConnection::~RtuConnection() {
  close();
}

bool RtuConnection::open(int /*timeoutMs*/, std::string& why) {
  if (fd_ != -1) return true;
  if (wake_.rung()) {
    why = "the link stopped";
    return false;
  }
  fd_ = openSerialLine(device_, settings_, why);
  lastByteUs_ = steadyMicros();
  return fd_ != -1;
}

void RtuConnection::close() {
  if (fd_ == -1) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

bool RtuConnection::wait(short events, std::int64_t deadlineUs, std::string& why) const {
  return wake_.waitReady(fd_, events, deadlineUs, why);
}

bool RtuConnection::receive(std::uint8_t* into, std::size_t n, std::int64_t deadlineUs, std::string& why) {
  std::size_t got = 0;
  while (got < n) {
    if (!wait(POLLIN, deadlineUs, why)) return false;
    const ssize_t r = ::read(fd_, into + got, n - got);
    if (r == 0) {
      // A raw line reads nothing rather than wait; only a hang-up ends it.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
        why = "the serial line hung up";
        return false;
      }
      continue;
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

Connection::Outcome RtuConnection::transact(std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
                                            std::size_t /*answerSize*/, std::vector<std::uint8_t>& answer,
                                            int timeoutMs, std::string& why) {
  if (fd_ == -1) {
    why = wake_.rung() ? "the link stopped" : "not connected";
    return Outcome::Failed;
  }
  auto failed = [&](std::string reason) {
    why = std::move(reason);
    close();
    return Outcome::Failed;
  };
  // The silence that tells the units a new frame begins.
  if (const std::int64_t gap = lastByteUs_ + frameGapMicros(settings_) - steadyMicros(); gap > 0) {
    wake_.rest(gap);
  }
  const std::int64_t deadline = steadyMicros() + static_cast<std::int64_t>(timeoutMs) * 1000;
  // What arrived since the last answer (a late answer to a request given
  // up) belongs to no request of ours.
  ::tcflush(fd_, TCIFLUSH);
  std::vector<std::uint8_t> frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  const std::uint16_t crc = rtuCrc(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  for (std::size_t sent = 0; sent < frame.size();) {
    if (!wait(POLLOUT, deadline, why)) return failed(why);
    const ssize_t r = ::write(fd_, frame.data() + sent, frame.size() - sent);
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return failed(std::strerror(errno));
    }
    sent += static_cast<std::size_t>(r);
  }
  lastByteUs_ = steadyMicros();

  // Unit and function code, then what the function says follows, then the CRC.
  std::vector<std::uint8_t> in(2);
  if (!wait(POLLIN, deadline, why)) {
    // Not a byte within the deadline: the unit is silent (gone, or no unit
    // of that id on the line); the line itself holds for the other units.
    // A late answer is dropped before the next request.
    if (wake_.rung()) return failed(why);
    return Outcome::Failed;
  }
  if (!receive(in.data(), 2, deadline, why)) return failed(why);
  const std::string notOurs = "an answer that is not this request's: ";
  if (in[0] != unit) {
    return failed(notOurs + "unit id " + std::to_string(in[0]) + ", not " + std::to_string(unit));
  }
  const std::uint8_t function = pdu[0];
  const bool exception = in[1] == (function | 0x80);
  if (!exception && in[1] != function) {
    return failed(notOurs + "function code " + std::to_string(in[1]) + ", not " + std::to_string(function));
  }
  std::size_t rest = 0;
  if (exception) {
    rest = 1;
  } else if (function >= 0x01 && function <= 0x04) {
    // A read's answer says its byte count.
    in.resize(3);
    if (!receive(&in[2], 1, deadline, why)) return failed(why);
    rest = in[2];
  } else {
    rest = 4;  // a write's echo: address and value or count
  }
  const std::size_t at = in.size();
  in.resize(at + rest + 2);
  if (!receive(in.data() + at, rest + 2, deadline, why)) return failed(why);
  lastByteUs_ = steadyMicros();
  const std::uint16_t want = rtuCrc(in.data(), in.size() - 2);
  const auto got = static_cast<std::uint16_t>(in[in.size() - 2] | (in[in.size() - 1] << 8));
  if (got != want) return failed(notOurs + "CRC " + hex16(got) + ", not " + hex16(want));
  // Bytes beyond the answer's length are no part of it.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    return failed(notOurs + "more bytes than its function gives");
  }
  answer.assign(in.begin() + 1, in.end() - 2);
  if (exception) {
    why = modbusExceptionText(in[2]);
    return Outcome::Exception;
  }
  return Outcome::Ok;
}

}  // namespace panel::link
