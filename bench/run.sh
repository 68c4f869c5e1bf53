#!/usr/bin/env bash
# Times the conversion driver against a durable copy of the same bytes (the
# floor), against putting the same bytes back in place durably without
# converting them (the plain durable-rewrite loop), against the iconv line a
# user would otherwise reach for, and, for many small files, against that
# loop. Prints the medians, the ratios, the driver's peak memory and
# PASS/MISS for each target.
#
# The page cache is not dropped (that needs root and would measure the disk,
# not the program): every timed run writes a new file made from a fresh copy,
# and copies and outputs are synced outside the timed part so their writeback
# does not land in the next measurement.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
runs=5
build=${BUILD_DIR:-$repo/build}
work=${WORK_DIR:-$here/out}

usage() {
    cat <<EOF
usage: bench/run.sh [-n RUNS]
  -n RUNS   timed runs per case, the median is shown (default 5)
environment:
  BUILD_DIR  build folder holding bench/convert-playlists (default build/)
  WORK_DIR   where the playlists are generated and copied (default bench/out/);
             keep it on the same file system as the repository
EOF
}

while getopts "n:h" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        h) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [[ $# -ne 0 || ! $runs =~ ^[1-9][0-9]*$ ]]; then
    usage >&2
    exit 2
fi

die() { echo "bench: $*" >&2; exit 1; }

# Tools, and the Debian package each comes from.
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v iconv >/dev/null || missing+=(libc-bin)
for tool in cp dd sort stat sync tr wc; do
    command -v "$tool" >/dev/null || { missing+=(coreutils); break; }
done
command -v sed >/dev/null || missing+=(sed)
command -v awk >/dev/null || missing+=(mawk)
command -v python3 >/dev/null || missing+=(python3)
if ((${#missing[@]})); then
    die "missing tools; install them with: apt-get install -y ${missing[*]}"
fi

driver=$build/bench/convert-playlists
loop=$build/bench/durable-rewrite-loop
for exe in "$driver" "$loop"; do
    [[ -x $exe ]] || die "$exe not found; build first:" \
        "cmake -S $repo -B $build -G Ninja && ninja -C $build convert-playlists durable-rewrite-loop"
done

data=$work/data
run=$work/run
mkdir -p "$data" "$run"

# Generated once; a changed generator makes new ones.
generator=$here/gen_playlists.py
stamp=$(sha256sum "$generator" | cut -d' ' -f1)
if [[ ! -f $data/.stamp || $(<"$data/.stamp") != "$stamp" ]]; then
    echo "Generating the playlists in $data (once)..."
    rm -f "$data/.stamp"
    python3 "$generator" "$data"
    echo "$stamp" >"$data/.stamp"
    echo
fi

# Timestamps in microseconds are read as ${EPOCHREALTIME//[.,]/}: bash's own
# clock, so no process is started inside the timed part.
calc() { LC_ALL=C awk "BEGIN { printf $1 }"; }

median() {
    local sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    local n=${#sorted[@]} m=$((${#sorted[@]} / 2))
    if ((n % 2)); then
        echo "${sorted[m]}"
    else
        echo $(((sorted[m - 1] + sorted[m]) / 2))
    fi
}

run_driver() {
    if ! "$driver" "$@" 2>"$run/driver.err"; then
        die "the driver failed: $(<"$run/driver.err")"
    fi
}

fresh_copy() {
    rm -f "$2"
    cp "$1" "$2"
    sync "$2"
}

# Sets big_driver big_floor big_replace big_iconv (median microseconds),
# big_rss (bytes).
bench_big() {
    local file=$1 from=$2 copy=$run/copy.m3u t0 t1
    local -a d=() f=() r=() c=()
    cat "$file" >/dev/null  # warm the cache: every tool reads from memory
    for ((i = 0; i < runs; i++)); do
        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$copy"; t1=${EPOCHREALTIME//[.,]/}
        d+=($((t1 - t0)))

        rm -f "$run/dd.out"
        t0=${EPOCHREALTIME//[.,]/}; dd if="$file" of="$run/dd.out" bs=4M conv=fdatasync status=none; t1=${EPOCHREALTIME//[.,]/}
        f+=($((t1 - t0)))

        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; "$loop" "$copy"; t1=${EPOCHREALTIME//[.,]/}
        r+=($((t1 - t0)))

        rm -f "$run/iconv.out"
        t0=${EPOCHREALTIME//[.,]/}
        iconv -f "$from" -t ASCII//TRANSLIT "$file" | sed 's/$/\r/' >"$run/iconv.out" || true
        t1=${EPOCHREALTIME//[.,]/}
        c+=($((t1 - t0)))
        sync "$run/iconv.out"
    done
    big_driver=$(median "${d[@]}")
    big_floor=$(median "${f[@]}")
    big_replace=$(median "${r[@]}")
    big_iconv=$(median "${c[@]}")

    fresh_copy "$file" "$copy"
    /usr/bin/time -v -o "$run/time.txt" "$driver" "$copy" 2>"$run/driver.err" \
        || die "the driver failed: $(<"$run/driver.err")"
    local kb
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$run/time.txt")
    big_rss=$((kb * 1024))
    # A fast wrong answer is no answer.
    [[ $(tr -d '\000-\177' <"$copy" | wc -c) -eq 0 ]] \
        || die "the driver left non-ASCII bytes in a copy of $file"
    rm -f "$copy" "$run/dd.out" "$run/iconv.out"
}

fresh_tree() {
    rm -rf "$run/small"
    cp -r "$data/small" "$run/small"
    sync -f "$run/small"
}

echo "Median of $runs runs; each run writes a fresh copy (page cache not dropped)."
echo

declare -A drv flo rep icv rss size
cases=(ascii nonascii utf16le)
declare -A label=([ascii]="mostly ASCII, UTF-8" [nonascii]="10% non-ASCII, UTF-8"
                  [utf16le]="UTF-16 LE")
declare -A from=([ascii]=UTF-8 [nonascii]=UTF-8 [utf16le]=UTF-16)
for c in "${cases[@]}"; do
    echo "  measuring ${label[$c]}..." >&2
    bench_big "$data/$c.m3u" "${from[$c]}"
    drv[$c]=$big_driver flo[$c]=$big_floor rep[$c]=$big_replace icv[$c]=$big_iconv rss[$c]=$big_rss
    size[$c]=$(stat -c %s "$data/$c.m3u")
done

echo "  measuring 10,000 small files..." >&2
small_d=() small_l=()
for ((i = 0; i < runs; i++)); do
    fresh_tree
    paths=("$run/small"/*.m3u)
    t0=${EPOCHREALTIME//[.,]/}; run_driver "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
    small_d+=($((t1 - t0)))
    fresh_tree
    t0=${EPOCHREALTIME//[.,]/}; "$loop" "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
    small_l+=($((t1 - t0)))
done
rm -rf "$run/small"
small_driver=$(median "${small_d[@]}")
small_loop=$(median "${small_l[@]}")
echo >&2

sec() { calc "\"%.3f\", $1 / 1e6"; }
ratio() { calc "\"%.2f\", $1 / $2"; }

printf '%-21s %8s %8s %7s %8s %7s %9s %9s %9s %8s\n' \
    case size driver floor replace iconv drv/floor iconv/drv "peak RSS" RSS/size
for c in "${cases[@]}"; do
    printf '%-21s %5s MB %7ss %6ss %7ss %6ss %9s %9s %6s MB %8s\n' "${label[$c]}" \
        "$(calc "\"%.1f\", ${size[$c]} / 1e6")" \
        "$(sec "${drv[$c]}")" "$(sec "${flo[$c]}")" "$(sec "${rep[$c]}")" "$(sec "${icv[$c]}")" \
        "$(ratio "${drv[$c]}" "${flo[$c]}")" "$(ratio "${icv[$c]}" "${drv[$c]}")" \
        "$(calc "\"%.1f\", ${rss[$c]} / 1e6")" "$(ratio "${rss[$c]}" "${size[$c]}")"
done
echo
echo "replace: the same bytes put back durably by the loop below, no conversion (a"
echo "temporary file, fdatasync, rename): the least any in-place rewrite costs here."
echo
printf '%-21s driver %ss, loop %ss, driver/loop %s\n' "10,000 files of 5 KB" \
    "$(sec "$small_driver")" "$(sec "$small_loop")" "$(ratio "$small_driver" "$small_loop")"
echo

# target NAME VALUE OP LIMIT: VALUE and LIMIT as ratios.
target() {
    local verdict
    verdict=$(calc "\"%s\", ($2 $3 $4) ? \"PASS\" : \"MISS\"")
    printf '  %-50s %6sx  %s\n' "$1" "$(calc "\"%.2f\", $2")" "$verdict"
}
echo "Targets"
target "mostly ASCII: driver <= 2x floor" "${drv[ascii]} / ${flo[ascii]}" "<=" 2
target "10% non-ASCII: driver <= 2.5x floor" "${drv[nonascii]} / ${flo[nonascii]}" "<=" 2.5
target "10% non-ASCII: driver >= 4x faster than iconv" \
    "${icv[nonascii]} / ${drv[nonascii]}" ">=" 4
printf '  %-50s %6sx\n' "  (at most, the bare replacement: iconv / replace)" \
    "$(ratio "${icv[nonascii]}" "${rep[nonascii]}")"
for c in "${cases[@]}"; do
    target "${label[$c]}: peak memory <= 4x file size" "${rss[$c]} / ${size[$c]}" "<=" 4
done
target "10,000 files: driver <= 2x loop" "$small_driver / $small_loop" "<=" 2
