// The preset store: the control's preset database engine on SQLite, and a
// few helpers that create a preset database and fill it (for the sample
// panel, the scenario runner, the preset tool and tests).
//
// The database file keeps the control's name (Tarvo\Tarvo.mdb) but holds a
// SQLite database with the table PRESET_DEFS. Rows are delivered in rowid
// order and a bookmark is the row's rowid in decimal. A save writes a row
// through one UPDATE that holds only while the row still has every column
// the panel loaded of it (row_update.h); a file without an INTEGER PRIMARY KEY, whose
// rowids VACUUM may renumber, is kept safe by that check. A load of one machine
// reads through an index on machine_type (compared exactly, letter case
// counts), which the engine creates when it is missing; while it cannot
// (another process holds the file, the file is read-only), a connection
// reads the whole table once and keeps its rowids grouped by machine for
// the next loads, until anything changes the file. A database that
// another process holds is waited for (2 s by default), then the operation
// fails. Only existing SQLite files are opened; nothing is ever created by
// the engine, and a file that is not a SQLite database fails with a
// description that says so and names the file.
//
// The engine keeps one connection per database file open between uses,
// with its prepared statements. Every open looks at the file again and
// opens it anew when it is no longer the file the kept connection has
// open (replaced, copied over, removed); a connection on which SQLite
// failed, or that a save left open, is closed instead of kept.
//
//   panel::store::SqliteEngine engine;                    // a DatabaseEngine
//   panel::store::createPresetDatabase("/p/Tarvo/Tarvo.mdb");
//   panel::store::appendPreset("/p/Tarvo/Tarvo.mdb",
//       {.machine_type = "W1", .var_name = "Ch1.W1_T_drehzahl<.mW1_dreh>",
//        .offset_or_bitno = 0, .abs_min = 0, .abs_max = 1000, .Min = 0,
//        .Max = 800, .Pass = 2});
//
// Errors raise tarvo::Failure with the legacy engine's numbers (see
// tarvo/platform/database.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/store/row_update.h"
#include "tarvo/platform/database.h"

namespace panel::store {

class SqlitePool;

class SqliteEngine : public tarvo::platform::DatabaseEngine {
 public:
  // How long an operation waits for a database that another connection
  // holds before it fails.
  // With a panel folder, a database file below it is opened beneath it
  // with every file SQLite opens for it: no link out of the folder is
  // followed, and a name swapped between the check and the open is refused.
  explicit SqliteEngine(int busyTimeoutMs = 2000, std::filesystem::path panelFolder = {});
  ~SqliteEngine() override;
  SqliteEngine(const SqliteEngine&) = delete;
  SqliteEngine& operator=(const SqliteEngine&) = delete;

  std::unique_ptr<tarvo::platform::Database> openDatabase(const std::string& fileName) override;

  // The rows this engine's saves changed since the last call, each with
  // what the database held before and after (for the audit trail).
  std::vector<SavedRow> takeSaved();

 private:
  int busyTimeoutMs_;
  std::filesystem::path panelFolder_;
  // The connections kept open between uses, one per file name; closed
  // with the engine (when the last database of it is closed).
  std::shared_ptr<SqlitePool> pool_;
};

// One row of PRESET_DEFS; an empty optional is stored as NULL.
struct PresetRow {
  std::optional<std::string> machine_type;
  std::optional<std::string> var_name;
  std::optional<std::int64_t> offset_or_bitno;
  std::optional<double> abs_min;
  std::optional<double> abs_max;
  std::optional<double> Min;
  std::optional<double> Max;
  std::optional<std::int64_t> Pass;
  bool operator==(const PresetRow&) const = default;
};

// The name of the index on machine_type that the engine creates.
inline constexpr const char* kMachineTypeIndex = "tarvo_preset_defs_machine_type";

// Adds the index on machine_type to an existing preset database when its
// table has that column and the index is missing; the tools that write a
// preset file leave it with the index, so that no panel has to make it
// while another process reads the file. Returns whether the file has it.
bool addMachineIndex(const std::string& path);

// Whether the file's table has the index on machine_type: without it every
// load of a machine reads the whole table.
bool hasMachineIndex(const std::string& path);

// Creates a new SQLite file with an empty table PRESET_DEFS (id INTEGER
// PRIMARY KEY, machine_type TEXT, var_name TEXT, offset_or_bitno INTEGER,
// abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER): the id is
// the rowid, which VACUUM keeps. Fails when the file already exists.
void createPresetDatabase(const std::string& path);

// Appends one row; returns its rowid (its bookmark).
std::int64_t appendPreset(const std::string& path, const PresetRow& row);

// Appends many rows in one transaction; returns the rowid of each.
std::vector<std::int64_t> appendPresets(const std::string& path, const std::vector<PresetRow>& rows);

// Replaces every row by `rows` in one transaction; returns the new rowids.
std::vector<std::int64_t> replacePresets(const std::string& path, const std::vector<PresetRow>& rows);

// Every row of PRESET_DEFS in rowid order, with its rowid.
std::vector<std::pair<std::int64_t, PresetRow>> readPresets(const std::string& path);

}  // namespace panel::store
