#!/usr/bin/env bash
# The release zip installed as the README's "On Windows" section says, in a
# Wine prefix of its own that no test has registered anything in: packed twice
# from the builds the test command made (the same bytes both times), unpacked
# into Program Files, the section's administrator commands run there, then
# package_install_check.exe run in that prefix.
# Usage: install_test.sh BUILD_DIR (the folder of the x64 and x86 builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export TQ_BUILD="$1"
source "$root/scripts/common.sh"

work="$TQ_BUILD/x64/package-test"
session="$work/session"
rm -rf "$work"
mkdir -p "$work"

python3 "$root/scripts/package.py" "$TQ_BUILD" "$work/first"
python3 "$root/scripts/package.py" "$TQ_BUILD" "$work/second" >/dev/null
zip=$(echo "$work"/first/Tavimo-*.zip)
if ! cmp -s "$zip" "$work/second/$(basename "$zip")"; then
    echo "the same builds packed twice gave different zips"
    exit 1
fi

# Nothing that ships names the folders of the sources or the builds, as they
# are or as tools turn them into symbol names (each other character an
# underscore): built in another clone, the same commit gives the same bytes.
python3 -m zipfile -e "$zip" "$work/unpacked"
patterns=()
for folder in "$root" "$(cd "$TQ_BUILD" && pwd)"; do
    patterns+=(-e "$folder" -e "$(printf '%s' "$folder" | tr -c 'A-Za-z0-9' '_')")
done
if grep -rlaF "${patterns[@]}" "$work/unpacked"; then
    echo "these files name $root or $TQ_BUILD"
    exit 1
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

# As a user unzips it into C:\Program Files.
python3 -m zipfile -e "$zip" "$WINEPREFIX/drive_c/Program Files"

# The README's commands, each as written there, stopping at the first failure.
commands=$(sed -n '/^## On Windows/,/^## [^O]/p' "$root/README.md" | sed -n 's/^    //p' | grep -v '^bash ' || true)
if [ -z "$commands" ]; then
    echo "README.md shows no commands under \"On Windows\""
    exit 1
fi
while IFS= read -r line; do
    printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$line"
done <<<"$commands" >"$WINEPREFIX/drive_c/readme-commands.cmd"
if ! "$WINE64" cmd /c 'C:\readme-commands.cmd' >"$work/commands.log" 2>&1 </dev/null; then
    echo "a command of the README failed:"
    cat "$work/commands.log"
    exit 1
fi

status=0
"$WINE64" "$TQ_BUILD/x64/bin/package_install_check.exe" --gtest_color=no >"$work/check.log" 2>&1 </dev/null || status=$?
tq_session_stop "$session"
trap - EXIT
cat "$work/check.log"
# The prefix takes hundreds of megabytes: kept only to look into a failure.
if [ "$status" = 0 ]; then rm -rf "$session" || true; fi
exit "$status"
