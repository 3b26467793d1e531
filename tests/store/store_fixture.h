// A panel folder in a temporary directory with a preset database on the
// SQLite store, for the tests of the preset load and save.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "store/store.h"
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

class StoreFixture {
 public:
  StoreFixture() {
    ordner = fs::temp_directory_path() / ("tarvo_store_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner);
    fs::create_directories(ordner / "Tarvo");
    datei = (ordner / "Tarvo" / "Tarvo.mdb").string();
  }
  ~StoreFixture() { fs::remove_all(ordner); }
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;

  // Points the platform at the folder and the SQLite engine.
  void verbinde(FakePlattform& plattform, int wartenMs = 2000) {
    plattform.umgebung->basis = ordner.string();
    plattform.datenbank = std::make_shared<panel::store::SqliteEngine>(wartenMs);
  }

  // A new database with these rows; returns their rowids.
  std::vector<std::int64_t> anlegen(const std::vector<panel::store::PresetRow>& zeilen) {
    panel::store::createPresetDatabase(datei);
    return panel::store::appendPresets(datei, zeilen);
  }

  fs::path ordner;
  std::string datei;
};

}  // namespace tarvo::test
