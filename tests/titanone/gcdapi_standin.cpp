// Stand-in for the Titan One device library: answers as the test tells it
// through a shared state and logs every call it is given. Never shipped.
#include <cstdio>
#include <cstring>
#include "titanone/gcdapi_standin.h"

namespace {

// The section is looked up again on each call until it exists, then its view is kept for the life
// of the process. While there is none this returns null, and the exported calls fall back to
// answering success.
GcdapiStandInState* State() {
    static GcdapiStandInState* state = nullptr;
    if (!state) {
        HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, GCDAPI_STANDIN_STATE);
        if (map) state = static_cast<GcdapiStandInState*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    return state;
}

void Log(const char* line) {
    GcdapiStandInState* s = State();
    if (!s || !s->logPath[0]) return;
    // Opened for append and closed again for each line, with full sharing, so the test can read or
    // delete the log while the module runs.
    HANDLE file = CreateFileW(s->logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

// A device call is only valid between a successful load and the unload.
void CountIfUnloaded(GcdapiStandInState* s) {
    if (s && !s->loaded) InterlockedIncrement(&s->callsUnloaded);
}

}  // namespace

extern "C" {

__declspec(dllexport) uint8_t WINAPI gcdapi_Load() {
    GcdapiStandInState* s = State();
    if (s) InterlockedIncrement(&s->loadCount);
    Log("gcdapi_Load");
    // Any nonzero loadResult counts as loaded; a failed load clears the flag, so device calls
    // after it are counted in callsUnloaded.
    if (s) InterlockedExchange(&s->loaded, s->loadResult ? 1 : 0);
    return s ? static_cast<uint8_t>(s->loadResult) : 1;
}

__declspec(dllexport) void WINAPI gcdapi_Unload() {
    if (GcdapiStandInState* s = State()) {
        InterlockedIncrement(&s->unloadCount);
        InterlockedExchange(&s->loaded, 0);
    }
    Log("gcdapi_Unload");
}

__declspec(dllexport) uint8_t WINAPI gcapi_IsConnected() {
    GcdapiStandInState* s = State();
    CountIfUnloaded(s);
    return s ? static_cast<uint8_t>(s->connected) : 1;
}

__declspec(dllexport) uint8_t WINAPI gcapi_Read(uint8_t* report) {
    GcdapiStandInState* s = State();
    if (!report) return 0;
    if (!s) {
        memset(report, 0, 252);
        return 1;
    }
    CountIfUnloaded(s);
    // Counted before the result is checked, so reads told to fail count too; a null report does
    // not.
    InterlockedIncrement(&s->readCount);
    if (!s->readResult) return 0;
    memcpy(report, s->report, 252);
    return 1;
}

__declspec(dllexport) uint8_t WINAPI gcapi_Write(const int8_t* values) {
    GcdapiStandInState* s = State();
    if (!values) return 0;
    if (!s) return 1;
    CountIfUnloaded(s);
    // Only a change is logged: the pass-through writes every millisecond.
    if (memcmp(s->lastWrite, values, 36) != 0) {
        char line[400];
        int length = snprintf(line, sizeof(line), "gcapi_Write");
        // A value takes at most five characters (" -128"), so the longest line is 11 + 36 * 5 =
        // 191 characters and fits.
        for (int i = 0; i < 36 && length < 390; ++i) length += snprintf(line + length, sizeof(line) - length, " %d", values[i]);
        Log(line);
    }
    // The values must be in place before writeCount rises: the test waits on the count and then
    // reads lastWrite.
    memcpy(s->lastWrite, values, 36);
    MemoryBarrier();
    InterlockedIncrement(&s->writeCount);
    return static_cast<uint8_t>(s->writeResult);
}

}  // extern "C"
