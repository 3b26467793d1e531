/*
 * Checks loading INI files into the line buffer of a Module and looking up entries in it, with
 * real files on disk and a fake platform that records messages and error reports. OpenIni takes
 * the buffer into use, replaces its lines and stores the file name; FindeIniEintrag and the typed
 * InputIni functions then search those lines. CloseIni only releases the buffer, so lookups keep
 * working after it, but a new open needs it first. A file that is not there leads at most to a
 * message, whereas a file over a limit raises an error that the caller's Procedure step reports.
 */
#include "tarvo/config/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "tarvo/services/procedure.h"
#include "tarvo/state/module.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the process and the test so that parallel runs do
// not meet, and makes it the base against which the fake environment resolves names.
class Ini : public ::testing::Test {
 protected:
  Ini() {
    ordner = fs::temp_directory_path() / ("tarvo_ini_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner);
    fs::create_directories(ordner / "Tarvo");
    plattform.environment->base = ordner.string();
  }
  ~Ini() override { fs::remove_all(ordner); }

  std::string schreibe(const std::string& bytes, const std::string& name = "Tarvo/Tarvo.ini") {
    const fs::path p = ordner / name;
    // Binary mode keeps the line ends and bytes exactly as the test spells them. The stream is a
    // temporary, closed at the end of this statement, so the file is complete before OpenIni reads
    // it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Loads the bytes as the control's INI file and closes the buffer again:
  // lookups still search the last loaded lines.
  void lade(const std::string& bytes) {
    // A failed ASSERT leaves only this helper: the calling test runs on, with the buffer not
    // closed.
    ASSERT_TRUE(OpenIni(modul, schreibe(bytes), false, false));
    CloseIni(modul);
  }
  std::vector<std::string> zeilen() const {
    // Lines are stored from index 1, so a file of two lines occupies elements 1 and 2, and element
    // 0 is left out.
    return {modul.IniZeilen.begin() + 1, modul.IniZeilen.begin() + 1 + modul.IniZeilenAnzahl};
  }

  fs::path ordner;
  FakePlattform plattform;
  Module modul{plattform};
};

TEST_F(Ini, SectionsAndEntriesMatchAsTheFileIsWritten) {
  struct Fall {
    const char* was;
    std::string datei;
    const char* sektion;
    const char* eintrag;
    std::string wert;  // expected value
    bool gefunden;
  };
  // A header counts only if the bracket is the first character and nothing follows the closing
  // one; an entry only if its name starts the line with = directly behind it. That is why F1 does
  // not match "F10=TRUE" and "F3 =abc" is not found. Names are compared without regard to case,
  // values are returned untouched.
  const std::vector<Fall> faelle = {
      {"header letter case", "[machine1]\r\nF3=abc\r\n", "Machine1", "F3", "abc", true},
      {"blanks inside the brackets", "[ Machine1 ]\r\nF3=abc\r\n", "Machine1", "F3", "", false},
      {"comment after the header", "[Machine1] ; keys\r\nF3=abc\r\n", "Machine1", "F3", "", false},
      {"blank before the header", " [Machine1]\r\nF3=abc\r\n", "Machine1", "F3", "", false},
      {"entry letter case", "[M]\r\nf3=abc\r\n", "M", "F3", "abc", true},
      {"blank before =", "[M]\r\nF3 =abc\r\n", "M", "F3", "", false},
      {"F1 is not F10", "[M]\r\nF10=TRUE\r\n", "M", "F1", "", false},
      {"empty value is found", "[M]\r\nF3=\r\n", "M", "F3", "", true},
      {"value untrimmed, case kept", "[M]\r\nF3= Bild_a \r\n", "M", "F3", " Bild_a ", true},
      {"value keeps later = signs", "[M]\r\nF3=a=b\r\n", "M", "F3", "a=b", true},
      {"entry above the first header", "F3=x\r\n[M]\r\n", "M", "F3", "", false},
      {"only the first header of a name", "[M]\r\nF1=a\r\n[M]\r\nF3=b\r\n", "M", "F3", "", false},
      {"first matching line wins", "[M]\r\nF3=a\r\nF3=b\r\n", "M", "F3", "a", true},
      {"section ends at any line beginning with [", "[M]\r\n[x\r\nF3=a\r\n", "M", "F3", "", false},
      {"next section's entries are not the section's", "[A]\r\n[M]\r\nF3=m\r\n", "A", "F3", "", false},
      {"other lines are skipped", "[M]\r\n; note\r\n\r\nrubbish\r\nF3=a\r\n", "M", "F3", "a", true},
      {"last line without line end", "[M]\r\nF3=a", "M", "F3", "a", true},
      {"letters beyond ASCII upper-cased", "[Größe]\r\nMaß=1\r\n", "GRÖßE", "MAß", "1", true},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    lade(f.datei);
    plattform.messages.texts.clear();
    EXPECT_EQ(FindeIniEintrag(modul, f.sektion, f.eintrag, true), f.wert);
    // An empty value and a missing entry both return "", so the message is what tells them apart:
    // "F3=" gives none, "F3 =abc" gives one.
    if (f.gefunden) {
      EXPECT_TRUE(plattform.messages.texts.empty());
    } else {
      EXPECT_EQ(plattform.messages.texts,
                std::vector<std::string>{std::string("Section [") + f.sektion + "] or Entry '" + f.eintrag +
                                         "' in file '" + modul.IniDateiName + "' not found"});
    }
  }
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(Ini, BooleanIsTrueOnlyForTheWordTrue) {
  const std::vector<std::pair<std::string, bool>> faelle = {
      {"true", true}, {"True", true},   {"TRUE", true},   {"-1", false},    {"1", false},
      {"yes", false}, {" TRUE", false}, {"TRUE ", false}, {"FALSE", false}, {"", false},
  };
  // Letter case is ignored, but the value is compared whole and untrimmed: " TRUE" with its blank
  // is false, and so are the numbers 1 and -1.
  for (const auto& [wert, erwartet] : faelle) {
    SCOPED_TRACE("value '" + wert + "'");
    lade("[Fusszeile]\r\nF1=" + wert + "\r\n");
    EXPECT_EQ(InputIniBoolean(modul, "Fusszeile", "F1", false), erwartet);
  }
  lade("[Fusszeile]\r\n");
  EXPECT_FALSE(InputIniBoolean(modul, "Fusszeile", "F1", false)) << "a missing entry";
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_EQ(InputIniString(modul, "Fusszeile", "F1", true), "");
  EXPECT_EQ(plattform.messages.texts.size(), 1U);
}

TEST_F(Ini, AMissingFileIsNotFoundAndTheBufferStaysInUseWithoutLines) {
  lade("[M]\r\nF3=a\r\n");
  const std::string fehlt = (ordner / "Tarvo" / "Fehlt.ini").string();

  EXPECT_FALSE(OpenIni(modul, fehlt, false, false));
  EXPECT_TRUE(plattform.messages.texts.empty());
  // The buffer counts as in use even though the open returned false, so CloseIni is due after a
  // file that was not found as well. Without it the next open would be refused.
  EXPECT_TRUE(modul.IniGeladen);
  EXPECT_EQ(modul.IniZeilenAnzahl, 0);
  EXPECT_EQ(modul.IniDateiName, fehlt);
  EXPECT_EQ(FindeIniEintrag(modul, "M", "F3", false), "") << "the earlier file's lines are gone";
  CloseIni(modul);

  EXPECT_FALSE(OpenIni(modul, fehlt, false, true));
  EXPECT_EQ(plattform.messages.texts, std::vector<std::string>{"File '" + fehlt + "' not found"});
  CloseIni(modul);

  // A folder cannot be read as a file either.
  EXPECT_FALSE(OpenIni(modul, (ordner / "Tarvo").string(), false, false));
  CloseIni(modul);
  EXPECT_TRUE(plattform.reports.empty()) << "a file that is not there is not an error report";
}

TEST_F(Ini, ASecondOpenBeforeCloseReadsNothing) {
  const std::string a = schreibe("[M]\r\nF3=a\r\n", "Tarvo/A.ini");
  const std::string b = schreibe("[M]\r\nF3=b\r\n", "Tarvo/B.ini");
  ASSERT_TRUE(OpenIni(modul, a, false, false));
  // The refused open still has effects: it drops the lines of A.ini and takes over the name of
  // B.ini. One CloseIni is enough afterwards, as the flag does not count opens.
  EXPECT_FALSE(OpenIni(modul, b, false, true));
  EXPECT_EQ(modul.IniZeilenAnzahl, 0);
  EXPECT_EQ(modul.IniDateiName, b);
  EXPECT_TRUE(modul.IniGeladen);
  EXPECT_TRUE(plattform.messages.texts.empty()) << "a refused load is not a missing file";
  CloseIni(modul);
  EXPECT_FALSE(modul.IniGeladen);
  ASSERT_TRUE(OpenIni(modul, b, false, false));
  EXPECT_EQ(FindeIniEintrag(modul, "M", "F3", false), "b");
}

TEST_F(Ini, EachOpenIsSearchedByItsOwnSections) {
  // Files of the same number of lines, their sections in other places.
  lade("[A]\r\nF1=a\r\n[B]\r\nF1=b\r\n");
  EXPECT_EQ(FindeIniEintrag(modul, "B", "F1", false), "b");
  lade("[B]\r\nF1=x\r\n[A]\r\nF2=y\r\n");
  EXPECT_EQ(FindeIniEintrag(modul, "B", "F1", false), "x");
  EXPECT_EQ(FindeIniEintrag(modul, "A", "F1", false), "");
  EXPECT_EQ(FindeIniEintrag(modul, "A", "F2", false), "y");
  // A refused second open leaves no lines to find anything in.
  ASSERT_TRUE(OpenIni(modul, schreibe("[A]\r\nF1=a\r\n"), false, false));
  EXPECT_EQ(FindeIniEintrag(modul, "A", "F1", false), "a");
  EXPECT_FALSE(OpenIni(modul, schreibe("[A]\r\nF1=a\r\n"), false, false));
  EXPECT_EQ(FindeIniEintrag(modul, "A", "F1", false), "");
  CloseIni(modul);
}

TEST_F(Ini, LookupsIgnoreTheInUseFlag) {
  EXPECT_EQ(FindeIniEintrag(modul, "M", "F3", false), "") << "nothing before any open";
  ASSERT_TRUE(OpenIni(modul, schreibe("[M]\r\nF3=a\r\n"), false, false));
  CloseIni(modul);
  EXPECT_EQ(FindeIniEintrag(modul, "M", "F3", false), "a");
}

TEST_F(Ini, TheNameIsResolvedThroughTheEnvironment) {
  const std::string pfad = schreibe("[M]\r\nF3=a\r\n");
  // The third argument asks for the name to be resolved: the relative name with its backslash
  // becomes the full path below the base folder, and that path is what IniDateiName holds.
  ASSERT_TRUE(OpenIni(modul, "Tarvo\\Tarvo.ini", true, false));
  EXPECT_EQ(modul.IniDateiName, pfad);
  EXPECT_EQ(FindeIniEintrag(modul, "M", "F3", false), "a");
  CloseIni(modul);

  // An environment that fails is reported; the previous name is not reused.
  plattform.environment->failing.insert("VollerPfad");
  EXPECT_FALSE(OpenIni(modul, "Tarvo\\Tarvo.ini", true, false));
  EXPECT_EQ(modul.IniDateiName, "");
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"OpenIni"});
}

TEST_F(Ini, FiveThousandLinesLoadAndTheNextLineFailsTheCaller) {
  std::string datei = "[M]\r\n";
  for (int i = 2; i < kIniMaxZeilen; ++i) datei += "X" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  datei += "LAST=5000";  // line 5000, without a line end
  ASSERT_TRUE(OpenIni(modul, schreibe(datei), false, false));
  EXPECT_EQ(modul.IniZeilenAnzahl, kIniMaxZeilen);
  EXPECT_EQ(FindeIniEintrag(modul, "M", "LAST", false), "5000");
  CloseIni(modul);

  // Line 5001 is read with trapping off: the caller's step reports it.
  datei += "\r\nOVER=1";
  const std::string pfad = schreibe(datei);
  // Starts as true so that a returned false would be noticed; the value survives only because the
  // error leaves the step before the assignment.
  bool ergebnis = true;
  Procedure p{modul, "UserControl_Show"};
  // OpenIni lets this error pass to its caller. The step catches it and reports it under the name
  // given to the Procedure, so the report reads UserControl_Show and not OpenIni.
  p.step([&] { ergebnis = OpenIni(modul, pfad, false, false); });
  EXPECT_TRUE(ergebnis) << "the assignment never happened";
  EXPECT_EQ(plattform.reportNames(), std::vector<std::string>{"UserControl_Show"});
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reports[0].number, 9.0);
  EXPECT_EQ(modul.IniZeilenAnzahl, 0);
  // Unlike a file that is not found, which keeps the buffer in use until CloseIni.
  EXPECT_FALSE(modul.IniGeladen) << "a failed load leaves the buffer free for the next open";
  EXPECT_TRUE(OpenIni(modul, schreibe("[M]\r\nF3=a\r\n"), false, false));
}

TEST_F(Ini, AFifoIsNotFoundAtOnceAndAFileAboveTheSizeLimitFailsTheCaller) {
  // A FIFO without a writer: opened in the ordinary way it waits for ever.
  const std::string fifo = (ordner / "Tarvo" / "Fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(OpenIni(modul, fifo, false, true));
  EXPECT_EQ(plattform.messages.texts, std::vector<std::string>{"File '" + fifo + "' not found"});
  CloseIni(modul);

  // Above the limit without a single line end: not read whole, the caller's
  // step reports it as it does a 5001st line.
  const std::string gross = schreibe(std::string(kIniMaxBytes + 1, 'x'));
  Procedure p{modul, "UserControl_Show"};
  p.step([&] { (void)OpenIni(modul, gross, false, false); });
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reports[0].number, 9.0);
  EXPECT_NE(plattform.reports[0].description.find("larger than 4194304 bytes"), std::string::npos)
      << plattform.reports[0].description;
  EXPECT_EQ(modul.IniZeilenAnzahl, 0);
  EXPECT_FALSE(modul.IniGeladen);
}

TEST_F(Ini, LineEndsAndEncodings) {
  struct Fall {
    const char* was;
    std::string datei;
    std::vector<std::string> zeilen;
  };
  // Without a byte-order mark, text that is not valid UTF-8 is read as Windows-1252, so the byte
  // E4 becomes ä. With the mark it stays UTF-8 and a bad byte becomes U+FFFD. In the mixed case
  // the LF after CR LF and the second CR in a row each end an empty line. Some literals are split
  // because a hex escape would swallow a following e or F, and the NUL case passes its length
  // because a plain literal would end there.
  const std::vector<Fall> faelle = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed, empty lines kept", "a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
      {"empty file", "", {}},
      {"a NUL stays a character", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[M]\r\nF=\xC3\xA4", {"[M]", "F=\xC3\xA4"}},
      {"UTF-8 without byte-order mark",
       "F=Gr\xC3\xB6\xC3\x9F"
       "e",
       {"F=Gr\xC3\xB6\xC3\x9F"
        "e"}},
      {"Windows-1252", "F=\xE4rger \x80\x9F", {"F=\xC3\xA4rger \xE2\x82\xAC\xC5\xB8"}},
      {"bad bytes after a byte-order mark",
       "\xEF\xBB\xBF"
       "F=\xFF",
       {"F=\xEF\xBF\xBD"}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.was);
    lade(f.datei);
    EXPECT_EQ(zeilen(), f.zeilen);
  }
}

TEST(IniText, UpperCaseKeepsTheByteLength) {
  // ÿ turns from C3 BF into C5 B8, still two bytes. The division sign C3 B7 lies among the
  // lower-case letters of that block but is no letter, so it must stay.
  EXPECT_EQ(UCase("abc\xC3\xA4\xC3\xBF\xC5\xA1\xC3\xB7"), "ABC\xC3\x84\xC5\xB8\xC5\xA0\xC3\xB7");
  EXPECT_EQ(UCase("\xC3"), "\xC3") << "a cut sequence stays as it is";
}

}  // namespace
}  // namespace tarvo::test
