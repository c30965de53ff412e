// tqt1: the Titan One module. Turns each new controller record that the main
// program writes into "Tavimo Joy Map" into the device's 30 input values,
// keeps injected values held until released, and in between passes the
// physical controller through. Ends when the main program is gone.
#include <windows.h>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include "titanone/titanone_internal.h"
#include "shared/dll_search.h"

namespace {

const wchar_t kJoyMapName[] = L"Tavimo Joy Map";
const wchar_t kWindowClass[] = L"Tavimo T1";
const wchar_t kWindowTitle[] = L"Tavimo module for Titan One";
const UINT WM_TITANONE_CHECK = 0x8100;
const UINT WM_TITANONE_CONSOLE = 0x8101;
const int kRecordSize = kJoyMapRecordSize;
const int kInputs = 30;
const int kOutputs = 36;

#pragma pack(push, 1)
struct TitanOneReport {
    uint8_t console;
    uint8_t controller;
    uint8_t reserved[10];
    struct {
        int8_t value;
        uint8_t rest[7];
    } inputs[kInputs];
};
#pragma pack(pop)
static_assert(sizeof(TitanOneReport) == 252, "the device report is 252 bytes");

// The record fields this module reads (little-endian, as the main program writes them).
struct JoyRecord {
    uint8_t bytes[kRecordSize];
    uint8_t Kind() const { return bytes[0]; }
    int32_t Int(int offset) const {
        int32_t v;
        memcpy(&v, bytes + offset, 4);
        return v;
    }
    uint32_t Word(int offset) const { return static_cast<uint32_t>(Int(offset)); }
    uint64_t Stamp() const {
        uint64_t v;
        memcpy(&v, bytes + 88, 8);
        return v;
    }
};

typedef uint8_t(WINAPI* GcdapiLoadFn)();
typedef void(WINAPI* GcdapiUnloadFn)();
typedef uint8_t(WINAPI* GcapiIsConnectedFn)();
typedef uint8_t(WINAPI* GcapiReadFn)(TitanOneReport*);
typedef uint8_t(WINAPI* GcapiWriteFn)(int8_t*);

HMODULE g_Library = nullptr;
GcdapiLoadFn g_Load = nullptr;
GcdapiUnloadFn g_Unload = nullptr;
GcapiIsConnectedFn g_IsConnected = nullptr;
GcapiReadFn g_Read = nullptr;
GcapiWriteFn g_Write = nullptr;

// The window thread's connection check may reset and unload the library:
// every device call of both threads runs under this lock.
CRITICAL_SECTION g_DeviceLock;

int8_t g_Held[kOutputs] = {};
// The console input each button bit pressed (-1 none). The console can change
// between a press and its release (the setting, or a pad plugged in that flips
// the detection): the release clears what the press set, not what the bit
// would press now.
const int kMappedButtons = 12;
int8_t g_ButtonInput[kMappedButtons] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int g_ConsoleOverride = 0;
int g_LastConsole = 4;
ULONGLONG g_LastConsoleQuery = 0;
HANDLE g_JoyMap = nullptr;
const uint8_t* g_JoyView = nullptr;
volatile LONG g_StopFlag = 0;

template <typename F>
void Bind(F& slot, const char* name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(g_Library, name)));
}

// Axis conversions in integer arithmetic: value -> -100..100 where 163.84
// steps make one percent (16384 / 100).
int8_t ClampToInput(int64_t value) {
    // A value outside 1..32768 can only come from a damaged record: keep the
    // input inside the device's range instead of wrapping it.
    if (value > 100) return 100;
    if (value < -100) return -100;
    return static_cast<int8_t>(value);
}

int8_t StickValue(int32_t v) {
    if (v <= 16385) {
        int64_t n = (static_cast<int64_t>(v) - 16385) * 100;   // <= 0
        return ClampToInput(-((-n + 16383) / 16384));           // floor
    }
    int64_t n = (static_cast<int64_t>(v) - 16384) * 100;
    return ClampToInput((n + 16383) / 16384);                   // ceil
}

int8_t TriggerValue(int32_t v, int console) {
    if (console == 5) return 100;
    int64_t n = (static_cast<int64_t>(v) - 16384) * 100;
    return ClampToInput((n + 16383) / 16384);
}

int DetectTitanOneConsoleType(const TitanOneReport* report) {
    if (g_ConsoleOverride >= 1 && g_ConsoleOverride <= 5) {
        g_LastConsole = g_ConsoleOverride;
        return g_LastConsole;
    }
    TitanOneReport fresh;
    if (!report) {
        ULONGLONG now = GetTickCount64();
        if (g_LastConsoleQuery && now - g_LastConsoleQuery < 1000) return g_LastConsole;
        g_LastConsoleQuery = now;
        memset(&fresh, 0, sizeof(fresh));
        EnterCriticalSection(&g_DeviceLock);
        bool read = g_Read && g_Read(&fresh);
        LeaveCriticalSection(&g_DeviceLock);
        if (!read) return g_LastConsole;
        report = &fresh;
    }
    int answer = g_LastConsole;
    if (report->console >= 1 && report->console <= 5) {
        answer = report->console;
    } else {
        switch (report->controller) {
            case 0x10: answer = 1; break;
            case 0x20: answer = 2; break;
            case 0x30: answer = 5; break;
            case 0x40: answer = 3; break;
            case 0x50: case 0x60: answer = 4; break;
            case 0x70: answer = 5; break;
            default: break;
        }
    }
    g_LastConsole = answer;
    return answer;
}

void MergeOutputs(const TitanOneReport& report, int8_t out[kOutputs]) {
    for (int i = 0; i < kInputs; ++i) {
        int8_t physical = report.inputs[i].value;
        int8_t held = g_Held[i];
        if (report.controller == 0) out[i] = held;
        else out[i] = (held < 0 ? -held : held) > (physical < 0 ? -physical : physical) ? held : physical;
    }
    for (int i = kInputs; i < kOutputs; ++i) out[i] = 0;
}

// Clears the input a button bit pressed, unless another bit still holds it.
void ReleaseButtonInput(int bit) {
    int input = g_ButtonInput[bit];
    if (input < 0) return;
    g_ButtonInput[bit] = -1;
    for (int other = 0; other < kMappedButtons; ++other)
        if (g_ButtonInput[other] == input) return;
    g_Held[input] = 0;
}

void ForgetHeldInputs() {
    memset(g_Held, 0, sizeof(g_Held));
    for (int8_t& input : g_ButtonInput) input = -1;
}

// One pass of a record over the held values.
void ApplyPass(const JoyRecord& record, bool press, int console) {
    static const int kStickInputs[4][2] = {{16, 11}, {20, 12}, {28, 9}, {32, 10}};
    for (const auto& stick : kStickInputs) {
        int32_t v = record.Int(stick[0]);
        if (v <= 0) continue;
        g_Held[stick[1]] = press ? StickValue(v) : 0;
    }
    static const int kTriggerInputs[2][2] = {{24, 4}, {36, 7}};
    for (const auto& trigger : kTriggerInputs) {
        int32_t v = record.Int(trigger[0]);
        if (v <= 0) continue;
        if (!press) g_Held[trigger[1]] = 0;
        else if (v > 16385) g_Held[trigger[1]] = TriggerValue(v, console);
    }
    static const int kButtons[kMappedButtons] = {19, 18, 20, 17, 6, 3, 1, 2, 8, 5, 0, -1};
    static const int kSwitchButtons[kMappedButtons] = {18, 19, 17, 20, 6, 3, 1, 2, 8, 5, 0, 27};
    uint32_t buttons = record.Word(76);
    for (int bit = 0; bit < kMappedButtons; ++bit) {
        if (!(buttons & (1u << bit))) continue;
        if (!press) {
            ReleaseButtonInput(bit);
            continue;
        }
        int input = console == 5 ? kSwitchButtons[bit] : kButtons[bit];
        if (bit == 11 && console == 3) input = 27;
        if (input < 0) continue;
        if (g_ButtonInput[bit] != input) ReleaseButtonInput(bit);
        g_ButtonInput[bit] = static_cast<int8_t>(input);
        g_Held[input] = 100;
    }
    uint32_t pov = record.Word(80);
    if (press) {
        static const int kPov[8][2] = {{13, -1}, {13, 16}, {16, -1}, {14, 16}, {14, -1}, {14, 15}, {15, -1}, {13, 15}};
        if (pov >= 1 && pov <= 36000) {
            for (int input : kPov[(pov - 1) / 4500])
                if (input >= 0) g_Held[input] = 100;
        }
    } else if (pov != 0) {
        for (int input = 13; input <= 16; ++input) g_Held[input] = 0;
    }
}

bool SendJoystickToTitanOne(const JoyRecord* record, bool press, bool release) {
    EnterCriticalSection(&g_DeviceLock);
    bool written = false;
    TitanOneReport report;
    memset(&report, 0, sizeof(report));
    if (g_Read && g_Write && record && record->Kind() > 20 && g_Read(&report)) {
        int console = DetectTitanOneConsoleType(&report);
        int8_t out[kOutputs];
        if (press) {
            ApplyPass(*record, true, console);
            MergeOutputs(report, out);
            written |= g_Write(out) != 0;
        }
        if (press && release) Sleep(50);
        if (release) {
            ApplyPass(*record, false, console);
            MergeOutputs(report, out);
            written |= g_Write(out) != 0;
        }
    }
    LeaveCriticalSection(&g_DeviceLock);
    return written;
}

// Frees the library and forgets its functions; the caller holds the device
// lock, so no device call of the other thread runs into a freed library.
void ForgetLibrary() {
    if (g_Library) FreeLibrary(g_Library);
    g_Library = nullptr;
    g_Load = nullptr;
    g_Unload = nullptr;
    g_IsConnected = nullptr;
    g_Read = nullptr;
    g_Write = nullptr;
}

void ResetTitanOne() {
    EnterCriticalSection(&g_DeviceLock);
    // The held values go first: an input the release pass does not map on
    // the present console (one pressed on another console) is written as 0
    // too, merged with the physical controller.
    ForgetHeldInputs();
    JoyRecord neutral;
    memset(&neutral, 0, sizeof(neutral));
    neutral.bytes[0] = 21;
    const int32_t full = 32768;
    for (int offset : {16, 20, 24, 28, 32, 36}) memcpy(neutral.bytes + offset, &full, 4);
    const uint32_t all = 0xFFFFFFFFu;
    memcpy(neutral.bytes + 76, &all, 4);
    memcpy(neutral.bytes + 80, &all, 4);
    SendJoystickToTitanOne(&neutral, false, true);
    if (g_Library && g_Unload) g_Unload();
    ForgetLibrary();
    LeaveCriticalSection(&g_DeviceLock);
}

bool WaitForDevice() {
    for (int i = 0; i < 100; ++i) {
        Sleep(10);
        if (g_IsConnected && g_IsConnected()) return true;
    }
    return false;
}

LRESULT OnCheck(HWND window, WPARAM reconnect) {
    LRESULT answer = 0;
    EnterCriticalSection(&g_DeviceLock);
    if (g_Library && g_IsConnected && g_IsConnected()) {
        if (!reconnect) {
            answer = 1;
        } else if (g_Unload && g_Load) {
            g_Unload();
            if (g_Load()) {
                if (WaitForDevice()) answer = 1;
                else ResetTitanOne();
            } else {
                // The library is unloaded now: nothing may call it again
                // (the main loop would until the window closes), and the
                // exit's reset must not unload it a second time.
                ForgetHeldInputs();
                ForgetLibrary();
            }
        } else {
            answer = 1;
        }
    } else if (g_Library) {
        ResetTitanOne();
    }
    LeaveCriticalSection(&g_DeviceLock);
    // Posted, not sent: the main program gets its answer before the window goes.
    if (!answer) PostMessageW(window, WM_CLOSE, 0, 0);
    return answer;
}

LRESULT CALLBACK TitanOneWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            SetTimer(window, 1, 1000, nullptr);
            return 0;
        case WM_TIMER: {
            KillTimer(window, wParam);
            HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Tavimo");
            if (mutex) {
                CloseHandle(mutex);
                SetTimer(window, 1, 1000, nullptr);
            } else {
                SendMessageW(window, WM_CLOSE, 0, 0);
            }
            return 0;
        }
        case WM_TITANONE_CHECK:
            return OnCheck(window, wParam);
        case WM_TITANONE_CONSOLE:
            return DetectTitanOneConsoleType(nullptr);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI TitanOneWindowThread(void* instanceArg) {
    HINSTANCE instance = static_cast<HINSTANCE>(instanceArg);
    DWORD code = 1;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TitanOneWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(102));
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(103));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExW(&wc) &&
        CreateWindowExW(0, kWindowClass, kWindowTitle, WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, nullptr, nullptr, instance, nullptr)) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        code = static_cast<DWORD>(msg.wParam);
    }
    InterlockedExchange(&g_StopFlag, 1);
    return code;
}

void OpenJoyMap() {
    if (g_JoyMap) return;
    g_JoyMap = OpenFileMappingW(FILE_MAP_READ, FALSE, kJoyMapName);
    if (!g_JoyMap) return;
    g_JoyView = static_cast<const uint8_t*>(MapViewOfFile(g_JoyMap, FILE_MAP_READ, 0, 0, kRecordSize));
    if (!g_JoyView) {
        CloseHandle(g_JoyMap);
        g_JoyMap = nullptr;
    }
}

void PassThrough() {
    EnterCriticalSection(&g_DeviceLock);
    TitanOneReport report;
    memset(&report, 0, sizeof(report));
    if (g_Read && g_Write && g_Read(&report)) {
        int8_t out[kOutputs];
        MergeOutputs(report, out);
        g_Write(out);
    }
    LeaveCriticalSection(&g_DeviceLock);
}

// The device library from this program's own folder, by full path, with its
// dependencies from there and System32: this program runs elevated when the
// main program does, and a copy in the current folder or on PATH is anybody's.
HMODULE LoadDeviceLibrary() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = length && length < MAX_PATH ? wcsrchr(path, L'\\') : nullptr;
    if (!slash || wcscpy_s(slash + 1, MAX_PATH - (slash + 1 - path), L"gcdapi.dll") != 0) return nullptr;
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)   // a loader without the search flags
        module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}

int TitanOneHelperMain(HINSTANCE instance) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Tavimo T1");
    if (!mutex) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return 0;
    }
    InitializeCriticalSection(&g_DeviceLock);
    g_Library = LoadDeviceLibrary();
    if (!g_Library) {
        CloseHandle(mutex);
        return 0;
    }
    Bind(g_Load, "gcdapi_Load");
    Bind(g_Unload, "gcdapi_Unload");
    Bind(g_IsConnected, "gcapi_IsConnected");
    Bind(g_Read, "gcapi_Read");
    Bind(g_Write, "gcapi_Write");
    if (!g_Load || !g_Unload || !g_IsConnected || !g_Read || !g_Write || !g_Load() || !WaitForDevice()) {
        ResetTitanOne();
        CloseHandle(mutex);
        return 0;
    }
    HANDLE thread = CreateThread(nullptr, 0, TitanOneWindowThread, instance, 0, nullptr);
    if (!thread) {
        ResetTitanOne();
        CloseHandle(mutex);
        return 1;
    }
    OpenJoyMap();
    uint64_t lastStamp = 0;
    LoopPace pace;
    StartLoopPace(&pace);
    while (!g_StopFlag) {
        WaitLoopPace(pace);
        JoyRecord record;
        memset(&record, 0, sizeof(record));
        if (!g_JoyView) OpenJoyMap();
        if (g_JoyView && CopyJoyMapRecord(g_JoyView, record.bytes)) {
            if (record.Stamp() != lastStamp) {
                g_ConsoleOverride = record.Int(96);
                uint32_t flags = record.Word(84);
                bool sent = SendJoystickToTitanOne(&record, flags & 1, flags & 2);
                lastStamp = record.Stamp();
                if (sent) continue;
            }
        }
        PassThrough();
    }
    StopLoopPace(&pace);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    if (g_JoyView) UnmapViewOfFile(g_JoyView);
    if (g_JoyMap) CloseHandle(g_JoyMap);
    g_JoyView = nullptr;
    g_JoyMap = nullptr;
    ResetTitanOne();
    CloseHandle(mutex);
    return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    RestrictDllSearch();
    return TitanOneHelperMain(instance);
}
