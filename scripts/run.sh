#!/usr/bin/env bash
# Sets up, builds and runs the player from the current folder (headless unless a
# display is available). Extra arguments go to the player.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && scripts/setup.sh)
BUILD_DIR=${BUILD_DIR:-build}
[ -n "${DISPLAY:-}" ] || export LUMIVALE_WINDOW_BACKEND=headless
cd "$here"
exec "$root/$BUILD_DIR/Lumivale/Lumivale 3D Screensaver.exe" "$@"
