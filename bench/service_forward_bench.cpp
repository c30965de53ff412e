// Added delay of the service's forwarding: from the moment the program writes
// a gaze record into the shared memory until the forwarding thread hands it
// to the eye-gaze device (a stand-in that notes the time). Records come at
// irregular gaps of 2 to 9 ms, as a tracker delivers them.
#include "service/service.h"
#include "shared/shared_internal.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Holds the number of the last record handed over. It is stored after g_SentAt, so a reader that
// sees number i also finds the time that belongs to i.
std::atomic<uint64_t> g_LastStamp{0};
std::atomic<int64_t> g_SentAt{0};

int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

HANDLE StandInOpen() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
bool StandInSend(HANDLE, DWORD ioctl, const void* input, DWORD bytes) {
    // Other requests are accepted but not timed, so they cannot overwrite the time of a gaze
    // record.
    if (ioctl != GAZE_SAMPLE_IOCTL || bytes != sizeof(ServiceGazeRecord)) return true;
    int64_t at = Now();
    g_SentAt = at;
    g_LastStamp = static_cast<const ServiceGazeRecord*>(input)->timestamp;
    return true;
}
void StandInClose(HANDLE device) { CloseHandle(device); }
void StandInMonitor(EyeGazeConfiguration* out) {
    *out = {};
    out->screenWidth = kDefaultScreenWidthMicrometres;
    out->screenHeight = kDefaultScreenHeightMicrometres;
}

}  // namespace

int wmain() {
    g_EyeGazeDeviceSeam = {StandInOpen, StandInSend, StandInClose, StandInMonitor};
    if (!StartForwarding() || !g_GazeMapping) {
        printf("forwarding did not start\n");
        return 1;
    }
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kServiceGazeMapName);
    auto* view = mapping ? static_cast<volatile ServiceGazeRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 64))
                         : nullptr;
    if (!view) {
        printf("the shared memory is not there\n");
        return 1;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int kSamples = 1500;
    std::vector<double> delays;
    delays.reserve(kSamples);
    unsigned random = 7;
    for (int i = 1; i <= kSamples; ++i) {
        // The fixed seed gives the same gaps on each run. From 7 the first value is 3429651764;
        // its upper bits are 52332, which modulo 8 is 4, so the first wait is 6 ms.
        random = random * 1103515245u + 12345u;
        Sleep(2 + (random >> 16) % 8);
        view->x = i;
        view->y = -i;
        // Read before the stamp is written: a hand-over right after that write would otherwise
        // seem to come before it. Stamps count from 1 because g_LastStamp starts at 0.
        int64_t written = Now();
        view->timestamp = static_cast<uint64_t>(i);
        int64_t deadline = written + frequency.QuadPart;   // one second at most
        while (g_LastStamp.load() != static_cast<uint64_t>(i) && Now() < deadline) Sleep(0);
        // A record not seen within the second adds no delay; it shows only as a lower count in the
        // result.
        if (g_LastStamp.load() != static_cast<uint64_t>(i)) continue;
        delays.push_back(static_cast<double>(g_SentAt.load() - written) * 1000.0 / frequency.QuadPart);
    }
    g_ForwardStop = 1;
    StopForwarding();
    UnmapViewOfFile(const_cast<ServiceGazeRecord*>(view));
    CloseHandle(mapping);
    if (delays.empty()) {
        printf("no record was forwarded\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    // Needs sorted, non-empty delays. The index is cut down: with 1500 delays, 0.9 gives 1349.1,
    // so entry 1349.
    auto at = [&](double share) { return delays[static_cast<size_t>(share * (delays.size() - 1))]; };
    printf("service forwarding, added delay of a gaze record (%zu of %d records):\n", delays.size(), kSamples);
    printf("  median %.3f ms, 90th percentile %.3f ms, best %.3f ms, worst %.3f ms\n", at(0.5), at(0.9),
           delays.front(), delays.back());
    return 0;
}
