/*
 * Keeps items by name in one map, with side maps under the same names for marks, reasons, backends
 * and number kinds. Reads and writes pass checkWorking first, so a marked item raises before its
 * value or backend is touched, and define() is the way back to a working item. Value changes end
 * in changed(), which queues callbacks on the Qt event loop. A slot's flag mirrors marks_, so code
 * that edits marks_ must keep the flag in step, or define() through the slot would leave the mark
 * standing.
 */
#include "panel/runtime/variables.h"

#include <QMetaObject>
#include <QPointer>
#include <system_error>

namespace panel::runtime {

tarvo::Failure unknownItem(const std::string& name) {
  return tarvo::Failure(tarvo::fehler::UnbekanntesItem, "Unknown item '" + name + "'", kSource);
}

tarvo::Failure failingItem(const std::string& name, const std::string& reason) {
  std::string text = "Item '" + name + "' cannot be accessed";
  if (!reason.empty()) text += ": " + reason;
  return tarvo::Failure(tarvo::fehler::Geraet, text, kSource);
}

// Real wins at once, while Integer is only remembered until the array ends: {1, 2.5} is Real, {1,
// "a"} is Integer and an empty array is None. Nested arrays are judged by the same recursion.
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
  // Marks go before the values are compared, so defining an equal value again still makes a
  // failing item work. That case notifies nobody; announce() serves it.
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
  if (it->second == value) return;
  it->second = std::move(value);
  changed(name);
}

ItemStore::Slot ItemStore::slot(const std::string& name) {
  const auto it = items_.find(name);
  if (it == items_.end()) return {};
  // The entry keeps a map iterator and the slot a pointer to the entry. Both stay good while other
  // names are added, because std::map does not move its nodes.
  auto [s, fresh] = slots_.try_emplace(name, SlotEntry{it});
  // A mark set before the first slot was handed out had no entry to update, so a fresh entry picks
  // it up here.
  if (fresh) s->second.marked = marks_.contains(name);
  return Slot(&s->second);
}

bool ItemStore::define(Slot slot, tarvo::Value value) {
  SlotEntry* s = slot.state_;
  if (s == nullptr) return false;
  const std::string& name = s->item->first;
  // unread_ and failReasons_ are filled only for an item being marked, so an unmarked slot can
  // skip all three lookups.
  if (s->marked) {
    s->marked = false;
    marks_.erase(name);
    unread_.erase(name);
    failReasons_.erase(name);
  }
  // The result speaks of the value only: clearing a mark while the value stays equal also returns
  // false.
  if (s->item->second == value) return false;
  s->item->second = std::move(value);
  changed(name);
  return true;
}

void ItemStore::markSlot(const std::string& name, bool marked) {
  if (slots_.empty()) return;
  if (const auto s = slots_.find(name); s != slots_.end()) s->second.marked = marked;
}

// A failing item counts as contained; one marked unknown does not, although its value is still
// held.
bool ItemStore::contains(const std::string& name) const {
  return items_.contains(name) && mark(name) != Mark::Unknown;
}

ItemStore::Mark ItemStore::mark(const std::string& name) const {
  const auto it = marks_.find(name);
  return it == marks_.end() ? Mark::None : it->second;
}

void ItemStore::checkWorking(const std::string& name) const {
  switch (mark(name)) {
    case Mark::Unknown: throw unknownItem(name);
    case Mark::Failing: throw failingItem(name, failReason(name));
    case Mark::None: break;
  }
}

tarvo::Value ItemStore::read(const std::string& name) const {
  checkWorking(name);
  const auto it = items_.find(name);
  if (it == items_.end()) throw unknownItem(name);
  return it->second;
}

tarvo::Value ItemStore::write(const std::string& name, tarvo::Value value) {
  checkWorking(name);
  const auto it = items_.find(name);
  if (it == items_.end()) throw unknownItem(name);
  // The backend goes first so that its exception leaves the held value untouched. The iterator
  // survives the call, since nothing is erased from items_.
  if (const auto b = backends_.find(name); b != backends_.end() && b->second != nullptr) {
    b->second->write(name, value);
  }
  // The new value equals the old one here, so it can stand for the value before.
  if (it->second == value) return value;
  tarvo::Value before = std::exchange(it->second, std::move(value));
  changed(name);
  return before;
}

// Creates no item and keeps a held value, so the name may be one never defined.
void ItemStore::markUnknown(const std::string& name) {
  marks_[name] = Mark::Unknown;
  markSlot(name, true);
}
void ItemStore::markFailing(const std::string& name, const std::string& reason) {
  // A failing item exists: reading it must fail as failing, not as unknown.
  // One made here holds no value of its own.
  if (items_.try_emplace(name).second) unread_.insert(name);
  marks_[name] = Mark::Failing;
  markSlot(name, true);
  // Overwritten even by an empty reason, so that an earlier one is not reported for a new failure.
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

// Order matters: an item holding 3 that is marked failing and then attached reads as NeverRead,
// but attached first and marked later it reads as NotCurrent.
void ItemStore::attach(const std::string& name, ItemBackend* backend) {
  backends_[name] = backend;
  // What it holds while its backend has not answered yet is the project's
  // first value, not the controller's.
  if (backend != nullptr && mark(name) == Mark::Failing) unread_.insert(name);
}

void ItemStore::detach(const std::string& name) {
  backends_.erase(name);
}

void ItemStore::declareNumberKind(const std::string& name, NumberKind kind) {
  kinds_[name] = kind;
}

NumberKind ItemStore::numberKind(const std::string& name) const {
  // A declared kind wins even when it is None, and also for a name that has no item yet.
  if (const auto k = kinds_.find(name); k != kinds_.end()) return k->second;
  const auto it = items_.find(name);
  return it == items_.end() ? NumberKind::None : numberKindOf(it->second);
}

ItemStore::SubscriptionId ItemStore::subscribe(const std::string& name, QObject* context,
                                               std::function<void()> onChange) {
  const SubscriptionId id = nextId_++;
  subscribers_[id] = Subscriber{name, context, std::move(onChange)};
  return id;
}

void ItemStore::unsubscribe(SubscriptionId id) {
  subscribers_.erase(id);
}

// Nothing is merged: two changes before the loop runs queue two callbacks, and both then see the
// newer value.
void ItemStore::changed(const std::string& name) {
  // Each subscriber of the item at the time of the change hears of it once,
  // later, from the event loop; a subscriber gone by then hears nothing.
  for (const auto& [id, s] : subscribers_) {
    if (s.name != name || s.context == nullptr) continue;
    // The store may be destroyed before the queued call runs, so the call holds a guarded pointer
    // and the id, and looks the subscriber up again.
    QPointer<ItemStore> self(this);
    const SubscriptionId sid = id;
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

}  // namespace panel::runtime
