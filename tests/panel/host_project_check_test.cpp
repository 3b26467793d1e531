// tarvo-panel --check on copies of the sample project broken in the ways
// panel engineers break them: each mistake is one finding naming its file,
// line and kind, read back from the JSON lines the check prints for CI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "panel/json/json.h"
#include "panel/store/store.h"
#include "support/run_command.h"
#include "support/skip.h"

namespace panel::host::testing {
namespace {

using ::testing::HasSubstr;

std::filesystem::path panelBinary() {
  return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "tarvo-panel";
}

// Binary mode here and in writeAll keeps line endings as they are, so an edit changes nothing but
// the text it replaces.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Replaces the first `from` of a file by `to`; the test fails when the
// sample no longer holds `from`.
void edit(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  // A failed ASSERT in this helper returns from the helper only; the calling test is marked as
  // failed but goes on.
  std::string text = readAll(file);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " holds no '" << from << "'";
  text.replace(at, from.size(), to);
  writeAll(file, text);
}

// The line (from 1) of a file on which `text` first stands.
int lineOf(const std::filesystem::path& file, const std::string& text) {
  std::istringstream in(readAll(file));
  std::string line;
  // The count rises only after a line without a match, so a match in the first line gives 1. A
  // text that is not found gives 0, which the checks also use for a finding without a line.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(text) != std::string::npos) return n;
  }
  return 0;
}

// One JSON line of the check. The order of the members matters, since check() fills them by
// position.
struct Found {
  std::string file;
  int line = 0;
  std::string kind;
  std::string what;
  std::string instead;
  int count = 0;
};

// `out` keeps the raw output, so a failing expectation can show all the check printed; `status`
// stays -1 until a run has set it.
struct CheckRun {
  int status = -1;
  std::vector<Found> found;
  std::string out;
};

class ProjectCheckTest : public HostTest {
 protected:
  // The base class is set up first, then the test is skipped if the program is not there to run.
  void SetUp() override {
    HostTest::SetUp();
    if (!std::filesystem::exists(panelBinary())) TARVO_SKIP_MISSING("tarvo-panel is not built");
  }

  // Runs the check on the test's own panel folder and turns each JSON line into a Found, in the
  // order printed. `more` is appended unquoted, so it can carry several options, such as "--all
  // --resolution all".
  CheckRun check(const std::string& more = "") {
    CheckRun r;
    const auto run = tarvo::test::runCommand("'" + panelBinary().string() + "' --check --json --panel '" +
                                             panel_.string() + "' " + more);
    r.status = run.status;
    r.out = run.out;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
      // Lines that do not start with a brace are not findings and are passed over; they can still
      // be read in `out`.
      if (line.empty() || line.front() != '{') continue;
      json::ParseError e;
      const auto j = json::parse(line, &e);
      // A line that looks like JSON but does not parse fails the test, yet the loop goes on, so
      // later findings are still collected.
      EXPECT_TRUE(j.has_value()) << line << ": " << e.message;
      if (!j) continue;
      r.found.push_back({j->at("file").get<std::string>(), j->at("line").get<int>(),
                         j->at("kind").get<std::string>(), j->at("what").get<std::string>(),
                         j->at("instead").get<std::string>(), j->at("count").get<int>()});
    }
    return r;
  }

  std::filesystem::path at(const std::string& relative) const { return panel_ / relative; }
};

TEST_F(ProjectCheckTest, TheSampleIsCleanAtEveryMachineAndResolution) {
  const CheckRun r = check("--all --resolution all");
  EXPECT_EQ(r.status, 0) << r.out;
  // The exit code and the list are checked separately: a finding with exit 0, or exit 1 without
  // one, would fail here.
  EXPECT_TRUE(r.found.empty()) << r.out;
}

TEST_F(ProjectCheckTest, EachMistakeIsOneFindingAtItsFileAndLine) {
  // `breakIt` and `line` are functions because the table is built before any file is changed.
  // `line` runs after `breakIt`, when the broken text can be searched for. The two defaulted
  // members at the end let most cases leave them out.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string file;
    std::function<int()> line;
    std::string kind;
    std::string says;  // part of what or instead
    std::string more = "--all";
    int inTheFile = 1;  // findings of the file: the mistake, and what follows from it there
  };
  const std::filesystem::path panelIni = at("Runtime/panel.ini");
  const std::filesystem::path program = at("Parameter/Program.ini");
  const std::filesystem::path tarvoIni = at("Tarvo/Tarvo.ini");
  const std::filesystem::path items = at("Runtime/items.txt");
  const std::filesystem::path users = at("Runtime/users.txt");
  const std::filesystem::path channels = at("Runtime/channels.txt");
  // Changes one preset of the sample's database; returns its row's id.
  std::int64_t presetId = 0;
  // All rows are read, one is changed and the whole set is written back. The ids that
  // replacePresets returns are looked up at the row's position in `rows`, so the position and not
  // the old id identifies the row.
  const auto editPreset = [&](const std::string& item, std::int64_t offset,
                              const std::function<void(store::PresetRow&)>& change) {
    const std::string db = at("Tarvo/Tarvo.mdb").string();
    std::vector<store::PresetRow> rows;
    std::size_t which = 0;
    for (const auto& [id, r] : store::readPresets(db)) {
      // Taken before the push_back, the size of `rows` is the index this row is about to get.
      if (r.var_name == item && r.offset_or_bitno == offset) which = rows.size();
      rows.push_back(r);
    }
    change(rows.at(which));
    return store::replacePresets(db, rows).at(which);
  };
  // The expected texts state what the control makes of a bad value. Numbers wrap at 16 bits: 65535
  // is read as -1, and +40000 as 40000 - 65536 = -25536. The mistyped [Machne2] is the case with
  // two findings in its file, the header and what follows from the lost section. The lambdas
  // capture by reference, so the paths and `presetId` must outlive the table.
  const std::vector<Case> cases = {
      {"a language without texts", [&] { edit(panelIni, "Language=de", "Language=fr"); }, "Runtime/panel.ini",
       [&] { return lineOf(panelIni, "Language=fr"); }, "language-without-texts", "no row names"},
      {"a text one language lacks",
       [&] {
         const std::filesystem::path en = at("Runtime/texts_en.txt");
         std::string text = readAll(en);
         // The search starts with the line break before the key, so only a key at the start of a
         // line matches. Erasing up to, but not including, the next line break removes exactly one
         // line and leaves no blank one.
         const auto from = text.find("\nTarvo.W1.3 = ");
         ASSERT_NE(from, std::string::npos);
         text.erase(from, text.find('\n', from + 1) - from);
         writeAll(en, text);
       },
       "Runtime/texts_en.txt", [] { return 0; }, "text-missing", "(Tarvo.W1.3)"},
      {"a typo of a key", [&] { writeAll(panelIni, readAll(panelIni) + "IdelLogout=1\n"); },
       "Runtime/panel.ini", [&] { return lineOf(panelIni, "IdelLogout"); }, "unknown-key",
       "did you mean IdleLogout?"},
      {"idle minutes that are none", [&] { writeAll(panelIni, readAll(panelIni) + "IdleLogout=ten\n"); },
       "Runtime/panel.ini", [&] { return lineOf(panelIni, "IdleLogout"); }, "not-a-number",
       "after 10 minutes"},
      {"a second signature level that is none",
       [&] { writeAll(panelIni, readAll(panelIni) + "[Audit]\nSecondSignatureLevel=high\n"); },
       "Runtime/panel.ini", [&] { return lineOf(panelIni, "SecondSignatureLevel"); }, "audit-setting",
       "every accept asks for a second signature"},
      {"reasons required without a list",
       [&] { writeAll(panelIni, readAll(panelIni) + "[Audit]\nReasonRequired=1\n"); }, "Runtime/panel.ini",
       [&] { return lineOf(panelIni, "ReasonRequired"); }, "audit-setting",
       "the only reason offered is 'Sonstiges'"},
      {"a word for a number", [&] { edit(program, "TarvoNumberOfProcent=2", "TarvoNumberOfProcent=zwei"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "zwei"); }, "not-a-number",
       "the control takes 0"},
      {"a number too large", [&] { edit(program, "TarvoFactor=2", "TarvoFactor=65535"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "65535"); }, "not-a-number",
       "takes -1, as for a missing entry"},
      {"a signed number too large", [&] { edit(program, "TarvoFactor=2", "TarvoFactor=+40000"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "+40000"); }, "not-a-number",
       "outside -32768 ... 32767; the control takes -25536"},
      {"a key given twice",
       [&] { edit(program, "TarvoFactor=2", "TarvoFactor=+2\nTarvoFactorDryingDrum=-0"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "TarvoFactorDryingDrum=-0"); }, "duplicate-key",
       "only the first"},
      {"a key of the options mistyped", [&] { edit(program, "Tarvo2ndMachineNr=3", "Tarvo2ndMachinNr=3"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "Tarvo2ndMachinNr"); }, "unknown-key",
       "did you mean Tarvo2ndMachineNr?"},
      {"a section header mistyped", [&] { edit(program, "[Machine2]", "[Machne2]"); },
       "Parameter/Program.ini", [&] { return lineOf(program, "[Machne2]"); }, "unknown-section",
       "did you mean [Machine2]?", "--all", 2},
      {"a flag that is no flag", [&] { edit(tarvoIni, "F1=TRUE", "F1=TRUEE"); }, "Tarvo/Tarvo.ini",
       [&] { return lineOf(tarvoIni, "F1=TRUEE"); }, "not-a-flag", "key 1 is off"},
      {"blanks the control's INI read does not skip", [&] { edit(tarvoIni, "F10=TRUE", "F10 = TRUE"); },
       "Tarvo/Tarvo.ini", [&] { return lineOf(tarvoIni, "F10 = TRUE"); }, "unknown-key", "does not find F10"},
      {"a footer picture missing", [&] { std::filesystem::remove(at("Standard/F_trend.wmf")); },
       "Tarvo/Tarvo.ini", [&] { return lineOf(tarvoIni, "F5="); }, "missing-picture", "F_trend.wmf"},
      {"the background of another width missing", [&] { std::filesystem::remove(at("Tarvo/Tarvo_800.bmp")); },
       "Tarvo/Tarvo_800.bmp", [] { return 0; }, "missing-picture", "of the 800 pixel page",
       "--all --resolution all"},
      {"a percent row's Max above 110",
       [&] {
         // 150 is above the bound of 110 that holds for a percent row, whatever the row's own
         // abs_max says.
         presetId = editPreset("Ch1.W1_T_drehzahl<.mW1_dreh>", 14, [](store::PresetRow& r) { r.Max = 150; });
       },
       "Tarvo/Tarvo.mdb", [&] { return static_cast<int>(presetId); }, "preset-out-of-bounds",
       "above 110, the bound of a percent row"},
      {"a second column's Max above its absolute bound",
       [&] {
         // The new Max is derived from the row's own bound, so the case still breaks the rule by 1
         // if the sample's abs_max changes.
         presetId = editPreset("Ch1.W3_T_drehzahl<.mW3_dreh_zs>", 2,
                               [](store::PresetRow& r) { r.Max = *r.abs_max + 1; });
       },
       "Tarvo/Tarvo.mdb", [&] { return static_cast<int>(presetId); }, "preset-out-of-bounds",
       "is above abs_max"},
      {"a preset file without the machine index",
       [&] {
         const std::string db = at("Tarvo/Tarvo.mdb").string();
         // The sample must have the index at first and lack it at the end; otherwise the case
         // would test nothing.
         ASSERT_TRUE(store::hasMachineIndex(db));
         std::vector<store::PresetRow> rows;
         // The rows are copied into memory before the file is removed, then appended to a newly
         // created database. The presets stay the same and only the index is gone.
         for (const auto& [id, r] : store::readPresets(db)) rows.push_back(r);
         std::filesystem::remove(db);
         store::createPresetDatabase(db);
         store::appendPresets(db, rows);
         ASSERT_FALSE(store::hasMachineIndex(db));
       },
       "Tarvo/Tarvo.mdb", [] { return 0; }, "preset-without-index", "reads the whole table"},
      {"a bad line of the items",
       [&] { edit(items, "parameter<.maschinenbez_3> = \"W3\"", "parameter<.maschinenbez_3> = W3"); },
       "Runtime/items.txt", [&] { return lineOf(items, "maschinenbez_3> = W3"); }, "items-line", "not JSON"},
      {"a bad line of the users", [&] { writeAll(users, "# name level hash\nanna 12 $argon2id$v=19$x\n"); },
       "Runtime/users.txt", [] { return 2; }, "users-line", "nobody can log in"},
      {"a bad line of the channels", [&] { edit(channels, "port = 5020", "port = 70000"); },
       "Runtime/channels.txt", [&] { return lineOf(channels, "port = 70000"); }, "channels-line", "refused"},
  };
  // The untouched copy lies beside the panel folder, not in it, so the remove_all in the loop does
  // not delete it.
  const std::filesystem::path sample = panel_.parent_path() / "sample";
  std::filesystem::copy(panel_, sample, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, files deleted by an earlier case included, so mistakes do
    // not add up.
    std::filesystem::remove_all(panel_);
    std::filesystem::copy(sample, panel_, std::filesystem::copy_options::recursive);
    c.breakIt();
    // Asked for only now, because lineOf searches the changed file and `presetId` is set by the
    // change.
    const int line = c.line();
    ASSERT_TRUE(line > 0 || c.kind == "text-missing" || c.kind == "missing-picture" ||
                c.kind == "preset-without-index");
    const CheckRun r = check(c.more);
    EXPECT_EQ(r.status, 1) << r.out;
    ASSERT_FALSE(r.found.empty()) << r.out;
    // The mistake is found where it is, and nothing else is.
    const Found& f = r.found.front();
    EXPECT_EQ(f.file, c.file) << r.out;
    EXPECT_EQ(f.line, line) << r.out;
    EXPECT_EQ(f.kind, c.kind) << r.out;
    // The two texts are joined because some cases expect words from the description and others
    // from the part that says what happens instead.
    EXPECT_THAT(f.what + "; " + f.instead, HasSubstr(c.says)) << r.out;
    // Findings of the kind unknown-item are left out of the count, since a broken line can make
    // any number of items unknown. What remains must match `inTheFile` exactly.
    EXPECT_EQ(std::count_if(r.found.begin(), r.found.end(),
                            [&](const Found& o) { return o.file == c.file && o.kind != "unknown-item"; }),
              c.inTheFile)
        << r.out;
    // A finding elsewhere is accepted only if it names no file or is an unknown item; one in
    // another file of another kind fails the case.
    for (const Found& other : r.found) {
      // What follows from it on the page (reports, items it leaves out) may come along.
      EXPECT_TRUE(other.file == c.file || other.file.empty() || other.kind == "unknown-item")
          << "an unrelated finding: " << r.out;
    }
  }
}

TEST_F(ProjectCheckTest, EveryBadLineIsListedOnceAndRepeatsAreCounted) {
  // Three bad lines of the users and three of the channels: each once.
  writeAll(
      at("Runtime/users.txt"),
      "anna 5 $argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g\nben 55 $argon2id$v=19$b\ncarl 2 plain\n"
      "anna 3 $argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g\n");
  const std::filesystem::path channels = at("Runtime/channels.txt");
  // All three edits stay within their lines, so they do not shift the line numbers of one another.
  edit(channels, "port = 5020", "port = 0");
  edit(channels, "int16[16]", "int17[16]");
  edit(channels, "unit = 1", "unit = 256");
  // The same missing file is met once for each of the two machines, which must give one finding
  // with a count of 2 and not two findings.
  std::filesystem::remove(at("Standard/F_trend.wmf"));  // machines 2 and 3 offer key 5
  const CheckRun r = check("--all");
  EXPECT_EQ(r.status, 1);
  std::vector<int> userLines;
  std::vector<int> channelLines;
  for (const Found& f : r.found) {
    if (f.kind == "users-line") userLines.push_back(f.line);
    if (f.kind == "channels-line") channelLines.push_back(f.line);
    if (f.kind == "missing-picture") {
      EXPECT_EQ(f.count, 2) << r.out;
    }
  }
  EXPECT_EQ(userLines, (std::vector<int>{2, 3, 4})) << r.out;
  // The expected lines are looked up in the edited file, in the order in which the check must
  // report them.
  EXPECT_EQ(channelLines, (std::vector<int>{lineOf(channels, "port = 0"), lineOf(channels, "unit = 256"),
                                            lineOf(channels, "int17")}))
      << r.out;

  // With the controller asked for, the refused link is one finding, not a
  // report for every item it would have served.
  const CheckRun link = check("--controller");
  EXPECT_EQ(link.status, 1) << link.out;
  // Holds for every finding of the run: a refused link must not be followed by a report for each
  // item.
  for (const Found& f : link.found) EXPECT_NE(f.kind, "report") << link.out;
  EXPECT_THAT(link.out, HasSubstr("\"kind\":\"link-refused\""));
}

TEST_F(ProjectCheckTest, ACheckThatCannotRunSaysSoWithExitTwo) {
  // A controller on a port where nothing listens (port 1 of loopback needs
  // rights no test has).
  edit(at("Runtime/channels.txt"), "port = 5020", "port = 1");
  const CheckRun noController = check("--controller");
  // Exit 2 is kept apart from 1: with 1 the check ran and found mistakes, with 2 it could not be
  // carried out, so CI does not take an unreachable controller for a broken project.
  EXPECT_EQ(noController.status, 2) << noController.out;
  EXPECT_THAT(noController.out, HasSubstr("could not run: the controller did not answer"));

  // The same unreachable controller, now with a screenshot asked for. The run must fail with one
  // plain sentence and not with the reports that the missing values would cause.
  const auto shot =
      tarvo::test::runCommand("'" + panelBinary().string() + "' --controller --panel '" + panel_.string() +
                              "' --screenshot '" + (panel_ / "x.png").string() + "'");
  EXPECT_EQ(shot.status, 2) << shot.out;
  EXPECT_THAT(shot.out, HasSubstr("the picture shows no machine values"));
  EXPECT_THAT(shot.out, ::testing::Not(HasSubstr("report:")));

  // A module that cannot be loaded, and below it a panel folder that does not exist, also count as
  // a check that could not run.
  const auto noModule = tarvo::test::runCommand("'" + panelBinary().string() + "' --check --panel '" +
                                                panel_.string() + "' --module /nonexistent/Tarvo.so");
  EXPECT_EQ(noModule.status, 2) << noModule.out;
  const auto noPanel =
      tarvo::test::runCommand("'" + panelBinary().string() + "' --check --panel /nonexistent");
  EXPECT_EQ(noPanel.status, 2) << noPanel.out;
}

}  // namespace
}  // namespace panel::host::testing
