# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# Sourced by the scripts that build and test: the one reading of their job
# count. QKG_JOBS, else the number of processors; then -j N, --jobs N or -jN.
jobs=${QKG_JOBS:-$(nproc 2>/dev/null || echo 2)}

# jobs_option WORD [NEXT]: when WORD is a job option, sets jobs and
# jobs_words (the words it took: 1 or 2); else jobs_words=0.
jobs_option() {
    jobs_words=0
    case $1 in
        -j | --jobs) jobs=${2:?"$1 needs a number"}; jobs_words=2 ;;
        -j[0-9]*) jobs=${1#-j}; jobs_words=1 ;;
    esac
}

# jobs_check NAME: ends the script (exit 2) unless jobs is a positive number.
jobs_check() {
    case $jobs in '' | *[!0-9]* | 0) echo "$1: -j needs a positive number, not '$jobs'" >&2; exit 2 ;; esac
}
