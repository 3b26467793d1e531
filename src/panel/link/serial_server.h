// A Modbus RTU server on a serial line over register and bit tables, one for
// each unit the line serves: what tarvo-machine puts on a serial device. One
// thread takes the line's bytes as they come and frames a request by the
// length its function gives; a request whose CRC is wrong, that is not whole
// within requestMs of its first byte, or that asks another unit (another
// controller on the line may answer it) or all of them (a broadcast) gets no
// answer. libmodbus makes the answers. The owner reads and changes the tables
// under lock().
#pragma once

#include <modbus/modbus.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "panel/link/modbus_lines.h"
#include "panel/link/server.h"

namespace panel::link {

class SerialServer : public RegisterTables {
 public:
  // Opens the line at once; raises std::runtime_error with the reason when
  // it cannot (no serial line there, or held by another program).
  SerialServer(const std::string& device, SerialSettings settings, const std::map<int, TableSizes>& units,
               int requestMs = 2'000);
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;
  ~SerialServer() override;

  [[nodiscard]] const std::string& device() const { return device_; }
  // Starts answering; stops in the destructor.
  void start();
  std::mutex& lock() override { return mutex_; }
  [[nodiscard]] modbus_mapping_t* table(int unit) override;
  // Requests answered so far, and those dropped (CRC, overdue, unframed).
  [[nodiscard]] std::uint64_t answered() const { return answered_; }
  [[nodiscard]] std::uint64_t dropped() const { return dropped_; }

 private:
  void run();
  // Answers the whole frame `adu` of `n` bytes when it is a request for one
  // of the units served.
  void answer(std::uint8_t* adu, std::size_t n);

  std::string device_;
  SerialSettings settings_;
  int requestMs_;
  modbus_t* ctx_ = nullptr;
  std::map<int, modbus_mapping_t*> tables_;
  int fd_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace panel::link
