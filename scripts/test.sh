#!/usr/bin/env bash
# Installs what is missing, checks the tables in text/ against their
# generators, builds into build/ and runs every test: the unit
# and window tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, the portable and the
# Windows file tests cross-built with mingw-w64 and run under Wine, the
# Windows program's imports against Windows 5.2's, the program with its
# window tests under Wine on Xvfb, the Debian
# package built, checked and its program started once, a start of the real
# window under Xvfb, conversions on each file system a playlist may sit
# on, mounted for the run, and power cuts under conversions on LazyFS (as
# root; others skip those two).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

scripts/install-deps.sh packages.txt packages-test.txt packages-windows.txt packages-tablegen.txt

# Each stage's header says when it starts, so that the log shows what each took.
stage() { echo "== $* (at ${SECONDS}s)"; }

export QT_QPA_PLATFORM=offscreen

stage "format: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

stage "tables: regenerated and compared with text/, build-tablegen"
scripts/check-tables.sh

# The sanitizer build takes the portable byte scanners, the others the SSE2
# ones (the fuzzer's build under its own sanitizers): both are tested.
stage "sanitizers: build-asan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPALVORIN_SANITIZE=ON -DPALVORIN_PORTABLE=ON >/dev/null
ninja -C build-asan -j"$jobs"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "fuzzing: build-fuzz, ${fuzz_seconds}s"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPALVORIN_FUZZ=ON -DPALVORIN_BUILD_UI=OFF \
  -DPALVORIN_BUILD_TESTS=OFF >/dev/null
ninja -C build-fuzz -j"$jobs" fuzz-convert
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/seeds/* "$corpus"/
build-fuzz/fuzz/fuzz-convert -max_total_time="$fuzz_seconds" -max_len=4096 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 15

stage "Windows tests under Wine: build-windows-tests"
scripts/test-windows.sh build-windows-tests

stage "Windows program under Wine on Xvfb: build-windows"
scripts/build-windows.sh
# It must load on the oldest Windows it runs on, 5.2.
scripts/check-imports.sh build-windows/palvorin.exe
scripts/windows-smoke.sh build-windows/palvorin.exe

stage "Debian package: build-package"
scripts/package.sh

stage "build and tests: build"
# The run command builds here without the tests; the benchmarks' driver is
# what the power cuts convert with.
cmake -S . -B build -G Ninja -DPALVORIN_BUILD_TESTS=ON -DPALVORIN_BUILD_BENCH=ON >/dev/null
ninja -C build -j"$jobs"
stage "window under Xvfb"
scripts/ui-smoke.sh build/ui/palvorin
ctest --test-dir build --output-on-failure -j"$jobs"

stage "file systems: ext4, XFS, Btrfs, tmpfs, exFAT, NTFS, FAT32"
scripts/fs-matrix.sh build

stage "power cuts: LazyFS"
scripts/power-cuts.sh build
