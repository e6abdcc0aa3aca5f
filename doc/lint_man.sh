#!/bin/sh
# Checks a manual page with one formatter and fails on any complaint.
# Usage: lint_man.sh mandoc|groff PAGE
# Exits 0 when clean, 1 when the formatter complained, 77 (a skipped test for
# CTest) when the formatter is not installed.
set -u
tool=$1
page=$2

if ! command -v "$tool" >/dev/null 2>&1; then
  echo "skipped: $tool is not installed"
  exit 77
fi

case $tool in
  # mandoc exits non-zero for anything at or above the level given to -W.
  mandoc) out=$(mandoc -Tlint -W all "$page" 2>&1) ;;
  # groff reports warnings on standard error but still exits 0.
  groff) out=$(groff -ww -man -z "$page" 2>&1) ;;
  *) echo "unknown formatter: $tool"; exit 2 ;;
esac
status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "$tool found problems in $page (exit status $status)"
  exit 1
fi
echo "$tool: $page is clean"
