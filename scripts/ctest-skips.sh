#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# ctest-skips.sh CTEST-OUTPUT BUILD: one line "NAME: REASON" for each test
# that the ctest run whose standard output is in CTEST-OUTPUT skipped, with the
# reason the test gave (GoogleTest's GTEST_SKIP message, or a shell test's
# "skipped: ..." line) as ctest logged it in BUILD/Testing/Temporary/LastTest.log.
# Prints nothing when no test was skipped.
set -euo pipefail
output=$1
log=$2/Testing/Temporary/LastTest.log

# ctest names the skipped tests only in its summary ("  12 - Name (Skipped)");
# its log keeps every test's output, under "N/M Testing: Name".
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output" |
    while IFS= read -r name; do
        reason=$(awk -v name="$name" '
            $0 ~ /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); mine = ($0 == name); inside = 0; next }
            !mine { next }
            /^Output:$/ { inside = 1; next }
            /^<end of output>$/ { inside = 0; next }
            !inside { next }
            after { print; exit }
            /: Skipped$/ { after = 1; next }
            /^skipped: / { sub(/^skipped: /, ""); print; exit }' "$log" 2>/dev/null)
        echo "$name: ${reason:-(no reason given)}"
    done
