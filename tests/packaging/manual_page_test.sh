#!/usr/bin/env bash
# Every option that --help lists has an entry in the manual page's OPTIONS, whose first line names
# it and its value as --help does ("*--serial* _SERIAL_"), and the page has no entry for an option
# that --help does not list. Usage: manual_page_test.sh <programmer> <programmer.1.scd>
set -euo pipefail
source "$(dirname "$0")/help_options.sh"
programmer=$1 page=$2

help=$(help_options "$programmer") || { echo "$help"; exit 1; }
entries=$(awk '/^# / { in_options = ($0 == "# OPTIONS") } in_options' "$page" |
  sed -En 's/^\*(--[a-z0-9-]*)\*( _([A-Z_]+)_)?$/\1 \3/p' | sed 's/ $//')

missing=$(comm -23 <(sort <<<"$help") <(sort <<<"$entries"))
extra=$(comm -13 <(sort <<<"$help") <(sort <<<"$entries"))
if [ -n "$missing" ] || [ -n "$extra" ]; then
  [ -z "$missing" ] ||
    printf 'FAILED: %s has no entry under OPTIONS for these, as --help lists them:\n%s\n' \
      "$page" "$missing"
  [ -z "$extra" ] ||
    printf 'FAILED: %s has entries under OPTIONS that --help does not list:\n%s\n' \
      "$page" "$extra"
  exit 1
fi
echo "The manual page has an entry for each of the $(wc -l <<<"$help") options that --help lists"
