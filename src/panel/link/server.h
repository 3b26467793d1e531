// A Modbus TCP server over a register and bit table, for the simulated
// machine served as a controller (tarvo-machine) and for benchmarks. One
// thread serves every client through epoll: it takes each client's bytes as
// they come, one request at a time, and answers a request once it is whole
// (libmodbus makes the answer), so a slow client holds up nobody else. It
// holds at most ServerLimits::clients clients (the next is refused: closed at
// once), drops a client that sends nothing for ServerLimits::idleMs, and one
// whose request is not whole within ServerLimits::requestMs of its first
// byte. The owner reads and changes the table under lock().
#pragma once

#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace panel::link {

struct TableSizes {
  int coils = 0;
  int discretes = 0;
  int holding = 0;
  int inputs = 0;
};

struct ServerLimits {
  int clients = 256;      // clients held at once; the next is refused
  int idleMs = 60'000;    // a client silent this long is dropped
  int requestMs = 2'000;  // from a request's first byte to its last
};

// The register and bit tables a server answers from, one for each unit it
// serves; the owner reads and changes them under lock().
class RegisterTables {
 public:
  RegisterTables() = default;
  RegisterTables(const RegisterTables&) = delete;
  RegisterTables& operator=(const RegisterTables&) = delete;
  virtual ~RegisterTables() = default;
  virtual std::mutex& lock() = 0;
  // The table of a unit: tab_registers, tab_input_registers, tab_bits,
  // tab_input_bits; null for a unit it does not serve.
  [[nodiscard]] virtual modbus_mapping_t* table(int unit) = 0;
};

class RegisterServer : public RegisterTables {
 public:
  // Listens on address:port (port 0: a free one, see port()); raises
  // std::runtime_error when it cannot. One table answers every unit id.
  RegisterServer(const std::string& address, int port, TableSizes sizes, ServerLimits limits = {});
  // Several controllers behind one address, as behind a gateway: a table
  // for each unit id; a request for another unit is answered with the
  // exception "gateway target device failed to respond".
  RegisterServer(const std::string& address, int port, const std::map<int, TableSizes>& units,
                 ServerLimits limits = {});
  RegisterServer(const RegisterServer&) = delete;
  RegisterServer& operator=(const RegisterServer&) = delete;
  ~RegisterServer() override;

  [[nodiscard]] int port() const { return port_; }
  // Starts answering; stops in the destructor.
  void start();
  std::mutex& lock() override { return mutex_; }
  [[nodiscard]] modbus_mapping_t* table(int unit) override;
  // Requests answered so far.
  [[nodiscard]] std::uint64_t answered() const { return answered_; }
  // Clients held now; refused for the cap; dropped as idle, slow or out of
  // the protocol.
  [[nodiscard]] std::size_t clients() const { return clients_; }
  [[nodiscard]] std::uint64_t refused() const { return refused_; }
  [[nodiscard]] std::uint64_t dropped() const { return dropped_; }

 private:
  struct Client;
  void run();
  void listen(const std::string& address, int port);
  void accept(std::map<int, Client>& clients, int poller, std::int64_t now, std::int64_t& pausedUntil);
  // Reads what the client sent; false when it is to be dropped.
  bool serve(Client& c, std::int64_t now);
  // Answers the whole request in the client's buffer; false when the
  // client is to be dropped.
  bool answer(Client& c);

  // Unit id -> table; kAnyUnit: one table for all.
  static constexpr int kAnyUnit = -1;
  modbus_t* ctx_ = nullptr;
  std::map<int, modbus_mapping_t*> tables_;
  ServerLimits limits_;
  int listen_ = -1;
  int wake_ = -1;  // an eventfd: the destructor makes it readable
  int port_ = 0;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::size_t> clients_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace panel::link
