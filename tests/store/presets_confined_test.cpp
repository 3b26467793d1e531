// The preset database is opened beneath the panel folder: a link out of it
// reaches nothing outside, also when the name is swapped during saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"
#include "tarvo/config/presets.h"
#include "tarvo/platform/database.h"
#include "tarvo/state/module.h"

namespace tarvo::test {
namespace {

using panel::store::readPresets;

// Sets up a real preset database in a folder beside the panel folder, as the thing that must stay
// untouched. The folder's path is the panel folder's path plus a suffix, so comparing the two as
// plain text prefixes would take it for inside.
class ConfinedPresets : public ::testing::Test, public StoreFixture {
 protected:
  ConfinedPresets() {
    verbinde(plattform);
    draussen = ordner.string() + "_outside";
    fs::remove_all(draussen);
    fs::create_directories(draussen);
    fremd = (draussen / "other.mdb").string();
    panel::store::createPresetDatabase(fremd);
    panel::store::appendPresets(fremd, {zeile("W1", dreh("W1"), 0, 1), zeile("W1", dreh("W1"), 1, 2)});
  }
  ~ConfinedPresets() override { fs::remove_all(draussen); }
  ConfinedPresets(const ConfinedPresets&) = delete;
  ConfinedPresets& operator=(const ConfinedPresets&) = delete;

  // Returns the number of presets loaded, 0 when the database is refused. A save returns nothing,
  // so its failure shows only in plattform.reports.
  std::int16_t lade() { return INI_Datenbank_Einlesen(modul, kDb, "W1", "alle"); }
  void speichere() { INI_Datenbank_Schreiben(modul, kDb, "alle"); }

  // Declared before modul, which is built from it; members are constructed in the order of
  // declaration.
  FakePlattform plattform;
  Module modul{plattform};
  fs::path draussen;
  std::string fremd;
};

TEST_F(ConfinedPresets, ALinkOutOfThePanelFolderIsRefused) {
  const auto vorher = readPresets(fremd);
  fs::create_symlink(fremd, datei);
  EXPECT_EQ(lade(), 0);
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(plattform.reports[0].number, fehler::DatenbankDateiFehlt);
  EXPECT_NE(plattform.reports[0].description.find("out of the panel folder"), std::string::npos)
      << plattform.reports[0].description;

  // The Tarvo folder itself as a link out.
  fs::remove(datei);
  // Removes the folder only if it is empty, which is why the link inside was deleted first.
  fs::remove(ordner / "Tarvo");
  // Puts a readable database under the expected name behind the folder link. Without it the load
  // could fail just because no file is there.
  fs::copy_file(fremd, draussen / "Tarvo.mdb");
  fs::create_directory_symlink(draussen, ordner / "Tarvo");
  plattform.reports.clear();
  EXPECT_EQ(lade(), 0);
  EXPECT_EQ(plattform.reports.size(), 1U);
  EXPECT_EQ(readPresets(fremd), vorher);
}

TEST_F(ConfinedPresets, ALinkThatStaysInsideIsFollowed) {
  fs::create_directories(ordner / "Daten");
  const std::string echt = (ordner / "Daten" / "presets.mdb").string();
  panel::store::createPresetDatabase(echt);
  panel::store::appendPresets(echt, {zeile("W1", dreh("W1"), 0, 1)});
  // The target is relative and is resolved from the folder of the link, so it climbs out of Tarvo
  // and stays within the panel folder.
  fs::create_symlink("../Daten/presets.mdb", datei);
  ASSERT_EQ(lade(), 1) << (plattform.reports.empty() ? "" : plattform.reports[0].description);
  modul.VorgabenListe[0].Max = 42;
  speichere();
  EXPECT_TRUE(plattform.reports.empty());
  EXPECT_EQ(readPresets(echt)[0].second.Max, 42.0);
}

TEST_F(ConfinedPresets, ANameSwappedDuringSavesChangesNothingOutside) {
  anlegen({zeile("W1", dreh("W1"), 0, 1), zeile("W1", dreh("W1"), 1, 2)});
  const std::string echt = datei + ".inside";
  // A second hard link to the same database. The swapping thread replaces datei again and again,
  // and this name keeps the file alive and lets the thread put it back.
  ASSERT_EQ(::link(datei.c_str(), echt.c_str()), 0);
  const auto draussenVorher = readPresets(fremd);
  ASSERT_EQ(lade(), 2);

  // Another process's work, as fast as it can: the name is by turns the
  // database inside and a link to the database outside.
  std::atomic<bool> fertig{false};
  std::atomic<int> wechsel{0};
  std::thread tauscher([&] {
    const std::string neu = datei + ".swap";
    while (!fertig.load()) {
      ::unlink(neu.c_str());
      // A rename replaces the old name in one step, so datei always names one of the two databases
      // and is never absent. The new link is made under a spare name first, since symlink and link
      // refuse a name that exists.
      if (::symlink(fremd.c_str(), neu.c_str()) == 0) ::rename(neu.c_str(), datei.c_str());
      ::unlink(neu.c_str());
      if (::link(echt.c_str(), neu.c_str()) == 0) ::rename(neu.c_str(), datei.c_str());
      wechsel.fetch_add(1);
    }
  });
  // Runs at least 400 saves and goes on until 2000 swaps have happened, so a slow thread still
  // gets its turns. The break ends the loop after round 20001, and the check of wechsel below then
  // fails if the swaps fell short.
  for (int i = 0; i < 400 || wechsel.load() < 2000; ++i) {
    modul.VorgabenListe[0].Max = 1000 + i;
    modul.VorgabenListe[1].Min = 2000 + i;
    speichere();
    lade();
    if (i > 20000) break;
  }
  // The flag must be set before the join, or the thread would never end. Joining also makes sure
  // that no swap is running while the outside database is compared.
  fertig = true;
  tauscher.join();
  EXPECT_GE(wechsel.load(), 2000);
  EXPECT_EQ(readPresets(fremd), draussenVorher) << "nothing outside the panel folder changed";
  for (const auto& b : plattform.reports) {
    // Saves that met the link fail, and say so of the panel's own name.
    EXPECT_EQ(b.description.find(draussen.string()), std::string::npos) << b.description;
  }
}

}  // namespace
}  // namespace tarvo::test
