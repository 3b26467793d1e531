#include "panel/errors/error_server.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "panel/json/json.h"

namespace panel::errors {

namespace {

// The folder of the log file is named below the folder above it: that one
// is the folder it may not leave.
LogFile logFileFor(const std::filesystem::path& file, LogFile::Limits limits) {
  const std::filesystem::path folder = file.parent_path();
  return {folder.parent_path(), folder.filename().string(), file.filename().string(), limits};
}

}  // namespace

std::string timeStampOf(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Whole seconds rounded down, so that a time before 1970 keeps its
  // milliseconds between 0 and 999.
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(ms);
  const auto rest = (ms - secs).count();
  const auto tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rest));
  return buf;
}

std::string timeStampNow() {
  return timeStampOf(std::chrono::system_clock::now());
}

std::string procedureOf(const std::string& message) {
  const auto pos = message.rfind("###");
  return pos == std::string::npos ? message : message.substr(pos + 3);
}

std::int64_t ReportEntry::followOnCount() const {
  std::int64_t n = otherFollowOns;
  for (const FollowOn& f : followOns) n += f.count;
  return n;
}

ErrorServer::ErrorServer(std::filesystem::path logFile, LogFile::Limits limits)
    : path_(std::move(logFile)), log_(logFileFor(path_, limits)) {}

ErrorServer::~ErrorServer() {
  // The counts of the minutes not yet ended are not lost. A log that cannot
  // take them has reported that already; a destructor must not throw.
  try {
    closeMinutes(Clock::time_point(), true);
  } catch (const std::exception&) {
  }
}

std::filesystem::path ErrorServer::logFileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Log" / "errors.jsonl";
}

void ErrorServer::ErrMessage(double& number, std::string& description, std::string& source,
                             std::string message, bool first) {
  const Clock::time_point now = clock ? clock() : Clock::now();
  Report r{timeStampOf(now), number, description, source, std::move(message), first};
  closeMinutes(now, false);
  Kind kind{r.number, r.source, r.message};
  if (const auto it = repeating_.find(kind); it != repeating_.end()) {
    ++it->second.count;
    it->second.last = r;
  } else {
    write(r, 0, {});
    if (repeating_.size() >= kRepeatKinds) {
      // The one followed longest gives way, with what it counted so far.
      auto oldest = repeating_.begin();
      for (auto i = repeating_.begin(); i != repeating_.end(); ++i) {
        if (i->second.since < oldest->second.since) oldest = i;
      }
      if (oldest->second.count > 0)
        write(oldest->second.last, oldest->second.count, timeStampOf(oldest->second.since));
      repeating_.erase(oldest);
    }
    repeating_.emplace(std::move(kind), Repeating{now, 0, r});
  }
  enter(r, now, countSinceStart_ + 1);
  reports_.push_back(r);
  if (reports_.size() > kHistoryLimit) reports_.pop_front();
  ++reportCount_;
  history_.push_back(std::move(r));
  if (history_.size() > kHistoryLimit) history_.pop_front();
  ++countSinceStart_;
  // A copy: a listener may remove itself.
  const auto listeners = listeners_;
  for (const auto& [id, l] : listeners) {
    if (l) l();
  }
}

namespace {

bool sameReport(const Report& a, const Report& b) {
  return a.number == b.number && a.source == b.source && a.message == b.message;
}

}  // namespace

void ErrorServer::enter(const Report& r, Clock::time_point now, std::int64_t seq) {
  const bool inCall = call_ < entries_.size() && now - callLast_ <= kSameCall && now >= callLast_;
  callLast_ = now;
  if (inCall) {
    // Everything else the call reports after its first report follows it;
    // that first report once more begins the next call.
    ReportEntry& opener = entries_[call_];
    if (opener.report.message == r.message &&
        !(sameReport(opener.report, r) && opener.report.description == r.description)) {
      opener.latest = seq;
      const auto same = [&](const ReportEntry::FollowOn& f) {
        return f.report.number == r.number && f.report.source == r.source &&
               f.report.description == r.description;
      };
      if (auto f = std::ranges::find_if(opener.followOns, same); f != opener.followOns.end()) {
        f->report = r;
        ++f->count;
      } else if (opener.followOns.size() < kFollowOnKinds) {
        opener.followOns.push_back({r, 1});
      } else {
        ++opener.otherFollowOns;
      }
      return;
    }
  }
  // A report of its own: the opener of a call.
  auto it = std::ranges::find_if(entries_, [&](const ReportEntry& e) { return sameReport(e.report, r); });
  if (it == entries_.end()) {
    if (entries_.size() >= kEntryLimit) {
      // The one that repeated least lately gives way.
      entries_.erase(std::ranges::min_element(entries_, {}, &ReportEntry::latest));
    }
    entries_.push_back(ReportEntry{r, r.time, 0, 0, {}, 0});
    it = entries_.end() - 1;
  }
  it->report = r;
  ++it->count;
  it->latest = seq;
  call_ = static_cast<std::size_t>(it - entries_.begin());
}

std::int64_t ErrorServer::unacknowledgedEntries() const {
  return std::ranges::count_if(entries_, [&](const ReportEntry& e) { return e.latest > acknowledged_; });
}

void ErrorServer::closeMinutes(Clock::time_point now, bool all) {
  for (auto it = repeating_.begin(); it != repeating_.end();) {
    Repeating& rep = it->second;
    if (!all && now - rep.since < kRepeatWindow) {
      ++it;
      continue;
    }
    if (rep.count == 0) {
      // Not repeated in its minute: the next one is written as new.
      it = repeating_.erase(it);
      continue;
    }
    write(rep.last, rep.count, timeStampOf(rep.since));
    if (all) {
      it = repeating_.erase(it);
      continue;
    }
    // Still repeating: the next minute starts where this one ended.
    rep.since += kRepeatWindow * ((now - rep.since) / kRepeatWindow);
    rep.count = 0;
    ++it;
  }
}

void ErrorServer::write(const Report& r, std::int64_t repeated, const std::string& since) {
  json::Json line;
  line["time"] = r.time;
  line["number"] = r.number;
  line["description"] = r.description;
  line["source"] = r.source;
  line["message"] = r.message;
  line["first"] = r.first;
  if (repeated > 0) {
    line["repeated"] = static_cast<double>(repeated);
    line["since"] = since;
  }
  const bool wasFailing = !log_.failure().empty();
  log_.append(json::write(line));
  // The header shows whether the log can be written.
  if (wasFailing != !log_.failure().empty()) {
    const auto listeners = listeners_;
    for (const auto& [id, l] : listeners) {
      if (l) l();
    }
  }
}

void ErrorServer::CloseMe() {
  ++closed_;
  closeMinutes(Clock::time_point(), true);
  log_.close();
}

void ErrorServer::acknowledge() {
  acknowledged_ = countSinceStart_;
  const auto listeners = listeners_;
  for (const auto& [id, l] : listeners) {
    if (l) l();
  }
}

void ErrorServer::clearLog() {
  reports_.clear();
  reportCount_ = 0;
  closed_ = 0;
}

int ErrorServer::addListener(std::function<void()> listener) {
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void ErrorServer::removeListener(int id) {
  listeners_.erase(id);
}

}  // namespace panel::errors
