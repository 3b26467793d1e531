/*
 * Serves register tables over Modbus TCP from a single thread. The constructor makes the tables
 * and opens the socket, start() launches the loop, and the loop waits for sockets with select,
 * picks the table by the request's unit id and lets libmodbus reply. The map of tables stays as
 * built, but their contents are shared with the owner and guarded by the mutex.
 */
#include "panel/link/server.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace panel::link {

RegisterServer::RegisterServer(const std::string& address, int port, TableSizes sizes)
    : RegisterServer(address, port, std::map<int, TableSizes>{{kAnyUnit, sizes}}) {}

RegisterServer::RegisterServer(const std::string& address, int port, const std::map<int, TableSizes>& units)
    : ctx_(modbus_new_tcp(address.c_str(), port)) {
  if (ctx_ == nullptr) throw std::runtime_error("cannot serve on " + address + ": " + modbus_strerror(errno));
  if (units.empty()) {
    modbus_free(ctx_);
    throw std::runtime_error("no unit to serve on " + address);
  }
  for (const auto& [unit, sizes] : units) {
    modbus_mapping_t* t = modbus_mapping_new(sizes.coils, sizes.discretes, sizes.holding, sizes.inputs);
    if (t == nullptr) {
      const std::string why = modbus_strerror(errno);
      // The destructor does not run when a constructor throws, so the tables made so far and the
      // context are freed here; listen() does the same.
      for (const auto& [u, made] : tables_) modbus_mapping_free(made);
      modbus_free(ctx_);
      throw std::runtime_error("cannot make the register table: " + why);
    }
    tables_[unit] = t;
  }
  listen(address, port);
}

void RegisterServer::listen(const std::string& address, int port) {
  listen_ = modbus_tcp_listen(ctx_, 16);
  if (listen_ == -1) {
    const std::string why = modbus_strerror(errno);
    for (const auto& [u, t] : tables_) modbus_mapping_free(t);
    modbus_free(ctx_);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asks the socket for its port, since with port 0 the system chose one.
  if (getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
}

RegisterServer::~RegisterServer() {
  // The thread must have ended before the socket, tables and context it uses go away; it sees
  // stop_ within about 50 ms when idle.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_ != -1) ::close(listen_);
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

void RegisterServer::run() {
  std::vector<int> clients;
  std::vector<std::uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
  // The unit id is the last byte of the request's header.
  const int unitAt = modbus_get_header_length(ctx_) - 1;
  while (!stop_) {
    // select() overwrites the set with the ready sockets, so it is built anew each round.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listen_, &set);
    int top = listen_;
    for (const int c : clients) {
      FD_SET(c, &set);
      top = std::max(top, c);
    }
    timeval tv{0, 50'000};  // looks at stop_ this often
    if (select(top + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    if (FD_ISSET(listen_, &set)) {
      const int c = ::accept(listen_, nullptr, nullptr);
      // The new socket is not in this round's set, so its first request is read in the next round.
      if (c != -1) clients.push_back(c);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &set)) {
        ++it;
        continue;
      }
      // All connections share one context, so it is pointed at this client before receiving, and
      // the reply goes to the same socket.
      modbus_set_socket(ctx_, *it);
      const int rc = modbus_receive(ctx_, query.data());
      if (rc > 0) {
        // Locked only after the request has arrived, so waiting for a client does not hold up the
        // owner. The reply also carries out a client's writes to the table.
        const std::lock_guard<std::mutex> l(mutex_);
        if (modbus_mapping_t* t = table(query[static_cast<std::size_t>(unitAt)]); t != nullptr) {
          modbus_reply(ctx_, query.data(), rc, t);
        } else {
          modbus_reply_exception(ctx_, query.data(), MODBUS_EXCEPTION_GATEWAY_TARGET);
        }
        ++answered_;
      }
      if (rc == -1) {
        ::close(*it);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const int c : clients) ::close(c);
}

}  // namespace panel::link
