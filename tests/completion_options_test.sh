#!/usr/bin/env bash
# The completion of treekit against the binary itself: the commands that
# treekit --help lists, and for each command the options its usage names (in
# its synopsis or its table of options), with
# --help and --version, which every command takes, each of them one that the
# command takes. An option the completion offers that the usage does not name,
# or one that it leaves out, fails.
#
# Usage: completion_options_test.sh COMPLETIONS_DIR TREEKIT
# The lists of words are split into words on purpose, unquoted.
# shellcheck disable=SC2046,SC2086
set -euo pipefail
completions=$1
treekit=$2
# shellcheck source=completions/treekit
. "$completions/treekit"

# The words given, one a line, sorted and without repeats.
sorted() {
  printf '%s\n' "$@" | sort -u
}

failed=0
expect() {
  if [[ $2 != "$3" ]]; then
    printf 'FAIL: %s\n  the binary: %s\n  completion: %s\n' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }" >&2
    failed=$((failed + 1))
  fi
}

commands=$("$treekit" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
COMP_WORDS=(treekit '')
COMP_CWORD=1
COMP_LINE='treekit '
COMP_POINT=${#COMP_LINE}
_treekit
expect 'the commands' "$(sorted $commands)" "$(sorted "${COMPREPLY[@]}")"

for command in $commands; do
  # The usage: its first line and the lines indented below it, and the names
  # of a table of options ("  --as tree|edges|parents   what it does").
  usage=$("$treekit" "$command" --help | sed -n '1p; 2,${/^ /!q; p}')
  table=$("$treekit" "$command" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/   .*//')
  named=$(tr -s ' [],|' '\n' <<<"$usage"$'\n'"$table" | grep -E '^--?([a-z][a-z-]*)?$' || true)
  expect "the options of $command" "$(sorted $named --help --version)" \
    "$(sorted $(_treekit_options "$command"))"
  # And the binary takes each of them: none is an unknown option.
  for option in $named; do
    if timeout 10 "$treekit" "$command" "$option" </dev/null 2>&1 | grep -q 'unknown option'; then
      expect "treekit $command $option" 'an unknown option' 'offered'
    fi
  done
done

echo "completion of the binary's options: $failed failed"
((failed == 0))
