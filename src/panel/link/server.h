// A Modbus TCP server over a register and bit table, for the simulated
// machine served as a controller (tarvo-machine) and for benchmarks: libmodbus
// answers the requests on a thread of its own; the owner reads and changes the
// table under lock().
#pragma once

#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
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
  // std::runtime_error when it cannot.
  RegisterServer(const std::string& address, int port, TableSizes sizes);
  RegisterServer(const RegisterServer&) = delete;
  RegisterServer& operator=(const RegisterServer&) = delete;
  ~RegisterServer();

  [[nodiscard]] int port() const { return port_; }
  // Starts answering; stops in the destructor.
  void start();
  std::mutex& lock() { return mutex_; }
  // The table: tab_registers, tab_input_registers, tab_bits, tab_input_bits.
  [[nodiscard]] modbus_mapping_t* table() { return table_; }
  // Requests answered so far.
  [[nodiscard]] std::uint64_t answered() const { return answered_; }

 private:
  void run();

  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* table_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
};

}  // namespace panel::link
