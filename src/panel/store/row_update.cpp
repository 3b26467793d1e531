#include "panel/store/row_update.h"

#include <algorithm>
#include <cctype>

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

void RowEdit::put(Values& values, std::size_t column, const tarvo::Value& value) {
  auto it = std::lower_bound(values.begin(), values.end(), column,
                             [](const auto& entry, std::size_t c) { return entry.first < c; });
  if (it != values.end() && it->first == column) {
    it->second = value;
  } else {
    values.emplace(it, column, value);
  }
}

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
  sql += " WHERE " + std::string(key) + " = " + marke + std::to_string(keyParameter());
  for (const auto& [i, v] : expect_) {
    sql += " AND " + quoteIdentifier(columns.at(i)) + gleich + marke + std::to_string(++n);
  }
  return sql;
}

void LoadedRows::columns(const std::vector<std::string>& names) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (names == columns_) return;
  columns_ = names;
  rows_.clear();
}

void LoadedRows::seen(std::int64_t row, std::size_t column, const tarvo::Value& value) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<tarvo::Value>& columns = rows_[row];
  if (columns.size() <= column) columns.resize(column + 1);
  columns[column] = value;
}

void LoadedRows::guard(std::int64_t row, RowEdit& edit) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = rows_.find(row);
  if (it == rows_.end()) return;
  const RowEdit::Values& expected = edit.expected();
  for (std::size_t i = 0; i < it->second.size(); ++i) {
    const tarvo::Value& v = it->second[i];
    if (v.isEmpty()) continue;
    if (std::any_of(expected.begin(), expected.end(), [i](const auto& e) { return e.first == i; })) continue;
    edit.expect(i, v);
  }
}

void LoadedRows::written(std::int64_t row, const RowEdit::Values& values) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = rows_.find(row);
  if (it == rows_.end()) return;
  for (const auto& [i, v] : values) {
    if (it->second.size() <= i) it->second.resize(i + 1);
    it->second[i] = v;
  }
}

tarvo::Value LoadedRows::held(std::int64_t row, std::size_t column) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = rows_.find(row);
  if (it == rows_.end() || column >= it->second.size()) return {};
  return it->second[column];
}

const SavedColumn* SavedRow::column(std::string_view name) const {
  for (const SavedColumn& c : columns) {
    if (c.name.size() == name.size() &&
        std::equal(c.name.begin(), c.name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return &c;
    }
  }
  return nullptr;
}

std::string LoadedRows::columnName(std::size_t column) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return column < columns_.size() ? columns_[column] : std::to_string(column);
}

void LoadedRows::saved(SavedRow row) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (saved_.size() >= kSavedKept) saved_.erase(saved_.begin());
  saved_.push_back(std::move(row));
}

std::vector<SavedRow> LoadedRows::takeSaved() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SavedRow> out;
  out.swap(saved_);
  return out;
}

void RowWrites::wrote(std::int64_t row, const RowEdit& edit, bool inTransaction) {
  // Every column the update expected held its expected value when it was
  // written, and every other written column held what the panel loaded.
  Write w{row, edit.values(), SavedRow{std::to_string(row), {}}};
  std::vector<std::size_t> columns;
  for (const auto& [i, v] : edit.expected()) columns.push_back(i);
  for (const auto& [i, v] : edit.values()) columns.push_back(i);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  const auto find = [](const RowEdit::Values& in, std::size_t i) -> const tarvo::Value* {
    for (const auto& [c, v] : in) {
      if (c == i) return &v;
    }
    return nullptr;
  };
  for (const std::size_t i : columns) {
    const tarvo::Value* expected = find(edit.expected(), i);
    const tarvo::Value* set = find(edit.values(), i);
    SavedColumn c{loaded_->columnName(i), expected != nullptr ? *expected : loaded_->held(row, i), {}};
    c.after = set != nullptr ? *set : c.before;
    w.saved.columns.push_back(std::move(c));
  }
  if (inTransaction) {
    pending_.push_back(std::move(w));
  } else {
    keep(w);
  }
}

void RowWrites::keep(Write& w) {
  loaded_->written(w.row, w.values);
  loaded_->saved(std::move(w.saved));
}

void RowWrites::committed() {
  for (Write& w : pending_) keep(w);
  pending_.clear();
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
