// The floor of the frame-to-pointer figures: a bare follower that reads the
// FreeTrack shared memory "FT_SharedMem" once a millisecond and moves the
// pointer absolutely to where the yaw of a new frame aims (15 degrees reach
// the edge of the screen), nothing more. It runs until it is ended.
#include <windows.h>
#include <cmath>
#include <cstdint>
#include <cstring>

int wmain() {
    HANDLE mapping = nullptr;
    while (!(mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"FT_SharedMem"))) Sleep(10);
    const auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 108));
    if (!view) return 1;
    uint32_t last = 0;
    for (;;) {
        uint32_t frame;
        memcpy(&frame, view, 4);
        if (frame != last) {
            last = frame;
            MemoryBarrier();
            float yaw;
            memcpy(&yaw, view + 12, 4);
            const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
            const double degrees = yaw * 180.0 / 3.14159265358979323846;
            const long long x = std::lround(w / 2.0 - degrees * (w / 2.0) / 15.0), y = h / 2;
            if (x >= 0 && x < w)
                mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, static_cast<DWORD>((x * 65536 + w - 1) / w),
                            static_cast<DWORD>((y * 65536 + h - 1) / h), 0, 0);
        }
        Sleep(1);
    }
}
