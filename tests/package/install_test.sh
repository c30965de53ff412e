#!/usr/bin/env bash
# The release files of this build, and the installer and update package of
# the two test releases (tests/package/tests.cmake), in a Wine prefix of its
# own that no test has registered anything in: the release files made by the
# release command itself (scripts/package.sh, into BUILD_DIR/dist) and once
# more by scripts/package.py from the builds the test command made (the same
# bytes both times), then package_install_check.exe run in that prefix, which
# checks the zip's tree and installs, upgrades, updates and uninstalls there.
# Usage: install_test.sh BUILD_DIR [TESTS]
#   BUILD_DIR  the folder of the x64 and x86 builds
#   TESTS      only these tests of the check program (a GoogleTest filter), in
#              a prefix of their own and without the release files' checks:
#              a test that Wine lets only skip, listed apart by CTest, or the
#              installer's tests, which CTest runs in shards side by side
#              (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, handed on to the
#              check program); without it the release files are checked and
#              the tests of neither run
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export TQ_BUILD="$(cd "$1" && pwd)"
only="${2:-}"
source "$root/scripts/common.sh"

releases="$TQ_BUILD/x64/package-test"
# Short: the sound server's socket lies below it, and a socket's path may
# not be longer than 107 bytes.
# Each run side by side has a folder of its own.
work="$releases/run${only:+-${GTEST_SHARD_INDEX:-apart}}"
session="$work/session"
rm -rf "$work"
[ -z "$only" ] && rm -rf "$releases/served"
mkdir -p "$work"

for release in "$releases"/A "$releases"/B; do
    if ! ls "$release"/Tavimo_*.exe >/dev/null 2>&1; then
        echo "$release holds no installer: build the target package_test_releases (scripts/test.sh does)"
        exit 1
    fi
done

if [ -z "$only" ]; then
    if ! bash "$root/scripts/package.sh" >"$work/package.log" 2>&1 </dev/null; then
        cat "$work/package.log"
        exit 1
    fi
    python3 "$root/scripts/package.py" "$TQ_BUILD" "$work/second" >/dev/null
    for file in "$work"/second/Tavimo*; do
        if ! cmp -s "$file" "$TQ_BUILD/dist/$(basename "$file")"; then
            echo "the same builds packed twice gave different files: $(basename "$file")"
            exit 1
        fi
    done

    # Nothing that ships names the folders of the sources or the builds, as
    # they are or as tools turn them into symbol names (each other character
    # an underscore): built in another clone, the same commit gives the same
    # bytes.
    zip=$(echo "$work"/second/Tavimo-*[0-9].zip)
    python3 -m zipfile -e "$zip" "$work/unpacked"
    patterns=()
    for folder in "$root" "$(cd "$TQ_BUILD" && pwd)"; do
        patterns+=(-e "$folder" -e "$(printf '%s' "$folder" | tr -c 'A-Za-z0-9' '_')")
    done
    if grep -rlaF "${patterns[@]}" "$work/unpacked"; then
        echo "these files name $root or $TQ_BUILD"
        exit 1
    fi
fi

# Wine processes write to files only: one left running must not hold CTest's
# pipe open (see scripts/wine-emu.sh).
trap 'tq_session_stop "$session"' EXIT
if ! (tq_session_start "$session") >"$work/session.log" 2>&1 </dev/null; then
    cat "$work/session.log"
    exit 1
fi
source "$session/env"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export TQ_UNPACKED_ZIP="Z:$(printf '%s' "$work/unpacked" | tr / '\\')"

status=0
filter="${only:--Installer.*}"
"$WINE64" "$TQ_BUILD/x64/bin/package_install_check.exe" --gtest_color=no --gtest_filter="$filter" \
    >"$work/check.log" 2>&1 </dev/null || status=$?
tq_session_stop "$session"
trap - EXIT
cat "$work/check.log"
# The prefix takes hundreds of megabytes: kept only to look into a failure.
if [ "$status" = 0 ]; then rm -rf "$session" "$work/second" "$work/unpacked" || true; fi
exit "$status"
