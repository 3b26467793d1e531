/*
 * Turns an edit of one preset row into an UPDATE whose WHERE clause also tests the old values, so
 * check and write are a single statement. New and expected values sit in two lists sorted by
 * column; shape, key and parameter numbers all follow that order, which lets edits of equal shape
 * reuse a prepared statement.
 */
#include "store/row_update.h"

#include <algorithm>

#include "tarvo/platform/database.h"
#include "tarvo/platform/failure.h"

namespace panel::store {

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// The sorted order makes the shape independent of the order of calls; a second value for a column
// replaces the first.
void RowEdit::put(Values& values, std::size_t column, const tarvo::Value& value) {
  auto it = std::lower_bound(values.begin(), values.end(), column,
                             [](const auto& entry, std::size_t c) { return entry.first < c; });
  if (it != values.end() && it->first == column) {
    it->second = value;
  } else {
    values.emplace(it, column, value);
  }
}

// Empty also withdraws an earlier expectation, while Null stays one and is compared.
void RowEdit::expect(std::size_t column, const tarvo::Value& value) {
  if (value.isEmpty()) {
    std::erase_if(expect_, [column](const auto& entry) { return entry.first == column; });
  } else {
    put(expect_, column, value);
  }
}

std::string RowEdit::shape() const {
  std::string s;
  for (const auto& [i, v] : set_) s += std::to_string(i) + ',';
  s += ';';
  for (const auto& [i, v] : expect_) s += std::to_string(i) + ',';
  return s;
}

// Bits 0 to 31 mark set columns, 32 to 63 expected ones: setting and expecting column 4 gives bits
// 4 and 36.
std::uint64_t RowEdit::shapeKey() const {
  std::uint64_t key = 0;
  for (const auto& [i, v] : set_) {
    if (i >= 32) return 0;
    key |= std::uint64_t{1} << i;
  }
  for (const auto& [i, v] : expect_) {
    if (i >= 32) return 0;
    key |= std::uint64_t{1} << (i + 32);
  }
  return key;
}

std::string RowEdit::statement(const std::vector<std::string>& columns, std::string_view key,
                               Dialect dialect) const {
  const char* marke = dialect == Dialect::Sqlite ? "?" : "$";
  // NULL is a value the row may hold and the panel may have read: the
  // comparison treats two NULLs as equal.
  const char* gleich = dialect == Dialect::Sqlite ? " IS " : " IS NOT DISTINCT FROM ";
  std::string sql = "UPDATE PRESET_DEFS SET ";
  int n = 0;
  for (const auto& [i, v] : set_) {
    if (n > 0) sql += ", ";
    sql += quoteIdentifier(columns.at(i)) + " = " + marke + std::to_string(++n);
  }
  // The key is numbered after both lists though it stands before the expected values: with one of
  // each, it is 3 and the expected value 2.
  sql += " WHERE " + std::string(key) + " = " + marke + std::to_string(keyParameter());
  for (const auto& [i, v] : expect_) {
    sql += " AND " + quoteIdentifier(columns.at(i)) + gleich + marke + std::to_string(++n);
  }
  return sql;
}

void RowEdit::checkWritten(std::int64_t changedRows, const std::string& file, std::string_view row) {
  if (changedRows > 0) return;
  throw tarvo::Failure(tarvo::fehler::AnderswoGeaendert,
                       "The presets were changed elsewhere: row " + std::string(row) +
                           " of the preset database '" + file +
                           "' no longer holds what this panel loaded, or was removed",
                       "PresetStore");
}

}  // namespace panel::store
