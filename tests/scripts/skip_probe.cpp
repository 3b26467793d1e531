// A test binary whose tests only skip, one of each kind: skip_test.sh runs
// it with and without CI=true.
#include <gtest/gtest.h>

#include "support/skip.h"

TEST(Probe, Missing) {
  TARVO_SKIP_MISSING("the probe's own package");
  ADD_FAILURE() << "ran on past the skip";
}

TEST(Probe, Here) {
  TARVO_SKIP_HERE("the probe's kind of machine");
  ADD_FAILURE() << "ran on past the skip";
}
