#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# test-unprivileged.sh [-j N]: the whole suite in a second set-up, so that a
# test that depends on where or as whom it runs fails here and not on a
# user's machine. A copy of the sources (the files and folders the build and
# the tests read; not the rest of the clone, where outputs such as keys may
# lie) is built with warnings as errors and tested
#   - as an unprivileged user: nobody when this script runs as root, else the
#     user who runs it,
#   - in a folder of mode 0700 whose path has spaces in it,
#   - under umask 077, so the build's own outputs are 0700 and 0600,
#   - with no terminal (setsid) and no standard input,
#   - with TMPDIR set to a folder of its own, and LANG=C when the caller's
#     locale is UTF-8 (C.UTF-8 when it is not), in an otherwise empty
#     environment.
# Unprivileged, the tests that need root skip, and say so with a reason that
# starts "needs root"; any other skip fails this script, as does any failure.
# The packages of scripts/setup.sh --test must be installed. Removes its
# folder when it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/jobs.sh"
while [ $# -gt 0 ]; do
    jobs_option "$@"
    if [ "$jobs_words" -gt 0 ]; then shift "$jobs_words"; continue; fi
    echo "usage: $0 [-j N]" >&2
    exit 2
done
jobs_check test-unprivileged

if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    uid=$(id -u nobody) gid=$(id -g nobody)
    # as_user COMMAND...: COMMAND as nobody, with no supplementary groups.
    as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
else
    user=$(id -un)
    as_user() { "$@"; }
fi

# The folder above must let the user in; TMPDIR may be one that does not
# (a folder in root's home).
base=${TMPDIR:-/tmp}
if ! as_user test -x "$base"; then
    echo "second set-up: $user cannot enter $base; using /tmp" >&2
    base=/tmp
fi
top=$(mktemp -d "$base/qkg-second.XXXXXX")
trap 'chmod -R u+w "$top" 2>/dev/null; rm -rf "$top"' EXIT
[ "$(id -u)" -ne 0 ] || chown "$uid:$gid" "$top"
chmod 0700 "$top"
clone="$top/clone with spaces"
tmp="$top/tmp dir"

case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf-8* | *UTF8* | *utf8*) lang=C ;;
    *) lang=C.UTF-8 ;;
esac

echo "second set-up: as $user (uid $(as_user id -u)), umask 077, LANG=$lang, no terminal, in '$clone'" >&2
# The copy is made by the user, so that it is the user's and the umask
# applies to it.
sources=(CMakeLists.txt LICENSE cmake completion docs packaging scripts src tests)
(cd "$root" && tar -cf - "${sources[@]}") |
    as_user bash -c 'umask 077 && mkdir "$1" "$2" && tar -xf - -C "$1"' copy "$clone" "$tmp"

status=0
as_user setsid --wait env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME="$top" USER="$user" LOGNAME="$user" LANG="$lang" TMPDIR="$tmp" \
    bash -o pipefail -c 'umask 077 && cd "$1" &&
        cmake -S . -B build -DQKG_BUILD_TESTS=ON -DQKG_WERROR=ON >/dev/null &&
        cmake --build build -j "$2" &&
        ctest --test-dir build --output-on-failure --no-tests=error -j "$2" 2>&1 | tee build/ctest.out' \
    second "$clone" "$jobs" </dev/null || status=$?

if [ -f "$clone/build/ctest.out" ]; then
    skips=$(bash "$root/scripts/ctest-skips.sh" "$clone/build/ctest.out" "$clone/build")
    if [ -n "$skips" ]; then
        echo "second set-up: skipped tests:"
        sed 's/^/    /' <<<"$skips"
        unexpected=$(grep -v ': needs root' <<<"$skips" || true)
        if [ -n "$unexpected" ]; then
            echo "second set-up: FAILED: these tests are meant to run here, and skipped:"
            sed 's/^/    /' <<<"$unexpected"
            [ $status -ne 0 ] || status=1
        fi
    fi
fi
if [ $status -eq 0 ]; then
    echo "second set-up: passed"
else
    echo "second set-up: FAILED (exit code $status)"
fi
exit $status
