// A stand-in IrisbondAPI.dll: one scripted tracker that plays the gaze point
// and eye flags of the test's control block on a thread of its own, and a log
// of every call with its arguments. IRISBOND_STANDIN_LACKS names an export
// that a broken build leaves out.
#include "irisbond/irisbond_standin.h"
#include "support/standin_script.h"
#include "trackers/irisbond_api.h"
#include <sys/timeb.h>
#include <cstdarg>
#include <cstdio>

namespace {

// Log lines come from the playing thread as well as from the program's calls, so both go through
// this lock. It is set up on process attach, before any export can be called.
CRITICAL_SECTION g_Lock;
IrisbondStandInControl* g_Control = nullptr;
IrisbondStandInControl g_Defaults = {};
irisbond_data_callback_t g_Callback = nullptr;
HANDLE g_SampleThread = nullptr;
volatile LONG g_Stop = 0;
// Never reset, so the log gets one "sample" line for each load of the library, however many
// samples are played or callbacks set.
bool g_SampleLogged = false;

IrisbondStandInControl* Control() { return OpenStandInScript(IRISBOND_STANDIN_MAPPING, &g_Control, &g_Defaults); }

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendStandInLine(Control()->logPath, &g_Lock, format, args);
    va_end(args);
}

int64_t NowMs() {
    __timeb64 now;
    _ftime64_s(&now);
    return static_cast<int64_t>(now.time) * 1000 + now.millitm;
}

DWORD WINAPI PlaySamples(void*) {
    while (!g_Stop) {
        IrisbondStandInControl* control = Control();
        // The local copy is tested and then called: stop may clear g_Callback between the two, and
        // a second read could then call a null pointer.
        irisbond_data_callback_t callback = g_Callback;
        if (callback) {
            if (!g_SampleLogged) {
                g_SampleLogged = true;
                Log("sample");
            }
            // With ageMs 0 a sample is stamped with the present time, with 500 as half a second
            // old.
            callback(NowMs() - control->ageMs, control->x, control->y, 1.5f, -2.5f, control->width, control->height,
                     control->leftFound != 0, control->rightFound != 0);
        }
        Sleep(15);
    }
    return 0;
}

// The crash reporter the test started for the SDK, as the log tells it: ""
// when there is none, else " reporter=running" or " reporter=gone".
const char* ReporterState() {
    const DWORD id = Control()->reporterProcessId;
    if (!id) return "";
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return " reporter=gone";
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing. The wait of zero milliseconds times out only while the process runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running ? " reporter=running" : " reporter=gone";
}

// The wait lasts until a callback in progress has returned, so this must not run on the playing
// thread itself. The cleared handle lets a second stop return at once and a later setDataCallback
// start a new thread.
void EndSamples() {
    if (!g_SampleThread) return;
    InterlockedExchange(&g_Stop, 1);
    WaitForSingleObject(g_SampleThread, INFINITE);
    CloseHandle(g_SampleThread);
    g_SampleThread = nullptr;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_Lock);
    // The playing thread is not waited for here: it could not finish while the loader lock is
    // held. stop therefore has to come before the unload.
    if (reason == DLL_PROCESS_DETACH) Log("unloaded%s", ReporterState());
    return TRUE;
}

__declspec(dllexport) int start() {
    const int result = Control()->startResult;
    Log("start result=%d", result);
    return result;
}

__declspec(dllexport) void stop() {
    Log("stop");
    IrisbondStandInControl* control = Control();
    // While stop is held the callback stays set and samples keep coming. stopWaiting tells the
    // test that the program has arrived here.
    if (control->holdStop) {
        InterlockedExchange(&control->stopWaiting, 1);
        while (control->holdStop) Sleep(10);
        InterlockedExchange(&control->stopWaiting, 0);
    }
    // Cleared before the wait, so the thread makes at most the one call it had already prepared.
    g_Callback = nullptr;
    EndSamples();
}

#ifndef IRISBOND_STANDIN_LACKS_TRACKER_IS_PRESENT
__declspec(dllexport) bool trackerIsPresent() {
    const bool present = !Control()->absent;
    // Only the false answer is logged; repeated checks of a present tracker would fill the log
    // with lines whose number depends on timing.
    if (!present) Log("trackerIsPresent false");
    return present;
}
#endif

__declspec(dllexport) void setDataCallback(irisbond_data_callback_t callback) {
    Log("setDataCallback %s", callback ? "set" : "null");
    g_Callback = callback;
    if (callback && !g_SampleThread) {
        // g_Stop is still 1 after an earlier stop, and a new thread that saw it would end at once.
        // While a thread runs, a new callback merely replaces the old one.
        InterlockedExchange(&g_Stop, 0);
        g_SampleThread = CreateThread(nullptr, 0, PlaySamples, nullptr, 0, nullptr);
    }
}

__declspec(dllexport) void setSmoothValue(int value) { Log("setSmoothValue %d", value); }
__declspec(dllexport) void setUserEyeControlMode(int mode) { Log("setUserEyeControlMode %d", mode); }

__declspec(dllexport) bool loadCalibrationChar(const char* calibration) {
    Log("loadCalibrationChar %s", calibration ? calibration : "(null)");
    return true;
}

__declspec(dllexport) const char* getCalibrationChar() {
    Log("getCalibrationChar");
    return Control()->calibration;
}

__declspec(dllexport) void setCalibrationColors(uint32_t foreground, uint32_t background) {
    Log("setCalibrationColors 0x%08X 0x%08X", foreground, background);
}

__declspec(dllexport) void startCalibration(int points) { Log("startCalibration %d", points); }

__declspec(dllexport) int waitForCalibrationToEnd(int value) {
    IrisbondStandInControl* control = Control();
    Log("waitForCalibrationToEnd %d", value);
    // Raised before the hold is looked at, so a test can wait for this flag and then act while the
    // calibration is surely in progress.
    InterlockedExchange(&control->calibrationWaiting, 1);
    while (control->holdCalibration) Sleep(10);
    InterlockedExchange(&control->calibrationWaiting, 0);
    Log("calibration ended %d%s", static_cast<int>(control->calibrationResult), ReporterState());
    return control->calibrationResult;
}

}  // extern "C"
