#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
cmake -S . -B build -DQKG_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
# Install layout, man page, completion, Debian package, the suite under
# ASan/UBSan and a valgrind run.
bash scripts/check-release.sh
