// The main program's side of the Titan One link: the shared record the module
// reads, the module's start and stop, and the two queries it answers.
#include "actions/actions.h"
#include "actions/held_flag.h"
#include <shellapi.h>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include "mainwindow/mainwindow.h"

JoyMapStoredHook g_JoyMapStoredTestHook = nullptr;

namespace {

const wchar_t kJoyMapName[] = L"Tavimo Joy Map";
const wchar_t kModuleClass[] = L"Tavimo T1";
const wchar_t kModuleTitle[] = L"Tavimo module for Titan One";

// The write lock lives for the whole process: output threads may still write
// after the link stops, and the view is unmapped only while holding it.
CRITICAL_SECTION& JoyMapLock() {
    static CRITICAL_SECTION lock;
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, [](PINIT_ONCE, void*, void**) -> BOOL {
        InitializeCriticalSection(&lock);
        return TRUE;
    }, nullptr, nullptr);
    return lock;
}

HANDLE g_JoyMapHandle = nullptr;
JoyMapRecord* g_JoyMapView = nullptr;
int g_LastTitanOneConsole = T1_XBOXONE;
ULONGLONG g_LastConsoleQuery = 0;
bool g_ConsoleQueried = false;
// A send found no module while its thread held the held-output turn.
thread_local bool t_HelperWanted = false;

HWND FindModuleWindow() { return FindWindowW(kModuleClass, kModuleTitle); }

// The module answers on its window thread, which waits for a device call that
// a driver can hang: this program's window thread waits only so long for it.
constexpr UINT kModuleAnswerLimitMs = 5000;

// The module's answer; 0 (not connected, no console) when it gives none in time.
LRESULT AskModule(HWND window, UINT message, WPARAM wParam) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, kModuleAnswerLimitMs, &answer)) return 0;
    return static_cast<LRESULT>(answer);
}

// Creates the mapping and view once; the caller holds the lock.
bool CreateJoyMapLocked() {
    if (!g_JoyMapHandle) {
        g_JoyMapHandle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JoyMapRecord),
                                            kJoyMapName);
        if (!g_JoyMapHandle) return false;
    }
    if (!g_JoyMapView) {
        g_JoyMapView = static_cast<JoyMapRecord*>(MapViewOfFile(g_JoyMapHandle, FILE_MAP_WRITE, 0, 0,
                                                                sizeof(JoyMapRecord)));
        if (!g_JoyMapView) {
            CloseHandle(g_JoyMapHandle);
            g_JoyMapHandle = nullptr;
            return false;
        }
    }
    return true;
}

}  // namespace

int g_T1Output = 0;
HINSTANCE(WINAPI* g_StartHelperProgram)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) = ShellExecuteW;

bool TitanOneHelperFolder(const wchar_t* ownPath, wchar_t out[MAX_PATH]) {
    if (!ownPath || !out) return false;
    wchar_t upper[MAX_PATH];
    size_t length = wcsnlen(ownPath, MAX_PATH);
    if (length >= MAX_PATH) return false;
    for (size_t i = 0; i <= length; ++i) upper[i] = towupper(ownPath[i]);
    wchar_t path[MAX_PATH];
    const wchar_t marker[] = L"\\PROGRAM FILES\\";
    const wchar_t* found = wcsstr(upper, marker);
    if (found) {
        size_t head = (found - upper) + wcslen(L"\\PROGRAM FILES");
        if (length + 6 >= MAX_PATH) return false;
        wmemcpy(path, upper, head);
        wmemcpy(path + head, L" (X86)", 6);
        wmemcpy(path + head + 6, upper + head, length - head + 1);
    } else {
        wmemcpy(path, upper, length + 1);
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) {
        out[0] = 0;
        return true;
    }
    *slash = 0;
    wmemcpy(out, path, wcslen(path) + 1);
    return true;
}

bool InitTitanOneLink() {
    JoyMapLock();
    return StartTitanOneHelper();
}

bool StartTitanOneHelper() {
    CRITICAL_SECTION& lock = JoyMapLock();
    EnterCriticalSection(&lock);
    bool mapped = CreateJoyMapLocked();
    LeaveCriticalSection(&lock);
    if (!mapped || FindModuleWindow()) return false;

    wchar_t own[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t folder[MAX_PATH];
    if (!TitanOneHelperFolder(own, folder)) return false;
    wchar_t file[MAX_PATH + 16];
    _snwprintf(file, MAX_PATH + 15, L"%ls%lstqt1.exe", folder, folder[0] ? L"\\" : L"");
    file[MAX_PATH + 15] = 0;
    HINSTANCE result = g_StartHelperProgram(nullptr, L"open", file, nullptr, folder[0] ? folder : nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void StartTitanOneHelperIfWanted() {
    if (!t_HelperWanted) return;
    t_HelperWanted = false;
    StartTitanOneHelper();
}

bool IsTitanOneHelperRunning() { return FindModuleWindow() != nullptr; }

bool CheckTitanOneConnection(bool reconnect) {
    HWND window = FindModuleWindow();
    if (window && AskModule(window, WM_TITANONE_CHECK, reconnect ? 1 : 0) != 0) return true;
    StopTitanOneHelper(false);
    return false;
}

int GetTitanOneConsoleType() {
    if (g_T1Output >= T1_PS3 && g_T1Output <= T1_SWITCH) {
        g_LastTitanOneConsole = g_T1Output;
        return g_T1Output;
    }
    ULONGLONG now = GetTickCount64();
    if (!g_ConsoleQueried || now - g_LastConsoleQuery >= 1000) {
        g_ConsoleQueried = true;
        g_LastConsoleQuery = now;
        if (HWND window = FindModuleWindow()) {
            LRESULT answer = AskModule(window, WM_TITANONE_CONSOLE, 0);
            if (answer >= T1_PS3 && answer <= T1_SWITCH) g_LastTitanOneConsole = static_cast<int>(answer);
        }
    }
    return g_LastTitanOneConsole;
}

bool StopTitanOneHelper(bool waitForExit) {
    if (HWND window = FindModuleWindow()) {
        DWORD pid = 0;
        if (waitForExit) GetWindowThreadProcessId(window, &pid);
        AskModule(window, WM_CLOSE, 0);
        for (int i = 0; pid && i < 300; ++i) {
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            if (!process) break;
            // An ended process can still be opened while a handle to it lives:
            // its exit code tells.
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(process, &code);
            CloseHandle(process);
            if (code != STILL_ACTIVE) break;
            Sleep(10);
        }
    }
    CRITICAL_SECTION& lock = JoyMapLock();
    EnterCriticalSection(&lock);
    bool unmapped = !g_JoyMapView || UnmapViewOfFile(g_JoyMapView);
    g_JoyMapView = nullptr;
    bool closed = !g_JoyMapHandle || CloseHandle(g_JoyMapHandle);
    g_JoyMapHandle = nullptr;
    LeaveCriticalSection(&lock);
    return unmapped && closed;
}

void BuildJoyMapRecord(const VirtualPadOutput* output, bool press, bool release, uint64_t stamp, int console,
                       JoyMapRecord* record) {
    memcpy(record->head, output, sizeof(record->head));
    // Only the flags go into this field: a hat value there would read as a
    // press or release of its own.
    record->flags = (press ? uint32_t{JOYMAP_PRESS} : 0u) | (release ? uint32_t{JOYMAP_RELEASE} : 0u);
    record->stamp = stamp;
    record->console = console;
    record->buttons65 = output->buttonsHigh[1];
    record->buttons97 = output->buttonsHigh[2];
}

void StoreJoyMapRecord(JoyMapRecord* view, const JoyMapRecord& record) {
    if (!view) return;
    // The view is page-aligned: the stamp at +88 is one aligned 8-byte
    // field, stored whole (also by the 32-bit build).
    uint8_t* base = reinterpret_cast<uint8_t*>(view);
    volatile LONG64* stamp = reinterpret_cast<volatile LONG64*>(base + offsetof(JoyMapRecord, stamp));
    const int stampFirst = static_cast<int>(offsetof(JoyMapRecord, stamp)) / 4;
    uint32_t words[sizeof(JoyMapRecord) / 4];
    memcpy(words, &record, sizeof(words));
    // No stamp while the elements change, and the new stamp only after all
    // of them: the module never takes new flags with old elements.
    InterlockedExchange64(stamp, 0);
    volatile uint32_t* target = reinterpret_cast<volatile uint32_t*>(base);
    for (int i = 0; i < static_cast<int>(sizeof(words) / 4); ++i)
        if (i != stampFirst && i != stampFirst + 1) target[i] = words[i];
    InterlockedExchange64(stamp, static_cast<LONG64>(record.stamp));
}

bool WriteJoyMapRecord(const VirtualPadOutput* output, bool press, bool release) {
    if (!output) return false;
    CRITICAL_SECTION& lock = JoyMapLock();
    EnterCriticalSection(&lock);
    if (!g_JoyMapView) {
        HANDLE existing = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kJoyMapName);
        if (existing) {
            void* view = MapViewOfFile(existing, FILE_MAP_WRITE, 0, 0, sizeof(JoyMapRecord));
            if (view) {
                g_JoyMapHandle = existing;
                g_JoyMapView = static_cast<JoyMapRecord*>(view);
            } else {
                CloseHandle(existing);
            }
        }
    }
    if (!g_JoyMapView) {
        LeaveCriticalSection(&lock);
        // Within a held-output turn the start waits for the turn's end: the
        // record goes to a mapping of our own meanwhile, which the module
        // opens and reads as it starts.
        if (HoldsHeldOutputTurn())
            t_HelperWanted = true;
        else
            StartTitanOneHelper();
        EnterCriticalSection(&lock);
    }
    // A stop on another thread may have taken the view again meanwhile: the
    // record still goes out, through a mapping of our own.
    if (!g_JoyMapView && !CreateJoyMapLocked()) {
        LeaveCriticalSection(&lock);
        return false;
    }
    ULONGLONG now = GetTickCount64();
    uint64_t previous = g_JoyMapView->stamp;
    if (now < 66 || now - previous < 66 || now < previous) {
        Sleep(66);
        now = GetTickCount64();
        // The tick count may trail the time slept (Wine updates it late on a
        // loaded machine): the stamps a reader compares stay 66 ms apart too.
        while (now >= previous && now - previous < 66) {
            Sleep(static_cast<DWORD>(66 - (now - previous)));
            now = GetTickCount64();
        }
    }
    // The tick counter moves in steps of up to 16 ms on Windows: the
    // performance counter keeps this process's own writes truly 66 ms apart.
    static LARGE_INTEGER lastWrite = {};
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    if (lastWrite.QuadPart) {
        LONGLONG elapsedMs = (counter.QuadPart - lastWrite.QuadPart) * 1000 / frequency.QuadPart;
        if (elapsedMs >= 0 && elapsedMs < 66) {
            Sleep(static_cast<DWORD>(66 - elapsedMs + 1));
            now = GetTickCount64();
        }
    }
    JoyMapRecord record;
    BuildJoyMapRecord(output, press, release, now, g_T1Output, &record);
    StoreJoyMapRecord(g_JoyMapView, record);
    if (g_JoyMapStoredTestHook) g_JoyMapStoredTestHook(record);
    QueryPerformanceCounter(&lastWrite);
    if (press && release) Sleep(50);
    LeaveCriticalSection(&lock);
    return true;
}
