#!/usr/bin/env bash
# Proves the README's commands on a clean Debian 12: builds a minimal root with mmdebstrap
# (only the compiler, CMake, GoogleTest, git and certificates), clones this repository's HEAD into
# it, runs .ci/run there and then scripts/run.sh in headless testing mode, and checks that the three
# testing-mode images were written. Needs root and the package registry; not part of CI.
# The packages come from the mirror and suite of this machine's own apt sources (the first "deb"
# entry); MIRROR and SUITE override them.
# Prints one line: the result and the time taken. KEEP_ROOT=1 keeps the root for a look after a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$(date +%s)

result() {
  echo "fresh-machine-check: $1 in $(($(date +%s) - start)) s"
}

# Prints "<URI> <suite>" of every enabled "deb" entry of the apt sources, deb822 files first.
apt_sources() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no" && uri != "" && suite != "") print uri, suite
        types = uri = suite = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); value = $0; sub(/^[^:]*:[ \t]*/, "", value) }
      key == "types:" { types = value }
      key == "uris:" { split(value, w, /[ \t]+/); uri = w[1] }
      key == "suites:" { split(value, w, /[ \t]+/); suite = w[1] }
      key == "enabled:" { enabled = tolower(value) }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
      i = 2
      if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if (i + 1 <= NF) print $i, $(i + 1)
    }' "$f"
  done
}

read -r source_uri source_suite < <(apt_sources; echo) || true
MIRROR=${MIRROR:-$source_uri}
SUITE=${SUITE:-${source_suite:-bookworm}}
if [ -z "$MIRROR" ]; then
  result "FAILED (no deb entry in the apt sources; set MIRROR)"
  exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
  result "FAILED (needs root)"
  exit 2
fi
if ! command -v mmdebstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap >/dev/null
fi

commit=$(git -C "$root" rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivale-fresh.XXXXXX")
log="$work/check.log"
cleanup() {
  # The mounts live in their own namespace and are gone with it; never delete through one.
  if [ "${KEEP_ROOT:-0}" = 1 ] || findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "fresh-machine-check: root kept in $work (log: $log)"
  else
    cp "$log" "${TMPDIR:-/tmp}/lumivale-fresh-machine-check.log" 2>/dev/null || true
    rm -rf "$work"
  fi
}
trap cleanup EXIT

fail() {
  result "FAILED ($1; log: ${TMPDIR:-/tmp}/lumivale-fresh-machine-check.log)"
  exit 1
}

mmdebstrap --variant=apt --aptopt='Acquire::Check-Valid-Until "false"' --include=build-essential,cmake,libgtest-dev,git,ca-certificates \
  "$SUITE" "$work/root" "$MIRROR" >"$log" 2>&1 || fail "mmdebstrap"
cp /etc/resolv.conf "$work/root/etc/resolv.conf"
git clone -q --no-hardlinks "$root" "$work/root/src/lumivale" >>"$log" 2>&1 || fail "git clone"
git -C "$work/root/src/lumivale" checkout -q --detach "$commit" >>"$log" 2>&1 || fail "git checkout"
mkdir -p "$work/root/src/shots"

# A private mount namespace: /proc, /sys and /dev for the root vanish when it ends.
inner='
set -e
r="$1"
mount -t proc proc "$r/proc"
mount --rbind /sys "$r/sys"
mount --rbind /dev "$r/dev"
mount -t tmpfs tmpfs "$r/dev/shm"
mount -t tmpfs tmpfs "$r/tmp"
exec chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 JOBS="${JOBS:-}" /bin/bash -c "
    set -e
    cd /src/lumivale
    git config --global --add safe.directory /src/lumivale
    echo \"== .ci/run\"
    .ci/run
    echo \"== scripts/run.sh\"
    cd /src/shots
    /src/lumivale/scripts/run.sh
    ls -l /src/shots"
'
unshare --mount --propagation private --fork /bin/bash -c "$inner" check "$work/root" >>"$log" 2>&1 ||
  fail ".ci/run or scripts/run.sh"
for i in 01 02 03; do
  [ -s "$work/root/src/shots/Lumivale$i.jpg" ] || fail "Lumivale$i.jpg missing"
done
result "passed (commit ${commit:0:12})"
