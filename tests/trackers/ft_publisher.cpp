// tqftpub: a stand-in for a head tracker that publishes the FreeTrack shared
// memory "FT_SharedMem", as the tests need it.
//   tqftpub YAW_DEGREES PITCH_DEGREES [FREEZE_EVENT_NAME]
// Writes a new pose every 5 ms with a new frame counter. While the named
// manual-reset event (created if missing) is set, the counter stands still.
// Ends after two minutes at the latest.
#include <windows.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const double kPi = 3.14159265358979323846;
    const float yaw = static_cast<float>(_wtof(argv[1]) * kPi / 180.0);
    const float pitch = static_cast<float>(_wtof(argv[2]) * kPi / 180.0);
    HANDLE freeze = argc >= 4 ? CreateEventW(nullptr, TRUE, FALSE, argv[3]) : nullptr;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 108, L"FT_SharedMem");
    if (!mapping) return 3;
    auto* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 108));
    if (!view) return 4;
    const float pose[12] = {0, 0, 0, 0, 0, 0, yaw, pitch, 0.01f, 1, 2, 3};   // x y z, raw angles, raw position
    uint32_t frame = 1000;
    const ULONGLONG end = GetTickCount64() + 120000;
    while (GetTickCount64() < end) {
        if (!freeze || WaitForSingleObject(freeze, 0) != WAIT_OBJECT_0) {
            memcpy(view + 12, &yaw, 4);
            memcpy(view + 16, &pitch, 4);
            memcpy(view + 24, pose + 3, 36);
            ++frame;
            memcpy(view, &frame, 4);
        }
        Sleep(5);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    if (freeze) CloseHandle(freeze);
    return 0;
}
