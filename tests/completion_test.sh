#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# The bash completion of quorix-keygen, quorix-keycheck and quorix-tokengen:
# command words,
# option values, files and folders, and nothing where a password is typed.
#
#   completion_test.sh plain COMPLETION-FOLDER
#       sources the completion files of COMPLETION-FOLDER in plain bash
#   completion_test.sh loader COMPLETION-FOLDER
#       lets bash-completion's own loader find them in an install layout;
#       exits 77 (skipped) when bash-completion is not installed
#       (scripts/setup.sh --test installs it)
#
# Each program is completed in a fresh bash, in a scratch folder of its own.
# Prints every case that fails; exits 0 when all pass and 1 otherwise.

bash_completion=/usr/share/bash-completion/bash_completion
# The 23 command words of quorix-keygen.
keygen_words=(-prvk --private-key -pubk --public-key -hash --public-key-hash
    -abs --absolute-path --password -pwd --prvkey-enc -pe --ecc-algo -ecc
    --help -h '-?' --version -v --number-key -n -rand --random)

# In the fresh bash: completion_test.sh --complete PROGRAM plain|loader FROM
# FOLDER loads the completion of PROGRAM (FROM: its file, or the share folder
# of the install layout for the loader) and completes its cases in FOLDER.
if [ "${1:-}" = --complete ]; then
    program=$2 how=$3 from=$4 folder=$5
    if [ "$how" = loader ]; then
        source "$bash_completion" || exit 1
        XDG_DATA_DIRS=$from __load_completion "$program" || { echo "$program: the loader did not find it"; exit 1; }
    else
        source "$from" || exit 1
    fi
    function=_${program//-/_}
    fails=0
    # expect "WANTED WORDS" WORD...: completes the last WORD of "PROGRAM WORD...".
    expect() {
        local want=$1
        shift
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
        local got
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's:/$::' | sort | tr '\n' ' ')
        want=$(printf '%s\n' $want | sort | tr '\n' ' ')
        if [ "$got" != "$want" ]; then
            echo "$program ($how): complete [$*]: got [$got] want [$want]"
            fails=$((fails + 1))
        fi
    }
    set -f
    cd "$folder" || exit 1
    case $program in
        quorix-keygen)
            registration=$(complete -p quorix-keygen)
            grep -q -- '-F _quorix_keygen' <<<"$registration" || { echo "not registered: $registration"; exit 1; }
            # A fallback to file names would offer files for passwords.
            grep -qE -- '-o (bash)?default' <<<"$registration" && { echo "falls back to file names: $registration"; exit 1; }
            expect "-ecc" -e
            expect "prime256v1 brainpoolP256t1 prime384v1 brainpoolP384t1 1 2 3 4" -ecc ''
            expect "prime256v1 prime384v1" --ECC-ALGO p
            expect "aes128 aes256" -pe ''
            expect "aes128 aes256" --prvkey-enc a
            expect "1 8" -n ''
            expect "${keygen_words[*]}" -
            expect "-h -hash" -h
            expect "-?" '-?'
            expect "" -pwd ''
            expect "" -pwd p0000 ''
            expect "" --password p0000 p
            expect "a.pem b.bin sub" -prvk ''
            expect "a.pem" -pubk a
            expect "b.bin" --public-key-hash b
            expect "sub" -abs ''
            expect "sub" --absolute-path s
            expect "" -rand ''
            expect "a.pem b.bin sub" -rand 32 ''
            expect "" -ecc 1 ''
            ;;
        quorix-keycheck)
            expect "--format=" --fo
            expect "hex c base64 words uboot" --format ''
            expect "words" --format=w
            expect "uboot" --format=u
            expect "raw text" --readout-format ''
            expect "--readout-format=" --read
            expect "--fuse-bank= --fuse-word=" --fuse
            expect "--packet= --passwords=" --pa
            expect "" --fuse-bank ''
            expect "" --bank-words 4
            expect "spki-sha256 spki-sha384" --value s
            expect "xy spki-sha256 spki-sha384" --value=''
            expect "05" --packet 05
            expect "le be" --word-order ''
            expect "be" --word-order=b
            expect "--expect=" --exp
            expect "@" --expect ''
            expect "@a.pem" --expect @a
            expect "@a.pem @b.bin @sub @-" --expect @
            expect "" --expect 0x
            expect "--burnable" --bu
            expect "--attest=" --att
            expect "a.pem b.bin sub" --attest ''
            expect "--verify-attestation= --version" --ver
            expect "a.pem" --verify-attestation a
            expect "" --operator ''
            expect "--owner=" --ow
            expect "root" --owner roo
            expect "base64" --format=b
            expect "c" -f c
            expect "a.pem b.bin sub -" --passwords ''
            expect "a.pem" --private-key a
            expect "--public-key= --public-key-hash=" --public
            expect "sub" ''
            expect "--pin-file= --pin-fd= --packet= --passwords= --private-key= --public-key= --public-key-hash=" --p
            expect "pkcs11:" --token ''
            expect "a.pem" --pin-file a
            expect "" --pin-fd ''
            ;;
        quorix-tokengen)
            registration=$(complete -p quorix-tokengen)
            grep -q -- '-F _quorix_tokengen' <<<"$registration" || { echo "not registered: $registration"; exit 1; }
            # A PIN is never an argument: nothing offers one.
            expect "--pin-file= --pin-fd= --packets=" --p
            expect "prime256v1 brainpoolP256t1 prime384v1 brainpoolP384t1" --curve ''
            expect "brainpoolP256t1 brainpoolP384t1" --curve=b
            expect "1 8" --packets ''
            expect "pkcs11:" --token ''
            expect "pkcs11:" --token=pk
            expect "sub" --folder ''
            expect "a.pem" --pin-file a
            expect "a.pem b.bin sub" --module ''
            expect "" --label ''
            expect "" --pin-fd ''
            expect "--dry-run" --d
            expect "" ''
            ;;
        *)
            echo "no cases for $program"
            exit 1
            ;;
    esac
    exit $((fails > 0))
fi

set -uo pipefail
how=${1:-}
completions=${2:-}
if [ "$how" != plain ] && [ "$how" != loader ] || [ ! -d "$completions" ]; then
    echo "usage: $0 plain|loader COMPLETION-FOLDER" >&2
    exit 1
fi
if [ "$how" = loader ] && [ ! -f "$bash_completion" ]; then
    echo "skipped: $bash_completion is missing (scripts/setup.sh --test installs bash-completion)"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qkg-completion.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The install layout the loader searches: share/bash-completion/completions.
share=$work/share
mkdir -p "$share/bash-completion/completions" &&
    cp "$completions/quorix-keygen" "$completions/quorix-keycheck" "$completions/quorix-tokengen" \
        "$share/bash-completion/completions/" || exit 1
# The generator's folder holds a name that starts with "-", which it must not offer.
mkdir -p "$work/quorix-keygen/sub" "$work/quorix-keycheck/sub" "$work/quorix-tokengen/sub" &&
    touch "$work/quorix-keygen/a.pem" "$work/quorix-keygen/b.bin" "$work/quorix-keygen/-dash.pem" \
        "$work/quorix-keycheck/a.pem" "$work/quorix-keycheck/b.bin" \
        "$work/quorix-tokengen/a.pem" "$work/quorix-tokengen/b.bin" || exit 1

ok=0
for program in quorix-keygen quorix-keycheck quorix-tokengen; do
    from=$completions/$program
    [ "$how" = loader ] && from=$share
    if bash --norc --noprofile "$0" --complete "$program" "$how" "$from" "$work/$program" </dev/null; then
        echo "PASS: $program ($how)"
    else
        echo "FAIL: $program ($how)"
        ok=1
    fi
done
exit $ok
