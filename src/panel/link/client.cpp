/*
 * Reads and writes the mapped items of one channel through libmodbus. connect() opens the
 * connection and lays out a plan of merged reads, poll() works through that plan and decodes the
 * answers, and write() sends one encoded value. A null ctx_ means not connected. An exception
 * reply from the controller concerns only the request and leaves the connection open; other failed
 * requests are noted in loss_ and close it, after which connect() is needed again.
 */
#include "panel/link/client.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>

namespace panel::link {

// The requests point at the elements of `items`, so that vector must outlive the plan and stay
// unchanged.
std::vector<ReadRequest> planReads(const std::vector<ItemMapping>& items) {
  std::vector<const ItemMapping*> sorted;
  sorted.reserve(items.size());
  for (const auto& m : items) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(), [](const ItemMapping* a, const ItemMapping* b) {
    return a->space != b->space ? a->space < b->space : a->address < b->address;
  });
  std::vector<ReadRequest> out;
  for (const ItemMapping* m : sorted) {
    const int most = isBitSpace(m->space) ? kMaxReadBits : kMaxReadRegisters;
    if (!out.empty()) {
      ReadRequest& r = out.back();
      // Only items that touch are merged: an int16 at 0 and a float32 at 1 become one read of
      // three registers, while an item at 4 starts a new request because of the gap at 3.
      if (r.space == m->space && r.address + r.count == m->address && r.count + m->width() <= most) {
        r.count += m->width();
        r.items.push_back(m);
        continue;
      }
    }
    out.push_back({m->space, m->address, m->width(), {m}});
  }
  return out;
}

int readRaw(modbus_t* ctx, const ReadRequest& r, std::uint16_t* registers, std::uint8_t* bits) {
  switch (r.space) {
    case Space::Holding: return modbus_read_registers(ctx, r.address, r.count, registers);
    case Space::Input: return modbus_read_input_registers(ctx, r.address, r.count, registers);
    case Space::Coil: return modbus_read_bits(ctx, r.address, r.count, bits);
    case Space::Discrete: return modbus_read_input_bits(ctx, r.address, r.count, bits);
  }
  return -1;
}

// The plan is made from def_, not from the parameter already moved away, so def_ has to be
// initialised before plan_.
ChannelClient::ChannelClient(ChannelDefinition def) : def_(std::move(def)), plan_(planReads(def_.items)) {
  // Sized for the largest request planReads() merges, so poll() can read any of them without
  // resizing.
  registers_.resize(kMaxReadRegisters);
  bits_.resize(kMaxReadBits);
}

ChannelClient::~ChannelClient() {
  disconnect();
}

// libmodbus numbers the controller's exception replies in one unbroken block; timeouts, socket
// errors and garbled answers lie outside it.
bool ChannelClient::isException(int err) {
  return err >= EMBXILFUN && err <= EMBXGTAR;
}

bool ChannelClient::connect(std::string& why) {
  disconnect();
  modbus_t* ctx = modbus_new_tcp(def_.host.c_str(), def_.port);
  if (ctx == nullptr) {
    loss_ = {Loss::Kind::NoConnection, modbus_strerror(errno)};
    why = "cannot make a connection to " + def_.host + ": " + loss_.detail;
    return false;
  }
  // The microseconds must stay below one second: 1500 ms becomes 1 s and 500000 µs.
  const auto sec = static_cast<std::uint32_t>(def_.timeoutMs / 1000);
  const auto usec = static_cast<std::uint32_t>((def_.timeoutMs % 1000) * 1000);
  modbus_set_response_timeout(ctx, sec, usec);
  modbus_set_byte_timeout(ctx, sec, usec);
  modbus_set_slave(ctx, def_.unit);
  if (modbus_connect(ctx) == -1) {
    // errno is read before modbus_free(), which could change it.
    loss_ = {Loss::Kind::NoConnection, modbus_strerror(errno)};
    why = "cannot connect to " + def_.host + ":" + std::to_string(def_.port) + ": " + loss_.detail;
    modbus_free(ctx);
    return false;
  }
  // Set only after success, so a failed attempt leaves ctx_ null.
  ctx_ = ctx;
  // The plan starts merged again: a controller after a restart may answer
  // what it refused before.
  plan_ = planReads(def_.items);
  return true;
}

void ChannelClient::disconnect() {
  if (ctx_ == nullptr) return;
  modbus_close(ctx_);
  modbus_free(ctx_);
  ctx_ = nullptr;
}

void ChannelClient::splitAt(std::size_t index) {
  // Moved out first, as erase() destroys the element. The single reads take its place, which keeps
  // the plan in address order.
  ReadRequest r = std::move(plan_[index]);
  plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(index));
  std::vector<ReadRequest> singles;
  for (const ItemMapping* m : r.items) singles.push_back({m->space, m->address, m->width(), {m}});
  plan_.insert(plan_.begin() + static_cast<std::ptrdiff_t>(index), singles.begin(), singles.end());
}

// True means the whole plan was worked through, even if some items were refused. After false,
// `out` may still hold the items read before the loss.
bool ChannelClient::poll(std::vector<Reading>& out, std::string& why, void (*between)(void*), void* context) {
  out.clear();
  if (ctx_ == nullptr) {
    why = "not connected";
    return false;
  }
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    if (i > 0 && between != nullptr) {
      // The callback may call write(), which disconnects when its request fails, so ctx_ has to be
      // checked again before the next read.
      between(context);
      if (ctx_ == nullptr) {
        why = "the connection was lost during a write";
        return false;
      }
    }
    const ReadRequest& r = plan_[i];
    ++requests_;
    if (readRaw(ctx_, r, registers_.data(), bits_.data()) == -1) {
      const int err = errno;
      if (!isException(err)) {
        loss_ = {Loss::Kind::NoAnswer, modbus_strerror(err)};
        why = "no answer from " + def_.host + ":" + std::to_string(def_.port) + ": " + loss_.detail;
        disconnect();
        return false;
      }
      if (r.items.size() > 1) {
        // Which of the merged items is at fault: read them one by one.
        splitAt(i);
        // Cancels the loop's ++i, so the first single read now at this index comes next. At 0 the
        // unsigned index wraps and the increment brings it back to 0. `r` refers to a replaced
        // element and must not be used after the split.
        --i;
        continue;
      }
      out.push_back({r.items.front(), false, {}, modbus_strerror(err)});
      continue;
    }
    for (const ItemMapping* m : r.items) {
      // In a request starting at 100, the item at 103 is decoded from the fourth element.
      const int at = m->address - r.address;
      tarvo::Value v = isBitSpace(m->space) ? decodeBits(*m, bits_.data() + at)
                                            : decodeRegisters(*m, registers_.data() + at);
      out.push_back({m, true, std::move(v), {}});
    }
  }
  return true;
}

// `e` must be encoded for this mapping: a single coil takes its first bit, which has to exist.
ChannelClient::WriteResult ChannelClient::write(const ItemMapping& m, const Encoded& e, std::string& why) {
  if (ctx_ == nullptr) {
    why = "not connected";
    return WriteResult::Lost;
  }
  ++requests_;
  int rc = -1;
  if (m.space == Space::Coil) {
    rc = m.count == 0 ? modbus_write_bit(ctx_, m.address, e.bits.front())
                      : modbus_write_bits(ctx_, m.address, static_cast<int>(e.bits.size()), e.bits.data());
  } else if (m.space == Space::Holding) {
    rc = modbus_write_registers(ctx_, m.address, static_cast<int>(e.registers.size()), e.registers.data());
  } else {
    why = "a " + std::string(spaceName(m.space)) + " item cannot be written";
    // Reported as an exception and not as lost, because the connection is still up.
    return WriteResult::Exception;
  }
  if (rc != -1) return WriteResult::Ok;
  const int err = errno;
  if (isException(err)) {
    why = std::string("the controller refused the write: ") + modbus_strerror(err);
    return WriteResult::Exception;
  }
  // Without a reply it is unknown whether the controller carried out the write.
  loss_ = {Loss::Kind::WriteNotConfirmed, modbus_strerror(err)};
  why = "the write was not confirmed: " + loss_.detail;
  disconnect();
  return WriteResult::Lost;
}

}  // namespace panel::link
