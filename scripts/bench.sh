#!/usr/bin/env bash
# Builds and runs every benchmark under Wine and prints their figures.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
tq_build x64

trap 'tq_wine_stop' EXIT
trap 'exit 130' INT TERM
tq_wine_start "$TQ_BUILD/x64/wineprefix"
for bench in "$TQ_BUILD"/x64/bin/bench_*.exe; do
    log "$(basename "$bench")"
    "$WINE64" "$bench" | tr -d '\r'
done
