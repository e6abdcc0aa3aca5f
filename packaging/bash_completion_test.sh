#!/bin/bash
# Checks the completion script against a scratch folder: switches after "/",
# files for masks, nothing but "-" after /p. Exit 77 (skipped) without bash's
# programmable completion.
set -u
script=$1
shopt -s progcomp 2>/dev/null || exit 77
# shellcheck source=/dev/null
source "$script" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch notes.txt notes.md other
mkdir folder

failed=0
# complete_line WORD... : the completions of the last word, sorted, one line.
complete_line() {
  COMP_WORDS=(corvos2 "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _corvos2
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', want '$want'"
    failed=1
  fi
}
# A word that begins with "/" may also be an absolute path: the switches are
# offered among the names of the root folder.
expect_among() {
  local got
  got=" $(complete_line "$@")"
  for want in '/?' /c /d /e /h /m /o /p /s; do
    case $got in *" $want "*) ;; *)
      echo "completing '$*': '$want' missing from '$got'"
      failed=1
      ;;
    esac
  done
}
expect_among /
expect "$(cd / && compgen -f -- "$work" | tr '\n' ' ')" "$work"
expect '/? ' /p secret '/?'
expect 'notes.md notes.txt ' /e not
expect 'folder ' /e fo
expect '- ' /p ''
expect '' /p sec
expect 'notes.md notes.txt ' /p - /e notes
exit $failed
