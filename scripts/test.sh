#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds every preset and runs every test: the unit
# tests natively and under wine, the end-to-end tests against both builds, the sanitizer builds,
# and a bounded fuzzing run. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64
          googletest libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Most tests wait on the simulated board's timings rather than on a processor.
jobs=$(( $(nproc) * 4 ))
[ "$jobs" -ge 16 ] || jobs=16

step() { printf '\n== %s\n' "$*"; }

step "Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows
step "Linux build"
cmake --preset linux -DE2E_WINDOWS=ON >/dev/null
cmake --build --preset linux

step "Windows unit tests, under wine"
# The first start makes the prefix; parallel tests must not race to make it.
wineboot -i >/dev/null 2>&1
ctest --preset windows -j "$jobs"
step "Linux unit tests, and end-to-end tests of both builds"
ctest --preset linux -j "$jobs"

for preset in asan tsan; do
  step "$preset build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs"
done

step "Fuzzing the reply decoder"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target reply_decoder_fuzz
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/reply_decoder_fuzz -max_total_time=30 -print_final_stats=0 \
  build/fuzz/corpus tests/fuzz/regressions 2>&1 | tail -n 3
echo "Fuzzing found nothing new"
