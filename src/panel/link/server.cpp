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
    : ctx_(modbus_new_tcp(address.c_str(), port)) {
  if (ctx_ == nullptr) throw std::runtime_error("cannot serve on " + address + ": " + modbus_strerror(errno));
  table_ = modbus_mapping_new(sizes.coils, sizes.discretes, sizes.holding, sizes.inputs);
  if (table_ == nullptr) {
    modbus_free(ctx_);
    throw std::runtime_error(std::string("cannot make the register table: ") + modbus_strerror(errno));
  }
  listen_ = modbus_tcp_listen(ctx_, 16);
  if (listen_ == -1) {
    const std::string why = modbus_strerror(errno);
    modbus_mapping_free(table_);
    modbus_free(ctx_);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
}

RegisterServer::~RegisterServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_ != -1) ::close(listen_);
  modbus_mapping_free(table_);
  modbus_free(ctx_);
}

void RegisterServer::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void RegisterServer::run() {
  std::vector<int> clients;
  std::vector<std::uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
  while (!stop_) {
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
      if (c != -1) clients.push_back(c);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &set)) {
        ++it;
        continue;
      }
      modbus_set_socket(ctx_, *it);
      const int rc = modbus_receive(ctx_, query.data());
      if (rc > 0) {
        const std::lock_guard<std::mutex> l(mutex_);
        modbus_reply(ctx_, query.data(), rc, table_);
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
