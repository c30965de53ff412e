#!/usr/bin/env bash
# Checks the 32-bit Java Access Bridge module: machine type, subsystem, that
# the bridge is loaded by name at run time, never imported, and that the
# sampling keeps the millisecond pace (a high-resolution timer, else a raised
# timer resolution).
set -euo pipefail
exe="$1"
[ -f "$exe" ] || { echo "missing $exe"; exit 1; }
headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q "file format pei-i386" <<<"$headers" || { echo "not an i386 program"; exit 1; }
grep -Eq "^Magic[[:space:]]+010b" <<<"$headers" || { echo "not a PE32 image"; exit 1; }
grep -Eq "^Subsystem[[:space:]]+00000002" <<<"$headers" || { echo "not a GUI program"; exit 1; }
imports=$(grep "DLL Name:" <<<"$headers" | tr 'A-Z' 'a-z')
if grep -q accessbridge <<<"$imports"; then echo "the bridge is imported"; exit 1; fi
for dll in kernel32.dll user32.dll advapi32.dll shell32.dll; do
    grep -q "$dll" <<<"$imports" || { echo "no $dll import"; exit 1; }
done
for name in Windows_run getAccessibleContextFromHWND getAccessibleContextAt getAccessibleParentFromContext \
            getAccessibleChildFromContext getAccessibleContextInfo releaseJavaObject \
            GetPhysicalCursorPos WindowFromPhysicalPoint RealGetWindowClassW CheckTokenMembership \
            CreateWaitableTimerExW timeBeginPeriod; do
    grep -q "$name" "$exe" || { echo "no use of $name"; exit 1; }
done
python3 - "$exe" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# The 32-bit build loads the 32-bit bridge.
sys.exit(0 if 'windowsaccessbridge-32.dll'.encode('utf-16-le') in data else 1)
PY
echo "tqjab.exe: i386 GUI, windowsaccessbridge-32.dll loaded at run time"
