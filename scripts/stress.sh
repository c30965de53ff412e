#!/usr/bin/env bash
# Looks for the crashes, hangs and heap faults that a single run of the tests
# does not show; not part of the test command. Builds the x64 targets, then
# runs the tests (all, or those the extra arguments select, which go to ctest)
# ROUNDS times, each round side by side in the sessions as scripts/test.sh
# runs them, with the crash watch and the hang report on; then, with --heap,
# once more with Wine's heap checking on for every process under test
# (the prefixes' global flag 0xf0, which makes Wine check every heap on every
# call, with tails and freed blocks filled and checked, and
# WINEDEBUG=err+heap,warn+heap, which reports what the checks find:
# corruption, writes past a block, use after free, double frees). At the end it
# prints, per test, the rounds it failed, the crashes recorded, the hangs
# ended and the heap reports seen.
#
#   bash scripts/stress.sh [-n ROUNDS] [--heap | --heap-only] [-l BURNERS] [ctest arguments...]
#
# -n ROUNDS     rounds with the crash watch (default 5; 0 with --heap-only)
# --heap        and one round with the heap checked
# --heap-only   only the round with the heap checked
# -l BURNERS    that many busy loops run beside the tests, for more load
# TQ_TEST_SESSIONS sets the number of sessions as for scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=5
heap=""
burners=0
while [ $# -gt 0 ]; do
    case "$1" in
    -n) rounds="$2"; shift 2 ;;
    --heap) heap=1; shift ;;
    --heap-only) heap=1; rounds=0; shift ;;
    -l) burners="$2"; shift 2 ;;
    *) break ;;
    esac
done

tq_install_packages
log "building x64"
tq_build x64

cores=$(nproc)
sessions="${TQ_TEST_SESSIONS:-$((cores / 2 > 2 ? cores / 2 : 2))}"
jobs=$((cores + sessions))
out="$TQ_BUILD/x64/stress"
rm -rf "$out"
mkdir -p "$out"

burner_pids=()
stop_all() {
    local p
    for p in "${burner_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    tq_sessions_stop "$out/sessions"
}
trap stop_all EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < burners; i++)); do
    (while :; do :; done) &
    burner_pids+=($!)
done

# One round: fresh sessions (a crash or hang of one round leaves nothing to
# the next), every selected test once, each test's whole output kept.
run_round() {
    local name="$1"
    shift
    tq_sessions_start "$out/sessions" "$sessions" >"$out/$name.sessions.log" 2>&1 || {
        cat "$out/$name.sessions.log"
        return 1
    }
    if [ -n "${heap_checked:-}" ]; then
        local p
        for p in "$out"/sessions/*/prefix; do
            WINEPREFIX="$p" WINEDEBUG=-all "$WINE64" reg add \
                'HKLM\System\CurrentControlSet\Control\Session Manager' /v GlobalFlag /t REG_DWORD /d 0xf0 /f \
                >/dev/null 2>&1
        done
    fi
    log "round $name ($sessions sessions, $jobs at a time)"
    (
        cd "$TQ_BUILD/x64"
        ctest --timeout 600 -j "$jobs" --resource-spec-file "$out/sessions/resources.json" \
            --test-output-size-passed 8000000 --test-output-size-failed 8000000 \
            --output-junit "$out/$name.xml" "$@" >"$out/$name.log" 2>&1
    ) || true
    tail -n 3 "$out/$name.log" | sed 's/^/  /'
    # Crashes of processes that no test started (a service the service
    # manager started), by session.
    local s
    for s in "$out"/sessions/*/crashes.log; do
        [ -s "$s" ] && sed "s|^|$(basename "$(dirname "$s")"): |" "$s" >>"$out/$name.session-crashes"
    done
    tq_sessions_stop "$out/sessions"
}

for ((r = 1; r <= rounds; r++)); do
    run_round "round-$r" "$@"
done
if [ -n "$heap" ]; then
    (
        # Each line names its process (+pid), and each process its program
        # (the loader's line for the .exe): the summary names the program.
        export WINEDEBUG="-all,err+heap,warn+heap,+pid,trace+loaddll"
        heap_checked=1
        run_round heap "$@"
    )
fi

log "summary"
python3 - "$out" <<'EOF'
import glob, os, re, sys
import xml.etree.ElementTree as ET

out = sys.argv[1]
# A crash as the recorder words it (it appears more than once in a test's
# output: the recorder's own line, the watch's failure, the run's list).
crash = re.compile(r"(\S+ \(pid \d+(?:, thread \d+)?\) crashed: .*)$")
hang = re.compile(r"has not ended after")
heap = re.compile(r"(?:err|warn):heap:")
loaded = re.compile(r"^([0-9a-f]{4,}):[0-9a-f]+:trace:loaddll:\S+ Loaded L\"(?:[^\"]*\\\\)?([^\"\\\\]+\.exe)\"", re.M | re.I)
# The tests that show the watch and the hang report crash and hang on purpose.
shows = {"support_crash_watch_test", "support_hang_report"}
tests = {}
for path in sorted(glob.glob(os.path.join(out, "*.xml"))):
    name = os.path.basename(path)[:-4]
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print(f"{name}: no results ({e})")
        continue
    for case in root.iter("testcase"):
        test = case.get("name")
        t = tests.setdefault(test, {"runs": 0, "failed": [], "crashes": {}, "hangs": {}, "heap": {}})
        t["runs"] += 1
        if case.find("failure") is not None or case.get("status") == "fail":
            t["failed"].append(name)
        if test in shows:
            continue
        text = "".join((e.text or "") for e in case.iter("system-out"))
        programs = {}
        for m in loaded.finditer(text):
            programs.setdefault(m.group(1), m.group(2))
        for line in text.splitlines():
            m = crash.search(line)
            if m:
                t["crashes"][f"{name}: {m.group(1)}"] = 1
            if line.startswith("terminate called"):
                t["crashes"][f"{name}: {line.strip()}"] = 1
            if hang.search(line):
                t["hangs"][f"{name}: {line.strip()}"] = 1
            if heap.search(line):
                pid = line.strip().split(":", 1)[0]
                program = programs.get(pid, "")
                t["heap"][f"{name}: {program + ' ' if program else ''}{line.strip()}"] = 1
found = False
for test in sorted(tests):
    t = tests[test]
    if not (t["failed"] or t["crashes"] or t["hangs"] or t["heap"]):
        continue
    found = True
    print(f"{test}: {t['runs']} runs, failed in {', '.join(t['failed']) or 'none'}")
    for kind in ("crashes", "hangs", "heap"):
        lines = list(t[kind])
        if lines:
            print(f"  {kind} ({len(lines)}):")
            for line in lines[:30]:
                print(f"    {line}")
            if len(lines) > 30:
                print(f"    ... {len(lines) - 30} more")
for path in sorted(glob.glob(os.path.join(out, "*.session-crashes"))):
    found = True
    print(f"crashes of processes no test started ({os.path.basename(path)[:-16]}):")
    for line in open(path, encoding="utf-8", errors="replace"):
        print(f"  {line.rstrip()}")
runs = sum(t["runs"] for t in tests.values())
print(f"{len(tests)} tests, {runs} runs" + ("" if found else ": no failure, crash, hang or heap report"))
EOF
