// tqjab's life: the start rules (x86 relaunch, never elevated, one instance,
// the bridge), the hidden window whose thread serves the bridge and watches the
// main program, and the sampling loop that publishes the element under the
// cursor into "Tavimo JAB Map" every millisecond.
#include "jab/jab_internal.h"
#include "shared/loop_pace.h"
#include "shared/shared.h"
#include <shellapi.h>
#include <atomic>
#include <cwchar>
#include <cwctype>

namespace {

const wchar_t kWindowClass[] = L"Tavimo JAB";
const wchar_t kWindowTitle[] = L"Tavimo module for Java Access Bridge";
const wchar_t kMapName[] = L"Tavimo JAB Map";
const UINT_PTR kWatchdogTimer = 1;
const UINT kWatchdogMs = 1000;

std::atomic<bool> g_StopFlag{false};
// Written by the window thread before it signals g_Ready, read by the
// sampling loop only after that.
HANDLE g_Map = nullptr;
JabSharedBlock* g_View = nullptr;
HANDLE g_Ready = nullptr;
DWORD g_WindowExitCode = 0;

LRESULT OnWatchdogTimer(HWND window) {
    KillTimer(window, kWatchdogTimer);
    HANDLE mainMutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Tavimo");
    if (mainMutex) {
        CloseHandle(mainMutex);
        SetTimer(window, kWatchdogTimer, kWatchdogMs, nullptr);
    } else {
        // The main program has ended: nobody reads the block any more.
        SendMessageW(window, WM_CLOSE, 0, 0);
    }
    return 0;
}

LRESULT CALLBACK JabWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            SetTimer(window, kWatchdogTimer, kWatchdogMs, nullptr);
            return 0;
        case WM_TIMER:
            if (wParam == kWatchdogTimer) return OnWatchdogTimer(window);
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void OpenSharedBlock() {
    HANDLE map = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kMapName);
    if (!map) return;
    void* view = MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, sizeof(JabSharedBlock));
    if (!view) {
        // Without a view the module simply publishes nothing.
        CloseHandle(map);
        return;
    }
    g_Map = map;
    g_View = static_cast<JabSharedBlock*>(view);
}

DWORD WINAPI JabWindowThread(void*) {
    DWORD exitCode = 1;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = JabWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(102), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    HWND window = nullptr;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window) {
        // The bridge talks to the Java virtual machines through this thread's
        // messages: it must start here, before the loop.
        if (g_Bridge.library) g_Bridge.Windows_run();
        OpenSharedBlock();
        SetEvent(g_Ready);
        MSG msg;
        BOOL got;
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        exitCode = got == -1 ? 1 : static_cast<DWORD>(msg.wParam);
    }
    g_WindowExitCode = exitCode;
    g_StopFlag = true;
    SetEvent(g_Ready);
    return exitCode;
}

bool IsJavaWindowClass(const wchar_t* name) {
    return wcscmp(name, L"SunAwtFrame") == 0 || wcscmp(name, L"SunAwtDialog") == 0;
}

// One pass: the element under the physical cursor, or a zero block.
void SamplePass() {
    JabSharedBlock block = {};
    POINT point;
    if (GetPhysicalCursorPos(&point)) {
        HWND window = WindowFromPhysicalPoint(point);
        wchar_t className[260];
        if (window && RealGetWindowClassW(window, className, 260) && IsJavaWindowClass(className))
            DescribeJavaElementAt(window, point, &block);
    }
    if (g_View) memcpy(g_View, &block, sizeof(block));
}

// Starts the x86 build when only a 32-bit bridge is present (32-bit Java) and
// this program lies under "\Program Files\". True when it started.
bool RelaunchAsX86(const wchar_t* javaHome) {
#ifdef _WIN64
    wchar_t found[MAX_PATH];
    if (FindAccessBridge64(javaHome, found, MAX_PATH) || !FindAccessBridge32(javaHome, found, MAX_PATH)) return false;
    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (!n || n >= MAX_PATH) return false;
    wchar_t target[MAX_PATH];
    wchar_t parameters[MAX_PATH + 3];
    if (!BuildX86RelaunchPath(module, target, MAX_PATH) ||
        !BuildRelaunchParameters(javaHome, parameters, MAX_PATH + 3))
        return false;
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, target);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash) *slash = 0;
    else if (!GetCurrentDirectoryW(MAX_PATH, folder)) folder[0] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", target, parameters, folder[0] ? folder : nullptr, show);
    return reinterpret_cast<INT_PTR>(result) > 32;
#else
    (void)javaHome;
    return false;
#endif
}

}  // namespace

bool BuildX86RelaunchPath(const wchar_t* modulePath, wchar_t* out, size_t outCount) {
    if (!modulePath || !out) return false;
    static const wchar_t kFolder[] = L"\\PROGRAM FILES\\";
    const size_t folderLength = wcslen(kFolder);
    size_t length = wcslen(modulePath);
    for (size_t i = 0; i + folderLength <= length; ++i) {
        size_t k = 0;
        while (k < folderLength && towupper(modulePath[i + k]) == kFolder[k]) ++k;
        if (k < folderLength) continue;
        // " (X86)" goes after "\Program Files", before its closing backslash.
        size_t head = i + folderLength - 1;
        static const wchar_t kSuffix[] = L" (X86)";
        size_t needed = length + wcslen(kSuffix) + 1;
        if (needed > outCount) return false;
        wmemcpy(out, modulePath, head);
        wmemcpy(out + head, kSuffix, wcslen(kSuffix));
        wcscpy_s(out + head + wcslen(kSuffix), outCount - head - wcslen(kSuffix), modulePath + head);
        return true;
    }
    return false;
}

bool BuildRelaunchParameters(const wchar_t* javaHome, wchar_t* out, size_t outCount) {
    if (!out) return false;
    const wchar_t* home = javaHome ? javaHome : L"";
    size_t length = wcslen(home);
    if (length + 3 > outCount) return false;
    out[0] = L'"';
    wmemcpy(out + 1, home, length);
    out[length + 1] = L'"';
    out[length + 2] = 0;
    return true;
}

void RunSamplingLoop(const std::atomic<bool>& stop) {
    // A plain Sleep(1) would last a scheduler tick in this windowless
    // process: the element published would be up to about 16 ms old.
    LoopPace pace;
    StartLoopPace(&pace);
    while (!stop) {
        WaitLoopPace(pace);
        SamplePass();
    }
    StopLoopPace(&pace);
}

int JabHelperMain(const wchar_t* javaHome) {
    const wchar_t* home = javaHome ? javaHome : L"";
    if (RelaunchAsX86(home)) return 0;
    // The module never runs elevated: the bridge answers through window
    // messages, which unelevated Java programs cannot send to an elevated
    // process (the main program starts it through the desktop shell).
    if (IsUserAdministrator()) return 0;
    HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, L"Tavimo JAB");
    if (!instanceMutex) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(instanceMutex);
        return 0;
    }
    if (!LoadAccessBridge(home)) {
        CloseHandle(instanceMutex);
        return 0;
    }
    g_Ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = g_Ready ? CreateThread(nullptr, 0, JabWindowThread, nullptr, 0, nullptr) : nullptr;
    if (!thread) {
        if (g_Ready) CloseHandle(g_Ready);
        FreeAccessBridge();
        CloseHandle(instanceMutex);
        return 1;
    }
    // Sampling starts once Windows_run has returned and the mapping is open.
    WaitForSingleObject(g_Ready, INFINITE);
    RunSamplingLoop(g_StopFlag);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(g_Ready);
    g_Ready = nullptr;
    if (g_View) {
        static const JabSharedBlock kZero = {};
        memcpy(g_View, &kZero, sizeof(kZero));
        UnmapViewOfFile(g_View);
        g_View = nullptr;
    }
    if (g_Map) CloseHandle(g_Map);
    g_Map = nullptr;
    FreeAccessBridge();
    CloseHandle(instanceMutex);
    return static_cast<int>(g_WindowExitCode);
}
