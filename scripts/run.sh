#!/usr/bin/env bash
# Sets up, builds the programs and their content (not the tests: scripts/test.sh builds
# those) and runs the player from the current folder. Extra arguments go to the player.
# Without a display it runs on the headless back end, and with no arguments there it
# renders the three testing-mode images (a headless screensaver run would have no window
# anyone could close).
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && scripts/setup.sh lumivale_programs)
BUILD_DIR=${BUILD_DIR:-build}
args=("$@")
if [ -z "${DISPLAY:-}" ] || [ "${LUMIVALE_WINDOW_BACKEND:-}" = headless ]; then
  export LUMIVALE_WINDOW_BACKEND=headless
  ((${#args[@]})) || args=(/TESTINGMODE=3,2,1)
fi
cd "$here"
exec "$root/$BUILD_DIR/Lumivale/Lumivale 3D Screensaver.exe" "${args[@]}"
