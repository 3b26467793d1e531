#!/usr/bin/env bash
# A skip for something missing skips on a developer's machine and fails in
# CI, naming what is missing; a skip for the kind of machine skips in both;
# the tests skip only through those helpers.
# Usage: skip_test.sh PROBE SKIP_SH SOURCE_DIR
set -uo pipefail
probe=$1
skip_sh=$2
source_dir=$3
failures=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# check NAME CI_VALUE WANT_EXIT WANT_TEXT COMMAND...: COMMAND run with CI
# set to CI_VALUE ("unset": not set) exits WANT_EXIT (0, or "fail" for any
# other) and says WANT_TEXT.
check() {
  local name=$1 ci=$2 want_exit=$3 want_text=$4 out rc
  shift 4
  if [ "$ci" = unset ]; then
    out=$(env -u CI "$@" 2>&1)
  else
    out=$(env CI="$ci" "$@" 2>&1)
  fi
  rc=$?
  if [ "$want_exit" = 0 ] && [ "$rc" -ne 0 ]; then
    fail "$name: exit $rc, not 0: $out"
  elif [ "$want_exit" = fail ] && [ "$rc" -eq 0 ]; then
    fail "$name: passed: $out"
  elif [[ "$out" != *"$want_text"* ]]; then
    fail "$name: the output lacks '$want_text': $out"
  fi
}

shell_missing=(bash -c "source '$skip_sh'; skip_missing socat is not installed; echo ran on; exit 3")
shell_here=(bash -c "source '$skip_sh'; skip_here no tmpfs here; echo ran on; exit 3")

#     name                           CI     exit  text
check "missing, no CI" unset 0 "[  SKIPPED ]" "$probe" --gtest_filter=Probe.Missing
check "missing, no CI names it" unset 0 "the probe's own package" "$probe" --gtest_filter=Probe.Missing
check "missing, CI=false" false 0 "[  SKIPPED ]" "$probe" --gtest_filter=Probe.Missing
check "missing, CI=true" true fail "missing in CI" "$probe" --gtest_filter=Probe.Missing
check "missing, CI=true names it" true fail "the probe's own package" "$probe" --gtest_filter=Probe.Missing
check "missing, CI=1" 1 fail "[  FAILED  ]" "$probe" --gtest_filter=Probe.Missing
check "machine, no CI" unset 0 "[  SKIPPED ]" "$probe" --gtest_filter=Probe.Here
check "machine, CI=true" true 0 "the probe's kind of machine" "$probe" --gtest_filter=Probe.Here
check "shell missing, no CI" unset 0 "SKIP: socat is not installed" "${shell_missing[@]}"
check "shell missing, CI=true" true fail "missing in CI (scripts/install-deps.sh must provide it): socat" "${shell_missing[@]}"
check "shell machine, CI=true" true 0 "SKIP: no tmpfs here" "${shell_here[@]}"

# Every skip goes through the helpers: no bare GTEST_SKIP in the tests, no
# hand-written SKIP line in a test script.
bare=$(grep -rn --include='*.cpp' --include='*.h' 'GTEST_SKIP' "$source_dir/tests" "$source_dir/bench" |
  grep -v "^$source_dir/tests/support/skip.h:")
[ -z "$bare" ] || fail "a skip outside support/skip.h: $bare"
hand=$(grep -rn --include='*.sh' 'echo "SK[I]P' "$source_dir/tests" "$source_dir/scripts" |
  grep -v "^$source_dir/tests/support/skip.sh:")
[ -z "$hand" ] || fail "a skip outside support/skip.sh: $hand"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every skip case behaves"
