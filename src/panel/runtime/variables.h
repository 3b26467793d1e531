// The variable store of our HMI runtime: the panel's and the machines' items
// by exact name, with marks that make an item unknown or failing, change
// subscriptions delivered on the Qt event loop, and the log of the control's
// writes. The audit trail of the item writes is audit_trail.h.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/platform/failure.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"

namespace panel::runtime {

// Where a failing item's failure comes from.
inline constexpr const char* kSource = "Runtime";
// The item holding the panel's access level (5 is the service level).
inline constexpr const char* kAccessLevelItem = tarvo::namen::kPasswort;
// The item telling the control that the panel language is written right to left.
inline constexpr const char* kRightToLeftItem = tarvo::namen::kArabisch;

// Raised for a name the store does not know (or that is marked unknown).
tarvo::Failure unknownItem(const std::string& name);
// Raised for an item marked failing; the reason, when known, is named.
tarvo::Failure failingItem(const std::string& name, const std::string& reason = {});

// What kind of number an entry into an item must be: an Integer item takes
// whole numbers only. An in-memory item has the kind of its value (an
// Integer or Long, or an array of them, is Integer; a Single or Double, or an
// array holding one, is Real); an item a controller channel maps has the kind
// of its type there, declared to the store (ItemStore::declareNumberKind).
enum class NumberKind : std::uint8_t { None, Integer, Real };
NumberKind numberKindOf(const tarvo::Value& v);

// Where an item lives when it is not kept in memory: a controller link.
// write() sends the value and returns once the controller confirmed it;
// it raises Failure when the value was refused or not confirmed.
class ItemBackend {
 public:
  virtual ~ItemBackend() = default;
  virtual void write(const std::string& name, const tarvo::Value& value) = 0;
};

class ItemStore : public QObject {
 public:
  enum class Mark : std::uint8_t { None, Unknown, Failing };
  // How far what the store holds of an item is the item's value now, for
  // what shows it: Current; NotCurrent, a failing item whose held value is
  // an old one (its controller stopped answering, or not in time); NeverRead,
  // a failing item that has held no value of its own yet (its controller
  // never answered since the item was attached to it), or an unknown one.
  enum class Quality : std::uint8_t { Current, NotCurrent, NeverRead };
  using SubscriptionId = std::uint64_t;

  ItemStore() = default;

  // Defines an item or sets its value; clears its marks. A value different
  // from the one before is a change and the item's subscribers hear of it.
  void define(const std::string& name, tarvo::Value value);

  // An item found once by its name, for who sets it on every poll of a
  // controller: define() through it looks no name up while the item is
  // unmarked. Valid as long as the store (items are never removed).
 private:
  struct SlotEntry;

 public:
  class Slot {
   public:
    Slot() = default;
    explicit operator bool() const { return state_ != nullptr; }

   private:
    friend class ItemStore;
    explicit Slot(SlotEntry* s) : state_(s) {}
    SlotEntry* state_ = nullptr;
  };
  // The slot of a defined item (also one only marked failing); an empty
  // slot for a name the store does not hold.
  [[nodiscard]] Slot slot(const std::string& name);
  // define() through a slot: true when the value changed (then the
  // subscribers hear of it). An empty slot is ignored.
  bool define(Slot slot, tarvo::Value value);
  [[nodiscard]] bool contains(const std::string& name) const;

  // Reads and writes of a working item; raise unknownItem / failingItem.
  [[nodiscard]] tarvo::Value read(const std::string& name) const;
  // Writes the whole value; returns the value before. An equal value is no
  // change. An item with a backend is written there first (even an equal
  // value); when the backend raises, the store keeps the value it had.
  tarvo::Value write(const std::string& name, tarvo::Value value);

  // The backend of an item (null: in memory); the backend must outlive the
  // attachment.
  void attach(const std::string& name, ItemBackend* backend);
  void detach(const std::string& name);
  // The kind of number an entry into the item must be: the declared kind,
  // else that of its value.
  void declareNumberKind(const std::string& name, NumberKind kind);
  [[nodiscard]] NumberKind numberKind(const std::string& name) const;

  // Marks: an unknown item reads and writes as if it did not exist; a
  // failing one exists but every read and write fails. define() clears them.
  void markUnknown(const std::string& name);
  // `reason` says why, for the failure a read or write raises.
  void markFailing(const std::string& name, const std::string& reason = {});
  [[nodiscard]] Mark mark(const std::string& name) const;
  // Why a failing item fails; empty when not known.
  [[nodiscard]] std::string failReason(const std::string& name) const;
  // An item no mark touches is current; an empty name too (nothing to tell).
  [[nodiscard]] Quality quality(const std::string& name) const;
  // The item's subscribers hear of it without a change of its value: it
  // turned failing or working again, and what shows it must read it anew.
  void announce(const std::string& name);

  // Every defined item with its value, by name (marked items included, with
  // the value they hold).
  [[nodiscard]] const std::map<std::string, tarvo::Value>& items() const { return items_; }

  // Subscribes to changes of one item. After each change the callback runs
  // on the event loop of `context` (queued, never inside the write), once per
  // change, as long as the subscription and the context exist. Subscribing
  // raises nothing by itself.
  SubscriptionId subscribe(const std::string& name, QObject* context, std::function<void()> onChange);
  void unsubscribe(SubscriptionId id);

 private:
  void changed(const std::string& name);
  // Raises unknownItem / failingItem for an item so marked.
  void checkWorking(const std::string& name) const;

  struct Subscriber {
    std::string name;
    QObject* context = nullptr;
    std::function<void()> onChange;
  };
  std::map<std::string, tarvo::Value> items_;
  // The slots handed out; `marked` tells define(Slot) to clear the marks.
  struct SlotEntry {
    std::map<std::string, tarvo::Value>::iterator item;
    bool marked = false;
  };
  std::map<std::string, SlotEntry> slots_;
  void markSlot(const std::string& name, bool marked);
  std::map<std::string, Mark> marks_;
  std::map<std::string, std::string> failReasons_;
  std::map<std::string, ItemBackend*> backends_;
  // Failing items whose value is not their own yet: made by markFailing, or
  // attached to a backend while failing; define() gives them one.
  std::set<std::string> unread_;
  std::map<std::string, NumberKind> kinds_;
  std::map<SubscriptionId, Subscriber> subscribers_;
  SubscriptionId nextId_ = 1;
};

// The writes through the control's variable object that took effect, in order.
class WriteLog {
 public:
  void add(std::string name, tarvo::Value value) {
    if (onAdd) onAdd(name, value);
    entries_.emplace_back(std::move(name), std::move(value));
  }
  // Told of each write as it is logged (the host reads it back when no
  // link does).
  std::function<void(const std::string&, const tarvo::Value&)> onAdd;
  [[nodiscard]] const std::vector<std::pair<std::string, tarvo::Value>>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::string, tarvo::Value>> entries_;
};

}  // namespace panel::runtime
