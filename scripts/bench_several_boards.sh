#!/usr/bin/env bash
# Benchmark: programs 1, 4, 8, 32 and 64 simulated boards at once with a 2424832-byte image (1 ms
# of programming per chunk, 50 us reply latency) and reports each run's wall time as a ratio to
# the one-board run of the same benchmark run, with the CPU time the whole process used (the
# simulated boards' threads included), in all and per board.
# Usage: scripts/bench_several_boards.sh [linux|windows] [rounds]   (builds first; windows runs
# under wine, whose CPU time is that of the wine process tree)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}
rounds=${2:-3}

. scripts/simulated_program.sh
head -c 2424832 /dev/urandom >"$work/image.bin"

scenario() {
  local devices=""
  for i in $(seq 1 "$1"); do
    devices+="${devices:+, }{\"serial\": \"VK$(printf '%06d' "$i")\"}"
  done
  echo "{\"devices\": [$devices], \"board\": {\"programming_time_us\": 1000, \"reply_latency_us\": 50}}"
}

# Prints "<wall s> <cpu s>" for one run of N boards, after checking every board's flash.
run_boards() {
  local n=$1
  scenario "$n" >"$work/scenario.json"
  rm -f "$work"/flash_*.bin
  local TIMEFORMAT="%R %U %S"
  local times
  times=$( { time BOARD_SIM_SCENARIO="$work/scenario.json" BOARD_SIM_FLASH="$work/flash_%s.bin" \
             "${program[@]}" "$work/image.bin" --all >"$work/out.txt" 2>"$work/err.txt"; } 2>&1 )
  for flash in "$work"/flash_*.bin; do
    cmp -s "$flash" "$work/image.bin" || { echo "$flash differs from the image" >&2; exit 1; }
  done
  [ "$(ls "$work"/flash_*.bin | wc -l)" = "$n" ] || { echo "not every board was programmed" >&2; exit 1; }
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' <<<"$times"
}

counts="1 4 8 32 64"
declare -A wall cpu
for round in $(seq 1 "$rounds"); do
  for n in $counts; do
    read -r w c < <(run_boards "$n")
    wall[$n]="${wall[$n]:-} $w"
    cpu[$n]="${cpu[$n]:-} $c"
  done
done

# The median of the rounds, so that one disturbed run does not decide the figure.
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
one=$(median "${wall[1]}")
echo "several boards at once ($target, median of $rounds rounds):"
for n in $counts; do
  w=$(median "${wall[$n]}")
  c=$(median "${cpu[$n]}")
  awk -v n="$n" -v w="$w" -v c="$c" -v one="$one" \
    'BEGIN {printf "  %2d board%s: wall %.2f s, ratio %.3f to one board; CPU %.2f s, %.3f s a board\n",
            n, n == 1 ? " " : "s", w, w / one, c, c / n}'
done
