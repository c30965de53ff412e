// wWinMain: chooses the instance mode, prepares the process, runs the thread
// set and the tracker connect loop, and tears everything down again (or starts
// over inside the same process on a restart request).
#include "frame/app/process.h"
#include "frame/app/restart_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "shared/dll_search.h"
#include "shared/services.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <shellapi.h>
#include <uxtheme.h>
#include <cwchar>
#include <cwctype>

HANDLE g_InstanceMutex = nullptr;

namespace {
// g_InstanceMutex is "Tavimo UAP": this instance has launched its elevated copy.
bool g_HandedOver = false;

// "Tavimo", or "Tavimo <suffix>".
void InstanceMutexName(const wchar_t* suffix, wchar_t name[64]) {
    if (suffix)
        swprintf(name, 64, L"%ls %ls", kProductName, suffix);
    else
        wcscpy_s(name, 64, kProductName);
}
}  // namespace
ShutdownStepHook g_ShutdownStepTestHook = nullptr;
ShutdownStepHook g_StartupStepTestHook = nullptr;

void StartupStep(const char* step) {
    if (ShutdownStepHook hook = g_StartupStepTestHook) hook(step);
}

namespace {

HANDLE g_TrackerlessThread = nullptr;

// Set once the UI thread has made its start-up windows, reset before each UI
// thread starts (see WaitForUiStartupWindows); made at first use.
HANDLE UiStartupWindowsMade() {
    static const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return made;
}

void ShutdownStep(const char* step) {
    if (ShutdownStepHook hook = g_ShutdownStepTestHook) hook(step);
}


void JoinAndClose(HANDLE& thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}

bool HasArgument(int argc, wchar_t** argv, const wchar_t* wanted) {
    for (int i = 1; i < argc; ++i)
        if (_wcsicmp(argv[i], wanted) == 0) return true;
    return false;
}

// Asked before anything else is set up: an old Tobii EyeX engine without the
// newer configuration program only talks to 32-bit clients, so the x86 copy of
// the program runs in this one's place.
bool RelaunchAsX86(int showCommand) {
    wchar_t engine[MAX_PATH];
    if (!GetTobiiEngineFolder(engine)) return false;
    if (wcscat_s(engine, L"Tobii.EyeX.Engine.exe") != 0) return false;
    if (GetFileAttributesW(engine) == INVALID_FILE_ATTRIBUTES) return false;
    wchar_t configuration[MAX_PATH];
    if (FindTobiiConfiguration(configuration)) return false;

    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t upper[MAX_PATH];
    wcscpy_s(upper, self);
    for (wchar_t* c = upper; *c; ++c) *c = static_cast<wchar_t>(towupper(*c));
    const wchar_t* marker = wcsstr(upper, L"\\PROGRAM FILES\\");
    if (!marker) return false;
    size_t insertAt = static_cast<size_t>(marker - upper) + wcslen(L"\\PROGRAM FILES");
    wchar_t x86[MAX_PATH];
    if (swprintf(x86, MAX_PATH, L"%.*ls (X86)%ls", static_cast<int>(insertAt), self, self + insertAt) < 0)
        return false;
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, x86);
    wchar_t* slash = wcsrchr(folder, L'\\');
    const wchar_t* workingFolder = nullptr;
    if (slash) {
        *slash = 0;
        workingFolder = folder;
    }
    wchar_t parameters[64];
    const wchar_t* args = nullptr;
    if (g_RestartCode >= 0) {
        // The whole command line as Windows reports it, own path included:
        // the x86 copy walks it as this one would, passing over words it does
        // not know.
        args = GetCommandLineW();
    } else if (g_RestartCode == -2) {
        swprintf(parameters, 64, L"/SETTINGS %d", 12);
        args = parameters;
    }
    HINSTANCE result = ShellExecuteW(nullptr, L"open", x86, args, workingFolder, showCommand);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// The taskbar tells the user's desktop from the secure desktop and the
// sign-in screen, where an instance runs in a mode of its own.
bool IsTaskbarPresent() {
    APPBARDATA data;
    ZeroMemory(&data, sizeof(data));
    data.cbSize = sizeof(data);
    UINT_PTR result = SHAppBarMessage(ABM_GETTASKBARPOS, &data);
    return result != 0 && data.uEdge != 0xFFFFFFFFu;
}

// Takes the named mutex; on failure shows what a user must know and tells the
// caller to end.
bool TakeInstanceMutexOrExit(const wchar_t* suffix) {
    DWORD code = CreateInstanceMutex(suffix);
    if (g_InstanceMutex) return true;
    if (code != ERROR_ALREADY_EXISTS) ShowErrorMessage(nullptr, nullptr, code);
    return false;
}

bool HandOverMutexExists() { return InstanceMutexExists(L"UAP"); }

// How long an elevated start waits for an instance handing over to it to let
// go of "Tavimo": that instance does so as soon as its launch returns, which
// on a busy machine may come after the new process has started.
constexpr int kHandOverPasses = 1200;
constexpr DWORD kHandOverPassMs = 50;

// Takes "Tavimo" for a start on the user's desktop, with the same exits.
// While an instance hands over to its elevated copy ("Tavimo UAP" exists) an
// administrator start is that copy: it waits for "Tavimo". Any other start
// then ends silently, also in the moment "Tavimo" is free.
bool TakeNormalInstanceMutexOrExit() {
    const bool administrator = IsUserAdministrator();
    for (int pass = 0;; ++pass) {
        DWORD code = CreateInstanceMutex(nullptr);
        const bool handingOver = HandOverMutexExists();
        if (g_InstanceMutex) {
            if (!handingOver || administrator) return true;
            CloseInstanceMutex();
            return false;
        }
        if (code != ERROR_ALREADY_EXISTS) {
            ShowErrorMessage(nullptr, nullptr, code);
            return false;
        }
        if (!handingOver || !administrator || pass >= kHandOverPasses) return false;
        Sleep(kHandOverPassMs);
    }
}

// Before an instance that handed over lets go of "Tavimo UAP": waits until its
// elevated copy holds "Tavimo", so that no start in between finds the program
// unguarded. Bounded: a copy that never comes must not keep this process.
void AwaitElevatedCopy() {
    for (int pass = 0; pass < kHandOverPasses && !InstanceMutexExists(nullptr); ++pass) Sleep(kHandOverPassMs);
}

void StartTobiiServicesIfStopped() {
    static const wchar_t* const kServices[] = {L"Tobii Service", L"TobiiIS4LTOBIIPERIPHERAL",
                                               L"TobiiIS5LEYETRACKER5", L"TobiiIS5LARGEPCEYE5"};
    // Without a Tobii tracker none of them is installed: the Control Manager
    // would only answer that it cannot open them, while the bar is being built.
    constexpr size_t kCount = sizeof(kServices) / sizeof(kServices[0]);
    bool installed[kCount];
    bool anyInstalled = false;
    for (size_t i = 0; i < kCount; ++i) anyInstalled |= installed[i] = ServiceMayBeInstalled(kServices[i]);
    if (!anyInstalled) return;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, 0);
    if (!manager) return;
    for (size_t i = 0; i < kCount; ++i) {
        if (!installed[i]) continue;
        SC_HANDLE service = OpenServiceW(manager, kServices[i], SERVICE_QUERY_STATUS | SERVICE_START);
        if (!service) continue;
        SERVICE_STATUS status;
        if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_START_PENDING &&
            status.dwCurrentState != SERVICE_RUNNING) {
            EnableTobiiEyeTracking();
            StartServiceW(service, 0, nullptr);
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

BOOL CALLBACK CancelDialogProc(HWND window, LPARAM) {
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    wchar_t className[16];
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || !GetClassNameW(window, className, 16) ||
        wcscmp(className, L"#32770") != 0)
        return TRUE;
    if (thread == GetCurrentThreadId()) {
        const bool sheet = PropSheet_GetCurrentPageHwnd(window) != nullptr;
        EndDialog(window, IDCANCEL);
        if (sheet) DestroyWindow(window);
    } else {
        // A box of another thread (an error box of the start-up or a tracker
        // thread, the UI Automation notice) ends on its own thread: ending it
        // from here would work across threads, and the thread that shows it
        // would stay in it, holding up the exit, until someone answered.
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

// The main window is gone: every open dialog and box of the program ends, as
// Cancel would end it. Boxes that open from now on end at once (error_box.cpp).
void CancelOwnDialogs() { EnumWindows(CancelDialogProc, 0); }

struct ThreadSet {
    HANDLE ui = nullptr;
    HANDLE supervisor = nullptr;
    HANDLE controller = nullptr;
};

HANDLE StartThread(LPTHREAD_START_ROUTINE procedure, void* argument) {
    return CreateThread(nullptr, 0, procedure, argument, 0, nullptr);
}

// Creates (or opens) a named mutex of the instance, not owned; *code is the
// last-error value of the creation. A later start without elevation, a copy
// elevated with another account's credentials, and the helpers that watch for
// this instance's end must all be able to wait on it: the token's default
// rights name only this account and the system.
HANDLE CreateSharedMutex(const wchar_t* name, DWORD* code) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    MakeSharedObjectSecurity(MUTEX_ALL_ACCESS, SYNCHRONIZE, &descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HANDLE mutex = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, name);
    *code = GetLastError();
    if (descriptor) LocalFree(descriptor);
    return mutex;
}

}  // namespace

DWORD CreateInstanceMutex(const wchar_t* suffix) {
    CloseInstanceMutex();
    wchar_t name[64];
    InstanceMutexName(suffix, name);
    DWORD code = 0;
    HANDLE mutex = CreateSharedMutex(name, &code);
    if (mutex && code == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return code;
    }
    if (!mutex && code == ERROR_ACCESS_DENIED) {
        // An instance running elevated, or of another account, made it: its
        // rights let this start only wait on it. It exists all the same.
        HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, name);
        if (existing) {
            CloseHandle(existing);
            return ERROR_ALREADY_EXISTS;
        }
    }
    if (!mutex) return code ? code : ERROR_INVALID_HANDLE;
    g_InstanceMutex = mutex;
    return code;
}

void CloseInstanceMutex() {
    if (g_InstanceMutex) {
        CloseHandle(g_InstanceMutex);
        g_InstanceMutex = nullptr;
    }
    g_HandedOver = false;
}

INT_PTR HandOverToElevatedCopy(const wchar_t* parameters, bool inOwnFolder, void (*letGo)()) {
    wchar_t name[64];
    InstanceMutexName(L"UAP", name);
    DWORD code = 0;
    HANDLE handOver = CreateSharedMutex(name, &code);
    if (handOver && code == ERROR_ALREADY_EXISTS) {
        // Another instance is handing over right now: its copy is coming.
        CloseHandle(handOver);
        return SE_ERR_SHARE;
    }
    if (!handOver) return SE_ERR_ACCESSDENIED;
    INT_PTR result = LaunchSelf(L"runas", parameters, inOwnFolder);
    if (result <= 32) {
        CloseHandle(handOver);
        return result;
    }
    // The copy waits for "Tavimo": what it must find free goes first.
    if (letGo) letGo();
    CloseInstanceMutex();
    g_InstanceMutex = handOver;
    g_HandedOver = true;
    return result;
}

bool InstanceMutexExists(const wchar_t* suffix) {
    wchar_t name[64];
    InstanceMutexName(suffix, name);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

bool IsSecureDesktopInstanceRunning() { return InstanceMutexExists(L"SD"); }

bool TakeInProcessRestart() {
    if (g_InstanceMode != INSTANCE_NORMAL || g_RestartCode <= 0) return false;
    SetQuitFlag(false);
    g_PauseFlags = 0;
    g_RestartCode = -g_RestartCode;
    return true;
}

void RunLateStartUpStarts() {
    // Neither may keep the program from starting.
    try {
        if (g_InstanceMode == INSTANCE_NORMAL) StartEyeControlWatch();
        StartupStep("eye control watch");
        // The switches may have changed since the program read them.
        StartSpeechRecognitionIfOn();
    } catch (...) {
    }
}

bool StartTrackerlessPointerThread() {
    if (g_TrackerlessThread) {
        if (WaitForSingleObject(g_TrackerlessThread, 0) != WAIT_OBJECT_0) return true;
        JoinAndClose(g_TrackerlessThread);
    }
    g_TrackerlessThread = StartThread(TrackerlessPointerThreadMain, nullptr);
    return g_TrackerlessThread != nullptr;
}

bool WaitForUiStartupWindows() {
    HANDLE made = UiStartupWindowsMade();
    if (!made) return !g_QuitFlag;
    while (WaitForSingleObject(made, 100) == WAIT_TIMEOUT)
        if (g_QuitFlag) return false;
    return !g_QuitFlag;
}

void JoinTrackerlessPointerThread() { JoinAndClose(g_TrackerlessThread); }

bool JoinTrackerlessPointerThreadFor(DWORD timeoutMs) {
    if (!g_TrackerlessThread) return true;
    if (WaitForSingleObject(g_TrackerlessThread, timeoutMs) == WAIT_TIMEOUT) return false;
    CloseHandle(g_TrackerlessThread);
    g_TrackerlessThread = nullptr;
    return true;
}

DWORD WINAPI SupervisorThreadMain(void*) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) return 0;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    RunSupervisor();
    CoUninitialize();
    return 0;
}

DWORD WINAPI GameControllerThreadMain(void*) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    return static_cast<DWORD>(GameControllerThread());
}

DWORD WINAPI TrackerlessPointerThreadMain(void*) { return static_cast<DWORD>(PointerWatcher(false)); }

DWORD WINAPI UiThreadMain(void* argument) {
    UiThreadArgs* args = static_cast<UiThreadArgs*>(argument);
    StartupStep("UI thread begins");
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    StartupStep("UI thread: COM");
    // The combo boxes animate their state changes with buffered paint, which
    // wants its buffers set up on the thread that paints.
    HRESULT bufferedPaint = BufferedPaintInit();
    BOOL created = CreateMainWindow(args->instance, args->showCommand);
    StartupStep("UI thread: CreateMainWindow done");
    if (HANDLE made = UiStartupWindowsMade()) SetEvent(made);
    g_RestartCode = RESTART_NONE;
    MSG message = {};
    if (created) {
        // The pointer watcher learns here that the interface under the point
        // may have changed; this loop delivers the notices.
        StartUiChangeNotices();
        for (;;) {
            BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) break;
            if (got == -1) {
                ShowErrorMessage(nullptr, nullptr, GetLastError());
                break;
            }
            if (!g_SettingsSheet || !PropSheet_IsDialogMessage(g_SettingsSheet, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (g_SettingsSheet && !PropSheet_GetCurrentPageHwnd(g_SettingsSheet)) {
                DestroyWindow(g_SettingsSheet);
                g_SettingsSheet = nullptr;
            }
            // The main window's end posts the quit, but a modal loop it ran
            // in may take that quit for its own end (Wine's loop of a caption
            // drag does): the loop ends with the window all the same.
            if (g_MainWindow && !IsWindow(g_MainWindow)) {
                message.wParam = 0;
                break;
            }
        }
        g_MainWindow = nullptr;
        StopUiChangeNotices();
        ShutdownStep("message loop ended");
        UnregisterClassW(kProductName, args->instance);
        *args->exitCode = static_cast<int>(message.wParam);
    }
    SetQuitFlag(true);
    CancelOwnDialogs();
    ShutdownStep("dialogs cancelled");
    ReleaseSpeechVoice();
    if (SUCCEEDED(bufferedPaint)) BufferedPaintUnInit();
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

namespace {

// The user's desktop: the command line may ask for AT mode, a calibration or
// another profile before this instance takes "Tavimo". False when this run
// ends here, with *result as its exit code.
bool SettleUserDesktopInstance(HINSTANCE instance, int argc, wchar_t** argv, int* result) {
    *result = 0;
    CommandLineRequest request = {false, false, -1};
    if (argc > 1) {
        wchar_t startParams[MAX_PATH];
        ReadStartParams(startParams, MAX_PATH);
        request = WalkCommandLine(argc, argv, startParams, g_RestartCode);
    }
    StartupStep(request.atMode ? "command line: AT mode" : "command line walked");
    if (request.atMode) {
        *result = RunAtMode(instance);
        return false;
    }
    if (request.calibrate) {
        HandleEyeGazeCalibrateLaunch();
        return false;
    }
    bool resolve = g_RestartCode < 0;
    if (request.profile >= 0) {
        int switched = RequestProfileSwitch(request.profile);
        if (switched <= 0) return false;
        resolve = false;
    }
    if (resolve) ResolveSettingsPath();
    StartupStep("command line, settings path");
    if (!TakeNormalInstanceMutexOrExit()) return false;
    StartupStep("instance mutex");
    return true;
}

// Secure desktop or sign-in screen: a companion beside a normal instance, an
// instance alone, or the AT placeholder. False when this run ends here, with
// *result as its exit code.
bool SettleNoTaskbarInstance(HINSTANCE instance, int argc, wchar_t** argv, int* result) {
    *result = 0;
    StartupStep("no taskbar");
    g_InstanceMutex = OpenMutexW(SYNCHRONIZE, FALSE, kProductName);
    if (!g_InstanceMutex) g_InstanceMutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Tavimo UAP");
    NoTaskbarProbes probes = {};
    probes.normalInstanceExists = g_InstanceMutex != nullptr;
    probes.hardwareButtonLaunch = HasArgument(argc, argv, L"/hardwarebuttonlaunch");
    wchar_t configuration[MAX_PATH];
    if (!probes.normalInstanceExists && !probes.hardwareButtonLaunch) {
        probes.configurationReadable = ReadAtConfiguration(HKEY_LOCAL_MACHINE, configuration, MAX_PATH);
        probes.configurationListsUs = probes.configurationReadable && wcsstr(configuration, kAtName);
    }
    probes.waitForLogonScreen = WaitForLogonScreen;
    NoTaskbarOutcome outcome = DecideNoTaskbarMode(probes);
    StartupStep(outcome == NO_TASKBAR_AT_PLACEHOLDER ? "no taskbar: AT placeholder" : "no taskbar: bar");
    if (outcome == NO_TASKBAR_AT_PLACEHOLDER) {
        *result = RunAtMode(instance);
        return false;
    }
    g_InstanceMode = outcome == NO_TASKBAR_ALONE ? INSTANCE_ALONE : INSTANCE_NORMAL;
    if (!TakeInstanceMutexOrExit(L"SD")) return false;
    if (g_InstanceMode == INSTANCE_NORMAL) g_InstanceMode = INSTANCE_COMPANION;
    return true;
}

// Elevated relaunch, once the settings have said it is wanted. True when an
// elevated copy took over: this run ends. A declined prompt or a failed
// launch leaves "Tavimo" held: this instance goes on unelevated.
bool HandOverToElevatedCopyIfWanted() {
    if (g_InstanceMode != INSTANCE_NORMAL || !g_RunAsAdmin || IsUserAdministrator()) return false;
    // The copy connects its own virtual pads at its start: these go
    // once it is launched, before it may start, or its Xbox pad would
    // get the next player number. Declined, they were never let go: a
    // game sees no pad unplugged (a profile switch keeps them across
    // the in-process restart).
    if (HandOverToElevatedCopy(nullptr, false, ReleaseVirtualPads) <= 32) return false;
    AwaitElevatedCopy();
    CloseInstanceMutex();
    return true;
}

// A thread of the set failed to start: the run ends as a failed start would.
void EndAfterThreadStartFailure() {
    DWORD code = GetLastError();
    // The UI thread may still be making the bar: the bar it makes
    // must close too, or it would stay up doing nothing; and the box
    // must not be made while it makes its windows. A UI thread that
    // never started, or that failed to make the bar, has let this
    // wait go already.
    StartupStep("thread start failed: box waits");
    WaitForUiStartupWindows();
    ShowErrorMessage(nullptr, nullptr, code);
    if (g_MainWindow) PostMessageW(g_MainWindow, WM_CLOSE, 0, 0);
    SetQuitFlag(true);
}

// The start-up thread's own work once the set runs: the services, the late
// starts, then the connect loop until the program closes.
void RunStartupThreadWork() {
    StartupStep("threads started");
    // Stopped Tobii services and the program's own service are
    // started while the UI thread builds the bar; only an
    // administrator may, and a companion leaves them to the normal
    // instance.
    if (g_InstanceMode != INSTANCE_COMPANION && IsUserAdministrator()) {
        StartTobiiServicesIfStopped();
        StartupStep("Tobii services");
        EnsureServiceRunning(true);
        StartupStep("own service");
    }
    RunLateStartUpStarts();
    StartupStep("connect loop begins");
    // Finds and connects trackers on this thread until the program
    // closes.
    RunTrackerConnectLoop();
}

// Tear-down: the threads end first, so that nothing still uses what
// ShutdownProcess releases; the instance mutex goes last.
void TearDownRun(ThreadSet& threads) {
    JoinAndClose(threads.ui);
    ShutdownStep("UI thread joined");
    JoinAndClose(threads.supervisor);
    ShutdownStep("supervisor joined");
    JoinAndClose(threads.controller);
    ShutdownStep("controller thread joined");
    JoinTrackerlessPointerThread();
    ShutdownStep("trackerless thread joined");
    StopEyeControlIntegration();
    StopSpeechRecognition();
    JoinDownloadThread();
    ShutdownStep("eye control, speech, downloads stopped");
    ShutdownProcess();
    ShutdownStep("ShutdownProcess done");
    if (g_InstanceMutex && g_HandedOver) AwaitElevatedCopy();
    CloseInstanceMutex();
}

// The thread set of one run: the UI, supervisor and game controller threads
// beside the connect loop on this thread, until the program closes. Without
// these threads the program cannot run at all: a failure ends the run as a
// failed start would. Returns the run's exit code.
int RunThreadSet(HINSTANCE instance, int showCommand) {
    int exitCode = 0;
    UiThreadArgs uiArgs = {instance, showCommand, &exitCode};
    g_RunRestartCode = g_RestartCode;
    ThreadSet threads;
    HANDLE windowsMade = UiStartupWindowsMade();
    if (windowsMade) ResetEvent(windowsMade);
    threads.ui = StartThread(UiThreadMain, &uiArgs);
    if (!threads.ui && windowsMade) SetEvent(windowsMade);
    threads.supervisor = threads.ui ? StartThread(SupervisorThreadMain, nullptr) : nullptr;
    threads.controller = threads.supervisor ? StartThread(GameControllerThreadMain, nullptr) : nullptr;
    if (!threads.controller) EndAfterThreadStartFailure();
    else RunStartupThreadWork();
    ShutdownStep("connect loop ended");
    TearDownRun(threads);
    return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    RestrictDllSearch();
    for (;;) {
        StartupStep("wWinMain");
        // The x86 relaunch comes first: that copy does all that follows.
        if (RelaunchAsX86(showCommand)) return 0;
        StartupStep("x86 relaunch test");

        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        bool ownsArgv = argv != nullptr;
        if (!argv) argc = 0;
        struct ArgvGuard {
            wchar_t** argv;
            ~ArgvGuard() {
                if (argv) LocalFree(argv);
            }
        } argvGuard{ownsArgv ? argv : nullptr};

        g_InstanceMode = INSTANCE_NORMAL;
        const bool taskbar = IsTaskbarPresent();
        StartupStep("taskbar test");
        int result = 0;
        const bool settled = taskbar ? SettleUserDesktopInstance(instance, argc, argv, &result)
                                     : SettleNoTaskbarInstance(instance, argc, argv, &result);
        if (!settled) return result;

        // The mode is settled and the mutex held: the process sets itself up
        // (settings included) before any of its threads starts.
        if (!InitializeProcess()) {
            CloseInstanceMutex();
            return 0;
        }
        StartupStep("InitializeProcess done");
        if (HandOverToElevatedCopyIfWanted()) return 0;

        const int exitCode = RunThreadSet(instance, showCommand);
        if (TakeInProcessRestart()) continue;
        return exitCode;
    }
}
