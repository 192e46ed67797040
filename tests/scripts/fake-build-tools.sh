# Sourced by the tests of the two commands: a copy of the repository's
# scripts in a tree of its own, and stand-ins for the tools they call, so
# that a command runs in seconds and tells what it did. Each stand-in build
# tool appends a line to $calls: its name, its build folder, its job count
# ("-" for none), and whether that folder's lock was held while it ran
# ("locked" or "unlocked").

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
tools=$work/tools
calls=$work/calls
mkdir -p "$tree/scripts" "$tools"
: >"$calls"
cp "$repository"/scripts/*.sh "$tree/scripts/"
export PATH=$tools:$PATH CALLS=$calls STAND_INS=$work
# The commands' knobs come from this test alone.
unset KOVRA_BUILD_ROOT KOVRA_JOBS KOVRA_MAIN

# stand_in FILE BODY: a bash script FILE (a bare name: in $tools) with BODY.
stand_in() {
    local file=$1
    [[ $file == */* ]] || file=$tools/$file
    printf '#!/usr/bin/env bash\nset -euo pipefail\n%s\n' "$2" >"$file"
    chmod +x "$file"
}

# Says nothing on standard error, one line on standard output.
stand_in "$tree/scripts/setup.sh" 'echo "setup: every package is installed"'

# The programs say where they run and what they are given, and which of
# their arguments is a file there.
stand_in "$work/program" '
echo "$(basename "$0") in $PWD"
for a; do if [[ -f $a ]]; then echo "$a: a file"; else echo "$a"; fi; done'
stand_in "$work/fuzz_target" 'echo "Done 2 runs in 0 second(s)"'

# record TOOL DIR JOBS: the line for $calls; the lock is held when a new
# open of the folder cannot take it.
stand_in "$work/record" '
if flock --nonblock "$2" true; then held=unlocked; else held=locked; fi
echo "$1 $2 $3 $held" >>"$CALLS"'

stand_in cmake '
while (($#)); do case $1 in -B) dir=$2; shift 2 ;; *) shift ;; esac; done
mkdir -p "$dir"
"$STAND_INS/record" cmake "$dir" -
echo "-- Build files have been written to: $dir"'

stand_in ninja '
jobs=-
while (($#)); do case $1 in -C) dir=$2; shift 2 ;; -j) jobs=$2; shift 2 ;; *) shift ;; esac; done
"$STAND_INS/record" ninja "$dir" "$jobs"
echo "[1/2] Building CXX object app/CMakeFiles/kovra_app.dir/LaunchChoice.cpp.o"
mkdir -p "$dir/bin" "$dir/firmware"
: >"$dir/firmware/Checksumed_kovra_10_speaker.bin"
cp "$STAND_INS/program" "$dir/bin/KovraTikoFirmwareUpdater"
cp "$STAND_INS/program" "$dir/bin/KovraTikoFirmwareUpdaterDemo"
if [[ $dir == */fuzz ]]; then cp "$STAND_INS/fuzz_target" "$dir/bin/fuzz_stand_in"; fi
echo "[2/2] Linking CXX executable bin/KovraTikoFirmwareUpdaterDemo"'

stand_in ctest 'echo "100% tests passed, 0 tests failed out of 1"'

# expect WHAT ACTUAL EXPECTED: fails the test unless ACTUAL is EXPECTED.
expect() {
    if [[ $2 != "$3" ]]; then
        printf '%s:\n--- got:\n%s\n--- expected:\n%s\n' "$1" "$2" "$3"
        exit 1
    fi
}

# expect_in WHAT TEXT PART: fails the test unless TEXT holds PART.
expect_in() {
    if [[ $2 != *"$3"* ]]; then
        printf '%s: no "%s" in:\n%s\n' "$1" "$3" "$2"
        exit 1
    fi
}
