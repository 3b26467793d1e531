// The items of a channel served from a register table: what a controller
// holds, for the simulated machine served over Modbus TCP (tarvo-machine).
// sync() runs on the event loop: what a client wrote into the table since
// the last sync goes into the variable store (as the controller taking the
// value), then the store's values go into the table for the clients to read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panel/link/channels.h"
#include "panel/link/server.h"
#include "panel/runtime/variables.h"

namespace panel::link {

class ServedItems {
 public:
  // Served from the server's table of the channel's unit (which must have
  // one, large enough: sizesFor()).
  ServedItems(ChannelDefinition channel, RegisterTables& server, runtime::ItemStore& store);

  // The table the channel's items need.
  static TableSizes sizesFor(const ChannelDefinition& channel);
  // A table with room for both (channels of one unit share its table).
  static TableSizes widest(const TableSizes& a, const TableSizes& b);

  void sync();
  // Problems met (an item the store lacks, a value that does not fit), each
  // said once.
  std::vector<std::string> takeProblems();

 private:
  struct Held {
    std::vector<std::uint16_t> registers;
    std::vector<std::uint8_t> bits;
    bool operator==(const Held&) const = default;
  };
  [[nodiscard]] Held tableOf(const ItemMapping& m) const;
  void put(const ItemMapping& m, const Held& h);
  void problem(const std::string& text);

  ChannelDefinition channel_;
  RegisterTables& server_;
  runtime::ItemStore& store_;
  std::map<std::string, Held> published_;
  std::vector<std::string> problems_;
  std::vector<std::string> said_;
};

}  // namespace panel::link
