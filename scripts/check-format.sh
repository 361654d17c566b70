#!/usr/bin/env bash
# Checks that the C++ sources keep the repository's .clang-format style. With no argument
# every tracked source is checked; with a git revision (say main or HEAD~3) only the files
# changed since it. Prints each file that would change and exits 1 when there is any.
# Mend them with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (Debian package clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- 'src/*.h' 'src/*.cpp' 'tests/*.h' \
        'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
else
    mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
fi
bad=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "check-format: $f is not formatted (clang-format -i $f)"
        bad=1
    fi
done
exit $bad
