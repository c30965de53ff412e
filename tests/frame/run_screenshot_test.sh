#!/usr/bin/env bash
# The run command's screenshot step (scripts/run.sh) on a started program: the
# PNG it saves shows the main window as drawn, not one colour (it was all
# black while the bar's frame reached past the screen's edge).
#   run_screenshot_test.sh BIN_DIR PNG
set -u
source "$(dirname "$0")/../../scripts/common.sh"
tq_enter_test_session
bin="$1"
png="$2"
rm -f "$png"
"$WINE64" "$bin/tq.exe" >/dev/null 2>&1 &
program=$!
window=$(tq_screenshot_main_window "$bin" "$png")
result=$?
[ -n "$window" ] && "$WINE64" "$bin/tqprobe.exe" post "$window" 16 0 0 >/dev/null 2>&1
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill "$program" 2>/dev/null
if [ "$result" -ne 0 ]; then
    echo "the screenshot step failed (window: '$window')"
    exit 1
fi
python3 - "$png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
pos, idat = 8, b''
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    chunk = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', chunk[:10])
    elif kind == b'IDAT':
        idat += chunk
    pos += 12 + length
assert depth == 8 and colour == 2, 'expected 8-bit RGB'
raw = zlib.decompress(idat)
stride = width * 3 + 1
counts = {}
for y in range(height):
    row = raw[y * stride:(y + 1) * stride]
    assert row[0] == 0, 'unfiltered rows expected'
    for x in range(1, stride, 3):
        pixel = row[x:x + 3]
        counts[pixel] = counts.get(pixel, 0) + 1
common = max(counts.values())
share = 1 - common / (width * height)
print(f'{width}x{height}, {len(counts)} colours, {share:.1%} of the pixels differ from the commonest one')
if len(counts) < 3 or share < 0.05:
    sys.exit('the screenshot is (nearly) one colour')
PY
