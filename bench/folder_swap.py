#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
"""folder_swap.py [--runs N] [--mv-runs M] [--build DIR]: output folders
moved while runs write into them, counted.

exchange: a process swaps the folders out and alt (renameat2 RENAME_EXCHANGE)
in a loop while N runs of quorix-keygen -abs out go one after another, with
one packet and with eight. mv: in M eight-packet runs, at a random moment of
each, `mv out out.moved; mkdir out`.

After each run the swapping is paused and both folders are looked at:
  split      an exit-0 run whose new files are in both folders (must be 0);
  good-bad   a folder quorix-keycheck without passwords calls good while a
             private key in it is not its public key's pair, checked with the
             openssl tool (the public key derived from the private key with
             its password, compared with the public-key file; must be 0).
Prints the figures; exits 1 when either count is not 0."""
import argparse
import base64
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RENAME_EXCHANGE = 2
PASSWORDS = [f"swap-pass-{i}" for i in range(8)]


SWAPPER = r"""
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
int main(int argc, char **argv) {
  if (argc != 3) return 2;
  signal(SIGHUP, SIG_IGN);
  for (;;) renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE);
}
"""


def build_swapper(folder):
    """A small program that exchanges its two arguments for ever, as fast as it can."""
    source, program = os.path.join(folder, "swapper.c"), os.path.join(folder, "swapper")
    with open(source, "w") as f:
        f.write(SWAPPER)
    subprocess.run(["cc", "-O2", "-o", program, source], check=True)
    return program


def swapper(program, a, b):
    # A session of its own: while it is stopped, the other processes of this
    # one ending must not count it as a stopped job of an orphaned group
    # (which the kernel would wake with SIGHUP and SIGCONT).
    return subprocess.Popen([program, a, b], start_new_session=True).pid


def pause(pid):
    """Stops the swapper and waits until it has stopped: a signal is only sent by kill."""
    os.kill(pid, signal.SIGSTOP)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        sys.exit(f"folder_swap: the swapper ended (wait status {status:#x})")


def entries(folder):
    """Every entry of folder by name: its inode and change time."""
    found = {}
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return found
    for name in names:
        try:
            st = os.lstat(os.path.join(folder, name))
        except FileNotFoundError:
            continue
        found[name] = (st.st_ino, st.st_ctime_ns)
    return found


def snapshot(folders):
    """The entries of each folder, by the folder's inode: the names swap."""
    seen = {}
    for folder in folders:
        try:
            seen[os.stat(folder).st_ino] = entries(folder)
        except FileNotFoundError:
            pass
    return seen


def der_of_pem(text):
    body = [line for line in text.splitlines() if line and not line.startswith("-----")]
    return base64.b64decode("".join(body))


def names(packets):
    if packets == 1:
        return [("privateKey.pem", "publicKey.pem", PASSWORDS[0])]
    return [(f"privateKey{i:02d}.pem", f"publicKey{i:02d}.pem", PASSWORDS[i]) for i in range(packets)]


def mismatched_pair(folder, packets):
    """True when a private key in folder is not the pair of its public key."""
    for prv, pub, password in names(packets):
        try:
            with open(os.path.join(folder, pub)) as f:
                public = der_of_pem(f.read())
        except (OSError, ValueError):
            return True
        r = subprocess.run(["openssl", "pkey", "-in", os.path.join(folder, prv), "-passin",
                            "pass:" + password, "-pubout"], capture_output=True, text=True)
        if r.returncode != 0 or der_of_pem(r.stdout) != public:
            return True
    return False


def checker_good(checker, folder):
    r = subprocess.run([checker, "-q", folder], capture_output=True)
    return r.returncode == 0


def args_for(folder, packets):
    if packets == 1:
        return ["-abs", folder, "-pwd", PASSWORDS[0]]
    return ["-abs", folder, "-n", "8", "-pwd"] + PASSWORDS


class Tally:
    def __init__(self, name):
        self.name, self.runs, self.exit0, self.exit1, self.split, self.good_bad, self.good = name, 0, 0, 0, 0, 0, 0
        self.other = 0
        self.seconds = 0.0
        self.reasons = {}  # the last error line of each failed run: how often

    def line(self):
        return (f"{self.name}: {self.runs} runs in {self.seconds:.0f} s; exit 0: {self.exit0}, exit 1: "
                f"{self.exit1}, other: {self.other}; exit-0 runs split over two folders: {self.split}; "
                f"folders the checker calls good: {self.good}, of them with a key not its pair: "
                f"{self.good_bad}" + "".join(f"\n    {n} x {why}" for why, n in sorted(self.reasons.items())))


def judge(tally, code, output, folders, before, checker, packets):
    tally.runs += 1
    if code == 0:
        tally.exit0 += 1
    elif code == 1:
        tally.exit1 += 1
    else:
        tally.other += 1
    if code != 0:
        errors = [line for line in output.decode(errors="replace").splitlines() if "Error" in line]
        why = errors[-1] if errors else f"exit {code}, no error line"
        # The folder names differ from run to run; the kind of line does not.
        why = why.replace("\x1b[00;31m", "").replace("\x1b[0m\x1b[39;49m", "").strip()
        for folder in folders:
            why = why.replace(folder, "FOLDER")
        tally.reasons[why] = tally.reasons.get(why, 0) + 1
    touched = []
    for folder in folders:
        try:
            earlier = before.get(os.stat(folder).st_ino, {})
        except FileNotFoundError:
            continue
        now = entries(folder)
        if any(earlier.get(name) != what for name, what in now.items()):
            touched.append(folder)
    if code == 0 and len(touched) > 1:
        tally.split += 1
    for folder in folders:
        if folder not in touched or not os.path.isdir(folder):
            continue
        if checker_good(checker, folder):
            tally.good += 1
            if mismatched_pair(folder, packets):
                tally.good_bad += 1


def exchange(keygen, checker, runs, packets):
    tally = Tally(f"exchange, {packets} packet{'s' if packets > 1 else ''}")
    base = tempfile.mkdtemp(prefix="qkg-swap-")
    out, alt = os.path.join(base, "out"), os.path.join(base, "alt")
    os.mkdir(out, 0o755)
    os.mkdir(alt, 0o755)
    pid = swapper(build_swapper(base), out, alt)
    start = time.monotonic()
    try:
        for _ in range(runs):
            pause(pid)
            before = snapshot((out, alt))
            os.kill(pid, signal.SIGCONT)
            r = subprocess.run([keygen] + args_for(out, packets), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            pause(pid)
            judge(tally, r.returncode, r.stdout, (out, alt), before, checker, packets)
            os.kill(pid, signal.SIGCONT)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        tally.seconds = time.monotonic() - start
        shutil.rmtree(base, ignore_errors=True)
    return tally


def move_once(keygen, checker, runs, packets, rng):
    tally = Tally(f"mv at a random moment, {packets} packets")
    base = tempfile.mkdtemp(prefix="qkg-mv-")
    out, moved = os.path.join(base, "out"), os.path.join(base, "out.moved")
    os.mkdir(out, 0o755)
    # How long a run takes here, so that the moment falls inside it.
    t0 = time.monotonic()
    subprocess.run([keygen] + args_for(out, packets), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    span = time.monotonic() - t0
    start = time.monotonic()
    try:
        for _ in range(runs):
            shutil.rmtree(moved, ignore_errors=True)
            before = snapshot((out,))
            run = subprocess.Popen([keygen] + args_for(out, packets), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            time.sleep(rng.uniform(0, span))
            os.rename(out, moved)
            os.mkdir(out, 0o755)
            output = run.communicate()[0]
            judge(tally, run.returncode, output, (out, moved), before, checker, packets)
            # The next run writes over the set of the folder it finds.
            if not os.listdir(out):
                os.rmdir(out)
                os.rename(moved, out)
    finally:
        tally.seconds = time.monotonic() - start
        shutil.rmtree(base, ignore_errors=True)
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--mv-runs", type=int, default=300)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--seed", type=int, default=26)
    a = parser.parse_args()
    keygen = os.path.join(a.build, "quorix-keygen")
    checker = os.path.join(a.build, "quorix-keycheck")
    for program in (keygen, checker):
        if not os.access(program, os.X_OK):
            sys.exit(f"folder_swap: {program} is missing: build it first")
    tallies = []
    for packets in (1, 8):
        if a.runs > 0:
            tallies.append(exchange(keygen, checker, a.runs, packets))
            print(tallies[-1].line(), flush=True)
    if a.mv_runs > 0:
        tallies.append(move_once(keygen, checker, a.mv_runs, 8, random.Random(a.seed)))
        print(tallies[-1].line(), flush=True)
    sys.exit(1 if any(t.split or t.good_bad for t in tallies) else 0)


if __name__ == "__main__":
    main()
