// How every preset engine writes a row, in one place: only the columns the
// panel changed, and only while the row still holds what the panel read:
// every column of it that the panel loaded (LoadedRows), not only the ones
// it writes, so that two saves of different columns of one row never
// merge into a row that neither panel entered. A row that another panel
// changed or removed since is not written; the update fails with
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
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvo/platform/value.h"

namespace panel::store {

// How a statement names its parameters and compares with NULL.
enum class Dialect { Sqlite, Postgres };

// An identifier in double quotes, for column names taken from the table
// itself (never from a value).
std::string quoteIdentifier(std::string_view name);

// The values of an edit are kept in column order, in lists that keep their
// places (and the room of the texts in them) from one edit to the next: an
// edit of a row like the last one copies its values into the places the
// last one used, and makes nothing new.
class RowEdit {
 public:
  using Entry = std::pair<std::size_t, tarvo::Value>;
  // Column index and value, in the order of the columns.
  using Values = std::vector<Entry>;
  using View = std::span<const Entry>;

  // Forgets the collected values (a new edit).
  void clear() {
    setCount_ = 0;
    expectCount_ = 0;
  }
  // The new value of the column with this index in the table's columns.
  void set(std::size_t column, const tarvo::Value& value) { put(set_, setCount_, column, value); }
  // The value the column must still hold; Empty expects nothing.
  void expect(std::size_t column, const tarvo::Value& value);
  // Expects of every column that it expects nothing of yet the value in
  // `held` at its place, where that is not Empty.
  void expectWhereNone(const std::vector<tarvo::Value>& held);

  // Nothing to write: the update changes nothing and checks nothing.
  [[nodiscard]] bool empty() const { return setCount_ == 0; }
  [[nodiscard]] View values() const { return {set_.data(), setCount_}; }
  [[nodiscard]] View expected() const { return {expect_.data(), expectCount_}; }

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
  [[nodiscard]] int keyParameter() const { return static_cast<int>(setCount_ + expectCount_) + 1; }

  // Fails with AnderswoGeaendert when the statement changed no row: the row
  // was removed, or no longer holds what the panel read.
  static void checkWritten(std::int64_t changedRows, const std::string& file, std::string_view row);

 private:
  // Sets the column's value among the first `count` places, kept in column
  // order; a few columns at most.
  static void put(Values& values, std::size_t& count, std::size_t column, const tarvo::Value& value);

  // The first setCount_ (expectCount_) places hold the edit; the places
  // after them are room.
  Values set_;
  Values expect_;
  std::size_t setCount_ = 0;
  std::size_t expectCount_ = 0;
};

// A row a save changed: each column this panel loaded of it (and each it
// wrote), as the database held it before the save and after. A save's
// update holds only while the row has every loaded value, so `before` is
// what the database held, not what the panel showed.
struct SavedColumn {
  std::string name;
  tarvo::Value before;
  tarvo::Value after;
};
struct SavedRow {
  std::string bookmark;
  std::vector<SavedColumn> columns;
  // The column of this name (letter case aside); nullptr when there is none.
  [[nodiscard]] const SavedColumn* column(std::string_view name) const;
};

// What this panel last read of each row of one database, column by column,
// as the engine delivered it: a load reads every column of its rows. An
// update then expects every column read of its row that the caller does
// not expect itself. A save that went through leaves its values here. A
// row read again (a new load) replaces what was kept of it.
class LoadedRows {
 public:
  // The table's columns, as a row set of it names them: what was kept of
  // a table of other columns (a file replaced by another) is forgotten.
  void columns(const std::vector<std::string>& names);
  void seen(std::int64_t row, std::size_t column, const tarvo::Value& value);
  // Adds to `edit` the value kept of every column of the row that it
  // expects nothing of.
  void guard(std::int64_t row, RowEdit& edit) const;
  // What was kept of the row's column; Empty when it was never read.
  [[nodiscard]] tarvo::Value held(std::int64_t row, std::size_t column) const;

  // An update as it is kept until its row is taken as saved: its edit, with
  // the values it wrote and expected (what those columns held before), and
  // what each column it wrote without expecting anything of it held as
  // this panel last read it, in column order; with the names of the
  // table's columns at the time.
  struct Change {
    std::int64_t row = 0;
    RowEdit edit;
    RowEdit::Values held;
    std::shared_ptr<const std::vector<std::string>> names;
  };
  // Takes over the values of `edit` (which is then empty, with the room of
  // the change's last edit), with what they replace in the row.
  void replaced(std::int64_t row, RowEdit& edit, Change& change) const;
  // The rows now hold what these updates wrote, and they wait to be taken
  // as saved rows; the changes are taken over, the places they are left
  // in keep room for the next ones.
  void committed(Change* changes, std::size_t count);

  // The rows committed saves changed, oldest first; at most kSavedKept
  // wait to be taken (the oldest are dropped).
  static constexpr std::size_t kSavedKept = 256;
  std::vector<SavedRow> takeSaved();

  // The room a use of the database collects its updates in, handed from
  // one use to the next.
  void lendRoom(std::vector<Change>& room);
  void returnRoom(std::vector<Change>& room);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<std::string>> columns_ = std::make_shared<std::vector<std::string>>();
  // The changes waiting to be taken: a ring of kSavedKept places at most,
  // the oldest at `first_`. A place keeps its room when it is used again,
  // so that a save keeps what it changed without making anything new.
  std::vector<Change> kept_;
  std::size_t first_ = 0;
  std::size_t keptCount_ = 0;
  std::vector<Change> room_;
  std::unordered_map<std::int64_t, std::vector<tarvo::Value>> rows_;
};

// The updates of one use of a database: they become what the rows hold
// when their transaction is committed (at once without one), and are
// forgotten when it is rolled back.
class RowWrites {
 public:
  explicit RowWrites(std::shared_ptr<LoadedRows> loaded) : loaded_(std::move(loaded)) {
    loaded_->lendRoom(pending_);
  }
  ~RowWrites() { loaded_->returnRoom(pending_); }
  RowWrites(const RowWrites&) = delete;
  RowWrites& operator=(const RowWrites&) = delete;
  [[nodiscard]] LoadedRows& loaded() const { return *loaded_; }
  // An update of `row` by `edit` that went through (or was sent, in a save
  // whose answers come with the commit); its values are taken over, and
  // the edit is then empty.
  void wrote(std::int64_t row, RowEdit& edit, bool inTransaction);
  void committed();
  void rolledBack() { pendingCount_ = 0; }

 private:
  std::shared_ptr<LoadedRows> loaded_;
  // The updates of the open transaction: the first pendingCount_ places;
  // the places keep their room from one save to the next.
  std::vector<LoadedRows::Change> pending_;
  std::size_t pendingCount_ = 0;
};

}  // namespace panel::store
