#!/usr/bin/env bash
# Times whole runs over a tree of many small files against tools that make no
# promise about a power loss: 10,000 files of 1 to 32 KiB in 100 folders
# (about 180 MB, the same bytes every time: a fixed seed), each run on a fresh
# copy of the tree (copied, then synced, untimed), the median of ROUNDS runs.
# Prints the seconds of each run and three ratios:
#
#   /e /o /s '*'          against  ccrypt -r -e (encrypts in place, syncs nothing)
#   /e /m /s '*'          against  ccrypt -r -e
#   /e /s '*', then sync  against  cp -r, then sync
#
# and zstd -1 -r --rm for reference where it is installed.
#
#   bench/tree_speed.sh [--ext4] path/to/corvos2 FOLDER
#
# FOLDER is where the tree is built, on the file system to measure. With
# --ext4 (as root) the script makes an ext4 image of its own in FOLDER,
# loop-mounts it and measures there; where no ext4 can be mounted it says so
# and stops. Without --ext4 it says which file system FOLDER is on. Everything
# it made is removed at the end. Environment: ROUNDS (default 3), FILES
# (default 10000), FOLDERS (default 100). Needs python3 to build the tree.
set -euo pipefail

ext4=0
if [[ ${1:-} == --ext4 ]]; then
  ext4=1
  shift
fi
if (($# != 2)); then
  echo "usage: $0 [--ext4] path/to/corvos2 FOLDER" >&2
  exit 2
fi
bin=$(realpath "$1")
base=$(realpath "$2")
rounds=${ROUNDS:-3}
files=${FILES:-10000}
folders=${FOLDERS:-100}
password=sunfish-tree

[[ -x $bin ]] || { echo "no program at $bin" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed to build the tree" >&2; exit 2; }

work_root=$(mktemp -d "$base/tree_speed.XXXXXX")
mounted=""
cleanup() {
  cd /
  if [[ -n $mounted ]]; then umount "$mounted" || true; fi
  rm -rf "$work_root"
}
trap cleanup EXIT

root=$work_root
if ((ext4)); then
  if [[ $(id -u) != 0 ]] || ! command -v mkfs.ext4 >/dev/null; then
    echo "no ext4 can be mounted here (needs root and mkfs.ext4): nothing measured"
    exit 1
  fi
  truncate -s 2G "$work_root/ext4.img"
  mkfs.ext4 -q -F "$work_root/ext4.img"
  mkdir "$work_root/mnt"
  if ! mount -o loop "$work_root/ext4.img" "$work_root/mnt" 2>/dev/null; then
    echo "no ext4 can be mounted here (mount -o loop failed): nothing measured"
    exit 1
  fi
  mounted=$work_root/mnt
  root=$mounted
fi
fs_type=$(stat -f -c %T "$root")
echo "file system of $root: $fs_type$( ((ext4)) && echo ' (loop-mounted image)')"
[[ $fs_type == ext2/ext3 || $fs_type == ext4 ]] ||
  echo "not ext4: the figures are not those the targets are set for"

# The tree: sizes and bytes from one seeded generator, so every run and every
# machine gets the same files.
python3 - "$root/master" "$files" "$folders" <<'EOF'
import os, random, sys
top, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20270103)
for f in range(folders):
    os.makedirs(os.path.join(top, "d%03d" % f))
for i in range(files):
    size = rng.randint(1024, 32 * 1024)
    with open(os.path.join(top, "d%03d" % (i % folders), "f%05d.dat" % i), "wb") as out:
        out.write(rng.randbytes(size))
EOF
sync
echo "tree: $files files in $folders folders, $(du -sm "$root/master" | cut -f1) MB"

fresh_copy() {
  rm -rf "$root/work" "$root/copy"
  cp -r "$root/master" "$root/work"
  sync
}

# Seconds that "$@" takes in the fresh copy, its output discarded.
timed() {
  fresh_copy
  local start end
  start=$(date +%s.%N)
  (cd "$root/work" && "$@" >/dev/null 2>&1) || echo "  (exit status $? from: $*)" >&2
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

encode_replace() { "$bin" /p "$password" /e /o /s '*'; }
encode_move() { "$bin" /p "$password" /e /m /s '*'; }
encode_then_sync() { "$bin" /p "$password" /e /s '*' && sync; }
ccrypt_tree() { ccrypt -r -e -K "$password" .; }
copy_then_sync() { cp -r . ../copy && sync; }
zstd_tree() { zstd -q -1 -r --rm .; }

declare -A seconds
runs=(encode_replace encode_move encode_then_sync copy_then_sync)
have_ccrypt=0
if command -v ccrypt >/dev/null; then have_ccrypt=1 && runs+=(ccrypt_tree); else echo "ccrypt is not installed: its ratios are not shown"; fi
if command -v zstd >/dev/null; then runs+=(zstd_tree); else echo "zstd is not installed: not shown"; fi

for run in "${runs[@]}"; do
  times=()
  for ((r = 0; r < rounds; r++)); do times+=("$(timed "$run")"); done
  seconds[$run]=$(printf '%s\n' "${times[@]}" | median)
  printf '%-44s %8.3f s   (runs: %s)\n' "$(
    case $run in
      encode_replace) echo "corvos2 /e /o /s '*'" ;;
      encode_move) echo "corvos2 /e /m /s '*'" ;;
      encode_then_sync) echo "corvos2 /e /s '*', then sync" ;;
      copy_then_sync) echo "cp -r, then sync" ;;
      ccrypt_tree) echo "ccrypt -r -e -K ..." ;;
      zstd_tree) echo "zstd -1 -r --rm" ;;
    esac)" "${seconds[$run]}" "${times[*]}"
done

ratio() { awk -v a="$2" -v b="$3" -v l="$1" 'BEGIN { printf "ratio %-40s %6.2f\n", l, a / b }'; }
if ((have_ccrypt)); then
  ratio "/e /o /s against ccrypt -r" "${seconds[encode_replace]}" "${seconds[ccrypt_tree]}"
  ratio "/e /m /s against ccrypt -r" "${seconds[encode_move]}" "${seconds[ccrypt_tree]}"
fi
ratio "/e /s + sync against cp -r + sync" "${seconds[encode_then_sync]}" "${seconds[copy_then_sync]}"
