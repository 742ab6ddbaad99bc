#!/bin/bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Eight key pairs in a SoftHSM2 token: quorix-tokengen against the floor, a C
# program that makes the same PKCS#11 calls and no more (generate, read the
# point, sign and verify once per key).
#
#   bench/tokengen/run.sh [-r ROUNDS] [BUILD]
#
# BUILD is the build folder (default build). Per curve, ROUNDS rounds
# (default 15); each round runs the program and the floor once each, in
# alternating order, each on a fresh token (made before the clock starts) in
# a SoftHSM2 folder of its own under TMPDIR. Prints per curve the medians of
# whole-process wall time, min-max, and the median of the rounds' ratios
# (program / floor): pairing each run with its neighbour of the same round
# takes out slow drifts of the machine's load.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=15
while getopts r: o; do
  case $o in
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [BUILD]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "${1:-$root/build}" && pwd)
module=/usr/lib/softhsm/libsofthsm2.so
[ -r "$module" ] || { echo "no SoftHSM2 at $module (scripts/setup.sh --test installs softhsm2)" >&2; exit 1; }
[ -x "$build/quorix-tokengen" ] || { echo "no $build/quorix-tokengen: build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qkg-bench-token.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -o "$work/floor" "$here/floor.c" $(pkg-config --cflags p11-kit-1) -lcrypto -ldl
export SOFTHSM2_CONF=$work/softhsm2.conf
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >"$SOFTHSM2_CONF"
pin=2468-bench
(umask 077 && printf '%s\n' "$pin" >"$work/pin")

fresh_token() {
  rm -rf "$work/tokens" "$work/out"
  mkdir -p "$work/tokens" "$work/out"
  softhsm2-util --init-token --free --label B --pin "$pin" --so-pin 97531 >/dev/null
}
# ms COMMAND...: whole-process wall time in ms; fails with the command.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f-%.1f", lo / 1000, hi / 1000 }'; }

names=(prime256v1 brainpoolP256t1 prime384v1 brainpoolP384t1)
echo "Eight key pairs in SoftHSM2, whole-process wall time in ms: median (min-max) of $rounds rounds"
printf '%-16s %-22s %-22s %s\n' curve quorix-tokengen floor "ratio (median of pairs)"
for curve in 1 2 3 4; do
  name=${names[curve - 1]}
  : >"$work/p" && : >"$work/f" && : >"$work/r"
  for ((i = 0; i < rounds; i++)); do
    run_program() {
      fresh_token
      ms "$build/quorix-tokengen" --token pkcs11:token=B --module "$module" --curve "$name" --packets 8 \
        --folder "$work/out" --label bench --pin-file "$work/pin"
    }
    run_floor() {
      fresh_token
      ms "$work/floor" "$module" B "$pin" "$curve" 8
    }
    if ((i % 2 == 0)); then p=$(run_program); f=$(run_floor); else f=$(run_floor); p=$(run_program); fi
    echo "$p" >>"$work/p"
    echo "$f" >>"$work/f"
    awk -v p="$p" -v f="$f" 'BEGIN { printf "%.4f\n", p / f }' >>"$work/r"
  done
  printf '%-16s %-22s %-22s %s\n' "$name" \
    "$(awk -v m="$(median <"$work/p")" 'BEGIN { printf "%.1f", m / 1000 }') ($(range <"$work/p"))" \
    "$(awk -v m="$(median <"$work/f")" 'BEGIN { printf "%.1f", m / 1000 }') ($(range <"$work/f"))" \
    "$(median <"$work/r")x"
done
