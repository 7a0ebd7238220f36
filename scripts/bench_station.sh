#!/usr/bin/env bash
# Benchmark: a station fed 32 arrivals over 8 sockets reports, from the simulation's trace, each
# board's time from appearing in the device list to being opened (median and worst); then the
# CPU time the station uses while it waits with no board, per minute.
# Usage: scripts/bench_station.sh [linux|windows] [idle_seconds]   (builds first; windows runs
# under wine, whose CPU time is that of the wine process tree)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}
idle=${2:-30}

. scripts/simulated_program.sh
head -c 20000 /dev/urandom >"$work/image.bin"

station_arrivals "$work/arrivals.json"
BOARD_SIM_SCENARIO="$work/arrivals.json" BOARD_SIM_TRACE="$work/trace.txt" \
  "${program[@]}" "$work/image.bin" --watch --count 32 >"$work/out.txt" 2>"$work/err.txt"
grep -q "^32 programmed, 0 failed" "$work/out.txt" ||
  { cat "$work/err.txt"; echo "the station did not program the 32 boards" >&2; exit 1; }

# "<t> device arrived serial=S location=L" and the "<t> FT_Create serial=S ... -> 0" that follows.
awk '
  $2 == "device" && $3 == "arrived" { split($4, s, "="); arrived[s[2]] = $1 }
  $2 == "FT_Create" && $NF == "0" {
    split($3, s, "=")
    if (s[2] in arrived) { print ($1 - arrived[s[2]]) / 1000; delete arrived[s[2]] }
  }' "$work/trace.txt" | sort -n >"$work/delays.txt"
[ "$(wc -l <"$work/delays.txt")" = 32 ] || { echo "not every arrival was opened" >&2; exit 1; }
awk '{v[NR] = $1} END {printf "station (%s): 32 arrivals over 8 sockets, appearing to opened: median %.1f ms, worst %.1f ms\n", target, (v[16] + v[17]) / 2, v[NR]}' \
  target="$target" "$work/delays.txt"

# The station waits with an empty fixture; a stop request ends it.
echo '{"devices": []}' >"$work/empty.json"
TIMEFORMAT="%U %S"
cpu=$( { time BOARD_SIM_SCENARIO="$work/empty.json" timeout -s INT "$idle" \
           "${program[@]}" "$work/image.bin" --watch >/dev/null 2>&1 || true; } 2>&1 )
awk -v idle="$idle" -v target="$target" '{printf "station (%s): waiting with no board, CPU %.3f s per minute\n", target, ($1 + $2) * 60 / idle}' <<<"$cpu"
