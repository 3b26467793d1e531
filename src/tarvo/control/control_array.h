// ControlArray: a control array of child controls, addressed by the element
// numbers that exist. Any other number raises the legacy "control array
// element does not exist" failure.
#pragma once

#include <array>
#include <string>

#include "tarvo/platform/failure.h"

namespace tarvo {

template <class T, int MaxIndex = 28>
class ControlArray {
 public:
  explicit ControlArray(std::string name) : name_(std::move(name)) {}

  void set(int index, T& element) { elemente_.at(static_cast<std::size_t>(index)) = &element; }

  [[nodiscard]] bool exists(int index) const {
    return index >= 0 && index <= MaxIndex && elemente_[static_cast<std::size_t>(index)] != nullptr;
  }

  T& operator()(int index) const {
    if (!exists(index)) {
      throw Failure(fehler::Steuerelementfeld,
                    "Control array element '" + std::to_string(index) + "' doesn't exist", name_);
    }
    return *elemente_[static_cast<std::size_t>(index)];
  }

  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::array<T*, MaxIndex + 1> elemente_{};
};

}  // namespace tarvo
