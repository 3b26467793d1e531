// The number of the Failure a piece of test code raises; 0 when it raises
// none. For contract tests that compare what the fake and the real
// component refuse.
#pragma once

#include <cstdint>

#include "tarvo/platform/failure.h"

namespace tarvo::test {

template <class F>
std::int32_t failureOf(F&& f) {
  try {
    f();
  } catch (const tarvo::Failure& e) {
    return e.number();
  }
  return 0;
}

}  // namespace tarvo::test
