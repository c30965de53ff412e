#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine and prints their figures: every
# benchmark, or those whose names contain one of the words given
# (bench.sh startup memory runs bench_startup and bench_memory).
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
tq_build x64

trap 'tq_wine_stop' EXIT
trap 'exit 130' INT TERM
tq_wine_start "$TQ_BUILD/x64/wineprefix"
for bench in "$TQ_BUILD"/x64/bin/bench_*.exe; do
    name=$(basename "$bench" .exe)
    if [ $# -gt 0 ]; then
        wanted=""
        for word in "$@"; do [[ "$name" == *"$word"* ]] && wanted=1; done
        [ -n "$wanted" ] || continue
    fi
    log "$name"
    "$WINE64" "$bench" | tr -d '\r'
done
