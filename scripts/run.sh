#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Palvorin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j"$(nproc)" palvorin
exec build/ui/palvorin "$@"
