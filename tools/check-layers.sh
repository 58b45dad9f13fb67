#!/bin/bash
# Checks that every source file of the product includes only headers of its
# own layer or of the layers below it (docs/architecture.md). Prints each
# include that reaches upwards and exits 1 when there is one.
#
#   tools/check-layers.sh        (run by ctest as "layers")
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The layer of a file of the tree, by its path; empty for files outside
# the product (tests, tools, benchmarks).
layer() {
    case "$1" in
        kettle/*|flint/*|platform/*|resources/*) echo 0 ;;
        archive/installer/*) echo 2 ;;
        archive/qar/*) echo 9 ;;
        archive/*) echo 1 ;;
        install/shell/Startup.*|install/shell/MainWnd.*|install/shell/WinMain.*) echo 9 ;;
        install/uninstall/*|install/plan/*) echo 9 ;;
        install/shell/*) echo 2 ;;
        install/engine/FileUtil.*|install/engine/MiscSupp.*|install/engine/MiscText.*) echo 2 ;;
        install/engine/RegFuncs.*) echo 2 ;;
        install/engine/InstSys.*|install/engine/Progress.*|install/engine/SysCalls.*) echo 2 ;;
        install/engine/DiskSpace.*) echo 2 ;;
        install/engine/Procs.*|install/engine/Prompts.*) echo 2 ;;
        install/script/*) echo 3 ;;
        install/visual/*) echo 4 ;;
        install/undo/*) echo 5 ;;
        install/engine/*) echo 6 ;;
        launcher/*) echo 9 ;;
        *) echo "" ;;
    esac
}

names=(support archive base script visual undo engine "" "" program)
bad=0
while IFS= read -r file; do
    mine=$(layer "$file")
    [ -n "$mine" ] || continue
    while IFS= read -r inc; do
        theirs=$(layer "$inc")
        [ -n "$theirs" ] || continue
        if [ "$theirs" -gt "$mine" ]; then
            echo "$file (${names[$mine]}) includes $inc (${names[$theirs]})"
            bad=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c')
if [ "$bad" -eq 0 ]; then
    echo "layers: every include points to its own layer or below"
fi
exit $bad
