// A stand-in QuickLink2.dll: one scripted EyeTech device that plays the frame
// fields of the test's control block, a calibration with scripted targets,
// and a log of every call with its arguments (GetFrame only once, and when it
// fails). QUICKLINK_STANDIN_LACKS leaves an export out.
#include "quicklink/quicklink_standin.h"
#include "support/standin_script.h"
#include "trackers/quicklink2_api.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Plays an eye tracker for a test: the exports answer from the control block that Control() opens,
// and Log appends the calls to the file named in that block. The fields are read afresh on each
// call, so a test can change the device's behaviour while the program runs. Ids show in the log
// where an object came from: devices count from 7, settings from 41, a created calibration is 501
// and a loaded one 900. Process attach has to initialise g_Lock before the first Log, which hands
// it on. QLDevice_Start re-arms g_FrameLogged, which limits the GetFrame line to one per start.
CRITICAL_SECTION g_Lock;
QuickLinkStandInControl* g_Control = nullptr;
QuickLinkStandInControl g_Defaults = {};
bool g_FrameLogged = false;
int32_t g_NextId = 40;

QuickLinkStandInControl* Control() { return OpenStandInScript(QUICKLINK_STANDIN_MAPPING, &g_Control, &g_Defaults); }

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendStandInLine(Control()->logPath, &g_Lock, format, args);
    va_end(args);
}

// The file name without its folder: the folders differ between machines.
const char* NameOf(const char* path) {
    if (!path) return "(null)";
    const char* slash = strrchr(path, '\\');
    // A path such as C:\temp\a.cal gives a.cal. Only backslashes count as separators, so a path
    // without one comes back whole.
    return slash ? slash + 1 : path;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_Lock);
    if (reason == DLL_PROCESS_DETACH) Log("unloaded");
    return TRUE;
}

__declspec(dllexport) ql_result_t QLDevice_Enumerate(int32_t* count, int32_t* devices) {
    QuickLinkStandInControl* control = Control();
    // The capacity is kept because *count is both input and output and is overwritten below,
    // before the loop and the log need it.
    const int capacity = *count;
    if (control->enumerateResult) {
        Log("QLDevice_Enumerate capacity=%d result=%d", capacity, static_cast<int>(control->enumerateResult));
        return control->enumerateResult;
    }
    *count = control->deviceCount;
    // *count reports all devices even when the array is too short: with deviceCount 3 and capacity
    // 1, only devices[0] = 7 is written and *count is 3.
    for (int i = 0; i < control->deviceCount && i < capacity; ++i) devices[i] = 7 + i;
    Log("QLDevice_Enumerate capacity=%d devices=%d", capacity, static_cast<int>(control->deviceCount));
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLDevice_Start(int32_t device) {
    Log("QLDevice_Start %d", device);
    g_FrameLogged = false;
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLDevice_Stop(int32_t device) {
    Log("QLDevice_Stop %d", device);
    return QL_OK;
}

#ifndef QUICKLINK_STANDIN_LACKS_GET_FRAME
__declspec(dllexport) ql_result_t QLDevice_GetFrame(int32_t device, int32_t waitMs, ql_frame_data_t* frame) {
    QuickLinkStandInControl* control = Control();
    bool zeroed = true;
    // Looks at the caller's buffer before anything is written to it; one non-zero byte makes the
    // log say zeroed=0.
    for (size_t i = 0; i < sizeof(*frame); ++i)
        if (reinterpret_cast<const uint8_t*>(frame)[i]) zeroed = false;
    if (!g_FrameLogged) {
        g_FrameLogged = true;
        Log("QLDevice_GetFrame %d wait=%d zeroed=%d", device, waitMs, zeroed ? 1 : 0);
    }
    Sleep(15);
    // A failure leaves the caller's frame and framesHandedOut untouched, and is logged on each
    // call, unlike the first-call line above.
    if (control->frameResult) {
        Log("QLDevice_GetFrame failed %d", static_cast<int>(control->frameResult));
        return control->frameResult;
    }
    // Backdates the frame by ageMs on the GetTickCount64 clock: at tick 100000 an age of 250 gives
    // 99750.
    frame->imageTimestampMs = static_cast<double>(GetTickCount64()) - control->ageMs;
    frame->leftFound = control->leftFound ? 1 : 0;
    frame->rightFound = control->rightFound ? 1 : 0;
    frame->weightedValid = control->weightedValid ? 1 : 0;
    frame->leftGaze = {control->leftX, control->leftY};
    frame->rightGaze = {control->rightX, control->rightY};
    frame->weightedGaze = {control->weightedX, control->weightedY};
    // Counted after the fields are filled, so the counter covers only frames that were completed.
    InterlockedIncrement(&control->framesHandedOut);
    return QL_OK;
}
#endif

__declspec(dllexport) ql_result_t QLDevice_ApplyCalibration(int32_t device, int32_t calibration) {
    Log("QLDevice_ApplyCalibration %d %d", device, calibration);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLDevice_ImportSettings(int32_t device, int32_t settings) {
    Log("QLDevice_ImportSettings %d %d", device, settings);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLAPI_ImportSettings(int32_t settings) {
    Log("QLAPI_ImportSettings %d", settings);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLSettings_Create(int32_t source, int32_t* settings) {
    *settings = ++g_NextId;
    Log("QLSettings_Create %d -> %d", source, *settings);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLSettings_SetValueInt(int32_t settings, const char* name, int32_t value) {
    Log("QLSettings_SetValueInt %d %s %d", settings, name ? name : "(null)", value);
    QuickLinkStandInControl* control = Control();
    // Only switching the light off can be held, and only while the test asks for it.
    // irLightOffWaiting tells the test that the caller has arrived; the loop then polls every 10
    // ms without a time limit, so the call returns only once the test clears holdIrLightOff.
    if (name && strcmp(name, "DeviceIRLightMode") == 0 && value == 0 && control->holdIrLightOff) {
        InterlockedExchange(&control->irLightOffWaiting, 1);
        while (control->holdIrLightOff) Sleep(10);
        InterlockedExchange(&control->irLightOffWaiting, 0);
    }
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Load(const char* path, int32_t* calibration) {
    *calibration = 900;
    QuickLinkStandInControl* control = Control();
    strncpy(control->loadedPath, path ? path : "", MAX_PATH - 1);
    // Emptied first, so that a file that cannot be opened does not leave the text of an earlier
    // load. The load itself still succeeds with 900.
    control->loadedText[0] = 0;
    HANDLE file = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD read = 0;
        // At most 63 bytes are read, which leaves room for the terminator. If the read fails, read
        // stays 0 and the text is empty.
        ReadFile(file, control->loadedText, sizeof(control->loadedText) - 1, &read, nullptr);
        control->loadedText[read] = 0;
        CloseHandle(file);
    }
    Log("QLCalibration_Load %s -> 900", NameOf(path));
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Save(const char* path, int32_t calibration) {
    Log("QLCalibration_Save %s %d", path ? path : "(null)", calibration);
    if (!path) return 1;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    // Read once into bytes, so a change by the test during the write does not alter the length. A
    // negative value gets here too, but writes nothing and leaves an empty file.
    if (const LONG bytes = Control()->saveBytes) {
        static char run[1 << 16];
        memset(run, 'x', sizeof(run));
        // Writes in runs of 65536 bytes: 100000 becomes 65536 and then 34464, after which left is
        // negative and the loop ends.
        for (LONG left = bytes; left > 0; left -= sizeof(run))
            WriteFile(file, run, left < static_cast<LONG>(sizeof(run)) ? left : sizeof(run), &written, nullptr);
    } else {
        WriteFile(file, "standin-calibration", 19, &written, nullptr);
    }
    CloseHandle(file);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Create(int32_t source, int32_t* calibration) {
    *calibration = 501;
    Log("QLCalibration_Create %d -> 501", source);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Initialize(int32_t device, int32_t calibration, int32_t type) {
    Log("QLCalibration_Initialize %d %d type=%d", device, calibration, type);
    return calibration == 0 ? QL_CALIBRATION_INVALID : QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_GetTargets(int32_t calibration, int32_t* count,
                                                          ql_calibration_target_t* targets) {
    QuickLinkStandInControl* control = Control();
    const int n = control->targetCount < *count ? control->targetCount : *count;
    // Has to come before *count is overwritten, as it logs the caller's capacity.
    Log("QLCalibration_GetTargets %d capacity=%d targets=%d", calibration, *count, n);
    const float spots[9][2] = {{10, 10}, {50, 10}, {90, 10}, {10, 50}, {50, 50},
                               {90, 50}, {10, 90}, {50, 90}, {90, 90}};
    // Ids start at 1 and the nine spots repeat, so the tenth target has id 10 and lies at 10, 10
    // again.
    for (int i = 0; i < n; ++i) targets[i] = {i + 1, spots[i % 9][0], spots[i % 9][1]};
    *count = n;
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Calibrate(int32_t calibration, int32_t target, int32_t durationMs,
                                                         bool block) {
    // Returns at once even when block is true; how long the measuring seems to last is decided by
    // the measuring field that GetStatus reads.
    Log("QLCalibration_Calibrate %d target=%d %d block=%d", calibration, target, durationMs, block ? 1 : 0);
    return QL_OK;
}

// Leaves no log line, so the log does not depend on how often the program polls.
__declspec(dllexport) ql_result_t QLCalibration_GetStatus(int32_t, int32_t, int32_t* status) {
    *status = Control()->measuring ? 1 : 0;
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Finalize(int32_t calibration) {
    Log("QLCalibration_Finalize %d", calibration);
    return QL_OK;
}

__declspec(dllexport) ql_result_t QLCalibration_Cancel(int32_t calibration) {
    Log("QLCalibration_Cancel %d", calibration);
    return QL_OK;
}

}  // extern "C"
