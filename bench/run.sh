#!/usr/bin/env bash
# Times the conversion driver against a durable copy of the same bytes (the
# floor), against putting the same bytes back in place durably without
# converting them (the durable-rewrite loop), against the iconv line a user
# would otherwise reach for, and, for many small files, against that loop.
# The big files are timed again on a tmpfs, where the disk drops out. Prints
# the medians, the ratios, the driver's peak memory and PASS/MISS for each
# target. With -b, times two driver builds against each other instead.
#
# The page cache is not dropped (that needs root and would measure the disk,
# not the program): every timed run writes a new file made from a fresh copy,
# and copies and outputs are synced outside the timed part so their writeback
# does not land in the next measurement.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
runs=5
build=$(realpath -m "${BUILD_DIR:-$repo/build-bench}")
other=
make=1
work=${WORK_DIR:-$here/out}
shm=${SHM_DIR:-/dev/shm}

usage() {
    cat <<EOF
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
EOF
}

while getopts "n:b:sh" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        b) other=$(realpath -m "$OPTARG") ;;
        s) make=0 ;;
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

"$repo/scripts/install-deps.sh" packages-bench.txt

mkdir -p "$work"
log=$work/build.log

# A new folder is configured for timing; an existing one keeps its settings,
# save that the benchmark tools are turned on where the sources offer them
# and they are off (an older tree builds them anyway).
build_driver() {
    local dir=$1 cache=$1/CMakeCache.txt source
    local -a gen=()
    if [[ ! -f $cache ]]; then
        gen=(-G Ninja)
        echo "Configuring $dir..." >&2
        cmake -S "$repo" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DPALVORIN_BUILD_UI=OFF -DPALVORIN_BUILD_TESTS=OFF -DPALVORIN_BUILD_BENCH=ON \
            >"$log" 2>&1 || die "configuring $dir failed, see $log"
    else
        source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
        if ! grep -q '^PALVORIN_BUILD_BENCH:[A-Z]*=ON$' "$cache" &&
            grep -q PALVORIN_BUILD_BENCH "$source/CMakeLists.txt" 2>/dev/null; then
            cmake -DPALVORIN_BUILD_BENCH=ON "$dir" >"$log" 2>&1 \
                || die "turning on PALVORIN_BUILD_BENCH in $dir failed, see $log"
        fi
    fi
    cmake --build "$dir" --target convert-playlists >"$log" 2>&1 \
        || die "building the driver in $dir failed, see $log"
}

need_driver() {
    [[ -x $1/bench/convert-playlists ]] || die "$1/bench/convert-playlists not found; build it with:" \
        "cmake -S $repo -B $1 -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALVORIN_BUILD_UI=OFF" \
        "-DPALVORIN_BUILD_TESTS=OFF -DPALVORIN_BUILD_BENCH=ON &&" \
        "cmake --build $1 --target convert-playlists"
}

for dir in "$build" ${other:+"$other"}; do
    ((make)) && build_driver "$dir"
    need_driver "$dir"
done

# The yardstick is this checkout's loop whichever tree the driver comes from;
# it uses no project code, so it is compiled here on its own.
loop=$work/bin/durable-rewrite-loop
if [[ ! -x $loop || $here/durable_rewrite_loop.cpp -nt $loop ]]; then
    mkdir -p "$work/bin"
    c++ -std=c++20 -O2 -Wall -Wextra -o "$loop" "$here/durable_rewrite_loop.cpp" \
        || die "compiling $here/durable_rewrite_loop.cpp failed"
fi

driver=$build/bench/convert-playlists
driver_b=${other:+$other/bench/convert-playlists}

data=$work/data
run=$work/run
mkdir -p "$data" "$run"

mb() { echo $(($1 * 1000 * 1000)); }
free_bytes() { df -P -B1 "$1" | awk 'NR == 2 { print $4 }'; }

# The playlists, then at most a copy, its replacement, the floor's output and
# iconv's of one big file at a time.
generator=$here/gen_playlists.py
stamp=$(sha256sum "$generator" | cut -d' ' -f1)
fresh_data=0
[[ -f $data/.stamp && $(<"$data/.stamp") == "$stamp" ]] || fresh_data=1
need=$(mb 450)
((fresh_data)) && need=$((need + $(mb 430)))
have=$(free_bytes "$work")
((have >= need)) || die "$work has $((have / 1000000)) MB free, the benchmark needs" \
    "about $((need / 1000000)) MB there (~430 MB of playlists, generated once, and" \
    "~450 MB of copies); free some space or set WORK_DIR to a folder on a disk with room"

if ((fresh_data)); then
    echo "Generating the playlists in $data (once)..."
    rm -f "$data/.stamp"
    python3 "$generator" "$data"
    echo "$stamp" >"$data/.stamp"
    echo
fi

# The tmpfs cases need the same room in memory; without it they are skipped.
ram=
if [[ -d $shm && $(stat -f -c %T "$shm") == tmpfs ]]; then
    have=$(free_bytes "$shm")
    if ((have >= $(mb 450))); then
        ram=$(mktemp -d "$shm/palvorin-bench.XXXXXX")
    else
        ram_note="skipped: $shm has $((have / 1000000)) MB free, needs about 450 MB"
    fi
else
    ram_note="skipped: $shm is not a tmpfs (set SHM_DIR to one)"
fi
cleanup() {
    if [[ -n $ram ]]; then rm -rf "$ram"; fi
    rm -rf "$run"
}
trap cleanup EXIT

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
    local exe=$1
    shift
    if ! "$exe" "$@" 2>"$work/driver.err"; then
        die "$exe failed: $(<"$work/driver.err")"
    fi
}

fresh_copy() {
    rm -f "$2"
    cp "$1" "$2"
    sync "$2"
}

# A fast wrong answer is no answer.
check_ascii() {
    [[ $(tr -d '\000-\177' <"$1" | wc -c) -eq 0 ]] \
        || die "$2 left non-ASCII bytes in a copy of $3"
}

# Sets big_driver big_floor big_replace big_iconv (median microseconds).
bench_big() {
    local file=$1 from=$2 dir=$3 copy=$3/copy.m3u t0 t1 i
    local -a d=() f=() r=() c=()
    cat "$file" >/dev/null  # warm the cache: every tool reads from memory
    for ((i = 0; i < runs; i++)); do
        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver" "$copy"; t1=${EPOCHREALTIME//[.,]/}
        d+=($((t1 - t0)))

        rm -f "$dir/dd.out"
        t0=${EPOCHREALTIME//[.,]/}; dd if="$file" of="$dir/dd.out" bs=4M conv=fdatasync status=none; t1=${EPOCHREALTIME//[.,]/}
        f+=($((t1 - t0)))

        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; "$loop" "$copy"; t1=${EPOCHREALTIME//[.,]/}
        r+=($((t1 - t0)))

        rm -f "$dir/iconv.out"
        t0=${EPOCHREALTIME//[.,]/}
        iconv -f "$from" -t ASCII//TRANSLIT "$file" | sed 's/$/\r/' >"$dir/iconv.out" || true
        t1=${EPOCHREALTIME//[.,]/}
        c+=($((t1 - t0)))
        sync "$dir/iconv.out"
    done
    big_driver=$(median "${d[@]}")
    big_floor=$(median "${f[@]}")
    big_replace=$(median "${r[@]}")
    big_iconv=$(median "${c[@]}")
    fresh_copy "$file" "$copy"
    run_driver "$driver" "$copy"
    check_ascii "$copy" "$driver" "$file"
    rm -f "$copy" "$dir/dd.out" "$dir/iconv.out"
}

# Sets big_rss (bytes).
peak_memory() {
    local copy=$run/copy.m3u kb
    fresh_copy "$1" "$copy"
    /usr/bin/time -v -o "$work/time.txt" "$driver" "$copy" 2>"$work/driver.err" \
        || die "the driver failed: $(<"$work/driver.err")"
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
    big_rss=$((kb * 1024))
    rm -f "$copy"
}

fresh_tree() {
    rm -rf "$run/small"
    cp -r "$data/small" "$run/small"
    sync -f "$run/small"
}

sec() { calc "\"%.3f\", $1 / 1e6"; }
ratio() { calc "\"%.2f\", $1 / $2"; }

cases=(ascii nonascii utf16le chinese cyrillic)
declare -A label=([ascii]="mostly ASCII, UTF-8" [nonascii]="10% non-ASCII, UTF-8"
                  [utf16le]="UTF-16 LE" [chinese]="mostly Chinese, UTF-8"
                  [cyrillic]="mostly Cyrillic, UTF-8")
declare -A from=([ascii]=UTF-8 [nonascii]=UTF-8 [utf16le]=UTF-16 [chinese]=UTF-8 [cyrillic]=UTF-8)
declare -A size
for c in "${cases[@]}"; do size[$c]=$(stat -c %s "$data/$c.m3u"); done

# A/B: each case's runs alternate between the two drivers, so that whatever
# drifts on the machine meanwhile weighs on both alike.
ab_big() {
    local file=$1 dir=$2 copy=$2/copy.m3u t0 t1 i
    local -a a=() b=()
    cat "$file" >/dev/null
    for ((i = 0; i < runs; i++)); do
        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver" "$copy"; t1=${EPOCHREALTIME//[.,]/}
        a+=($((t1 - t0)))
        fresh_copy "$file" "$copy"
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver_b" "$copy"; t1=${EPOCHREALTIME//[.,]/}
        b+=($((t1 - t0)))
    done
    check_ascii "$copy" "$driver_b" "$file"
    rm -f "$copy"
    ab_a=$(median "${a[@]}") ab_b=$(median "${b[@]}")
}

ab_small() {
    local t0 t1 i paths
    local -a a=() b=()
    for ((i = 0; i < runs; i++)); do
        fresh_tree
        paths=("$run/small"/*.m3u)
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver" "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
        a+=($((t1 - t0)))
        fresh_tree
        t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver_b" "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
        b+=($((t1 - t0)))
    done
    rm -rf "$run/small"
    ab_a=$(median "${a[@]}") ab_b=$(median "${b[@]}")
}

ab_row() {
    printf '%-31s %8ss %8ss %6s\n' "$1" "$(sec "$ab_a")" "$(sec "$ab_b")" "$(ratio "$ab_b" "$ab_a")"
}

if [[ -n $other ]]; then
    echo "A/B, median of $runs runs each, A and B by turns"
    echo "  A: $driver"
    echo "  B: $driver_b"
    echo
    rows=()
    for c in "${cases[@]}"; do
        echo "  measuring ${label[$c]}..." >&2
        ab_big "$data/$c.m3u" "$run"
        rows+=("$(ab_row "${label[$c]}")")
    done
    echo "  measuring 10,000 small files..." >&2
    ab_small
    rows+=("$(ab_row "10,000 files of 5 KB")")
    if [[ -n $ram ]]; then
        for c in "${cases[@]}"; do
            echo "  measuring ${label[$c]} on tmpfs..." >&2
            ab_big "$data/$c.m3u" "$ram"
            rows+=("$(ab_row "${label[$c]}, tmpfs")")
        done
    fi
    echo >&2
    printf '%-31s %9s %9s %6s\n' case A B B/A
    printf '%s\n' "${rows[@]}"
    [[ -n $ram ]] || echo "tmpfs: $ram_note"
    echo
    echo "B/A at most 0.90: B saves at least 10% there; at least 1.11: A does."
    exit 0
fi

echo "Median of $runs runs; each run writes a fresh copy (page cache not dropped)."
echo

declare -A drv flo rep icv rss ram_drv ram_flo ram_rep ram_icv
for c in "${cases[@]}"; do
    echo "  measuring ${label[$c]}..." >&2
    bench_big "$data/$c.m3u" "${from[$c]}" "$run"
    drv[$c]=$big_driver flo[$c]=$big_floor rep[$c]=$big_replace icv[$c]=$big_iconv
    peak_memory "$data/$c.m3u"
    rss[$c]=$big_rss
done

echo "  measuring 10,000 small files..." >&2
small_d=() small_l=()
for ((i = 0; i < runs; i++)); do
    fresh_tree
    paths=("$run/small"/*.m3u)
    t0=${EPOCHREALTIME//[.,]/}; run_driver "$driver" "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
    small_d+=($((t1 - t0)))
    fresh_tree
    t0=${EPOCHREALTIME//[.,]/}; "$loop" "${paths[@]}"; t1=${EPOCHREALTIME//[.,]/}
    small_l+=($((t1 - t0)))
done
rm -rf "$run/small"
small_driver=$(median "${small_d[@]}")
small_loop=$(median "${small_l[@]}")

if [[ -n $ram ]]; then
    for c in "${cases[@]}"; do
        echo "  measuring ${label[$c]} on tmpfs..." >&2
        bench_big "$data/$c.m3u" "${from[$c]}" "$ram"
        ram_drv[$c]=$big_driver ram_flo[$c]=$big_floor ram_rep[$c]=$big_replace ram_icv[$c]=$big_iconv
    done
fi
echo >&2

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
echo "replace: the same bytes put back durably by the loop below, no conversion (an"
echo "unnamed file beside it, fdatasync, link, rename, folder fsync): the least any"
echo "in-place rewrite costs here."
echo
printf '%-21s driver %ss, loop %ss, driver/loop %s\n' "10,000 files of 5 KB" \
    "$(sec "$small_driver")" "$(sec "$small_loop")" "$(ratio "$small_driver" "$small_loop")"
echo

echo "On tmpfs ($shm), no target: with no disk to wait for, drv/floor is the"
echo "conversion's own cost"
if [[ -n $ram ]]; then
    printf '%-21s %8s %8s %7s %8s %7s %9s %9s\n' \
        case size driver floor replace iconv drv/floor iconv/drv
    for c in "${cases[@]}"; do
        printf '%-21s %5s MB %7ss %6ss %7ss %6ss %9s %9s\n' "${label[$c]}" \
            "$(calc "\"%.1f\", ${size[$c]} / 1e6")" \
            "$(sec "${ram_drv[$c]}")" "$(sec "${ram_flo[$c]}")" "$(sec "${ram_rep[$c]}")" \
            "$(sec "${ram_icv[$c]}")" \
            "$(ratio "${ram_drv[$c]}" "${ram_flo[$c]}")" "$(ratio "${ram_icv[$c]}" "${ram_drv[$c]}")"
    done
else
    echo "  $ram_note"
fi
echo

# target NAME VALUE OP LIMIT: VALUE and LIMIT as ratios.
target() {
    local verdict
    verdict=$(calc "\"%s\", ($2 $3 $4) ? \"PASS\" : \"MISS\"")
    printf '  %-50s %6sx  %s\n' "$1" "$(calc "\"%.2f\", $2")" "$verdict"
}
echo "Targets"
target "mostly ASCII: driver <= 1.3x floor" "${drv[ascii]} / ${flo[ascii]}" "<=" 1.3
target "10% non-ASCII: driver <= 1.3x floor" "${drv[nonascii]} / ${flo[nonascii]}" "<=" 1.3
target "10% non-ASCII: driver >= 4x faster than iconv" \
    "${icv[nonascii]} / ${drv[nonascii]}" ">=" 4
printf '  %-50s %6sx\n' "  (at most, the bare replacement: iconv / replace)" \
    "$(ratio "${icv[nonascii]}" "${rep[nonascii]}")"
for c in "${cases[@]}"; do
    target "${label[$c]}: peak memory <= 1.5x file size" "${rss[$c]} / ${size[$c]}" "<=" 1.5
done
target "10,000 files: driver <= 1.15x loop" "$small_driver / $small_loop" "<=" 1.15
