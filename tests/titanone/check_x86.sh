#!/usr/bin/env bash
# Checks the 32-bit Titan One module: machine type, subsystem, imports.
set -euo pipefail
exe="$1"
[ -f "$exe" ] || { echo "missing $exe"; exit 1; }
headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q "file format pei-i386" <<<"$headers" || { echo "not an i386 program"; exit 1; }
grep -Eq "^Magic[[:space:]]+010b" <<<"$headers" || { echo "not a PE32 image"; exit 1; }
grep -Eq "^Subsystem[[:space:]]+00000002" <<<"$headers" || { echo "not a GUI program"; exit 1; }
imports=$(grep "DLL Name:" <<<"$headers" | tr 'A-Z' 'a-z')
if grep -q gcdapi <<<"$imports"; then echo "gcdapi.dll is imported"; exit 1; fi
grep -q "kernel32.dll" <<<"$imports" || { echo "no kernel32 import"; exit 1; }
# The main loop keeps the millisecond pace (a high-resolution timer, else a
# raised timer resolution).
for name in CreateWaitableTimerExW timeBeginPeriod; do
    grep -q "$name" "$exe" || { echo "no use of $name"; exit 1; }
done
# The library's name and its five functions are looked up at run time.
for name in gcdapi_Load gcdapi_Unload gcapi_IsConnected gcapi_Read gcapi_Write; do
    grep -q "$name" "$exe" || { echo "no run-time lookup of $name"; exit 1; }
done
python3 - "$exe" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
sys.exit(0 if 'gcdapi.dll'.encode('utf-16-le') in data else 1)
PY
echo "tqt1.exe: i386 GUI, gcdapi.dll loaded at run time"
