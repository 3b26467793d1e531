/*
 * Decides whether a controller took the setpoints written to it, and words the outcome for the
 * operator and the audit. confirmed() collects the writes until a nonzero change flag opens a
 * round; reading() then notes the flag's return to 0 and the values read back, settle() compares
 * them, and watch() ends a round that takes too long. Writes passed to unconfirmed() are followed
 * separately in late_, each to its own outcome. Sequence numbers keep a reading from before a
 * write from being judged as its result. reading() does not settle by itself: readAll() does so
 * after its last item.
 */
#include "panel/link/takeover.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "panel/link/message_parts.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"

namespace panel::link {

// The takeover's texts for the operator, where the project has none.
const runtime::BuiltinTexts& takeoverTexts() {
  // The English of the first three is the state constant itself, so audit and English display use
  // the same words. Placeholders are filled by number, so a translation may reorder them.
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Link.Sent", "gesendet", kSent, "أُرسل"},
      {"Link.TakenOver", "übernommen", kTakenOver, "استلمته وحدة التحكم"},
      {"Link.NotTakenOver", "nicht übernommen", kNotTakenOver, "لم تستلمه وحدة التحكم"},
      {"Link.SentOf", "Sollwerte %1 gesendet %2", "Setpoints %1 sent %2", "القيم المطلوبة %1 أُرسلت %2"},
      {"Link.TakenOverOf", "Sollwerte %1 übernommen %2", "Setpoints %1 taken over %2",
       "القيم المطلوبة %1 استلمتها وحدة التحكم %2"},
      {"Link.NotTakenOverOf", "Sollwerte %1 nicht übernommen %2", "Setpoints %1 not taken over %2",
       "القيم المطلوبة %1 لم تستلمها وحدة التحكم %2"},
      {"Link.Holds", "die Steuerung hält %1 für Zeile %2", "the controller holds %1 for row %2",
       "وحدة التحكم تحتفظ بالقيمة %1 للسطر %2"},
      {"Link.HoldsItem", "die Steuerung hält %1 für %2", "the controller holds %1 for %2",
       "وحدة التحكم تحتفظ بالقيمة %1 لـ %2"},
      {"Link.HoldsMore", "%1 für Zeile %2", "%1 for row %2", "%1 للسطر %2"},
      {"Link.HoldsMoreItem", "%1 für %2", "%1 for %2", "%1 لـ %2"},
      {"Link.TookLate", "die Steuerung hat %1 nach der Zeitüberschreitung übernommen",
       "the controller took %1 after the timeout", "استلمت وحدة التحكم %1 بعد انتهاء المهلة"},
      {"Link.NotTookLate", "die Steuerung hat %1 nicht übernommen", "the controller did not take %1",
       "لم تستلم وحدة التحكم %1"},
      {"Link.LateOf", "Sollwerte %1: %2 %3", "Setpoints %1: %2 %3", "القيم المطلوبة %1: %2 %3"},
  };
  return texts;
}

namespace {

// The elements of a value (one for a single value).
const tarvo::Array& elementsOf(const tarvo::Value& v, tarvo::Array& single) {
  // The result refers into v or into the caller's `single`, so both must outlive it.
  if (v.isArray()) return v.array();
  single = {v};
  return single;
}

// The same value: equal, or numbers of the same amount (a controller's
// memory does not keep the kind of number the panel wrote).
bool same(const tarvo::Value& a, const tarvo::Value& b) {
  if (a == b) return true;
  if (a.isArray() && b.isArray()) {
    // The sizes are compared first, because std::equal reads as many elements of b as a has.
    return a.array().size() == b.array().size() &&
           std::equal(a.array().begin(), a.array().end(), b.array().begin(), same);
  }
  return a.isNumber() && b.isNumber() && tarvo::CDbl(a) == tarvo::CDbl(b);
}

// A value without a text form shows as "?", so that a Failure does not interrupt the audit or the
// display.
std::string valueText(const tarvo::Value& v) {
  try {
    return tarvo::CStr(v);
  } catch (const tarvo::Failure&) {
    return "?";
  }
}

// What a write changed, as the operator entered it: the elements that
// differ from what the controller held before, joined by ", ".
std::string changedText(const tarvo::Value& written, const tarvo::Value& before) {
  tarvo::Array one;
  tarvo::Array two;
  const tarvo::Array& w = elementsOf(written, one);
  const tarvo::Array& b = elementsOf(before, two);
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    // With 10, 20, 30 before and 10, 25, 35 written, the result is "25, 35". An element the
    // earlier value lacks counts as changed.
    if (i < b.size() && same(b[i], w[i])) continue;
    if (!out.empty()) out += ", ";
    out += valueText(w[i]);
  }
  // A write that changed nothing is shown whole instead of as an empty text.
  return out.empty() ? valueText(written) : out;
}

}  // namespace

std::string Takeover::textOf(const char* key) const {
  return rt_.languages().textOr(key, takeoverTexts());
}

void Takeover::changed() const {
  if (onChanged) onChanged();
}

std::string Takeover::machineOf(const std::string& item) const {
  return machineOfFlag ? machineOfFlag(item) : item;
}

void Takeover::confirmed(const std::string& item, const tarvo::Value& written, std::uint64_t seq,
                         bool changeFlag, Clock::duration takeoverTime) {
  // A newer write of the item: what the controller makes of the older one
  // no longer counts.
  std::erase_if(late_, [&](const Late& l) { return l.item == item; });
  // Only stored for now; a later write of the same item replaces it, and its read-back is awaited
  // anew.
  if (!changeFlag) {
    written_[item] = Written{written, seq, clock_.now(), false, {}};
    return;
  }
  // Resetting the flag to 0 opens no round.
  if (!written.isNumber() || tarvo::CDbl(written) == 0) return;
  // Written long before, without a flag: no part of this change.
  const auto since = clock_.now() - takeoverTime;
  // With a takeoverTime of 5 s, a write 6 s before the flag is dropped and one 4 s before it
  // stays.
  std::erase_if(written_, [&](const auto& w) { return w.second.at < since; });
  // Replaces a round still under way. flagReset_ has to be cleared, since it stays set after a
  // round is decided and would settle this one before the controller has reacted.
  state_ = kSent;
  flag_ = item;
  flagSeq_ = seq;
  flagReset_ = false;
  differs_.clear();
  deadline_ = clock_.now() + takeoverTime;
  at_ = clock_.wallNow();
  lateNewest_ = false;
  changed();
}

void Takeover::unconfirmed(const std::string& item, const tarvo::Value& written, const tarvo::Value& before,
                           std::uint64_t seq, Clock::duration watchTime) {
  std::erase_if(late_, [&](const Late& l) { return l.item == item; });
  // Taken out of the round, so that settle() neither waits for this item nor judges it.
  written_.erase(item);
  // The deadline stays unset until the first newer reading, so time without an answer does not
  // count against watchTime.
  late_.push_back(Late{item, written, before, seq, watchTime, {}, false});
}

void Takeover::reading(const std::string& item, const tarvo::Value& value, std::uint64_t seq) {
  // A reading no newer than the flag's write may still show the 0 from before it, and would pass
  // for a reset.
  if (state_ == kSent && item == flag_ && seq > flagSeq_ && value.isNumber() && tarvo::CDbl(value) == 0)
    flagReset_ = true;
  // Each newer reading replaces the held value, so settle() judges the latest one.
  if (const auto w = written_.find(item); w != written_.end() && seq > w->second.seq) {
    w->second.read = true;
    w->second.held = value;
  }
  for (auto l = late_.begin(); l != late_.end();) {
    if (l->item != item || seq <= l->seq) {
      ++l;
      continue;
    }
    if (!l->answered) {
      l->answered = true;
      l->deadline = clock_.now() + l->watchTime;
    }
    // Still what it held before: the write may yet land.
    if (same(value, l->before) && !same(value, l->written)) {
      ++l;
      continue;
    }
    // Copied because the erase destroys the entry, and erased first so that it is gone when
    // onChanged runs.
    const Late done = *l;
    l = late_.erase(l);
    // A third value also ends the watch: with 10 before and 20 written, a reading of 15 is
    // recorded as not landed.
    late(done, value, same(value, done.written));
  }
}

void Takeover::settle() {
  // The flag's reset is the controller's sign that it is done; values read before that are not
  // judged.
  if (state_ != kSent || !flagReset_) return;
  std::vector<Differs> differs;
  for (const auto& [item, w] : written_) {
    // Nothing is decided on part of the values. A later call tries again, and watch() sets the
    // limit.
    if (!w.read) return;  // its read-back is still to come
    tarvo::Array one;
    tarvo::Array two;
    const tarvo::Array& a = elementsOf(w.value, one);
    const tarvo::Array& b = elementsOf(w.held, two);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Written 100, 120 and held 100, 110 gives one entry, element 1 with 110. An element missing
      // from the read-back is listed with a default value.
      if (i < b.size() && same(b[i], a[i])) continue;
      differs.push_back({item, i, w.value.isArray(), i < b.size() ? b[i] : tarvo::Value()});
    }
  }
  // With no writes stored, the flag's reset alone counts as taken over.
  const char* state = differs.empty() ? kTakenOver : kNotTakenOver;
  decide(state, std::move(differs));
}

void Takeover::readAll(const std::function<std::optional<tarvo::Value>(const std::string&)>& read,
                       std::uint64_t seq) {
  // The names are copied first, because reading() may erase entries of late_ during the loop.
  std::vector<std::string> items;
  if (state_ == kSent) items.push_back(flag_);
  for (const auto& [item, w] : written_) items.push_back(item);
  for (const Late& l : late_) items.push_back(l.item);
  for (const std::string& item : items) {
    if (const auto v = read(item)) reading(item, *v, seq);
  }
  settle();
}

void Takeover::watch(Clock::time_point now) {
  for (auto l = late_.begin(); l != late_.end();) {
    if (!l->answered || now < l->deadline) {
      ++l;
      continue;
    }
    const Late done = *l;
    l = late_.erase(l);
    // The last reading still matched `before`, as reading() would otherwise have removed the
    // entry, so `before` is what the controller holds.
    late(done, done.before, false);
  }
  // On a timeout no elements are listed, so the texts give the state without details.
  if (state_ == kSent && now >= deadline_) decide(kNotTakenOver, {});
}

void Takeover::decide(const std::string& state, std::vector<Differs> differs) {
  // State and differences are set before the audit entry, because detail() reads differs_.
  state_ = state;
  differs_ = std::move(differs);
  written_.clear();
  at_ = clock_.wallNow();
  lateNewest_ = false;
  if (auto* a = rt_.audit()) {
    const std::string d = detail();
    a->recordTakeover(flag_, d.empty() ? state_ : state_ + ": " + d, rt_.accessLevel());
  }
  changed();
}

void Takeover::late(const Late& l, const tarvo::Value& held, bool landed) {
  // The round's state_ is left alone. lateNewest_ only makes line() show this outcome until a
  // round begins or is decided.
  lateOutcome_ = {l.item, landed, changedText(l.written, l.before), clock_.wallNow()};
  lateNewest_ = true;
  if (auto* a = rt_.audit())
    a->recordReadBack(l.item, landed ? kLanded : kNotLanded, l.written, held, rt_.accessLevel());
  changed();
}

// One element the controller holds other than written; `first` begins the
// list ("the controller holds 120 for row 5"), the others follow it
// ("80 for row 6").
std::string Takeover::where(const Differs& d, bool first, bool english) const {
  // Without rowOf, or with a row of 0 or less, the item's name stands in, with the element's index
  // from 0 for an array.
  const int row = rowOf ? rowOf(d.item, d.element) : 0;
  const std::string held = valueText(d.held);
  const std::string name = d.item + (d.array ? "[" + std::to_string(d.element) + "]" : "");
  // Built from fixed words, so a project's own texts do not change what the audit records.
  if (english) {
    const std::string what = held + " for " + (row > 0 ? "row " + std::to_string(row) : name);
    return first ? "the controller holds " + what : what;
  }
  const char* key =
      row > 0 ? (first ? "Link.Holds" : "Link.HoldsMore") : (first ? "Link.HoldsItem" : "Link.HoldsMoreItem");
  return q(textOf(key)).arg(q(held), row > 0 ? QString::number(row) : q(name)).toStdString();
}

std::string Takeover::holds(bool english) const {
  std::string out;
  for (const Differs& d : differs_) {
    if (!out.empty()) out += ", ";
    // `out` is still empty only for the first element, which gets the full sentence.
    out += where(d, out.empty(), english);
  }
  return out;
}

std::string Takeover::detail() const {
  return holds(true);
}

// Empty until the first round begins.
std::string Takeover::text() const {
  if (state_ == kSent) return textOf("Link.Sent");
  if (state_ == kTakenOver) return textOf("Link.TakenOver");
  if (state_ == kNotTakenOver) {
    const std::string h = holds(false);
    return textOf("Link.NotTakenOver") + (h.empty() ? "" : ": " + h);
  }
  return {};
}

std::string Takeover::line() const {
  // The newer event wins: a late outcome hides the round's line.
  if (lateNewest_) {
    const char* key = lateOutcome_.landed ? "Link.TookLate" : "Link.NotTookLate";
    const QString what = q(textOf(key)).arg(q(lateOutcome_.values));
    return q(textOf("Link.LateOf"))
        .arg(q(machineOf(lateOutcome_.item)), what, clockText(lateOutcome_.at))
        .toStdString();
  }
  const char* key = state_ == kSent           ? "Link.SentOf"
                    : state_ == kTakenOver    ? "Link.TakenOverOf"
                    : state_ == kNotTakenOver ? "Link.NotTakenOverOf"
                                              : nullptr;
  if (key == nullptr) return {};
  // One pass over the placeholders: a machine named "%2" stays as it is.
  std::string out = q(textOf(key)).arg(q(machineOf(flag_)), clockText(at_)).toStdString();
  // Adds something only after a round that was not taken over: confirmed() clears the differences,
  // and settle() reports kTakenOver only without any.
  if (const std::string h = holds(false); !h.empty()) out += ": " + h;
  return out;
}

}  // namespace panel::link
