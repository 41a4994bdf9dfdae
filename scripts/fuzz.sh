#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang and AddressSanitizer in their own build folder
# and runs one or all of them.
#   scripts/fuzz.sh [NAME|all] [SECONDS]     NAME as in fuzz/<NAME>.cpp; 60 s each by default
#   FUZZ_SKIP_BUILD=1 runs what was built before (for several runs side by side)
#   FUZZ_ARGS adds libFuzzer options, e.g. "-fork=1 -ignore_crashes=1 -ignore_timeouts=1" to go on
#   past findings that are known and not yet mended
# Corpora grow in $FUZZ_BUILD_DIR/corpus/<NAME> (default build-fuzz); inputs that crash, leak,
# run longer than 1 s or use more than 2 GB are kept in fuzz/findings/<NAME>/ (ignored by git).
# Each finding becomes a case of the ordinary test suite once it is mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
name=${1:-all}
seconds=${2:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
flags="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer"

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then  # 1: several runs at once share one build
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVALE_FUZZ=ON \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address" >/dev/null
if [ "$name" = all ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzzers
else
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "fuzz_$name" fuzz_make_seeds fuzz_make_binary_seeds
fi
fi
names=$name
[ "$name" = all ] && names=$(sed -n 's/^lumivale_fuzzer(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)

# Seeds: committed text, the tree's own text resources, and files made by programs.
seed() {
  local n=$1 dir=$BUILD_DIR/corpus/$1
  mkdir -p "$dir"
  [ -d "fuzz/seeds/$n" ] && cp -n fuzz/seeds/"$n"/* "$dir"/
  case $n in
    d3dx9_image) "$BUILD_DIR/fuzz/fuzz_make_seeds" "$dir" ;;
    scene_file | sound_file | gl_shader_blob | walk_surface_cache) "$BUILD_DIR/fuzz/fuzz_make_binary_seeds" "$n" "$dir" ;;
    d3dx9_assemble) cp -n tests/platform/d3dx9/overlay.psh "$dir"/ ;;
    edid)  # a block with its header, maker "DEL", product A040 and a name descriptor
      { printf '\000\377\377\377\377\377\377\000\020\254\100\240'; head -c 42 /dev/zero
        printf '\000\000\000\374\000DELL U2412M\n '; head -c 56 /dev/zero; } > "$dir/named.edid" ;;
    d3dx9_effect | d3dx9_compile) cp -n player/resources/effects/*.fx "$dir"/ ;;
    machine_json) cp -n tests/fixtures/machines/*.json "$dir"/ ;;
    tuning_text) cp -n player/resources/tuning.txt "$dir"/ ;;
    translation_xml) cp -n player/resources/Languages.xml "$dir"/ ;;
    effect_file) cp -n player/resources/effects/*.xml "$dir"/ ;;
    unit_script) cp -n player/resources/scripts/Units.lua "$dir"/ ;;
    unit_methods)  # each method once on the first unit with three small numbers, a frame after each
      for i in $(seq 0 103); do printf "\\x$(printf %02x "$i")\\x86\\x08\\x04\\x08\\x08\\x08\\x0c"; done \
        >"$dir"/every_method ;;
    packed_font)
      cmake --build "$BUILD_DIR" -j "$JOBS" --target lumivale_fonts >/dev/null
      cp -n "$BUILD_DIR/fonts/SmallFont.fnt" "$dir"/ ;;
  esac
  return 0
}

# Library leaks we cannot mend from outside are listed, with why, in fuzz/lsan.supp.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The allocator keeps freed pages instead of handing them back with madvise, and recycles its
# quarantine in batches of 64 MB rather than 256: on a busy virtual machine either housekeeping
# step alone stalled inputs of a few milliseconds past the 1 s time-out.
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
status=0
for n in $names; do
  seed "$n"
  mkdir -p "fuzz/findings/$n"
  echo "== $n: $seconds s"
  if ! "$BUILD_DIR/fuzz/fuzz_$n" "$BUILD_DIR/corpus/$n" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="fuzz/findings/$n/" ${FUZZ_ARGS:-} 2>&1 |
      tee "$BUILD_DIR/fuzz-$n.log" | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)|cov:' | tail -6; then
    :
  fi
  if grep -q -E 'Test unit written|==ERROR|SUMMARY: ' "$BUILD_DIR/fuzz-$n.log"; then
    echo "!! $n: finding kept in fuzz/findings/$n/"
    status=1
  fi
done
exit $status
