#!/usr/bin/env python3
"""Times the conversion driver against a durable copy of the same bytes (the
floor), against putting the same bytes back in place durably without
converting them (the durable-rewrite loop), against the iconv line a user
would otherwise reach for, and, for many small files, against that loop.
The big files are timed again on a tmpfs, where the disk drops out. Prints
the medians, the ratios, the driver's peak memory and PASS/MISS for each
target. With -b, times two driver builds against each other instead.

The page cache is not dropped (that needs root and would measure the disk,
not the program): every timed run writes a new file made from a fresh copy,
and copies and outputs are synced outside the timed part so their writeback
does not land in the next measurement.
"""
import getopt
import hashlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from collections import namedtuple
from pathlib import Path

HERE = Path(os.path.abspath(__file__)).parent
REPO = HERE.parent
BUILD = Path(os.path.realpath(os.environ.get("BUILD_DIR") or REPO / "build-bench"))
WORK = Path(os.environ.get("WORK_DIR") or HERE / "out")
SHM = Path(os.environ.get("SHM_DIR") or "/dev/shm")
DATA, RUN = WORK / "data", WORK / "run"
LOOP = WORK / "bin" / "durable-rewrite-loop"
ERRORS = WORK / "driver.err"
MB = 1000 * 1000
# The playlists, generated once, then at most a copy, its replacement, the
# floor's output and iconv's of one big file at a time.
PLAYLISTS, COPIES = 430 * MB, 450 * MB
# The batch: the first of the small files, converted in one run.
BATCH = 3000
# The exFAT image, in WORK_DIR: the batch, its replacements and room to spare.
EXFAT_IMAGE = 256 * MB

# The generator's big files: label, and encoding as iconv names it.
CASES = {
    "ascii": ("mostly ASCII, UTF-8", "UTF-8"),
    "nonascii": ("10% non-ASCII, UTF-8", "UTF-8"),
    "utf16le": ("UTF-16 LE", "UTF-16"),
    "chinese": ("mostly Chinese, UTF-8", "UTF-8"),
    "cyrillic": ("mostly Cyrillic, UTF-8", "UTF-8"),
}
Times = namedtuple("Times", "driver floor replace iconv over")
# The line a user would otherwise reach for: $1 the encoding, $2 the playlist.
ICONV = r"""iconv -f "$1" -t ASCII//TRANSLIT "$2" | sed 's/$/\r/' >"$3" || true"""

USAGE = """\
usage: bench/run.sh [-n RUNS] [-b OTHER_BUILD_DIR] [-s]
  -n RUNS   timed runs per case, the median is shown (default 5)
  -b DIR    A/B: time the driver of BUILD_DIR (A) against the one in DIR (B),
            A B A B ... on every case; prints both medians and B/A
  -s        build nothing: use the build folders as they are
environment:
  BUILD_DIR  build folder of the driver (default build-bench/); made when
             missing (Release, with -DPALVORIN_BUILD_BENCH=ON), and the option
             is turned on in an existing one that has it off
  WORK_DIR   where the playlists are generated and copied (default bench/out/);
             keep it on the same file system as the repository
  SHM_DIR    a tmpfs for the runs without a disk (default /dev/shm)
"""


def parse_args(argv):
    try:
        opts, rest = getopt.getopt(argv, "n:b:sh")
    except getopt.GetoptError as e:
        sys.stderr.write(f"bench/run.sh: {e}\n{USAGE}")
        sys.exit(2)
    opts = dict(opts)
    if "-h" in opts:
        sys.stdout.write(USAGE)
        sys.exit(0)
    runs = opts.get("-n", "5")
    if rest or not re.fullmatch("[1-9][0-9]*", runs):
        sys.stderr.write(USAGE)
        sys.exit(2)
    other = Path(os.path.realpath(opts["-b"])) if "-b" in opts else None
    return int(runs), other, "-s" not in opts


def check(cmd, **kwargs):
    """Runs cmd; its failure ends the benchmark with its exit status."""
    status = subprocess.run(cmd, **kwargs).returncode
    if status:
        sys.exit(status if status > 0 else 128 - status)


def build_driver(folder):
    """A new folder is configured for timing; an existing one keeps its
    settings, save that the benchmark tools are turned on where the sources
    offer them and they are off (an older tree builds them anyway)."""
    log, cache = WORK / "build.log", folder / "CMakeCache.txt"

    def cmake(failure, *args):
        with open(log, "w") as out:
            if subprocess.run(["cmake", *args], stdout=out, stderr=subprocess.STDOUT).returncode:
                sys.exit(f"bench: {failure} failed, see {log}")

    if not cache.is_file():
        print(f"Configuring {folder}...", file=sys.stderr)
        cmake(f"configuring {folder}", "-S", REPO, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
              "-DPALVORIN_BUILD_UI=OFF", "-DPALVORIN_BUILD_TESTS=OFF", "-DPALVORIN_BUILD_BENCH=ON")
    else:
        settings = cache.read_text(errors="surrogateescape")
        source = re.search("^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", settings, re.M)
        lists = Path((source[1] if source else "") + "/CMakeLists.txt")
        if (not re.search("^PALVORIN_BUILD_BENCH:[A-Z]*=ON$", settings, re.M) and lists.is_file()
                and "PALVORIN_BUILD_BENCH" in lists.read_text(errors="replace")):
            cmake(f"turning on PALVORIN_BUILD_BENCH in {folder}", "-DPALVORIN_BUILD_BENCH=ON", folder)
    cmake(f"building the driver in {folder}", "--build", folder, "--target", "convert-playlists")


def need_driver(folder):
    driver = folder / "bench" / "convert-playlists"
    if not os.access(driver, os.X_OK):
        sys.exit(f"bench: {driver} not found; build it with: cmake -S {REPO} -B {folder} -G Ninja"
                 " -DCMAKE_BUILD_TYPE=Release -DPALVORIN_BUILD_UI=OFF -DPALVORIN_BUILD_TESTS=OFF"
                 f" -DPALVORIN_BUILD_BENCH=ON && cmake --build {folder} --target convert-playlists")
    return driver


def compile_loop():
    """The yardstick is this checkout's loop whichever tree the driver comes
    from; it uses no project code, so it is compiled here on its own."""
    source = HERE / "durable_rewrite_loop.cpp"
    if not os.access(LOOP, os.X_OK) or source.stat().st_mtime_ns > LOOP.stat().st_mtime_ns:
        LOOP.parent.mkdir(parents=True, exist_ok=True)
        if subprocess.run(["c++", "-std=c++20", "-O2", "-Wall", "-Wextra", "-o", LOOP, source]).returncode:
            sys.exit(f"bench: compiling {source} failed")


def generate():
    generator, stamp_file = HERE / "gen_playlists.py", DATA / ".stamp"
    stamp = hashlib.sha256(generator.read_bytes()).hexdigest()
    fresh = not (stamp_file.is_file() and stamp_file.read_text(errors="replace").rstrip("\n") == stamp)
    need = COPIES + (PLAYLISTS if fresh else 0)
    have = shutil.disk_usage(WORK).free
    if have < need:
        sys.exit(f"bench: {WORK} has {have // MB} MB free, the benchmark needs about {need // MB} MB there"
                 " (~430 MB of playlists, generated once, and ~450 MB of copies); free some space or set"
                 " WORK_DIR to a folder on a disk with room")
    if fresh:
        print(f"Generating the playlists in {DATA} (once)...")
        stamp_file.unlink(missing_ok=True)
        check([sys.executable, generator, DATA])
        stamp_file.write_text(stamp + "\n")
        print()


def tmpfs_folder():
    """A new folder on the tmpfs, or None and why: the runs there need the
    same room in memory."""
    if not SHM.is_dir() or subprocess.run(["stat", "-f", "-c", "%T", SHM], stdout=subprocess.PIPE,
                                          text=True).stdout != "tmpfs\n":
        return None, f"skipped: {SHM} is not a tmpfs (set SHM_DIR to one)"
    have = shutil.disk_usage(SHM).free
    if have < COPIES:
        return None, f"skipped: {SHM} has {have // MB} MB free, needs about 450 MB"
    return Path(tempfile.mkdtemp(prefix="palvorin-bench.", dir=SHM)), None


def sync(path):
    with open(path, "rb") as f:
        os.fsync(f.fileno())


def fresh_copy(source, copy):
    copy.unlink(missing_ok=True)
    shutil.copyfile(source, copy)
    sync(copy)


def fresh_tree(paths, folder):
    """The small files named by paths copied afresh into folder, synced."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for path in paths:
        shutil.copyfile(DATA / "small" / path.name, path)
    check(["sync", "-f", folder])


def timed(cmd, output=None):
    """Seconds that cmd takes; its output, if named, is synced after that."""
    t0 = time.perf_counter_ns()
    check(cmd)
    spent = (time.perf_counter_ns() - t0) / 1e9
    if output:
        sync(output)
    return spent


def driver(exe, paths):
    with open(ERRORS, "w") as err:
        t0 = time.perf_counter_ns()
        status = subprocess.run([exe, *paths], stderr=err).returncode
        spent = (time.perf_counter_ns() - t0) / 1e9
    if status:
        sys.exit(f"bench: {exe} failed: " + ERRORS.read_text(errors="replace").rstrip("\n"))
    return spent


def check_ascii(output, exe, source):
    # A fast wrong answer is no answer.
    if not output.read_bytes().isascii():
        sys.exit(f"bench: {exe} left non-ASCII bytes in a copy of {source}")


def by_turns(runs, steps):
    """The median seconds of each (prepare, timed) step, the steps taken by
    turns so that whatever drifts on the machine meanwhile weighs on all alike."""
    times = [[] for _ in steps]
    for _ in range(runs):
        for spent, (prepare, run) in zip(times, steps):
            prepare()
            spent.append(run())
    return [statistics.median(spent) for spent in times]


def big(runs, exe, case, folder):
    source, encoding = DATA / f"{case}.m3u", CASES[case][1]
    copy, floor, iconv = folder / "copy.m3u", folder / "dd.out", folder / "iconv.out"
    check(["cat", source], stdout=subprocess.DEVNULL)  # every tool then reads from memory
    times = Times(*by_turns(runs, [
        (lambda: fresh_copy(source, copy), lambda: driver(exe, [copy])),
        (lambda: floor.unlink(missing_ok=True),
         lambda: timed(["dd", f"if={source}", f"of={floor}", "bs=4M", "conv=fdatasync", "status=none"])),
        (lambda: fresh_copy(source, copy), lambda: timed([LOOP, copy])),
        (lambda: iconv.unlink(missing_ok=True),
         lambda: timed(["sh", "-c", ICONV, "sh", encoding, source, iconv], output=iconv)),
        # The same copy over an old file of that size, whose blocks it frees
        # as the conversion frees the playlist's old ones: a new file has none.
        (lambda: fresh_copy(source, floor),
         lambda: timed(["dd", f"if={source}", f"of={floor}", "bs=4M", "conv=fdatasync", "status=none"])),
    ]))
    fresh_copy(source, copy)
    driver(exe, [copy])
    check_ascii(copy, exe, source)
    for path in (copy, floor, iconv):
        path.unlink(missing_ok=True)
    return times


def peak_rss(exe, case):
    copy, summary = RUN / "copy.m3u", WORK / "time.txt"
    fresh_copy(DATA / f"{case}.m3u", copy)
    with open(ERRORS, "w") as err:
        if subprocess.run(["/usr/bin/time", "-v", "-o", summary, exe, copy], stderr=err).returncode:
            sys.exit("bench: the driver failed: " + ERRORS.read_text(errors="replace").rstrip("\n"))
    copy.unlink()
    kb = re.search(r"Maximum resident set size \(kbytes\): *(\d+)", summary.read_text())[1]
    return int(kb) * 1024


def small_files(runs, first, second, count=None, root=None):
    """Medians of two tools over the small files (the first count of them),
    each run on a fresh tree (in root, default the run folder)."""
    folder = (root or RUN) / "small"
    names = sorted(p.name for p in (DATA / "small").glob("*.m3u"))[:count]
    paths = [folder / name for name in names]
    times = by_turns(runs, [(lambda: fresh_tree(paths, folder), lambda: first(paths)),
                            (lambda: fresh_tree(paths, folder), lambda: second(paths))])
    shutil.rmtree(folder, ignore_errors=True)
    return times


class Exfat:
    """An exFAT file system through exfat-fuse, in an image on a loop device
    in WORK_DIR: root only. folder is None where it cannot be had, and note
    says why. Whatever it made is undone on every way out."""

    def __init__(self):
        self.folder = self.note = self.device = self.driver = None
        self.image, self.mount = WORK / "exfat.img", WORK / "exfat"

    def __enter__(self):
        if os.geteuid() != 0:
            self.note = "skipped: mounting needs root (sudo bench/run.sh)"
            return self
        missing = [tool for tool in ("losetup", "mkfs.exfat", "mount.exfat-fuse") if not shutil.which(tool)]
        if missing:
            self.note = "skipped: no " + ", ".join(missing)
            return self
        if shutil.disk_usage(WORK).free < COPIES + EXFAT_IMAGE:
            self.note = f"skipped: {WORK} has no room for a {EXFAT_IMAGE // MB} MB image"
            return self
        log = WORK / "exfat.log"
        try:
            with open(log, "w") as out:
                with open(self.image, "wb") as image:
                    image.truncate(EXFAT_IMAGE)
                made = subprocess.run(["losetup", "-f", "--show", self.image], stdout=subprocess.PIPE,
                                      stderr=out, text=True)
                if made.returncode:
                    raise OSError("losetup failed")
                self.device = made.stdout.strip()
                if subprocess.run(["mkfs.exfat", self.device], stdout=out, stderr=out).returncode:
                    raise OSError("mkfs.exfat failed")
                self.mount.mkdir(exist_ok=True)
                # In the foreground, so that its end is known.
                self.driver = subprocess.Popen(["mount.exfat-fuse", "-d", self.device, self.mount],
                                               stdin=subprocess.DEVNULL, stdout=out, stderr=out)
                for _ in range(100):
                    if os.path.ismount(self.mount):
                        self.folder = self.mount
                        return self
                    if self.driver.poll() is not None:
                        break
                    time.sleep(0.1)
                raise OSError("mount.exfat-fuse did not mount")
        except OSError as e:
            self.note = f"skipped: {e}, see {log}"
            self.__exit__()
            return self
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *_):
        if self.driver:
            if os.path.ismount(self.mount):
                subprocess.run(["umount", self.mount], stderr=subprocess.DEVNULL)
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
                subprocess.run(["umount", "-l", self.mount], stderr=subprocess.DEVNULL)
            self.driver = None
        if self.device:
            subprocess.run(["losetup", "-d", self.device])
            self.device = None
        if self.mount.is_dir() and not os.path.ismount(self.mount):
            self.mount.rmdir()
        self.image.unlink(missing_ok=True)
        self.folder = None


def ab_big(runs, a, b, case, folder):
    source, copy = DATA / f"{case}.m3u", folder / "copy.m3u"
    check(["cat", source], stdout=subprocess.DEVNULL)
    times = by_turns(runs, [(lambda: fresh_copy(source, copy), lambda: driver(a, [copy])),
                            (lambda: fresh_copy(source, copy), lambda: driver(b, [copy]))])
    check_ascii(copy, b, source)
    copy.unlink()
    return times


def progress(what):
    print(f"  measuring {what}...", file=sys.stderr)


def ab_report(runs, a, b, ram, ram_note, exfat):
    print(f"A/B, median of {runs} runs each, A and B by turns\n  A: {a}\n  B: {b}\n")
    rows = []

    def row(label, times):
        rows.append("%-31s %8.3fs %8.3fs %6.2f" % (label, *times, times[1] / times[0]))

    for case, (label, _) in CASES.items():
        progress(label)
        row(label, ab_big(runs, a, b, case, RUN))
    progress("10,000 small files")
    row("10,000 files of 5 KB", small_files(runs, lambda paths: driver(a, paths), lambda paths: driver(b, paths)))
    progress(f"{BATCH:,} small files")
    row(f"{BATCH:,} files of 5 KB", small_files(runs, lambda paths: driver(a, paths), lambda paths: driver(b, paths),
                                                BATCH))
    if exfat.folder:
        progress(f"{BATCH:,} small files on exFAT")
        row(f"{BATCH:,} files of 5 KB, exFAT", small_files(
            runs, lambda paths: driver(a, paths), lambda paths: driver(b, paths), BATCH, exfat.folder))
    if ram:
        for case, (label, _) in CASES.items():
            progress(f"{label} on tmpfs")
            row(f"{label}, tmpfs", ab_big(runs, a, b, case, ram))
    print(file=sys.stderr)
    print("%-31s %9s %9s %6s" % ("case", "A", "B", "B/A"))
    print("\n".join(rows))
    if not ram:
        print(f"tmpfs: {ram_note}")
    if not exfat.folder:
        print(f"exFAT: {exfat.note}")
    print("\nB/A at most 0.90: B saves at least 10% there; at least 1.11: A does.")


def report(runs, exe, ram, ram_note, exfat):
    print(f"Median of {runs} runs; each run writes a fresh copy (page cache not dropped).\n")
    size = {case: (DATA / f"{case}.m3u").stat().st_size for case in CASES}
    disk, rss, tmpfs = {}, {}, {}
    for case, (label, _) in CASES.items():
        progress(label)
        disk[case] = big(runs, exe, case, RUN)
        rss[case] = peak_rss(exe, case)
    progress("10,000 small files")
    small_driver, small_loop = small_files(runs, lambda paths: driver(exe, paths), lambda paths: timed([LOOP, *paths]))
    progress(f"{BATCH:,} small files")
    batch_driver, batch_loop = small_files(runs, lambda paths: driver(exe, paths), lambda paths: timed([LOOP, *paths]),
                                           BATCH)
    if exfat.folder:
        progress(f"{BATCH:,} small files on exFAT")
        exfat_driver, exfat_loop = small_files(runs, lambda paths: driver(exe, paths),
                                               lambda paths: timed([LOOP, *paths]), BATCH, exfat.folder)
    if ram:
        for case, (label, _) in CASES.items():
            progress(f"{label} on tmpfs")
            tmpfs[case] = big(runs, exe, case, ram)
    print(file=sys.stderr)

    head = "%-21s %8s %8s %7s %8s %7s %7s %9s %9s %8s" % (
        "case", "size", "driver", "floor", "replace", "iconv", "over", "drv/floor", "iconv/drv", "drv/over")

    def row(case, t):
        return "%-21s %5.1f MB %7.3fs %6.3fs %7.3fs %6.3fs %6.3fs %9.2f %9.2f %8.2f" % (
            CASES[case][0], size[case] / MB, *t, t.driver / t.floor, t.iconv / t.driver, t.driver / t.over)

    print("%s %9s %8s" % (head, "peak RSS", "RSS/size"))
    for case, t in disk.items():
        print("%s %6.1f MB %8.2f" % (row(case, t), rss[case] / MB, rss[case] / size[case]))
    print("""
replace: the same bytes put back durably by the loop below, no conversion (an
unnamed file beside it, fdatasync, link, rename, folder fsync): the least any
in-place rewrite costs here. over: the floor's dd over an old file of the
same size, whose blocks it frees as the conversion frees the old playlist's.
""")
    print("%-21s driver %.3fs, loop %.3fs, driver/loop %.2f\n" % (
        "10,000 files of 5 KB", small_driver, small_loop, small_driver / small_loop))
    print("%-21s driver %.3fs, loop %.3fs, driver/loop %.2f" % (
        f"{BATCH:,} files of 5 KB", batch_driver, batch_loop, batch_driver / batch_loop))
    if exfat.folder:
        print("%-21s driver %.3fs, loop %.3fs, driver/loop %.2f" % (
            "  the same on exFAT", exfat_driver, exfat_loop, exfat_driver / exfat_loop))
    else:
        print(f"  the same on exFAT (exfat-fuse), no target: {exfat.note}")
    print()
    print(f"On tmpfs ({SHM}): with no disk to wait for, drv/floor is the conversion's own cost")
    if ram:
        print(head)
        for case, t in tmpfs.items():
            print(row(case, t))
    else:
        print(f"  {ram_note}")
    print()

    def target(name, value, op, limit):
        verdict = value <= limit if op == "<=" else value >= limit
        print("  %-50s %6.2fx  %s" % (name, value, "PASS" if verdict else "MISS"))

    ascii, mixed = disk["ascii"], disk["nonascii"]
    print("Targets")
    target("mostly ASCII: driver <= 1.3x floor", ascii.driver / ascii.floor, "<=", 1.3)
    target("10% non-ASCII: driver <= 1.3x floor", mixed.driver / mixed.floor, "<=", 1.3)
    print("  %-50s %6.2fx" % ("  (mostly ASCII: driver / dd over an old file)", ascii.driver / ascii.over))
    print("  %-50s %6.2fx" % ("  (10% non-ASCII: driver / dd over an old file)", mixed.driver / mixed.over))
    if ram:
        target("mostly ASCII on tmpfs: driver <= 2.0x floor", tmpfs["ascii"].driver / tmpfs["ascii"].floor, "<=", 2.0)
        target("10% non-ASCII on tmpfs: driver <= 2.0x floor",
               tmpfs["nonascii"].driver / tmpfs["nonascii"].floor, "<=", 2.0)
    target("10% non-ASCII: driver >= 4x faster than iconv", mixed.iconv / mixed.driver, ">=", 4)
    print("  %-50s %6.2fx" % ("  (at most, the bare replacement: iconv / replace)", mixed.iconv / mixed.replace))
    for case, (label, _) in CASES.items():
        target(f"{label}: peak memory <= 1.1x file size", rss[case] / size[case], "<=", 1.1)
    target("10,000 files: driver <= 0.35x loop", small_driver / small_loop, "<=", 0.35)
    target(f"{BATCH:,} files: driver <= 0.20x loop", batch_driver / batch_loop, "<=", 0.20)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    # A kill ends the run through its clean-up too: the exFAT mount, the tmpfs folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    runs, other, make = parse_args(sys.argv[1:])
    check([REPO / "scripts" / "install-deps.sh", "packages-bench.txt"])
    WORK.mkdir(parents=True, exist_ok=True)
    drivers = []
    for folder in [BUILD] + ([other] if other else []):
        if make:
            build_driver(folder)
        drivers.append(need_driver(folder))
    compile_loop()
    DATA.mkdir(exist_ok=True)
    RUN.mkdir(exist_ok=True)
    generate()
    ram, ram_note = tmpfs_folder()
    try:
        with Exfat() as exfat:
            if other:
                ab_report(runs, *drivers, ram, ram_note, exfat)
            else:
                report(runs, drivers[0], ram, ram_note, exfat)
    finally:
        if ram:
            shutil.rmtree(ram, ignore_errors=True)
        shutil.rmtree(RUN, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
