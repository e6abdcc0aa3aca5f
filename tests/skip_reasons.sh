#!/bin/sh
# Prints why each test of the last ctest run in build directory $1 was
# skipped, one line per test: ctest itself shows only their names. Reads the
# log ctest keeps of every test's output.
log=${1:-build}/Testing/Temporary/LastTest.log
[ -r "$log" ] || { echo "no ctest log in $log" >&2; exit 1; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  # GoogleTest: "file:line: Skipped", then the reason on the next line.
  /: Skipped$/ { if ((getline reason) > 0) print "skipped " name ": " reason; next }
  # Scripts that exit 77 say why in a line of their own.
  /^skipped: / { print "skipped " name ": " substr($0, 10) }
' "$log"
