#!/bin/sh
# The command people type: what the benchmark needs, python3 among it,
# installed where missing, then bench/run.py.
"$(dirname "$0")/../scripts/install-deps.sh" packages-bench.txt || exit
exec python3 "$(dirname "$0")/run.py" "$@"
