#!/usr/bin/env bash
# scripts/check-layers.sh against a small tree of its own: a clean tree passes silently; the same
# tree with one bad include planted fails with exactly that include reported, for every kind of
# violation. Usage: tests/scripts/check_layers_test.sh [CHECKER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=${1:-$here/../../scripts/check-layers.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# The clean tree: each file with the includes it holds (";" between them). Every allowed kind
# of include appears at least once: down the ranks, a ui on its own core, a ui on lower uis and
# on platform, cli on cores, Qt in ui and platform, library and system headers.
CLEAN='
src/base/result.h|
src/base/doc.h|"base/result.h"
src/image/dib.h|"base/result.h";<vector>
src/image/hdf_file.cpp|"image/dib.h";"hdf.h";<sys/stat.h>
src/image/image_doc.h|"base/doc.h";"image/dib.h"
src/sets/set_doc.h|"image/dib.h"
src/analysis/op.h|"image/dib.h"
src/charts/stretch.h|"image/dib.h"
src/display/view.h|"charts/stretch.h";"analysis/op.h";"sets/set_doc.h"
src/filters/filter.h|"display/view.h";"analysis/op.h"
src/formula/formula.h|"analysis/op.h"
src/app/settings.h|"filters/filter.h";"formula/formula.h"
src/platform/command.h|<QObject>;"image/dib.h";"analysis/op.h"
src/charts/ui/chart_view.h|<QWidget>;"charts/stretch.h";"platform/command.h"
src/display/ui/image_view.h|<QWidget>;"display/view.h";"charts/ui/chart_view.h";"platform/command.h"
src/filters/ui/filter_form.h|"display/ui/image_view.h";"filters/filter.h"
src/formula/ui/formula_view.h|"display/ui/image_view.h";"formula/formula.h"
src/app/ui/app.h|<QMainWindow>;"app/settings.h";"filters/ui/filter_form.h";"formula/ui/formula_view.h"
src/cli/main.cpp|"app/settings.h";"charts/stretch.h";<cstdio>
'

while IFS='|' read -r path includes; do
    [ -n "$path" ] || continue
    mkdir -p "$work/clean/$(dirname "$path")"
    {
        echo "#pragma once"
        IFS=';' read -ra incs <<< "$includes"
        for inc in "${incs[@]}"; do echo "#include $inc"; done
    } > "$work/clean/$path"
done <<< "$CLEAN"

make_tree() {
    rm -rf "$tree"
    cp -R "$work/clean" "$tree"
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A clean tree: nothing printed, exit 0.
make_tree
if out=$(bash "$checker" "$tree" 2>&1); then
    [ -z "$out" ] || fail "clean tree printed: $out"
else
    fail "clean tree refused: $out"
fi

# One planted include per case: file | line appended | the reason expected. The report names
# the file and the planted line's number.
CASES='
src/image/dib.h|#include <QString>|layer image may not include Qt
src/cli/main.cpp|#include <QCoreApplication>|layer cli may not include Qt
src/display/view.h|#include "display/ui/image_view.h"|layer display may not include layer display/ui
src/charts/stretch.h|#include "platform/command.h"|layer charts may not include layer platform
src/image/dib.h|#include "charts/stretch.h"|layer image may not include layer charts
src/charts/stretch.h|#include "display/view.h"|layer charts may not include layer display
src/image/image_doc.h|#include "app/settings.h"|layer image may not include layer app
src/formula/formula.h|#include "filters/filter.h"|layer formula may not include layer filters
src/analysis/op.h|#include "sets/set_doc.h"|layer analysis may not include layer sets
src/platform/command.h|#include "charts/ui/chart_view.h"|layer platform may not include layer charts/ui
src/platform/command.h|#include "charts/stretch.h"|layer platform may not include layer charts
src/charts/ui/chart_view.h|#include "display/ui/image_view.h"|layer charts/ui may not include layer display/ui
src/display/ui/image_view.h|#include "app/ui/app.h"|layer display/ui may not include layer app/ui
src/charts/ui/chart_view.h|#include "app/settings.h"|layer charts/ui may not include layer app
src/filters/ui/filter_form.h|#include "formula/ui/formula_view.h"|layer filters/ui may not include layer formula/ui
src/cli/main.cpp|#include "app/ui/app.h"|layer cli may not include layer app/ui
src/cli/main.cpp|#include "platform/command.h"|layer cli may not include layer platform
src/image/dib.h|  #  include   "display/view.h"|layer image may not include layer display
src/image/dib.h|#include "extras/thing.h"|layer image may not include a folder missing from the layer table
'
while IFS='|' read -r file planted reason; do
    [ -n "$file" ] || continue
    make_tree
    echo "$planted" >> "$tree/$file"
    line=$(wc -l < "$tree/$file")
    target=$(sed -E 's/^[ \t]*#[ \t]*include[ \t]*//' <<< "$planted")
    expected="$file:$line: includes $target ($reason)"
    set +e
    out=$(bash "$checker" "$tree" 2>&1)
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "$file + $planted: exit $rc, not 1"
    [ "$out" = "$expected" ] || fail "$file + $planted: printed
$out
expected
$expected"
done <<< "$CASES"

# A file in a folder the table does not know is reported even when it includes nothing.
make_tree
mkdir -p "$tree/src/extras"
: > "$tree/src/extras/thing.h"
set +e
out=$(bash "$checker" "$tree" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "unknown folder: exit $rc, not 1"
[ "$out" = "src/extras/thing.h:1: is in no layer (add its folder to the table in scripts/check-layers.sh)" ] ||
    fail "unknown folder: printed $out"

# Several violations: each is reported, and the exit status is still 1.
make_tree
echo '#include <QString>' >> "$tree/src/base/result.h"
echo '#include "app/ui/app.h"' >> "$tree/src/formula/formula.h"
set +e
out=$(bash "$checker" "$tree" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "two violations: exit $rc, not 1"
[ "$(wc -l <<< "$out")" -eq 2 ] || fail "two violations: printed $out"

# No sources at all is an error of its own, not a pass.
mkdir -p "$work/empty/src"
set +e
bash "$checker" "$work/empty" > /dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "empty tree: exit $rc, not 2"

if [ "$failures" -gt 0 ]; then
    echo "check_layers_test: $failures failure(s)" >&2
    exit 1
fi
echo "check_layers_test: passed"
