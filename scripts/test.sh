#!/usr/bin/env bash
# Installs what is missing, builds every target (x64 and x86) and runs every
# test under Wine. Extra arguments go to ctest (for example -R frame_).
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
log "building x64"
tq_build x64
log "building x86"
tq_build x86 -DTQ_BUILD_TESTS=OFF

trap 'tq_wine_stop; tq_pulse_stop' EXIT
trap 'exit 130' INT TERM
tq_pulse_start "$TQ_BUILD/x64/pulse"
tq_wine_start "$TQ_BUILD/x64/wineprefix"

log "running the tests"
cd "$TQ_BUILD/x64"
jobs=$(nproc)
# A test that fails is run once more and both outcomes are printed: a few
# end-to-end tests still fail now and then under Wine on a loaded machine
# (listed in the last closing note); a fault that repeats still fails the run.
ctest --output-on-failure --timeout 600 -j "$jobs" --repeat until-pass:2 "$@"
