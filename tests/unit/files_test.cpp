/*
 * Checks how relative panel names become full names, pictures and the module's own name, and how
 * failures on the way are told. HoleDateiNamen and LadeBild resolve a name through the platform's
 * environment, and HoleOCXNamen cuts its name out of what modulDatei returns. Two channels are
 * kept apart throughout: messages are what the user sees, reports record failures by the name of
 * the function. Most tests use real files in a scratch folder, and some swap in an environment or
 * platform that refuses or fails.
 */
#include "tarvo/services/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "support/scratch_folder.h"

namespace tarvo::test {
namespace {

class Files : public TarvoFixture {
 protected:
  // The folder member is constructed before this body runs, so its name can already be handed to
  // the environment.
  Files() { plattform.environment->base = panel.base(); }
  ScratchFolder panel;
};

TEST_F(Files, HoleDateiNamenOfAnExistingFileGivesTheResolvedNameUnchanged) {
  const std::string voll = panel.write("Tarvo\\Tarvo.mdb", "x");
  EXPECT_EQ(HoleDateiNamen(modul, "Tarvo\\Tarvo.mdb"), voll);
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Files, HoleDateiNamenOfAFolderAHiddenOrAMissingFileShowsTheMessageAndGivesEmpty) {
  panel.folder("Tarvo\\Tarvo.mdb");
  // The leading dot makes the file hidden; it exists but is treated like a missing one.
  panel.write("Tarvo\\.Tarvo.mdb", "x");
  for (const std::string name : {"Tarvo\\Tarvo.mdb", "Tarvo\\.Tarvo.mdb", "Tarvo\\Missing.mdb"}) {
    SCOPED_TRACE(name);
    plattform.messages.texts.clear();
    EXPECT_EQ(HoleDateiNamen(modul, name), "");
    ASSERT_EQ(plattform.messages.texts.size(), 1U);
    // The message names the full path with "/", not the relative name that was passed in.
    EXPECT_EQ(plattform.messages.texts[0], "File '" + panel.full(name) + "' can not be loaded !");
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Files, HoleDateiNamenWithAFailingEnvironmentReportsAndFindsNoFile) {
  // Resolving the name fails, which gives a report. The function then goes on with an empty name,
  // finds no file and shows the message with nothing between the quotes.
  plattform.environment->failing = {"VollerPfad"};
  EXPECT_EQ(HoleDateiNamen(modul, "Tarvo\\Tarvo.mdb"), "");
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"HoleDateiNamen"});
  EXPECT_EQ(plattform.messages.texts, std::vector<std::string>{"File '' can not be loaded !"});
}

// An environment that refuses names leading out of the panel folder, as the
// panel's does: their full name is empty.
class AbweisendeUmgebung : public FakeUmgebung {
 public:
  using FakeUmgebung::FakeUmgebung;
  // Looks for ".." anywhere in the name, so a file such as "a..b" would be refused too. Refusing
  // means returning an empty name, not throwing.
  std::string VollerPfad(const std::string& name) override {
    if (name.find("..") != std::string::npos) return {};
    return FakeUmgebung::VollerPfad(name);
  }
};

TEST_F(Files, ARefusedNameIsNamedInTheMessagesAsItWasGiven) {
  plattform.environment = std::make_shared<AbweisendeUmgebung>(panel.base());
  EXPECT_EQ(HoleDateiNamen(modul, "..\\Tarvo\\Tarvo.mdb"), "");
  EXPECT_EQ(LadeBild(modul, "..\\Standard\\OK.wmf"), nullptr);
  // With no full name to show, the messages fall back to the given one, still with "\". A refusal
  // is not a failure, so nothing is reported.
  EXPECT_EQ(plattform.messages.texts,
            (std::vector<std::string>{"File '..\\Tarvo\\Tarvo.mdb' can not be loaded !",
                                      "Picture '..\\Standard\\OK.wmf' can not be loaded !"}));
  EXPECT_TRUE(plattform.reports.empty());
}

// An existence test that fails.
class KaputterTestPlattform : public FakePlattform {
 public:
  // Throws in place of an answer, so the caller learns neither that the file exists nor that it is
  // missing.
  bool ordinaryFileExists(const std::string& /*fullName*/) override {
    throw Failure(fehler::Geraet, "Device I/O error", "Dir");
  }
};

TEST(FilesExistenceTest, AFailingTestGoesOnAsIfTheFileExisted) {
  // The platform is declared before the module that refers to it and so outlives it. With no
  // folder set, names resolve below "/panel".
  KaputterTestPlattform plattform;
  Module modul{plattform};
  EXPECT_EQ(HoleDateiNamen(modul, "Tarvo\\Tarvo.mdb"), "/panel/Tarvo/Tarvo.mdb");
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"HoleDateiNamen"});
}

TEST_F(Files, LadeBildLoadsTheResolvedFile) {
  const std::string voll = panel.write("Tarvo\\Tarvo_800.bmp", "BM");
  const auto bild = LadeBild(modul, "Tarvo\\Tarvo_800.bmp");
  ASSERT_NE(bild, nullptr);
  // The picture keeps the resolved name it was loaded from, not the relative one.
  EXPECT_EQ(bild->fileName(), voll);
  EXPECT_TRUE(plattform.messages.texts.empty());
}

TEST_F(Files, LadeBildOfAMissingPictureShowsItsMessageOnceAndNeverReports) {
  EXPECT_EQ(LadeBild(modul, "Tarvo\\Tarvo_1024.bmp"), nullptr);
  EXPECT_EQ(
      plattform.messages.texts,
      std::vector<std::string>{"Picture '" + panel.full("Tarvo\\Tarvo_1024.bmp") + "' can not be loaded !"});
  EXPECT_TRUE(plattform.reports.empty());
  // A missing picture is an ordinary case for the user: one message, but the error count stays at
  // 0.
  EXPECT_EQ(modul.ErrAnzahl, 0);
}

TEST_F(Files, LadeBildWithoutEnvironmentGivesNoPictureNoMessageNoReport) {
  // Here the environment cannot be had at all. Unlike a missing picture this stays silent, and the
  // caller sees just the null result.
  plattform.environmentUnavailable = true;
  EXPECT_EQ(LadeBild(modul, "Tarvo\\Tarvo_1024.bmp"), nullptr);
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Files, HoleOCXNamenCutsFolderAndExtensionOnly) {
  struct Fall {
    const char* datei;
    const char* name;
  };
  // The dot in "panel.d" belongs to a folder and must not count as an extension. Of
  // "My.Control.so" just the last part goes, a name without an extension stays whole, and spaces
  // are kept.
  for (const Fall& f : {Fall{"/opt/panel/Tarvo.so", "Tarvo"}, Fall{"/opt/panel.d/Kessel.so", "Kessel"},
                        Fall{"Tarvo.so", "Tarvo"}, Fall{"/lib/My.Control.so", "My.Control"},
                        Fall{"/lib/Tarvo", "Tarvo"}, Fall{"/lib/ Tarvo X.so", " Tarvo X"}}) {
    SCOPED_TRACE(f.datei);
    const std::string datei = f.datei;
    // The lambda holds its own copy of the string, so it does not depend on the loop's variable.
    modul.modulDatei = [datei] { return datei; };
    EXPECT_EQ(HoleOCXNamen(modul), f.name);
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Files, HoleOCXNamenReportsAndGivesEmptyWhenTheModuleIsUnknown) {
  modul.modulDatei = []() -> std::string { throw Failure(fehler::DateiFehlt, {}, "XTarvo"); };
  EXPECT_EQ(HoleOCXNamen(modul), "");
  // No function set at all ends like one that throws: an empty name and a report, hence two
  // reports in the end.
  modul.modulDatei = nullptr;
  EXPECT_EQ(HoleOCXNamen(modul), "");
  EXPECT_EQ(plattform.reportNames(), (std::vector<std::string>{"HoleOCXNamen", "HoleOCXNamen"}));
}

}  // namespace
}  // namespace tarvo::test
