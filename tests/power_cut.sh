#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# power_cut.sh [--rounds N] [--random N] [--seed S] KEYGEN KEYCHECK POWER-CUT-FS
#
# Power cuts while an eight-packet run replaces a set, on a journaled ext4 on
# a loop device whose backing file lies on POWER-CUT-FS (tests/power_cut_fs.cpp):
# a disk that keeps every write since its last flush in a cache which a cut
# empties. Each cut is made at one of these moments:
#   after flush K / before flush K   for every flush K the run makes (as the
#                                    disk sees them: each fsync of the run, and
#                                    the journal's own commits); a cut before a
#                                    flush keeps all or a random half of the
#                                    cache, as a disk that wrote part of it
#   before placement call K          the run's linkat/renameat calls, each in
#                                    turn (strace stops the run on entry)
#   before the folder flush          the last fsync of the run
#   at a random moment               the run is stopped at a random time from 0
#                                    to 1.5 times a run's length, then the cut
#   after the run                    once it has ended
# The run is stopped or killed at the cut, so that nothing it prints after it
# counts. Then: the loop device detached, the power back, e2fsck -fy, the file
# system mounted, and the set classified:
#   old set   every file as it was before the run
#   new set   no file as it was, and quorix-keycheck (no passwords) finds it good
#   mixed     anything else; quorix-keycheck must report it (exit code not 0)
# A hidden file of the run (.NAME.qkg-new) beside either set must be reported
# too. A run that exited 0 before the cut must have left the new set, and the
# old set must still be good. A mixed set is put right by a run without a cut
# before the next cut. The cuts before a flush and the random ones lose all of
# the disk's cache or a random half of it, and the random ones have a busy
# neighbour half the time: a process that fsyncs a file of its own without
# pause, so that the journal commits at any moment, in the placing too.
#
# One round is every flush and placement cut of one run (the placement cuts
# once alone and once with the busy neighbour), and
# --random N (default 100) random ones; --rounds N (or QKG_POWER_CUT_ROUNDS)
# repeats it with other random choices, for a longer soak. --seed S
# (QKG_POWER_CUT_SEED) makes the random choices repeatable; the seed is printed.
# Prints the figures: cuts of each kind, states seen, e2fsck repairs.
# QKG_POWER_CUT_MOUNT gives the file system's mount options (defaults);
# QKG_POWER_CUT_LOG=FILE adds one line per cut to FILE: its kind, the run's
# exit code, the files in placement order (O old, N new, M missing), the
# checker's exit code and the state.
# Needs root, /dev/fuse, a loop device, strace, e2fsprogs; where root, FUSE or
# a loop device is missing, prints "skipped: needs root ..." and exits 77.
# Exits 1 on any bad state, 0 otherwise.
set -uo pipefail

rounds=${QKG_POWER_CUT_ROUNDS:-1}
randoms=100
seed=${QKG_POWER_CUT_SEED:-$(( (RANDOM << 15) | RANDOM ))}
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=${2:?}; shift 2 ;;
        --random) randoms=${2:?}; shift 2 ;;
        --seed) seed=${2:?}; shift 2 ;;
        --*) echo "usage: $0 [--rounds N] [--random N] [--seed S] KEYGEN KEYCHECK POWER-CUT-FS" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -eq 3 ] || { echo "usage: $0 [--rounds N] [--random N] [--seed S] KEYGEN KEYCHECK POWER-CUT-FS" >&2; exit 2; }
keygen=$(realpath "$1") keycheck=$(realpath "$2") cutfs=$(realpath "$3")
RANDOM=$seed

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root: a loop device and a mount"
[ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "needs root and /dev/fuse (FUSE)"
for tool in strace e2fsck mkfs.ext4 losetup fusermount3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh --release installs it)"; exit 1; }
done
for f in "$keygen" "$keycheck" "$cutfs"; do
    [ -x "$f" ] || { echo "not an executable: $f"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qkg-power-cut.XXXXXX") || exit 1
fsdir=$work/fs mnt=$work/mnt ctl=$work/fs/ctl dev=
mkdir "$fsdir" "$mnt" || exit 1
neighbour=
cleanup() {
    [ -z "$neighbour" ] || { : >"$work/stop"; wait "$neighbour"; }
    mountpoint -q "$mnt" && umount "$mnt"
    [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null
    mountpoint -q "$fsdir" && fusermount3 -u "$fsdir"
    rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a timeout), it still unmounts and detaches.
trap 'exit 1' HUP INT TERM

truncate -s 64M "$work/image" && mkfs.ext4 -q -F -b 4096 "$work/image" || exit 1
"$cutfs" "$work/image" "$fsdir" || skip "needs root and FUSE: $cutfs could not mount"
rm -f "$work/image"

fsck_repairs=0 attached=0
# attach_and_mount: the power back, the file system checked and mounted.
attach_and_mount() {
    echo revive >"$ctl" || return 1
    dev=$(losetup -f --show "$fsdir/disk.img" 2>"$work/losetup.err") || {
        cat "$work/losetup.err"; dev=
        [ $attached -eq 1 ] || skip "needs root and a free loop device"
        return 1
    }
    attached=1
    local rc=0
    e2fsck -fy "$dev" >"$work/fsck.txt" 2>&1 || rc=$?
    if [ $rc -ge 4 ]; then
        cat "$work/fsck.txt"; echo "e2fsck -fy could not repair the file system (exit code $rc)"; return 1
    fi
    # ext4 does not journal its free-block and free-inode counts: e2fsck -f
    # setting them right is no damage. Anything else it repaired is counted.
    # (A question is its line, or the line before when it stands alone.)
    awk '/\? yes$/ { print (/^[A-Za-z ]+\? yes$/ ? before : $0) } NF { before = $0 }' "$work/fsck.txt" |
        grep -vE '^Free (blocks|inodes) count wrong' >"$work/fsck-fixed.txt"
    if [ -s "$work/fsck-fixed.txt" ]; then
        fsck_repairs=$((fsck_repairs + 1))
        sed 's/^/    e2fsck: /' "$work/fsck-fixed.txt" >>"$work/fsck-repairs.txt"
    fi
    mount -t ext4 -o "${QKG_POWER_CUT_MOUNT:-defaults}" "$dev" "$mnt" || return 1
}
unmount_and_detach() {
    umount "$mnt" || return 1
    losetup -d "$dev" || return 1
    dev=
}
state_of() { sed -n "s/^$1 //p" "$ctl"; }

set_dir=$mnt/set
passwords=(p0000 p1111 p2222 p3333 p4444 p5555 p6666 p7777)
run_args=(-abs "$set_dir" -n 8 -pwd "${passwords[@]}")
# The set's files in the order the run places them.
names=()
for i in 0 1 2 3 4 5 6 7; do
    names+=("publicKey0$i.pem" "privateKey0$i.pem" "publicKeyHash0$i.bin")
done
names+=(publicKeysHashHashes.bin)

# full_run: a run without a cut, flushed; its set is the next cut's old set.
full_run() {
    "$keygen" "${run_args[@]}" >"$work/full-run.txt" 2>&1 ||
        { cat "$work/full-run.txt"; echo "a run without a cut failed"; return 1; }
    sync -f "$set_dir"
}

attach_and_mount || exit 1
full_run || exit 1

# A run without a cut, counted: the flushes the disk sees, the placement calls
# (strace), the length of a run.
echo reset >"$ctl"
start=$(date +%s%N)
"$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1 || { cat "$work/run.txt"; exit 1; }
run_ns=$(( $(date +%s%N) - start ))
flushes=$(state_of flushes)
sync -f "$set_dir"
strace -f -qq -o "$work/strace.txt" -e trace=link,linkat,rename,renameat,renameat2,fsync,fdatasync \
    "$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1 || { cat "$work/run.txt"; exit 1; }
sync -f "$set_dir"
declare -A calls=()
for sys in link linkat rename renameat renameat2 fsync fdatasync; do
    calls[$sys]=$(grep -cE "^[0-9]+ +$sys\(" "$work/strace.txt")
done
place_calls=$((calls[link] + calls[linkat] + calls[rename] + calls[renameat] + calls[renameat2]))
echo "a run: $flushes flushes reach the disk, ${calls[fsync]} fsync and ${calls[fdatasync]} fdatasync calls," \
    "$place_calls placement calls (${calls[linkat]} linkat, ${calls[renameat]} renameat," \
    "${calls[renameat2]} renameat2), $((run_ns / 1000000)) ms"
[ "$flushes" -gt 0 ] && [ "$place_calls" -gt 0 ] || { echo "a run made no flush or no placement call"; exit 1; }

declare -A kinds=() states=()
bad=0 cuts=0 mixes_prefix=0 successes=0 lost_found=0

# classify KIND RUN-EXIT-CODE: the state after the cut, checked.
classify() {
    local kind=$1 rc=$2 same=0 missing=0 pattern= n f
    for n in "${names[@]}"; do
        f=$set_dir/$n
        if [ ! -f "$f" ]; then
            missing=$((missing + 1)); pattern+=M
        elif cmp -s "$f" "$work/old/$n"; then
            same=$((same + 1)); pattern+=O
        else
            pattern+=N
        fi
    done
    local leftovers
    leftovers=$(find "$set_dir" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)
    lost_found=$((lost_found + $(find "$mnt/lost+found" -mindepth 1 | wc -l)))
    local check=0
    "$keycheck" -q "$set_dir" >"$work/check.txt" 2>&1 || check=$?
    local state
    if [ "$same" -eq ${#names[@]} ]; then
        state=old
    elif [ "$same" -eq 0 ] && [ "$missing" -eq 0 ] && [ $check -eq 0 ]; then
        state=new
    else
        state=mixed
    fi
    [ "$leftovers" -gt 0 ] && state+=", with $leftovers hidden file(s) of the run"
    [ -n "${QKG_POWER_CUT_LOG:-}" ] && echo "$kind rc=$rc $pattern check=$check $state" >>"$QKG_POWER_CUT_LOG"
    states[$state]=$(( ${states[$state]:-0} + 1 ))
    kinds[$kind]=$(( ${kinds[$kind]:-0} + 1 ))
    cuts=$((cuts + 1))
    local why=
    [ "$leftovers" -gt 0 ] && [ $check -eq 0 ] && why="quorix-keycheck finds a set with a hidden file of the run beside it good"
    case $state in
        old) [ $check -eq 0 ] || why="the old set is not good any more" ;;
        mixed*) [ $check -ne 0 ] || why="quorix-keycheck finds a mixed set good"
            [[ $pattern =~ ^N*O*$ ]] && mixes_prefix=$((mixes_prefix + 1)) ;;
    esac
    if [ "$rc" -eq 0 ]; then
        successes=$((successes + 1))
        [ "$state" = new ] || why="the run exited 0 before the cut, and left: $state"
    fi
    if [ -n "$why" ]; then
        bad=$((bad + 1))
        echo "BAD after a cut $kind: $why (files in placement order, O old, N new, M missing: $pattern;" \
            "quorix-keycheck exit code $check)"
        sed 's/^/    /' "$work/check.txt" | head -n 5
    fi
    # The next cut starts from a good set.
    case $state in
        old | new) ;;
        *) full_run || return 1 ;;
    esac
}

# A busy neighbour: another process that writes and fsyncs a file of its own
# in the same file system without pause, so that the journal commits at any
# moment of the run, in the middle of the placing too.
start_neighbour() {
    rm -f "$work/stop"
    (while [ ! -e "$work/stop" ]; do
        dd if=/dev/zero of="$mnt/neighbour" bs=4096 count=2 conv=fsync status=none 2>/dev/null
    done) &
    neighbour=$!
}
stop_neighbour() {
    [ -n "$neighbour" ] || return 0
    : >"$work/stop"
    wait "$neighbour" 2>/dev/null
    neighbour=
}
suffix() { [ -n "$neighbour" ] && echo ", busy neighbour"; }

# recover_and_classify KIND RUN-EXIT-CODE: the cut if the power is still on,
# then the state checked.
recover_and_classify() {
    local kind=$1 rc=$2
    [ "$(state_of power)" = off ] || echo "cut $(mode) $RANDOM" >"$ctl"
    stop_neighbour
    unmount_and_detach && attach_and_mount || exit 1
    classify "$kind" "$rc" || exit 1
}

# snapshot [busy]: the set as it is before the run, durable; with "busy" the
# neighbour starts.
snapshot() {
    rm -rf "$work/old" && cp -a "$set_dir" "$work/old" || exit 1
    sync -f "$set_dir"
    echo reset >"$ctl"
    [ "${1:-}" != busy ] || start_neighbour
}

# stopped_or_gone PID: waits until PID is stopped or has ended.
stopped_or_gone() {
    local i s
    for ((i = 0; i < 10000; i++)); do
        s=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
        case $s in T | t | Z | '') return 0 ;; esac
        sleep 0.001
    done
    echo "process $1 did not stop"; return 1
}

mode() { ((RANDOM & 1)) && echo half || echo drop; }

# cut_at_flush K before|after KIND [busy]: the run starts stopped, so that the
# cut is armed with its process id before it makes any flush.
cut_at_flush() {
    local k=$1 when=$2 kind=$3 rc=0
    snapshot "${4:-}"
    kind+=$(suffix)
    bash -c 'kill -STOP $$; exec "$@"' _ "$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1 &
    local pid=$!
    stopped_or_gone $pid || exit 1
    echo "arm $k $pid $when $(mode) $RANDOM" >"$ctl"
    kill -CONT $pid
    wait $pid 2>/dev/null || rc=$?
    # An armed flush that the run did not reach: the cut after the run.
    [ "$(state_of power)" = off ] || kind="after the run$(suffix)"
    recover_and_classify "$kind" $rc
}

# cut_at_call SYSCALL K KIND [busy]: the run is killed on entering its K-th
# SYSCALL, which does not run; then the cut.
cut_at_call() {
    local sys=$1 k=$2 kind=$3 rc
    snapshot "${4:-}"
    kind+=$(suffix)
    # In a subshell of its own, whose report of the kill goes nowhere.
    rc=$( { strace -f -qq -o /dev/null -e inject="$sys":error=EIO:signal=SIGKILL:when="$k" \
        "$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1; echo $?; } 2>/dev/null)
    recover_and_classify "$kind" "$rc"
}

# cut_at_random: half of them with a busy neighbour; half at a random flush of
# the first 1.5 times as many as a run makes (the neighbour's among them), half
# with the run stopped at a random moment from 0 to 1.5 times a run's length.
cut_at_random() {
    local busy= rc=0
    ((RANDOM & 1)) && busy=busy
    if ((RANDOM & 1)); then
        cut_at_flush $((RANDOM % (flushes * 3 / 2) + 1)) "$( ((RANDOM & 1)) && echo before || echo after)" \
            "at a random flush" $busy
        return
    fi
    local delay_us=$(( (RANDOM * 32768 + RANDOM) % (run_ns * 3 / 2000 + 1) ))
    snapshot $busy
    "$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1 &
    local pid=$!
    sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
    kill -STOP $pid 2>/dev/null
    stopped_or_gone $pid || exit 1
    echo "cut $(mode) $RANDOM" >"$ctl"
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null || rc=$?
    recover_and_classify "at a random moment$(suffix)" $rc
}

echo "seed $seed; $rounds round(s)"
started=$SECONDS
for ((round = 0; round < rounds; round++)); do
    for ((k = 1; k <= flushes; k++)); do
        cut_at_flush $k after "after flush K"
        cut_at_flush $k before "before flush K"
    done
    for busy in "" busy; do
        for sys in link linkat rename renameat renameat2; do
            for ((k = 1; k <= calls[$sys]; k++)); do
                cut_at_call $sys $k "before placement call K" $busy
            done
        done
        cut_at_call fsync $((calls[fsync])) "before the folder flush" $busy
    done
    for ((k = 0; k < randoms; k++)); do
        cut_at_random
    done
    snapshot
    rc=0
    "$keygen" "${run_args[@]}" >"$work/run.txt" 2>&1 || rc=$?
    recover_and_classify "after the run" $rc
done

echo "$cuts cuts in $((SECONDS - started)) s:"
for k in "${!kinds[@]}"; do echo "    ${kinds[$k]} $k"; done | sort -k2
echo "states seen:"
for s in "${!states[@]}"; do echo "    ${states[$s]} $s"; done | sort -k2
echo "runs that exited 0 before the cut: $successes, each left the new set unless BAD above"
echo "mixed sets whose new files are a prefix of the placement order: $mixes_prefix"
echo "e2fsck -fy repaired more than the free counts after $fsck_repairs of $((cuts + 1)) mounts;" \
    "files in lost+found: $lost_found"
[ -f "$work/fsck-repairs.txt" ] && sort "$work/fsck-repairs.txt" | uniq -c | sort -rn | head -n 10
echo "bad states: $bad"
[ $bad -eq 0 ]
