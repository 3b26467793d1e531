// The variable store of our HMI runtime: the panel's and the machines' items
// by exact name, with marks that make an item unknown or failing, change
// subscriptions delivered on the Qt event loop, the log of the control's
// writes and the audit trail of machine item writes.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panel/errors/log_file.h"
#include "panel/json/json_fwd.h"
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

// The audit trail: one JSON line per write of a machine item (a name
// beginning "Ch1.") in Log/audit.jsonl, flushed at once:
//   {"time":..., "level":..., "item":..., "old":..., "new":...}
// and for an array, instead of old and new, the elements that changed:
//   {"time":..., "level":..., "item":..., "changes":[{"index":i,"old":...,"new":...}]}
// While a user is logged in, each line also names them ("user"). The
// panel's own events (log-in, log-out, failed tries) are lines of the form
//   {"time":..., "level":..., "event":..., "user":...}
//
// Every line then says where and by whom: "panel" (the panel's name),
// "machine" (the designation of the machine, when known), "who" ("anna
// (level 5)", or "level 2" without a log-in), the reason and the second
// signature of the accept it belongs to, when it has them, and last its
// place in the chain (audit_chain.h): "seq" and "prev".
//
// The file is rotated by size (audit.jsonl 4 MiB, then audit.1.jsonl to
// audit.9.jsonl kept) and its folder confined to the folder above it, as
// the error server's log (errors::LogFile).
class AuditTrail {
 public:
  static constexpr errors::LogFile::Limits kLimits{std::uint64_t{4} << 20, 9};
  // The file and its folder are created on the first line.
  explicit AuditTrail(std::filesystem::path file, errors::LogFile::Limits limits = kLimits);
  static std::filesystem::path fileOf(const std::filesystem::path& panelFolder);
  static bool audited(const std::string& item);

  // Appends the line for a write of `item` from `before` to `after` when the
  // item is audited. `level` is the panel's access level at the time.
  void record(const std::string& item, const tarvo::Value& before, const tarvo::Value& after,
              const tarvo::Value& level);
  // A line of the panel's own: a log-in, a log-out, a failed try ("login",
  // "logout", "idle-logout", "login-failed", "login-locked").
  void recordEvent(const std::string& event, const std::string& user, const tarvo::Value& level);
  // The logged-in user: whoever is logged in answers for every change made
  // meanwhile, so every line names them. Empty: nobody.
  void setUser(std::string user) { user_ = std::move(user); }
  [[nodiscard]] const std::string& user() const { return user_; }
  // The panel's name (Runtime/panel.ini's Name, else the computer's) and the
  // machine shown, for lines that name no machine item.
  void setPanel(std::string name) { panel_ = std::move(name); }
  [[nodiscard]] const std::string& panel() const { return panel_; }
  void setMachine(std::string designation) { machine_ = std::move(designation); }
  // What an accept was given before it wrote: every line written while it
  // is set carries it ("reason", "secondUser", "secondLevel").
  struct Signoff {
    std::string reason;
    std::string secondUser;
    int secondLevel = 0;
  };
  void setSignoff(std::optional<Signoff> signoff) { signoff_ = std::move(signoff); }
  // Appends the outcome of a change flag the panel set ("taken over" or
  // "not taken over"): {"time":..., "level":..., "item":..., "takeover":...}
  void recordTakeover(const std::string& flagItem, const std::string& outcome, const tarvo::Value& level);
  // What the controller turned out to hold of a write it did not confirm
  // ("landed after the timeout" or "not landed"): {"time":..., "level":...,
  // "item":..., "readBack":..., "written":..., "held":...}
  void recordReadBack(const std::string& item, const std::string& outcome, const tarvo::Value& written,
                      const tarvo::Value& held, const tarvo::Value& level);
  // A saved limits edit of a row: {"time", "level", "row", "lower": [old,
  // new], "upper": [old, new], "rowLevel": [old, new], "user"}.
  struct Limits {
    double lower = 0, upper = 0;
    int level = 0;
  };
  void recordLimits(int row, const Limits& before, const Limits& after, const tarvo::Value& level);
  [[nodiscard]] const std::filesystem::path& file() const { return path_; }
  // Why the file cannot be written; empty while it can.
  [[nodiscard]] const std::string& fileError() const { return log_.failure(); }
  // Where the failure and the return to writing are said (standard error
  // unless set).
  void setNoticeSink(std::function<void(const std::string&)> sink) { log_.onNotice = std::move(sink); }
  // Every line as it is written, also when the file cannot take it (the
  // copy on the plant's server, when the panel has one).
  std::function<void(const std::string& line)> onLine;

 private:
  // Adds who, where and why, chains the line to the trail and writes it.
  void append(json::Json line, const tarvo::Value& level, const std::string& item = {});

  std::filesystem::path path_;
  errors::LogFile log_;
  std::string user_;
  std::string panel_;
  std::string machine_;
  std::optional<Signoff> signoff_;
  // The last line this trail made: what a line chains to while the file
  // cannot be read (the server's copy goes on).
  std::string last_;
};

}  // namespace panel::runtime
