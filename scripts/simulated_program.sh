# Sourced by the benchmarks: builds `target` (linux or windows) and sets `work` to a folder of its
# own, removed at exit, and `program` to the command that runs the build under test against the
# simulated board (the Windows build under wine, from a folder that holds the simulated DLL).
cmake --preset "$target" >/dev/null
cmake --build --preset "$target" --target programmer board_sim >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$target" = windows ]; then
  export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir "$work/app"
  cp build/windows/programmer.exe build/windows/sim/FTD3XX.dll "$work/app/"
  program=(wine "$work/app/programmer.exe")
else
  export LD_LIBRARY_PATH="$PWD/build/linux/sim"
  program=(build/linux/programmer)
fi
