#!/usr/bin/env bash
# The knob check on a small tree of its own: a knob read without its row,
# entry or check, and a row, entry or check without a read, is refused with
# its name and what lacks it; the tree without them passes.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-demo-knobs.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
base=$work/base
tree=$work/tree
mkdir -p "$base/scripts" "$base/app/demo" "$base/standin" "$base/docs"
cp "$script" "$base/scripts/"

printf '%s\n' 'const char* const kPrefix = "KOVRA_DEMO_";' 'int a = number("KOVRA_DEMO_A");' \
    'void check() { read.flag("KOVRA_STANDIN_X"); }' >"$base/app/demo/Knobs.cpp"
printf '%s\n' '// The knobs:' '//   KOVRA_DEMO_A   the first' '//                  of them' >"$base/app/demo/DemoEquipment.h"
printf '%s\n' 'bool x = knobSet("KOVRA_STANDIN_X");' '#ifndef KOVRA_STANDIN_WITHOUT_DOWNLOAD' '#endif' \
    >"$base/standin/Standin.cpp"
cat >"$base/docs/demo.md" <<'DOC'
# The demo

## The demo build

| Variable | Effect |
|---|---|
| `KOVRA_DEMO_A=<n>` | the first; `KOVRA_STANDIN_X` stays as it is |

## The stand-in Bluetooth library's knobs

| Variable | Effect |
|---|---|
| `KOVRA_STANDIN_X=1` | the stand-in's |

## Every road

| Road | Command |
|---|---|
| `KOVRA_DEMO_B=1 $D` | a road |
DOC

# check: sets out and status for the tree as it is.
check() {
    status=0
    out=$(cd "$tree" && bash scripts/check-demo-knobs.sh 2>&1) || status=$?
}

rm -rf "$tree"
cp -r "$base" "$tree"
check
if ((status)); then
    echo "a tree whose knobs agree was refused:"
    echo "$out"
    exit 1
fi

# Each case: a file, the sed command that changes it, and what the check
# says then.
while IFS='@' read -r file change says; do
    rm -rf "$tree"
    cp -r "$base" "$tree"
    [[ -e $tree/$file ]] || echo "#pragma once" >"$tree/$file"
    sed -i "$change" "$tree/$file"
    check
    if ((status == 0)); then
        echo "not refused: $file changed by $change"
        exit 1
    fi
    if [[ $out != *"$says"* ]]; then
        printf 'refused without saying "%s" for %s changed by %s:\n%s\n' "$says" "$file" "$change" "$out"
        exit 1
    fi
done <<'EOT'
app/demo/Reads.h@$a int b = number("KOVRA_DEMO_B");@KOVRA_DEMO_B: read by the demo, but not in the demo table of docs/demo.md
app/demo/Knobs.cpp@$a int b = number("KOVRA_DEMO_B");@KOVRA_DEMO_B: read by the demo, but not in the list in app/demo/DemoEquipment.h
docs/demo.md@/KOVRA_DEMO_A=/a | `KOVRA_DEMO_C=1` | not read |@KOVRA_DEMO_C: in the demo table of docs/demo.md, but the demo does not read it
app/demo/DemoEquipment.h@$a //   KOVRA_DEMO_C   not read@KOVRA_DEMO_C: in the list in app/demo/DemoEquipment.h, but the demo does not read it
standin/Standin.cpp@$a int y = knobInt("KOVRA_STANDIN_Y", 0);@KOVRA_STANDIN_Y: read by the stand-in library, but not in the stand-in table of docs/demo.md
standin/Standin.cpp@$a int y = knobInt("KOVRA_STANDIN_Y", 0);@KOVRA_STANDIN_Y: read by the stand-in library, but not in the demo's check of the knobs (app/demo)
docs/demo.md@/KOVRA_STANDIN_X=/a | `KOVRA_STANDIN_Z=1` | not read |@KOVRA_STANDIN_Z: in the stand-in table of docs/demo.md, but the stand-in library does not read it
app/demo/Reads.h@$a void check() { read.flag("KOVRA_STANDIN_Z"); }@KOVRA_STANDIN_Z: in the demo's check of the knobs (app/demo), but the stand-in library does not read it
EOT
echo "every knob without its row, entry or check refused"
