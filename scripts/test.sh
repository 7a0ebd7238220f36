#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds every preset and runs every test: the unit
# tests natively and under wine, the end-to-end tests against both builds, the packages installed
# and run, the sanitizer builds, and a bounded fuzzing run. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64
          googletest libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev
          libssl-dev dpkg-dev file unzip scdoc bash-completion lintian tmux)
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
scripts/wine_prefix.sh
ctest --preset windows -j "$jobs"
step "Linux unit tests, and end-to-end tests of both builds"
ctest --preset linux -j "$jobs"

step "Packages: contents, and the programs they install run against the simulated board"
cmake --build --preset windows --target package
cmake --build --preset linux --target package
version=$(sed -n 's/^project(programmer VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
zip="build/windows/programmer-$version-win64.zip"
deb="build/linux/programmer_${version}_$(dpkg --print-architecture).deb"
check="$PWD/build/package_check"
rm -rf "$check"
mkdir -p "$check"
# Not a whole number of words, so that the run pads it.
seq 1 2000 >"$check/image.bin"

fail() { echo "FAILED: $*"; exit 1; }
# The files a package holds must be exactly these: nothing missing, no simulated library.
expect_files() {
  local package=$1 listed=$2 expected
  shift 2
  expected=$(printf '%s\n' "$@" | sort)
  [ "$(sort <<<"$listed")" = "$expected" ] || fail "$package holds"$'\n'"$listed"
}
# Runs a command quietly; shows its output if it ends with a status other than 0.
expect_success() {
  local status=0
  "$@" >"$check/output" 2>&1 || status=$?
  [ "$status" = 0 ] || { cat "$check/output"; fail "status $status from $*"; }
}

unzip -l "$zip"
expect_files "$zip" "$(unzip -Z1 "$zip")" programmer.exe README.md FTD3XX.txt LICENSE \
  CHANGELOG.md THIRD-PARTY-NOTICES
dpkg-deb -c "$deb"
expect_files "$deb" "$(dpkg-deb -c "$deb" | awk '/^-/ {print $6}')" \
  ./usr/bin/programmer ./usr/share/doc/programmer/README.md \
  ./usr/share/doc/programmer/copyright ./usr/share/doc/programmer/changelog.gz \
  ./usr/share/doc/programmer/CHANGELOG.md.gz ./usr/share/man/man1/programmer.1.gz \
  ./usr/share/bash-completion/completions/programmer
# Read whole first: grep -q would leave on its match and fail dpkg-deb's later writes.
description=$(dpkg-deb -f "$deb" Description)
grep -q libftd3xx.so <<<"$description" ||
  fail "$deb does not name the vendor's library in its description"
# Debian's package checker: any error or warning fails the run.
lintian --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in $deb"

dpkg -x "$deb" "$check/root"
installed="$check/root/usr/bin/programmer"
said=$("$installed" --version) || fail "$installed --version"
[ "$said" = "programmer $version" ] || fail "$installed --version said '$said'"
LD_LIBRARY_PATH="$PWD/build/linux/sim" expect_success "$installed" "$check/image.bin"

unzip -q "$zip" -d "$check/windows"
cp build/windows/sim/FTD3XX.dll "$check/image.bin" "$check/windows"
said=$(cd "$check/windows" && wine programmer.exe --version | tr -d '\r') ||
  fail "programmer.exe --version from the zip"
[ "$said" = "programmer $version" ] || fail "programmer.exe --version said '$said'"
(cd "$check/windows" && expect_success wine programmer.exe image.bin)
echo "Both packages hold what they should, and their programs ran"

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
