// The PostgreSQL module is loaded only when a server is met: a panel on its
// SQLite file maps neither the module nor libpq; a link file loads both, and
// a server that cannot be reached then fails as the store's server failure,
// not as a module that is missing. Each test runs in a process of its own.
#include "panel/store/server_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "panel/store/postgres.h"
#include "panel/store/store.h"
#include "support/scratch_folder.h"
#include "tarvo/platform/failure.h"

namespace {

namespace fs = std::filesystem;

// Whether a file whose name ends in `name` is mapped into this process.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(ServerModule, APanelOnItsSqliteFileLoadsNeitherTheModuleNorLibpq) {
  const tarvo::test::ScratchFolder folder;
  const fs::path db = folder.path() / "Tarvo.mdb";
  panel::store::createPresetDatabase(db.string());
  std::ofstream(folder.path() / "notes.txt") << "; a comment\n[Other]\nConnection=host=x\n";
  std::ofstream(folder.path() / "empty.txt") << "";
  panel::store::PresetEngine engine(2000, folder.path());
  EXPECT_NE(engine.openDatabase(db.string()), nullptr);
  for (const char* file : {"Tarvo.mdb", "notes.txt", "empty.txt", "missing.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(panel::store::readServerLink((folder.path() / file).string()));
    EXPECT_EQ(panel::store::presetPlace((folder.path() / file).string()).kind,
              panel::store::PresetPlace::Kind::Sqlite);
  }
  EXPECT_TRUE(engine.takeSaved().empty());
  EXPECT_FALSE(mapped("tarvo_store_postgres.so"));
  EXPECT_FALSE(mapped("libpq.so"));
}

TEST(ServerModule, ALinkFileLoadsTheModuleAndAServerAwayFailsAsOne) {
  const tarvo::test::ScratchFolder folder;
  const fs::path link = folder.path() / "Tarvo.mdb";
  // A socket folder that does not exist: nothing listens.
  std::ofstream(link) << "\xEF\xBB\xBF; the plant's presets\n\n[PresetServer]\nConnection=host="
                      << (folder.path() / "nobody").string() << " dbname=presets connect_timeout=2\n";
  ASSERT_TRUE(panel::store::readServerLink(link.string(), folder.path()));
  EXPECT_TRUE(mapped("tarvo_store_postgres.so"));
  EXPECT_TRUE(mapped("libpq.so"));
  panel::store::PresetEngine engine(2000, folder.path());
  try {
    (void)engine.openDatabase(link.string());
    ADD_FAILURE() << "a server that is away was opened";
  } catch (const tarvo::Failure& f) {
    EXPECT_EQ(f.number(), tarvo::fehler::DatenbankDefekt);
    EXPECT_NE(f.description().find("cannot connect"), std::string::npos) << f.description();
    EXPECT_EQ(f.description().find("module"), std::string::npos) << f.description();
  }
}

// A module that is not the one this program was built with is refused,
// naming the file and why; the real one is what serverModule() gives.
TEST(ServerModule, AModuleOfAnotherMakeIsRefusedByName) {
  const fs::path tests = fs::path(TARVO_BINARY_DIR) / "tests";
  const struct {
    const char* file;
    std::string says;
  } cases[] = {
      {"tarvo_other_module_1.so",
       "it was built for interface " + std::to_string(panel::store::kServerModuleVersion + 1) +
           ", this program needs " + std::to_string(panel::store::kServerModuleVersion)},
      {"tarvo_other_module_2.so", "it has no tarvo_store_postgres_module"},
      {"tarvo_other_module_3.so", "it has no tarvo_store_postgres_version"},
      {"no_such_module.so", "cannot open shared object file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      (void)panel::store::loadServerModule(tests / c.file);
      ADD_FAILURE() << "loaded";
    } catch (const tarvo::Failure& f) {
      EXPECT_EQ(f.number(), tarvo::fehler::DatenbankDefekt);
      EXPECT_NE(f.description().find((tests / c.file).string() + " cannot be loaded"), std::string::npos)
          << f.description();
      EXPECT_NE(f.description().find(c.says), std::string::npos) << f.description();
    }
  }
  EXPECT_FALSE(mapped("libpq.so")) << "a refused module brings nothing in";
  EXPECT_EQ(
      &panel::store::loadServerModule(fs::path(TARVO_BINARY_DIR) / "lib" / panel::store::kServerModuleFile),
      &panel::store::serverModule());
}

}  // namespace
