#!/usr/bin/env bash
# The main command (scripts/run-main.sh) on a tree of its own with stand-in
# build tools: the program runs in the caller's folder, and the default
# image is given by its absolute path; the set-up and the build's progress
# show on standard error, standard output is the program's alone; KOVRA_JOBS
# sets the build's jobs and is checked as the test command checks it.
set -euo pipefail
source "$(dirname "$0")/fake-build-tools.sh"

elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
: >"$elsewhere/my.bin"
build=$tree/build/release
cores=$(nproc)

# main [ARGS...]: runs the command from $elsewhere, by a relative path;
# sets out, err and status.
main() {
    status=0
    out=$(cd "$elsewhere" && KOVRA_MAIN=demo bash ../tree/scripts/run-main.sh "$@" 2>"$work/err") || status=$?
    err=$(<"$work/err")
}

# A relative path counts from the caller's folder; without arguments, the
# standard image by its absolute path.
main --path ./my.bin
expect "exit status" "$status" 0
expect "output with a relative path" "$out" "KovraTikoFirmwareUpdaterDemo in $elsewhere
--path
./my.bin: a file"
main
expect "output with the standard image" "$out" "KovraTikoFirmwareUpdaterDemo in $elsewhere
--path
$build/firmware/Checksumed_kovra_10_speaker.bin: a file"
for part in "setup: every package is installed" "Configuring $build" "Building $build with $cores jobs" \
    "[1/2] Building CXX object app/" "[2/2] Linking CXX executable"; do
    expect_in "standard error" "$err" "$part"
done

# KOVRA_JOBS, else every core; KOVRA_BUILD_ROOT from the repository's root.
# Each case: the variables, then the calls.
while IFS='|' read -r variables expected; do
    : >"$calls"
    env_args=()
    [[ -n $variables ]] && read -r -a env_args <<<"$variables"
    status=0
    (cd "$elsewhere" && env "${env_args[@]}" KOVRA_MAIN=demo bash ../tree/scripts/run-main.sh >/dev/null 2>&1) ||
        status=$?
    expect "exit status with '$variables'" "$status" 0
    expect "build calls with '$variables'" "$(<"$calls")" "$(printf '%s\n' "${expected//;/$'\n'}")"
done <<EOT
KOVRA_JOBS=2|cmake $build - locked;ninja $build 2 locked
KOVRA_JOBS=16|cmake $build - locked;ninja $build 16 locked
KOVRA_JOBS=|cmake $build - locked;ninja $build $cores locked
|cmake $build - locked;ninja $build $cores locked
KOVRA_BUILD_ROOT=out KOVRA_JOBS=3|cmake $tree/out/release - locked;ninja $tree/out/release 3 locked
EOT

# A count that is no positive number stops it before anything is built.
for jobs in 0 -1 x 2x 1.5 " 2"; do
    : >"$calls"
    KOVRA_JOBS=$jobs main
    expect "exit status with KOVRA_JOBS='$jobs'" "$status" 2
    expect "standard error with KOVRA_JOBS='$jobs'" "$err" "KOVRA_JOBS must be a positive number, not '$jobs'"
    expect "standard output with KOVRA_JOBS='$jobs'" "$out" ""
    expect "build calls with KOVRA_JOBS='$jobs'" "$(<"$calls")" ""
done
echo "the main command runs where it is started, shows its build and honours KOVRA_JOBS"
