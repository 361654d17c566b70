#!/usr/bin/env bash
# Keeps the sources layered: every #include in src/ points down the table below.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT/src is checked; ROOT defaults to this repository)
# Prints each violation as "file:line: includes X (layer a may not include layer b)" and exits 1
# when there is any.
set -euo pipefail

# ---- the layers ---------------------------------------------------------------------------------
# One row per folder of src/: its rank and its kind. A file may include
#   - files of its own layer,
#   - files of a layer of lower rank (layers of equal rank are siblings: they see nothing of
#     each other),
#   - and a subsystem's ui its own core (display/ui -> display).
# Kinds: "core" files never include Qt (<Q...>) nor a header of a "ui" layer; "ui" layers (the
# subsystems' widgets and platform/, the Qt adapters) may include Qt. cli/ is core on top.
# platform/ at 25 sees base, image, sets and analysis, and every subsystem's ui sees it.
# sets/ui sits above display/ui: a set's frame is made of image views.
# analysis/ui sits above both: tables point into image views (Go To, Insert) and the classifiers
# of a training-set table will run over the set frame that made it.
LAYERS='
base         0  core
image       10  core
sets        20  core
analysis    20  core
charts      30  core
display     40  core
filters     50  core
formula     50  core
app         60  core
cli         70  core
platform    25  ui
charts/ui   30  ui
display/ui  40  ui
sets/ui     45  ui
analysis/ui 47  ui
filters/ui  50  ui
formula/ui  50  ui
app/ui      60  ui
'

# TEMPORARY: headers any layer may include while they are on their way down (space-separated
# paths relative to src/); empty when nothing is moving.
TEMPORARY_ALLOWED=''

# -------------------------------------------------------------------------------------------------
root=${1:-"$(dirname "$0")/.."}
cd "$root"
if [ ! -d src ]; then
    echo "check-layers: no src/ under $root" >&2
    exit 2
fi
mapfile -t files < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "check-layers: no sources under $root/src" >&2
    exit 2
fi

awk -v layers="$LAYERS" -v temporary="$TEMPORARY_ALLOWED" '
BEGIN {
    n = split(layers, rows, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(rows[i], f, " ") < 3) continue
        rank[f[1]] = f[2] + 0
        kind[f[1]] = f[3]
    }
    split(temporary, t, " ")
    for (i in t) allowedHeader[t[i]] = 1
    bad = 0
    for (i = 1; i < ARGC; ++i)
        if (layerOf(substr(ARGV[i], 5)) == "")
            report(ARGV[i] ":1: is in no layer (add its folder to the table in scripts/check-layers.sh)")
}

# The layer of a path relative to src/ ("display/ui/image_frame.h" -> "display/ui"); "" when
# its folder is not in the table.
function layerOf(path,   parts, k) {
    k = split(path, parts, "/")
    if (k >= 3 && ((parts[1] "/" parts[2]) in rank)) return parts[1] "/" parts[2]
    if (k >= 2 && (parts[1] in rank)) return parts[1]
    return ""
}

# Why layer a may not include layer b, or "" when it may.
function refusal(a, b) {
    if (b == "") return "layer " a " may not include a folder missing from the layer table"
    if (a == b) return ""
    if (kind[a] == "core" && kind[b] == "ui") return "layer " a " may not include layer " b
    if (rank[b] < rank[a]) return ""
    if (kind[a] == "ui" && a == b "/ui") return ""
    return "layer " a " may not include layer " b
}

function report(text) {
    print text
    bad = 1
}

FNR == 1 {
    file = FILENAME
    layer = layerOf(substr(file, 5))
}

layer != "" && /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    line = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
    quoted = substr(line, 1, 1) == "\""
    target = substr(line, 2)
    end = index(target, quoted ? "\"" : ">")
    if (end == 0) next
    target = substr(target, 1, end - 1)
    shown = quoted ? "\"" target "\"" : "<" target ">"

    if (!quoted && (target ~ /^Q/ || target ~ /^q[a-z0-9_]*\.h$/)) {
        if (kind[layer] == "core") report(file ":" FNR ": includes " shown " (layer " layer " may not include Qt)")
        next
    }
    if (target in allowedHeader) next
    if (index(target, "/") == 0) next        # a library header beside the sources ("hdf.h")
    other = layerOf(target)
    if (!quoted && other == "") next         # a system header (<sys/stat.h>)
    why = refusal(layer, other)
    if (why != "") report(file ":" FNR ": includes " shown " (" why ")")
}

END { exit bad }
' "${files[@]}"
