#!/usr/bin/env bash
# Runs one Windows program under Wine in the test prefix (CTest's emulator).
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-emu.sh: WINEPREFIX is not set; run the tests through scripts/test.sh" >&2
    exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"
exec /usr/lib/wine/wine64 "$@"
