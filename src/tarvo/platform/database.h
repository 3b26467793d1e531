// What the control needs of the preset database engine: open a database
// file, open the row set of the one fixed query over PRESET_DEFS, walk it,
// read fields by column name, remember and find a row by its bookmark, and
// change a row's columns. A save runs inside an explicit transaction so it
// writes all of its rows or none.
//
// Every operation raises Failure on an error, with a description that names
// the file. Values reach the engine only as values (bound, never spliced
// into query text); the query is a constant the engine recognises.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarvo/platform/value.h"

namespace tarvo {

// Error numbers of the database engine (the legacy engine's numbers).
namespace fehler {
inline constexpr std::int32_t AktualisierenOhneEdit = 3020;  // Update without Edit
inline constexpr std::int32_t NurLesen = 3027;               // Database is read-only
inline constexpr std::int32_t DatenbankDefekt = 3049;        // Cannot open database / engine error
inline constexpr std::int32_t TabelleFehlt = 3078;           // Input table or query not found
inline constexpr std::int32_t KeinLesezeichen = 3159;        // Not a valid bookmark
inline constexpr std::int32_t AnderswoGeaendert = 3197;      // Data has changed; operation stopped
inline constexpr std::int32_t Gesperrt = 3218;               // Currently locked
inline constexpr std::int32_t FeldFehlt = 3265;              // Item not found in this collection
inline constexpr std::int32_t DatenbankFormat = 3343;        // Unrecognised database format
inline constexpr std::int32_t ObjektUngueltig = 3420;        // Object invalid or no longer set
}  // namespace fehler

namespace platform {

// The one query the control runs.
inline constexpr std::string_view kPresetAbfrage = "SELECT PRESET_DEFS.* FROM PRESET_DEFS";

// The rows of the query, in a stable order (the same every time the query is
// opened on an unchanged table), with one current row.
class Recordset {
 public:
  Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;
  virtual ~Recordset() = default;

  // True when there is no current row (past the last row, or no rows).
  [[nodiscard]] virtual bool eof() = 0;
  // The current row's column by name (letter case of the name does not
  // matter); Null for NULL. Unknown column: FeldFehlt; no current row:
  // KeinDatensatz.
  [[nodiscard]] virtual Value field(const std::string& column) = 0;
  // The current row's bookmark; the same row gives the same bookmark in every
  // row set of the same database.
  [[nodiscard]] virtual std::string bookmark() = 0;
  virtual void moveNext() = 0;
  // Makes the bookmarked row current (a move of 0 rows from the bookmark);
  // moveNext then goes on after it. A bookmark of no row: KeinLesezeichen,
  // at the move or at the first read of the row; an update of it fails with
  // AnderswoGeaendert.
  virtual void moveToBookmark(const std::string& bookmark) = 0;
  // Begins changing the current row; setField then collects the new values
  // and update writes them in one go. Without edit: AktualisierenOhneEdit.
  virtual void edit() = 0;
  virtual void setField(const std::string& column, const Value& value) = 0;
  // Between edit and update: the value the column held when the panel read
  // the row. The update then writes only while the row still holds every
  // expected value (and still exists); otherwise it writes nothing and fails
  // with AnderswoGeaendert, so an edit made elsewhere since is never
  // overwritten. Empty expects nothing of the column.
  virtual void expectField(const std::string& column, const Value& value) = 0;
  virtual void update() = 0;
  virtual void close() = 0;
};

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  virtual ~Database() = default;

  // The row set of `query`, which must be kPresetAbfrage. With machineType
  // the engine may leave out rows whose machine_type is not exactly that
  // text (letter case counts); it never leaves out a row that is.
  virtual std::unique_ptr<Recordset> openRecordset(std::string_view query,
                                                   const std::optional<std::string>& machineType = {}) = 0;

  // A transaction over every change until commit or rollback. A database
  // that another process holds is waited for a bounded time, then Gesperrt.
  virtual void beginTrans() = 0;
  // After beginTrans: the engine may hold back what the following updates
  // find until commitTrans, which then fails with the first failure among
  // them (a row changed elsewhere: AnderswoGeaendert) and keeps nothing of
  // the transaction. An engine that talks to a server sends the updates of
  // a save together instead of waiting for each answer. Without this call
  // every update fails at once.
  virtual void deferUpdateChecks() {}
  virtual void commitTrans() = 0;
  virtual void rollback() = 0;
  // Closes the database; an open transaction is rolled back.
  virtual void close() = 0;
};

class DatabaseEngine {
 public:
  DatabaseEngine() = default;
  DatabaseEngine(const DatabaseEngine&) = delete;
  DatabaseEngine& operator=(const DatabaseEngine&) = delete;
  virtual ~DatabaseEngine() = default;

  // Opens an existing database file. A missing or empty name:
  // DatenbankDateiFehlt; a file that is not a database of this engine:
  // DatenbankFormat. Never creates a file.
  virtual std::unique_ptr<Database> openDatabase(const std::string& fileName) = 0;
};

}  // namespace platform
}  // namespace tarvo
