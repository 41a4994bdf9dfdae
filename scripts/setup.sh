#!/usr/bin/env bash
# Installs the Debian packages the project needs, then configures and builds the targets
# given as arguments (everything without arguments).
# Idempotent: quiet when everything is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake pkg-config ccache
  liblua5.2-dev libluabind-dev libboost-dev libprotobuf-dev protobuf-compiler libtinyxml-dev
  libpugixml-dev nlohmann-json3-dev libimgui-dev libstb-dev libvorbis-dev libogg-dev libopenal-dev libsndfile1-dev
  libcurl4-openssl-dev libegl-dev libegl1-mesa-dev libgl-dev libglx-dev libgl1-mesa-dri libx11-dev
  libxrandr-dev libxfixes-dev libxtst-dev glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev spirv-tools
  libmojoshader-dev libjpeg-dev libpng-dev libgtk-3-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev xvfb xauth imagemagick vorbis-tools sox python3 openssl
  openbox xdotool)

# Real desktop programs the X11 tests run besides openbox (compositor, tray, a client window); only a
# build of everything, tests included, needs them.
TEST_PACKAGES=(xcompmgr trayer x11-apps)
if (($# == 0)); then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
targets=()
if (($#)); then targets=(--target "$@"); fi
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
