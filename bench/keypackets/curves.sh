# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Sourced by the benchmark's scripts: curve_facts N sets name (the openssl
# curve name) and raw (bytes of X||Y) for the program's curve selector N.
curve_facts() {
  case $1 in
    1) name=prime256v1 raw=64 ;;
    2) name=brainpoolP256t1 raw=64 ;;
    3) name=secp384r1 raw=96 ;;
    4) name=brainpoolP384t1 raw=96 ;;
    *) return 1 ;;
  esac
}
