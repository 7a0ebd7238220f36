#!/bin/sh
# Writes the Debian change log of the package from CHANGELOG.md into OUTPUT: one entry per
# version, newest first, its lists as "*" items wrapped to 80 columns. The section in the making
# becomes an UNRELEASED entry dated now, or at SOURCE_DATE_EPOCH when that is set, unless it lists
# nothing yet.
# Usage: debian_changelog.sh CHANGELOG.md PACKAGE VERSION "NAME <ADDRESS>" OUTPUT
set -eu
[ $# = 5 ] || { echo "usage: $0 CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT" >&2; exit 2; }

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  now=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
else
  now=$(LC_ALL=C date -u -R)
fi

LC_ALL=C.UTF-8 awk -v package="$2" -v version="$3" -v maintainer="$4" -v now="$now" '
function fail(message) {
    printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
    failed = 1
    exit 1
}

# "2026-12-20 11:28" as Debian dates an entry.
function debian_date(when,   command, dated) {
    command = "LC_ALL=C date -u -R -d \"" when "\""
    if ((command | getline dated) <= 0) {
        fail("cannot read the date " when)
    }
    close(command)
    return dated
}

# One list item, without its Markdown quotes, as a "*" line and lines indented under it.
function write_item(   words, count, i, line) {
    if (item == "") {
        return
    }
    gsub(/`/, "", item)
    count = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= count; i++) {
        if (length(line) + 1 + length(words[i]) > 80 && line !~ /^ *\*?$/) {
            entry = entry line "\n"
            line = "   "
        }
        line = line " " words[i]
    }
    entry = entry line "\n"
    item = ""
    items++
}

function end_entry() {
    write_item()
    if (entry_open && items > 0) {
        printf "%s\n -- %s  %s\n\n", entry, maintainer, entry_date
    } else if (entry_open && entry_distribution != "UNRELEASED") {
        fail("version " entry_version " lists no change")
    }
    entry_open = 0
}

function start_entry(version_, distribution) {
    entry_version = version_
    entry_distribution = distribution
    entry = sprintf("%s (%s) %s; urgency=medium\n", package, version_, distribution)
    entry_open = 1
    items = 0
    lists = 0
}

/^## / {
    end_entry()
    heading = substr($0, 4)
    if (heading == "Unreleased") {
        if (entries > 0) {
            fail("Unreleased comes before every version")
        }
        entry_date = now
        start_entry(version "+unreleased", "UNRELEASED")
    } else if (heading ~ /^[0-9]+\.[0-9]+\.[0-9]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9] UTC$/) {
        split(heading, parts, " ")
        if (released == 0 && parts[1] != version) {
            fail("the newest version is " parts[1] ", but the project is at " version)
        }
        released++
        entry_date = debian_date(parts[3] " " parts[4])
        start_entry(parts[1], "unstable")
    } else {
        fail("a version is \"## VERSION - YYYY-MM-DD HH:MM UTC\" or \"## Unreleased\"")
    }
    entries++
    next
}

entries == 0 { next }

/^### [A-Z][a-z]+$/ {
    write_item()
    lists++
    entry = entry sprintf("\n  %s:\n", substr($0, 5))
    next
}

/^- / {
    write_item()
    if (lists == 0) {
        fail("a list item comes under a \"### \" heading")
    }
    item = substr($0, 3)
    next
}

/^  [^ ]/ && item != "" {
    item = item " " substr($0, 3)
    next
}

/^$/ {
    write_item()
    next
}

{ fail("not a heading, a list item or its continuation") }

END {
    if (failed) {
        exit 1
    }
    end_entry()
    if (released == 0) {
        fail("no released version")
    }
}
' "$1" >"$5.new" || { rm -f "$5.new"; exit 1; }
mv "$5.new" "$5"
