#!/bin/sh
# Renders the manual page with one formatter and fails unless every switch
# the program accepts is an option of its own in OPTIONS: the first word of a
# tagged paragraph, at the tag's indent after a blank line, not a word inside
# another option's text. Also checks that the footer names the version.
# Usage: check_options.sh mandoc|groff PAGE SWITCH_SCANNER_SOURCE VERSION
# Exits 0 when every switch is there, 1 when one is missing, 77 (a skipped
# test for CTest) when the formatter is not installed.
set -u
tool=$1
page=$2
scanner=$3
version=$4

if ! command -v "$tool" >/dev/null 2>&1; then
  echo "skipped: $tool is not installed"
  exit 77
fi

case $tool in
  mandoc) text=$(mandoc -Tascii "$page" | sed 's/.\x08//g') ;;
  groff) text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null) ;;
  *) echo "unknown formatter: $tool"; exit 2 ;;
esac

# The switch letters as the command line takes them, one lower-case letter
# or "?" each; "/:" is refused and has no option.
letters=$(sed -n 's/.*switch_letters = "\([^"]*\)".*/\1/p' "$scanner" |
  tr -d ':' | tr 'A-Z' 'a-z' | fold -w1 | sort -u | tr '\n' ' ')
if [ -z "$letters" ]; then
  echo "no switch letters found in $scanner"
  exit 1
fi

# The tags of OPTIONS: a line at the tag's indent (seven spaces) that follows
# a blank line, up to the two spaces or end of line that close the tag.
tags=$(printf '%s\n' "$text" | awk '
  /^OPTIONS$/ { inside = 1; next }
  /^[A-Z]/ { inside = 0 }
  inside && blank && /^       [^ ]/ { line = substr($0, 8); sub(/  .*/, "", line); print line }
  { blank = ($0 == "") }')

failed=0
found=0
for word in $(for l in $letters; do printf '/%s\n' "$l"; done) --help -h --version; do
  found=$((found + 1))
  # A tag lists its spellings separated by ", "; "/p -" is a tag of its own.
  if ! printf '%s\n' "$tags" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF -- "$word"; then
    echo "$word is not an option of its own in $page ($tool)"
    failed=1
  fi
done
if [ "$found" -lt 10 ]; then
  echo "only $found switches looked for"
  failed=1
fi
if ! printf '%s\n' "$text" | tail -n 3 | grep -q "corvos2 $version "; then
  echo "the footer does not name corvos2 $version"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$tool: every switch is an option of its own in $page"
exit $failed
