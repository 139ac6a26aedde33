#!/usr/bin/env bash
# The bash completion of treegen and treekit, called as bash calls it at the
# Tab key: each case of the table below sets COMP_WORDS, COMP_CWORD, COMP_LINE
# and COMP_POINT, calls the completion function and compares COMPREPLY, sorted,
# and the options the function gave compopt.
#
# Usage: completion_test.sh COMPLETIONS_DIR
# It runs without the bash-completion package's helpers, which the completion
# does not use, in a directory of its own holding these files.
set -euo pipefail
completions=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir data bin
touch trees.txt 'two words.txt' 'a:b.txt' -- --odd.txt data/a.txt
printf '#!/bin/sh\n' >bin/mysolution
cp bin/mysolution bin/mychecker
chmod +x bin/mysolution bin/mychecker

if declare -F _init_completion >/dev/null; then
  echo "bash-completion's helpers are loaded, so this run cannot show that none is needed" >&2
  exit 1
fi
# treegen's file brings treekit's, whose helpers it uses.
. "$completions/treegen"
for program in treegen treekit; do
  if [[ $(complete -p "$program") != "complete -F _$program $program" ]]; then
    echo "no completion function registered for $program" >&2
    exit 1
  fi
done

# compopt works only while bash runs a completion at the Tab key: here it
# records what it was asked to do.
compopt() {
  options+=${options:+ }$*
}

# Each case: the word of the cursor (COMP_CWORD) | the words (COMP_WORDS, as
# bash words) | the replies (as bash words, in any order) | the compopt
# options. COMP_LINE is the words joined by a blank, with none on either side
# of a word made of ':' or '=' only: that is where bash splits "kary:3" and
# "--to=dot", and what the completion must join again.
cases=$(
  cat <<'EOF'
1 | treekit '' | check stats extract convert draw seed stress gen |
1 | treekit s | stats seed stress |
1 | treekit s trees.txt | stats seed stress |
1 | treekit - | --help --version |
2 | treekit nosuch '' | |
2 | treekit check '' | trees.txt 'two words.txt' a:b.txt --odd.txt data bin | -o filenames
2 | treekit check - | -q --quiet --format --as --lenient --zero-based --help --version |
3 | treekit check trees.txt '' | trees.txt 'two words.txt' a:b.txt --odd.txt data bin | -o filenames
3 | treekit check -- --o | --odd.txt | -o filenames
2 | treekit check "'two" | 'two words.txt' | -o filenames
2 | treekit check 'two\ w' | 'two words.txt' | -o filenames
2 | treekit check data/ | data/a.txt | -o filenames
4 | treekit check a : b | b.txt | -o filenames
3 | treekit stats trees.txt '' | --tree --input --format --as --lenient --zero-based --help --version |
3 | treekit stats --tree '' | |
4 | treekit stats --tree 3 t | trees.txt 'two words.txt' | -o filenames
3 | treekit extract trees.txt '' | |
4 | treekit extract trees.txt 2 '' | --help --version |
2 | treekit convert - | --to --tree --zero-based --format --split --seed --shuffle --input --as --lenient --help --version |
4 | treekit convert trees.txt --to '' | edges parents dot json |
4 | treekit convert trees.txt --to p | parents |
5 | treekit convert trees.txt --to = '' | edges parents dot json |
5 | treekit convert trees.txt --to = d | dot |
4 | treekit convert --to dot t | trees.txt 'two words.txt' | -o filenames
5 | treekit convert --to = dot t | trees.txt 'two words.txt' | -o filenames
4 | treekit convert trees.txt --zero-based '' | --to --tree --zero-based --format --split --seed --shuffle --input --as --lenient --help --version |
3 | treekit draw trees.txt -- | --tree --ascii --svg --highlight-new --layout --fit --html --input --format --as --lenient --zero-based --help --version |
4 | treekit draw trees.txt --layout '' | tidy radial |
2 | treekit seed - | --help --version |
2 | treekit gen '' | random path star binary kary: deep: caterpillar: broom: hubs uniform spider: | -o nospace
2 | treekit gen b | binary broom: | -o nospace
2 | treekit gen h | hubs |
2 | treekit gen s | star spider: | -o nospace
2 | treekit gen u | uniform |
3 | treekit gen kary : | |
4 | treekit gen deep : 2 | |
5 | treekit gen kary : 3 t | trees.txt 'two words.txt' | -o filenames
4 | treekit gen --seed 5 '' | random path star binary kary: deep: caterpillar: broom: hubs uniform spider: | -o nospace
4 | treekit gen path out.txt '' | |
7 | treekit gen path out.txt 1 10 1 '' | --seed --help --version |
2 | treekit stress - | --timeout --ref --ref-timeout --checker --shrink --shrink-runs --save --as --format --zero-based --shuffle --seed --jobs --trees-per-run --input --lenient --help --version -- --compare --memory --stack --no-shuffle --confirm --battery --max-size --keep-going |
4 | treekit stress trees.txt --as '' | tree edges parents |
3 | treekit stress --shrink t | trees.txt 'two words.txt' | -o filenames
4 | treekit stress trees.txt --save t | trees.txt 'two words.txt' | -o filenames
4 | treekit stress trees.txt --ref my | mysolution mychecker | -o filenames
4 | treekit stress trees.txt --checker my | mysolution mychecker | -o filenames
4 | treekit stress trees.txt --jobs '' | |
4 | treekit stress trees.txt --timeout '' | |
6 | treekit stress trees.txt --timeout 5 -- my | mysolution mychecker | -o filenames
4 | treekit stress trees.txt -- d | data | -o filenames
5 | treekit stress trees.txt -- mysolution t | trees.txt 'two words.txt' | -o filenames
5 | treekit stress trees.txt -- mysolution --o | --odd.txt | -o filenames
4 | treekit stress trees.txt -- ./bin/my | ./bin/mysolution ./bin/mychecker | -o filenames
4 | treekit stress trees.txt -- ./ | ./bin ./data | -o filenames
1 | treegen '' | trees.txt 'two words.txt' a:b.txt --odd.txt data bin | -o filenames
1 | treegen - | --buffered --help --version |
1 | treegen --b | --buffered |
1 | treegen t | trees.txt 'two words.txt' | -o filenames
2 | treegen --buffered '' | trees.txt 'two words.txt' a:b.txt --odd.txt data bin | -o filenames
3 | treegen --buffered -- --o | --odd.txt | -o filenames
2 | treegen trees.txt '' | |
4 | treegen --buffered trees.txt 1 '' | |
2 | treegen --help '' | |
EOF
)

# Prints the words given, one a line, sorted.
sorted() {
  if (($# > 0)); then printf '%s\n' "$@" | sort; fi
}

expected=()
failed=0
passed=0
while IFS='|' read -r cword words replies expected_options; do
  eval "COMP_WORDS=($words)"
  eval "expected=($replies)"
  expected_options=${expected_options# }
  COMP_CWORD=${cword// /}
  COMP_LINE=
  COMP_POINT=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    if ((i > 0)) && [[ -n ${word//[:=]/} && -n ${COMP_WORDS[i - 1]//[:=]/} ]]; then
      COMP_LINE+=' '
    fi
    COMP_LINE+=$word
    if ((i == COMP_CWORD)); then COMP_POINT=${#COMP_LINE}; fi
  done
  options=
  COMPREPLY=()
  # The commands after stress's "--" are those of bin/ alone.
  PATH="$scratch/bin" "_${COMP_WORDS[0]}"
  got=$(sorted ${COMPREPLY[@]+"${COMPREPLY[@]}"})
  want=$(sorted ${expected[@]+"${expected[@]}"})
  if [[ $got != "$want" || $options != "$expected_options" ]]; then
    printf 'FAIL: %s (cursor on word %s)\n  want: %s [%s]\n  got:  %s [%s]\n' "$COMP_LINE" \
      "$COMP_CWORD" "${want//$'\n'/, }" "$expected_options" "${got//$'\n'/, }" "$options" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done <<<"$cases"
echo "completion: $passed passed, $failed failed"
((failed == 0))
