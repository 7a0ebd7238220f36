#!/usr/bin/env bash
# Benchmark: what unit IDs cost, each ID taken from a journal that already holds 100 000 given
# IDs (one in fifty given back). First 1, 4, 8, 32 and 64 simulated boards at once with a
# 2424832-byte image (1 ms of programming per chunk, 50 us reply latency), with and without
# --unit-ids, each ratio taken within one round (the goal: at most 1.05); then a station fed 32
# arrivals over 8 sockets, with and without, each board's time from appearing in the device list
# to being opened (the goals: a median of 150 ms, 400 ms at worst).
# Usage: scripts/bench_unit_ids.sh [linux|windows] [rounds]   (builds first; windows runs under
# wine)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}
rounds=${2:-3}

. scripts/simulated_program.sh
if ! "${program[@]}" --help 2>/dev/null | grep -q -- "--unit-ids"; then
  echo "this build of programmer takes no --unit-ids" >&2
  exit 1
fi
head -c 2424832 /dev/urandom >"$work/image.bin"

# The IDs go at 0x3FF00 (261888) as u32le; the journal's definition is that of this file.
offset=261888
cat >"$work/ids.txt" <<IDS
offset 0x3FF00
format u32le
first 100000
last 999999
IDS
awk -v offset="$offset" 'BEGIN {
  time = "\"time\": \"2026-12-20T14:03:07.412Z\""
  printf "{\"definition\": {\"first\": \"100000\", \"format\": \"u32le\", \"last\": \"999999\", "
  printf "\"offset\": %d, \"step\": 1}, %s, \"host\": \"bench\", \"version\": \"bench\"}\n", offset, time
  printf "{\"session\": 0, %s, \"host\": \"bench\"}\n", time
  for (i = 0; i < 100000; ++i) {
    id = 100000 + i; serial = "VK" (200000 + i)
    printf "{\"id\": \"%d\", \"state\": \"reserved\", \"serial\": \"%s\", \"location\": 3, ", id, serial
    printf "\"slot\": \"A3\", %s, \"host\": \"bench\", \"session\": 0}\n", time
    printf "{\"id\": \"%d\", \"state\": \"%s\", \"serial\": \"%s\", %s}\n",
      id, i % 50 == 0 ? "released" : "programmed", serial, time
  }
}' >"$work/journal.given"

# The options of a run with unit IDs, the journal as the benchmark began: "" for one without.
with_ids() {
  if [ "$1" = with ]; then
    cp "$work/journal.given" "$work/ids.txt.journal"
    echo "--unit-ids $work/ids.txt"
  fi
}

# Every board's flash holds the image, but for its own ID at the offset, each ID once.
check_flashes() {
  local n=$1 mode=$2 flash
  for flash in "$work"/flash_*.bin; do
    if [ "$mode" = with ]; then
      { cmp -l "$flash" "$work/image.bin" || true; } | awk -v from="$offset" '
        $1 - 1 < from || $1 - 1 >= from + 4 { bad = 1 } END { exit bad }' ||
        { echo "$flash differs from the image beyond its unit ID" >&2; exit 1; }
      od -An -tu4 -j "$offset" -N4 "$flash"
    else
      cmp -s "$flash" "$work/image.bin" || { echo "$flash differs from the image" >&2; exit 1; }
    fi
  done >"$work/ids_held.txt"
  [ "$(ls "$work"/flash_*.bin | wc -l)" = "$n" ] || { echo "not every board was programmed" >&2; exit 1; }
  if [ "$mode" = with ] && [ "$(sort -u "$work/ids_held.txt" | wc -l)" != "$n" ]; then
    echo "two boards hold one unit ID" >&2
    exit 1
  fi
}

# Prints the wall time in seconds of N boards at once, with or without unit IDs.
run_boards() {
  local n=$1 mode=$2 devices=""
  for i in $(seq 1 "$n"); do
    devices+="${devices:+, }{\"serial\": \"VK$(printf '%06d' "$i")\"}"
  done
  echo "{\"devices\": [$devices], \"board\": {\"programming_time_us\": 1000, \"reply_latency_us\": 50}}" \
    >"$work/boards.json"
  rm -f "$work"/flash_*.bin
  local options TIMEFORMAT="%R" wall
  options=$(with_ids "$mode")
  # shellcheck disable=SC2086  # the options are words of their own
  wall=$( { time BOARD_SIM_SCENARIO="$work/boards.json" BOARD_SIM_FLASH="$work/flash_%s.bin" \
            "${program[@]}" "$work/image.bin" --all $options >"$work/out.txt" 2>"$work/err.txt"; } 2>&1 ) ||
    { cat "$work/err.txt" >&2; echo "the run of $n boards $mode unit IDs failed" >&2; exit 1; }
  check_flashes "$n" "$mode"
  echo "$wall"
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

counts="1 4 8 32 64"
declare -A ratio wall_without wall_with
for round in $(seq 1 "$rounds"); do
  for n in $counts; do
    without=$(run_boards "$n" without)
    with=$(run_boards "$n" with)
    wall_without[$n]="${wall_without[$n]:-} $without"
    wall_with[$n]="${wall_with[$n]:-} $with"
    ratio[$n]="${ratio[$n]:-} $(awk -v a="$with" -v b="$without" 'BEGIN {printf "%.4f", a / b}')"
  done
done
echo "several boards at once ($target, median of $rounds rounds, a journal of 100000 IDs):"
for n in $counts; do
  awk -v n="$n" -v a="$(median "${wall_without[$n]}")" -v b="$(median "${wall_with[$n]}")" \
      -v r="$(median "${ratio[$n]}")" \
    'BEGIN {printf "  %2d board%s: wall %.2f s without unit IDs, %.2f s with; ratio %.3f (goal: at most 1.05)\n",
            n, n == 1 ? " " : "s", a, b, r}'
done

station_arrivals "$work/arrivals.json"

for mode in without with; do
  options=$(with_ids "$mode")
  rm -f "$work/trace.txt"
  # shellcheck disable=SC2086
  BOARD_SIM_SCENARIO="$work/arrivals.json" BOARD_SIM_TRACE="$work/trace.txt" \
    "${program[@]}" "$work/image.bin" --watch --count 32 $options >"$work/out.txt" 2>"$work/err.txt" || true
  grep -q "^32 programmed, 0 failed" "$work/out.txt" ||
    { cat "$work/err.txt" >&2; echo "the station $mode unit IDs did not program the 32 boards" >&2; exit 1; }
  # "<t> device arrived serial=S location=L" and the "<t> FT_Create serial=S ... -> 0" that follows.
  awk '
    $2 == "device" && $3 == "arrived" { split($4, s, "="); arrived[s[2]] = $1 }
    $2 == "FT_Create" && $NF == "0" {
      split($3, s, "=")
      if (s[2] in arrived) { print ($1 - arrived[s[2]]) / 1000; delete arrived[s[2]] }
    }' "$work/trace.txt" | sort -n >"$work/delays.txt"
  [ "$(wc -l <"$work/delays.txt")" = 32 ] || { echo "not every arrival was opened" >&2; exit 1; }
  awk -v target="$target" -v mode="$mode" '{v[NR] = $1} END {
    printf "station (%s, %s unit IDs): 32 arrivals over 8 sockets, appearing to opened: median %.1f ms, worst %.1f ms (goals: 150 ms, 400 ms)\n",
      target, mode, (v[16] + v[17]) / 2, v[NR]}' "$work/delays.txt"
done
