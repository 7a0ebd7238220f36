# Sourced by the tests that hold documents to the command line.

# Prints each option that `programmer --help` lists, with the value it names: "--serial SERIAL",
# "--all". Fails when a line of the help that begins with an option is not understood, so that a
# change of its layout cannot leave a test checking nothing.
help_options() {
    local help listed parsed
    help=$("$1" --help) || { echo "FAILED: $1 --help"; return 1; }
    listed=$(grep -c '^  --' <<<"$help")
    parsed=$(sed -En 's/^  (--[a-z0-9-]*)( [A-Z_]+)?  +[^ ].*/\1\2/p' <<<"$help")
    if [ "$listed" -lt 10 ] || [ "$(wc -l <<<"$parsed")" != "$listed" ]; then
        echo "FAILED: the options in $1 --help are not read as \"  --option VALUE  what it does\":"
        echo "$help"
        return 1
    fi
    echo "$parsed"
}
