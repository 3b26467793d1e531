/*
 * Turns each recorded happening into one JSON line and adds it to the chained log. The record
 * functions fill in what is particular to them and hand over to append, which adds the panel,
 * machine, login and sign-off, links the line to the last one and passes the finished text to
 * onLine. The user, machine and sign-off come from members read at that moment, so they must be
 * set before the record call.
 */
#include "panel/runtime/audit_trail.h"

#include "panel/errors/error_server.h"
#include "panel/json/json.h"
#include "panel/runtime/audit_chain.h"
#include "panel/runtime/items.h"
#include "tarvo/platform/items.h"

namespace panel::runtime {

AuditTrail::AuditTrail(std::filesystem::path file, errors::LogFile::Limits limits)
    : path_(std::move(file)),
      log_(path_.parent_path().parent_path(), path_.parent_path().filename().string(),
           path_.filename().string(), limits) {}

std::filesystem::path AuditTrail::fileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Log" / "audit.jsonl";
}

// Only record() applies this filter; the other record functions write whatever item they are
// given.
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
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const tarvo::Value& o = i < a.size() ? a[i] : kNone;
      const tarvo::Value& w = i < b.size() ? b[i] : kNone;
      // Equal values are skipped only where both sides have the element, so an added null is still
      // listed. From [10, 20] to [10, 25, 30] this gives index 1 from 20 to 25 and index 2 from
      // null to 30.
      if (i < a.size() && i < b.size() && o == w) continue;
      json::Json c;
      c["index"] = static_cast<std::int64_t>(i);
      c["old"] = valueToJson(o);
      c["new"] = valueToJson(w);
      changes.push_back(std::move(c));
    }
    // When one side is no array, its whole value is kept here, as the element list shows only null
    // for that side.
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

// Writes the given user even when empty, unlike the other records, which leave out an empty user_.
// The "event" key also tells append to add no sign-off.
void AuditTrail::recordEvent(const std::string& event, const std::string& user, const tarvo::Value& level) {
  json::Json line;
  line["time"] = errors::timeStampNow();
  line["level"] = valueToJson(level);
  line["event"] = event;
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

// Each pair holds the value before and after, so a lower limit raised from 10 to 15 is written as
// [10,15]; unchanged pairs are written too. No item is passed on, so the machine comes from
// machine_.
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
  // The designation is what stands between the prefix and the structure part:
  // "Ch1.W1_T_drehzahl<.mW1" gives "W1".
  const std::string_view prefix = tarvo::namen::kMaschinenPraefix;
  if (!item.starts_with(prefix)) return {};
  for (const std::string_view part : {"_T_drehzahl<.m", "_T_zyk_allge<.m"}) {
    const std::size_t at = item.find(part, prefix.size());
    if (at != std::string::npos) return item.substr(prefix.size(), at - prefix.size());
  }
  return {};
}

// A level that is missing or cannot be converted becomes "level ?", so the line is still written.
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
  // The machine named by the item goes before machine_, which stands in only when the item names
  // none.
  std::string machine = machineOf(item);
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
  // Chains a fresh copy of the line to the last text it is handed and keeps the result in text. If
  // text is still empty after a failed append, the log never called this, and the line is chained
  // to last_ instead.
  const auto make = [&](const std::string& last) {
    json::Json chained = line;
    audit::chainAfter(chained, last);
    text = json::write(chained);
    return text;
  };
  // The file's last line, whoever wrote it; while the file cannot be
  // written, this trail's own last line.
  if (!log_.appendAfterLast(make) && text.empty()) make(last_);
  // Set even when the file could not be written, so that further lines made without the file keep
  // chaining to one another.
  last_ = text;
  // Receives the same text as the file, seq and prev included, and is called even when writing
  // failed.
  if (onLine) onLine(text);
}

}  // namespace panel::runtime
