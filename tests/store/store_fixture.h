// A panel folder in a temporary directory with a preset database on the
// SQLite store, for the tests of the preset load and save.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/postgres_server.h"
#include "fakes.h"
#include "panel/store/postgres.h"
#include "panel/store/store.h"
#include "support/skip.h"
#include "tarvo/platform/items.h"

namespace tarvo::test {

namespace fs = std::filesystem;

// The database name as the control knows it, and the machine of most tests.
inline constexpr const char* kDb = "Tarvo\\Tarvo.mdb";

// The machine's items by the control's own names.
using namen::dreh;
using namen::drehZs;

// A preset row with all values set.
inline panel::store::PresetRow zeile(const std::string& maschine, const std::string& var,
                                     std::int64_t element, double wert = 1) {
  return {maschine, var, element, wert, wert + 1000, wert + 10, wert + 500, 2};
}

// A plain connection of its own, as another process would hold it.
class Sqlite {
 public:
  explicit Sqlite(const std::string& pfad) {
    if (sqlite3_open_v2(pfad.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << pfad;
    }
  }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  ~Sqlite() { sqlite3_close_v2(db_); }
  void exec(const std::string& sql) {
    char* fehler = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &fehler) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (fehler != nullptr ? fehler : "");
    }
    sqlite3_free(fehler);
  }
  // The first column of the first row, as text ("" for none or NULL).
  std::string wert(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The engines a preset database may live on: a SQLite file in the panel
// folder, or a PostgreSQL server named by a link file in its place.
enum class Engine { Sqlite, Postgres };

inline void PrintTo(Engine e, std::ostream* os) {
  *os << (e == Engine::Sqlite ? "Sqlite" : "Postgres");
}

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// One server for a test program: starting one takes a second.
inline PostgresServer& postgresServer() {
  static PostgresServer server;
  return server;
}

class StoreFixture {
 public:
  StoreFixture() {
    ordner = fs::temp_directory_path() / ("tarvo_store_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A parameterised name holds a '/'.
    std::string name = ordner.filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    ordner = ordner.parent_path() / name;
    fs::remove_all(ordner);
    fs::create_directories(ordner / "Tarvo");
    datei = (ordner / "Tarvo" / "Tarvo.mdb").string();
  }
  ~StoreFixture() { fs::remove_all(ordner); }
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;

  // Points the platform at the folder and the panel's preset engine.
  void verbinde(FakePlattform& plattform, int wartenMs = 2000,
                std::chrono::milliseconds serverFrist = panel::store::kServerDeadline) {
    plattform.environment->base = ordner.string();
    if (engine == Engine::Sqlite) {
      plattform.database = std::make_shared<panel::store::SqliteEngine>(wartenMs, ordner);
    } else {
      plattform.database = std::make_shared<panel::store::PresetEngine>(wartenMs, ordner, serverFrist);
    }
  }

  // A new database with these rows; returns their bookmarks (rowids or ids).
  // On the server: a database of its own and the link file in the place of
  // the SQLite file.
  std::vector<std::int64_t> anlegen(const std::vector<panel::store::PresetRow>& zeilen) {
    if (engine == Engine::Sqlite) {
      panel::store::createPresetDatabase(datei);
      return panel::store::appendPresets(datei, zeilen);
    }
    PostgresServer& server = postgresServer();
    if (!server.running()) {
      ADD_FAILURE() << server.whyNot();
      return {};
    }
    static int zaehler = 0;
    serverDb = "presets_" + std::to_string(++zaehler);
    EXPECT_TRUE(server.createDatabase(serverDb));
    conninfo = server.conninfo(serverDb);
    panel::store::initServer(conninfo);
    const std::string quelle = (ordner / "quelle.sqlite").string();
    panel::store::createPresetDatabase(quelle);
    panel::store::appendPresets(quelle, zeilen);
    panel::store::copyPresets(panel::store::presetPlace(quelle),
                              panel::store::presetPlace("postgres:" + conninfo), false);
    std::ofstream(datei) << "[PresetServer]\nConnection=" << conninfo << "\n";
    std::vector<std::int64_t> ids;
    for (const auto& [id, r] : lesen()) ids.push_back(id);
    return ids;
  }

  // Every row of the database, with its bookmark.
  std::vector<std::pair<std::int64_t, panel::store::PresetRow>> lesen() const {
    if (engine == Engine::Sqlite) return panel::store::readPresets(datei);
    return panel::store::readServerPresets(conninfo);
  }

  // A statement of another panel, as it would change the table behind this
  // one's back; `rowid` names the row's key on either engine.
  void roh(std::string sql) const {
    if (engine == Engine::Sqlite) {
      Sqlite s(datei);
      s.exec(sql);
      return;
    }
    for (std::size_t at = sql.find("rowid"); at != std::string::npos; at = sql.find("rowid", at)) {
      sql.replace(at, 5, "id");
    }
    std::string out;
    EXPECT_TRUE(postgresServer().psql(serverDb, sql, &out)) << sql << ": " << out;
  }

  // What a report about the database names: the file, or the server.
  std::string ort() const { return engine == Engine::Sqlite ? datei : panel::store::serverName(conninfo); }

  Engine engine = Engine::Sqlite;
  std::string conninfo;
  std::string serverDb;
  fs::path ordner;
  std::string datei;
};

// Skips a test on the server where none could be started, saying why.
#define TARVO_SKIP_WITHOUT_SERVER(fixture)                                                  \
  do {                                                                                      \
    if ((fixture).engine == ::tarvo::test::Engine::Postgres && !postgresServer().running()) \
      TARVO_SKIP_MISSING(postgresServer().whyNot());                                        \
  } while (false)

}  // namespace tarvo::test
