// `tarvo-panel audit` as an auditor runs it: verify on the kept files of a
// panel folder (its exit status and the line it names), export of a period
// as CSV and as JSON, each parsed back and compared with the lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panel/json/json.h"
#include "panel/runtime/audit_chain.h"
#include "support/run_command.h"
#include "support/scratch_folder.h"
#include "support/skip.h"

namespace panel::test {
namespace {

namespace fs = std::filesystem;

// Each command of the tests starts this binary as a process of its own, and SetUp looks for it
// here before it writes a trail.
fs::path panelBinary() {
  return fs::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

// A chained trail of lines at the given times, in two files.
std::vector<json::Json> writeTrail(const fs::path& panel, const std::vector<std::string>& times) {
  // Both streams below need the folder Log to exist, since an ofstream does not create folders and
  // would open nothing.
  fs::create_directories(panel / "Log");
  std::vector<json::Json> lines;
  // The text of the line before, exactly as written to the file; empty for the first line of the
  // trail.
  std::string last;
  std::ofstream older(panel / "Log" / "audit.1.jsonl");
  std::ofstream now(panel / "Log" / "audit.jsonl");
  for (std::size_t i = 0; i < times.size(); ++i) {
    json::Json l;
    l["time"] = times[i];
    l["level"] = 5;
    l["item"] = "Ch1.W1_T_drehzahl<.mW1_dreh>";
    l["changes"] = json::Json::array({json::Json{{"index", 1}, {"old", 200}, {"new", 250}}});
    l["panel"] = "line 3, \"east\"";  // a field that needs quoting in CSV
    l["who"] = "anna (level 5)";
    // Only the second line has a reason. Its line break has to survive a quoted CSV field, and the
    // lines without the key show what the export writes for a missing one.
    if (i == 1) l["reason"] = "Rezeptwechsel\nzweite Zeile";
    // Comes after the other fields are set and before the line is written, because the next line
    // is chained to this text. The seq and prev that the export test reads are not set above; they
    // come from here.
    runtime::audit::chainAfter(l, last);
    last = json::write(l);
    (i < times.size() / 2 ? older : now) << last << '\n';
    // Parsed back from the written text, so the tests compare the export with what the file holds.
    lines.push_back(json::parse(last).value());
  }
  return lines;
}

// RFC 4180: fields split at commas outside quotes, "" a quote within.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // Starts with one row without fields, so rows.back() is valid from the first character on.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Commas and line breaks within quotes end up here as plain text, which keeps the two-line
        // reason in one field.
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  // The CRLF after the last record has opened one more row, which is dropped here. A field is
  // stored only at a comma or a CRLF, so the text has to end with CRLF for its last row to be
  // complete.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

class AuditCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(panelBinary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
    lines = writeTrail(folder.path(),
                       {"2026-12-21T23:59:59.999Z", "2026-12-22T08:00:00.000Z", "2026-12-22T16:10:00.123Z",
                        "2026-12-22T23:59:59.999Z", "2026-12-23T00:00:00.000Z", "2026-12-24T12:00:00.000Z"});
  }
  // The quotes keep a folder with spaces in one argument; args stands outside them so that its
  // options arrive as separate words.
  [[nodiscard]] tarvo::test::CommandRun run(const std::string& args) const {
    return tarvo::test::runCommand("'" + panelBinary().string() + "' audit --panel '" +
                                   folder.path().string() + "' " + args);
  }
  tarvo::test::ScratchFolder folder;
  // Indexed by place in the trail across both files, which is how Period::want names them.
  std::vector<json::Json> lines;
};

TEST_F(AuditCommand, VerifySaysWhetherEveryKeptLineFitsAndNamesTheFirstThatDoesNot) {
  const auto intact = run("verify");
  EXPECT_EQ(intact.status, 0) << intact.out;
  EXPECT_NE(intact.out.find("6 lines in 2 files fit the chain"), std::string::npos) << intact.out;

  // An auditor's trail with its second line changed afterwards.
  std::ifstream in(folder.path() / "Log" / "audit.1.jsonl");
  std::vector<std::string> kept;
  for (std::string l; std::getline(in, l);) kept.push_back(l);
  in.close();
  // 300 is as long as 250 and leaves valid JSON, so only the chain can give the change away.
  kept[1].replace(kept[1].find("250"), 3, "300");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // verify runs again.
  std::ofstream(folder.path() / "Log" / "audit.1.jsonl") << kept[0] << '\n'
                                                         << kept[1] << '\n'
                                                         << kept[2] << '\n';
  const auto changed = run("verify");
  EXPECT_EQ(changed.status, 1) << changed.out;
  EXPECT_NE(changed.out.find("Log/audit.1.jsonl:2: changed"), std::string::npos) << changed.out;

  // Wrong arguments give 2, apart from the 1 of a broken chain. The trail is still the changed one
  // here, so a verify that ignored the extra option would end with 1.
  for (const char* wrong : {"", "check", "verify --format csv", "export", "export --format xml",
                            "export --format csv --from 2026-1", "export --format csv --to 22.12.2026"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(run(wrong).status, 2);
  }
}

TEST_F(AuditCommand, ExportWritesThePeriodsLinesAsCsvAndAsJson) {
  // The period, the lines (by their place in the trail) it holds.
  struct Period {
    std::string args;
    std::vector<std::size_t> want;
  };
  for (const Period& p : {
           Period{"--from 2026-12-22 --to 2026-12-22", {1, 2, 3}},
           Period{"--from 2026-12-22T16:10 --to 2026-12-23T00:00", {2, 3, 4}},
           Period{"--to 2026-12-21", {0}},
           Period{"--from 2026-12-24T12:00:00.001Z", {}},
           Period{"", {0, 1, 2, 3, 4, 5}},
       }) {
    SCOPED_TRACE(p.args);
    const auto json = run("export --format json " + p.args);
    ASSERT_EQ(json.status, 0) << json.out;
    const auto parsed = json::parse(json.out);
    ASSERT_TRUE(parsed && parsed->is_array()) << json.out;
    ASSERT_EQ(parsed->size(), p.want.size()) << json.out;
    for (std::size_t i = 0; i < p.want.size(); ++i) EXPECT_EQ(parsed->at(i), lines[p.want[i]]);

    const auto csv = run("export --format csv " + p.args);
    ASSERT_EQ(csv.status, 0) << csv.out;
    const auto rows = parseCsv(csv.out);
    // One row more than the lines, for the header, which is expected for an empty period too.
    ASSERT_EQ(rows.size(), p.want.size() + 1) << csv.out;
    const std::vector<std::string>& head = rows[0];
    // Finds a column by its header, so the test does not depend on their order.
    const auto column = [&](const std::string& name) {
      const auto at = std::find(head.begin(), head.end(), name);
      EXPECT_NE(at, head.end()) << name;
      return static_cast<std::size_t>(at - head.begin());
    };
    for (std::size_t i = 0; i < p.want.size(); ++i) {
      const json::Json& l = lines[p.want[i]];
      const std::vector<std::string>& r = rows[i + 1];
      ASSERT_EQ(r.size(), head.size());
      EXPECT_EQ(r[column("time")], l.at("time").get<std::string>());
      EXPECT_EQ(r[column("seq")], json::write(l.at("seq")));
      EXPECT_EQ(r[column("panel")], "line 3, \"east\"");
      EXPECT_EQ(r[column("who")], "anna (level 5)");
      EXPECT_EQ(r[column("reason")], l.contains("reason") ? l.at("reason").get<std::string>() : "");
      // The cell holds the array as JSON text; parsing it makes the comparison independent of
      // spacing.
      EXPECT_EQ(json::parse(r[column("changes")]).value(), l.at("changes"));
      EXPECT_EQ(r[column("prev")], l.at("prev").get<std::string>());
    }
  }
}

}  // namespace
}  // namespace panel::test
