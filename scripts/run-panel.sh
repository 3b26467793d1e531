#!/usr/bin/env bash
# Installs what is missing, builds the panel and starts it on the sample
# panel project (a working copy under build/panel/). With a display it opens
# the panel's window; without one it renders the panel offscreen and prints
# the path of the screenshot. Extra arguments go to tarvo-panel, for example
#   scripts/run-panel.sh --machine 3 --level 5 --resolution 1024 --language ar
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tarvo-panel
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/tarvo-panel "$@"
fi
shot="$PWD/build/panel-screenshot.png"
build/bin/tarvo-panel --screenshot "$shot" "$@" >/dev/null
echo "No display available: the panel was rendered to $shot"
