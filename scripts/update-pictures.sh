#!/usr/bin/env bash
# Draws the sample project's pages again into tests/pictures/, the pictures
# the tests compare the pages with (tarvo-panel pictures --compare). Run it
# after a change that is meant to alter a page, and commit the pictures with
# the change: the review then shows what moved.
#
#   scripts/update-pictures.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tarvo-panel tarvo_sample_panel >/dev/null
rm -f tests/pictures/*.png
"$build/bin/tarvo-panel" pictures --panel "$build/panel" --out tests/pictures
du -sh tests/pictures
