#!/usr/bin/env bash
# Runs every table generator into a temporary folder, twice, and fails when
# a run differs from the other or from the files committed in text/. Skips,
# saying so, where the generators' inputs are not installed (ICU's
# libicu-dev, scripts/packages-tablegen.txt) or are other versions than the
# committed tables name on their first line: their output would differ for
# that reason alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TABLEGEN_BUILD_DIR:-build-tablegen}

# One line a generator: its program in the build folder, then the files it
# writes, in the order it takes them as arguments.
# An input it reads first is marked with "<".
generators=(
  "tools/asciitable/asciitable-generate text/AsciiTable.inc text/AsciiTable.txt"
  "tools/asciitable/lowercase-generate text/LowerCase.inc"
  "tools/asciitable/hanwords-generate <tools/asciitable/node_modules/@pinyin-pro/data/json/complete.json text/HanWords.inc text/HanWords.txt"
)

installed=$(dpkg-query -W -f='${Status}' libicu-dev 2>/dev/null || true)
if [[ "$installed" != "install ok installed" ]]; then
  echo "check-tables: skipped, ICU (libicu-dev) is not installed: scripts/install-deps.sh packages-tablegen.txt"
  exit 0
fi

cmake -S . -B "$build" -G Ninja -DPALVORIN_BUILD_TABLEGEN=ON -DPALVORIN_BUILD_UI=OFF \
  -DPALVORIN_BUILD_TESTS=OFF >/dev/null
targets=()
for line in "${generators[@]}"; do
  read -r program _ <<<"$line"
  targets+=("$(basename "$program")")
done
ninja -C "$build" -j"${JOBS:-4}" "${targets[@]}" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
for line in "${generators[@]}"; do
  read -r program words <<<"$line"
  read -r -a words <<<"$words"
  inputs=()
  files=()
  for word in "${words[@]}"; do
    if [[ "$word" == "<"* ]]; then inputs+=("${word#<}"); else files+=("$word"); fi
  done
  absent=
  for input in ${inputs[@]+"${inputs[@]}"}; do [[ -e "$input" ]] || absent=$input; done
  if [[ -n "$absent" ]]; then
    echo "check-tables: skipped ${files[*]}: $absent is not installed (scripts/install-deps.sh packages-tablegen.txt)"
    continue
  fi
  for run in 1 2; do
    args=(${inputs[@]+"${inputs[@]}"})
    for file in "${files[@]}"; do args+=("$out/$run/$file"); mkdir -p "$(dirname "$out/$run/$file")"; done
    "$build/$program" "${args[@]}" 2>/dev/null
  done
  for file in "${files[@]}"; do
    if ! cmp -s "$out/1/$file" "$out/2/$file"; then
      echo "check-tables: $program wrote $file differently on two runs"
      failed=1
      continue
    fi
    if [[ "$(head -n 1 "$file")" != "$(head -n 1 "$out/1/$file")" ]]; then
      echo "check-tables: skipped $file, made from other versions than installed:"
      echo "  committed: $(head -n 1 "$file")"
      echo "  here:      $(head -n 1 "$out/1/$file")"
      continue
    fi
    if ! diff -u "$file" "$out/1/$file" >"$out/diff"; then
      echo "check-tables: $file differs from what $program writes (regenerate, see tools/asciitable/README.md):"
      head -n 40 "$out/diff"
      failed=1
    fi
  done
done
((failed == 0)) && echo "check-tables: every table is as its generator writes it"
exit "$failed"
