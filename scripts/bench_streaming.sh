#!/usr/bin/env bash
# Benchmark: streams a 2424832-byte image into the simulated board (1 ms of programming per chunk,
# 50 us reply latency) and reports the streaming phase's time against the board's own time, the
# sum of the periods in which it was not ready, both read from the simulation's trace.
# Usage: scripts/bench_streaming.sh [linux|windows]   (builds first; windows runs under wine)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}

cmake --preset "$target" >/dev/null
cmake --build --preset "$target" --target programmer board_sim >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 2424832 /dev/urandom >"$work/image.bin"
echo '{"board": {"programming_time_us": 1000, "reply_latency_us": 50}}' >"$work/scenario.json"
export BOARD_SIM_SCENARIO="$work/scenario.json" BOARD_SIM_TRACE="$work/trace.txt"
if [ "$target" = windows ]; then
  export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir "$work/app"
  cp build/windows/programmer.exe build/windows/sim/FTD3XX.dll "$work/app/"
  wine "$work/app/programmer.exe" "$work/image.bin" >"$work/out.txt"
else
  LD_LIBRARY_PATH=build/linux/sim build/linux/programmer "$work/image.bin" >"$work/out.txt"
fi

# The phase runs from the first image byte sent to the first ready answer after the last chunk.
first_send=$(grep -m1 ' FT_WritePipe pipe=0x02 ' "$work/trace.txt" | cut -d' ' -f1)
last_chunk_line=$(grep -n ' board chunk ' "$work/trace.txt" | tail -n1 | cut -d: -f1)
board_us=0
previous=""
: >"$work/gaps.txt"
while read -r t _ _ _ _ ready _; do
  ready=${ready#ready_after_us=}
  board_us=$(( board_us + ready ))
  # What each chunk cost beyond the board's own time, until the next chunk arrived.
  [ -z "$previous" ] || echo $(( t - previous )) >>"$work/gaps.txt"
  previous=$(( t + ready ))
done < <(grep ' board chunk ' "$work/trace.txt")
end_us=""
while read -r t _ _ reg value _; do
  if [ "$reg" = "reg=0x00000001" ] && (( ${value#value=} & 0x10 )); then
    end_us=$t
    break
  fi
done < <(tail -n +"$last_chunk_line" "$work/trace.txt" | grep ' board read ')
stream_us=$(( end_us - first_send ))
chunks=$(grep -c ' board chunk ' "$work/trace.txt")
median_gap=$(sort -n "$work/gaps.txt" | sed -n "$(( ($(wc -l <"$work/gaps.txt") + 1) / 2 ))p")
echo "streaming $chunks chunks ($target): $(( stream_us / 1000 )) ms; board not ready for" \
     "$(( board_us / 1000 )) ms; ratio $(awk "BEGIN {printf \"%.3f\", $stream_us / $board_us}");" \
     "median time a chunk waited beyond the board: $median_gap us"
