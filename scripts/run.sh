#!/usr/bin/env bash
# Builds the program and starts it under Wine, trackerless, on the display it
# finds (else on a virtual one); saves a screenshot of the main window to
# build/screenshot.png and keeps the program running until interrupted.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
# The program, and the probe that waits for its window and takes the picture.
tq_build_targets x64 tq tqprobe

trap 'tq_wine_stop' EXIT
trap 'exit 130' INT TERM
tq_wine_start "$TQ_BUILD/run-prefix"

bin="$TQ_BUILD/x64/bin"
"$WINE64" "$bin/tq.exe" &
program=$!
if window=$(tq_screenshot_main_window "$bin" "$TQ_BUILD/screenshot.png"); then
    log "main window $window on display $DISPLAY; screenshot: $TQ_BUILD/screenshot.png"
else
    log "the main window did not appear, or no screenshot could be taken"
fi
log "running; press Ctrl+C to end"
wait "$program" || true
