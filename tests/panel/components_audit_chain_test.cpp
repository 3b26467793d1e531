// The audit trail's chain: every line names the panel, the machine and who
// made it, and carries its sequence number and the hash of the line before
// it, across rotated files and several writers; a line changed, removed or
// put elsewhere afterwards is the first that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "components_support.h"
#include "panel/json/json.h"
#include "panel/runtime/audit_chain.h"
#include "panel/runtime/audit_trail.h"
#include "support/scratch_folder.h"

namespace panel::test {
namespace {

namespace fs = std::filesystem;
using runtime::AuditTrail;
using runtime::audit::Misfit;
using tarvo::Value;

const std::string kItem = "Ch1.W1_T_drehzahl<.mW1_drehaender>";
// Small files: a few lines each, so that a trail of a dozen lines spans four files.
constexpr errors::LogFile::Limits kSmall{900, 9};

void writeLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

// Twelve lines of every kind a panel writes.
void writeTrail(AuditTrail& trail) {
  trail.setPanel("panel-7");
  trail.setMachine("W1");
  for (int i = 0; i < 12; ++i) {
    switch (i % 4) {
      case 0:
        trail.record(kItem, Value(std::int16_t(i)), Value(std::int16_t(i + 1)), Value(std::int16_t{2}));
        break;
      case 1: trail.recordEvent("login", "anna", Value(std::int16_t{5})); break;
      case 2: trail.recordTakeover(kItem, "taken over", Value(std::int16_t{5})); break;
      default: trail.recordLimits(5, {0, 500, 1}, {1, 499, 4}, Value(std::int16_t{5})); break;
    }
    trail.setUser(i % 4 == 1 ? "anna" : "");
  }
}

class AuditChain : public ::testing::Test {
 protected:
  void SetUp() override {
    AuditTrail trail(AuditTrail::fileOf(folder.path()), kSmall);
    writeTrail(trail);
  }
  [[nodiscard]] fs::path file(const std::string& name) const { return folder.path() / "Log" / name; }
  [[nodiscard]] runtime::audit::Verdict verdict() const {
    return runtime::audit::verify(runtime::audit::readKept(folder.path()));
  }
  tarvo::test::ScratchFolder folder;
};

TEST_F(AuditChain, EveryLineSaysWhereAndWhoAndFollowsTheOneBeforeAcrossRotatedFiles) {
  std::vector<std::string> files;
  const auto lines = runtime::audit::readKept(folder.path(), &files);
  ASSERT_EQ(lines.size(), 12U);
  ASSERT_GE(files.size(), 3U) << "the trail spans rotated files";
  EXPECT_EQ(files.back(), "Log/audit.jsonl");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].source + ":" + std::to_string(lines[i].number) + " " + lines[i].text);
    const auto j = json::parse(lines[i].text);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->at("seq"), json::Json(static_cast<double>(i + 1)));
    EXPECT_EQ(j->at("prev"), json::Json(i == 0 ? std::string() : runtime::audit::hashOf(lines[i - 1].text)));
    EXPECT_EQ(j->at("panel"), json::Json("panel-7"));
    EXPECT_EQ(j->at("machine"), json::Json("W1"));
    // Who: the logged-in user with the level, else the level alone.
    EXPECT_EQ(j->at("who"), json::Json(i % 4 == 2 ? "anna (level 5)" : i % 4 == 0 ? "level 2" : "level 5"));
  }
  const auto v = runtime::audit::verify(lines);
  EXPECT_FALSE(v.misfit) << v.misfit->what;
  EXPECT_EQ(v.lines, 12U);
}

// The hash is of what the line says, not of how it is written: the server's
// copy gives a line back with its keys in another order and other blanks.
TEST(AuditHash, TheSameLineInAnotherKeyOrderHasTheSameHash) {
  const std::string line =
      R"({"time":"2026-12-22T16:10:00.123Z","level":5,"item":"Ch1.x","old":1.5,"new":"ä"})";
  const std::string reordered =
      R"({ "new": "ä", "item": "Ch1.x", "level": 5, "old": 1.5, "time": "2026-12-22T16:10:00.123Z" })";
  EXPECT_EQ(runtime::audit::hashOf(line), runtime::audit::hashOf(reordered));
  EXPECT_NE(runtime::audit::hashOf(line),
            runtime::audit::hashOf(
                R"({"time":"2026-12-22T16:10:00.123Z","level":5,"item":"Ch1.x","old":1.5,"new":"a"})"));
  EXPECT_EQ(runtime::audit::hashOf(line).size(), 64U);
}

// What was done to the kept files, and the first line that no longer fits.
struct Tamper {
  const char* what;
  std::function<void(const fs::path& log)> change;
  Misfit::Kind kind;
  std::string source;  // the file:line named
};

std::vector<std::string> linesOf(const fs::path& f) {
  return readLines(f);
}

TEST_F(AuditChain, TheFirstLineThatDoesNotFitIsNamed) {
  // The files as the fixture wrote them: audit.3 (oldest) .. audit.1, audit.jsonl.
  ASSERT_TRUE(fs::exists(file("audit.2.jsonl")));
  ASSERT_GE(linesOf(file("audit.1.jsonl")).size(), 3U);
  const auto edit = [](const char* name, const std::function<void(std::vector<std::string>&)>& f) {
    return [name, f](const fs::path& log) {
      auto lines = readLines(log / name);
      f(lines);
      writeLines(log / name, lines);
    };
  };
  const auto changeValue = [](std::string& l) {
    const auto at = l.find("\"level\":");
    ASSERT_NE(at, std::string::npos);
    l.replace(at, 9, "\"level\":9");
  };
  const std::vector<Tamper> cases = {
      {"a value changed within a file", edit("audit.1.jsonl", [&](auto& l) { changeValue(l[1]); }),
       Misfit::Kind::Changed, "Log/audit.1.jsonl:2"},
      {"the last line of a rotated file changed",
       edit("audit.2.jsonl", [&](auto& l) { changeValue(l.back()); }), Misfit::Kind::Changed,
       "Log/audit.2.jsonl:" + std::to_string(linesOf(file("audit.2.jsonl")).size())},
      {"the newest line but one changed",
       edit("audit.jsonl",
            [&](auto& l) {
              ASSERT_GE(l.size(), 2U);
              changeValue(l[l.size() - 2]);
            }),
       Misfit::Kind::Changed, ""},
      {"a line removed", edit("audit.1.jsonl", [](auto& l) { l.erase(l.begin() + 1); }),
       Misfit::Kind::Removed, "Log/audit.1.jsonl:2"},
      {"the first line of the file being written removed",
       edit("audit.jsonl", [](auto& l) { l.erase(l.begin()); }), Misfit::Kind::Removed, "Log/audit.jsonl:1"},
      {"a whole rotated file removed", [&](const fs::path& log) { fs::remove(log / "audit.2.jsonl"); },
       Misfit::Kind::Removed, "Log/audit.1.jsonl:1"},
      {"two lines swapped", edit("audit.1.jsonl", [](auto& l) { std::swap(l[0], l[1]); }),
       Misfit::Kind::Reordered, "Log/audit.1.jsonl:1"},
      {"a line moved into the next file",
       [&](const fs::path& log) {
         auto one = readLines(log / "audit.1.jsonl");
         auto now = readLines(log / "audit.jsonl");
         now.insert(now.begin() + 1, one.back());
         one.pop_back();
         writeLines(log / "audit.1.jsonl", one);
         writeLines(log / "audit.jsonl", now);
       },
       Misfit::Kind::Reordered, "Log/audit.jsonl:1"},
      {"a line that is no JSON", edit("audit.1.jsonl", [](auto& l) { l[1] = "{\"time\":"; }),
       Misfit::Kind::NotALine, "Log/audit.1.jsonl:2"},
      {"a line without its chain put in",
       edit("audit.1.jsonl",
            [](auto& l) {
              l.insert(l.begin() + 1,
                       R"({"time":"2026-12-22T16:10:00.123Z","level":5,"item":"Ch1.x","old":1,"new":2})");
            }),
       Misfit::Kind::Unchained, "Log/audit.1.jsonl:2"},
  };
  const fs::path log = folder.path() / "Log";
  const fs::path kept = folder.path() / "kept";
  fs::copy(log, kept);
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(log);
    fs::copy(kept, log);
    c.change(log);
    const auto v = verdict();
    ASSERT_TRUE(v.misfit);
    EXPECT_EQ(runtime::audit::kindName(v.misfit->kind), std::string(runtime::audit::kindName(c.kind)))
        << v.misfit->what;
    std::string named = v.misfit->line.source + ":" + std::to_string(v.misfit->line.number);
    if (c.source.empty()) {
      const auto n = linesOf(log / "audit.jsonl").size();
      EXPECT_EQ(named, "Log/audit.jsonl:" + std::to_string(n - 1)) << v.misfit->what;
    } else {
      EXPECT_EQ(named, c.source) << v.misfit->what;
    }
  }
}

// Two panels of one panel folder write one trail: each line chains to the
// line before it in the file, whichever panel wrote that.
TEST(AuditChainWriters, TwoWritersOfOneTrailKeepOneChain) {
  const tarvo::test::ScratchFolder folder;
  AuditTrail a(AuditTrail::fileOf(folder.path()), kSmall);
  AuditTrail b(AuditTrail::fileOf(folder.path()), kSmall);
  a.setPanel("a");
  b.setPanel("b");
  for (int i = 0; i < 10; ++i) {
    (i % 3 == 0 ? b : a)
        .record(kItem, Value(std::int16_t(i)), Value(std::int16_t(i + 1)), Value(std::int16_t{2}));
  }
  const auto lines = runtime::audit::readKept(folder.path());
  ASSERT_EQ(lines.size(), 10U);
  const auto v = runtime::audit::verify(lines);
  EXPECT_FALSE(v.misfit) << v.misfit->line.source << ":" << v.misfit->line.number << " " << v.misfit->what;
}

// A trail begun before lines were chained: the old lines stand as they
// are, the first chained line chains to the last of them.
TEST(AuditChainStart, LinesWrittenBeforeTheChainAreTakenAsTheyStand) {
  const tarvo::test::ScratchFolder folder;
  fs::create_directories(folder.path() / "Log");
  const std::string old = R"({"time":"2026-12-22T16:10:00.123Z","level":5,"item":"Ch1.x","old":1,"new":2})";
  writeLines(folder.path() / "Log" / "audit.jsonl", {old, old});
  {
    AuditTrail trail(AuditTrail::fileOf(folder.path()));
    trail.record(kItem, Value(std::int16_t{1}), Value(std::int16_t{2}), Value(std::int16_t{2}));
    trail.record(kItem, Value(std::int16_t{2}), Value(std::int16_t{3}), Value(std::int16_t{2}));
  }
  const auto lines = runtime::audit::readKept(folder.path());
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(json::parse(lines[2].text)->at("prev"), json::Json(runtime::audit::hashOf(old)));
  const auto v = runtime::audit::verify(lines);
  EXPECT_FALSE(v.misfit) << v.misfit->what;
  EXPECT_EQ(v.unchained, 2U);
  // The old lines are not checked, but the link from the last of them is.
  auto changed = readLines(folder.path() / "Log" / "audit.jsonl");
  changed[1] = R"({"time":"2026-12-22T16:10:00.123Z","level":5,"item":"Ch1.x","old":1,"new":3})";
  writeLines(folder.path() / "Log" / "audit.jsonl", changed);
  const auto after = runtime::audit::verify(runtime::audit::readKept(folder.path()));
  ASSERT_TRUE(after.misfit);
  EXPECT_EQ(after.misfit->line.number, 2U);
}

}  // namespace
}  // namespace panel::test
