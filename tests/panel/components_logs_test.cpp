// The panel's logs (Log/errors.jsonl, Log/audit.jsonl): a repeating report
// written once a minute with its count, rotation by size, confinement to the
// panel folder, and a log that cannot be written told in the header.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "components_support.h"
#include "panel/errors/error_server.h"
#include "panel/family/header.h"
#include "panel/json/json.h"
#include "panel/runtime/runtime.h"
#include "support/skip.h"

namespace panel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = errors::ErrorServer::Clock;

// One report as the control gives it.
void report(errors::ErrorServer& server, double number, const std::string& message,
            const std::string& source = "Runtime") {
  // Source and message vary by caller, while the description stays the same. The message is put
  // behind the ### fields, and procedureOf gets it back out as the procedure name.
  std::string description = "Unknown item 'Ch1.W1_T_zyk_allge<.mW1_drehzahl>'";
  std::string s = source;
  server.ErrMessage(number, description, s, "###U:### ###B:false### ###F:0###" + message, false);
}

// A clock that a test moves on.
struct TestClock {
  // A fixed start, 57 times 365 days after the epoch, keeps the stamps independent of the day the
  // test runs.
  Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 57));
  std::function<Clock::time_point()> fn() {
    // The function reads `now` through this object at each call, so the TestClock must stay in
    // place and outlive the server that holds the function. The test therefore declares it before
    // the server.
    return [this] { return now; };
  }
};

// A line that does not parse fails the test and is left out of the result, so the indices after it
// shift.
std::vector<json::Json> jsonLines(const fs::path& file) {
  std::vector<json::Json> out;
  for (const auto& l : readLines(file)) {
    auto j = json::parse(l);
    EXPECT_TRUE(j) << l;
    if (j) out.push_back(*j);
  }
  return out;
}

// A missing key and a value that is no number both give 0, so an expected 0 would prove nothing
// here.
double numberOf(const json::Json& j, const char* key) {
  const json::Json* v = json::member(j, key);
  return v != nullptr && v->is_number() ? v->get<double>() : 0;
}

TEST(ErrorServerLog, ARepeatingReportIsWrittenOnceAMinuteWithItsCount) {
  ScratchFolder folder;
  TestClock clock;
  errors::ErrorServer server(errors::ErrorServer::logFileOf(folder.path()));
  server.clock = clock.fn();
  // Every 100 ms of 150 s, as a failing cycle does; another report once.
  constexpr int kTicks = 1500;
  // Tick 0 is written in full at 0 s. Ticks 1 to 599 are only counted until tick 600 arrives at 60
  // s, which gives 599. Ticks 600 to 1199 give 600, and ticks 1200 to 1499 give the last 300.
  for (int i = 0; i < kTicks; ++i) {
    report(server, 1001, "WerteZykLesen");
    if (i == 300) report(server, 9, "WerteSchreiben", "Tarvo");
    clock.now += 100ms;
  }
  // The last 300 repeats have no full minute behind them, so closing has to write them out. The
  // clock now stands at 150 s.
  server.CloseMe();
  const auto lines = jsonLines(errors::ErrorServer::logFileOf(folder.path()));
  // The first in full, the other at once, then one line per minute.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_FALSE(lines[0].contains("repeated"));
  EXPECT_EQ(numberOf(lines[1], "number"), 9);
  const double counts[] = {599, 600, 300};
  // Starts at 1 for the first report, whose full line carries no count: 1 + 599 + 600 + 300 =
  // 1500.
  double written = 1;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const json::Json& l = lines[static_cast<std::size_t>(i) + 2];
    EXPECT_EQ(numberOf(l, "number"), 1001);
    EXPECT_EQ(numberOf(l, "repeated"), counts[i]);
    ASSERT_TRUE(l.contains("since"));
    written += numberOf(l, "repeated");
  }
  // The minutes follow each other from the first report on.
  EXPECT_EQ(lines[3].at("since").get<std::string>(), errors::timeStampOf(clock.now - 90s));
  // Nothing is lost in the counts.
  EXPECT_EQ(written, kTicks);
  // The extra one is the single report 9 at tick 300. The counters go on past the history limit,
  // while the two lists below stop at it.
  EXPECT_EQ(server.countSinceStart(), kTicks + 1);
  EXPECT_EQ(server.reportCount(), kTicks + 1);
  EXPECT_EQ(server.history().size(), errors::ErrorServer::kHistoryLimit);
  EXPECT_EQ(server.reports().size(), errors::ErrorServer::kHistoryLimit);
  EXPECT_EQ(errors::procedureOf(server.history().back().message), "WerteZykLesen");

  // After a quiet minute the report is new again: written in full.
  clock.now += 2min;
  // The server still takes and writes reports after CloseMe.
  report(server, 1001, "WerteZykLesen");
  const auto after = jsonLines(errors::ErrorServer::logFileOf(folder.path()));
  ASSERT_EQ(after.size(), 6u);
  EXPECT_FALSE(after.back().contains("repeated"));
}

TEST(ErrorServerLog, TimesBefore1970AreValidIso8601) {
  struct Case {
    Clock::duration sinceEpoch;
    const char* text;
  };
  // Milliseconds before the epoch must be rounded down to the second below: -238 ms is 762 ms into
  // 23:59:59, not 238 ms. The case of 365 days and 1 ms also crosses a year, as 1969 has 365 days.
  const Case cases[] = {
      {-238ms, "1969-12-31T23:59:59.762Z"},
      {-1000ms, "1969-12-31T23:59:59.000Z"},
      {-1ms, "1969-12-31T23:59:59.999Z"},
      {0ms, "1970-01-01T00:00:00.000Z"},
      {-std::chrono::duration_cast<Clock::duration>(std::chrono::hours(24 * 365)) - 1ms,
       "1968-12-31T23:59:59.999Z"},
      {1766419800123ms, "2025-12-22T16:10:00.123Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errors::timeStampOf(Clock::time_point(c.sinceEpoch)), c.text);
  }
}

// The two logs, each written one line at a time.
struct LogCase {
  const char* name;  // in Log/
  // The number `i` makes the lines differ, so that the error log does not fold them into one
  // repeating report.
  std::function<void(const fs::path& panel, int i)> writeLine;
  // Gives an empty string while the log can be written, otherwise the reason it cannot.
  std::function<std::string()> failure;
};

// Both logs send their notices to one list, so the tests count them together. The list is declared
// before the logs and is therefore destroyed after them, which the sinks' captured `this` relies
// on.
class LogsTest : public ::testing::Test, private WithQt {
 protected:
  ScratchFolder folder;
  ScratchFolder outside;
  std::vector<std::string> notices;
  std::unique_ptr<errors::ErrorServer> server;
  std::unique_ptr<runtime::AuditTrail> audit;

  // Builds both logs anew on the same folder with the same limits. A test prepares the Log folder
  // first, so that the logs meet it in that state.
  void make(errors::LogFile::Limits limits) {
    server = std::make_unique<errors::ErrorServer>(errors::ErrorServer::logFileOf(folder.path()), limits);
    server->setNoticeSink([this](const std::string& t) { notices.push_back(t); });
    audit = std::make_unique<runtime::AuditTrail>(runtime::AuditTrail::fileOf(folder.path()), limits);
    audit->setNoticeSink([this](const std::string& t) { notices.push_back(t); });
  }
  std::vector<LogCase> cases() {
    // The functions look up `server` and `audit` when called, so they may run only between make()
    // and a reset of these pointers.
    return {
        {"errors.jsonl", [this](const fs::path&, int i) { report(*server, i, "Proc" + std::to_string(i)); },
         [this] { return server->fileError(); }},
        {"audit.jsonl",
         [this](const fs::path&, int i) {
           audit->record("Ch1.W1_T_drehzahl<.mW1_drehaender>", tarvo::Value(std::int16_t{0}),
                         tarvo::Value(static_cast<std::int16_t>(i)), tarvo::Value(std::int16_t{5}));
         },
         [this] { return audit->fileError(); }},
    };
  }
};

TEST_F(LogsTest, BothLogsRotateBySizeKeepingTheirNumberOfFiles) {
  // At most 2000 bytes a file, and two older files beside the current one.
  make({2000, 2});
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    for (int i = 1; i <= 200; ++i) c.writeLine(folder.path(), i);
    const std::string stem = fs::path(c.name).stem().string();
    const fs::path log = folder.path() / "Log";
    for (const std::string& f : std::vector<std::string>{c.name, stem + ".1.jsonl", stem + ".2.jsonl"}) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(fs::is_regular_file(log / f));
      EXPECT_LE(fs::file_size(log / f), 2000u);
      // An older file must be more than half full. This shows that rotation waits until the limit
      // is near instead of starting a new file early.
      if (f != c.name) {
        EXPECT_GT(fs::file_size(log / f), 1000u) << "rotated when full";
      }
    }
    EXPECT_FALSE(fs::exists(log / (stem + ".3.jsonl")));
    // The newest line is the last of the current file, whole.
    const auto lines = jsonLines(log / c.name);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(c.failure().empty());
  }
  // Rotation is normal operation and must not reach the notice sink.
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(server->countSinceStart(), 200);
}

TEST_F(LogsTest, LinksOfTheLogFolderOrItsFilesAreRefusedAndShown) {
  struct Setup {
    const char* what;
    std::function<void()> make;
  };
  const Setup setups[] = {
      {"Log a link to another folder",
       [&] { fs::create_directory_symlink(outside.path(), folder.path() / "Log"); }},
      {"the logs links to files outside",
       [&] {
         fs::create_directories(folder.path() / "Log");
         for (const char* f : {"errors.jsonl", "audit.jsonl"}) {
           // The targets exist and are empty, so a write that followed the link would show as a
           // size above 0 in the check below.
           outside.write(f, "");
           fs::create_symlink(outside.path() / f, folder.path() / "Log" / f);
         }
       }},
      {"Log a link to nothing",
       [&] { fs::create_directory_symlink(outside.path() / "gone", folder.path() / "Log"); }},
      {"Log a plain file", [&] { folder.write("Log", "x"); }},
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.what);
    // remove_all deletes a link itself and not its target, so the outside folder is emptied
    // separately in the next step.
    fs::remove_all(folder.path() / "Log");
    for (const auto& e : fs::directory_iterator(outside.path())) fs::remove_all(e.path());
    notices.clear();
    s.make();
    // With 1 MiB a file, three short lines cannot cause a rotation, so the failures come from the
    // links alone.
    make({1 << 20, 2});
    for (const auto& c : cases()) {
      SCOPED_TRACE(c.name);
      for (int i = 1; i <= 3; ++i) c.writeLine(folder.path(), i);
      EXPECT_NE(c.failure().find("Log/" + std::string(c.name) + " cannot be written: "), std::string::npos)
          << c.failure();
    }
    // Said once per log, not once per line.
    EXPECT_EQ(notices.size(), 2u);
    // Nothing came out of the panel folder.
    for (const auto& e : fs::recursive_directory_iterator(outside.path())) {
      EXPECT_FALSE(e.is_regular_file() && fs::file_size(e.path()) > 0) << e.path();
      // Opening a file through the dangling link must not create the link's target either.
      EXPECT_NE(e.path().filename(), "gone");
    }
    // The header shows both failures, even without a report of the control.
    runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
    // Clearing drops the reports but not the write failure, so the header's warning can only come
    // from the failure.
    server->clearLog();
    family::PanelHeader header(rt, server.get(), nullptr);
    EXPECT_TRUE(header.warningShown());
    EXPECT_NE(header.warningText().find("Log/errors.jsonl cannot be written"), std::string::npos);
    EXPECT_EQ(header.reportLines().front(), server->logFailure());
    server.reset();
    audit.reset();
  }
}

// A tmpfs of 64 KiB mounted on a folder for one test; unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    // Mounting needs rights that the test's user may lack. The reason is kept so that the test can
    // skip with it instead of failing.
    if (::mount("tarvo-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  // A copy would unmount the same folder a second time in its destructor.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    // MNT_DETACH succeeds even while files on the disk are open. The fixture's logs outlive this
    // object, which is local to the test.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(LogsTest, AFullDiskIsShownAndWritingResumesWhenThereIsRoomAgain) {
  // Mounted before make(), so that the logs are created on the small disk and not in the folder
  // beneath it.
  const SmallDisk disk(folder.path() / "Log");
  if (!disk.mounted()) TARVO_SKIP_HERE("no tmpfs can be mounted here (" + disk.why() + ")");
  // The limit of 1 MiB lies far above the disk's 64 KiB, so the disk is full before a rotation
  // could make room.
  make({1 << 20, 2});
  // Fill the disk to its last bytes.
  {
    std::ofstream filler(folder.path() / "Log" / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Up to 256 KiB are offered to a 64 KiB disk, and the loop ends once the stream fails. The
    // block closes the file before the logs write.
    for (int i = 0; i < 64 && filler; ++i) filler << block;
  }
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    for (int i = 1; i <= 5; ++i) c.writeLine(folder.path(), i);
    EXPECT_NE(c.failure().find("No space left on device"), std::string::npos) << c.failure();
  }
  // One notice per log, although each failed five times.
  EXPECT_EQ(notices.size(), 2u);
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
  family::PanelHeader header(rt, server.get(), nullptr);
  EXPECT_NE(header.warningText().find("Log/errors.jsonl cannot be written: No space left on device"),
            std::string::npos)
      << header.warningText();

  fs::remove(folder.path() / "Log" / "filler");
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    c.writeLine(folder.path(), 6);
    EXPECT_TRUE(c.failure().empty()) << c.failure();
    // No torn line was left behind by the failed writes.
    for (const auto& l : readLines(folder.path() / "Log" / c.name)) EXPECT_TRUE(json::parse(l)) << l;
  }
  // Two notices of failure and two of recovery. A single successful line is enough to clear the
  // failure.
  EXPECT_EQ(notices.size(), 4u);
  EXPECT_NE(notices.back().find("is written again"), std::string::npos);
  // The header was built during the failure, so it must ask the server afresh rather than keep its
  // first text.
  EXPECT_EQ(header.warningText().find("cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace panel::test
