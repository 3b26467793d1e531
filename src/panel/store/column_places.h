// The place of a column in a row set, by the name the control asks for it
// with. The control reads the same columns row after row, in the same
// order: a name's place, once found, is kept, and the name that followed it
// last time is tried first, so that reading a field costs one comparison of
// its name instead of a search through the columns with their letter case
// folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace panel::store {

class ColumnPlaces {
 public:
  // The place of `column`: a kept one, or what `find(column)` gives (which
  // may throw for a name the row set does not have: nothing is kept then).
  template <class Find>
  std::size_t of(const std::string& column, Find&& find) {
    if (next_ < known_.size() && same(known_[next_].first, column)) return known_[next_++].second;
    for (std::size_t k = 0; k < known_.size(); ++k) {
      if (same(known_[k].first, column)) {
        next_ = k + 1;
        return known_[k].second;
      }
    }
    const std::size_t place = std::forward<Find>(find)(column);
    // Each spelling of a name is kept once; a caller that spells names in
    // ever new ways only searches.
    if (known_.size() < kKept) {
      known_.emplace_back(column, place);
      next_ = known_.size();
    }
    return place;
  }

 private:
  // Names are short: compared eight bytes at a time in place, not by a
  // call to compare memory.
  static bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    std::size_t n = a.size();
    for (; n >= 8; n -= 8, x += 8, y += 8) {
      std::uint64_t u = 0;
      std::uint64_t v = 0;
      std::memcpy(&u, x, 8);
      std::memcpy(&v, y, 8);
      if (u != v) return false;
    }
    for (; n > 0; --n, ++x, ++y) {
      if (*x != *y) return false;
    }
    return true;
  }

  static constexpr std::size_t kKept = 64;
  std::vector<std::pair<std::string, std::size_t>> known_;
  std::size_t next_ = 0;
};

}  // namespace panel::store
