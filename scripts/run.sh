#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds quorix-keygen, quorix-keycheck and
# quorix-tokengen in build/
# and runs quorix-keygen with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
QKG_SETUP_FOR=$0 bash "$root/scripts/setup.sh" >&2
# The programs need no GoogleTest: the tests are built here only where it is
# installed (scripts/setup.sh --test, which scripts/test.sh runs).
options=()
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed' ||
  options=(-DQKG_BUILD_TESTS=OFF)
cmake -S "$root" -B "$root/build" "${options[@]}" >/dev/null
cmake --build "$root/build" -j "${QKG_JOBS:-$(nproc)}" --target quorix-keygen quorix-keycheck \
  quorix-tokengen >/dev/null
exec "$root/build/quorix-keygen" "$@"
