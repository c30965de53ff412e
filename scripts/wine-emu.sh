#!/usr/bin/env bash
# Runs one Windows program under Wine in the test prefix (CTest's emulator):
# the prefix of the session CTest gave the test, else the shared one.
source "$(dirname "$0")/common.sh"
tq_enter_test_session
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-emu.sh: WINEPREFIX is not set; run the tests through scripts/test.sh" >&2
    exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"
# Every process a Windows program starts under Wine inherits its Unix output
# descriptors. A helper the test left running (or one Wine starts for the
# session) would then hold CTest's pipe open, and CTest would wait for it until
# the test's time-out although the test had ended. So the program writes to a
# file, which is streamed out only while the program itself lives.
out=$(mktemp "${TMPDIR:-/tmp}/tq-test-XXXXXX.log") || exec "$WINE64" "$@"
"$WINE64" "$@" >"$out" 2>&1 </dev/null &
pid=$!
tail -n +1 -s 0.2 --pid="$pid" -f "$out"
wait "$pid"
rc=$?
rm -f "$out"
exit "$rc"
