#!/usr/bin/env bash
# Sets up and builds everything (tests, their AddressSanitizer twins, benches and tools
# besides the programs), then runs every test. LUMIVALE_WERROR=1 builds with warnings as
# errors (as .ci/run does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
# ctest runs as many tests as there are cores; a drawing test's llvmpipe (Mesa's software renderer)
# would start as many threads again, which then only contend: two each cost less CPU and no time.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
