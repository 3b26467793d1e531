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

void RowEdit::put(Values& values, std::size_t& count, std::size_t column, const tarvo::Value& value) {
  const auto first = values.begin();
  const auto it = std::lower_bound(first, first + static_cast<std::ptrdiff_t>(count), column,
                                   [](const Entry& entry, std::size_t c) { return entry.first < c; });
  const auto at = static_cast<std::size_t>(it - first);
  if (at < count && values[at].first == column) {
    values[at].second = value;
    return;
  }
  if (count == values.size()) values.emplace_back();
  // The columns after it move up one place (usually none: the columns come
  // in their order).
  const auto begin = values.begin();
  std::move_backward(begin + static_cast<std::ptrdiff_t>(at), begin + static_cast<std::ptrdiff_t>(count),
                     begin + static_cast<std::ptrdiff_t>(count) + 1);
  values[at].first = column;
  values[at].second = value;
  ++count;
}

void RowEdit::expect(std::size_t column, const tarvo::Value& value) {
  if (!value.isEmpty()) {
    put(expect_, expectCount_, column, value);
    return;
  }
  const auto begin = expect_.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(expectCount_);
  const auto it = std::find_if(begin, end, [column](const Entry& entry) { return entry.first == column; });
  if (it == end) return;
  // The place it leaves becomes room after the others.
  std::rotate(it, it + 1, end);
  --expectCount_;
}

void RowEdit::expectWhereNone(const std::vector<tarvo::Value>& held) {
  // Both in column order. How many columns come in; then one pass from the
  // last place down puts each column where it belongs.
  std::size_t added = 0;
  for (std::size_t i = 0, e = 0; i < held.size(); ++i) {
    while (e < expectCount_ && expect_[e].first < i) ++e;
    const bool expected = e < expectCount_ && expect_[e].first == i;
    if (!expected && !held[i].isEmpty()) ++added;
  }
  if (added == 0) return;
  while (expect_.size() < expectCount_ + added) expect_.emplace_back();
  // The expected columns not yet moved are the first e; w is the place
  // below which the next column goes. Once all that come in are placed,
  // w meets e and the rest stand where they are.
  std::size_t e = expectCount_;
  std::size_t w = expectCount_ + added;
  for (std::size_t i = held.size(); i-- > 0 && w != e;) {
    while (e > 0 && expect_[e - 1].first > i) expect_[--w] = std::move(expect_[--e]);
    if (e > 0 && expect_[e - 1].first == i) {
      expect_[--w] = std::move(expect_[--e]);
      continue;
    }
    if (held[i].isEmpty()) continue;
    --w;
    expect_[w].first = i;
    expect_[w].second = held[i];
  }
  expectCount_ += added;
}

std::string RowEdit::shape() const {
  std::string s;
  for (const auto& [i, v] : values()) s += std::to_string(i) + ',';
  s += ';';
  for (const auto& [i, v] : expected()) s += std::to_string(i) + ',';
  return s;
}

std::uint64_t RowEdit::shapeKey() const {
  std::uint64_t key = 0;
  for (const auto& [i, v] : values()) {
    if (i >= 32) return 0;
    key |= std::uint64_t{1} << i;
  }
  for (const auto& [i, v] : expected()) {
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
  for (const auto& [i, v] : values()) {
    if (n > 0) sql += ", ";
    sql += quoteIdentifier(columns.at(i)) + " = " + marke + std::to_string(++n);
  }
  sql += " WHERE " + std::string(key) + " = " + marke + std::to_string(keyParameter());
  for (const auto& [i, v] : expected()) {
    sql += " AND " + quoteIdentifier(columns.at(i)) + gleich + marke + std::to_string(++n);
  }
  return sql;
}

void LoadedRows::columns(const std::vector<std::string>& names) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (names == *columns_) return;
  columns_ = std::make_shared<const std::vector<std::string>>(names);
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
  edit.expectWhereNone(it->second);
}

tarvo::Value LoadedRows::held(std::int64_t row, std::size_t column) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = rows_.find(row);
  if (it == rows_.end() || column >= it->second.size()) return {};
  return it->second[column];
}

void LoadedRows::replaced(std::int64_t row, RowEdit& edit, Change& change) const {
  // Every column the update expected held its expected value when it was
  // written, and every other written column held what the panel loaded.
  const std::lock_guard<std::mutex> lock(mutex_);
  change.row = row;
  if (change.names != columns_) change.names = columns_;
  change.held.clear();
  const RowEdit::View expected = edit.expected();
  auto e = expected.begin();
  for (const auto& [i, v] : edit.values()) {
    while (e != expected.end() && e->first < i) ++e;
    if (e != expected.end() && e->first == i) continue;
    const auto it = rows_.find(row);
    const bool kept = it != rows_.end() && i < it->second.size();
    change.held.emplace_back(i, kept ? it->second[i] : tarvo::Value());
  }
  std::swap(change.edit, edit);
  edit.clear();
}

void LoadedRows::committed(Change* changes, std::size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < count; ++k) {
    Change& c = changes[k];
    // The row now holds the values written.
    if (const auto it = rows_.find(c.row); it != rows_.end()) {
      for (const auto& [i, v] : c.edit.values()) {
        if (it->second.size() <= i) it->second.resize(i + 1);
        it->second[i] = v;
      }
    }
    // Kept to be taken; the oldest is dropped when the ring is full.
    std::size_t place = 0;
    if (keptCount_ < kSavedKept) {
      place = (first_ + keptCount_) % kSavedKept;
      ++keptCount_;
    } else {
      place = first_;
      first_ = (first_ + 1) % kSavedKept;
    }
    if (place == kept_.size()) kept_.emplace_back();
    // What the place held (dropped, or taken already) becomes room.
    std::swap(kept_[place], c);
  }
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

std::vector<SavedRow> LoadedRows::takeSaved() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SavedRow> out;
  out.reserve(keptCount_);
  for (std::size_t k = 0; k < keptCount_; ++k) {
    const Change& c = kept_[(first_ + k) % kSavedKept];
    SavedRow r{std::to_string(c.row), {}};
    // Each column expected or written, in column order: before as it was
    // expected (or last read), after as written (or as before).
    const RowEdit::View expected = c.edit.expected();
    const RowEdit::View after = c.edit.values();
    auto e = expected.begin();
    auto h = c.held.begin();
    auto a = after.begin();
    while (e != expected.end() || h != c.held.end()) {
      const bool fromExpected = h == c.held.end() || (e != expected.end() && e->first < h->first);
      const auto& [i, before] = fromExpected ? *e++ : *h++;
      while (a != after.end() && a->first < i) ++a;
      const bool set = a != after.end() && a->first == i;
      r.columns.push_back(
          {i < c.names->size() ? (*c.names)[i] : std::to_string(i), before, set ? a->second : before});
    }
    out.push_back(std::move(r));
  }
  first_ = 0;
  keptCount_ = 0;
  return out;
}

void LoadedRows::lendRoom(std::vector<Change>& room) {
  const std::lock_guard<std::mutex> lock(mutex_);
  room.swap(room_);
}

void LoadedRows::returnRoom(std::vector<Change>& room) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Of two uses at the same time the larger room is kept.
  if (room.size() > room_.size()) room.swap(room_);
}

void RowWrites::wrote(std::int64_t row, RowEdit& edit, bool inTransaction) {
  if (pendingCount_ == pending_.size()) pending_.emplace_back();
  LoadedRows::Change& change = pending_[pendingCount_];
  loaded_->replaced(row, edit, change);
  if (inTransaction) {
    ++pendingCount_;
  } else {
    loaded_->committed(&change, 1);
  }
}

void RowWrites::committed() {
  loaded_->committed(pending_.data(), pendingCount_);
  pendingCount_ = 0;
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
