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
# The crash log of this run: the prefix's debugger (tqcrash, see
# tq_session_start) writes each crash of a process started from here to it;
# each test reads what came during it and fails. A crash that no test saw (one
# after the last test ended, or of the test program itself) fails the run
# here. A process of a session of this test's own that does not descend from
# it (a service the service manager started) writes to the session's log.
crashes="${out%.log}.crashes"
: >"$crashes"
export TQ_CRASH_LOG="Z:$(echo "$crashes" | tr / '\\')"
session_crashes=""
session_crashes_before=0
if [ -n "${CTEST_RESOURCE_GROUP_0_SESSION:-}" ]; then
    session_crashes="$(dirname "$WINEPREFIX")/crashes.log"
    [ -f "$session_crashes" ] && session_crashes_before=$(stat -c %s "$session_crashes")
fi
"$WINE64" "$@" >"$out" 2>&1 </dev/null &
pid=$!
# A test that hangs is ended before CTest's time-out (TQ_TEST_TIMEOUT, see
# tests/tests.cmake), a tenth of it and at least 15 s earlier, and says what
# it waited on: the processes alive with where their threads stand, the
# windows there are, and the last lines of its output.
hung="${out%.log}.hung"
watcher=""
if [ -n "${TQ_TEST_TIMEOUT:-}" ]; then
    margin=$((TQ_TEST_TIMEOUT / 10 > 15 ? TQ_TEST_TIMEOUT / 10 : 15))
    bound=$((TQ_TEST_TIMEOUT - margin))
    probe="$(dirname "$1")/tqprobe.exe"
    (
        # Counted by the clock, not by passes: on a loaded machine each pass
        # takes longer than its second, and the report would start too late.
        started=$SECONDS
        while ((SECONDS - started < bound)); do
            kill -0 "$pid" 2>/dev/null || exit 0
            sleep 1
        done
        kill -0 "$pid" 2>/dev/null || exit 0
        touch "$hung"
        last=$(tail -n 40 "$out")
        {
            echo "wine-emu.sh: the test has not ended after $bound s (its time-out is $TQ_TEST_TIMEOUT s); what runs now:"
            # The report has the margin, less the moments its own ending
            # takes, so that CTest's time-out never cuts the rest of it.
            timeout $((margin - 3)) "$WINE64" "$probe" hang-report "$(basename "$1")" 2>&1 </dev/null
            echo "wine-emu.sh: the last lines of its output:"
            printf '%s\n' "$last"
        } >>"$out"
        kill "$pid" 2>/dev/null
    ) </dev/null &
    watcher=$!
fi
tail -n +1 -s 0.2 --pid="$pid" -f "$out"
wait "$pid"
rc=$?
if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
fi
if [ -f "$hung" ]; then
    rm -f "$hung"
    echo "wine-emu.sh: the test was ended: it hung"
    [ "$rc" = 0 ] && rc=1
fi
if [ -n "$session_crashes" ] && [ -f "$session_crashes" ]; then
    tail -c +"$((session_crashes_before + 1))" "$session_crashes" >>"$crashes"
fi
# A C++ exception that nothing catches ends its program through
# std::terminate and abort(), not through an exception the debugger sees: the
# runtime's own words in the output tell it.
if grep -qE "^terminate called (after throwing|without an active exception)|abnormal program termination|requested the Runtime to terminate" "$out"; then
    echo "wine-emu.sh: a process of this test ended through std::terminate or abort():"
    grep -E "^terminate called|^  what\(\)|abnormal program termination|requested the Runtime to terminate" "$out" | sed 's/^/  /'
    [ "$rc" = 0 ] && rc=1
fi
if [ -s "$crashes" ]; then
    echo "wine-emu.sh: processes of this test crashed:"
    sed 's/^/  /' "$crashes"
    [ "$rc" = 0 ] && rc=1
fi
rm -f "$crashes" "$out"
exit "$rc"
