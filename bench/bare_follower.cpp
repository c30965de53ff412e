// The floor of the frame-to-pointer figures: a bare follower that reads the
// FreeTrack shared memory "FT_SharedMem" once a millisecond and moves the
// pointer absolutely to where the yaw of a new frame aims (15 degrees reach
// the edge of the screen), nothing more. It runs until it is ended. With the
// argument "rawinput" it also takes the mouse's raw input as a background
// window, as the program does to see a hand on the mouse, and reads every
// WM_INPUT between frames.
#include <windows.h>
#include <cmath>
#include <cstdint>
#include <cstring>

int wmain(int argc, wchar_t** argv) {
    HWND sink = nullptr;
    if (argc > 1 && wcscmp(argv[1], L"rawinput") == 0) {
        sink = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        RAWINPUTDEVICE mouse = {0x01, 0x02, RIDEV_INPUTSINK, sink};
        if (!sink || !RegisterRawInputDevices(&mouse, 1, sizeof mouse)) return 2;
    }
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
        MSG message;
        while (sink && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_INPUT) {
                RAWINPUT input;
                UINT size = sizeof input;
                GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_INPUT, &input, &size,
                                sizeof(RAWINPUTHEADER));
            }
            DispatchMessageW(&message);
        }
        Sleep(1);
    }
}
