#!/usr/bin/env bash
# The two commands (scripts/run-main.sh and scripts/run-tests.sh) share their
# build folders: on a tree of their own with stand-in tools, each configure
# and each build holds its folder's lock, and the main command waits, saying
# so, for a lock that another holds.
set -euo pipefail
source "$(dirname "$0")/fake-build-tools.sh"

build=$tree/build
# The test command's checks of the tree pass.
for check in format check-includes check-sources check-demo-knobs; do
    stand_in "$tree/scripts/$check.sh" 'exit 0'
done

# The test command: every tree configured and built under its own lock.
status=0
(cd "$tree" && KOVRA_JOBS=2 bash scripts/run-tests.sh >"$work/tests.log" 2>&1) || status=$?
expect "the test command's last line" "$(tail -n 1 "$work/tests.log" | cut -d' ' -f1-2)" "=== PASSED"
expect "the test command's exit status" "$status" 0
# (run from the tree's root, it names them from there).
expect "the test command's build calls" "$(sort "$calls")" "cmake build/asan - locked
cmake build/fuzz - locked
cmake build/release - locked
cmake build/tsan - locked
ninja build/asan 1 locked
ninja build/fuzz 1 locked
ninja build/release 1 locked
ninja build/tsan 1 locked"

# The main command waits for the folder that another holds, and says so;
# it builds once the other lets go.
: >"$calls"
exec {held}<"$build/release"
flock "$held"
: >"$work/out"
: >"$work/err"
(cd "$tree" && KOVRA_MAIN=demo exec bash scripts/run-main.sh --reset >"$work/out" 2>"$work/err") {held}<&- &
main=$!
waiting="Waiting for another command's configure or build of $build/release"
for _ in $(seq 300); do
    [[ $(<"$work/err") == *"$waiting"* ]] && break
    sleep 0.1
done
expect_in "the main command's standard error while the folder is held" "$(<"$work/err")" "$waiting"
expect "build calls while the folder is held" "$(<"$calls")" ""
exec {held}<&-
status=0
wait "$main" || status=$?
expect "the main command's exit status" "$status" 0
expect "the main command's output" "$(<"$work/out")" "KovraTikoFirmwareUpdaterDemo in $tree
--reset"
expect "the main command's build calls" "$(<"$calls")" "cmake $build/release - locked
ninja $build/release $(nproc) locked"
echo "both commands configure and build under their folder's lock"
