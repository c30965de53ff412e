#!/usr/bin/env bash
# Builds the programs that ship, x64 and x86, in the release form the test
# command builds (build/x64, build/x86), and writes the release files into
# build/dist (see scripts/package.py): the zip Tavimo-<version>.zip, the
# installer Tavimo_<version>.exe and the update package
# Tavimo-<version>-update.zip; with TQ_RELEASE_KEY naming the release signing
# key (a PEM file kept outside the repository), also the update manifest
# build/dist/update/manifest_en and manifest. Prints each file's path, size
# and SHA-256 and the programs in them.
#
# TQ_UPDATE_KEY (the public half of the signing key, 128 hex digits) and
# TQ_UPDATE_MANIFEST (the manifest's address), when set, are given to the x64
# build as its options of those names; unset, the build keeps what it has (at
# first the shipped key and address).
set -euo pipefail
source "$(dirname "$0")/common.sh"

tq_install_packages
options=()
[ -n "${TQ_UPDATE_KEY:-}" ] && options+=("-DTQ_UPDATE_KEY=$TQ_UPDATE_KEY")
[ -n "${TQ_UPDATE_MANIFEST:-}" ] && options+=("-DTQ_UPDATE_MANIFEST=$TQ_UPDATE_MANIFEST")
log "building x64"
tq_configure x64
if [ ${#options[@]} -gt 0 ]; then
    cmake "$TQ_BUILD/x64" "${options[@]}" >/dev/null
fi
cmake --build "$TQ_BUILD/x64" --target tq tqsvc tqble tqjab tqsetup
log "building x86"
tq_configure x86 -DTQ_BUILD_TESTS=OFF
cmake --build "$TQ_BUILD/x86" --target tqjab tqt1
log "packing"
python3 "$TQ_ROOT/scripts/package.py" "$TQ_BUILD" "$TQ_BUILD/dist"
