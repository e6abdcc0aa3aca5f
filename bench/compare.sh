#!/usr/bin/env bash
# Times the whole program against the plain tools that do the same amount of
# work, on files held in the page cache. Each pair runs alternately (A B A B
# ...) so that a slow moment of the machine hits both sides; the medians and
# their ratio are printed.
#
#   bench/compare.sh [path/to/corvos2]        (default: build/corvos2)
#
# Environment: BENCH_DIR (where the files go, default /dev/shm), SIZE_MB (the
# large file, default 1024), PAIRS (default 5), SMALL_FILES (default 10000).
# Needs about 5 x SIZE_MB of free space in BENCH_DIR.
set -euo pipefail

bin=$(realpath "${1:-build/corvos2}")
size_mb=${SIZE_MB:-1024}
pairs=${PAIRS:-5}
small_files=${SMALL_FILES:-10000}
password=sunfish
work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/corvos2-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seconds taken by "$@", run in a subshell with its output discarded.
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  ("$@") >/dev/null
  t1=$(date +%s%N)
  awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f\n", d / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL PREP_A RUN_A PREP_B RUN_B: the preparations are not timed.
compare() {
  local label=$1 prep_a=$2 run_a=$3 prep_b=$4 run_b=$5 a=() b=() i
  for ((i = 0; i < pairs; i++)); do
    $prep_a
    a+=("$(seconds $run_a)")
    $prep_b
    b+=("$(seconds $run_b)")
  done
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v na="${run_a#run_}" -v nb="${run_b#run_}" \
    'BEGIN { printf "%-34s %-10s %7.3f s   %-10s %7.3f s   ratio %.2f\n", l, na, a, nb, b, a / b }'
}

echo "corvos2: $bin"
echo "files in: $work ($(df -h --output=fstype "$work" | tail -1 | tr -d ' ')), ${size_mb} MiB, $pairs pairs"

mkdir -p "$work/master" "$work/enc" "$work/dec" "$work/repl" "$work/wipe" "$work/small"
head -c "$((size_mb << 20))" /dev/urandom >"$work/master/big.dat"
cp "$work/master/big.dat" "$work/enc/big.dat"
(cd "$work/enc" && "$bin" /p "$password" /e big.dat >/dev/null)
mv "$work/enc/Cod/big.dat" "$work/dec/big.dat"
rmdir "$work/enc/Cod"

# Encoding and decoding, into Cod/ beside the input.
prep_enc() { rm -rf "$work/enc/Cod" "$work/enc/copy.dat"; }
run_corvos2() { cd "$work/enc" && "$bin" /p "$password" /e big.dat; }
run_cat() { cat "$work/enc/big.dat" >"$work/enc/copy.dat"; }
compare "encode ${size_mb} MiB" prep_enc run_corvos2 prep_enc run_cat
prep_enc

prep_dec() { rm -rf "$work/dec/Cod" "$work/dec/copy.dat"; }
run_corvos2_d() { cd "$work/dec" && "$bin" /p "$password" /d big.dat; }
run_cat_d() { cat "$work/dec/big.dat" >"$work/dec/copy.dat"; }
compare "decode ${size_mb} MiB" prep_dec run_corvos2_d prep_dec run_cat_d
rm -rf "$work/enc" "$work/dec"

# Replacement: convert, wipe the input with its sync, delete it, rename.
prep_repl() { rm -f "$work/repl/"*; cp "$work/master/big.dat" "$work/repl/big.dat"; }
run_corvos2_o() { cd "$work/repl" && "$bin" /p "$password" /e /o big.dat; }
run_cat_o() { cat "$work/repl/big.dat" >"$work/repl/copy.dat"; }
compare "encode /o ${size_mb} MiB" prep_repl run_corvos2_o prep_repl run_cat_o
rm -rf "$work/repl"

# The wipe alone (corvos2_wipe, built beside the program, calls the program's
# own wipe), against dd writing the same zeros in place with its sync. Each
# starts from a copy already on the disk, so neither pays for the other's data.
wipe_bin=$(dirname "$bin")/bench/corvos2_wipe
prep_wipe() { cp "$work/master/big.dat" "$work/wipe/big.dat"; sync "$work/wipe/big.dat"; }
run_wipe() { "$wipe_bin" "$work/wipe/big.dat"; }
run_dd() { dd if=/dev/zero of="$work/wipe/big.dat" bs=1M count="$size_mb" conv=notrunc,fsync status=none; }
if [ -x "$wipe_bin" ]; then
  compare "wipe ${size_mb} MiB" prep_wipe run_wipe prep_wipe run_dd
else
  echo "wipe: $wipe_bin not built (configure with -DCORVOS2_BENCH=ON)"
fi
rm -rf "$work/wipe"

# Many small files: one plain run with one mask, against cp -r.
(cd "$work/small" && head -c "$((small_files * 1024))" /dev/urandom |
  split -b 1024 -a 6 -d --additional-suffix=.dat - f)
prep_small() { rm -rf "$work/small/Cod" "$work/small_copy"; }
run_corvos2_small() { cd "$work/small" && "$bin" /p "$password" /e '*.dat'; }
run_cp() { cp -r "$work/small" "$work/small_copy"; }
compare "$small_files files of 1 KiB" prep_small run_corvos2_small prep_small run_cp

# The same folder with the masks expanded by the shell: one mask per file.
run_corvos2_masks() { cd "$work/small" && "$bin" /p "$password" /e *.dat; }
compare "$small_files masks vs '*.dat'" prep_small run_corvos2_masks prep_small run_corvos2_small

# Peak memory must not grow with the file's size.
head -c $((10 << 20)) /dev/urandom >"$work/master/ten.dat"
for f in ten big; do
  rm -rf "$work/master/Cod"
  rss=$(cd "$work/master" && /usr/bin/time -f %M "$bin" /p "$password" /e "$f.dat" 2>&1 >/dev/null)
  printf "%-34s %s KiB\n" "peak memory, $f.dat" "$rss"
done
