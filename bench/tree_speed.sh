#!/usr/bin/env bash
# Times whole runs over trees of many small files, on a tmpfs and on a
# loop-mounted ext4 image, against the floor (bench/floor.cpp: only the calls
# no program that keeps these promises can do without) and against tools that
# make no promise about a power loss. Every run starts from a fresh copy of
# the tree (copied, then synced, untimed); the commands take turns, round
# after round (each round starting one command further on), and each figure
# is the median of ROUNDS rounds; a ratio is the median of the rounds' own
# ratios, so that a slow moment of the machine hits both sides.
#
#   bench/tree_speed.sh [--large] path/to/corvos2
#
# The trees (the same bytes every time: a fixed seed):
#   10,000 files of 1 to 32 KiB in 100 folders (about 180 MB)
#   1,000 files of 1 to 32 KiB in 100 folders
#   with --large also 100,000 and 1,000,000 files of 1 to 200 bytes, 1,000 a
#   folder (timed), and 300,000 (peak memory only).
# What runs on each (the password is the same everywhere):
#   corvos2 /e /m /s '*'          corvos2 /e /o /s '*'
#   corvos2 /e /s '*', then sync  the floor
#   ccrypt -r -e                  zstd -1 -r --rm
#   cp -r, then sync
# "sync" here is the measured file system's own (sync -f), so that the other
# file systems' dirty data is in neither figure. Trees of more than 100,000
# files run only /e /m /s, the floor and zstd, and only on the tmpfs.
#
# Printed for each file system and tree: the median seconds and peak memory
# (the largest process, /usr/bin/time) of each command, every ratio below, and
# for the 10,000 files the system calls per file (strace -f -c and, where it
# can, perf; every thread):
#   /e /m /s and /e /o /s  against  ccrypt -r -e, zstd -1 -r --rm, the floor
#   /e /s, then sync       against  cp -r, then sync
# A tool that is missing, or an ext4 that cannot be mounted, is said and
# left out.
#
# Environment: ROUNDS (default 5), TMPFS_DIR (default /dev/shm), EXT4_DIR
# (where the ext4 image goes, default /var/tmp; "" for none), EXT4_SIZE
# (default 4G), FILESYSTEMS (default "tmpfs ext4"). Needs python3 to build
# the trees and a C++ compiler (c++ or g++) for the floor. The ext4 image
# needs root, mkfs.ext4 and a loop device. Everything it made is removed at
# the end.
set -euo pipefail

large=0
if [[ ${1:-} == --large ]]; then
  large=1
  shift
fi
if (($# != 1)); then
  echo "usage: $0 [--large] path/to/corvos2" >&2
  exit 2
fi
bin=$(realpath "$1")
rounds=${ROUNDS:-5}
tmpfs_dir=${TMPFS_DIR:-/dev/shm}
ext4_dir=${EXT4_DIR-/var/tmp}
ext4_size=${EXT4_SIZE:-4G}
filesystems=${FILESYSTEMS:-tmpfs ext4}
password=sunfish-tree
here=$(cd "$(dirname "$0")" && pwd)

[[ -x $bin ]] || { echo "no program at $bin" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed to build the trees" >&2; exit 2; }
cxx=$(command -v c++ || command -v g++ || true)
[[ -n $cxx ]] || { echo "no C++ compiler (c++ or g++): the floor cannot be built" >&2; exit 2; }

scratch=$(mktemp -d)
mounted=""
roots=()
cleanup() {
  cd /
  if [[ -n $mounted ]]; then umount "$mounted" || true; fi
  for r in "${roots[@]}"; do rm -rf "$r"; done
  rm -rf "$scratch"
}
trap cleanup EXIT

floor=$scratch/floor
"$cxx" -O2 -std=c++17 -o "$floor" "$here/floor.cpp"

have() { command -v "$1" >/dev/null; }
have_time=1
[[ -x /usr/bin/time ]] || { have_time=0; echo "/usr/bin/time is missing (Debian: time): no peak memory"; }
have strace || echo "strace is missing: no calls per file"
have ccrypt || echo "ccrypt is missing: its ratios are left out"
have zstd || echo "zstd is missing: its ratios are left out"

echo "corvos2: $bin ($("$bin" --version 2>/dev/null | head -1 || true))"
echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds rounds, medians"

# Sets `root` to a folder on the file system $1: "tmpfs" is in TMPFS_DIR,
# "ext4" an image of its own, loop-mounted.
fs_root() {
  case $1 in
    tmpfs)
      [[ $(stat -f -c %T "$tmpfs_dir") == tmpfs ]] || { echo "$tmpfs_dir is not a tmpfs: tmpfs left out"; return 1; }
      root=$(mktemp -d "$tmpfs_dir/tree_speed.XXXXXX")
      roots+=("$root")
      ;;
    ext4)
      if [[ -z $ext4_dir ]]; then echo "EXT4_DIR is empty: ext4 left out"; return 1; fi
      if [[ $(id -u) != 0 ]] || ! have mkfs.ext4; then
        echo "no ext4 can be mounted here (needs root and mkfs.ext4): ext4 left out"
        return 1
      fi
      local d
      d=$(mktemp -d "$ext4_dir/tree_speed.XXXXXX")
      roots+=("$d")
      truncate -s "$ext4_size" "$d/ext4.img"
      mkfs.ext4 -q -F -i 8192 "$d/ext4.img"
      mkdir "$d/mnt"
      if ! mount -o loop "$d/ext4.img" "$d/mnt" 2>/dev/null; then
        echo "no ext4 can be mounted here (mount -o loop failed): ext4 left out"
        return 1
      fi
      mounted=$d/mnt
      root=$mounted
      ;;
  esac
}

# build_tree FOLDER FILES FOLDERS MIN MAX: sizes and bytes from one seeded
# generator, so every run and every machine gets the same files.
build_tree() {
  python3 - "$@" <<'EOF'
import os, random, sys
top, files, folders, low, high = sys.argv[1], *map(int, sys.argv[2:])
rng = random.Random(20270103)
for f in range(folders):
    os.makedirs(os.path.join(top, "d%04d" % f))
for i in range(files):
    with open(os.path.join(top, "d%04d" % (i % folders), "f%07d.dat" % i), "wb") as out:
        out.write(rng.randbytes(rng.randint(low, high)))
EOF
}

run_move() { "$bin" /p "$password" /e /m /s '*'; }
run_replace() { "$bin" /p "$password" /e /o /s '*'; }
run_plain() { "$bin" /p "$password" /e /s '*'; }
run_plain_sync() { "$bin" /p "$password" /e /s '*' && sync -f .; }
run_floor() { "$floor" .; }
run_ccrypt() { ccrypt -r -e -K "$password" .; }
run_zstd() { zstd -q -1 -r --rm .; }
run_cp() { cp -r . ../copy; }
run_cp_sync() { cp -r . ../copy && sync -f ..; }
label() {
  case $1 in
    move) echo "corvos2 /e /m /s '*'" ;;
    replace) echo "corvos2 /e /o /s '*'" ;;
    plain) echo "corvos2 /e /s '*'" ;;
    plain_sync) echo "corvos2 /e /s '*', then sync" ;;
    floor) echo "the floor" ;;
    ccrypt) echo "ccrypt -r -e" ;;
    zstd) echo "zstd -1 -r --rm" ;;
    cp) echo "cp -r" ;;
    cp_sync) echo "cp -r, then sync" ;;
  esac
}

fresh_copy() {
  rm -rf "$root/work" "$root/copy"
  cp -r "$root/master" "$root/work"
  sync -f "$root"
}

# "seconds peak_KiB" of one run of command $1 on a fresh copy.
timed() {
  fresh_copy
  local start end peak=0
  start=$(date +%s.%N)
  if ((have_time)); then
    (cd "$root/work" && /usr/bin/time -f %M -o "$scratch/peak" bash -c "$(declare -f "run_$1"); $(declare -p bin password floor); run_$1" >/dev/null 2>&1) ||
      echo "  (exit status $? from: $(label "$1"))" >&2
    peak=$(tail -1 "$scratch/peak")
  else
    (cd "$root/work" && "run_$1" >/dev/null 2>&1) || echo "  (exit status $? from: $(label "$1"))" >&2
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v p="$peak" 'BEGIN { printf "%.3f %s\n", b - a, p }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# System calls per file of each command, every thread counted: by strace
# (-f -c), and by perf where it can count the system calls' tracepoints
# (root, perf installed). strace stops each thread at each call, which
# changes how threads that hand work to each other meet (a read-ahead thread
# found mid-file more often: the run then opens that file itself too);
# perf counts without stopping them.
have_perf=0
if have perf && perf stat -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1; then
  have_perf=1
else
  echo "perf cannot count system calls here: calls per file by strace only"
fi
calls_per_file() {
  local files=$1 run
  have strace || return 0
  for run in move replace plain floor cp; do
    fresh_copy
    (cd "$root/work" && strace -f -c -o "$scratch/calls" bash -c "$(declare -f "run_$run"); $(declare -p bin password floor); run_$run" >/dev/null 2>&1) || true
    # bash's own calls are few, and the same for every command.
    awk -v f="$files" -v l="$(label "$run")" '
      $NF == "total" { total = $4 }
      $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { n = $4; if (n / f >= 0.5) top = top sprintf(" %s %.1f", $NF, n / f) }
      END { printf "calls per file, strace, %-30s %6.1f  (%s )\n", l, total / f, top }' "$scratch/calls"
    ((have_perf)) || continue
    fresh_copy
    (cd "$root/work" && perf stat -x, -o "$scratch/calls" -e raw_syscalls:sys_enter -e 'syscalls:sys_enter_*' \
      bash -c "$(declare -f "run_$run"); $(declare -p bin password floor); run_$run" >/dev/null 2>&1) || true
    awk -F, -v f="$files" -v l="$(label "$run")" '
      $3 == "raw_syscalls:sys_enter" { total = $1 }
      $3 ~ /^syscalls:sys_enter_/ && $1 + 0 >= f / 2 { n = $1; sub(/^syscalls:sys_enter_/, "", $3); top = top sprintf(" %s %.1f", $3, n / f) }
      END { printf "calls per file, perf,   %-30s %6.1f  (%s )\n", l, total / f, top }' "$scratch/calls"
  done
}

# measure_tree FS FILES FOLDERS MIN MAX KIND: KIND "all", "few" (the large
# trees' three) or "memory" (peak memory alone, one run each).
measure_tree() {
  local fs=$1 files=$2 folders=$3 low=$4 high=$5 kind=$6
  rm -rf "$root/master"
  build_tree "$root/master" "$files" "$folders" "$low" "$high"
  sync -f "$root"
  echo
  echo "== $fs: $files files of $low-$high bytes in $folders folders, $(du -sm "$root/master" | cut -f1) MB"
  local runs=(move replace plain_sync floor cp_sync)
  case $kind in
    few) runs=(move floor) ;;  # and one plain run, for its peak memory
    memory) runs=(plain move) ;;
  esac
  if [[ $kind != memory ]]; then
    if have ccrypt && [[ $kind == all ]]; then runs+=(ccrypt); fi
    if have zstd; then runs+=(zstd); fi
  fi
  local n=${#runs[@]} r i run
  declare -A secs peaks
  local rs=$rounds
  if [[ $kind == memory ]]; then rs=1; fi
  for ((r = 0; r < rs; r++)); do
    for ((i = 0; i < n; i++)); do
      run=${runs[$(((r + i) % n))]}
      read -r s p < <(timed "$run")
      secs[$run]+="$s "
      peaks[$run]+="$p "
    done
  done
  declare -A med
  for run in "${runs[@]}"; do
    med[$run]=$(printf '%s\n' ${secs[$run]} | median)
    local peak
    peak=$(printf '%s\n' ${peaks[$run]} | median)
    printf '%-34s %8.3f s  peak %7.1f MB   (runs: %s)\n' "$(label "$run")" "${med[$run]}" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "${secs[$run]% }"
  done
  if [[ $kind == few ]]; then
    read -r s p < <(timed plain)
    secs[plain]=$s peaks[plain]=$p
    printf '%-34s %8.3f s  peak %7.1f MB   (one run)\n' "$(label plain)" "$s" "$(awk -v k="$p" 'BEGIN { print k / 1024 }')"
  fi
  if [[ $kind != all ]]; then
    awk -v f="$files" -v k="${peaks[plain]% }" 'BEGIN { printf "peak memory a listed file, /e /s: %.0f bytes\n", k * 1024 / f }'
  fi
  if [[ $kind == memory ]]; then return 0; fi
  # ratio A B: the median of the rounds' ratios.
  ratio() {
    [[ -n ${secs[$1]:-} && -n ${secs[$2]:-} ]] || return 0
    local a=(${secs[$1]}) b=(${secs[$2]}) k m
    m=$(for ((k = 0; k < ${#a[@]}; k++)); do awk -v x="${a[$k]}" -v y="${b[$k]}" 'BEGIN { print x / y }'; done | median)
    printf 'ratio %-28s : %-22s %6.2fx\n' "$(label "$1")" "$(label "$2")" "$m"
  }
  for run in move replace; do
    ratio "$run" floor
    ratio "$run" ccrypt
    ratio "$run" zstd
  done
  ratio plain_sync cp_sync
  if [[ $kind == all && $files == 10000 ]]; then calls_per_file "$files"; fi
}

for fs in $filesystems; do
  fs_root "$fs" || continue
  echo
  echo "=== $fs: $root ($(stat -f -c %T "$root"))"
  measure_tree "$fs" 10000 100 1024 32768 all
  measure_tree "$fs" 1000 100 1024 32768 all
  if ((large)); then
    measure_tree "$fs" 100000 100 1 200 all
    if [[ $fs == tmpfs ]]; then
      measure_tree "$fs" 300000 300 1 200 memory
      measure_tree "$fs" 1000000 1000 1 200 few
    else
      echo "(1,000,000 and 300,000 files: on the tmpfs only)"
    fi
  fi
  rm -rf "$root/master" "$root/work" "$root/copy"
  if [[ $fs == ext4 && -n $mounted ]]; then
    umount "$mounted" && mounted=""
  fi
done
