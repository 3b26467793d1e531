# The shell tests' form of support/skip.h, sourced by a test script:
#
#   skip_missing WHAT   something the test needs is not installed here: the
#                       test ends, skipped ("SKIP: WHAT", exit 0; ctest
#                       shows it skipped by that line), or in CI (CI=true)
#                       failed, naming WHAT (exit 1).
#   skip_here WHY       the case cannot be shown on this kind of machine: the
#                       test ends skipped, in CI too.
skip_in_ci() {
  case "${CI:-}" in
    true | TRUE | True | 1) return 0 ;;
  esac
  return 1
}

skip_missing() {
  if skip_in_ci; then
    echo "FAILED: missing in CI (scripts/install-deps.sh must provide it): $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 0
}

skip_here() {
  echo "SKIP: $*"
  exit 0
}
