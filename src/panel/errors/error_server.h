// The panel's error server: it takes the control's reports, appends each as
// one JSON line to the panel's Log/errors.jsonl (flushed at once, so a report
// survives a crash right after it) and keeps them in memory for the header's
// warning sign and for tools. "CloseMe" closes the file; a later report
// opens it again and appends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The time stamp form used by the panel's logs, for the current time.
std::string timeStampNow();

// The report name of the failing procedure: what follows the last "###" of
// the message text (the whole text when it has none).
std::string procedureOf(const std::string& message);

class ErrorServer : public tarvo::platform::ErrorServer {
 public:
  // How many reports the server keeps for the header; older ones are dropped
  // from that list (the count goes on).
  static constexpr std::size_t kHistoryLimit = 1000;

  // The log file is created (with its folder) on the first report.
  explicit ErrorServer(std::filesystem::path logFile);
  // Log/errors.jsonl of a panel folder.
  static std::filesystem::path logFileOf(const std::filesystem::path& panelFolder);

  void ErrMessage(double& number, std::string& description, std::string& source, std::string message,
                  bool first) override;
  void CloseMe() override;

  // --- for the header and tools ---------------------------------------
  // The reports since the last clearLog(), in order.
  [[nodiscard]] const std::vector<Report>& reports() const { return reports_; }
  // How many times CloseMe was called since the last clearLog().
  [[nodiscard]] int closedCount() const { return closed_; }
  // Empties the tools' log (reports, closed count); the header's count of
  // reports since start is kept.
  void clearLog();
  // Reports received since the server was made, and the latest of them
  // (at most kHistoryLimit), for the header.
  [[nodiscard]] std::int64_t countSinceStart() const { return countSinceStart_; }
  [[nodiscard]] const std::vector<Report>& history() const { return history_; }
  // The log file is open now (between a report and CloseMe).
  [[nodiscard]] bool fileOpen() const { return file_.is_open(); }
  [[nodiscard]] const std::filesystem::path& logFile() const { return path_; }
  // The last failure to open or write the log file; empty when none. A
  // report is kept in memory even when the file cannot be written.
  [[nodiscard]] const std::string& fileError() const { return fileError_; }

  // Called after each report (the header listens); returns an id for remove.
  int addListener(std::function<void()> listener);
  void removeListener(int id);
  // Expires when the server is destroyed: a listener that may outlive the
  // server checks it before it touches the server.
  [[nodiscard]] std::weak_ptr<const void> lifetime() const { return alive_; }

 private:
  void append(const Report& r);

  std::filesystem::path path_;
  std::ofstream file_;
  std::vector<Report> reports_;
  std::vector<Report> history_;
  std::int64_t countSinceStart_ = 0;
  int closed_ = 0;
  std::string fileError_;
  int nextListener_ = 1;
  std::map<int, std::function<void()>> listeners_;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace panel::errors
