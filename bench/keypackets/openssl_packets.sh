#!/bin/bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# The same key packets made the way a user without quorix-keygen would: with the
# openssl command-line tool and coreutils.
#
#   openssl_packets.sh CURVE DIR COUNT
#
# CURVE is the selector 1-4 (prime256v1, brainpoolP256t1, secp384r1,
# brainpoolP384t1). COUNT 1: one packet under the plain names with password
# p0000; COUNT 8: packets 00-07 with passwords p0000 ... p7777, each hash file
# holding the SHA-256 of the 68-byte record (selector, three zero bytes, the first
# 64 bytes of X||Y), and publicKeysHashHashes.bin the SHA-256 of the eight record
# hashes.
set -euo pipefail

curve=$1 dir=$2 count=$3
. "$(dirname "$0")/curves.sh"
curve_facts "$curve" || { echo "openssl_packets.sh: curve must be 1-4" >&2; exit 2; }
mkdir -p "$dir"
selector=$(printf '\\x%02x' "$curve")

packet() {  # packet PRIVATE PUBLIC HASH PASSWORD [RECORD]
  local prv=$1 pub=$2 hash=$3 pass=$4 record=${5:-}
  rm -f "$prv" "$pub" "$hash"
  (umask 077 && openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$name" \
     -pkeyopt ec_param_enc:named_curve -aes-256-cbc -pass "pass:$pass" -out "$prv")
  chmod 0400 "$prv"
  openssl pkey -in "$prv" -passin "pass:$pass" -pubout -out "$pub"
  chmod 0444 "$pub"
  # X||Y: the end of the DER SubjectPublicKeyInfo, read back from the PEM file.
  openssl pkey -pubin -in "$pub" -outform DER | tail -c "$raw" > "$hash.xy"
  openssl dgst -sha256 -binary "$hash.xy" > "$hash"
  if [ -n "$record" ]; then
    { printf "$selector\\x00\\x00\\x00"; head -c 64 "$hash.xy"; } \
      | openssl dgst -sha256 -binary > "$hash"
  fi
  rm -f "$hash.xy"
  chmod 0644 "$hash"
}

if [ "$count" = 1 ]; then
  packet "$dir/privateKey.pem" "$dir/publicKey.pem" "$dir/publicKeyhash.bin" p0000
elif [ "$count" = 8 ]; then
  for i in 0 1 2 3 4 5 6 7; do
    packet "$dir/privateKey0$i.pem" "$dir/publicKey0$i.pem" "$dir/publicKeyHash0$i.bin" \
      "p$i$i$i$i" record
  done
  table=$dir/publicKeysHashHashes.bin
  rm -f "$table"
  cat "$dir"/publicKeyHash0[0-7].bin | openssl dgst -sha256 -binary > "$table"
  chmod 0444 "$table"
else
  echo "openssl_packets.sh: count must be 1 or 8" >&2
  exit 2
fi
