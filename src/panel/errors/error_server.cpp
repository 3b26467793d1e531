#include "panel/errors/error_server.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "panel/json/json.h"

namespace panel::errors {

std::string timeStampNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string procedureOf(const std::string& message) {
  const auto pos = message.rfind("###");
  return pos == std::string::npos ? message : message.substr(pos + 3);
}

ErrorServer::ErrorServer(std::filesystem::path logFile) : path_(std::move(logFile)) {}

std::filesystem::path ErrorServer::logFileOf(const std::filesystem::path& panelFolder) {
  return panelFolder / "Log" / "errors.jsonl";
}

void ErrorServer::ErrMessage(double& number, std::string& description, std::string& source,
                             std::string message, bool first) {
  Report r{timeStampNow(), number, description, source, std::move(message), first};
  append(r);
  reports_.push_back(r);
  history_.push_back(std::move(r));
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  ++countSinceStart_;
  // A copy: a listener may remove itself.
  const auto listeners = listeners_;
  for (const auto& [id, l] : listeners) {
    if (l) l();
  }
}

void ErrorServer::append(const Report& r) {
  if (!file_.is_open()) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    file_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
    if (!file_.is_open()) {
      fileError_ = "cannot open " + path_.string();
      return;
    }
  }
  json::Json line;
  line.set("time", r.time);
  line.set("number", r.number);
  line.set("description", r.description);
  line.set("source", r.source);
  line.set("message", r.message);
  line.set("first", r.first);
  file_ << json::write(line) << '\n';
  file_.flush();
  if (!file_) {
    fileError_ = "cannot write " + path_.string();
    file_.close();
  }
}

void ErrorServer::CloseMe() {
  ++closed_;
  if (file_.is_open()) file_.close();
}

void ErrorServer::clearLog() {
  reports_.clear();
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
