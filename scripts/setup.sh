#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Safe to run
# again: it asks apt only for what is missing, and returns at once when all is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libssl-dev openssl
  libgtest-dev
)
# Tests also drive the program through a pseudo-terminal and measure it; the
# release checks render the man page, try the bash completion and build the
# Debian package (dpkg-shlibdeps, and file, which CPack uses to find binaries).
# strace shows that every output file is flushed before it is put in place.
if [ "${1:-}" = "--test" ]; then
  packages+=(valgrind time man-db groff-base bash-completion dpkg-dev file)
  packages+=(strace)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "setup: missing packages: ${missing[*]}; run this script as root or install sudo" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq </dev/null
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
