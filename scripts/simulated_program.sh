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

# Writes to $1 a scenario of 32 arrivals for a station: four boards a socket of 8, one after
# another, each plugged in for 5 s with a gap of a second; the sockets start a quarter of a second
# apart, so that arrivals meet runs under way.
station_arrivals() {
  local devices="" socket turn from
  for socket in $(seq 1 8); do
    for turn in 0 1 2 3; do
      from=$(( turn * 6000 + socket * 250 ))
      devices+="${devices:+, }{\"serial\": \"VK$socket$turn\", \"location\": $socket,"
      devices+=" \"present\": [[$from, $(( from + 5000 ))]]}"
    done
  done
  echo "{\"board\": {\"programming_time_us\": 1000}, \"devices\": [$devices]}" >"$1"
}
