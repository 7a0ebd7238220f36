#!/usr/bin/env bash
# Benchmark: a shift report over one log of 100 000 records, as a line of two stations writes
# them over some days (four batches, sixteen sockets each, one run in twenty failing and tried
# again, a few interrupted), timed in its text and its JSON form.
# Usage: scripts/bench_report.sh [linux|windows] [records]   (builds first; windows runs under wine)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-linux}
records=${2:-100000}

. scripts/simulated_program.sh

awk -v records="$records" 'BEGIN {
  srand(7)
  split("ERROR: Invalid bootloader image. res: -1|ERROR: Image not in bootloader mode. res: 0|" \
        "ERROR: Error writing data. Flashing operation aborted. -1|" \
        "ERROR: The board did not finish within 120 s", failures, "|")
  statuses[1] = -101; statuses[2] = -101; statuses[3] = -1; statuses[4] = -200
  t = 1797500000; serial = 0; retry = ""
  for (i = 1; i <= records; ++i) {
    t += 0.4 + rand() * 0.2
    host = "line4-station-" (i % 2 + 1)
    location = int(rand() * 16) + 1
    slot = location <= 12 ? sprintf(", \"slot\": \"A%d\"", location) : ""
    board = retry != "" ? retry : sprintf("VK%06d", ++serial)
    retry = ""
    r = rand()
    if (r < 0.05) {
      f = int(rand() * 4) + 1
      status = statuses[f]; message = failures[f]; retry = board; extra = ""
    } else if (r < 0.052) {
      status = "null"; extra = ", \"interrupted\": true"
      message = "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again."
    } else {
      status = 0; message = ""; extra = ""
    }
    ms = int((t - int(t)) * 1000)
    printf "{\"time\": \"%s.%03dZ\", \"serial\": \"%s\", \"location\": %d%s, \"image\": \"fw.bin\", " \
           "\"bytes\": 2424832, \"sha256\": \"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\", " \
           "\"status\": %s%s, \"message\": \"%s\", \"seconds\": %.3f, \"attempts\": %d, " \
           "\"bootloader_version\": 3, \"counter\": %d, \"batch\": \"B-%d\", " \
           "\"version\": \"programmer 1.1.0\", \"host\": \"%s\"}\n",
           strftime("%Y-%m-%dT%H:%M:%S", int(t), 1), ms, board, location, slot, status, extra,
           message, 3.5 + rand() * 0.4, rand() < 0.01 ? 2 : 1, i, int((i - 1) * 4 / records) + 1, host
  }
}' >"$work/production.jsonl"
# The report is read from the file as a user's shell hands it to the program.
log="$work/production.jsonl"
[ "$target" = windows ] && log=$(winepath -w "$log" 2>/dev/null)

echo "report ($target): $(wc -l <"$work/production.jsonl") records, $(( $(stat -c %s "$work/production.jsonl") / 1000000 )) MB"
TIMEFORMAT="%R"
# What starting the program alone takes (under wine, most of a short run), for comparison.
start=$( { time "${program[@]}" --version >/dev/null; } 2>&1 )
echo "report ($target): the program's start alone (--version): $start s"
for form in text json; do
  args=(--report "$log")
  [ "$form" = json ] && args+=(--json)
  best=""
  for round in 1 2 3; do
    took=$( { time "${program[@]}" "${args[@]}" >"$work/report.$form" 2>"$work/err.txt"; } 2>&1 )
    [ -s "$work/err.txt" ] && { cat "$work/err.txt" >&2; exit 1; }
    best=$(awk -v a="$best" -v b="$took" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "report ($target): $form form, best of 3 runs: $best s (the goal is at most 2 s)"
done
