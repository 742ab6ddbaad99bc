#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# check-release.sh [-j N]: the release checks, the release part of
# scripts/test.sh, run from the repository root after the main build and tests:
#   1. install into a temporary DESTDIR (and under a second prefix) and check the files
#   2. the man page renders without warnings and documents every command word;
#      both pages hold no control character and make man --warnings (in the C
#      and the UTF-8 locale) and groff -ww print nothing; the version in the
#      man pages and the Debian changelog is the project's
#   3. the Debian package: its files, version and derived Depends; lintian
#      --pedantic finds no tag in it but the one overridden
#   4. the hardening flags: in every compile command, and their marks in the
#      built and in the packaged binaries; the checker holds none of the
#      generator's front end
#   5. the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   6. one eight-packet run under valgrind memcheck
#   7. the checks that the man page teaches, run with openssl on real output,
#      and each of its examples of CHECKING THE OUTPUT run as printed
#   8. quorix-keycheck: installed, documented, packaged, and right on real output
#   9. the dialogue fed from a pipe, as README and man page show it
#  10. quorix-keycheck: the fuse-word and readout examples of its man page, run
#      on real output
#  11. power cuts during a run that replaces a set (tests/power_cut.sh): about
#      300 cuts in 40-50 s; QKG_POWER_CUT_ROUNDS=N makes N times as
#      many, for a soak. Needs root, /dev/fuse and a loop device, and is
#      skipped (SKIP, with the reason) where they are missing.
#  12. quorix-tokengen: installed, packaged, hardened, without another
#      program's front end; the examples of its page run on SoftHSM2, signing
#      with OpenSSL's PKCS#11 engine included
# The bash completion of both programs is a test of the suite
# (tests/completion_test.sh), which ctest runs with the others.
# Builds in build-pkg and build-asan with -j N jobs (QKG_JOBS=N; the default
# is the number of processors). Needs no terminal and no standard input.
# Prints one PASS, FAIL or SKIP line per check and exits non-zero when any
# failed. A check is a function that prints what it finds and returns non-zero
# on a failure, or 77 with a last line "skipped: REASON" when it cannot run
# here, run by "check NAME FUNCTION" below the others.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/scripts/jobs.sh"
while [ $# -gt 0 ]; do
    jobs_option "$@"
    if [ "$jobs_words" -gt 0 ]; then shift "$jobs_words"; continue; fi
    echo "usage: $0 [-j N]" >&2
    exit 2
done
jobs_check check-release
work=$(mktemp -d "${TMPDIR:-/tmp}/qkg-release.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
exec </dev/null

passed=0
failed=0
skipped=0
# check NAME FUNCTION: runs FUNCTION with its output in a log; shows the log's
# end when it fails.
check() {
    local name=$1 log="$work/$2.log" rc=0
    "$2" >"$log" 2>&1 || rc=$?
    if [ $rc -eq 0 ]; then
        echo "PASS: $name"
        passed=$((passed + 1))
    elif [ $rc -eq 77 ] && grep -q '^skipped: ' "$log"; then
        echo "SKIP: $name: $(sed -n 's/^skipped: //p' "$log" | tail -n 1)"
        skipped=$((skipped + 1))
    else
        echo "FAIL: $name"
        sed -e 's/^/    /' "$log" | tail -n 40
        failed=$((failed + 1))
    fi
}

# The 23 command words of the program.
commands=(-prvk --private-key -pubk --public-key -hash --public-key-hash
    -abs --absolute-path --password -pwd --prvkey-enc -pe --ecc-algo -ecc
    --help -h '-?' --version -v --number-key -n -rand --random)
passwords=(p0000 p1111 p2222 p3333 p4444 p5555 p6666 p7777)

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# configure_build DIR CMAKE-OPTIONS...: a fresh folder gets Ninja when present.
configure_build() {
    local dir=$1
    shift
    local gen=()
    [ -f "$dir/CMakeCache.txt" ] || gen=("${generator[@]}")
    cmake -S . -B "$dir" "${gen[@]}" "$@" && cmake --build "$dir" -j "$jobs"
}

# --- build-pkg: the program as it is installed and packaged ------------------
build_pkg() {
    configure_build build-pkg -DQKG_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON || return 1
    [ -x build-pkg/quorix-keygen ] || { echo "build-pkg/quorix-keygen was not built"; return 1; }
}
check "build the program in build-pkg" build_pkg
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-pkg/CMakeCache.txt 2>/dev/null)
[ -n "$version" ] || version=unknown
echo "project version: $version"

# --- 1. install ---------------------------------------------------------------
# check_tree ROOT: the three installed files under ROOT, with their modes.
check_tree() {
    local r=$1 ok=0
    local bin=$r/bin/quorix-keygen
    local man=$r/share/man/man1/quorix-keygen.1
    local comp=$r/share/bash-completion/completions/quorix-keygen
    [ -f "$bin" ] && [ -x "$bin" ] || { echo "missing or not executable: $bin"; ok=1; }
    cmp -s "$man" docs/quorix-keygen.1 || { echo "missing or different: $man"; ok=1; }
    cmp -s "$comp" completion/quorix-keygen || { echo "missing or different: $comp"; ok=1; }
    for f in "$man" "$comp"; do
        [ -f "$f" ] && [ "$(stat -c %a "$f")" = 644 ] || { echo "mode of $f is not 644"; ok=1; }
    done
    [ $ok -eq 0 ] || return 1
    local out
    out=$("$bin" -v 2>&1)
    echo "$out"
    grep -q "Version: v$version" <<<"$out" || { echo "$bin -v does not print Version: v$version"; return 1; }
}
install_check() {
    DESTDIR="$work/root" cmake --install build-pkg --prefix /usr || return 1
    check_tree "$work/root/usr" || return 1
    cmake --install build-pkg --prefix "$work/opt/quorix" || return 1
    check_tree "$work/opt/quorix" || return 1
    MANPATH="$work/root/usr/share/man" man -w quorix-keygen | grep -q "$work/root/usr/share/man/man1/quorix-keygen.1" ||
        { echo "man does not find the installed page under the DESTDIR prefix"; return 1; }
}
check "install into DESTDIR and a second prefix: bin, man1, bash-completion" install_check

# --- 2. man page ---------------------------------------------------------------
man_check() {
    local page=docs/quorix-keygen.1 text="$work/man.txt" ok=0
    MANWIDTH=80 man --warnings -l "$page" >"$text" 2>"$work/man.err" || { echo "man failed"; return 1; }
    [ -s "$work/man.err" ] && { cat "$work/man.err"; echo "man printed warnings"; ok=1; }
    groff -ww -man -Tutf8 -z "$page" 2>"$work/groff.err"
    [ -s "$work/groff.err" ] && { cat "$work/groff.err"; echo "groff -ww printed warnings"; ok=1; }
    # Plain ASCII rendering, to look words up.
    MANWIDTH=80 LC_ALL=C man -l "$page" >"$work/man.ascii" 2>/dev/null
    local w
    for w in "${commands[@]}"; do
        grep -qE -- "(^|[^-[:alnum:]])$(sed 's/[?]/[?]/' <<<"$w")([^-[:alnum:]]|$)" "$work/man.ascii" ||
            { echo "man page does not mention $w"; ok=1; }
    done
    for w in SYNOPSIS OPTIONS DIALOGUE FILES "EXIT STATUS" EXAMPLES; do
        grep -q "^$w" "$work/man.ascii" || { echo "man page has no $w section"; ok=1; }
    done
    return $ok
}
check "man page renders without warnings and names all 23 command words" man_check

# page_clean PAGE: no control character in the page's source (a form feed
# typed where "\f" was meant renders as nothing, and man warns of it only in
# some locales), and not one warning from man --warnings, in the C and in the
# UTF-8 locale, or from groff -ww.
page_clean() {
    local page=$1 ok=0 loc
    # Tab included: the pages use none, and roff gives it a meaning of its own.
    if LC_ALL=C grep -naP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$page" >"$work/ctl.txt"; then
        cat -v "$work/ctl.txt" | sed "s|^|$page: line |"
        echo "$page holds control characters (shown as ^X or M-^X above)"; ok=1
    fi
    for loc in C C.UTF-8; do
        LC_ALL=$loc MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/page.err" ||
            { echo "$page: man failed (LC_ALL=$loc)"; ok=1; }
        [ -s "$work/page.err" ] && { cat "$work/page.err"; echo "$page: man --warnings printed the above (LC_ALL=$loc)"; ok=1; }
    done
    groff -ww -man -Tutf8 -z "$page" 2>"$work/page.err"
    [ -s "$work/page.err" ] && { cat "$work/page.err"; echo "$page: groff -ww -Tutf8 printed the above"; ok=1; }
    return $ok
}
pages_clean_check() {
    local ok=0 page
    for page in docs/quorix-keygen.1 docs/quorix-keycheck.1; do
        page_clean "$page" || ok=1
    done
    return $ok
}
check "both man pages: no control character, no warning from man (C and UTF-8 locales) or groff" pages_clean_check

# The version that CMake's project() gives, in the places that spell it out:
# the .TH line of each man page (and any version number a page quotes) and
# the latest entry of the Debian changelog.
version_check() {
    local ok=0 page th top
    [ "$version" != unknown ] || { echo "no project version (see the build-pkg check)"; return 1; }
    for page in docs/*.1; do
        th=$(grep -m 1 '^\.TH ' "$page")
        echo "$page: $th"
        grep -qF "\"Quorix Key Generator $version\"" <<<"$th" ||
            { echo "$page: the .TH line does not name Quorix Key Generator $version"; ok=1; }
        grep -noE '[0-9]+\.[0-9]+\.[0-9]+' "$page" | grep -vE ":$version\$" |
            sed "s|^|$page: line |; s|\$| is not the project version $version|" | grep . && ok=1
    done
    top=$(head -n 1 packaging/debian/changelog)
    echo "packaging/debian/changelog: $top"
    [[ $top =~ ^quorix-keygen\ \(([^\)]+)\)\  ]] && [ "${BASH_REMATCH[1]}" = "$version" ] ||
        { echo "packaging/debian/changelog: the latest entry is not for $version"; ok=1; }
    return $ok
}
check "the man pages and the Debian changelog carry the project version $version" version_check

# --- 3. Debian package ---------------------------------------------------------------
deb_check() {
    rm -f build-pkg/quorix-keygen_*.deb
    (cd build-pkg && cpack -G DEB) || return 1
    local deb
    deb=$(ls build-pkg/quorix-keygen_"$version"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no quorix-keygen_${version}_*.deb in build-pkg"; return 1; }
    echo "package: $deb"
    dpkg-deb -I "$deb" || return 1
    dpkg-deb -c "$deb" >"$work/deb.list" || return 1
    cat "$work/deb.list"
    local ok=0 f
    for f in ./usr/bin/quorix-keygen ./usr/share/bash-completion/completions/quorix-keygen \
        ./usr/share/lintian/overrides/quorix-keygen; do
        grep -q " $f\$" "$work/deb.list" || { echo "package lacks $f"; ok=1; }
    done
    grep -qE ' \./usr/share/man/man1/quorix-keygen\.1(\.gz)?$' "$work/deb.list" ||
        { echo "package lacks the man page"; ok=1; }
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version is not $version"; ok=1; }
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    grep -qE '(^|, )libqt6core6[a-z0-9]* ' <<<"$depends" || { echo "Depends lacks the Qt 6 Core library"; ok=1; }
    grep -qE '(^|, )libssl3[a-z0-9]* ' <<<"$depends" || { echo "Depends lacks libssl3"; ok=1; }
    grep -qE '(^|, )libacl1 ' <<<"$depends" || { echo "Depends lacks libacl1"; ok=1; }
    # The packaged files themselves: the binary runs, the page renders.
    local x="$work/deb-root"
    mkdir -p "$x" && dpkg-deb -x "$deb" "$x" || return 1
    "$x/usr/bin/quorix-keygen" -v | grep -q "Version: v$version" || { echo "packaged binary does not print its version"; ok=1; }
    local doc=$x/usr/share/doc/quorix-keygen
    cmp -s "$doc/copyright" packaging/debian/copyright || { echo "package lacks packaging/debian/copyright"; ok=1; }
    gzip -dc "$doc/changelog.gz" 2>/dev/null | cmp -s - packaging/debian/changelog ||
        { echo "package lacks packaging/debian/changelog as changelog.gz"; ok=1; }
    local page
    page=$(ls "$x"/usr/share/man/man1/quorix-keygen.1* 2>/dev/null | head -n 1)
    [ -n "$page" ] && MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/deb-man.err" && [ ! -s "$work/deb-man.err" ] ||
        { cat "$work/deb-man.err"; echo "packaged man page does not render cleanly"; ok=1; }
    return $ok
}
check "cpack -G DEB: files, version $version, Depends on Qt 6 Core, libssl3 and libacl1" deb_check

# Any tag fails, pedantic and experimental ones too, and so does an override
# that no longer matches (unused-override); the override's own reason is in
# packaging/debian/quorix-keygen.lintian-overrides.
lintian_check() {
    command -v lintian >/dev/null || { echo "lintian is not installed (scripts/setup.sh --test installs it)"; return 1; }
    local deb
    deb=$(ls build-pkg/quorix-keygen_"$version"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no package to check (see the cpack check)"; return 1; }
    local rc=0
    lintian --pedantic --display-info --display-experimental \
        --fail-on error,warning,info,pedantic,experimental "$deb" >"$work/lintian.txt" 2>&1 || rc=$?
    cat "$work/lintian.txt"
    echo "overridden: $(grep -v '^#' packaging/debian/quorix-keygen.lintian-overrides)"
    if grep -qE '^[EWIPX]: ' "$work/lintian.txt" || [ $rc -ne 0 ]; then
        echo "lintian exit code $rc"
        return 1
    fi
}
check "lintian --pedantic on the package: no tag but the one overridden" lintian_check

# --- 4. hardening ----------------------------------------------------------------------
# hardened BINARY: the marks the hardening flags leave in a program: an
# ELF of type DYN (-pie), a GNU_RELRO segment (-z relro), BIND_NOW (-z now),
# the stack protector's failure call and fortified libc calls.
hardened() {
    local b=$1 ok=0 header segments dynamic imports fortified
    [ -f "$b" ] || { echo "$b: missing"; return 1; }
    # Read whole, then searched: grep -q would close the pipe on readelf.
    header=$(readelf -hW "$b") && segments=$(readelf -lW "$b") && dynamic=$(readelf -dW "$b") &&
        imports=$(nm -D "$b") || { echo "$b: readelf or nm failed"; return 1; }
    grep -qE '^ *Type: +DYN ' <<<"$header" || { echo "$b: not position-independent (-pie)"; ok=1; }
    grep -qE '^ *GNU_RELRO ' <<<"$segments" || { echo "$b: no GNU_RELRO segment (-z relro)"; ok=1; }
    grep -qE '\(BIND_NOW\)|\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' <<<"$dynamic" ||
        { echo "$b: symbols are bound lazily (no -z now)"; ok=1; }
    grep -qE ' U __stack_chk_fail(@|$)' <<<"$imports" ||
        { echo "$b: no stack protector (no __stack_chk_fail)"; ok=1; }
    fortified=$(grep -oE ' U __[a-z0-9_]+_chk(@|$)' <<<"$imports" | sed 's/^ U //; s/@$//' | tr '\n' ' ')
    [ -n "$fortified" ] || { echo "$b: no fortified libc call (no __*_chk)"; ok=1; }
    [ $ok -ne 0 ] || echo "$b: PIE, RELRO, BIND_NOW, stack protector, fortified: $fortified"
    return $ok
}
hardening_check() {
    local cc=build-pkg/compile_commands.json ok=0 n m flag b
    [ -f "$cc" ] || { echo "no $cc (see the build-pkg check)"; return 1; }
    # Every compile of the libraries and the programs, as CMake gives it.
    n=$(grep -c '"command"' "$cc")
    [ "$n" -gt 0 ] || { echo "no compile command in $cc"; return 1; }
    for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security -fPIE; do
        m=$(grep '"command"' "$cc" | grep -cF -- " $flag ")
        echo "$flag: in $m of $n compile commands"
        [ "$m" -eq "$n" ] || ok=1
    done
    # _FORTIFY_SOURCE needs optimisation: a Debug build goes without it.
    cmake -S . -B "$work/debug" -DCMAKE_BUILD_TYPE=Debug -DQKG_BUILD_TESTS=OFF \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || { echo "configuring a Debug build failed"; return 1; }
    if grep -qF -- "-D_FORTIFY_SOURCE" "$work/debug/compile_commands.json"; then
        echo "a Debug build defines _FORTIFY_SOURCE without optimisation"; ok=1
    fi
    grep -qF -- "-fstack-protector-strong" "$work/debug/compile_commands.json" ||
        { echo "a Debug build has no stack protector"; ok=1; }
    # The binaries as built (with their symbols) and as packaged (stripped).
    for b in build-pkg/quorix-keygen build-pkg/quorix-keycheck \
        "$work/deb-root/usr/bin/quorix-keygen" "$work/deb-root/usr/bin/quorix-keycheck"; do
        hardened "$b" || ok=1
    done
    return $ok
}
check "hardening: stack protector, fortify, format checks, PIE, RELRO, BIND_NOW" hardening_check

# The checker links the engine and the key set only: none of the generator's
# front end, and none of what only a writing program does with its plan, is in it (looked up in the unstripped build, against the
# generator, which must hold every name, or the look-up proves nothing).
front_end_symbols=(qkg::ParseCommandLine CreateDirectoryPath qkg::PrepareOutputFolders 'qkg::ConsoleInput::ReadWord'
    passwordTable qkg::kCommandWords)
# The plan checks and folder locks of the programs that write a set
# (qkg_outputs): the generator and the token generator hold them, the checker
# must not.
writer_symbols=(qkg::CheckOutputPlan qkg::CheckPendingNames qkg::PlanFindingMessage qkg::FolderLocks
    qkg::LockOutputFolders qkg::LockFailureMessage)
checker_front_end_check() {
    local ok=0 s line
    nm -C build-pkg/quorix-keygen >"$work/keygen.nm" 2>&1 || { cat "$work/keygen.nm"; return 1; }
    nm -C build-pkg/quorix-keycheck >"$work/keycheck.nm" 2>&1 || { cat "$work/keycheck.nm"; return 1; }
    for s in "${front_end_symbols[@]}" "${writer_symbols[@]}"; do
        line="(^|[^[:alnum:]_:])$s([^[:alnum:]_]|\$)"
        grep -qE -- "$line" "$work/keygen.nm" ||
            { echo "quorix-keygen has no symbol $s: the look-up below would prove nothing"; ok=1; }
        if grep -E -- "$line" "$work/keycheck.nm"; then
            echo "quorix-keycheck holds the generator's $s"; ok=1
        fi
    done
    # And the link line names no library of the generator's.
    local link
    if [ -f build-pkg/build.ninja ]; then
        link=$(ninja -C build-pkg -t commands quorix-keycheck | tail -n 1)
    else
        link=$(cat build-pkg/CMakeFiles/quorix-keycheck.dir/link.txt)
    fi
    echo "link: $link"
    grep -q 'libqkg_keygen\.a' <<<"$link" && { echo "quorix-keycheck is linked with the generator's library"; ok=1; }
    grep -q 'libqkg_outputs\.a' <<<"$link" && { echo "quorix-keycheck is linked with the writing programs' library"; ok=1; }
    for s in qkg_keycheck qkg_keyset qkg_engine; do
        grep -q "lib$s\.a" <<<"$link" || { echo "quorix-keycheck is not linked with $s"; ok=1; }
    done
    return $ok
}
check "quorix-keycheck holds none of the generator's front end (nm, link line)" checker_front_end_check

# --- 5. sanitizers -------------------------------------------------------------------
asan_check() {
    configure_build build-asan -DQKG_SANITIZE=ON -DQKG_BUILD_TESTS=ON -DQKG_WERROR=ON || return 1
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"
}
check "test suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)" asan_check

# --- 6. valgrind ---------------------------------------------------------------------
vg_out="$work/valgrind-run"
valgrind_check() {
    command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
    local rc=0
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        --log-file="$work/valgrind.txt" \
        build-pkg/quorix-keygen -abs "$vg_out" -n 8 -pwd "${passwords[@]}" >"$work/valgrind-run.txt" 2>&1 || rc=$?
    grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|Invalid (read|write|free)' "$work/valgrind.txt"
    if [ $rc -ne 0 ]; then
        cat "$work/valgrind-run.txt" "$work/valgrind.txt"
        { echo "exit code $rc (99 means memcheck found errors)"; return 1; }
    fi
    local n
    n=$(ls "$vg_out" | wc -l)
    [ "$n" -eq 25 ] || { ls -l "$vg_out"; { echo "expected 25 files, found $n"; return 1; }; }
}
check "eight-packet run under valgrind memcheck: no invalid access, nothing definitely lost" valgrind_check

# --- 7. the man page's openssl checks on real output --------------------------------------
# raw_key PUBLIC-KEY-PEM BYTES: the last BYTES bytes of the DER public key (X||Y).
raw_key() { openssl pkey -pubin -in "$1" -outform DER | tail -c "$2"; }
recipes_check() {
    local d=$vg_out ok=0 i
    [ -f "$d/publicKeysHashHashes.bin" ] || { echo "no eight-packet output to check (see the valgrind check)"; return 1; }
    # Modes of an eight-packet run.
    for i in 0 1 2 3 4 5 6 7; do
        [ "$(stat -c %a "$d/privateKey0$i.pem")" = 400 ] || { echo "privateKey0$i.pem is not 0400"; ok=1; }
        [ "$(stat -c %a "$d/publicKey0$i.pem")" = 444 ] || { echo "publicKey0$i.pem is not 0444"; ok=1; }
        [ "$(stat -c %a "$d/publicKeyHash0$i.bin")" = 644 ] || { echo "publicKeyHash0$i.bin is not 0644"; ok=1; }
        openssl pkey -in "$d/privateKey0$i.pem" -passin "pass:${passwords[i]}" -noout -text >/dev/null ||
            { echo "privateKey0$i.pem does not open with ${passwords[i]}"; ok=1; }
        openssl pkey -in "$d/privateKey0$i.pem" -passin "pass:${passwords[i]}" -pubout | cmp - "$d/publicKey0$i.pem" ||
            { echo "publicKey0$i.pem does not belong to privateKey0$i.pem"; ok=1; }
        { printf '\001\000\000\000'; raw_key "$d/publicKey0$i.pem" 64; } | openssl dgst -sha256 -binary |
            cmp - "$d/publicKeyHash0$i.bin" || { echo "record hash of packet 0$i is wrong"; ok=1; }
    done
    [ "$(stat -c %a "$d/publicKeysHashHashes.bin")" = 444 ] || { echo "publicKeysHashHashes.bin is not 0444"; ok=1; }
    cat "$d"/publicKeyHash0[0-7].bin | openssl dgst -sha256 -binary | cmp - "$d/publicKeysHashHashes.bin" ||
        { echo "table hash is wrong"; ok=1; }

    # One packet on a 384-bit curve with AES-128-CBC, then random data.
    # Under umask 000: the modes must not depend on the caller's umask.
    local s="$work/single" pw='board 7 key'
    (umask 000 && build-pkg/quorix-keygen -abs "$s" -ecc brainpoolP384t1 -pe aes128 -pwd "$pw" \
        -rand 48 "$work/seed.bin") >"$work/single-run.txt" 2>&1 ||
        { cat "$work/single-run.txt"; echo "one-packet run failed"; return 1; }
    [ "$(stat -c %a "$s/privateKey.pem")" = 400 ] || { echo "privateKey.pem is not 0400"; ok=1; }
    [ "$(stat -c %a "$s/publicKey.pem")" = 444 ] || { echo "publicKey.pem is not 0444"; ok=1; }
    [ "$(stat -c %a "$s/publicKeyhash.bin")" = 644 ] || { echo "publicKeyhash.bin is not 0644"; ok=1; }
    openssl pkey -in "$s/privateKey.pem" -passin "pass:$pw" -noout -text | grep -q 'ASN1 OID: brainpoolP384t1' ||
        { echo "private key is not on brainpoolP384t1"; ok=1; }
    openssl asn1parse -in "$s/privateKey.pem" | grep -q 'aes-128-cbc' || { echo "private key is not AES-128-CBC"; ok=1; }
    openssl asn1parse -in "$s/privateKey.pem" | grep -q 'PBES2' || { echo "private key is not PBES2"; ok=1; }
    raw_key "$s/publicKey.pem" 96 | openssl dgst -sha256 -binary | cmp - "$s/publicKeyhash.bin" ||
        { echo "public-key hash is not SHA-256 of X||Y"; ok=1; }
    echo "signed data" >"$work/data"
    openssl dgst -sha256 -sign "$s/privateKey.pem" -passin "pass:$pw" -out "$work/data.sig" "$work/data" &&
        openssl dgst -sha256 -verify "$s/publicKey.pem" -signature "$work/data.sig" "$work/data" >/dev/null ||
        { echo "sign and verify failed"; ok=1; }
    [ "$(stat -c %s "$work/seed.bin")" = 48 ] || { echo "seed.bin is not 48 bytes"; ok=1; }
    # No output file may be writable by group or others, whatever the umask.
    local loose
    loose=$(find "$d" "$s" "$work/seed.bin" -type f -perm /022)
    [ -z "$loose" ] || { echo "group/world-writable: $loose"; ok=1; }
    return $ok
}
check "the openssl checks of the man page hold on real output (modes, hashes, keys)" recipes_check

# The examples of CHECKING THE OUTPUT, taken from the page source as they are
# printed. The comment "recipe: KIND" before each says which run's folder it
# runs in; PW stands for that run's password.
man_recipes_check() {
    local page=docs/quorix-keygen.1 dir="$work/recipes" ok=0
    mkdir -p "$dir" || return 1
    awk -v dir="$dir" '
        /^\.SH / { inside = ($0 ~ /^\.SH CHECKING THE OUTPUT/) }
        !inside { next }
        /^\.\\" recipe: / { kind = $3; next }
        /^\.EX/ {
            if (kind == "") { print "an example without a recipe comment, line " NR; bad = 1 }
            n++; file = sprintf("%s/%02d.%s.sh", dir, n, kind); kind = ""; collecting = 1; next
        }
        /^\.EE/ { collecting = 0; close(file); next }
        collecting { print > file }
        END { exit bad }' "$page" || ok=1
    local f
    for f in "$dir"/*.sh; do
        # The escapes that the examples use: \- is "-", \(aq is "'", \e is "\".
        sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$f"
    done
    ls "$dir"
    local kind
    for kind in single eight numbered-one; do
        ls "$dir" | grep -q "\.$kind\.sh\$" || { echo "no example for the $kind run"; ok=1; }
    done
    [ $ok -eq 0 ] || return 1

    # The runs: one packet and a numbered run of one on prime256v1; the
    # eight-packet run of the valgrind check.
    local pw='board 7 key' single="$work/recipe-single" one="$work/recipe-n1"
    build-pkg/quorix-keygen -abs "$single" -pwd "$pw" >"$work/recipe-run.txt" 2>&1 &&
        build-pkg/quorix-keygen -abs "$one" -n 1 -pwd "$pw" >>"$work/recipe-run.txt" 2>&1 ||
        { cat "$work/recipe-run.txt"; echo "a run for the examples failed"; return 1; }
    [ -f "$vg_out/publicKeysHashHashes.bin" ] || { echo "no eight-packet output (see the valgrind check)"; return 1; }
    echo "signed data" >"$single/data"
    local folder
    for f in "$dir"/*.sh; do
        case $f in
            *.single.sh) folder=$single ;;
            *.eight.sh) folder=$vg_out ;;
            *.numbered-one.sh) folder=$one ;;
            *) echo "$(basename "$f"): no such kind of run"; ok=1; continue ;;
        esac
        echo "--- $(basename "$f") in $folder:"
        sed 's/^/    /' "$f"
        (cd "$folder" && PW=$pw bash -o pipefail -c "$(sed 's/pass:PW/pass:"$PW"/g' "$f")") >"$work/recipe.out" 2>&1 ||
            { cat "$work/recipe.out"; echo "FAILED: $(basename "$f")"; ok=1; }
    done
    return $ok
}
check "the examples of CHECKING THE OUTPUT, as printed, hold on real output (one, eight, -n 1)" man_recipes_check

# --- 8. quorix-keycheck: installed, documented, packaged, and right ----------
# Uses what the checks above left: the install trees, the package, the
# eight-packet run of the valgrind check and the one-packet run of check 7.
keycheck_check() {
    local ok=0 r f out
    for r in "$work/root/usr" "$work/opt/quorix"; do
        [ -x "$r/bin/quorix-keycheck" ] || { echo "missing or not executable: $r/bin/quorix-keycheck"; ok=1; }
        cmp -s "$r/share/man/man1/quorix-keycheck.1" docs/quorix-keycheck.1 || { echo "man page missing under $r"; ok=1; }
        cmp -s "$r/share/bash-completion/completions/quorix-keycheck" completion/quorix-keycheck ||
            { echo "completion missing under $r"; ok=1; }
    done
    out=$("$work/root/usr/bin/quorix-keycheck" --version | head -n 1)
    [ "$out" = "quorix-keycheck (Quorix Key Generator) $version" ] ||
        { echo "installed quorix-keycheck --version does not print $version"; ok=1; }
    # The man page renders cleanly and documents every option.
    MANWIDTH=80 man --warnings -l docs/quorix-keycheck.1 >"$work/kc-man.txt" 2>"$work/kc-man.err"
    groff -ww -man -Tutf8 -z docs/quorix-keycheck.1 2>>"$work/kc-man.err"
    [ -s "$work/kc-man.err" ] && { cat "$work/kc-man.err"; echo "quorix-keycheck.1 does not render cleanly"; ok=1; }
    LC_ALL=C MANWIDTH=80 man -l docs/quorix-keycheck.1 >"$work/kc-man.ascii" 2>/dev/null
    for f in --private-key --public-key --public-key-hash --single --numbered --passwords --format --json \
        --quiet --help --version --word-order --expect --burnable --owner --attest --operator \
        --verify-attestation "CEREMONY RECORD" --readout-format --fuse-bank \
        --fuse-word --bank-words --value --packet spki-sha256 NO_COLOR "EXIT STATUS"; do
        grep -q -- "$f" "$work/kc-man.ascii" ||
            { echo "quorix-keycheck.1 does not mention $f"; ok=1; }
    done
    # The package carries it.
    local deb
    deb=$(ls build-pkg/quorix-keygen_"$version"_*.deb 2>/dev/null | head -n 1)
    if [ -n "$deb" ] && dpkg-deb -c "$deb" >"$work/kc-deb.list"; then
        for f in ./usr/bin/quorix-keycheck ./usr/share/bash-completion/completions/quorix-keycheck \
            ./usr/share/man/man1/quorix-keycheck.1.gz; do
            grep -q " $f\$" "$work/kc-deb.list" || { echo "package lacks $f"; ok=1; }
        done
    else
        echo "no package to look into (see the cpack check)"; ok=1
    fi
    # On real output, under valgrind: the value it prints is the one openssl gives.
    local d=$vg_out s=$work/single want
    if [ -f "$d/publicKeysHashHashes.bin" ] && [ -f "$s/publicKeyhash.bin" ]; then
        want=$(cat "$d"/publicKeyHash0[0-7].bin | openssl dgst -sha256 -binary | od -An -tx1 | tr -d ' \n')
        out=$(printf '%s\n' "${passwords[@]}" |
            valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
                --log-file="$work/kc-valgrind.txt" build-pkg/quorix-keycheck --passwords - --quiet "$d") ||
            { cat "$work/kc-valgrind.txt"; echo "quorix-keycheck on the eight-packet run failed"; ok=1; }
        [ "$out" = "$want" ] || { echo "table hash: got $out, openssl gives $want"; ok=1; }
        want=$(raw_key "$s/publicKey.pem" 96 | openssl dgst -sha256 -binary | od -An -tx1 | tr -d ' \n')
        out=$(build-pkg/quorix-keycheck -q "$s") || { echo "quorix-keycheck on the one-packet run failed"; ok=1; }
        [ "$out" = "$want" ] || { echo "public-key hash: got $out, openssl gives $want"; ok=1; }
        chmod 0644 "$s/privateKey.pem"
        build-pkg/quorix-keycheck -q "$s" >/dev/null 2>&1 && { echo "a private key readable by others passed"; ok=1; }
        chmod 0400 "$s/privateKey.pem"
    else
        echo "no generated output to check (see the valgrind and openssl checks)"; ok=1
    fi
    return $ok
}
check "quorix-keycheck: installed, man page, package, values on real output (valgrind)" keycheck_check

# --- 9. the dialogue fed from a pipe, as README and man page show it ----------
# Each example (the block after the comment "release check: dialogue fed from a
# pipe") runs as printed in a folder of its own, with the programs of
# build-pkg, and eight passwords in an owner-only file that are not plain
# words: every key must open with its line of the file, on prime384v1.
piped_dialogue_check() {
    local ok=0 src dir i
    local -a lines=('first pass' 'zweites Kennwort é' 'p2222' '€uro three' 'p4444' $'tab\tfive' 'p6666' 'last one')
    local bin=$work/piped-bin
    mkdir -p "$bin" && ln -sf "$root/build-pkg/quorix-keygen" "$root/build-pkg/quorix-keycheck" "$bin/" || return 1
    for src in README.md docs/quorix-keygen.1; do
        dir=$work/piped-${src##*/}
        mkdir -p "$dir" && ln -sfn "$root/build-pkg" "$dir/build" || return 1
        case $src in
            *.md) awk '/^<!-- release check: dialogue fed from a pipe -->/ { found = 1; next }
                       found && /^```sh/ { inside = 1; next }
                       inside && /^```/ { exit }
                       inside' "$src" >"$dir/example.sh" ;;
            # The escapes that the example uses: \- is "-", \(aq is "'", \e is "\".
            *) awk '/^\.\\" release check: dialogue fed from a pipe/ { found = 1; next }
                    found && /^\.EX/ { inside = 1; next }
                    inside && /^\.EE/ { exit }
                    inside' "$src" | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' >"$dir/example.sh" ;;
        esac
        [ -s "$dir/example.sh" ] || { echo "$src: no example after its release-check comment"; ok=1; continue; }
        echo "--- $src:"
        sed 's/^/    /' "$dir/example.sh"
        (umask 077 && printf '%s\n' "${lines[@]}" >"$dir/passwords") || return 1
        (cd "$dir" && PATH="$bin:$PATH" bash -e -o pipefail example.sh) >"$dir/run.txt" 2>&1 ||
            { cat "$dir/run.txt"; echo "$src: the example failed"; ok=1; continue; }
        grep -q 'warning' "$dir/run.txt" && { cat "$dir/run.txt"; echo "$src: a warning"; ok=1; }
        for i in 0 1 2 3 4 5 6 7; do
            openssl pkey -in "$dir/out/privateKey0$i.pem" -passin "pass:${lines[i]}" -noout ||
                { echo "$src: privateKey0$i.pem does not open with line $((i + 1))"; ok=1; }
        done
        openssl pkey -pubin -in "$dir/out/publicKey07.pem" -noout -text | grep -q 'ASN1 OID: secp384r1' ||
            { echo "$src: the keys are not on prime384v1"; ok=1; }
    done
    return $ok
}
check "the dialogue fed from a pipe, as README and the man page show it, makes the keys of the passwords file" piped_dialogue_check

# --- 10. quorix-keycheck: the examples of PROGRAMMING THE VALUE on real output --
# Each example with the comment "recipe: eight" runs as printed in a copy of
# the eight-packet run of the valgrind check, beside fuse-read.txt (its value
# as U-Boot's "fuse read" prints it, words made here with od and awk, not by
# the checker) and blank.txt (a device never programmed). The words the
# checker prints must be those words; a byte-swapped readout must fail.
keycheck_fuse_check() {
    local page=docs/quorix-keycheck.1 dir="$work/fuse-recipes" set="$work/fuse-set" ok=0 f
    [ -f "$vg_out/publicKeysHashHashes.bin" ] || { echo "no eight-packet output (see the valgrind check)"; return 1; }
    mkdir -p "$dir" && cp -a "$vg_out" "$set" && chmod 0700 "$set" || return 1
    awk -v dir="$dir" '
        /^\.SH / { inside = ($0 ~ /^\.SH PROGRAMMING THE VALUE/) }
        !inside { next }
        /^\.\\" recipe: eight/ { run = 1; next }
        /^\.EX/ { if (run) { n++; file = sprintf("%s/%02d.sh", dir, n); collecting = 1 }; run = 0; next }
        /^\.EE/ { if (collecting) close(file); collecting = 0; next }
        collecting { print > file }' "$page" || return 1
    [ "$(ls "$dir" | wc -l)" -ge 4 ] || { echo "fewer than four examples marked recipe: eight"; return 1; }
    for f in "$dir"/*.sh; do
        sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$f"
    done
    # Word i of the value, little-endian: bytes 4i+3 4i+2 4i+1 4i.
    local words
    words=$(od -An -v -tx1 "$set/publicKeysHashHashes.bin" | tr -s ' \n' '  ' |
        awk '{ for (i = 0; i < 8; i++) printf "%s%s%s%s%s", (i ? " " : ""), $(4*i+4), $(4*i+3), $(4*i+2), $(4*i+1) }')
    [ "$(echo "$words" | wc -w)" -eq 8 ] || { echo "could not read the value's words: $words"; return 1; }
    # Saved from the console as it shows: the command with its prompt, the
    # words, the next prompt.
    echo "$words" | awk '{ printf "=> fuse read 3 0 8\nReading bank 3:\n\nWord 0x00000000: %s %s %s %s\nWord 0x00000004: %s %s %s %s\n=> \n",
        $1, $2, $3, $4, $5, $6, $7, $8 }' >"$set/fuse-read.txt"
    printf 'Reading bank 3:\n\nWord 0x00000000: 00000000 00000000 00000000 00000000\nWord 0x00000004: 00000000 00000000 00000000 00000000\n' >"$set/blank.txt"
    cat "$set/fuse-read.txt"
    local bin
    bin=$(mktemp -d "$work/fuse-bin.XXXXXX") && ln -s "$root/build-pkg/quorix-keycheck" "$bin/quorix-keycheck" || return 1
    for f in "$dir"/*.sh; do
        echo "--- $(basename "$f"):"
        sed 's/^/    /' "$f"
        (cd "$set" && PATH="$bin:$PATH" bash -o pipefail -c "$(cat "$f")") >"$work/fuse.out" 2>&1 ||
            { cat "$work/fuse.out"; echo "FAILED: $(basename "$f")"; ok=1; }
    done
    # The words printed are the ones computed here.
    local printed
    printed=$(cd "$set" && "$bin/quorix-keycheck" -q -f words . | tail -n 8 | cut -d' ' -f2 | tr 'A-F\n' 'a-f ' |
        sed -e 's/0x//g' -e 's/ $//')
    [ "$printed" = "$words" ] || { echo "--format words printed $printed, od gives $words"; ok=1; }
    # The same words read big-endian are the value byte-swapped in each word.
    (cd "$set" && "$bin/quorix-keycheck" -q --word-order be --expect @fuse-read.txt .) >"$work/fuse-swap.out" 2>&1
    [ $? -eq 1 ] && grep -q 'programmed with the other byte order in each word' "$work/fuse-swap.out" ||
        { cat "$work/fuse-swap.out"; echo "a byte-swapped readout was not found"; ok=1; }
    return $ok
}
check "quorix-keycheck: the examples of PROGRAMMING THE VALUE hold on real output" keycheck_fuse_check

# --- 11. power cuts --------------------------------------------------------
# The packaged build's programs, and the disk with a write cache built with
# the tests in build/.
power_cut_check() {
    pkg-config --exists fuse3 || { echo "libfuse3-dev is not installed (scripts/setup.sh --release installs it)"; return 1; }
    cmake -S . -B build >/dev/null && cmake --build build -j "$jobs" --target qkg_power_cut_fs || return 1
    # A run that hangs (a disk that never answers) fails after 15 minutes a round.
    timeout $((900 * ${QKG_POWER_CUT_ROUNDS:-1})) \
        bash tests/power_cut.sh build-pkg/quorix-keygen build-pkg/quorix-keycheck build/qkg_power_cut_fs
}
check "power cuts while a run replaces a set: the old set, the new set, or a mix quorix-keycheck reports" power_cut_check
# Its figures, whatever the verdict.
sed -n '/^a run: /p; /^[0-9]* cuts in /,$p' "$work/power_cut_check.log" | sed 's/^/    /'
# --- 11. quorix-tokengen ------------------------------------------------------------
# Installed and packaged beside the others, its page clean, hardened, and none
# of the generator's front end or the checker in it.
tokengen_check() {
    local ok=0 b s line
    for r in "$work/root/usr" "$work/opt/quorix"; do
        [ -x "$r/bin/quorix-tokengen" ] || { echo "missing: $r/bin/quorix-tokengen"; ok=1; }
        cmp -s "$r/share/man/man1/quorix-tokengen.1" docs/quorix-tokengen.1 || { echo "missing or different: $r/share/man/man1/quorix-tokengen.1"; ok=1; }
        cmp -s "$r/share/bash-completion/completions/quorix-tokengen" completion/quorix-tokengen ||
            { echo "missing or different: the completion under $r"; ok=1; }
    done
    MANWIDTH=80 man --warnings -l docs/quorix-tokengen.1 >/dev/null 2>"$work/tg-man.err" || ok=1
    groff -ww -man -Tutf8 -z docs/quorix-tokengen.1 2>>"$work/tg-man.err"
    [ -s "$work/tg-man.err" ] && { cat "$work/tg-man.err"; echo "the tokengen page renders with warnings"; ok=1; }
    LC_ALL=C tr -d '\t\n' <docs/quorix-tokengen.1 | grep -q '[[:cntrl:]]' && { echo "a control character in docs/quorix-tokengen.1"; ok=1; }
    for s in --token --module --curve --packets --folder --label --pin-file --pin-fd --dry-run --help --version; do
        build-pkg/quorix-tokengen --help | grep -q -- "$s" || { echo "--help lacks $s"; ok=1; }
        grep -q -- "$(sed 's/-/\\\\-/g' <<<"$s")" docs/quorix-tokengen.1 || { echo "the man page lacks $s"; ok=1; }
    done
    local deb
    deb=$(ls build-pkg/quorix-keygen_"$version"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no package (see the cpack check)"; return 1; }
    dpkg-deb -c "$deb" >"$work/tg-deb.list" || return 1
    for f in ./usr/bin/quorix-tokengen ./usr/share/bash-completion/completions/quorix-tokengen; do
        grep -q " $f\$" "$work/tg-deb.list" || { echo "package lacks $f"; ok=1; }
    done
    grep -qE ' \./usr/share/man/man1/quorix-tokengen\.1\.gz$' "$work/tg-deb.list" || { echo "package lacks the tokengen page"; ok=1; }
    dpkg-deb -f "$deb" Depends | grep -qE '(^|, )libp11-kit0 ' || { echo "Depends lacks p11-kit's library (libp11-kit0)"; ok=1; }
    "$work/deb-root/usr/bin/quorix-tokengen" --version | grep -q "^quorix-tokengen (Quorix Key Generator) $version\$" ||
        { echo "the packaged quorix-tokengen does not print its version"; ok=1; }
    for b in build-pkg/quorix-tokengen "$work/deb-root/usr/bin/quorix-tokengen"; do hardened "$b" || ok=1; done
    # No symbol of the generator's front end (looked up in the generator, or
    # the look-up proves nothing) and none of the checker's.
    nm -C build-pkg/quorix-tokengen >"$work/tokengen.nm" 2>&1 || { cat "$work/tokengen.nm"; return 1; }
    nm -C build-pkg/quorix-keygen >"$work/keygen.nm" 2>&1 || return 1
    for s in "${front_end_symbols[@]}" qkg::EnterPasswords checkPassword; do
        line="(^|[^[:alnum:]_:])$s([^[:alnum:]_]|\$)"
        grep -qE -- "$line" "$work/keygen.nm" || { echo "quorix-keygen has no symbol $s: the look-up proves nothing"; ok=1; }
        grep -E -- "$line" "$work/tokengen.nm" && { echo "quorix-tokengen holds the generator's $s"; ok=1; }
    done
    grep -q 'qkg::keycheck::' "$work/tokengen.nm" && { echo "quorix-tokengen holds the checker's code"; ok=1; }
    grep -q 'qkg::HideTerminalInput' "$work/tokengen.nm" || { echo "quorix-tokengen lacks the shared hidden entry"; ok=1; }
    local link
    if [ -f build-pkg/build.ninja ]; then
        link=$(ninja -C build-pkg -t commands quorix-tokengen | tail -n 1)
    else
        link=$(cat build-pkg/CMakeFiles/quorix-tokengen.dir/link.txt)
    fi
    echo "link: $link"
    grep -qE 'libqkg_(keygen|keycheck)\.a' <<<"$link" && { echo "quorix-tokengen is linked with another program's library"; ok=1; }
    return $ok
}
check "quorix-tokengen: installed, packaged (Depends on p11-kit), page, hardening, no front end of another program" tokengen_check

# The EXAMPLES of the tokengen page, taken from the page source as printed,
# run in order on a SoftHSM2 token named as they name it (p11-kit finds
# SoftHSM2's module by its configuration): the ceremony, the checks, then
# signing an image hash through OpenSSL's PKCS#11 engine, verified with the
# public file.
tokengen_signing_check() {
    local engine
    engine=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')/pkcs11.so
    [ -f "$engine" ] || { echo "no PKCS#11 engine at $engine (scripts/setup.sh --release installs libengine-pkcs11-openssl)"; return 1; }
    local dir="$work/tg-examples" hsm="$work/tg-hsm" ok=0
    mkdir -p "$dir" "$hsm/tokens" || return 1
    printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$hsm" >"$hsm/softhsm2.conf"
    export SOFTHSM2_CONF=$hsm/softhsm2.conf
    softhsm2-util --init-token --free --label ceremony --pin 8642-4213 --so-pin 97531 >/dev/null || return 1
    awk -v dir="$dir" '
        /^\.SH / { inside = ($0 ~ /^\.SH EXAMPLES/) }
        !inside { next }
        /^\.EX/ { n++; file = sprintf("%s/%02d.sh", dir, n); collecting = 1; next }
        /^\.EE/ { collecting = 0; close(file); next }
        collecting { print > file }' docs/quorix-tokengen.1
    local f
    for f in "$dir"/*.sh; do sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$f"; done
    [ "$(ls "$dir"/*.sh | wc -l)" -eq 2 ] || { ls "$dir"; echo "expected two examples"; return 1; }
    local run="$work/tg-run"
    mkdir -p "$run/out" && (umask 077 && printf '8642-4213\n' >"$run/pin.txt") && head -c 4096 /dev/urandom >"$run/image.bin" || return 1
    for f in "$dir"/*.sh; do
        sed 's/^/    /' "$f"
        (cd "$run" && PATH="$root/build-pkg:$PATH" bash -e -o pipefail -c "$(cat "$f")") >"$work/tg-example.out" 2>&1 ||
            { cat "$work/tg-example.out"; echo "FAILED: $(basename "$f")"; ok=1; }
        cat "$work/tg-example.out"
    done
    [ "$(ls "$run/out" | wc -l)" -eq 17 ] || { ls -l "$run/out"; echo "the ceremony did not make 17 files"; ok=1; }
    grep -q 'Signature Verified Successfully' "$work/tg-example.out" || { echo "the signature was not verified"; ok=1; }
    # Independently: the signature is an ECDSA signature over the hash, by the key of packet 00.
    openssl dgst -sha256 -verify "$run/out/publicKey00.pem" -signature "$run/image.sig" "$run/image.bin" ||
        { echo "openssl dgst does not verify image.sig over image.bin"; ok=1; }
    unset SOFTHSM2_CONF
    return $ok
}
check "quorix-tokengen: the EXAMPLES of its page, as printed, on SoftHSM2: ceremony, checks, signing with the engine" tokengen_signing_check

# One word and a colon before the counts: the closing line CI reads.
echo "release: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
