#!/usr/bin/env bash
# Programs an image into the simulated board with the real Linux build, as a user would, and
# says whether the board's flash now holds it. Usage: scripts/demo.sh [image]
set -euo pipefail
# The image path is the caller's, so the script stays in the caller's folder.
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/linux"
image=${1:-}
if [ -n "$image" ] && [ ! -f "$image" ]; then
  echo "demo: there is no image file $image" >&2
  exit 2
fi

if [ ! -x "$build/programmer" ] || [ ! -f "$build/sim/libftd3xx.so" ]; then
  (cd "$repo" && cmake --preset linux >/dev/null &&
    cmake --build --preset linux --target programmer board_sim)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$image" ]; then
  image="$work/sample.bin"
  # 300 kB of varied bytes whose length is not a multiple of four.
  head -c 300001 /dev/urandom >"$image"
  echo "Using a generated sample image of $(stat -c %s "$image") bytes"
fi

# The simulated bootloader takes a little time for each chunk, as a real one would.
cat >"$work/scenario.json" <<'JSON'
{"board": {"programming_time_us": 2000, "finishing_time_us": 300000}}
JSON

status=0
LD_LIBRARY_PATH="$build/sim" BOARD_SIM_SCENARIO="$work/scenario.json" \
  BOARD_SIM_FLASH="$work/flash.bin" "$build/programmer" "$image" || status=$?
echo "programmer ended with status $status"

size=$(stat -c %s "$image")
padded=$(( (size + 3) / 4 * 4 ))
cp "$image" "$work/expected.bin"
truncate -s "$padded" "$work/expected.bin"
if [ "$status" = 0 ] && cmp -s "$work/expected.bin" "$work/flash.bin"; then
  echo "The board's flash holds the image ($padded bytes, zero-padded to whole words)."
else
  echo "The board's flash does NOT hold the image."
  exit 1
fi
