#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Writes the same amount of random data durably with `quorix-keygen -rand` and
# with `openssl rand` followed by `sync FILE` (the same durable result),
# alternately, into one folder, and prints the median wall time of each, their
# ratio and the program's peak resident memory.
#
#   bench/random/run.sh              # 1 GiB, 5 runs each
#   RUNS=9 SIZE=268435456 bench/random/run.sh
#
# Environment: SIZE (bytes), RUNS, OUT_DIR (where the files go, default
# bench/out), BUILD_DIR (Release build, default build-bench), QKG_BIN (use
# this binary instead of building). Exit code 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
size=${SIZE:-1073741824}
runs=${RUNS:-5}
out=${OUT_DIR:-$repo/bench/out}
build=${BUILD_DIR:-$repo/build-bench}
bin=${QKG_BIN:-}

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing; run scripts/setup.sh --test" >&2
  exit 1
fi
command -v openssl >/dev/null || { echo "bench: openssl is missing" >&2; exit 1; }

if [ -z "$bin" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  [ -f "$build/CMakeCache.txt" ] && generator=()
  cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQKG_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorix-keygen >/dev/null
  bin=$build/quorix-keygen
fi

mkdir -p "$out"
qkg_file=$out/bench-qkg.bin
ossl_file=$out/bench-openssl.bin
log=$(mktemp)
trap 'rm -f "$qkg_file" "$ossl_file" "$log"' EXIT

# One timed run: a fresh file each time, and nothing of the previous run left
# dirty in the page cache to be written back meanwhile.
# Prints "<milliseconds> <peak RSS in KiB>".
timed() {
  local file=$1
  shift
  rm -f "$file"
  sync
  local start end
  start=$(date +%s%N)
  if ! /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1; then
    echo "bench: failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  local got
  got=$(stat -c %s "$file")
  if [ "$got" != "$size" ]; then
    echo "bench: $file has $got bytes, expected $size" >&2
    exit 1
  fi
  echo "$(( (end - start) / 1000000 )) $(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "binary: $bin"
echo "size:   $size bytes, $runs runs each, files in $out"
qkg_ms=() ossl_ms=() rss=()
for i in $(seq 1 "$runs"); do
  read -r ms kib < <(timed "$qkg_file" "$bin" -rand "$size" "$qkg_file")
  qkg_ms+=("$ms") rss+=("$kib")
  read -r oms _ < <(timed "$ossl_file" sh -c 'openssl rand -out "$1" "$2" && sync "$1"' sh "$ossl_file" "$size")
  ossl_ms+=("$oms")
  printf 'run %d: quorix-keygen %6d ms (%d KiB)   openssl rand + sync %6d ms\n' "$i" "$ms" "$kib" "$oms"
done

qkg_med=$(median "${qkg_ms[@]}")
ossl_med=$(median "${ossl_ms[@]}")
peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
limit_kib=$(( 32 * 1024 ))
ratio=$(awk -v a="$qkg_med" -v b="$ossl_med" 'BEGIN {printf "%.3f", a / b}')

echo "median quorix-keygen:      $qkg_med ms"
echo "median openssl rand + sync: $ossl_med ms"
echo "ratio:                $ratio (target <= 0.9)"
echo "peak RSS:             $peak KiB (target <= $limit_kib KiB, whatever the size)"

missed=0
awk -v r="$ratio" 'BEGIN {exit !(r <= 0.9)}' || { echo "time target missed"; missed=1; }
[ "$peak" -le "$limit_kib" ] || { echo "memory target missed"; missed=1; }
exit "$missed"
