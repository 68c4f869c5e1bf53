#!/usr/bin/env python3
"""Power cuts on LazyFS (scripts/power-cuts.sh runs this, as root).

For each case, a set of playlists is put into a fresh backing folder, LazyFS
is mounted over it and the driver converts them there. The power is cut
after the run ends well and after the driver is killed at each system call
that can change what is on disk: LazyFS drops every write no fsync or
fdatasync reached, it is unmounted and the backing folder is looked at
directly. Each playlist must hold exactly its old or its new bytes (after
a clean end, the new ones), or, while its backup is whole beside it, what a
rewrite in place cut short leaves. Then it is mounted again, converted
again and cut again: every playlist must hold its new bytes and nothing
else may be left in the folder.
"""

import argparse
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field

# A call of these can change what a file system keeps; openat and ioctl
# only with the flags below.
CHANGING = {
    "write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "truncate", "fallocate",
    "fsync", "fdatasync", "syncfs", "sync", "sync_file_range", "link", "linkat", "rename",
    "renameat", "renameat2", "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir", "symlink",
    "symlinkat", "creat", "open", "openat", "chmod", "fchmod", "fchmodat", "chown", "fchown",
    "fchownat", "lchown", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr",
    "fremovexattr", "ioctl", "utimensat", "futimesat", "copy_file_range",
}
OPEN_CHANGES = re.compile(r"O_CREAT|O_TMPFILE|O_TRUNC")
SYNCS = {"fsync", "fdatasync", "syncfs", "sync"}
FILE_SYSTEM_SYNCS = {"syncfs", "sync"}
RENAMES = {"rename", "renameat", "renameat2"}

# os/BackupFormat.h: the magic and the header's eight words, then the old
# bytes and the new ones.
BACKUP_HEADER = 16 + 8 * 8
BACKUP_MAGIC = b"PALVORIN BACKUP\n"

RUN_SECONDS = 120  # a run on a LazyFS that no longer answers is ended then
LAZYFS_SECONDS = 15  # for LazyFS to mount, answer a command or go

# The titles' scripts and the lines' ends differ, so that the new bytes
# differ from the old ones in every way the conversion has.
TITLES = [
    "Björk – “Jóga”", "Россия 1", "Ελληνική Ραδιοφωνία", "Հայաստան", "საქართველო", "כאן 11",
    "الجزيرة", "आज तक", "CCTV-1 综合", "フジテレビ", "한국", "1½ · 90° · £5 · 1920×1080",
    "Sigur Rós – Hoppípolla", "Мумий Тролль – Владивосток 2000", "Zażółć gęślą jaźń", "Plain ASCII title",
]


def playlist_bytes(index):
    """A few KB of one playlist: UTF-8, or with a byte-order mark (one UTF-16)."""
    lines = ["#EXTM3U"]
    for entry in range(36):
        title = TITLES[(index + entry) % len(TITLES)]
        lines.append(f"#EXTINF:{120 + entry},{title} ({index}.{entry})")
        if entry % 5 == 4:
            lines.append(f"http://пример.рф/Россия/{index}-{entry}.m3u8")
        else:
            lines.append(f"Музыка/{title}/{entry:02d} – трек.mp3")
    # LF after every third line, CR LF after the others.
    text = "".join(line + ("\n" if (index + n) % 3 == 0 else "\r\n") for n, line in enumerate(lines))
    if index == 1:
        return b"\xff\xfe" + text.encode("utf-16-le")
    if index == 2:
        return b"\xef\xbb\xbf" + text.encode("utf-8")
    return text.encode("utf-8")


@dataclass
class Playlist:
    path: str  # relative to the backing folder
    old: bytes
    links: list = field(default_factory=list)  # its other names
    new: bytes = b""

    def names(self):
        return [self.path] + self.links


@dataclass
class Case:
    name: str
    playlists: list
    folders: list
    # Every call, or only each group's syncs and first and last rename.
    every_call: bool = True


def make_cases():
    def one_folder(count, linked):
        playlists = []
        for i in range(count):
            name = "003 Избранное.m3u8" if i == 3 else f"{i:03d}.m3u"
            links = [f"lists/{i:03d}-also.m3u"] if i in linked else []
            playlists.append(Playlist(f"lists/{name}", playlist_bytes(i), links))
        return playlists

    # Two folders taken in turns: each group syncs both.
    many = [Playlist(f"{'ab'[i % 2]}/{i:03d}.m3u", playlist_bytes(i)) for i in range(200)]
    return [
        Case("1 playlist", one_folder(1, ()), ["lists"]),
        Case("20 playlists, 2 with a second hard link", one_folder(20, (5, 12)), ["lists"]),
        Case("200 playlists, two folders", many, ["a", "b"], every_call=False),
    ]


def populate(root, case):
    os.mkdir(root)
    for folder in case.folders:
        os.makedirs(os.path.join(root, folder))
    for p in case.playlists:
        with open(os.path.join(root, p.path), "wb") as f:
            f.write(p.old)
        for link in p.links:
            os.link(os.path.join(root, p.path), os.path.join(root, link))


def run(argv, cwd=None):
    """The exit code of argv (negative: the signal), its stderr; ended if it hangs."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, err = proc.communicate(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"{os.path.basename(argv[0])} did not end within {RUN_SECONDS}s") from None
    finally:
        # Also on a stop: strace and the driver go with it.
        if proc.returncode is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
    return proc.returncode, err.decode("utf-8", "replace").strip()


class Failure(Exception):
    pass


def mounted(path):
    """Whether something is mounted there, without asking a file system that
    may no longer answer."""
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


def until(what, deadline, step=0.02):
    while not what():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


class LazyFS:
    """One mount of LazyFS over a backing folder; power cuts through its fifos."""

    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.mnt = os.path.join(work, "mnt")
        self.faults = os.path.join(work, "faults.fifo")
        self.completed = os.path.join(work, "completed.fifo")
        self.log = os.path.join(work, "lazyfs.log")
        self.config = os.path.join(work, "lazyfs.toml")
        os.makedirs(self.mnt, exist_ok=True)
        for fifo in (self.faults, self.completed):
            if not os.path.exists(fifo):
                os.mkfifo(fifo)
        with open(self.config, "w") as f:
            f.write(f'[faults]\nfifo_path="{self.faults}"\nfifo_path_completed="{self.completed}"\n'
                    '[cache]\napply_eviction=false\n[cache.simple]\ncustom_size="16mb"\nblocks_per_page=1\n'
                    '[filesystem]\nlog_all_operations=false\nlogfile=""\n')
        self.proc = None
        self.answers = None

    def mount(self, root):
        # Open before LazyFS starts: it waits for a reader before it takes
        # commands.
        self.answers = os.open(self.completed, os.O_RDONLY | os.O_NONBLOCK)
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(
                [self.binary, self.mnt, "--config-path", self.config, "-o",
                 f"allow_other,modules=subdir,subdir={root}", "-f"],
                cwd=os.path.dirname(os.path.dirname(self.binary)), stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, start_new_session=True,
                # It aborts when unmounted: no core file.
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        with open(os.path.join(self.work, "lazyfs.pids"), "a") as f:
            f.write(f"{self.proc.pid}\n")
        deadline = time.monotonic() + LAZYFS_SECONDS
        if not until(lambda: mounted(self.mnt) or self.proc.poll() is not None, deadline) or \
                not mounted(self.mnt):
            self.release(hung=True)
            raise Failure(f"LazyFS did not mount (see {self.log})")

    def power_cut(self):
        """Drops what was not synced and unmounts."""
        deadline = time.monotonic() + LAZYFS_SECONDS
        fd = None
        while fd is None:
            try:
                fd = os.open(self.faults, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # ENXIO: LazyFS has not opened it yet
                if time.monotonic() > deadline:
                    self.release(hung=True)
                    raise Failure("LazyFS took no command")
                time.sleep(0.02)
        os.write(fd, b"lazyfs::clear-cache\n")
        os.close(fd)
        heard = b""
        while b"finished::clear-cache" not in heard:
            left = deadline - time.monotonic()
            if left <= 0:
                self.release(hung=True)
                raise Failure("LazyFS did not clear its cache")
            ready, _, _ = select.select([self.answers], [], [], left)
            chunk = os.read(self.answers, 256) if ready else b""
            heard += chunk
            if ready and not chunk:
                time.sleep(0.02)  # no writer at the moment
        self.release()

    def release(self, hung=False):
        """Unmounts; a LazyFS that hangs, or does not go, is killed."""
        if self.proc is not None:
            if hung:
                self.proc.kill()
            elif self.proc.poll() is None and mounted(self.mnt):
                unmount = subprocess.Popen(["fusermount3", "-u", self.mnt], stderr=subprocess.DEVNULL)
                try:
                    unmount.wait(timeout=LAZYFS_SECONDS)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    unmount.wait()
            try:
                self.proc.wait(timeout=LAZYFS_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
        if mounted(self.mnt):
            subprocess.run(["fusermount3", "-u", "-z", self.mnt], stderr=subprocess.DEVNULL, check=False)
        if self.answers is not None:
            os.close(self.answers)
            self.answers = None


# One line of `strace -f -y`: its thread, call, arguments and result.
TRACE_LINE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)")


@dataclass
class Call:
    name: str
    nth: int  # of this name in its thread, as strace's when= counts
    text: str


def changing_calls(trace, mnt):
    """The calls of a trace that could change the mount, in order; those that
    failed are left out (a kill before one leaves what a kill before the next
    does)."""
    counts = {}
    calls = []
    pending = {}
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.endswith("<unfinished ...>"):
                pid, rest = line.split(" ", 1)
                pending[pid] = rest.strip()[: -len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"^(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
            if resumed:
                line = f"{resumed[1]} {pending.pop(resumed[1], '')}{resumed[2]}"
            m = TRACE_LINE.match(line)
            if not m:
                continue
            pid, name, args, result = m.groups()
            nth = counts[(pid, name)] = counts.get((pid, name), 0) + 1
            if name not in CHANGING or mnt not in args or result.startswith("-"):
                continue
            if name in ("open", "openat") and not OPEN_CHANGES.search(args):
                continue
            if name == "ioctl" and "SETFLAGS" not in args and "SETXATTR" not in args:
                continue
            calls.append(Call(name, nth, label(name, args, result, mnt)))
    return calls


def label(name, args, result, mnt):
    """A call as strace showed it, shorter: names relative to the mount, no
    data, names in UTF-8."""
    args = args.replace(mnt + "/", "").replace(mnt, ".")
    if "write" in name:
        args = re.sub(r'^(\d+<[^>]*>), "(?:[^"\\]|\\.)*"\.*', r"\1, ...", args)
    args = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m[1], 8)]), args.encode()).decode("utf-8", "replace")
    return f"{name}({args}) = {result}"


def group_calls(calls):
    """Each group's syncs and its first and last rename: before its renames,
    every sync of a whole file system and the first and last of a file's;
    after them, every sync (one a folder)."""
    chosen = []
    start = 0
    i = 0
    while i < len(calls):
        if calls[i].name not in RENAMES:
            i += 1
            continue
        before = [c for c in calls[start:i] if c.name in SYNCS]
        files = [c for c in before if c.name not in FILE_SYSTEM_SYNCS]
        ends = files[:1] + files[1:][-1:]
        chosen += [c for c in before if c.name in FILE_SYSTEM_SYNCS or c in ends]
        end = i
        while end < len(calls) and calls[end].name in RENAMES:
            end += 1
        chosen += [calls[i]] + ([calls[end - 1]] if end - 1 > i else [])
        while end < len(calls) and calls[end].name in SYNCS:
            chosen.append(calls[end])
            end += 1
        start = i = end
    return chosen


def whole_backup(data, p):
    return (data is not None and data.startswith(BACKUP_MAGIC)
            and len(data) == BACKUP_HEADER + len(p.old) + len(p.new)
            and data[BACKUP_HEADER:] == p.old + p.new)


def is_mix(data, p):
    """What a rewrite in place from old to new, cut short, can leave."""
    shortest, longest = sorted((len(p.old), len(p.new)))
    if not shortest <= len(data) <= longest:
        return False
    return all((i < len(p.old) and b == p.old[i]) or (i < len(p.new) and b == p.new[i])
               for i, b in enumerate(data))


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftover(rel, case):
    """Whether a kill may leave this file (the next conversion removes it)."""
    folder, name = os.path.split(rel)
    for p in case.playlists:
        if os.path.dirname(p.path) != folder:
            continue
        own = os.path.basename(p.path)
        if name == f".{own}.palvorin-backup" or re.fullmatch(re.escape(f".{own}.") + r"[0-9a-f]{16}\.tmp", name):
            return True
    return False


def inspect(root, case, killed):
    """What is wrong in the backing folder after a cut, as (name, what it
    holds) pairs: a name that must hold the new bytes (or, after a kill,
    the old ones or what a rewrite in place leaves beside its whole
    backup), or a stray file."""
    found = []
    for p in case.playlists:
        folder, name = os.path.split(p.path)
        backup = read_or_none(os.path.join(root, folder, f".{name}.palvorin-backup"))
        for each in p.names():
            data = read_or_none(os.path.join(root, each))
            if data == p.new:
                continue
            if data is None:
                found.append((each, "missing"))
            elif data == p.old:
                if not killed:
                    found.append((each, "old"))
            elif not (killed and whole_backup(backup, p) and is_mix(data, p)):
                found.append((each, "other (empty)" if not data else f"other ({len(data)} bytes)"))
    names = {n for p in case.playlists for n in p.names()}
    for folder, _, files in os.walk(root):
        for entry in sorted(files):
            rel = os.path.relpath(os.path.join(folder, entry), root)
            if rel not in names and (not killed or not leftover(rel, case)):
                found.append((rel, "stray file"))
    return found


def describe(found, shown=3):
    """Problems grouped by what was found: "other (empty) x18: a, b, c and 15 more"."""
    groups = {}
    for name, held in found:
        groups.setdefault(held, []).append(name)
    parts = []
    for held, names in groups.items():
        more = f" and {len(names) - shown} more" if len(names) > shown else ""
        parts.append(f"{held} x{len(names)}: {', '.join(names[:shown])}{more}")
    return "; ".join(parts)


class PowerCuts:
    def __init__(self, args):
        self.driver = os.path.abspath(args.driver)
        self.work = os.path.abspath(args.work)
        self.lazyfs = LazyFS(os.path.abspath(args.lazyfs), self.work)
        self.roots = 0

    def expected(self, case):
        """The new bytes: the driver run on a copy in an ordinary folder."""
        root = os.path.join(self.work, "expected")
        shutil.rmtree(root, ignore_errors=True)
        populate(root, case)
        code, err = run([self.driver] + [os.path.join(root, p.path) for p in case.playlists])
        if code != 0:
            raise Failure(f"the driver failed on an ordinary folder: {err}")
        for p in case.playlists:
            p.new = read_or_none(os.path.join(root, p.path))
            if not p.new or p.new == p.old:
                raise Failure(f"{p.path}: no new bytes to tell from the old ones")
        shutil.rmtree(root)

    def cut(self, case, strace):
        """One cut: the run (strace's command before it), the cut, the
        second run, the second cut. Its problems, and the run's exit code."""
        self.roots += 1
        root = os.path.join(self.work, f"root-{self.roots}")
        populate(root, case)
        paths = [os.path.join(self.lazyfs.mnt, p.path) for p in case.playlists]
        try:
            self.lazyfs.mount(root)
            code, err = run(strace + [self.driver] + paths)
            self.lazyfs.power_cut()
            killed = code in (-signal.SIGKILL, 128 + signal.SIGKILL)
            problems = []
            if code != 0 and not killed:
                problems.append(f"the run failed (exit code {code}): {err}")
            if found := inspect(root, case, killed):
                problems.append(f"after the cut: {describe(found)}")
            self.lazyfs.mount(root)
            code2, err2 = run([self.driver] + paths)
            self.lazyfs.power_cut()
            if code2 != 0:
                problems.append(f"the second run failed (exit code {code2}): {err2}")
            if found := inspect(root, case, False):
                problems.append(f"after the second run and its cut: {describe(found)}")
            return problems, code
        except BaseException:
            # A run that hung or a stop: most likely LazyFS no longer answers.
            self.lazyfs.release(hung=True)
            raise
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def run_case(self, case):
        started = time.monotonic()
        self.expected(case)
        trace = os.path.join(self.work, "trace.txt")
        traced = ",".join(sorted(CHANGING))
        # The cut after exit 0; its trace names the calls to kill at.
        problems, code = self.cut(case, ["strace", "-f", "-qq", "-y", "-s", "256",
                                         "-e", f"trace={traced}", "-o", trace])
        failures = [("after exit 0", problems)] if problems else []
        calls = changing_calls(trace, self.lazyfs.mnt)
        if not calls:
            raise Failure(f"{case.name}: the trace shows no call that changes the disk")
        points = calls if case.every_call else group_calls(calls)
        for c in points:
            problems, code = self.cut(case, ["strace", "-f", "-qq", "-o", "/dev/null",
                                             "-e", f"trace={c.name}",
                                             "-e", f"inject={c.name}:signal=KILL:when={c.nth}"])
            if code == 0:
                problems.insert(0, "the kill was not reached: this run made other calls than the first")
            if problems:
                failures.append((f"kill at {c.name} #{c.nth}: {c.text}", problems))
        seconds = time.monotonic() - started
        counts = {}
        for c in points:
            counts[c.name] = counts.get(c.name, 0) + 1
        cuts = 1 + len(points)
        print(f"power-cuts: {case.name}: {cuts} cuts, {len(failures)} failed ({seconds:.0f}s)")
        print(f"  after exit 0 and a kill at {', '.join(f'{n} x{k}' for n, k in sorted(counts.items()))}"
              f" (of the run's {len(calls)} calls that can change the disk)")
        for what, problems in failures:
            print(f"  FAILED {what}")
            for p in problems:
                print(f"    {p}")
        sys.stdout.flush()
        return cuts, len(failures), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lazyfs", required=True, help="the LazyFS binary")
    parser.add_argument("--driver", required=True, help="BUILD/bench/convert-playlists")
    parser.add_argument("--work", required=True, help="an empty folder for the mounts and copies")
    parser.add_argument("--cases", help="only these cases (1-based, comma-separated)")
    args = parser.parse_args()
    # A stop is cleaned up like a failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    cuts = PowerCuts(args)
    cases = make_cases()
    if args.cases:
        cases = [cases[int(n) - 1] for n in args.cases.split(",")]
    results = []
    try:
        for case in cases:
            results.append((case.name, *cuts.run_case(case)))
    except Failure as e:
        print(f"power-cuts: FAILED, {e}", file=sys.stderr)
        return 1
    finally:
        cuts.lazyfs.release()
    print("power-cuts:")
    for name, count, failed, seconds in results:
        print(f"  {name}: {count} cuts, {'passed' if failed == 0 else f'{failed} FAILED'} ({seconds:.0f}s)")
    failed = sum(r[2] for r in results)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
