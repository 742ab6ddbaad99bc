#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# test.sh [--fast] [-j N]: installs what is missing, builds everything and
# runs the whole test suite.
#   fast part: the build in build/ with warnings as errors, the whole ctest
#     suite, then the suite again in the second set-up of
#     scripts/test-unprivileged.sh (an unprivileged user, a 0700 folder,
#     umask 077, no terminal).
#   release part (left out with --fast): scripts/check-release.sh: install,
#     man pages, the Debian package and lintian, the hardening of the
#     binaries, the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#     runs under valgrind, power cuts during runs (as root).
# -j N (or QKG_JOBS=N) sets the number of build and test jobs; the default is
# the number of processors. Needs no terminal and no standard input.
set -euo pipefail
# As typed, for the set-up's message should it be unable to install.
command_line="$0${*:+ $*}"
cd "$(dirname "$0")/.."
fast=0
. scripts/jobs.sh
while [ $# -gt 0 ]; do
    jobs_option "$@"
    if [ "$jobs_words" -gt 0 ]; then shift "$jobs_words"; continue; fi
    case $1 in
        --fast) fast=1; shift ;;
        -h | --help) sed -n '5,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "usage: $0 [--fast] [-j N]" >&2; exit 2 ;;
    esac
done
jobs_check test
export QKG_JOBS=$jobs

start=$SECONDS
# One install step for everything the parts run.
if [ $fast -eq 1 ]; then
    QKG_SETUP_FOR=$command_line bash scripts/setup.sh --test
else
    QKG_SETUP_FOR=$command_line bash scripts/setup.sh --release
fi

# --- fast part ---------------------------------------------------------------
fast_start=$SECONDS
cmake -S . -B build -DQKG_BUILD_TESTS=ON -DQKG_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" 2>&1 | tee build/ctest.out
skips=$(bash scripts/ctest-skips.sh build/ctest.out build)
if [ -n "$skips" ]; then
    echo "test: skipped here, with the reason each gave:"
    sed 's/^/    /' <<<"$skips"
fi
bash scripts/test-unprivileged.sh -j "$jobs"
echo "test: fast part passed in $((SECONDS - fast_start)) s"

# --- release part ------------------------------------------------------------
if [ $fast -eq 0 ]; then
    release_start=$SECONDS
    bash scripts/check-release.sh -j "$jobs"
    echo "test: release part passed in $((SECONDS - release_start)) s"
fi
echo "test: all passed in $((SECONDS - start)) s"
