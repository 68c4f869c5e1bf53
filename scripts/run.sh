#!/usr/bin/env bash
# Installs what building and running need, builds the program into build/
# and starts Palvorin. The tests' packages stay with scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh packages.txt
cmake -S . -B build -G Ninja -DPALVORIN_BUILD_TESTS=OFF >/dev/null
ninja -C build -j"$(nproc)" palvorin
exec build/ui/palvorin "$@"
