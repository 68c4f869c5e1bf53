#!/usr/bin/env bash
# Converts playlists on the file systems users keep them on, each made for
# the run in a small image on a loop device and mounted: ext4, XFS and
# Btrfs with the kernel's drivers, exFAT, NTFS and FAT32 with their FUSE
# drivers (the kernel may have none for them), and a tmpfs. On each,
# BUILD/tests/fs_matrix_tests (tests/os/posix/fs_matrix_test.cpp) runs in a fresh folder there.
# Then, on each image, a rewrite cut short is left, the file system is
# mounted again through another loop device and the conversion resumes.
#
#   scripts/fs-matrix.sh [BUILD]        (default: build)
#
# What this machine cannot do (mount, for lack of root; a loop device;
# /dev/fuse; an mkfs or a driver) is skipped with its reason; under CI
# (CI=true) a skip fails the run, since CI has them all. Mounts, drivers,
# loop devices and images go on every way out, also when a step fails, a
# driver hangs or the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tests=$build/tests/fs_matrix_tests
# For one file system's tests; a FUSE driver that hangs is ended then.
limit=40

if [[ ! -x $tests ]]; then
  echo "fs-matrix: $tests is missing: build it first (ninja -C $build fs_matrix_tests)" >&2
  exit 1
fi
tests=$(realpath "$tests")

# name | image size | mkfs, the device after it | the FUSE driver, in the
# foreground, the device and the folder after it
matrix=(
  "ext4|64M|mkfs.ext4 -q -F|"
  "xfs|300M|mkfs.xfs -q -f|"
  "btrfs|128M|mkfs.btrfs -q -f|"
  "tmpfs|64M||"
  "exfat|64M|mkfs.exfat|mount.exfat-fuse -d"
  "ntfs|64M|mkntfs -q -F -f|ntfs-3g -o no_detach"
  "fat32|64M|mkfs.vfat -F 32|fusefat -f -o rw+"
)

# Whether the process ends within the seconds given.
ends_within() {
  local pid=$1 tenths=$(($2 * 10))
  while ((tenths-- > 0)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

# What is attached now: one file system at a time.
work=""
mounted=""
device=""
driver=""
child=""
# Unmounts what is mounted and lets its driver end.
unmount() {
  local - pid
  set +e
  if [[ -n $mounted ]]; then
    # A FUSE unmount waits for its driver: one that does not answer is ended.
    umount "$mounted" 2>/dev/null &
    pid=$!
    if ! ends_within "$pid" 10 && [[ -n $driver ]]; then kill -KILL "$driver" 2>/dev/null; fi
    wait "$pid" || umount -l "$mounted"
  fi
  if [[ -n $driver ]]; then
    ends_within "$driver" 5 || kill -KILL "$driver" 2>/dev/null
    wait "$driver" 2>/dev/null
  fi
  mounted="" driver=""
}
release() {
  local -
  set +e
  if [[ -n $child ]]; then
    kill "$child" 2>/dev/null
    ends_within "$child" 5 || kill -KILL "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  unmount
  [[ -n $device ]] && losetup -d "$device"
  child="" device=""
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  release
  # --one-file-system: a mount that would not go is not followed.
  [[ -n $work ]] && rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

results=()
skipped=0
failed=0
skip() {
  results+=("$1: skipped, $2")
  skipped=$((skipped + 1))
}
fail() {
  echo "fs-matrix: $1: FAILED, $2"
  results+=("$1: FAILED, $2")
  failed=$((failed + 1))
}

loop_error=""
fuse_error=""
if [[ $(id -u) -eq 0 ]]; then
  if ! command -v losetup >/dev/null; then
    loop_error="no losetup"
  elif ! loop_error=$(losetup -f 2>&1 >/dev/null); then
    loop_error="losetup -f: ${loop_error:-failed}"
  fi
  # A container may show the device and still refuse it.
  if [[ ! -c /dev/fuse ]]; then
    fuse_error="no /dev/fuse"
  elif ! { : <>/dev/fuse; } 2>/dev/null; then
    fuse_error="/dev/fuse cannot be opened"
  fi
fi

# Why a file system cannot be tried here; nothing when it can.
why_not() {
  local name=$1 mkfs=$2 fuse=$3 program
  if [[ $(id -u) -ne 0 ]]; then
    echo "mounting needs root (sudo $0)"
    return
  fi
  [[ $name == tmpfs ]] && return
  if [[ -n $loop_error ]]; then
    echo "no loop device ($loop_error)"
  elif [[ -n $fuse && -n $fuse_error ]]; then
    echo "$fuse_error"
  else
    for program in "${mkfs%% *}" "${fuse%% *}"; do
      if [[ -n $program ]] && ! command -v "$program" >/dev/null; then
        echo "no $program (scripts/packages-test.txt)"
        return
      fi
    done
  fi
}

# Mounts $device at $work/NAME, with its FUSE driver if it has one.
mount_device() {
  local name=$1 fuse=$2 dir=$work/$1 log=$work/$1.log tenths
  if [[ -z $fuse ]]; then
    mount -t "$name" -o nosuid,nodev "$device" "$dir" >>"$log" 2>&1 || return 1
    mounted=$dir
    return 0
  fi
  # In the foreground, so that this script knows the driver it started.
  $fuse "$device" "$dir" </dev/null >>"$log" 2>&1 &
  driver=$!
  for ((tenths = 100; tenths > 0; tenths--)); do
    if mountpoint -q "$dir"; then
      mounted=$dir
      return 0
    fi
    kill -0 "$driver" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Makes and mounts the file system at $work/NAME, its log in $work/NAME.log.
attach() {
  local name=$1 size=$2 mkfs=$3 fuse=$4 dir=$work/$1 log=$work/$1.log
  mkdir "$dir"
  if [[ $name == tmpfs ]]; then
    mount -t tmpfs -o "size=$size,nosuid,nodev" palvorin-tmpfs "$dir" >"$log" 2>&1 || return 1
    mounted=$dir
    return 0
  fi
  truncate -s "$size" "$work/$name.img" || return 1
  device=$(losetup -f --show "$work/$name.img" 2>"$log") || return 1
  $mkfs "$device" >>"$log" 2>&1 || return 1
  mount_device "$name" "$fuse"
}

# The same image mounted again through another loop device, attached while
# the first still holds its number.
remount() {
  local name=$1 fuse=$2 first=$device
  unmount
  device=$(losetup -f --show "$work/$name.img" 2>>"$work/$name.log") || {
    device=$first
    return 1
  }
  losetup -d "$first" || return 1
  mount_device "$name" "$fuse"
}

# Runs the tests (the arguments go to them) in $mounted/playlists; their
# exit code, 124 where they did not end in time.
run_tests() {
  local status=0
  # In the background, so that a signal to this script is taken at once.
  PALVORIN_FS_DIR=$mounted/playlists PALVORIN_FS_NAME=$name "$tests" --gtest_brief=1 "$@" </dev/null &
  child=$!
  if ! ends_within "$child" "$limit"; then
    # Most likely a driver that no longer answers, which holds the tests.
    if [[ -n $driver ]]; then kill -KILL "$driver" 2>/dev/null || true; fi
    return 124
  fi
  wait "$child" || status=$?
  child=""
  return "$status"
}

for entry in "${matrix[@]}"; do
  IFS='|' read -r name size mkfs fuse <<<"$entry"
  reason=$(why_not "$name" "$mkfs" "$fuse")
  if [[ -n $reason ]]; then
    skip "$name" "$reason"
    continue
  fi
  [[ -n $work ]] || work=$(mktemp -d "${TMPDIR:-/tmp}/palvorin-fs.XXXXXX")
  echo "-- $name"
  if ! attach "$name" "$size" "$mkfs" "$fuse"; then
    release
    tail -n 5 "$work/$name.log" | sed 's/^/   /'
    if [[ -z $fuse && $name != tmpfs ]] && ! grep -qw "$name" /proc/filesystems; then
      skip "$name" "this kernel cannot mount $name"
    else
      fail "$name" "could not be made and mounted"
    fi
    continue
  fi
  if ! mkdir "$mounted/playlists"; then
    release
    fail "$name" "no folder could be made on it"
    continue
  fi
  status=0
  run_tests || status=$?
  if ((status == 124)); then
    release
    fail "$name" "the tests did not end within ${limit}s"
    continue
  fi
  if ((status != 0)); then
    release
    fail "$name" "the tests failed (exit code $status)"
    continue
  fi
  if [[ -n $device ]]; then
    filter=--gtest_filter=FileSystemMatrix.ABackupOutlivesAMountThroughAnotherDevice
    if ! PALVORIN_FS_STAGE=cut run_tests "$filter"; then
      release
      fail "$name" "no rewrite could be left cut short"
      continue
    fi
    if ! remount "$name" "$fuse"; then
      release
      tail -n 5 "$work/$name.log" | sed 's/^/   /'
      fail "$name" "could not be mounted again through another loop device"
      continue
    fi
    if ! PALVORIN_FS_STAGE=resume run_tests "$filter"; then
      release
      fail "$name" "the conversion after the remount failed"
      continue
    fi
  fi
  release
  results+=("$name: passed")
done

echo "fs-matrix:"
printf '  %s\n' "${results[@]}"
if [[ ${CI:-} == true ]] && ((skipped > 0)); then
  echo "fs-matrix: under CI every file system must run, and $skipped did not" >&2
  exit 1
fi
((failed == 0))
