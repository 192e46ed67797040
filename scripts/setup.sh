#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: the
# package lists are fetched only when something is missing.
set -euo pipefail

packages=(
    juce-modules-source juce-tools
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    fonts-roboto-unhinted
    xvfb xauth xdotool x11-apps
)

# Sets `missing` to the packages not installed.
find_missing() {
    local p
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
}

find_missing
if ((${#missing[@]})); then
    # Two commands started at once (run-main.sh and run-tests.sh) would run
    # apt-get at once, and the second fails on dpkg's lock: it waits for the
    # first here, then installs only what is still missing.
    lock_file=/run/lock/kovra-setup.lock
    [[ -d /run/lock && -w /run/lock ]] || lock_file=/tmp/kovra-setup.lock
    exec {lock}>"$lock_file"
    flock "$lock"
    find_missing
fi
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq {lock}>&-
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null {lock}>&-
fi
