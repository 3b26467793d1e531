#include "panel/link/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

namespace panel::link {

namespace {

constexpr std::size_t kHeader = 7;  // transaction, protocol, length, unit
// How long the server stops taking connections when it has no descriptor
// left for one, so that it does not spin on the waiting connection.
constexpr std::int64_t kAcceptPauseMs = 100;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether a request's length field (unit id and PDU) fits its function:
// libmodbus takes the fields of a request where the function puts them.
bool lengthFits(const std::uint8_t* adu, std::size_t length) {
  const std::uint8_t function = adu[kHeader];
  switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06: return length == 6;
    case 0x0F:
    case 0x10: return length >= 7 && length == 7U + adu[kHeader + 5];
    case 0x17: return length >= 11 && length == 11U + adu[kHeader + 9];
    default: return true;  // answered "illegal function"
  }
}

}  // namespace

// A client and the request it is sending.
struct RegisterServer::Client {
  int fd = -1;
  std::array<std::uint8_t, MODBUS_TCP_MAX_ADU_LENGTH> adu{};
  std::size_t have = 0;       // bytes of the request so far
  std::int64_t lastSeen = 0;  // its last byte
  std::int64_t begun = 0;     // the first byte of the request under way
};

RegisterServer::RegisterServer(const std::string& address, int port, TableSizes sizes, ServerLimits limits)
    : RegisterServer(address, port, std::map<int, TableSizes>{{kAnyUnit, sizes}}, limits) {}

RegisterServer::RegisterServer(const std::string& address, int port, const std::map<int, TableSizes>& units,
                               ServerLimits limits)
    : ctx_(modbus_new_tcp(address.c_str(), port)), limits_(limits) {
  if (ctx_ == nullptr) throw std::runtime_error("cannot serve on " + address + ": " + modbus_strerror(errno));
  if (units.empty()) {
    modbus_free(ctx_);
    throw std::runtime_error("no unit to serve on " + address);
  }
  for (const auto& [unit, sizes] : units) {
    modbus_mapping_t* t = modbus_mapping_new(sizes.coils, sizes.discretes, sizes.holding, sizes.inputs);
    if (t == nullptr) {
      const std::string why = modbus_strerror(errno);
      for (const auto& [u, made] : tables_) modbus_mapping_free(made);
      modbus_free(ctx_);
      throw std::runtime_error("cannot make the register table: " + why);
    }
    tables_[unit] = t;
  }
  listen(address, port);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void RegisterServer::listen(const std::string& address, int port) {
  listen_ = modbus_tcp_listen(ctx_, 64);
  if (listen_ == -1) {
    const std::string why = modbus_strerror(errno);
    for (const auto& [u, t] : tables_) modbus_mapping_free(t);
    modbus_free(ctx_);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
  }
  fcntl(listen_, F_SETFL, fcntl(listen_, F_GETFL) | O_NONBLOCK);
  fcntl(listen_, F_SETFD, FD_CLOEXEC);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
}

RegisterServer::~RegisterServer() {
  stop_ = true;
  if (wake_ != -1) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_ != -1) ::close(listen_);
  if (wake_ != -1) ::close(wake_);
  for (const auto& [u, t] : tables_) modbus_mapping_free(t);
  modbus_free(ctx_);
}

modbus_mapping_t* RegisterServer::table(int unit) {
  if (const auto any = tables_.find(kAnyUnit); any != tables_.end()) return any->second;
  const auto it = tables_.find(unit);
  return it == tables_.end() ? nullptr : it->second;
}

void RegisterServer::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void RegisterServer::accept(std::map<int, Client>& clients, int poller, std::int64_t now,
                            std::int64_t& pausedUntil) {
  // As many as wait, a bounded number at a time: the clients already held
  // are served in between.
  for (int i = 0; i < 64; ++i) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd == -1) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pausedUntil = now + kAcceptPauseMs;
      }
      return;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (clients.size() >= static_cast<std::size_t>(limits_.clients) ||
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &e) != 0) {
      ++refused_;
      ::close(fd);
      continue;
    }
    Client& c = clients[fd];
    c.fd = fd;
    c.lastSeen = now;
  }
}

bool RegisterServer::answer(Client& c) {
  const std::size_t length = (static_cast<std::size_t>(c.adu[4]) << 8) | c.adu[5];
  // Nothing of an earlier request may be taken for a field of this one.
  std::fill(c.adu.begin() + static_cast<std::ptrdiff_t>(c.have), c.adu.end(), 0);
  modbus_set_socket(ctx_, c.fd);
  int rc = 0;
  {
    const std::lock_guard<std::mutex> l(mutex_);
    if (!lengthFits(c.adu.data(), length)) {
      rc = modbus_reply_exception(ctx_, c.adu.data(), MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    } else if (modbus_mapping_t* t = table(c.adu[kHeader - 1]); t != nullptr) {
      rc = modbus_reply(ctx_, c.adu.data(), static_cast<int>(c.have), t);
    } else {
      rc = modbus_reply_exception(ctx_, c.adu.data(), MODBUS_EXCEPTION_GATEWAY_TARGET);
    }
  }
  modbus_set_socket(ctx_, -1);
  c.have = 0;
  ++answered_;
  // The answer did not go out whole: a client that does not read its
  // answers is not served further.
  return rc != -1;
}

bool RegisterServer::serve(Client& c, std::int64_t now) {
  // Up to the end of the request under way, and no further: a client's
  // next request waits for the next turn, after the others'.
  std::size_t want = kHeader;
  if (c.have >= kHeader) want = 6 + ((static_cast<std::size_t>(c.adu[4]) << 8) | c.adu[5]);
  const ssize_t n = ::recv(c.fd, c.adu.data() + c.have, want - c.have, 0);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (c.have == 0) c.begun = now;
  c.have += static_cast<std::size_t>(n);
  c.lastSeen = now;
  if (c.have == kHeader) {
    // The protocol id is 0, the length holds a unit id and a function
    // code and fits a request: else nothing that follows can be framed.
    const std::size_t length = (static_cast<std::size_t>(c.adu[4]) << 8) | c.adu[5];
    if (c.adu[2] != 0 || c.adu[3] != 0 || length < 2 || 6 + length > c.adu.size()) return false;
  }
  if (c.have < kHeader) return true;
  const std::size_t whole = 6 + ((static_cast<std::size_t>(c.adu[4]) << 8) | c.adu[5]);
  if (c.have < whole) return true;
  return answer(c);
}

void RegisterServer::run() {
  // Through epoll: a wake costs the clients that are ready, not all held.
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  if (poller == -1) return;
  auto watch = [&](int fd, int op) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(poller, op, fd, &e);
  };
  watch(wake_, EPOLL_CTL_ADD);
  watch(listen_, EPOLL_CTL_ADD);
  bool listening = true;
  std::map<int, Client> clients;
  std::array<epoll_event, 64> ready{};
  std::int64_t pausedUntil = 0;
  while (!stop_) {
    const std::int64_t now = nowMs();
    // Drops the idle clients and those whose request is overdue; waits no
    // longer than the nearest of those times.
    std::int64_t next = now + 1000;
    for (auto it = clients.begin(); it != clients.end();) {
      const Client& c = it->second;
      const std::int64_t due = c.have > 0 ? c.begun + limits_.requestMs : c.lastSeen + limits_.idleMs;
      if (now >= due) {
        ++dropped_;  // counted before the client can see it
        ::close(c.fd);
        it = clients.erase(it);
        continue;
      }
      next = std::min(next, due);
      ++it;
    }
    clients_ = clients.size();
    // Without a descriptor for the next connection the server waits a
    // little instead of being woken by it again and again.
    if (listening != (now >= pausedUntil)) {
      listening = !listening;
      watch(listen_, listening ? EPOLL_CTL_ADD : EPOLL_CTL_DEL);
    }
    if (!listening) next = std::min(next, pausedUntil);
    const int n = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()),
                             static_cast<int>(std::max<std::int64_t>(0, next - now)));
    const std::int64_t at = nowMs();
    bool accepting = false;
    for (int i = 0; i < n; ++i) {
      const int fd = ready[static_cast<std::size_t>(i)].data.fd;
      if (fd == wake_) {
        stop_ = true;
        continue;
      }
      if (fd == listen_) {
        accepting = true;
        continue;
      }
      const auto it = clients.find(fd);
      if (it == clients.end() || serve(it->second, at)) continue;
      ++dropped_;
      ::close(fd);
      clients.erase(it);
    }
    // The clients first, then the new ones.
    if (accepting && !stop_) accept(clients, poller, at, pausedUntil);
    clients_ = clients.size();
  }
  for (const auto& [fd, c] : clients) ::close(fd);
  ::close(poller);
  clients_ = 0;
}

}  // namespace panel::link
