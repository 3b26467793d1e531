/*
 * Checks how an integer entry travels from an INI file to the caller, layer by layer. profilInt
 * finds and parses the entry in a text, LegacyProfileRead fetches that text from a file and keeps
 * it until the file changes, and LoadIniInteger resolves the file name, narrows the result to 16
 * bits and handles messages and error reports. A missing entry yields the caller's default, which
 * is mostly -1 here. In the last layer a result of -1 and a failure differ: -1 can be announced by
 * a message, a failure is reported and gives 0.
 */
#include "tarvo/config/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "support/scratch_folder.h"
#include "tarvo/platform/profile_read.h"
#include "tarvo/services/procedure.h"

namespace tarvo::test {
namespace {

using namespace std::string_literals;
using platform::LegacyProfileRead;
using platform::profilInt;

// The default -1 as it comes back from the unsigned 32-bit read.
constexpr std::uint32_t kMinusEins = 0xFFFFFFFFU;

struct WertFall {
  const char* zeile;  // the entry's line in [Machine1]
  std::uint32_t erwartet;
};

// Digits are taken up to the first character that does not fit, and the value wraps modulo 2^32:
// 4294967297 gives 1, and -4294967297 gives the same bits as -1. A value without leading digits,
// such as "abc" or "-", is 0 and not the default. One pair of enclosing quotes is removed before
// parsing.
TEST(ProfilInt, ValuesParseAsTheLegacyReadDid) {
  const std::vector<WertFall> faelle = {
      {"TarvoFactor=1", 1},
      {"TarvoFactor=+1", 1},
      {"TarvoFactor=-1", kMinusEins},
      {"TarvoFactor=65535", 65535},
      {"TarvoFactor=65536", 65536},
      {"TarvoFactor=40000", 40000},
      {"TarvoFactor=4294967295", kMinusEins},
      {"TarvoFactor=4294967296", 0},
      {"TarvoFactor=4294967297", 1},
      {"TarvoFactor=-4294967297", kMinusEins},
      {"TarvoFactor=102abc", 102},
      {"TarvoFactor=42A94967297", 42},
      {"TarvoFactor=B42", 0},
      {"TarvoFactor=abc", 0},
      {"TarvoFactor=-", 0},
      {"TarvoFactor=0x10", 16},
      {"TarvoFactor=0xfF", 255},
      {"TarvoFactor=-0x10", 0xFFFFFFF0U},
      {"TarvoFactor=0x", 0},
      {"TarvoFactor=0X10", 0},  // only the lower-case prefix reads as hexadecimal
      {"TarvoFactor=0b11", 0},
      {"TarvoFactor=010", 10},  // no octal: a leading zero is a decimal digit
      {"TarvoFactor=5 ; comment", 5},
      {"TarvoFactor=\"5\"", 5},
      {"TarvoFactor='7'", 7},
      {"TarvoFactor=\"", 0},
      {"  TarvoFactor  =   12  ", 12},
      {"\tTarvoFactor\t=\t13", 13},
      {"TarvoFactor=1=2", 1},
      {"TarvoFactor= 3 4", 3},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.zeile);
    const std::string inhalt = std::string("[Machine1]\r\n") + f.zeile + "\r\n";
    // The default is -1, so a row expecting 0 also proves that the entry was found.
    EXPECT_EQ(profilInt(inhalt, "Machine1", "TarvoFactor", -1), f.erwartet);
  }
}

// The content is a std::string and not a C string, because one case holds a NUL byte that would
// otherwise end the text early.
struct DateiFall {
  const char* name;
  std::string inhalt;
  std::uint32_t erwartet;
};

TEST(ProfilInt, FileStructureSectionsKeysAndLineEnds) {
  // An entry counts if it stands in the first section of the requested name. A later [machine1] is
  // not searched, even when the first one lacks the key. An entry whose value is empty, blank or a
  // pair of empty quotes is treated like a missing one. A line that begins with "[" but has no "]"
  // neither ends the section nor supplies the key, so the case with 5 and 6 yields 6.
  const std::vector<DateiFall> faelle = {
      {"empty text", "", kMinusEins},
      {"empty value gives the default", "[Machine1]\nTarvoFactor=\n", kMinusEins},
      {"blank value gives the default", "[Machine1]\nTarvoFactor=   \n", kMinusEins},
      {"empty quotes give the default", "[Machine1]\nTarvoFactor=\"\"\n", kMinusEins},
      {"entry without '='", "[Machine1]\nTarvoFactor\n", kMinusEins},
      {"missing section", "[Machine2]\nTarvoFactor=5\n", kMinusEins},
      {"missing key", "[Machine1]\nTarvoFactorX=5\nXTarvoFactor=6\n", kMinusEins},
      {"key of the next section", "[Machine1]\nA=1\n[Machine2]\nTarvoFactor=5\n", kMinusEins},
      {"key before any section", "TarvoFactor=5\n[Machine1]\nA=1\n", kMinusEins},
      {"commented key", "[Machine1]\n;TarvoFactor=5\n", kMinusEins},
      {"names without regard to case", "[MACHINE1]\ntarvofactor=5\n", 5},
      {"blanks inside the brackets", "[  Machine1 ]\nTarvoFactor=5\n", 5},
      {"text after the header", "[Machine1] ; first\nTarvoFactor=5\n", 5},
      {"first key wins", "[Machine1]\nTarvoFactor=5\nTarvoFactor=6\n", 5},
      {"only the first section of a name", "[Machine1]\nA=1\n[Machine2]\n[machine1]\nTarvoFactor=6\n",
       kMinusEins},
      {"CRLF", "[Machine0]\r\nTarvoFactor=9\r\n[Machine1]\r\nTarvoFactor=5\r\n", 5},
      {"bare CR", "[Machine0]\rTarvoFactor=9\r[Machine1]\rTarvoFactor=5\r", 5},
      {"bare LF", "[Machine0]\nTarvoFactor=9\n[Machine1]\nTarvoFactor=5\n", 5},
      {"mixed line ends", "[Machine0]\r\nTarvoFactor=9\r[Machine1]\nTarvoFactor=5", 5},
      {"last line without an end", "[Machine1]\nTarvoFactor=5", 5},
      {"empty lines and blanks", "\n\n  [Machine1]  \n\n   \nTarvoFactor=5\n\n", 5},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[Machine1]\nTarvoFactor=5\n", 5},
      {"header without closing bracket", "[Machine1]\n[TarvoFactor=5\nTarvoFactor=6\n", 6},
      {"NUL byte in another line", "[Machine1]\nA=\0x\nTarvoFactor=5\n"s, 5},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(profilInt(f.inhalt, "Machine1", "TarvoFactor", -1), f.erwartet);
  }
}

// The default is signed on the way in and unsigned on the way out, so -2 returns as 0xFFFFFFFE.
TEST(ProfilInt, RequestedNamesAreTrimmedAndTheDefaultComesBackAsUnsigned) {
  const std::string inhalt = "[Machine1]\nTarvoFactor=5\n";
  EXPECT_EQ(profilInt(inhalt, " Machine1 ", " TarvoFactor ", -1), 5U);
  EXPECT_EQ(profilInt(inhalt, "Machine1", "Missing", 7), 7U);
  EXPECT_EQ(profilInt(inhalt, "Machine1", "Missing", -2), 0xFFFFFFFEU);
}

TEST(LegacyProfileRead, MissingFileOrFolderGivesTheDefault) {
  ScratchFolder panel;
  LegacyProfileRead leser;
  const std::string datei = panel.write("Parameter\\Program.ini", "[Machine1]\r\nTarvoFactor=12\r\n");
  // The existing file is read first, which shows that the defaults below come from the names and
  // not from the reader.
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, datei), 12U);
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, datei + ".missing"), kMinusEins);
  // A folder can exist under the given name and still has no entries to offer.
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, panel.folder("Parameter\\Dir")),
            kMinusEins);
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, ""), kMinusEins);
}

TEST(LegacyProfileRead, AFileIsReadOnceForAllItsEntriesAndAgainWhenItChanged) {
  ScratchFolder panel;
  LegacyProfileRead leser;
  leser.timeStep = std::chrono::nanoseconds(0);
  const std::string datei = panel.write("Parameter\\Program.ini", "[Machine1]\r\nTarvoFactor=12\r\n");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, datei), 12U);
    EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "Tarvo2ndMachineNr", -1, datei), kMinusEins);
  }
  // Forty calls for two entries cost one read of the file. The entry that is missing is answered
  // from the kept text as well.
  EXPECT_EQ(leser.wholeReads(), 1U);
  // The same size, put in place by a rename as an editor does: another file.
  const std::string neu = panel.write("Parameter\\Program.new", "[Machine1]\r\nTarvoFactor=34\r\n");
  // 34 has as many digits as 12, so the size alone would not reveal the new content.
  std::filesystem::rename(neu, datei);
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, datei), 34U);
  // Written in place with another length.
  panel.write("Parameter\\Program.ini", "[Machine1]\r\nTarvoFactor=567\r\n");
  EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", -1, datei), 567U);
  // One read at the start, one after the rename and one after the rewrite.
  EXPECT_EQ(leser.wholeReads(), 3U);
}

// None of these names may be read to the end: opening a FIFO without a writer can block, /dev/zero
// has no end, and the large file exceeds the limit. The reader has to decide before reading, or
// the test would hang.
TEST(LegacyProfileRead, WhatIsNoUsableFileGivesTheDefaultAtOnceAndIsSaidOnce) {
  ScratchFolder panel;
  const std::string fifo = panel.full("Parameter\\Fifo.ini");
  // mkfifo does not create missing parent folders.
  std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The entry stands at the very start and the rest is filler, so a reader that took just the
  // first part would return 3 instead of the default 9.
  const std::string gross =
      panel.write("Parameter\\Gross.ini",
                  "[Machine1]\r\nTarvoFactor=3\r\n" + std::string(LegacyProfileRead::kFileLimit, ';'));
  struct Fall {
    std::string datei;
    std::string gesagt;
  };
  const std::vector<Fall> faelle = {
      {fifo, fifo + ": not read: not a regular file"},
      {"/dev/zero", "/dev/zero: not read: not a regular file"},
      {gross, gross + ": not read: larger than 1048576 bytes"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.datei);
    // A fresh reader per case starts without any problem already announced, so the count below
    // belongs to this file alone.
    LegacyProfileRead leser;
    std::vector<std::string> gesagt;
    leser.onProblem = [&](const std::string& text) { gesagt.push_back(text); };
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(leser.getPrivateProfileInt("Machine1", "TarvoFactor", 9, f.datei), 9U);
    // Three reads give the default three times but a single message.
    EXPECT_EQ(gesagt, std::vector<std::string>{f.gesagt});
  }
}

TEST(LegacyProfileRead, IsThePlatformsDefaultProfileRead) {
  // The cast gives null if the platform hands out another kind of profile read.
  FakePlattform plattform;
  EXPECT_NE(dynamic_cast<LegacyProfileRead*>(&plattform.profileRead()), nullptr);
}

// LoadIniInteger on a real file in a panel folder.
class LoadIniIntegerTest : public TarvoFixture {
 protected:
  // The panel folder becomes the base for relative names. The member is already constructed when
  // this body runs.
  LoadIniIntegerTest() { plattform.environment->base = panel.base(); }
  // The entries are placed under the section header, so a test passes just its lines and ends them
  // itself.
  void programmIni(const std::string& machine1) {
    panel.write("Parameter\\Program.ini", "[Machine1]\r\n" + machine1);
  }
  // Reads with name resolution switched on; meldung decides whether a result of -1 is announced.
  std::int16_t lies(const std::string& eintrag, bool meldung = false) {
    return LoadIniInteger(modul, "Machine1", eintrag, "Parameter\\Program.ini", true, meldung);
  }
  ScratchFolder panel;
};

// The unsigned 32-bit value is cut to its low 16 bits: 40000 becomes 40000 - 65536 = -25536, and
// -40000 becomes 25536. Values out of range are wrapped without a message or a report.
TEST_F(LoadIniIntegerTest, TakesTheLow16BitsAsASignedInteger) {
  programmIni(
      "A=65535\r\nB=65536\r\nC=40000\r\nD=32767\r\nE=-32768\r\nF=32768\r\nG=-1\r\nH=12\r\nI=4294967295\r\n"
      "J=-40000\r\n");
  struct Fall {
    const char* eintrag;
    std::int16_t erwartet;
  };
  for (const Fall& f : {Fall{"A", -1}, Fall{"B", 0}, Fall{"C", -25536}, Fall{"D", 32767}, Fall{"E", -32768},
                        Fall{"F", -32768}, Fall{"G", -1}, Fall{"H", 12}, Fall{"I", -1}, Fall{"J", 25536}}) {
    SCOPED_TRACE(f.eintrag);
    EXPECT_EQ(lies(f.eintrag), f.erwartet);
  }
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_TRUE(plattform.reports.empty());
}

TEST_F(LoadIniIntegerTest, MissingFileSectionOrEntryGivesMinusOneSilently) {
  // The file is not written until the next line, so this call meets a missing file.
  EXPECT_EQ(lies("TarvoFactor"), -1) << "no file";
  programmIni("Other=5\r\n");
  EXPECT_EQ(lies("TarvoFactor"), -1) << "no entry";
  EXPECT_EQ(LoadIniInteger(modul, "Machine9", "Other", "Parameter\\Program.ini", true, false), -1)
      << "no section";
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_TRUE(plattform.reports.empty());
}

// The message depends on the result and not on whether the entry exists. "Wrapped" is present but
// 65535 narrows to -1, so it is announced like the missing entry, whereas 0 stays silent. The text
// names the file as the caller passed it, without the panel folder.
TEST_F(LoadIniIntegerTest, WithTheMessageAMinusOneIsAnnouncedWithTheNameAsPassed) {
  programmIni("Wrapped=65535\r\nMinus=-1\r\nZero=0\r\n");
  EXPECT_EQ(lies("TarvoFactor", true), -1);
  EXPECT_EQ(lies("Wrapped", true), -1);
  EXPECT_EQ(lies("Minus", true), -1);
  EXPECT_EQ(lies("Zero", true), 0);
  const std::vector<std::string> erwartet = {
      "File 'Parameter\\Program.ini' or Section [Machine1] or Entry 'TarvoFactor' not found",
      "File 'Parameter\\Program.ini' or Section [Machine1] or Entry 'Wrapped' not found",
      "File 'Parameter\\Program.ini' or Section [Machine1] or Entry 'Minus' not found",
  };
  EXPECT_EQ(plattform.messages.texts, erwartet);
}

TEST_F(LoadIniIntegerTest, WithoutResolutionTheNameGoesToTheReadUnchanged) {
  programmIni("TarvoFactor=5\r\n");
  const std::string voll = panel.full("Parameter\\Program.ini");
  // A full path needs no resolution, so the entry is found.
  EXPECT_EQ(LoadIniInteger(modul, "Machine1", "TarvoFactor", voll, false, false), 5);
  // The relative name is not a file of the working folder.
  EXPECT_EQ(LoadIniInteger(modul, "Machine1", "TarvoFactor", "Parameter\\Program.ini", false, true), -1);
  // The second call alone asked for the message, and its -1 triggered it.
  ASSERT_EQ(plattform.messages.texts.size(), 1U);
  EXPECT_EQ(plattform.messages.texts[0],
            "File 'Parameter\\Program.ini' or Section [Machine1] or Entry 'TarvoFactor' not found");
}

TEST_F(LoadIniIntegerTest, AnEnvironmentThatFailsIsReportedAndGivesZeroWithoutMessage) {
  programmIni("TarvoFactor=5\r\n");
  // Two failures are tried in turn: the environment cannot be obtained at all, then it is there
  // but its VollerPfad fails. The switch has to be reset in between, or the second call would stop
  // at the first failure again.
  plattform.environmentUnavailable = true;
  EXPECT_EQ(lies("TarvoFactor", true), 0);
  plattform.environmentUnavailable = false;
  plattform.environment->failing = {"VollerPfad"};
  EXPECT_EQ(lies("TarvoFactor", true), 0);
  // A failure yields 0 and not -1, so no message appears although it was requested.
  EXPECT_TRUE(plattform.messages.texts.empty());
  EXPECT_EQ(plattform.reportNames(), (std::vector<std::string>{"LoadIniInteger", "LoadIniInteger"}));
}

// A profile read that cannot be called.
class KaputteLesePlattform : public FakePlattform {
 public:
  class Kaputt : public platform::ProfileRead {
   public:
    std::uint32_t getPrivateProfileInt(const std::string&, const std::string&, std::int32_t,
                                       const std::string&) override {
      throw Failure(fehler::DateiName, "profile read unavailable", "kernel32");
    }
  };
  // The object is a member of the platform, so the returned reference stays valid as long as the
  // platform does.
  platform::ProfileRead& profileRead() override { return kaputt; }
  Kaputt kaputt;
};

TEST(LoadIniIntegerRead, AFailingProfileReadIsReportedAndGivesZero) {
  KaputteLesePlattform plattform;
  Module modul{plattform};
  EXPECT_EQ(LoadIniInteger(modul, "Machine1", "TarvoFactor", "Parameter\\Program.ini", true, true), 0);
  EXPECT_TRUE(plattform.messages.texts.empty());
  // The failure is caught inside LoadIniInteger and turned into one report that keeps the number
  // it was thrown with.
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reportNames()[0], "LoadIniInteger");
  EXPECT_EQ(plattform.reports[0].number, 52.0);
}

// A failure that names no source of its own comes from the module that holds
// the profile read, as with every procedure of the configuration storage.
class QuellenlosePlattform : public FakePlattform {
 public:
  class Kaputt : public platform::ProfileRead {
   public:
    std::uint32_t getPrivateProfileInt(const std::string&, const std::string&, std::int32_t,
                                       const std::string&) override {
      // Just a number is given, so the report has to take its source from elsewhere.
      throw Failure(fehler::Geraet);
    }
  };
  platform::ProfileRead& profileRead() override { return kaputt; }
  Kaputt kaputt;
};

TEST(LoadIniIntegerRead, AFailureWithoutSourceIsTheModules) {
  QuellenlosePlattform plattform;
  Module modul{plattform};
  EXPECT_EQ(LoadIniInteger(modul, "Machine1", "TarvoFactor", "Parameter\\Program.ini", true, false), 0);
  ASSERT_EQ(plattform.reports.size(), 1U);
  // The module fills the gap here, whereas a plain Procedure fills it with kQuelleSteuerung.
  EXPECT_EQ(plattform.reports[0].source, kQuelleModul);
}

}  // namespace
}  // namespace tarvo::test
