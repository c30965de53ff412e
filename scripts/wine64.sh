#!/usr/bin/env bash
# wine64 without address-space randomisation; every script here starts Wine
# through it, and the processes a Windows program starts inherit the setting.
#
# Debian's wine64 comes without Wine's preloader, which would reserve the low
# address space before anything else is mapped there. Its loader is then a
# program at a fixed address, and the kernel puts the C heap at a random place
# in the gigabyte after it. Now and then the heap covers the page Wine must map
# at 0x7ffe0000 (the shared user data), and the new process ends at once with
# exit code 1, saying why only on Wine's err channel: a program that a test or
# the program under test started failed with ERROR_INTERNAL_ERROR (1359), about
# once in a few thousand starts. Without randomisation the heap starts right
# after the loader, far below that page.
#
# A container whose system-call filter refuses that personality (Docker's
# default one does) keeps randomisation rather than starting nothing.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
