// Test tool: reads "Tavimo Joy Map" the way the Titan One module does (read
// only, every millisecond, two agreeing copies) and writes each new record as one line: the
// milliseconds since the reader started (performance counter) and the 108
// bytes in hex. Arguments: output file, number of records, time limit in ms.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include "titanone/titanone_internal.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    int wanted = _wtoi(argv[2]);
    ULONGLONG limit = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[3]));
    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 3;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    HANDLE map = nullptr;
    const uint8_t* view = nullptr;
    uint64_t lastStamp = 0;
    int seen = 0;
    fprintf(out, "ready\n");
    fflush(out);
    while (seen < wanted && GetTickCount64() < limit) {
        Sleep(1);
        if (!view) {
            map = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Tavimo Joy Map");
            if (map) view = static_cast<const uint8_t*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 108));
            if (!view && map) {
                CloseHandle(map);
                map = nullptr;
            }
            if (!view) continue;
        }
        uint8_t record[108];
        if (!CopyJoyMapRecord(view, record)) continue;
        uint64_t stamp;
        memcpy(&stamp, record + 88, 8);
        if (stamp == lastStamp) continue;
        lastStamp = stamp;
        QueryPerformanceCounter(&now);
        double ms = (now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
        fprintf(out, "%.3f", ms);
        for (uint8_t b : record) fprintf(out, " %02x", b);
        fprintf(out, "\n");
        fflush(out);
        ++seen;
    }
    fclose(out);
    if (view) UnmapViewOfFile(view);
    if (map) CloseHandle(map);
    return seen == wanted ? 0 : 1;
}
