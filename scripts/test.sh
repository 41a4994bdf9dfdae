#!/usr/bin/env bash
# Sets up and builds everything (tests, their AddressSanitizer twins, benches and tools
# besides the programs), then runs every test. LUMIVALE_WERROR=1 builds with warnings as
# errors (as .ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
