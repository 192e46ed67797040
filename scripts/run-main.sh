#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: an MCU firmware
# update from the standard image with the console's --path. With no MIDI
# system on the machine (no ALSA sequencer) no amplifier can be connected, so
# the demo build runs it against a simulated Kovra TIKO instead of the
# product. Extra arguments go to the program in place of the default
# "--path <standard image>" (for example --reset or --bt).
#
# The build happens in the repository, but the program runs in the folder
# the script was started from, so that a relative path given to it counts
# from there; the default image is given by its absolute path. Standard
# output is the program's alone: the set-up, the build's progress and its
# failures go to standard error. A configure or build of the same folder by
# run-tests.sh (or another run of this script) is waited for.
#
# Environment: KOVRA_JOBS (the number of cores): the build's parallel jobs;
# KOVRA_BUILD_ROOT (build, from the repository root); KOVRA_MAIN=product or
# demo forces the program.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/build-common.sh"
jobs_from_environment

root=${KOVRA_BUILD_ROOT:-build}
[[ $root == /* ]] || root=$repo/$root
dir=$root/release

bash "$repo/scripts/setup.sh" >&2

# Configures and builds the two programs and the images, under the folder's
# lock.
build_main() {
    echo "Configuring $dir" >&2
    if ! cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir/main-configure.log" 2>&1; then
        tail -n 40 "$dir/main-configure.log" >&2
        echo "Configure of $dir failed (log: $dir/main-configure.log)" >&2
        return 1
    fi
    echo "Building $dir with $jobs jobs" >&2
    if ! ninja -C "$dir" -j "$jobs" KovraTikoFirmwareUpdater KovraTikoFirmwareUpdaterDemo kovra_resources >&2; then
        echo "Build of $dir failed" >&2
        return 1
    fi
}
with_build_lock "$dir" build_main

program=$dir/bin/KovraTikoFirmwareUpdater
if [[ ${KOVRA_MAIN:-} == demo || (${KOVRA_MAIN:-} != product && ! -e /dev/snd/seq) ]]; then
    echo "No MIDI system here: running the demo build against a simulated Kovra TIKO." >&2
    program=$dir/bin/KovraTikoFirmwareUpdaterDemo
fi
if (($#)); then
    exec "$program" "$@"
fi
exec "$program" --path "$dir/firmware/Checksumed_kovra_10_speaker.bin"
