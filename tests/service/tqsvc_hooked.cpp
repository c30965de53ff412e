// The test build of the service: the real service with stand-ins for the
// device nodes and the eye-gaze device, which Wine has not. Every call that
// would reach a device is appended as a line to the log file named by the one
// argument.
#include "service/service.h"
#include "shared/shared_internal.h"
#include <cstdio>
#include <cwchar>

namespace {

wchar_t g_LogPath[MAX_PATH] = L"";

void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (length < 0 || !g_LogPath[0]) return;
    if (length > static_cast<int>(sizeof(line)) - 2) length = sizeof(line) - 2;
    line[length++] = '\n';
    HANDLE file = CreateFileW(g_LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// The virtual eye-gaze node (disabled) and a Tobii HID node (working).
void EnumerateNodes(DeviceNodeVisitor visit, void* context) {
    static const wchar_t* const kIds[] = {L"root\\EyeGazeIoctl", L"TOBII\\EYETRACKER_HID"};
    static const ULONG kProblems[] = {22, 0};
    for (int i = 0; i < 2; ++i) {
        DeviceNode node = {kIds[i], true, kProblems[i], nullptr};
        if (!visit(context, node)) return;
    }
}

bool ApplyState(const DeviceNode& node, unsigned state) {
    Log("state %ls %u", node.hardwareId, state);
    return true;
}

HANDLE OpenDevice() {
    Log("open");
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool Send(HANDLE, DWORD ioctl, const void* input, DWORD bytes) {
    if (ioctl == GAZE_SAMPLE_IOCTL && bytes == sizeof(ServiceGazeRecord)) {
        const auto* record = static_cast<const ServiceGazeRecord*>(input);
        Log("gaze %llu %d %d", static_cast<unsigned long long>(record->timestamp), record->x, record->y);
    } else {
        Log("ioctl %lx %lu", static_cast<unsigned long>(ioctl), static_cast<unsigned long>(bytes));
    }
    return true;
}

void CloseDevice(HANDLE device) {
    Log("close");
    CloseHandle(device);
}

void ReadMonitor(EyeGazeConfiguration* out) {
    *out = {};
    out->screenWidth = kDefaultScreenWidthMicrometres;
    out->screenHeight = kDefaultScreenHeightMicrometres;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1) wcscpy_s(g_LogPath, argv[1]);
    g_DeviceNodeSeam.enumerateNodes = EnumerateNodes;
    g_DeviceNodeSeam.applyState = ApplyState;
    g_EyeGazeDeviceSeam.open = OpenDevice;
    g_EyeGazeDeviceSeam.send = Send;
    g_EyeGazeDeviceSeam.close = CloseDevice;
    g_EyeGazeDeviceSeam.readMonitor = ReadMonitor;
    RunServiceDispatcher();
    return 0;
}
