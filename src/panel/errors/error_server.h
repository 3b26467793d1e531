// The panel's error server: it takes the control's reports, appends each as
// one JSON line to the panel's Log/errors.jsonl (flushed at once, so a report
// survives a crash right after it) and keeps the latest of them in memory
// for the header's warning sign and for tools. "CloseMe" closes the file; a
// later report opens it again and appends.
//
// A fault that repeats every cycle must not fill the disk: a report with the
// same number, source and message as one written less than a minute before
// is counted instead of written, and each minute in which it repeated ends
// with one line that carries the count ("repeated"). The log is rotated by
// size (LogFile). A log that cannot be written is kept as logFailure() for
// the header and said once on standard error; the reports stay in memory.
//
// For the operator the server also keeps the reports as entries
// (entries()): a report that repeats (same number, source and message) is
// one entry with its count and the time of its latest repeat, and the
// reports that follow it in the same call of its procedure (the "Type
// mismatch" of each step after a failed read) are its follow-ons, not
// entries of their own. A report counts as one of the same call when it
// comes from the same procedure (the same message) within kSameCall of the
// report before it and is not the report that opened the call again, with
// the same description (which begins the next call). Entries and follow-ons are bounded, so that a
// fault repeating every cycle for hours keeps the list short.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "panel/errors/log_file.h"
#include "tarvo/platform/host.h"

namespace panel::errors {

// One report as the error server received it.
struct Report {
  std::string time;  // UTC, ISO 8601 with milliseconds: 2026-12-22T16:10:00.123Z
  double number = 0;
  std::string description;
  std::string source;
  std::string message;
  bool first = false;
  bool operator==(const Report&) const = default;
};

// One entry of the operator's reports: a report with its repeats, and what
// followed it in the same calls.
struct ReportEntry {
  Report report;          // the latest of its repeats
  std::string firstTime;  // when it came first
  std::int64_t count = 0;
  // The place of its latest report (or follow-on) among the reports since
  // the server was made, counted from 1: acknowledged up to
  // ErrorServer::acknowledgedCount().
  std::int64_t latest = 0;
  struct FollowOn {
    Report report;  // the latest of them
    std::int64_t count = 0;
  };
  // In the order they came first; at most ErrorServer::kFollowOnKinds, the
  // ones beyond counted in otherFollowOns.
  std::vector<FollowOn> followOns;
  std::int64_t otherFollowOns = 0;
  [[nodiscard]] std::int64_t followOnCount() const;
};

// The time stamp form used by the panel's logs, for the current time and for
// any time (before 1970 too: 1969-12-31T23:59:59.762Z).
std::string timeStampNow();
std::string timeStampOf(std::chrono::system_clock::time_point t);

// The report name of the failing procedure: what follows the last "###" of
// the message text (the whole text when it has none).
std::string procedureOf(const std::string& message);

class ErrorServer : public tarvo::platform::ErrorServer {
 public:
  using Clock = std::chrono::system_clock;
  // How many reports the server keeps for the header and for the tools' log;
  // older ones are dropped from those lists (the counts go on).
  static constexpr std::size_t kHistoryLimit = 1000;
  // A report that repeats within this time is counted, not written again.
  static constexpr std::chrono::seconds kRepeatWindow{60};
  // How many different repeating reports are followed at once; beyond it the
  // oldest is closed with its count.
  static constexpr std::size_t kRepeatKinds = 256;
  // The operator's entries: at most this many (the one that repeated least
  // lately gives way), each with at most kFollowOnKinds kinds of follow-on.
  static constexpr std::size_t kEntryLimit = 100;
  static constexpr std::size_t kFollowOnKinds = 16;
  // Reports of one call of a procedure come one right after the other.
  static constexpr std::chrono::milliseconds kSameCall{50};
  // errors.jsonl: 1 MiB, then rotated; errors.1.jsonl to errors.4.jsonl kept.
  static constexpr LogFile::Limits kLogLimits{std::uint64_t{1} << 20, 4};

  // The log file is created (with its folder) on the first report; its
  // folder is confined to the folder above it (the panel folder).
  explicit ErrorServer(std::filesystem::path logFile, LogFile::Limits limits = kLogLimits);
  ~ErrorServer() override;
  ErrorServer(const ErrorServer&) = delete;
  ErrorServer& operator=(const ErrorServer&) = delete;
  // Log/errors.jsonl of a panel folder.
  static std::filesystem::path logFileOf(const std::filesystem::path& panelFolder);

  void ErrMessage(double& number, std::string& description, std::string& source, std::string message,
                  bool first) override;
  void CloseMe() override;

  // The time of the reports; the system clock unless a test sets another.
  std::function<Clock::time_point()> clock;

  // --- for the header and tools ---------------------------------------
  // The reports since the last clearLog(), in order (the latest
  // kHistoryLimit of them; reportCount() counts all).
  [[nodiscard]] const std::deque<Report>& reports() const { return reports_; }
  [[nodiscard]] std::int64_t reportCount() const { return reportCount_; }
  // How many times CloseMe was called since the last clearLog().
  [[nodiscard]] int closedCount() const { return closed_; }
  // Empties the tools' log (reports, closed count); the header's count of
  // reports since start is kept.
  void clearLog();
  // Reports received since the server was made, and the latest of them
  // (at most kHistoryLimit), for the header.
  [[nodiscard]] std::int64_t countSinceStart() const { return countSinceStart_; }
  // The operator acknowledged every report so far: the warning sign waits
  // for the next one. Shared by every list of the reports.
  void acknowledge();
  [[nodiscard]] std::int64_t acknowledgedCount() const { return acknowledged_; }
  [[nodiscard]] bool unacknowledged() const { return countSinceStart_ > acknowledged_; }
  [[nodiscard]] const std::deque<Report>& history() const { return history_; }
  // The operator's entries, in the order they came first.
  [[nodiscard]] const std::vector<ReportEntry>& entries() const { return entries_; }
  // The entries with a report the operator has not acknowledged.
  [[nodiscard]] std::int64_t unacknowledgedEntries() const;
  // The log file is open now (between a report and CloseMe).
  [[nodiscard]] bool fileOpen() const { return log_.isOpen(); }
  [[nodiscard]] const std::filesystem::path& logFile() const { return path_; }
  // Why the log cannot be written ("Log/errors.jsonl cannot be written: No
  // space left on device"); empty while it can. A report is kept in memory
  // even when the file cannot be written.
  [[nodiscard]] const std::string& fileError() const { return log_.failure(); }
  [[nodiscard]] const std::string& logFailure() const { return log_.failure(); }
  // Where the log's failure and its return are said (standard error unless
  // set).
  void setNoticeSink(std::function<void(const std::string&)> sink) { log_.onNotice = std::move(sink); }

  // Called after each report (the header listens); returns an id for remove.
  int addListener(std::function<void()> listener);
  void removeListener(int id);
  // Expires when the server is destroyed: a listener that may outlive the
  // server checks it before it touches the server.
  [[nodiscard]] std::weak_ptr<const void> lifetime() const { return alive_; }

 private:
  // A report that was written and is now counted while it repeats.
  struct Repeating {
    Clock::time_point since;  // start of the current minute
    std::int64_t count = 0;   // repeats in it, not written
    Report last;
  };
  using Kind = std::tuple<double, std::string, std::string>;  // number, source, message

  void write(const Report& r, std::int64_t repeated, const std::string& since);
  // Files report number `seq` since start among the entries.
  void enter(const Report& r, Clock::time_point now, std::int64_t seq);
  // Writes the count of every minute that has ended by `now` (all of them
  // when `all`), and forgets the reports that did not repeat in it.
  void closeMinutes(Clock::time_point now, bool all);

  std::filesystem::path path_;
  LogFile log_;
  std::map<Kind, Repeating> repeating_;
  std::deque<Report> reports_;
  std::deque<Report> history_;
  std::vector<ReportEntry> entries_;
  // The call being reported: the index of its opening report's entry, and
  // when its last report came (entries_.size() when none).
  std::size_t call_ = 0;
  Clock::time_point callLast_{};
  std::int64_t reportCount_ = 0;
  std::int64_t countSinceStart_ = 0;
  std::int64_t acknowledged_ = 0;
  int closed_ = 0;
  int nextListener_ = 1;
  std::map<int, std::function<void()>> listeners_;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace panel::errors
