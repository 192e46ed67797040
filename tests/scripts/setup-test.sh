#!/usr/bin/env bash
# The set-up (scripts/setup.sh) run twice at once, as when the two commands
# start together on a fresh machine, with stand-ins for dpkg-query and
# apt-get: apt-get refuses to run beside itself as dpkg's lock makes it, so
# both runs end well only when the second waits for the first; it then finds
# everything installed and installs nothing.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tools" "$work/installed"
export PATH=$work/tools:$PATH STATE=$work

cat >"$work/tools/dpkg-query" <<'TOOL'
#!/usr/bin/env bash
[[ -e $STATE/installed/${!#} ]] && printf 'install ok installed'
exit 0
TOOL
cat >"$work/tools/apt-get" <<'TOOL'
#!/usr/bin/env bash
set -euo pipefail
mkdir "$STATE/running" 2>/dev/null || { echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2; exit 100; }
sleep 1
echo "apt-get $*" >>"$STATE/calls"
if [[ $1 == install ]]; then
    for p; do [[ $p == -* || $p == install ]] || : >"$STATE/installed/$p"; done
fi
rmdir "$STATE/running"
TOOL
chmod +x "$work/tools"/*

bash "$script" >"$work/first.log" 2>&1 &
first=$!
bash "$script" >"$work/second.log" 2>&1 &
second=$!
for run in first second; do
    pid=${!run}
    if ! wait "$pid"; then
        echo "the $run set-up failed:"
        cat "$work/$run.log"
        exit 1
    fi
done
calls=$(cut -d' ' -f2 "$work/calls" | paste -sd' ')
if [[ $calls != "update install" ]]; then
    echo "apt-get ran as: $calls (expected: update install)"
    cat "$work/calls"
    exit 1
fi
# And a third run, with everything in place, runs no apt-get.
: >"$work/calls"
bash "$script" >"$work/third.log" 2>&1
if [[ -s $work/calls || -s $work/third.log ]]; then
    echo "a set-up with everything installed ran apt-get or said something:"
    cat "$work/calls" "$work/third.log"
    exit 1
fi
echo "two set-ups at once install once"
