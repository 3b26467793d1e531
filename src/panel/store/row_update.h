// How every preset engine writes a row, in one place: only the columns the
// panel changed, and only while the row still holds what the panel read
// (its identity and the old values of those columns). A row that another
// panel changed or removed since is not written; the update fails with
// AnderswoGeaendert and the caller's transaction is rolled back.
//
// An engine collects an edit in a RowEdit, asks it for the statement of its
// shape (prepared once per shape and kept), binds the new values, then the
// expected values, then the row's key, in that order, runs it, and hands the
// number of rows it changed to RowEdit::checkWritten.
//
//   RowEdit e;                       // edit()
//   e.set(4, Value(900.0));          // setField("Max", 900)
//   e.expect(4, Value(800.0));       // expectField("Max", 800)
//   std::string sql = e.statement(columns, "rowid", Dialect::Sqlite);
//   // UPDATE PRESET_DEFS SET "Max" = ?1 WHERE rowid = ?3 AND "Max" IS ?2
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvo/platform/value.h"

namespace panel::store {

// How a statement names its parameters and compares with NULL.
enum class Dialect { Sqlite, Postgres };

// An identifier in double quotes, for column names taken from the table
// itself (never from a value).
std::string quoteIdentifier(std::string_view name);

class RowEdit {
 public:
  // Forgets the collected values (a new edit).
  void clear() {
    set_.clear();
    expect_.clear();
  }
  // The new value of the column with this index in the table's columns.
  void set(std::size_t column, const tarvo::Value& value) { put(set_, column, value); }
  // The value the column must still hold; Empty expects nothing.
  void expect(std::size_t column, const tarvo::Value& value);

  // Nothing to write: the update changes nothing and checks nothing.
  [[nodiscard]] bool empty() const { return set_.empty(); }
  // Column index and value, in the order of the columns.
  using Values = std::vector<std::pair<std::size_t, tarvo::Value>>;
  [[nodiscard]] const Values& values() const { return set_; }
  [[nodiscard]] const Values& expected() const { return expect_; }

  // Which columns are set and which expected: edits of one shape share one
  // statement.
  [[nodiscard]] std::string shape() const;
  // The same as a number, for tables of up to 32 columns (0 beyond that,
  // where shape() tells them apart).
  [[nodiscard]] std::uint64_t shapeKey() const;
  // The statement for this shape over PRESET_DEFS; `key` names the row's
  // key column (already quoted where it needs to be).
  [[nodiscard]] std::string statement(const std::vector<std::string>& columns, std::string_view key,
                                      Dialect dialect) const;
  // The parameter number of the key.
  [[nodiscard]] int keyParameter() const { return static_cast<int>(set_.size() + expect_.size()) + 1; }

  // Fails with AnderswoGeaendert when the statement changed no row: the row
  // was removed, or no longer holds what the panel read.
  static void checkWritten(std::int64_t changedRows, const std::string& file, std::string_view row);

 private:
  // Sets the column's value, kept in column order; a few columns at most,
  // and the lists keep their room from one edit to the next.
  static void put(Values& values, std::size_t column, const tarvo::Value& value);

  Values set_;
  Values expect_;
};

}  // namespace panel::store
