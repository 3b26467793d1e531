// The audit trail's copy on the server (ServerAudit in postgres.h): the
// outbox beside the log and the thread that empties it; the lines reach the
// server through the PostgreSQL module's AuditSink.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "panel/store/postgres.h"
#include "tarvo/platform/failure.h"

namespace panel::store {

using tarvo::Failure;

namespace {

// Each outbox line: the sequence number, a tab, the audit line.
// `consumed`: the bytes up to the end of the last whole line.
std::vector<std::pair<std::int64_t, std::string>> outboxLines(const std::string& text,
                                                              std::size_t* consumed = nullptr) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  std::string_view rest(text);
  if (consumed != nullptr) *consumed = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) break;  // a line cut short by a crash is not sent
    const std::string_view line = rest.substr(0, nl);
    rest = rest.substr(nl + 1);
    const auto tab = line.find('\t');
    std::int64_t seq = 0;
    if (tab == std::string_view::npos ||
        std::from_chars(line.data(), line.data() + tab, seq).ec != std::errc()) {
      continue;
    }
    out.emplace_back(seq, std::string(line.substr(tab + 1)));
  }
  return out;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ServerAudit::ServerAudit(std::string conninfo, std::string panel, std::filesystem::path outbox,
                         std::chrono::milliseconds retry)
    : conninfo_(std::move(conninfo)), panel_(std::move(panel)), outbox_(std::move(outbox)), retry_(retry) {
  // Sequence numbers grow from what a previous run left waiting.
  for (const auto& [seq, line] : outboxLines(readAll(outbox_))) lastSeq_ = std::max(lastSeq_, seq);
  pending_ = lastSeq_ != 0;
  thread_ = std::thread([this] { run(); });
}

ServerAudit::~ServerAudit() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ServerAudit::add(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    lastSeq_ = std::max(lastSeq_ + 1, nowMicros());
    std::error_code ec;
    std::filesystem::create_directories(outbox_.parent_path(), ec);
    std::ofstream out(outbox_, std::ios::app | std::ios::binary);
    out << lastSeq_ << '\t' << line << '\n';
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    pending_ = true;
  }
  wake_.notify_all();
}

std::size_t ServerAudit::waiting() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return outboxLines(readAll(outbox_)).size();
}

std::string ServerAudit::lastError() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return lastError_;
}

bool ServerAudit::sendNow() {
  return send();
}

void ServerAudit::run() {
  std::unique_lock<std::mutex> lock(stateMutex_);
  while (!stop_) {
    if (pending_) {
      // Lines added while this send runs are sent right after it.
      pending_ = false;
      lock.unlock();
      const bool done = send();
      lock.lock();
      if (!done) {
        // A server that cannot be reached is tried again after the retry
        // time, however many lines come meanwhile.
        pending_ = true;
        wake_.wait_for(lock, retry_, [this] { return stop_; });
      }
      continue;
    }
    wake_.wait(lock, [this] { return stop_ || pending_; });
  }
}

bool ServerAudit::send() {
  std::lock_guard<std::mutex> sending(sendMutex_);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    text = readAll(outbox_);
  }
  std::size_t sentBytes = 0;
  const auto lines = outboxLines(text, &sentBytes);
  if (lines.empty()) return true;
  try {
    if (!sink_) sink_ = serverModule().auditSink(conninfo_);
    sink_->send(panel_, lines);
  } catch (const Failure& f) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = f.description();
    return false;
  }
  {
    // What was added while sending stays for the next send.
    std::lock_guard<std::mutex> lock(fileMutex_);
    const std::string now = readAll(outbox_);
    const std::string rest = now.size() > sentBytes ? now.substr(sentBytes) : std::string();
    const std::filesystem::path tmp = outbox_.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << rest;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, outbox_, ec);
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  lastError_.clear();
  return true;
}

}  // namespace panel::store
