#!/usr/bin/env bash
# Times the whole program against the plain tools that move the same bytes, on
# files held in the page cache. Each pair runs alternately (A B A B ...) so that
# a slow moment of the machine hits both sides; the medians of wall and CPU
# time (user + system, children included) and the ratio of the wall times are
# printed. Every case runs once per directory of BENCH_DIRS, so that a tmpfs
# and a disk-backed file system can be compared in one go.
#
#   bench/compare.sh [path/to/corvos2]        (default: build/corvos2)
#
# Environment: BENCH_DIRS (default "/dev/shm /var/tmp"), SIZE_MB (the large
# file, default 1024), PAIRS (default 7), SMALL_FILES (default 10000). Needs
# about 5 x SIZE_MB of free space in each directory.
set -euo pipefail

bin=$(realpath "${1:-build/corvos2}")
size_mb=${SIZE_MB:-1024}
pairs=${PAIRS:-7}
small_files=${SMALL_FILES:-10000}
short_password=sunfish
# 1000 printable characters: a block of about 110 KB.
long_password=$(awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%c", 97 + (i * 7 + 3) % 26 }')

# "wall cpu" in seconds for "$@", run in a subshell with its output discarded.
TIMEFORMAT='%R %U %S'
measure() {
  local t
  t=$({ time ("$@" >/dev/null 2>&1); } 2>&1)
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%.3f %.3f\n", f[1], f[2] + f[3] }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL PREP_A RUN_A PREP_B RUN_B: the preparations are not timed.
compare() {
  local label=$1 prep_a=$2 run_a=$3 prep_b=$4 run_b=$5 a=() b=() i
  for ((i = 0; i < pairs; i++)); do
    $prep_a
    a+=("$(measure $run_a)")
    $prep_b
    b+=("$(measure $run_b)")
  done
  local wa ca wb cb
  wa=$(printf '%s\n' "${a[@]}" | cut -d' ' -f1 | median)
  ca=$(printf '%s\n' "${a[@]}" | cut -d' ' -f2 | median)
  wb=$(printf '%s\n' "${b[@]}" | cut -d' ' -f1 | median)
  cb=$(printf '%s\n' "${b[@]}" | cut -d' ' -f2 | median)
  awk -v l="$label" -v wa="$wa" -v ca="$ca" -v wb="$wb" -v cb="$cb" \
    -v na="${run_a#run_}" -v nb="${run_b#run_}" \
    'BEGIN { printf "%-30s %-9s %6.3f s (cpu %6.3f)   %-9s %6.3f s (cpu %6.3f)   ratio %.2f\n",
             l, na, wa, ca, nb, wb, cb, wa / wb }'
}

bench_in() {
  local work
  work=$(mktemp -d "$1/corvos2-bench.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  echo
  echo "files in: $work ($(df --output=fstype "$work" | tail -1 | tr -d ' ')), ${size_mb} MiB, $pairs pairs"

  mkdir -p "$work/master" "$work/enc" "$work/dec" "$work/repl" "$work/wipe" "$work/small"
  head -c "$((size_mb << 20))" /dev/urandom >"$work/master/big.dat"
  cp "$work/master/big.dat" "$work/enc/big.dat"

  # Encoding and decoding, into Cod/ beside the input, against a copy by dd
  # (read and write through user space, as the program does) and by cat
  # (which copies inside the kernel where it can).
  prep_enc() { rm -rf "$work/enc/Cod" "$work/enc/copy.dat" "$work/dec/Cod" "$work/dec/copy.dat"; }
  run_dd() { dd if="$work/enc/big.dat" of="$work/enc/copy.dat" bs=1M status=none; }
  run_cat() { cat "$work/enc/big.dat" >"$work/enc/copy.dat"; }
  # The floor: writing as many bytes into fresh pages, with nothing to read.
  run_write_only() { dd if=/dev/zero of="$work/enc/copy.dat" bs=1M count="$size_mb" status=none; }
  compare "write alone" prep_enc run_write_only prep_enc run_dd
  for password in "$short_password" "$long_password"; do
    local what="password ${#password}"
    rm -rf "$work/dec/big.dat" "$work/enc/Cod"
    (cd "$work/enc" && "$bin" /p "$password" /e big.dat >/dev/null)
    mv "$work/enc/Cod/big.dat" "$work/dec/big.dat"
    run_encode() { cd "$work/enc" && "$bin" /p "$password" /e big.dat; }
    run_decode() { cd "$work/dec" && "$bin" /p "$password" /d big.dat; }
    compare "encode, $what" prep_enc run_encode prep_enc run_dd
    compare "encode, $what" prep_enc run_encode prep_enc run_cat
    compare "decode, $what" prep_enc run_decode prep_enc run_dd
    compare "decode, $what" prep_enc run_decode prep_enc run_cat
  done
  prep_enc
  rm -rf "$work/enc" "$work/dec"

  # Replacement: convert, wipe the input with its sync, delete it, rename.
  prep_repl() { rm -f "$work/repl/"*; cp "$work/master/big.dat" "$work/repl/big.dat"; }
  run_encode_o() { cd "$work/repl" && "$bin" /p "$short_password" /e /o big.dat; }
  run_cat_o() { cat "$work/repl/big.dat" >"$work/repl/copy.dat"; }
  compare "encode /o" prep_repl run_encode_o prep_repl run_cat_o
  rm -rf "$work/repl"

  # The wipe alone (corvos2_wipe, built beside the program, calls the
  # program's own wipe), against dd writing the same zeros in place with its
  # sync. Each starts from a copy already on the disk.
  local wipe_bin
  wipe_bin=$(dirname "$bin")/bench/corvos2_wipe
  prep_wipe() { cp "$work/master/big.dat" "$work/wipe/big.dat"; sync "$work/wipe/big.dat"; }
  run_wipe() { "$wipe_bin" "$work/wipe/big.dat"; }
  run_dd_zero() { dd if=/dev/zero of="$work/wipe/big.dat" bs=1M count="$size_mb" conv=notrunc,fsync status=none; }
  if [ -x "$wipe_bin" ]; then
    compare "wipe" prep_wipe run_wipe prep_wipe run_dd_zero
  else
    echo "wipe: $wipe_bin not built (configure with -DCORVOS2_BENCH=ON)"
  fi
  rm -rf "$work/wipe"

  # Many small files: one run with one mask, against cp -r; then the same
  # folder with the masks expanded by the shell, one mask per file.
  (cd "$work/small" && head -c "$((small_files * 1024))" /dev/urandom |
    split -b 1024 -a 6 -d --additional-suffix=.dat - f)
  prep_small() { rm -rf "$work/small/Cod" "$work/small_copy"; }
  run_small() { cd "$work/small" && "$bin" /p "$short_password" /e '*.dat'; }
  run_cp() { cp -r "$work/small" "$work/small_copy"; }
  compare "$small_files files of 1 KiB" prep_small run_small prep_small run_cp
  run_masks() { cd "$work/small" && "$bin" /p "$short_password" /e *.dat; }
  compare "$small_files masks vs one" prep_small run_masks prep_small run_small
  rm -rf "$work/small" "$work/small_copy"

  # Peak memory must not grow with the file's size.
  head -c $((10 << 20)) /dev/urandom >"$work/master/ten.dat"
  for f in ten big; do
    for password in "$short_password" "$long_password"; do
      rm -rf "$work/master/Cod"
      rss=$(cd "$work/master" && /usr/bin/time -f %M "$bin" /p "$password" /e "$f.dat" 2>&1 >/dev/null)
      printf "%-30s %s KiB\n" "peak memory, $f.dat, password ${#password}" "$rss"
    done
  done
}

echo "corvos2: $bin"
echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for dir in ${BENCH_DIRS:-/dev/shm /var/tmp}; do bench_in "$dir"; done
