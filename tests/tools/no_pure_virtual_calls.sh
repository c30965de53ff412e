#!/bin/sh
# Fails when code in the given libraries calls __cxa_pure_virtual. An interface
# declared in an unnamed namespace or inside a function has no implementing
# class the compiler can see, so it compiles each call through it into that
# call, which ends the program at the first use on Windows.
objdump="$1"
shift
status=0
for library in "$@"; do
    found=$("$objdump" -dr "$library" | awk '/^[^ \t].*:[ \t]+file format/ { member = $1 } /__cxa_pure_virtual/ { print member }' | sort -u)
    if [ -n "$found" ]; then
        echo "calls of a pure virtual function in $library:"
        echo "$found"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "no calls of a pure virtual function in $*"
exit "$status"
