#!/usr/bin/env bash
# Cuts the power under conversions: LazyFS (../shared/tools/lazyfs, built
# into build-lazyfs/) is mounted over a fresh folder, BUILD/bench/convert-playlists
# converts 1, 20 (two with a second hard link) and 200 playlists there, and
# LazyFS drops every write no fsync reached, after the run ends well and
# after a kill at each system call that can change the disk (for the 200,
# at each group's syncs and first and last rename). Each playlist must hold
# its old or its new bytes, and the new ones after a run that ended well,
# and again after a second run and cut, with no stray file beside them
# (tests/os/posix/power_cuts.py).
#
#   scripts/power-cuts.sh [BUILD]        (default: build)
#
# Without LazyFS's sources, /dev/fuse, root or the tools it skips with its
# reason; under CI (CI=true) a skip fails. Mounts, LazyFS and the work
# folder go on every way out; a LazyFS that hangs is killed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
driver=$build/bench/convert-playlists
lazyfs_src=../shared/tools/lazyfs
lazyfs_out="build-lazyfs"
# For the whole stage; it takes about a minute.
limit=900

if [[ ! -x $driver ]]; then
  echo "power-cuts: $driver is missing: build it first" \
    "(-DPALVORIN_BUILD_BENCH=ON, ninja -C $build convert-playlists)" >&2
  exit 1
fi

reason=""
if [[ $(id -u) -ne 0 ]]; then
  reason="mounting LazyFS needs root (sudo $0)"
elif [[ ! -x $lazyfs_src/build.sh ]]; then
  reason="no LazyFS at $lazyfs_src"
elif [[ ! -c /dev/fuse ]]; then
  reason="no /dev/fuse"
elif ! { : <>/dev/fuse; } 2>/dev/null; then
  reason="/dev/fuse cannot be opened"
else
  for program in strace fusermount3 cmake g++ python3; do
    if ! command -v "$program" >/dev/null; then
      reason="no $program (scripts/packages-test.txt)"
      break
    fi
  done
fi
if [[ -n $reason ]]; then
  echo "power-cuts: skipped, $reason"
  if [[ ${CI:-} == true ]]; then
    echo "power-cuts: under CI the power cuts must run" >&2
    exit 1
  fi
  exit 0
fi

# Built again when its sources change.
sum=$(cd "$lazyfs_src" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
if [[ $(cat "$lazyfs_out/.sources" 2>/dev/null) != "$sum" ]]; then
  echo "power-cuts: building LazyFS into $lazyfs_out/"
  rm -rf "$lazyfs_out"
  if ! "$lazyfs_src/build.sh" "$(pwd)/$lazyfs_out" >"$lazyfs_out.log" 2>&1; then
    tail -n 20 "$lazyfs_out.log" >&2
    echo "power-cuts: LazyFS did not build" >&2
    rm -f "$lazyfs_out.log"
    exit 1
  fi
  echo "$sum" >"$lazyfs_out/.sources"
  rm -f "$lazyfs_out.log"
fi
lazyfs=$(realpath "$lazyfs_out/lazyfs/build/lazyfs")

work=""
child=""
# Whether the process ends within the seconds given.
ends_within() {
  local pid=$1 tenths=$(($2 * 10))
  while ((tenths-- > 0)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
cleanup() {
  local status=$? pid target
  trap - EXIT INT TERM
  set +e
  if [[ -n $child ]]; then
    kill "$child" 2>/dev/null
    ends_within "$child" 10 || kill -KILL "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  if [[ -n $work ]]; then
    # What the helper left: its LazyFS processes (only those still running
    # it) and their mounts.
    while read -r pid; do
      [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$lazyfs" ]] && kill -KILL "$pid"
    done < <(cat "$work/lazyfs.pids" 2>/dev/null)
    findmnt -rn -o TARGET | grep "^$work/" | while read -r target; do
      fusermount3 -u -z "$target" 2>/dev/null || umount -l "$target"
    done
    # --one-file-system: a mount that would not go is not followed.
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d "${TMPDIR:-/tmp}/palvorin-power.XXXXXX")
# In the background, so that a signal to this script is taken at once.
python3 tests/os/posix/power_cuts.py --lazyfs "$lazyfs" --driver "$driver" --work "$work" </dev/null &
child=$!
if ! ends_within "$child" "$limit"; then
  echo "power-cuts: FAILED, the stage did not end within ${limit}s" >&2
  exit 1
fi
status=0
wait "$child" || status=$?
child=""
exit "$status"
