/*
 * Keeps the items' values and their marks, passes writes on to controller backends, and writes the
 * audit trail. A read or write first checks the mark, then the value; a define or a write that
 * alters the value goes through changed(), which queues the subscribers' callbacks on the event
 * loop. The marks live in marks_ and, for items with a slot, again as a flag in the slot entry,
 * and the two must stay in step. The audit trail builds one JSON line per record and sends each
 * through append(), which adds the common fields and the chain.
 */
#include "panel/runtime/store.h"

#include <QMetaObject>
#include <QPointer>
#include <system_error>

#include "panel/errors/error_server.h"
#include "panel/json/json.h"
#include "panel/runtime/audit_chain.h"
#include "panel/runtime/items.h"

namespace panel::runtime {

tarvo::Failure unknownItem(const std::string& name) {
  return tarvo::Failure(tarvo::fehler::UnbekanntesItem, "Unknown item '" + name + "'", kSource);
}

tarvo::Failure failingItem(const std::string& name, const std::string& reason) {
  std::string text = "Item '" + name + "' cannot be accessed";
  if (!reason.empty()) text += ": " + reason;
  return tarvo::Failure(tarvo::fehler::Geraet, text, kSource);
}

// For an array, one Real element settles it: an Integer 1 and a Double 2.5 give Real. Elements
// that are no numbers are passed over, so an Integer beside a text gives Integer, and an empty
// array gives None.
NumberKind numberKindOf(const tarvo::Value& v) {
  using T = tarvo::Value::Typ;
  switch (v.typ()) {
    case T::Integer:
    case T::Long: return NumberKind::Integer;
    case T::Single:
    case T::Double: return NumberKind::Real;
    case T::Array: {
      NumberKind k = NumberKind::None;
      for (const auto& e : v.array()) {
        const NumberKind ek = numberKindOf(e);
        if (ek == NumberKind::Real) return ek;
        if (ek == NumberKind::Integer) k = ek;
      }
      return k;
    }
    default: return NumberKind::None;
  }
}

void ItemStore::define(const std::string& name, tarvo::Value value) {
  // The marks go before the value is compared, so an item set to the value it already held becomes
  // readable again. A slot handed out earlier has to lose its flag as well.
  if (marks_.erase(name) != 0) markSlot(name, false);
  unread_.erase(name);
  failReasons_.erase(name);
  auto it = items_.find(name);
  if (it == items_.end()) {
    // A new item: subscribers bound to its name before it existed hear of it.
    items_.emplace(name, std::move(value));
    changed(name);
    return;
  }
  // An equal value queues no callback, even when a mark was cleared just above; announce() is
  // there to tell subscribers of that.
  if (it->second == value) return;
  it->second = std::move(value);
  changed(name);
}

ItemStore::Slot ItemStore::slot(const std::string& name) {
  const auto it = items_.find(name);
  if (it == items_.end()) return {};
  // All slots of one name share one entry. The stored iterator and the entry's address stay good
  // because map nodes do not move and nothing is erased from either map.
  auto [s, fresh] = slots_.try_emplace(name, SlotEntry{it});
  // A new entry takes over a mark set before it existed; from then on markSlot() keeps the flag
  // current.
  if (fresh) s->second.marked = marks_.contains(name);
  return Slot(&s->second);
}

bool ItemStore::define(Slot slot, tarvo::Value value) {
  SlotEntry* s = slot.state_;
  if (s == nullptr) return false;
  const std::string& name = s->item->first;
  // The flag stands in for a lookup in marks_. Were it false for a marked item, the new value
  // would be stored but reads would go on failing.
  if (s->marked) {
    s->marked = false;
    marks_.erase(name);
    unread_.erase(name);
    failReasons_.erase(name);
  }
  // False speaks of the value only: a mark may have been cleared all the same.
  if (s->item->second == value) return false;
  s->item->second = std::move(value);
  changed(name);
  return true;
}

void ItemStore::markSlot(const std::string& name, bool marked) {
  if (slots_.empty()) return;
  if (const auto s = slots_.find(name); s != slots_.end()) s->second.marked = marked;
}

bool ItemStore::contains(const std::string& name) const {
  // A failing item counts as contained; one marked unknown does not, though its value is still
  // held in items_.
  return items_.contains(name) && mark(name) != Mark::Unknown;
}

ItemStore::Mark ItemStore::mark(const std::string& name) const {
  const auto it = marks_.find(name);
  return it == marks_.end() ? Mark::None : it->second;
}

tarvo::Value ItemStore::read(const std::string& name) const {
  switch (mark(name)) {
    case Mark::Unknown: throw unknownItem(name);
    case Mark::Failing: throw failingItem(name, failReason(name));
    case Mark::None: break;
  }
  const auto it = items_.find(name);
  if (it == items_.end()) throw unknownItem(name);
  return it->second;
}

tarvo::Value ItemStore::write(const std::string& name, tarvo::Value value) {
  switch (mark(name)) {
    case Mark::Unknown: throw unknownItem(name);
    case Mark::Failing: throw failingItem(name, failReason(name));
    case Mark::None: break;
  }
  const auto it = items_.find(name);
  if (it == items_.end()) throw unknownItem(name);
  // The backend comes before the comparison and the assignment: an exception from it leaves here
  // with the stored value untouched and no subscriber told.
  if (const auto b = backends_.find(name); b != backends_.end() && b->second != nullptr) {
    b->second->write(name, value);
  }
  if (it->second == value) return value;
  tarvo::Value before = std::exchange(it->second, std::move(value));
  changed(name);
  return before;
}

void ItemStore::markUnknown(const std::string& name) {
  marks_[name] = Mark::Unknown;
  markSlot(name, true);
}
// Marking again replaces the reason but leaves unread_ alone, so an item that never had a value of
// its own stays NeverRead until define() gives it one.
void ItemStore::markFailing(const std::string& name, const std::string& reason) {
  // A failing item exists: reading it must fail as failing, not as unknown.
  // One made here holds no value of its own.
  if (items_.try_emplace(name).second) unread_.insert(name);
  marks_[name] = Mark::Failing;
  markSlot(name, true);
  failReasons_[name] = reason;
}

std::string ItemStore::failReason(const std::string& name) const {
  const auto it = failReasons_.find(name);
  return it == failReasons_.end() ? std::string() : it->second;
}

void ItemStore::announce(const std::string& name) {
  if (items_.contains(name)) changed(name);
}

ItemStore::Quality ItemStore::quality(const std::string& name) const {
  if (name.empty()) return Quality::Current;
  switch (mark(name)) {
    case Mark::Unknown: return Quality::NeverRead;
    case Mark::Failing: return unread_.contains(name) ? Quality::NeverRead : Quality::NotCurrent;
    case Mark::None: break;
  }
  return items_.contains(name) ? Quality::Current : Quality::NeverRead;
}

// The order of calls counts: only an item already marked failing becomes NeverRead here. One
// attached first and marked failing later shows as NotCurrent if it held a value before.
void ItemStore::attach(const std::string& name, ItemBackend* backend) {
  backends_[name] = backend;
  // What it holds while its backend has not answered yet is the project's
  // first value, not the controller's.
  if (backend != nullptr && mark(name) == Mark::Failing) unread_.insert(name);
}

void ItemStore::detach(const std::string& name) {
  // Only the backend goes; the value, the marks and a declared number kind stay.
  backends_.erase(name);
}

void ItemStore::declareNumberKind(const std::string& name, NumberKind kind) {
  kinds_[name] = kind;
}

NumberKind ItemStore::numberKind(const std::string& name) const {
  // The declared kind wins over the value, so an item declared Real takes decimals even while it
  // holds an Integer.
  if (const auto k = kinds_.find(name); k != kinds_.end()) return k->second;
  const auto it = items_.find(name);
  return it == items_.end() ? NumberKind::None : numberKindOf(it->second);
}

ItemStore::SubscriptionId ItemStore::subscribe(const std::string& name, QObject* context,
                                               std::function<void()> onChange) {
  // Ids are counted up and not handed out again, so a queued call for a removed subscription
  // cannot reach a later one.
  const SubscriptionId id = nextId_++;
  subscribers_[id] = Subscriber{name, context, std::move(onChange)};
  return id;
}

void ItemStore::unsubscribe(SubscriptionId id) {
  subscribers_.erase(id);
}

void ItemStore::changed(const std::string& name) {
  // Each subscriber of the item at the time of the change hears of it once,
  // later, from the event loop; a subscriber gone by then hears nothing.
  for (const auto& [id, s] : subscribers_) {
    // A subscription without a context is kept but not called, having no event loop to run on.
    if (s.name != name || s.context == nullptr) continue;
    QPointer<ItemStore> self(this);
    const SubscriptionId sid = id;
    // The call carries the id and not the callback, so unsubscribing before delivery is enough to
    // silence it. It carries no value either: after two quick changes the callback runs twice, and
    // both runs read the newer value. Qt drops the call if the context is destroyed first, and the
    // QPointer covers the store's own end.
    QMetaObject::invokeMethod(
        s.context,
        [self, sid, name] {
          if (self.isNull()) return;
          const auto it = self->subscribers_.find(sid);
          if (it == self->subscribers_.end() || it->second.name != name || !it->second.onChange) return;
          // A copy: the callback may unsubscribe or rebind.
          const auto callback = it->second.onChange;
          callback();
        },
        Qt::QueuedConnection);
  }
}

// --- audit trail -------------------------------------------------------------

AuditTrail::AuditTrail(std::filesystem::path file, errors::LogFile::Limits limits)
    : path_(std::move(file)),
      log_(path_.parent_path().parent_path(), path_.parent_path().filename().string(),
           path_.filename().string(), limits) {}

// The constructor takes this path apart again into the panel folder, "Log" and "audit.jsonl", so a
// file given to it needs a folder and a folder above that.
std::filesystem::path AuditTrail::fileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Log" / "audit.jsonl";
}

bool AuditTrail::audited(const std::string& item) {
  return item.starts_with(tarvo::namen::kMaschinenPraefix);
}

void AuditTrail::record(const std::string& item, const tarvo::Value& before, const tarvo::Value& after,
                        const tarvo::Value& level) {
  if (!audited(item)) return;
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["item"] = item;
  if (before.isArray() || after.isArray()) {
    // Element by element; an element that exists on one side only counts
    // as changed from or to null.
    static const tarvo::Value kNone;
    const tarvo::Array empty;
    const tarvo::Array& a = before.isArray() ? before.array() : empty;
    const tarvo::Array& b = after.isArray() ? after.array() : empty;
    json::Json changes = json::Json::array();
    // Running to the longer length catches added and removed elements: from [1, 2] to [1, 3, 4] it
    // records index 1 from 2 to 3 and index 2 from null to 4.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const tarvo::Value& o = i < a.size() ? a[i] : kNone;
      const tarvo::Value& w = i < b.size() ? b[i] : kNone;
      if (i < a.size() && i < b.size() && o == w) continue;
      json::Json c;
      c["index"] = static_cast<std::int64_t>(i);
      c["old"] = valueToJson(o);
      c["new"] = valueToJson(w);
      changes.push_back(std::move(c));
    }
    // When just one side is an array, the other side's single value is written whole beside the
    // element changes.
    if (!before.isArray()) line["old"] = valueToJson(before);
    if (!after.isArray()) line["new"] = valueToJson(after);
    line["changes"] = std::move(changes);
  } else {
    line["old"] = valueToJson(before);
    line["new"] = valueToJson(after);
  }
  if (!user_.empty()) line["user"] = user_;
  append(std::move(line), level, item);
}

void AuditTrail::recordEvent(const std::string& event, const std::string& user, const tarvo::Value& level) {
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["event"] = event;
  // The user is the one passed in, not user_: a failed log-in can name somebody who is not logged
  // in.
  line["user"] = user;
  append(std::move(line), level);
}

void AuditTrail::recordTakeover(const std::string& flagItem, const std::string& outcome,
                                const tarvo::Value& level) {
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["item"] = flagItem;
  line["takeover"] = outcome;
  if (!user_.empty()) line["user"] = user_;
  append(std::move(line), level, flagItem);
}

void AuditTrail::recordReadBack(const std::string& item, const std::string& outcome,
                                const tarvo::Value& written, const tarvo::Value& held,
                                const tarvo::Value& level) {
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["item"] = item;
  line["readBack"] = outcome;
  line["written"] = valueToJson(written);
  line["held"] = valueToJson(held);
  if (!user_.empty()) line["user"] = user_;
  append(std::move(line), level, item);
}

void AuditTrail::recordLimits(int row, const Limits& before, const Limits& after, const tarvo::Value& level) {
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["row"] = valueToJson(tarvo::Value(static_cast<std::int32_t>(row)));
  const auto pair = [](double a, double b) {
    return json::Json::array({valueToJson(tarvo::Value(a)), valueToJson(tarvo::Value(b))});
  };
  line["lower"] = pair(before.lower, after.lower);
  line["upper"] = pair(before.upper, after.upper);
  line["rowLevel"] = pair(before.level, after.level);
  if (!user_.empty()) line["user"] = user_;
  append(std::move(line), level);
}

namespace {

// The designation in a machine item's name: "Ch1." M P M S with P one of
// the two structure parts; empty for any other name.
std::string machineOf(const std::string& item) {
  // For "Ch1.M1_T_zyk_allge<.m" the part is found at 6 and the prefix is 4 long, so the two
  // characters from 4 on, "M1", are the designation.
  const std::string_view prefix = tarvo::namen::kMaschinenPraefix;
  if (!item.starts_with(prefix)) return {};
  for (const std::string_view part : {"_T_drehzahl<.m", "_T_zyk_allge<.m"}) {
    const std::size_t at = item.find(part, prefix.size());
    if (at != std::string::npos) return item.substr(prefix.size(), at - prefix.size());
  }
  return {};
}

// A level that is missing or does not convert becomes "level ?", so that it cannot keep the audit
// line from being written.
std::string levelText(const tarvo::Value& level) {
  if (level.isNull() || level.isEmpty()) return "level ?";
  try {
    return "level " + tarvo::zahlText(tarvo::CDbl(level));
  } catch (const std::exception&) {
    return "level ?";
  }
}

}  // namespace

void AuditTrail::append(json::Json line, const tarvo::Value& level, const std::string& item) {
  if (!panel_.empty()) line["panel"] = panel_;
  std::string machine = machineOf(item);
  // The machine named by the item wins over the one set by setMachine(), which serves lines
  // without a machine item.
  if (machine.empty()) machine = machine_;
  if (!machine.empty()) line["machine"] = machine;
  // An event line names the user it is about; "who" is whoever is logged in.
  line["who"] = user_.empty() ? levelText(level) : user_ + " (" + levelText(level) + ")";
  if (signoff_ && !line.contains("event")) {
    if (!signoff_->reason.empty()) line["reason"] = signoff_->reason;
    if (!signoff_->secondUser.empty()) {
      line["secondUser"] = signoff_->secondUser;
      line["secondLevel"] = static_cast<double>(signoff_->secondLevel);
    }
  }
  std::string text;
  const auto make = [&](const std::string& last) {
    // Each call chains a fresh copy, so the line can be made again after a different last line
    // without fields of an earlier chain in it.
    json::Json chained = line;
    audit::chainAfter(chained, last);
    text = json::write(chained);
    return text;
  };
  // The file's last line, whoever wrote it; while the file cannot be
  // written, this trail's own last line.
  if (!log_.appendAfterLast(make) && text.empty()) make(last_);
  // Updated whether or not the file took the line, so the lines handed to onLine continue from one
  // another while the file is out of reach.
  last_ = text;
  if (onLine) onLine(text);
}

}  // namespace panel::runtime
