// The virtual eye-gaze device: opening it, telling it the tracker and the
// monitor, and forwarding the program's gaze records to it.
#include "service/service.h"
#include "shared/loop_pace.h"
#include <cfgmgr32.h>
#include <cstring>

namespace {

// The eye-gaze device interface class.
GUID kEyeGazeInterface = {0x2E8BE292, 0x682B, 0x493E, {0xB7, 0xD8, 0x73, 0x03, 0x36, 0x13, 0xE5, 0x30}};

HANDLE SystemOpen() {
    ULONG chars = 0;
    if (CM_Get_Device_Interface_List_SizeW(&chars, &kEyeGazeInterface, nullptr,
                                           CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        chars <= 1)
        return INVALID_HANDLE_VALUE;
    auto* list = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, chars * sizeof(wchar_t)));
    if (!list) return INVALID_HANDLE_VALUE;
    HANDLE device = INVALID_HANDLE_VALUE;
    wchar_t path[kMaxInterfacePath];
    if (CM_Get_Device_Interface_ListW(&kEyeGazeInterface, nullptr, list, chars,
                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT) == CR_SUCCESS &&
        PickInterfacePath(list, chars, path))
        device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HeapFree(GetProcessHeap(), 0, list);
    return device;
}

bool SystemSend(HANDLE device, DWORD ioctl, const void* input, DWORD bytes) {
    DWORD returned = 0;
    return DeviceIoControl(device, ioctl, const_cast<void*>(input), bytes, nullptr, 0, &returned, nullptr) != FALSE;
}

void SystemClose(HANDLE device) { CloseHandle(device); }

}  // namespace

const EyeGazeCapabilities kEyeGazeCapabilities = {1, 50000, 65000, 90000, 0, 0};

const EyeGazeDeviceSeam& SystemEyeGazeDeviceSeam() {
    static const EyeGazeDeviceSeam seam = {SystemOpen, SystemSend, SystemClose, ReadMonitorConfiguration};
    return seam;
}
EyeGazeDeviceSeam g_EyeGazeDeviceSeam = SystemEyeGazeDeviceSeam();

HANDLE g_GazeDevice = INVALID_HANDLE_VALUE;
HANDLE g_GazeMapping = nullptr;
const volatile ServiceGazeRecord* g_GazeView = nullptr;
HANDLE g_ForwardThread = nullptr;
std::atomic<uint8_t> g_ForwardStop{0};

namespace {

// Set with the stop flag: a thread without a view waits on it, not on the
// millisecond pace, which would wake it a thousand times a second for
// nothing until the next request.
HANDLE g_ForwardStopEvent = nullptr;

}  // namespace

bool PickInterfacePath(const wchar_t* list, size_t chars, wchar_t out[kMaxInterfacePath]) {
    if (!list || chars == 0 || !list[0]) return false;
    size_t length = 0;
    while (length < chars && list[length]) ++length;
    if (length == chars || length >= kMaxInterfacePath) return false;   // unterminated or too long
    memcpy(out, list, (length + 1) * sizeof(wchar_t));
    return true;
}

bool SendMonitorConfiguration(HANDLE device) {
    EyeGazeConfiguration record = {};
    g_EyeGazeDeviceSeam.readMonitor(&record);
    if (device == INVALID_HANDLE_VALUE) return true;
    return g_EyeGazeDeviceSeam.send(device, MONITOR_CONFIGURATION_IOCTL, &record, sizeof(record));
}

HANDLE OpenEyeGazeDevice() {
    HANDLE device = g_EyeGazeDeviceSeam.open();
    if (device == INVALID_HANDLE_VALUE) return device;
    EyeGazeCapabilities capabilities = kEyeGazeCapabilities;
    g_EyeGazeDeviceSeam.send(device, TRACKER_CAPABILITIES_IOCTL, &capabilities, sizeof(capabilities));
    SendMonitorConfiguration(device);
    return device;
}

bool ForwardNewRecord(const volatile ServiceGazeRecord* view, HANDLE device, uint64_t* lastSent) {
    if (!view) return false;
    // Copied without a lock while the program may be writing: the time stamp
    // tells what is new.
    ServiceGazeRecord record;
    memcpy(&record, const_cast<const ServiceGazeRecord*>(view), sizeof(record));
    if (record.timestamp == 0 || record.timestamp == *lastSent) return false;
    g_EyeGazeDeviceSeam.send(device, GAZE_SAMPLE_IOCTL, &record, sizeof(record));
    *lastSent = record.timestamp;
    return true;
}

DWORD WINAPI ForwardGazeSamples(void*) {
    if (!g_GazeView) {
        // No device or no shared memory: nothing can arrive before the next
        // request, which stops this thread first.
        if (g_ForwardStopEvent) WaitForSingleObject(g_ForwardStopEvent, INFINITE);
    } else {
        // The gaze must reach the device within about a millisecond. The
        // service has no window at all, so a raised timer resolution may not
        // shorten its Sleep(1): it keeps the helper modules' millisecond pace.
        LoopPace pace;
        StartLoopPace(&pace);
        uint64_t lastSent = 0;
        while (!g_ForwardStop.load()) {
            if (!ForwardNewRecord(g_GazeView, g_GazeDevice, &lastSent)) WaitLoopPace(pace);
        }
        StopLoopPace(&pace);
    }
    // The next enabling request creates the mapping anew.
    if (g_GazeView) UnmapViewOfFile(const_cast<const ServiceGazeRecord*>(g_GazeView));
    g_GazeView = nullptr;
    if (g_GazeMapping) CloseHandle(g_GazeMapping);
    g_GazeMapping = nullptr;
    return 0;
}

void StopForwarding() {
    if (g_ForwardThread) {
        g_ForwardStop = 1;
        if (g_ForwardStopEvent) SetEvent(g_ForwardStopEvent);
        WaitForSingleObject(g_ForwardThread, INFINITE);
        CloseHandle(g_ForwardThread);
        g_ForwardThread = nullptr;
    }
    if (g_GazeDevice != INVALID_HANDLE_VALUE) g_EyeGazeDeviceSeam.close(g_GazeDevice);
    g_GazeDevice = INVALID_HANDLE_VALUE;
}

bool StartForwarding() {
    g_GazeDevice = OpenEyeGazeDevice();
    if (g_GazeDevice != INVALID_HANDLE_VALUE && !g_GazeMapping) {
        g_GazeMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(ServiceGazeRecord), kServiceGazeMapName);
        if (g_GazeMapping) {
            GrantUsersAccess(kServiceGazeMapName);
            g_GazeView = static_cast<const volatile ServiceGazeRecord*>(
                MapViewOfFile(g_GazeMapping, FILE_MAP_READ, 0, 0, sizeof(ServiceGazeRecord)));
            if (!g_GazeView) {
                CloseHandle(g_GazeMapping);
                g_GazeMapping = nullptr;
            }
        }
    }
    // The thread runs (and idles) also without a device.
    g_ForwardStop = 0;
    if (!g_ForwardStopEvent) g_ForwardStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_ForwardStopEvent) ResetEvent(g_ForwardStopEvent);
    g_ForwardThread = CreateThread(nullptr, 0, ForwardGazeSamples, nullptr, 0, nullptr);
    return g_ForwardThread != nullptr;
}
