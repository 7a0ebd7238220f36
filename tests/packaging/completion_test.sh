#!/usr/bin/env bash
# Drives the bash completion as bash does on Tab: loaded by bash-completion under its installed
# name, then called with the words of a command line, against the simulated bridges.
# Usage: completion_test.sh <programmer> <completion file> <simulated library folder>
set -uo pipefail
source "$(dirname "$0")/help_options.sh"
programmer=$(realpath "$1") completion=$2 sim=$(realpath "$3")

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "FAILED: $bash_completion is missing; install Debian's bash-completion (scripts/test.sh does)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/completions" "$work/files/images"
cp "$completion" "$work/completions/programmer"
touch "$work/files/image.bin" "$work/files/tray.txt" "$work/files/--odd.bin"

# Two free boards, a bridge that is no board, a board that another program holds with its
# strings kept and one without them.
cat >"$work/scenario.json" <<'JSON'
{"devices": [{"serial": "VK000001", "location": 3},
             {"serial": "OT77", "description": "Another FT600 bridge", "location": 4},
             {"serial": "VK000002", "location": 5},
             {"serial": "VK000003", "location": 6, "opened": true, "keep_strings": true},
             {"serial": "VK000004", "location": 7, "opened": true}]}
JSON
export LD_LIBRARY_PATH="$sim" BOARD_SIM_SCENARIO="$work/scenario.json"

export BASH_COMPLETION_USER_DIR=$work
# shellcheck source=/dev/null
source "$bash_completion"
__load_completion programmer
registered=$(complete -p programmer 2>/dev/null)
if [ "$registered" != "complete -F _programmer programmer" ]; then
  echo "FAILED: bash-completion did not load $completion as the completion of programmer:"
  echo "${registered:-(nothing registered)}"
  exit 1
fi

# What Tab offers at the end of a command line, sorted, on one line. Bash splits the line into
# words at spaces and around "=", as its COMP_WORDBREAKS has it.
offered() {
  local line="$programmer $1" parts word
  read -ra parts <<<"$1"
  COMP_WORDS=()
  for word in "${parts[@]}"; do
    while [[ $word == *=* ]]; do
      [ -z "${word%%=*}" ] || COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word=${word#*=}
    done
    [ -z "$word" ] || COMP_WORDS+=("$word")
  done
  [[ $line != *" " ]] || COMP_WORDS+=("")
  COMP_WORDS=("$programmer" "${COMP_WORDS[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _programmer "$programmer" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
expect() {
  local line=$1 wanted=$2 got
  got=$(offered "$line")
  if [ "$got" != "$wanted" ]; then
    printf 'FAILED: "programmer %s" + Tab offers\n  %s\ninstead of\n  %s\n' "$line" "$got" "$wanted"
    failures=$((failures + 1))
  fi
}

cd "$work/files" || exit 1
help=$(help_options "$programmer") || { echo "$help"; exit 1; }
every_option=$(sed 's/ .*//' <<<"$help" | grep -vx -- -- | sort | paste -sd ' ')
files="--odd.bin image.bin images tray.txt"

expect "--" "$every_option"
expect "image.bin --ti" "--time-limit"
expect "--s" "--serial --sha256 --slots"
expect "" "$files"
expect "im" "image.bin images"
expect "image.bin --slots " "$files"
expect "image.bin --log t" "tray.txt"
expect "image.bin --log=" "$files"
expect "image.bin --log=im" "image.bin images"
expect "--slots tray.txt " "$files"
expect "--serial VK000001 im" "image.bin images"
expect "image.bin --serial " "VK000001 VK000002"
expect "image.bin --serial=VK" "VK000001 VK000002"
expect "image.bin --serial VK000002," "VK000002,VK000001"
expect "image.bin --serial VK000001,VK000002," ""
expect "image.bin --location " "3 5"
expect "image.bin --watch --location=3," "3,5"
expect "image.bin --color " "always auto never"
expect "image.bin --color=a" "always auto"
expect "image.bin --color never " ""
expect "image.bin --count " ""
expect "image.bin --time-limit=" ""
expect "image.bin " ""
expect "-- --" "--odd.bin"
expect "-- image.bin --" ""
expect "-- --log=" ""
expect "--report " "$files"
expect "--report image.bin " "$files"
expect "image.bin tray.txt --report t" "tray.txt"
expect "--report image.bin --b" "--batch"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "Completion offered what it should on every command line"
