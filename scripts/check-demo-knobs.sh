#!/usr/bin/env bash
# The test knobs, three times over. Each KOVRA_DEMO_* variable that the demo
# reads (a string literal in app/demo/, sources and headers) has its row in
# the demo table of docs/demo.md and its entry in the list at the top of
# app/demo/DemoEquipment.h. Each KOVRA_STANDIN_* variable that the stand-in
# Bluetooth library reads (a string literal in standin/) has its row in the
# stand-in table of docs/demo.md and is among those the demo checks before it
# starts (a string literal in app/demo/). And each row, entry and check names
# a variable that is read.
set -euo pipefail
cd "$(dirname "$0")/.."

# names PREFIX: the names of that prefix in the input, each once.
names() { grep -o "$1[A-Z0-9_]*" | sort -u || true; }
# literals PREFIX FOLDER: the names of that prefix in string literals of the
# folder's C++ sources and headers.
literals() { grep -rho --include="*.cpp" --include="*.h" "\"$1[A-Z0-9][A-Z0-9_]*\"" "$2" | names "$1"; }
# rows HEADING PREFIX: the first cell of each row of the table under that
# heading of docs/demo.md.
rows() {
    awk -v heading="## $1" '/^## /{table = ($0 == heading)} table' docs/demo.md |
        grep -E "^\| *\`$2" | cut -d'|' -f2 | names "$2"
}

read_by_demo=$(literals KOVRA_DEMO_ app/demo)
demo_rows=$(rows "The demo build" KOVRA_DEMO_)
# The names that begin an entry of the header's list.
header_list=$(grep -E '^//   KOVRA_DEMO_' app/demo/DemoEquipment.h |
    sed -E 's|^//   ((KOVRA_DEMO_[A-Z0-9_]+(, )?)+).*|\1|' | names KOVRA_DEMO_)
read_by_standin=$(literals KOVRA_STANDIN_ standin)
standin_rows=$(rows "The stand-in Bluetooth library's knobs" KOVRA_STANDIN_)
checked_by_demo=$(literals KOVRA_STANDIN_ app/demo)

status=0
# compare READ READER NAMES WHERE: reports what READER reads and NAMES lack,
# and back.
compare() {
    local missing extra knob
    missing=$(comm -23 <(echo "$1") <(echo "$3"))
    extra=$(comm -13 <(echo "$1") <(echo "$3"))
    for knob in $missing; do
        echo "$knob: read by $2, but not in $4"
        status=1
    done
    for knob in $extra; do
        echo "$knob: in $4, but $2 does not read it"
        status=1
    done
}
compare "$read_by_demo" "the demo" "$demo_rows" "the demo table of docs/demo.md"
compare "$read_by_demo" "the demo" "$header_list" "the list in app/demo/DemoEquipment.h"
compare "$read_by_standin" "the stand-in library" "$standin_rows" "the stand-in table of docs/demo.md"
compare "$read_by_standin" "the stand-in library" "$checked_by_demo" "the demo's check of the knobs (app/demo)"
exit $status
