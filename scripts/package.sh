#!/usr/bin/env bash
# Builds the programs that ship, x64 and x86, in the release form the test
# command builds (build/x64, build/x86), and writes the release zip
# build/dist/Tavimo-<version>.zip (see scripts/package.py): prints its path,
# size and SHA-256 and the files in it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
log "building x64"
tq_build_targets x64 tq tqsvc tqble tqjab
log "building x86"
tq_configure x86 -DTQ_BUILD_TESTS=OFF
cmake --build "$TQ_BUILD/x86" --target tqjab tqt1
python3 "$TQ_ROOT/scripts/package.py" "$TQ_BUILD" "$TQ_BUILD/dist"
