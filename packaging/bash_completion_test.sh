#!/bin/bash
# Checks the completion script against a scratch folder: switches after "/",
# files for masks (relative, or in the backslash spelling after a "\\"),
# nothing but "-" after /p. Exit 77 (skipped) without bash's
# programmable completion.
set -u
script=$1
shopt -s progcomp 2>/dev/null || exit 77
# shellcheck source=/dev/null
source "$script" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch notes.txt notes.md other 'odd\name'
mkdir folder
touch folder/inner.txt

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
# After "/" only the switches: a longer word beginning with "/" is refused,
# so no absolute path is offered, nor anything the shell makes one of.
expect '/? /c /d /e /h /m /o /p /s ' /
expect '' "$work"
expect '' /tm
expect '' '~/'
if complete -p corvos2 | grep -q bashdefault; then
  echo "bash's own completion would offer absolute paths where this one offers none"
  failed=1
fi
expect '/? ' /p secret '/?'
expect 'notes.md notes.txt ' /e not
expect 'folder ' /e fo
# A name holding "\" would be read as a folder and a name.
expect 'other ' /e o
expect '- ' /p ''
expect '' /p sec
expect 'notes.md notes.txt ' /p - /e notes
# After a "\" the backslash spelling, also for an absolute path, whether the
# word is quoted or its backslashes escaped; a folder ends in "\".
back=${work//\//\\}
expect "folder\\inner.txt " /e "'folder\\"
expect "$back\\notes.md $back\\notes.txt " /e "'$back\\not"
expect "$back\\notes.md $back\\notes.txt " /e "${back//\\/\\\\}\\\\not"
expect "$back\\folder\\ " /e "'$back\\fo"
exit $failed
