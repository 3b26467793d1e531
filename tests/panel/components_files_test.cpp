// The environment's names over the panel folder and the error server's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components_support.h"
#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/json/json.h"
#include "tarvo/platform/host.h"

namespace panel::test {
namespace {

namespace fs = std::filesystem;

// Two scratch folders per test: the panel folder that env resolves names in, and one outside it
// that no resolved name may reach. The tests add files and links and then ask VollerPfad for a
// path: a name that stays inside comes back in its spelling on disk, a refused one as an empty
// string.
class EnvironmentTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so env exists before these files do. The lookups
  // have to read the folder as it is at the time of the call.
  EnvironmentTest() {
    folder.write("Parameter/Program.ini", "[Machine1]\r\n");
    folder.write("Tarvo/Tarvo.ini", "");
    folder.write("Standard/F_Exit_1280.gif", "");
  }
  ScratchFolder folder;
  ScratchFolder outside;
  // Has to stay below folder, because members are built in the order of their declaration and this
  // one takes folder's path.
  family::Environment env{folder.path()};
};

TEST_F(EnvironmentTest, RelativeNamesFindTheirFilesInAnyLetterCase) {
  struct Case {
    const char* name;
    const char* expected;  // relative to the panel folder
  };
  // Both separators are accepted, and each part that exists takes its spelling on disk. From the
  // first missing part on, the name is kept as given: in tarvo\Neu\x.ini the folder becomes Tarvo,
  // while Neu/x.ini stays as written.
  const Case cases[] = {
      {"Parameter\\Program.ini", "Parameter/Program.ini"},
      {"PARAMETER\\program.INI", "Parameter/Program.ini"},
      {"tarvo/tarvo.ini", "Tarvo/Tarvo.ini"},
      {"Standard\\f_exit_1280.GIF", "Standard/F_Exit_1280.gif"},
      {".\\Tarvo\\Tarvo.ini", "Tarvo/Tarvo.ini"},
      {"Tarvo\\Tarvo.mdb", "Tarvo/Tarvo.mdb"},  // missing: the name as given, inside
      {"tarvo\\Neu\\x.ini", "Tarvo/Neu/x.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env.VollerPfad(c.name), (folder.path() / c.expected).string());
    EXPECT_EQ(env.VollerPfad(c.name), env.VollerPfad(c.name));
  }
}

// Needs a file system that tells letter cases apart, since the three files differ in nothing else.
// No file is spelled oK.wmf, so the first in byte order wins: OK.WMF comes before Ok.wmf and
// ok.wmf, as capitals sort before small letters. An exact match such as ok.wmf goes before that
// order.
TEST_F(EnvironmentTest, NamesDifferingOnlyInCaseResolveToTheFirstInNameOrder) {
  folder.write("Standard/ok.wmf", "");
  folder.write("Standard/OK.WMF", "");
  folder.write("Standard/Ok.wmf", "");
  EXPECT_EQ(env.VollerPfad("Standard\\oK.wmf"), (folder.path() / "Standard" / "OK.WMF").string());
  EXPECT_EQ(env.VollerPfad("Standard\\ok.wmf"), (folder.path() / "Standard" / "ok.wmf").string());
}

TEST_F(EnvironmentTest, NoNameLeavesThePanelFolder) {
  outside.write("secret.ini", "[Machine1]\r\n");
  // A link that lies in the panel folder but leads out of it: every part of Link\secret.ini looks
  // as if it were inside until the link is followed.
  fs::create_directory_symlink(outside.path(), folder.path() / "Link");
  const std::string secret = (outside.path() / "secret.ini").string();
  const std::string up = "..\\" + outside.path().filename().string() + "\\secret.ini";
  // The ways out: climbing at the start or in the middle of a name, an absolute path, a drive
  // letter, a leading backslash and the link, also in another letter case and for a file that does
  // not exist yet. The empty name and a bare .. name no file and are refused as well.
  for (const std::string& name :
       {up, secret, std::string("Parameter\\..\\..\\x.ini"), std::string("C:\\x.ini"), std::string("\\x.ini"),
        std::string("Link\\secret.ini"), std::string("link\\SECRET.ini"), std::string("Link\\new.ini"),
        std::string(""), std::string("..")}) {
    SCOPED_TRACE(name);
    const std::string full = env.VollerPfad(name);
    // Refused: no name at all, so nothing of it reaches the file system.
    EXPECT_TRUE(full.empty()) << full;
    // With an error code the calls below report a failure instead of throwing, so the checks on an
    // empty path run to their end.
    std::error_code ec;
    EXPECT_FALSE(fs::exists(full, ec)) << full;
    EXPECT_NE(fs::weakly_canonical(full, ec), fs::weakly_canonical(secret, ec));
  }
}

TEST_F(EnvironmentTest, ARefusedNameNeverNamesAFileEvenOneMadeForIt) {
  // The refused names once resolved to one fixed hidden name inside the
  // panel folder: a file made there took every refused load and save.
  folder.write(".refused/\x01", "[Machine1]\r\nTarvoFactor=7\r\n");
  for (const std::string name : {"..\\x.ini", "/etc/passwd", "C:\\x.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(env.VollerPfad(name), "");
  }
}

TEST_F(EnvironmentTest, LinksThatStayInsideAreFollowedOnEveryPart) {
  // Relative targets count from the folder that holds the link: Self leads back to the panel
  // folder itself and T to its Tarvo folder, so both stay inside.
  fs::create_directory_symlink(".", folder.path() / "Self");
  fs::create_directory_symlink("Tarvo", folder.path() / "T");
  struct Case {
    std::string name;
    std::string expected;  // relative to the panel folder
  };
  std::string deep;
  // 200 links in one name are more than the 40 Linux follows in a single path lookup. Handing the
  // whole name to the system would fail with too many links, so the parts have to be resolved step
  // by step.
  for (int i = 0; i < 200; ++i) deep += "self\\";
  const Case cases[] = {
      {"T\\Tarvo.ini", "T/Tarvo.ini"},
      {"self\\t\\tarvo.INI", "Self/T/Tarvo.ini"},
      {deep + "Tarvo\\Tarvo.ini",
       [] {
         // The result keeps the links' own names, in their spelling on disk, and does not replace
         // them by their targets. That is why Self/ stands here 200 times.
         std::string e;
         for (int i = 0; i < 200; ++i) e += "Self/";
         return e + "Tarvo/Tarvo.ini";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(env.VollerPfad(c.name), (folder.path() / c.expected).string());
  }
}

TEST_F(EnvironmentTest, AWayOutOfTheFolderAndBackInIsRefused) {
  // The part outside could be changed under the panel between the check and
  // the use.
  fs::create_directories(folder.path() / "Tarvo");
  // Out\back\Tarvo.ini goes from the panel folder to outside and through back into Tarvo again. It
  // ends at a file inside, so a check of the final target alone would accept it; every part on the
  // way has to be inside.
  fs::create_directory_symlink(folder.path() / "Tarvo", outside.path() / "back");
  fs::create_directory_symlink(outside.path(), folder.path() / "Out");
  EXPECT_EQ(env.VollerPfad("Out\\back\\Tarvo.ini"), "");
  EXPECT_EQ(env.VollerPfad("out\\BACK\\Tarvo.ini"), "");
}

TEST_F(EnvironmentTest, ALongNameOfManyPartsResolvesToItsPartsAsWritten) {
  // 50,000 parts, 100 KB: the parts that exist in another letter case take
  // their spelling on disk, the missing rest is kept as written.
  std::string name = "parameter\\";
  // Parameter is the only part that exists, so it alone changes its spelling; the As and x.ini are
  // expected as written.
  std::string expected = (folder.path() / "Parameter").string() + "/";
  for (int i = 0; i < 50000; ++i) {
    name += "A\\";
    expected += "A/";
  }
  name += "x.ini";
  expected += "x.ini";
  // The path is far above the 4096 bytes Linux takes in one call, so only the text is compared and
  // no file is opened with it.
  EXPECT_EQ(env.VollerPfad(name), expected);
}

TEST_F(EnvironmentTest, ALinkToAMissingFileOutsideIsNotFollowed) {
  // A link whose target does not exist yet: writing through it would create
  // the file outside the panel folder.
  fs::create_symlink(outside.path() / "planted.ini", folder.path() / "Tarvo" / "Neu.ini");
  fs::create_directory_symlink(outside.path() / "gone", folder.path() / "Gone");
  for (const std::string name : {"Tarvo\\Neu.ini", "tarvo\\neu.INI", "Gone\\x.ini"}) {
    SCOPED_TRACE(name);
    const std::string full = env.VollerPfad(name);
    // With an empty name the stream below cannot open, so its write creates nothing. With the
    // link's path it would create planted.ini outside.
    EXPECT_TRUE(full.empty()) << full;
    { std::ofstream(full) << "x"; }
    std::error_code ec;
    EXPECT_FALSE(fs::exists(outside.path() / "planted.ini", ec));
    EXPECT_TRUE(fs::is_empty(outside.path(), ec));
  }
}

// Without a settings file the permission is given. The file written next counts at the following
// call, with no reload in between, and setBedienfreigabe(true) then prevails over the 0 that was
// written there.
TEST_F(EnvironmentTest, EntryPermissionComesFromThePanelSettings) {
  EXPECT_TRUE(env.Bedienfreigabe());
  folder.write("Runtime/panel.ini", "[Panel]\nBedienfreigabe=0\n");
  EXPECT_FALSE(env.Bedienfreigabe());
  env.setBedienfreigabe(true);
  EXPECT_TRUE(env.Bedienfreigabe());
}

TEST(ErrorServerLog, EachReportIsOneFlushedLineAndCloseMeClosesTheFile) {
  ScratchFolder folder;
  errors::ErrorServer server(errors::ErrorServer::logFileOf(folder.path()));
  const fs::path log = folder.path() / "Log" / "errors.jsonl";
  double number = 13;
  std::string description = "Type mismatch", source = "Tarvo";
  server.ErrMessage(number, description, source, "###U:### ###B:false### ###F:0###WerteLesen", true);
  EXPECT_TRUE(server.fileOpen());
  // Readable at once, before any close.
  ASSERT_EQ(readLines(log).size(), 1u);
  number = 9;
  description = "Subscript out of range";
  server.ErrMessage(number, description, source, "###U:### ###B:false### ###F:0###TimerZyklus_Timer", false);
  server.CloseMe();
  EXPECT_FALSE(server.fileOpen());
  EXPECT_EQ(server.closedCount(), 1);
  // A report after CloseMe opens the file again and appends.
  server.ErrMessage(number, description, source, "###U:### ###B:false### ###F:0###WerteZykLesen", true);

  const auto lines = readLines(log);
  // Three reports with three different messages: each gets a line of its own, and none is counted
  // as a repeat of another.
  ASSERT_EQ(lines.size(), 3u);
  const auto first = json::parse(lines[0]);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->at("time").is_string());
  // This server runs on the real clock, so the time itself cannot be foreseen. Only the length of
  // the format with milliseconds is compared.
  EXPECT_EQ(first->at("time").get<std::string>().size(), std::string("2026-12-22T16:10:00.123Z").size());
  EXPECT_EQ(first->at("number"), json::Json(13));
  EXPECT_EQ(first->at("description"), json::Json("Type mismatch"));
  EXPECT_EQ(first->at("source"), json::Json("Tarvo"));
  EXPECT_EQ(first->at("message"), json::Json("###U:### ###B:false### ###F:0###WerteLesen"));
  EXPECT_EQ(first->at("first"), json::Json(true));
  EXPECT_EQ(json::parse(lines[1])->at("first"), json::Json(false));

  ASSERT_EQ(server.reports().size(), 3u);
  EXPECT_EQ(server.reports()[1].number, 9);
  // The procedure is the text after the ###F:0### mark at the end of the message.
  EXPECT_EQ(errors::procedureOf(server.reports()[1].message), "TimerZyklus_Timer");
  // clearLog empties the reports and sets the count of closings back to 0, but the count since the
  // start keeps its 3.
  server.clearLog();
  EXPECT_TRUE(server.reports().empty());
  EXPECT_EQ(server.closedCount(), 0);
  EXPECT_EQ(server.countSinceStart(), 3);
}

TEST(ErrorServerLog, ReportIsKeptWhenTheFileCannotBeWritten) {
  ScratchFolder folder;
  // A plain file named Log keeps the folder of that name from being made, so the log file cannot
  // be opened. The report still has to be held in memory and the reason kept in fileError.
  folder.write("Log", "a file where the folder should be");
  errors::ErrorServer server(errors::ErrorServer::logFileOf(folder.path()));
  double number = 5;
  std::string description = "x", source = "y";
  server.ErrMessage(number, description, source, "m", true);
  EXPECT_EQ(server.reports().size(), 1u);
  EXPECT_FALSE(server.fileError().empty());
}

}  // namespace
}  // namespace panel::test
