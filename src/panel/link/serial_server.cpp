#include "panel/link/serial_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace panel::link {

namespace {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The length of the request framed so far in `adu` (`have` bytes of it): 0
// while its function's fields are not in yet, -1 for a function whose
// request cannot be framed (answered once the line falls silent).
long requestLength(const std::uint8_t* adu, std::size_t have) {
  if (have < 2) return 0;
  switch (adu[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06: return 8;
    case 0x0F:
    case 0x10: return have < 7 ? 0 : 9L + adu[6];
    case 0x17: return have < 11 ? 0 : 13L + adu[10];
    default: return -1;
  }
}

}  // namespace

SerialServer::SerialServer(const std::string& device, SerialSettings settings,
                           const std::map<int, TableSizes>& units, int requestMs)
    : device_(device), settings_(settings), requestMs_(requestMs) {
  if (units.empty()) throw std::runtime_error("no unit to serve on " + device);
  std::string why;
  fd_ = openSerialLine(device, settings, why);
  if (fd_ == -1) throw std::runtime_error("cannot serve on " + device + ": " + why);
  ctx_ = modbus_new_rtu(device.c_str(), settings.baud, settings.parity, settings.dataBits, settings.stopBits);
  if (ctx_ == nullptr) {
    ::close(fd_);
    throw std::runtime_error("cannot serve on " + device + ": " + modbus_strerror(errno));
  }
  for (const auto& [unit, sizes] : units) {
    modbus_mapping_t* t = modbus_mapping_new(sizes.coils, sizes.discretes, sizes.holding, sizes.inputs);
    if (t == nullptr) {
      const std::string reason = modbus_strerror(errno);
      for (const auto& [u, made] : tables_) modbus_mapping_free(made);
      modbus_free(ctx_);
      ::close(fd_);
      throw std::runtime_error("cannot make the register table: " + reason);
    }
    tables_[unit] = t;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SerialServer::~SerialServer() {
  stop_ = true;
  if (wake_ != -1) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  for (const auto& [u, t] : tables_) modbus_mapping_free(t);
  modbus_free(ctx_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  if (wake_ != -1) ::close(wake_);
}

modbus_mapping_t* SerialServer::table(int unit) {
  const auto it = tables_.find(unit);
  return it == tables_.end() ? nullptr : it->second;
}

void SerialServer::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void SerialServer::answer(std::uint8_t* adu, std::size_t n) {
  const auto crc = static_cast<std::uint16_t>(adu[n - 2] | (adu[n - 1] << 8));
  modbus_mapping_t* t = table(adu[0]);
  if (crc != rtuCrc(adu, n - 2) || t == nullptr) {
    ++dropped_;
    return;
  }
  modbus_set_socket(ctx_, fd_);
  {
    const std::lock_guard<std::mutex> l(mutex_);
    modbus_reply(ctx_, adu, static_cast<int>(n), t);
  }
  modbus_set_socket(ctx_, -1);
  ++answered_;
}

void SerialServer::run() {
  std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> adu{};
  std::size_t have = 0;
  std::int64_t begun = 0;
  // A frame of a function that gives no length ends with the line's
  // silence; a few milliseconds stand for it on any line.
  const int silenceMs = static_cast<int>(std::max<std::int64_t>(5, (frameGapMicros(settings_) + 999) / 1000));
  while (!stop_) {
    int waitMs = 1000;
    if (have > 0) {
      waitMs = std::max<int>(0, static_cast<int>(begun + requestMs_ - nowMs()));
      if (requestLength(adu.data(), have) < 0) waitMs = std::min(waitMs, silenceMs);
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(p, 2, waitMs);
    if (n < 0 && errno != EINTR) break;
    if (p[1].revents != 0) break;
    if (n == 0) {
      if (have > 0 && requestLength(adu.data(), have) < 0) {
        // Silence after a request of an unknown function: libmodbus tells
        // its unit so, when the frame is whole and for it.
        if (have >= 4) answer(adu.data(), have);
        have = 0;
      } else if (have > 0 && nowMs() >= begun + requestMs_) {
        ++dropped_;
        have = 0;
      }
      continue;
    }
    if ((p[0].revents & POLLIN) == 0) {
      // The other end is gone for now (a pseudo-terminal without its
      // peer): wait for it without spinning.
      ::poll(p + 1, 1, 50);
      continue;
    }
    const ssize_t r = ::read(fd_, adu.data() + have, adu.size() - have);
    if (r <= 0) continue;
    if (have == 0) begun = nowMs();
    have += static_cast<std::size_t>(r);
    for (;;) {
      const long length = requestLength(adu.data(), have);
      if (length == 0 || length < 0) break;
      if (static_cast<std::size_t>(length) > adu.size()) {
        // No request is this long: what came is no frame.
        ++dropped_;
        have = 0;
        break;
      }
      const auto whole = static_cast<std::size_t>(length);
      if (have < whole) break;
      answer(adu.data(), whole);
      std::memmove(adu.data(), adu.data() + whole, have - whole);
      have -= whole;
      begun = nowMs();
    }
    if (have == adu.size()) {
      ++dropped_;
      have = 0;
    }
  }
}

}  // namespace panel::link
