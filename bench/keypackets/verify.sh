#!/bin/bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Checks that an output folder holds correct key packets, so that every command
# the benchmark times does the whole job.
#
#   verify.sh CURVE DIR COUNT
#
# COUNT 1: privateKey.pem, publicKey.pem, publicKeyhash.bin (SHA-256 of X||Y).
# COUNT 8: the 24 numbered files plus publicKeysHashHashes.bin, each hash file the
# SHA-256 of its 68-byte record, the table hash the SHA-256 of the eight hashes.
# Every private key must be an AES-256-CBC encrypted PKCS#8 PEM that opens with
# its password (p0000, p1111, ...) and matches its public key on the named curve.
# Prints nothing and exits 0 when all is right; otherwise names the first fault.
set -uo pipefail

curve=$1 dir=$2 count=$3
. "$(dirname "$0")/curves.sh"
curve_facts "$curve" || { echo "verify: curve must be 1-4" >&2; exit 2; }
fail() { echo "verify: $dir: $*" >&2; exit 1; }
mode() { stat -c %a "$1"; }
unhex() { printf "$(printf '%s' "$1" | sed 's/../\\x&/g')"; }
selector=$(printf '\\x%02x' "$curve")

check_packet() {  # PRIVATE PUBLIC HASH PASSWORD RECORD(0|1)
  local prv=$1 pub=$2 hash=$3 pass=$4 record=$5
  for f in "$prv" "$pub" "$hash"; do [ -f "$f" ] || fail "missing $(basename "$f")"; done
  head -n 1 "$prv" | grep -qx -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' \
    || fail "$(basename "$prv") is not an encrypted PKCS#8 PEM"
  openssl asn1parse -in "$prv" 2>/dev/null | grep -q ':aes-256-cbc' \
    || fail "$(basename "$prv") is not AES-256-CBC"
  openssl pkey -in "$prv" -passin "pass:$pass" -pubout 2>/dev/null | cmp -s - "$pub" \
    || fail "$(basename "$prv") does not open with its password or does not match $(basename "$pub")"
  openssl pkey -pubin -in "$pub" -noout -text_pub 2>/dev/null | grep -q "ASN1 OID: $name" \
    || fail "$(basename "$pub") is not a named-curve $name key"
  local xy
  xy=$(openssl pkey -pubin -in "$pub" -outform DER | tail -c "$raw" | od -An -v -tx1 | tr -d ' \n')
  [ ${#xy} -eq $((raw * 2)) ] || fail "cannot read X||Y of $(basename "$pub")"
  local want
  if [ "$record" = 1 ]; then
    want=$({ printf "$selector\\x00\\x00\\x00"; unhex "${xy:0:128}"; } \
      | openssl dgst -sha256 -binary | od -An -v -tx1 | tr -d ' \n')
  else
    want=$(unhex "$xy" | openssl dgst -sha256 -binary | od -An -v -tx1 | tr -d ' \n')
  fi
  [ "$(od -An -v -tx1 "$hash" | tr -d ' \n')" = "$want" ] || fail "wrong content of $(basename "$hash")"
  [ "$(mode "$prv")" = 400 ] || fail "$(basename "$prv") has mode $(mode "$prv"), not 400"
  [ "$(mode "$pub")" = 444 ] || fail "$(basename "$pub") has mode $(mode "$pub"), not 444"
}

[ -d "$dir" ] || fail "no output folder"
if [ "$count" = 1 ]; then
  [ "$(ls -A "$dir" | wc -l)" = 3 ] || fail "$(ls -A "$dir" | wc -l) files, not 3"
  check_packet "$dir/privateKey.pem" "$dir/publicKey.pem" "$dir/publicKeyhash.bin" p0000 0
else
  [ "$(ls -A "$dir" | wc -l)" = 25 ] || fail "$(ls -A "$dir" | wc -l) files, not 25"
  for i in 0 1 2 3 4 5 6 7; do
    check_packet "$dir/privateKey0$i.pem" "$dir/publicKey0$i.pem" "$dir/publicKeyHash0$i.bin" \
      "p$i$i$i$i" 1
  done
  table=$dir/publicKeysHashHashes.bin
  [ -f "$table" ] || fail "missing publicKeysHashHashes.bin"
  cat "$dir"/publicKeyHash0[0-7].bin | openssl dgst -sha256 -binary | cmp -s - "$table" \
    || fail "wrong table hash"
  [ "$(mode "$table")" = 444 ] || fail "publicKeysHashHashes.bin has mode $(mode "$table"), not 444"
fi
exit 0
