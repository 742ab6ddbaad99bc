#!/bin/bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Where quorix-keygen's time goes, next to the floor doing the same packets.
#
#   bench/keypackets/profile.sh [--keep DIR] [CURVE...]
#
# For each curve selector given (default: 1 and 3, i.e. prime256v1 and secp384r1),
# runs eight packets once under callgrind (instruction counts: repeatable, not
# disturbed by other load) for the program and for the floor, and prints
#   - the total instructions and where they go for a list of known cost centres
#     (library start-up, configuration, lookups, key generation, key check, PEM
#     writing and reading, password-based key derivation, Qt start-up, ...),
#   - the program's own functions and the top functions overall (inclusive).
# Then perf stat (task-clock, instructions, cycles; 10 repeats) where the machine
# supports it. Uses the binaries that run.sh built; builds them if missing.
# --keep DIR keeps the callgrind files there (callgrind_annotate, kcachegrind).
set -eu  # no pipefail: the reports cut long listings with head

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QKG_BENCH_BUILD:-$root/build-bench}
keep=
curves=()
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=$2; shift 2 ;;
    [1-4]) curves+=("$1"); shift ;;
    *) echo "profile.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#curves[@]} -gt 0 ] || curves=(1 3)

program=$build/quorix-keygen
tools=$build/bench-keypackets
if [ ! -x "$program" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQKG_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorix-keygen -j"$(nproc)" >/dev/null
fi
mkdir -p "$tools"
[ -x "$tools/floor" ] || cc -O2 -Wall -Wextra -o "$tools/floor" "$here/floor.c" -lcrypto
command -v valgrind >/dev/null || { echo "profile.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qkg-profile.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
[ -n "$keep" ] && mkdir -p "$keep"
pw8=(p0000 p1111 p2222 p3333 p4444 p5555 p6666 p7777)
curve_name=([1]=prime256v1 [2]=brainpoolP256t1 [3]=secp384r1 [4]=brainpoolP384t1)

# Known cost centres: label and a regular expression for the function names
# (inclusive cost; the largest matching entry is taken).
centres=(
  "main (all work after start-up)|^main$"
  "Qt: QCoreApplication constructor|^QCoreApplication::QCoreApplication\\("
  "OpenSSL start-up: OPENSSL_init_crypto|^OPENSSL_init_crypto$"
  "OpenSSL config: CONF_modules_load_file_ex|^CONF_modules_load_file_ex$"
  "error strings: ERR_load_strings_const|^ERR_load_strings_const$"
  "lookup: EVP_get_cipherbyname|^EVP_get_cipherbyname$"
  "lookup: EVP_get_digestbyname|^EVP_get_digestbyname$"
  "lookup: OBJ_NAME_get|^OBJ_NAME_get$"
  "fetch: EVP_CIPHER_fetch|^EVP_CIPHER_fetch$"
  "fetch: EVP_MD_fetch|^EVP_MD_fetch$"
  "param generation: EVP_PKEY_paramgen|^EVP_PKEY_paramgen$"
  "key generation: EVP_PKEY_keygen|^EVP_PKEY_keygen$"
  "key check: EVP_PKEY_check|^EVP_PKEY_check$"
  "key check: EVP_PKEY_public_check|^EVP_PKEY_public_check$"
  "key check: EC_KEY_check_key|^EC_KEY_check_key$"
  "private PEM: PEM_write_bio_PrivateKey_ex|^PEM_write_bio_PrivateKey_ex$"
  "  of it PBKDF2: PKCS5_v2_PBE_keyivgen_ex|^PKCS5_v2_PBE_keyivgen_ex$"
  "  encoder lookup: OSSL_ENCODER_CTX_new_for_pkey|^OSSL_ENCODER_CTX_new_for_pkey$"
  "public PEM: PEM_write_bio_PUBKEY_ex|^PEM_write_bio_PUBKEY_ex$"
  "read-back: PEM_read_bio_PUBKEY_ex|^PEM_read_bio_PUBKEY_ex$"
  "  generic decoder: OSSL_DECODER_CTX_new_for_pkey|^OSSL_DECODER_CTX_new_for_pkey$"
  "  generic decoder: OSSL_DECODER_from_bio|^OSSL_DECODER_from_bio$"
  "read-back: PEM_read_bio|^PEM_read_bio$"
  "read-back: d2i_PUBKEY|^d2i_PUBKEY$"
  "DER of public key: i2d_PUBKEY|^i2d_PUBKEY$"
  "digests: EVP_Digest (one-shot)|^EVP_Digest$"
  "digests: EVP_DigestInit_ex|^EVP_DigestInit_ex$"
  "digests: SHA256_Init/Update/Final|^SHA256_(Init|Update)$"
  "C stdio: fopen|^(_IO_new_fopen|fopen64|fopen)$"
  "Qt: QFile::setPermissions|^QFile::setPermissions\\("
  "Qt: QFileInfo / QFile::exists|^(QFileInfo::exists|QFile::exists)\\("
  "console: MessageOut|^MessageOut\\("
)

# FILE -> "name<TAB>inclusive Ir" for every function, largest entry per name.
inclusive_table() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null | awk '
    /PROGRAM TOTALS/ { gsub(",", "", $1); print "TOTAL\t" $1; next }
    /^ *[0-9,]+ +\([ 0-9.]+%\) +/ {
      ir = $1; gsub(",", "", ir)
      line = $0; sub(/^ *[0-9,]+ +\([ 0-9.]+%\) +/, "", line)
      obj = line; sub(/^.* \[/, "", obj); sub(/\]$/, "", obj); sub(/^.*\//, "", obj)
      sub(/ \[[^]]*\]$/, "", line)
      fn = line; sub(/^[^:]*:/, "", fn)
      if (!(fn in best) || ir + 0 > best[fn] + 0) { best[fn] = ir; where[fn] = obj }
    }
    END { for (f in best) print f "\t" best[f] "\t" where[f] }'
}

lookup() { awk -F'\t' -v re="$2" '$1 ~ re && $1 != "TOTAL" { if ($2 + 0 > m) m = $2 + 0 } END { print m + 0 }' "$1"; }
total() { awk -F'\t' '$1 == "TOTAL" { print $2 }' "$1"; }
mi() { awk -v v="$1" -v t="$2" 'BEGIN { if (v == 0) printf "%9s %6s", "-", ""; else printf "%9.2f %5.1f%%", v / 1e6, 100 * v / t }'; }

for c in "${curves[@]}"; do
  name=${curve_name[$c]}
  echo "== callgrind, 8 packets on $name (Mi = millions of instructions, % of the run's total)"
  valgrind --tool=callgrind --callgrind-out-file="$work/program.$c.out" \
    "$program" -abs "$work/p$c" -n 8 -pwd "${pw8[@]}" -ecc "$c" >/dev/null 2>"$work/vg.log" \
    || { echo "   the program failed under valgrind: $(tail -n 3 "$work/vg.log")"; continue; }
  valgrind --tool=callgrind --callgrind-out-file="$work/floor.$c.out" \
    "$tools/floor" "$c" "$work/f$c" 8 "${pw8[@]}" >/dev/null 2>>"$work/vg.log"
  inclusive_table "$work/program.$c.out" >"$work/program.$c.tsv"
  inclusive_table "$work/floor.$c.out" >"$work/floor.$c.tsv"
  tp=$(total "$work/program.$c.tsv") tf=$(total "$work/floor.$c.tsv")
  printf '%-52s %-17s %-17s\n' "cost centre (inclusive)" "program" "floor"
  printf '%-52s %-17s %-17s\n' "whole process" "$(mi "$tp" "$tp")" "$(mi "$tf" "$tf")"
  bp=$(lookup "$work/program.$c.tsv" '^\(below main\)$') bf=$(lookup "$work/floor.$c.tsv" '^\(below main\)$')
  printf '%-52s %-17s %-17s\n' "before main: loader, relocations, static init" \
    "$(mi $((tp - bp)) "$tp")" "$(mi $((tf - bf)) "$tf")"
  for entry in "${centres[@]}"; do
    label=${entry%%|*} re=${entry#*|}
    vp=$(lookup "$work/program.$c.tsv" "$re") vf=$(lookup "$work/floor.$c.tsv" "$re")
    [ "$vp" = 0 ] && [ "$vf" = 0 ] && continue
    printf '%-52s %-17s %-17s\n' "$label" "$(mi "$vp" "$tp")" "$(mi "$vf" "$tf")"
  done
  awk -v a="$tp" -v b="$tf" 'BEGIN { printf "program/floor in instructions: %.3f\n", a / b }'
  echo
  echo "-- the program's own functions (inclusive, top 20)"
  awk -F'\t' -v t="$tp" '$3 == "quorix-keygen" && $1 !~ /^0x/ { printf "%9.2f %5.1f%%  %s\n", $2 / 1e6, 100 * $2 / t, $1 }' \
    "$work/program.$c.tsv" | sort -k1,1 -rn | head -n 20 | cut -c1-130
  echo
  echo "-- top functions of the program by own instructions (exclusive, top 15)"
  callgrind_annotate --threshold=100 "$work/program.$c.out" 2>/dev/null \
    | awk '/^ *[0-9,]+ +\([ 0-9.]+%\) +/ && !/PROGRAM TOTALS/' | head -n 15 | cut -c1-130
  echo
  if [ -n "$keep" ]; then cp "$work/program.$c.out" "$work/floor.$c.out" "$keep/"; fi
done

echo "== perf stat, 10 repeats each (output folder reused; instructions and cycles include the kernel)"
if perf stat -e instructions true >/dev/null 2>&1; then
  for who in "program 8 x prime256v1" "floor 8 x prime256v1" "program 8 x secp384r1" \
             "floor 8 x secp384r1" "program -v (start-up only)"; do
    case $who in
      "program 8 x prime256v1") cmd=("$program" -abs "$work/perf-p1" -n 8 -pwd "${pw8[@]}" -ecc 1) ;;
      "floor 8 x prime256v1") cmd=("$tools/floor" 1 "$work/perf-f1" 8 "${pw8[@]}") ;;
      "program 8 x secp384r1") cmd=("$program" -abs "$work/perf-p3" -n 8 -pwd "${pw8[@]}" -ecc 3) ;;
      "floor 8 x secp384r1") cmd=("$tools/floor" 3 "$work/perf-f3" 8 "${pw8[@]}") ;;
      *) cmd=("$program" -v) ;;
    esac
    perf stat -x, -r 10 -e task-clock,instructions,cycles,page-faults -o "$work/perf.out" -- "${cmd[@]}" \
      >/dev/null 2>&1 || { echo "   $who: perf stat failed"; continue; }
    awk -F, -v who="$who" '
      $3 ~ /^task-clock/ { tc = $1 } $3 ~ /^instructions/ { ins = $1 } $3 ~ /^cycles/ { cy = $1 }
      $3 ~ /^page-faults/ { pf = $1 }
      END { printf "%-27s task-clock %7.2f ms  instructions %8.2f M  cycles %8.2f M  IPC %.2f  page faults %d\n",
                   who, tc, ins / 1e6, cy / 1e6, (cy > 0) ? ins / cy : 0, pf }' "$work/perf.out"
  done
else
  echo "   perf stat is not supported on this machine"
fi
[ -n "$keep" ] && echo "callgrind files kept in $keep"
exit 0
