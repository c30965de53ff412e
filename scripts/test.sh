#!/usr/bin/env bash
# Installs what is missing, builds every target (x64 and x86) and runs every
# test under Wine. Extra arguments go to ctest (for example -R frame_).
# TQ_TEST_SESSIONS sets how many tests that need a session of their own run
# side by side (see tq_sessions_start in scripts/common.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
log "building x64"
tq_build x64
log "building x86"
tq_build x86 -DTQ_BUILD_TESTS=OFF
# The test releases' installers hold programs of both builds.
log "packing the test releases"
cmake --build "$TQ_BUILD/x64" --target package_test_releases

cores=$(nproc)
# End-to-end tests spend most of their time waiting for a window, a file or a
# log line, so two of them share a core well; one machine with two cores still
# runs two sessions side by side.
sessions="${TQ_TEST_SESSIONS:-$(( cores / 2 > 2 ? cores / 2 : 2 ))}"
# The sessions' tests, and as many short tests of the shared session as there
# are cores.
jobs=$(( cores + sessions ))

sessions_root="$TQ_BUILD/x64/sessions"
trap 'tq_sessions_stop "$sessions_root"' EXIT
trap 'exit 130' INT TERM
tq_sessions_start "$sessions_root" "$sessions"

log "running the tests ($sessions sessions, $jobs at a time)"
cd "$TQ_BUILD/x64"
# Every test counts on its first run: a test that fails now and then shows a
# fault, in the program or in the test, that a rerun would hide.
set +e
ctest --output-on-failure --timeout 600 -j "$jobs" --resource-spec-file "$sessions_root/resources.json" "$@" \
    | tee "$TQ_BUILD/x64/last-test-run.log"
status="${PIPESTATUS[0]}"
set -e
# The test command fetched the npm package: a build configured without it
# skips the real library's test, which here counts as a failure.
if grep -qE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: voice_vosk_test\.Vosk\.RealLibraryOfTheNpmPackageBinds .*Skipped' \
        "$TQ_BUILD/x64/last-test-run.log"; then
    log "the real Vosk library was not tested: this build was configured without the npm package (TQ_VOSK_PACKAGE_DIR)"
    [ "$status" -eq 0 ] && status=1
fi
log "the ten slowest tests:"
sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$TQ_BUILD/x64/last-test-run.log" |
    sort -rn | head -n 10 | awk '{printf "  %8.1f s  %s\n", $1, $2}'
exit "$status"
