// The name of each side of a contract test (the fake and the component it
// stands for) in the test's name, from the side's own kName.
#pragma once

#include <string>

namespace tarvo::test {

struct SideName {
  template <class Side>
  static std::string GetName(int /*index*/) {
    return Side::kName;
  }
};

}  // namespace tarvo::test
