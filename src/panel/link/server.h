// A Modbus TCP server over a register and bit table, for the simulated
// machine served as a controller (tarvo-machine) and for benchmarks: libmodbus
// answers the requests on a thread of its own; the owner reads and changes the
// table under lock().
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

class RegisterServer {
 public:
  // Listens on address:port (port 0: a free one, see port()); raises
  // std::runtime_error when it cannot. One table answers every unit id.
  RegisterServer(const std::string& address, int port, TableSizes sizes);
  // Several controllers behind one address, as behind a gateway: a table
  // for each unit id; a request for another unit is answered with the
  // exception "gateway target device failed to respond".
  RegisterServer(const std::string& address, int port, const std::map<int, TableSizes>& units);
  RegisterServer(const RegisterServer&) = delete;
  RegisterServer& operator=(const RegisterServer&) = delete;
  ~RegisterServer();

  [[nodiscard]] int port() const { return port_; }
  // Starts answering; stops in the destructor.
  void start();
  std::mutex& lock() { return mutex_; }
  // The table of a unit: tab_registers, tab_input_registers, tab_bits,
  // tab_input_bits; null for a unit it does not serve.
  [[nodiscard]] modbus_mapping_t* table(int unit);
  // Requests answered so far.
  [[nodiscard]] std::uint64_t answered() const { return answered_; }

 private:
  void run();
  void listen(const std::string& address, int port);

  // Unit id -> table; kAnyUnit: one table for all.
  static constexpr int kAnyUnit = -1;
  modbus_t* ctx_ = nullptr;
  std::map<int, modbus_mapping_t*> tables_;
  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
};

}  // namespace panel::link
