// Datenfeld: a member array with the legacy bounds Lo..Hi, as the control
// keeps its member arrays and as its view hands them to the host. Any other
// index raises Failure 9 (subscript out of range).
#pragma once

#include <array>
#include <cstddef>

#include "tarvo/platform/failure.h"

namespace tarvo {

template <class T, int Lo, int Hi>
class Datenfeld {
 public:
  T& operator()(int i) { return werte_[pruefe(i)]; }
  const T& operator()(int i) const { return werte_[pruefe(i)]; }
  static constexpr int lo() { return Lo; }
  static constexpr int hi() { return Hi; }
  bool operator==(const Datenfeld&) const = default;

 private:
  static std::size_t pruefe(int i) {
    if (i < Lo || i > Hi) throw Failure(fehler::Index);
    return static_cast<std::size_t>(i - Lo);
  }
  std::array<T, Hi - Lo + 1> werte_{};
};

}  // namespace tarvo
