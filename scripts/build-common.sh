# Sourced by run-main.sh and run-tests.sh, which build the same folders
# (build/release): the number of parallel jobs, and the lock that makes one
# of them wait for the other's configure or build of a folder.

# Sets `jobs` from KOVRA_JOBS, else the number of cores; exits with status 2
# on a value that is no positive number.
jobs_from_environment() {
    jobs=${KOVRA_JOBS:-$(nproc)}
    if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "KOVRA_JOBS must be a positive number, not '$jobs'" >&2
        exit 2
    fi
}

# with_build_lock DIR COMMAND...: runs COMMAND (a program or a function)
# holding the lock (flock) of the build folder DIR, made when missing. Two
# commands started at once in one clone would otherwise run CMake or Ninja
# in the same folder at the same time, and one of them fails. Says so on
# standard error when it has to wait.
with_build_lock() {
    local dir=$1 fd status=0
    shift
    mkdir -p "$dir"
    exec {fd}<"$dir"
    if ! flock --nonblock "$fd"; then
        echo "Waiting for another command's configure or build of $dir" >&2
        flock "$fd"
    fi
    "$@" {fd}<&- || status=$?
    exec {fd}<&-
    return "$status"
}

# logged LOG COMMAND...: runs COMMAND with its output in LOG.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1
}
