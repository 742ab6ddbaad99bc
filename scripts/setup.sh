#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# setup.sh [--test | --release]: installs the Debian packages that building
# the programs needs; with --test also those of the test suite (GoogleTest,
# the fast part of scripts/test.sh), with --release also those of
# scripts/check-release.sh.
# Safe to run again: it asks apt only for what is missing, and returns at once
# when all is there.
# Prints one line per step (what it installs, how long it took) on standard
# error; apt's and dpkg's own output goes to build/setup.log, and the end of
# that log is shown only when a step fails. Needs no terminal and no standard
# input; runs as root, or as a user with sudo. Without either it prints the
# one apt-get line an administrator can run, naming the command that called it
# (QKG_SETUP_FOR, set by scripts/run.sh and scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libssl-dev openssl
  # who may write a folder is read from its ACL too
  libacl1-dev
  # quorix-tokengen and the checker's --token reach tokens through p11-kit.
  libp11-kit-dev
  # The README's token ceremony runs on a SoftHSM2 token, and its signing
  # line goes through OpenSSL's PKCS#11 engine.
  softhsm2 libengine-pkcs11-openssl
)
case "${1:-}" in
  "") ;;
  --test | --release)
    # The suite: GoogleTest; bash-completion's loader for the completion test; strace
    # shows that every output file is flushed before it is put in place;
    # setpriv (util-linux) runs the second set-up as nobody; the benchmarks
    # time runs with /usr/bin/time; a run onto a FAT file system (a USB
    # stick) is tried on an image made by mkfs.fat and mounted through FUSE;
    # bench/folder_swap.py is a python3 script.
    packages+=(libgtest-dev bash-completion strace util-linux time fusefat dosfstools python3)
    # The token tests read a SoftHSM2 token back with OpenSC's pkcs11-tool.
    packages+=(opensc)
    ;;&
  --release)
    # The release checks: valgrind; the man pages rendered; the Debian
    # package built (dpkg-shlibdeps, and file, which CPack uses to find
    # binaries) and checked with lintian; readelf and nm (binutils) read the
    # hardening of the binaries.
    packages+=(valgrind man-db groff-base dpkg-dev file lintian binutils)
    # The power-cut check: its disk with a write cache is a FUSE program
    # (libfuse3-dev to build it, fuse3 to mount it) under a journaled ext4
    # (e2fsprogs: mkfs.ext4, e2fsck) on a loop device (mount: losetup).
    packages+=(libfuse3-dev fuse3 e2fsprogs mount)
    ;;
  --test) ;;
  *)
    echo "usage: $0 [--test | --release]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# cannot_install OPTION WHY: what is missing (for setup.sh OPTION, or the
# command that called it), why it cannot be installed here, and the line that
# installs it.
cannot_install() {
  local caller=${QKG_SETUP_FOR:-scripts/setup.sh${1:+ $1}}
  {
    echo "setup: $caller needs these Debian packages, which are not installed: ${missing[*]}"
    echo "setup: $2; an administrator can install them with:"
    echo "    apt-get install --no-install-recommends ${missing[*]}"
    echo "setup: then run $caller again."
  } >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
  # Any password is asked for here, before the steps whose output goes to the log.
  if ! sudo -n true 2>/dev/null && ! sudo -v; then
    cannot_install "${1:-}" "sudo did not allow this user ($(id -un)) to install them"
  fi
else
  cannot_install "${1:-}" "this user ($(id -un)) is not root, and sudo is not installed"
fi

log="$root/build/setup.log"
if ! { mkdir -p "$root/build" && : >"$log"; } 2>/dev/null; then
  log=$(mktemp "${TMPDIR:-/tmp}/quorix-setup.XXXXXX")
fi
echo "setup: apt and dpkg write to $log" >&2

# step TEXT COMMAND...: runs COMMAND with its output in the log and prints TEXT
# with the time it took; on failure prints the end of the log and exits.
step() {
  local text=$1 start=$SECONDS rc=0 from
  shift
  printf 'setup: %s ... ' "$text" >&2
  printf '\n### %s: %s\n' "$(date '+%F %T')" "$*" >>"$log"
  from=$(wc -l <"$log")
  "$@" </dev/null >>"$log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    printf 'failed after %d s (exit code %d); the end of %s:\n' $((SECONDS - start)) $rc "$log" >&2
    tail -n 30 "$log" | sed 's/^/    /' >&2
    exit 1
  fi
  # apt's summary, when the step has one: "N upgraded, N newly installed, ...".
  local summary
  summary=$(tail -n +"$from" "$log" | grep -m 1 -oE '[0-9]+ newly installed' || true)
  printf '%d s%s\n' $((SECONDS - start)) "${summary:+ ($summary)}" >&2
}

apt=("${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y
  -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=300)
step "updating the package lists" "${apt[@]}" update
step "installing ${missing[*]}" "${apt[@]}" install --no-install-recommends "${missing[@]}"
