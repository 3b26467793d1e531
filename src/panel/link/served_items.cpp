/*
 * Keeps the items of one channel in step between a unit's register table and the variable store.
 * Each pass runs under the server's lock and takes the items one by one: it copies the table's
 * cells, hands a client's change to the store, then encodes the store's value back into the table.
 * What the last pass put there is remembered in published_, and only a difference from it counts
 * as a client's write. An item that fails is noted as a problem and does not stop the others.
 */
#include "panel/link/served_items.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "panel/link/codec.h"
#include "tarvo/platform/failure.h"

namespace panel::link {

ServedItems::ServedItems(ChannelDefinition channel, RegisterTables& server, runtime::ItemStore& store)
    : channel_(std::move(channel)), server_(server), store_(store) {
  // Checked once here, because tableOf() and put() use the table's pointer without a null test.
  if (server_.table(channel_.unit) == nullptr) {
    throw std::invalid_argument("channel " + channel_.name + ": the server has no table for unit " +
                                std::to_string(channel_.unit));
  }
}

// The larger of each size, not the sum, since both channels address the same table from 0: holding
// 10 and 4 give 10.
TableSizes ServedItems::widest(const TableSizes& a, const TableSizes& b) {
  return {std::max(a.coils, b.coils), std::max(a.discretes, b.discretes), std::max(a.holding, b.holding),
          std::max(a.inputs, b.inputs)};
}

TableSizes ServedItems::sizesFor(const ChannelDefinition& channel) {
  TableSizes s;
  for (const auto& m : channel.items) {
    // One past the item's last cell, which is the count a table needs: address 10 with width 2
    // needs 12.
    const int end = m.address + m.width();
    switch (m.space) {
      case Space::Holding: s.holding = std::max(s.holding, end); break;
      case Space::Input: s.inputs = std::max(s.inputs, end); break;
      case Space::Coil: s.coils = std::max(s.coils, end); break;
      case Space::Discrete: s.discretes = std::max(s.discretes, end); break;
    }
  }
  return s;
}

// The caller holds the server's lock. Only the vector that fits the space is filled.
ServedItems::Held ServedItems::tableOf(const ItemMapping& m) const {
  modbus_mapping_t* t = server_.table(channel_.unit);
  Held h;
  const int n = m.width();
  const auto from = static_cast<std::ptrdiff_t>(m.address);
  switch (m.space) {
    case Space::Holding: h.registers.assign(t->tab_registers + from, t->tab_registers + from + n); break;
    case Space::Input:
      h.registers.assign(t->tab_input_registers + from, t->tab_input_registers + from + n);
      break;
    case Space::Coil: h.bits.assign(t->tab_bits + from, t->tab_bits + from + n); break;
    case Space::Discrete: h.bits.assign(t->tab_input_bits + from, t->tab_input_bits + from + n); break;
  }
  return h;
}

void ServedItems::put(const ItemMapping& m, const Held& h) {
  modbus_mapping_t* t = server_.table(channel_.unit);
  const auto from = static_cast<std::ptrdiff_t>(m.address);
  switch (m.space) {
    case Space::Holding: std::copy(h.registers.begin(), h.registers.end(), t->tab_registers + from); break;
    case Space::Input:
      std::copy(h.registers.begin(), h.registers.end(), t->tab_input_registers + from);
      break;
    case Space::Coil: std::copy(h.bits.begin(), h.bits.end(), t->tab_bits + from); break;
    case Space::Discrete: std::copy(h.bits.begin(), h.bits.end(), t->tab_input_bits + from); break;
  }
}

// said_ is not emptied, so a text already handed out is not reported again.
void ServedItems::problem(const std::string& text) {
  if (std::find(said_.begin(), said_.end(), text) != said_.end()) return;
  said_.push_back(text);
  problems_.push_back(text);
}

std::vector<std::string> ServedItems::takeProblems() {
  return std::exchange(problems_, {});
}

void ServedItems::sync() {
  // Under the server's lock: no request is answered between reading what a
  // client wrote and putting the store's values back, so no write is lost.
  const std::lock_guard<std::mutex> l(server_.lock());
  for (const ItemMapping& m : channel_.items) {
    const Held now = tableOf(m);
    const auto p = published_.find(m.name);
    // On the first pass published_ has no entry, so the store's value wins. Later, 5 published and
    // 7 found means that a client wrote 7. In a space that is not writable a difference is just
    // overwritten below.
    if (p != published_.end() && p->second != now && isWritable(m.space)) {
      const tarvo::Value v =
          isBitSpace(m.space) ? decodeBits(m, now.bits.data()) : decodeRegisters(m, now.registers.data());
      try {
        store_.write(m.name, v);
      } catch (const tarvo::Failure& f) {
        // No return to the next item here: the read below fetches what the store holds, and that
        // replaces the refused value in the table.
        problem(m.name + ": " + f.what());
      }
    }
    tarvo::Value value;
    try {
      value = store_.read(m.name);
    } catch (const tarvo::Failure& f) {
      problem(m.name + ": " + f.what());
      continue;
    }
    Encoded e;
    std::string why;
    if (!encode(m, value, e, why)) {
      problem(m.name + ": " + why);
      continue;
    }
    const Held h{std::move(e.registers), std::move(e.bits)};
    put(m, h);
    // Kept as raw cells, so a value that loses precision in the encoding does not look like a
    // client's write on the next pass.
    published_[m.name] = h;
  }
}

}  // namespace panel::link
