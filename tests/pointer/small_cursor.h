// A small valid cursor file for the tests of the cursor-file routes: 32 x 32,
// one bit per pixel, a white pixel at (2, 3), hotspot (1, 1).
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace smallcursor {

// Builds a complete cursor file in memory, 326 bytes, and writes it to a path in one call. The
// header and the directory entry take 22 bytes, which is the image offset stored there; the
// 304-byte image follows. Numbers go out low byte first.
inline std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> f;
    auto put16 = [&](uint32_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Info header, two palette entries, then two masks of 32 rows by 4 bytes; the stored height is
    // 64 because it counts both masks.
    const uint32_t image = 40 + 8 + 128 + 128;
    put16(0), put16(2), put16(1);
    f.push_back(32), f.push_back(32), f.push_back(0), f.push_back(0);
    put16(1), put16(1), put32(image), put32(22);
    put32(40), put32(32), put32(64), put16(1), put16(1), put32(0), put32(256), put32(0), put32(0), put32(0), put32(0);
    put32(0), put32(0x00FFFFFF);
    for (int half = 0; half < 2; ++half)
        for (int row = 0; row < 32; ++row)   // bottom-up
            for (int byte = 0; byte < 4; ++byte) {
                // Row 28 is the match, since 31 - 28 = 3; in 0x20 the set bit is the third from
                // the left, x = 2.
                const bool pixelRow = 31 - row == 3 && byte == 0;
                uint8_t v = half == 0 ? 0x00 : 0xFF;              // XOR 0, AND 1: transparent
                if (pixelRow) v = half == 0 ? 0x20 : 0xDF;        // (2, 3): XOR 1, AND 0
                f.push_back(v);
            }
    return f;
}

inline bool Write(const std::wstring& path) {
    const std::vector<uint8_t> bytes = Bytes();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure too.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

}  // namespace smallcursor
