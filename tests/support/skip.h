// The two ways a test may not run, and what CI makes of each.
//
// TARVO_SKIP_MISSING(what): something the test needs is not installed or
// cannot start here (a package, a server, a locale, a program of the
// build). On a developer's machine the test skips and says what is
// missing; in CI (CI=true in the environment) it fails instead, naming it,
// so a CI machine that lacks a package does not lose its tests silently.
// scripts/install-deps.sh installs everything these tests ask for.
//
// TARVO_SKIP_HERE(why): the test cannot show its case on this kind of
// machine whatever is installed (run as root, no tmpfs in a container, a
// file system without immutable files): it skips, in CI too.
//
// Every skip of the tests goes through one of the two (the skip rule test
// in tests/scripts/ refuses a bare GTEST_SKIP elsewhere).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvo::test {

// True in CI: the environment says CI=true (or 1), as CI services set it
// and .ci/run exports it.
inline bool inCi() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view v(ci);
  return v == "true" || v == "TRUE" || v == "True" || v == "1";
}

}  // namespace tarvo::test

#define TARVO_SKIP_MISSING(what)                                                                    \
  do {                                                                                              \
    const std::string tarvoMissing_ = (what);                                                       \
    if (::tarvo::test::inCi()) {                                                                    \
      GTEST_FAIL() << "missing in CI (scripts/install-deps.sh must provide it): " << tarvoMissing_; \
    }                                                                                               \
    GTEST_SKIP() << tarvoMissing_;                                                                  \
  } while (false)

#define TARVO_SKIP_HERE(why) GTEST_SKIP() << (why)
