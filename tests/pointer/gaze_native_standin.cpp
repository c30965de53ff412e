// A stand-in for the Tobii interaction library GazeNative.dll: every call
// appends a line "<ms> <call> <arguments>" to GazeNative.log beside the DLL.
// GAZE_NATIVE_EXPORTS picks the generation: 7 (the required calls only), 12
// (the older one: no SetFilter) or 13 (all calls). Never shipped.
#include <windows.h>
#include <cstdio>

namespace {

// Logs the calls it receives and does nothing else, so a test can read which ones came, in what
// order and with what arguments. The exports pass their arguments to Log, which finds its folder
// through g_Self; DllMain stores that handle at process attach, before an export can be called.
// Log opens, appends and closes the file for a single line under g_LogLock, so lines from several
// threads do not mix.
HMODULE g_Self = nullptr;
SRWLOCK g_LogLock = SRWLOCK_INIT;

void Log(const char* format, ...) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(g_Self, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off.
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* slash = wcsrchr(path, L'\\');
    // Leaves room for the file name: a slash at index 240 at most, plus 15 characters with the
    // terminator, stays within 260.
    if (!slash || slash - path > MAX_PATH - 20) return;
    wcscpy(slash + 1, L"GazeNative.log");
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    char line[256];
    // Counter ticks to milliseconds: 25,000,000 ticks at 10,000,000 per second give 2500.000.
    int used = snprintf(line, sizeof(line), "%.3f ", static_cast<double>(now.QuadPart) * 1000.0 / frequency.QuadPart);
    va_list args;
    va_start(args, format);
    // Two bytes are held back for the line end.
    used += vsnprintf(line + used, sizeof(line) - used - 2, format, args);
    va_end(args);
    // vsnprintf returns the length the text would have had, so a line that did not fit is dropped
    // whole. At the limit of 253, the line end fills indexes 253 and 254.
    if (used < 0 || used > static_cast<int>(sizeof(line)) - 3) return;
    line[used++] = '\r';
    line[used++] = '\n';
    AcquireSRWLockExclusive(&g_LogLock);
    // Append access writes at the end of the file, and the sharing flags let a test read or delete
    // the log meanwhile.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
        CloseHandle(file);
    }
    ReleaseSRWLockExclusive(&g_LogLock);
}

}  // namespace

extern "C" {
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) g_Self = instance;
    return TRUE;
}
__declspec(dllexport) void __stdcall GazeNative_Initialize() { Log("Initialize"); }
__declspec(dllexport) void __stdcall GazeNative_Update() { Log("Update"); }
__declspec(dllexport) void __stdcall GazeNative_AddGazePoint(int x, int y) { Log("AddGazePoint %d %d", x, y); }
__declspec(dllexport) void __stdcall GazeNative_Show() { Log("Show"); }
__declspec(dllexport) void __stdcall GazeNative_Hide() { Log("Hide"); }
__declspec(dllexport) void __stdcall GazeNative_Stop() { Log("Stop"); }
__declspec(dllexport) void __stdcall GazeNative_SetScreenBounds(int left, int top, int width, int height) {
    Log("SetScreenBounds %d %d %d %d", left, top, width, height);
}
#if GAZE_NATIVE_EXPORTS >= 12
__declspec(dllexport) void __stdcall GazeNative_SetSize(float v) { Log("SetSize %.4f", v); }
__declspec(dllexport) void __stdcall GazeNative_SetStrength(float v) { Log("SetStrength %.4f", v); }
__declspec(dllexport) void __stdcall GazeNative_SetDecay(float v) { Log("SetDecay %.4f", v); }
__declspec(dllexport) void __stdcall GazeNative_SetTrail(float v) { Log("SetTrail %.4f", v); }
__declspec(dllexport) void __stdcall GazeNative_SetColor(float r, float g, float b, float a) {
    Log("SetColor %.4f %.4f %.4f %.4f", r, g, b, a);
}
#endif
#if GAZE_NATIVE_EXPORTS >= 13
__declspec(dllexport) void __stdcall GazeNative_SetFilter(float v) { Log("SetFilter %.4f", v); }
#endif
}
