#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds quorix-keygen and runs it with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j "${QKG_JOBS:-$(nproc)}" --target quorix-keygen >/dev/null
exec "$root/build/quorix-keygen" "$@"
