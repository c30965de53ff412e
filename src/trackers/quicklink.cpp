// The QuickLink2 back-end: EyeTech trackers through the QuickLink2 library
// beside the program. The tracker thread pulls frames and hands the gaze
// point on; the program's own calibration window shows a target that grows,
// shrinks and glides from point to point while the library measures each one,
// and keeps the result in QLCalibration.CAL beside the settings.
#include "trackers/backends_internal.h"
#include "trackers/quicklink2_api.h"
#include "frame/store/frame_internal.h"
#include "frame/app/downloads_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "shared/shared.h"
#include <commctrl.h>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cwchar>

ULONGLONG(WINAPI* g_QuickLinkTicks)() = GetTickCount64;
int32_t g_QuickLinkDevice = 0;
int32_t g_QuickLinkCalibration = 0;
ql_calibration_target_t g_QuickLinkTargets[20] = {};
volatile int32_t g_QuickLinkTargetIndex = 0;
volatile uint8_t g_QuickLinkCalibrationCancelled = 0;

namespace {

struct QuickLinkCalls {
#define QUICKLINK_SLOT(name, type) type name;
    QUICKLINK_EXPORTS(QUICKLINK_SLOT)
#undef QUICKLINK_SLOT
};

HMODULE g_QuickLinkModule = nullptr;
QuickLinkCalls g_Ql = {};
// The calibration window calls into the library from its timers and its
// WM_DESTROY: a stop with unload leaves the library to the window's end,
// unless a tracker has started in it since (the start takes it over).
SRWLOCK g_QuickLinkLibraryLock = SRWLOCK_INIT;
bool g_QuickLinkCalibrationOpen = false;
// Stops making their calls into the library (under the lock).
int g_QuickLinkStopHolds = 0;
bool g_QuickLinkUnloadPending = false;

constexpr UINT_PTR kTimerOpen = 1, kTimerGlide = 2, kTimerMeasure = 3;
constexpr int kTargetId = 1158;
constexpr int kCalibrationTitle = 305;
constexpr int kCalibrationDialog = 114;

// The calibration window's own state (the UI thread only).
bool g_CalibrationComplete = false;
double g_GlideX = 0.0, g_GlideY = 0.0, g_GlideStartX = 0.0;
int g_TargetHalf = 0;

bool BindAll(HMODULE module, QuickLinkCalls* calls) {
    bool all = true;
#define QUICKLINK_BIND(name, type)        \
    BindProc(module, calls->name, #name); \
    if (!calls->name) all = false;
    QUICKLINK_EXPORTS(QUICKLINK_BIND)
#undef QUICKLINK_BIND
    return all;
}



// The library takes file names as 8-bit text of at most 2599 characters.
bool ToLibraryPath(const wchar_t* path, char out[2600]) {
    const int length = WideCharToMultiByte(CP_ACP, 0, path, -1, out, 2600, nullptr, nullptr);
    return length > 1;
}

// name in the folder of a settings file path.
bool BesideFile(const wchar_t* file, const wchar_t* name, wchar_t out[MAX_PATH]) {
    if (!file || !file[0]) return false;
    wchar_t folder[MAX_PATH];
    wcsncpy_s(folder, file, _TRUNCATE);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return false;
    slash[1] = 0;
    return swprintf(out, MAX_PATH, L"%ls%ls", folder, name) > 0;
}

void ResetSmoothedPoint() {
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

bool SleepSecondWatchingQuit() {
    for (int step = 0; step < 10; ++step) {
        if (g_QuitFlag) return false;
        Sleep(100);
    }
    return !g_QuitFlag;
}

// Frees the library unless the calibration window or a stop still uses it; the
// lock is held.
void UnloadLocked() {
    if (!g_QuickLinkModule) return;
    if (g_QuickLinkCalibrationOpen || g_QuickLinkStopHolds > 0) {
        g_QuickLinkUnloadPending = true;
        return;
    }
    FreeLibrary(g_QuickLinkModule);
    g_QuickLinkModule = nullptr;
    g_Ql = {};
    g_QuickLinkUnloadPending = false;
}

// A start supersedes an unload that the calibration window postponed: the
// tracker that starts now keeps using the library after the window has
// closed. Under the lock, so that the window's end cannot free the library
// between this look and the start's first call. True when it is loaded.
bool ClaimLibraryForStart() {
    AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
    g_QuickLinkUnloadPending = false;
    const bool loaded = g_QuickLinkModule != nullptr;
    ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
    return loaded;
}

// The calibration holds the library from its first call into it to the
// window's end; false when it is not loaded.
bool HoldLibraryForCalibration() {
    AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
    const bool loaded = g_QuickLinkModule != nullptr;
    if (loaded) g_QuickLinkCalibrationOpen = true;
    ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
    return loaded;
}

// The calibration no longer uses the library: an unload that waited for it
// happens now.
void ReleaseCalibrationHoldLocked() {
    g_QuickLinkCalibrationOpen = false;
    if (g_QuickLinkUnloadPending) UnloadLocked();
}

void ReleaseCalibrationHold() {
    AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
    ReleaseCalibrationHoldLocked();
    ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
}

QuickLinkFrameFields FieldsOf(const ql_frame_data_t& frame) {
    QuickLinkFrameFields fields;
    fields.timestampMs = frame.imageTimestampMs;
    fields.leftFound = frame.leftFound != 0;
    fields.rightFound = frame.rightFound != 0;
    fields.weightedValid = frame.weightedValid != 0;
    fields.leftX = frame.leftGaze.x;
    fields.leftY = frame.leftGaze.y;
    fields.rightX = frame.rightGaze.x;
    fields.rightY = frame.rightGaze.y;
    fields.weightedX = frame.weightedGaze.x;
    fields.weightedY = frame.weightedGaze.y;
    return fields;
}

DWORD WINAPI QuickLinkGazeLoop(void*) {
    ql_frame_data_t frame;
    ql_result_t result = QL_OK;
    while (!g_TrackerThreadStop) {
        memset(&frame, 0, sizeof(frame));
        result = g_Ql.QLDevice_GetFrame(g_QuickLinkDevice, 10000, &frame);
        if (result != QL_OK) break;
        const QuickLinkFrameFields fields = FieldsOf(frame);
        const int32_t eyeToUse = g_EyeToUse;
        const bool oneMissing = !(fields.leftFound && fields.rightFound);
        float x = 0.0f, y = 0.0f;
        const bool seen = ChooseQuickLinkPoint(fields, eyeToUse,
                                               eyeToUse == 3 && oneMissing && g_BackendSinks.eyeCloseActionHeld(),
                                               &x, &y);
        g_LeftEyeFound = fields.leftFound ? 1 : 0;
        g_RightEyeFound = fields.rightFound ? 1 : 0;
        if (!seen) {
            g_TrackingValid = 0;
            ResetSmoothedPoint();
            continue;
        }
        if (!SamplePassesPauseGate()) {
            g_TrackingValid = 1;
            ResetSmoothedPoint();
            continue;
        }
        if (static_cast<double>(GetTickCount64()) - fields.timestampMs >= 1000.0) {
            ResetSmoothedPoint();
            continue;
        }
        g_TrackingValid = 1;
        g_BackendSinks.gaze(x / 100.0f, y / 100.0f, true, g_GazeTraceShown);
    }
    if (!g_TrackerThreadStop) RunTrackerLostSequence(&g_QuickLinkError, result, nullptr, true, true);
    return 0;
}

bool ImportIrLight(int32_t settings, int32_t mode, bool intoLibrary) {
    if (g_Ql.QLSettings_SetValueInt(settings, "DeviceIRLightMode", mode) != QL_OK) return false;
    g_Ql.QLDevice_ImportSettings(g_QuickLinkDevice, settings);
    if (intoLibrary) g_Ql.QLAPI_ImportSettings(settings);
    return true;
}

bool EscapeHeld() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

void CloseCalibration(HWND dialog, bool complete) {
    if (complete) g_CalibrationComplete = true;
    if (GetWindow(dialog, GW_OWNER))
        DestroyWindow(dialog);
    else
        EndDialog(dialog, complete ? 0 : IDCANCEL);
}

void CancelCalibration(HWND dialog) {
    g_QuickLinkCalibrationCancelled = 1;
    CloseCalibration(dialog, false);
}

void PlaceTarget(HWND dialog, double centreX, double centreY) {
    HWND target = GetDlgItem(dialog, kTargetId);
    if (!target) return;
    RECT old;
    GetWindowRect(target, &old);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&old), 2);
    const int left = static_cast<int>(lround(centreX)) - g_TargetHalf;
    const int top = static_cast<int>(lround(centreY)) - g_TargetHalf;
    SetWindowPos(target, nullptr, left, top, 2 * g_TargetHalf, 2 * g_TargetHalf,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(dialog, &old, TRUE);
    InvalidateRect(target, nullptr, TRUE);
    UpdateWindow(dialog);
}

void TargetDestination(HWND dialog, int index, double* x, double* y) {
    RECT client;
    GetClientRect(dialog, &client);
    *x = client.right * static_cast<double>(g_QuickLinkTargets[index].x) / 100.0;
    *y = client.bottom * static_cast<double>(g_QuickLinkTargets[index].y) / 100.0;
}

void GlideTimer(HWND dialog) {
    const int index = g_QuickLinkTargetIndex;
    if (index < 0 || index >= 20) return;
    double destX = 0.0, destY = 0.0;
    TargetDestination(dialog, index, &destX, &destY);
    const bool arrived = QuickLinkGlideStep(g_GlideStartX, destX, destY, QuickLinkGlideDivisor(g_MoveSpeed),
                                            &g_GlideX, &g_GlideY);
    PlaceTarget(dialog, g_GlideX, g_GlideY);
    SetTimer(dialog, arrived ? kTimerMeasure : kTimerGlide, arrived ? 250 : 10, nullptr);
}

void MeasureTimer(HWND dialog) {
    const int index = g_QuickLinkTargetIndex;
    if (index < 0 || index >= 20) return;
    const int32_t target = g_QuickLinkTargets[index].targetId;
    const ULONGLONG began = g_QuickLinkTicks();
    for (;;) {
        Sleep(1);
        if (g_QuickLinkTicks() - began >= 60000) {
            CancelCalibration(dialog);
            return;
        }
        g_Ql.QLCalibration_Calibrate(g_QuickLinkCalibration, target, 1000, false);
        int32_t status = 1;
        ql_result_t result = QL_OK;
        bool escape = false;
        for (;;) {
            status = 1;
            result = g_Ql.QLCalibration_GetStatus(g_QuickLinkCalibration, target, &status);
            escape = EscapeHeld();
            if (result != QL_OK || status != 1 || escape) break;
            // A measurement that never ends must not hold every window of
            // the program (and a user who has no keyboard for Escape) for
            // longer than the target's minute.
            if (g_QuickLinkTicks() - began >= 60000) break;
            Sleep(1);
        }
        if (escape) {
            CancelCalibration(dialog);
            return;
        }
        if (result != QL_OK || status != 0) continue;
        if (g_QuickLinkCalibrationCancelled) {
            CloseCalibration(dialog, false);
            return;
        }
        if (index + 1 < 20 && g_QuickLinkTargets[index + 1].targetId != 0) {
            double x = 0.0, y = 0.0;
            TargetDestination(dialog, index, &x, &y);
            g_GlideStartX = x;
            g_QuickLinkTargetIndex = index + 1;
            SetTimer(dialog, kTimerGlide, 10, nullptr);
        } else {
            CloseCalibration(dialog, true);
        }
        return;
    }
}

void SaveCalibrationFile(const wchar_t* path) {
    char narrow[2600];
    if (ToLibraryPath(path, narrow)) g_Ql.QLCalibration_Save(narrow, g_QuickLinkCalibration);
}

// A calibration file is small; anything larger is not one.
constexpr DWORD kMaxCalibrationBytes = 16u << 20;

// The library's private copy of the machine-wide file, in a folder of this
// process made in the account's temp folder. Elevated, that temp folder is
// held the whole time: its name keeps leading to the folder checked, never
// through a link the account put in its place to wherever that points. The
// copy goes with its folder however the save or load ends.
class CalibrationScratch {
public:
    CalibrationScratch() = default;
    CalibrationScratch(const CalibrationScratch&) = delete;
    CalibrationScratch& operator=(const CalibrationScratch&) = delete;
    ~CalibrationScratch() {
        folder_.Remove();
        if (held_) temp_.ReleaseAndTidy();
    }
    // The copy's path, or null when there is no safe place for it.
    const wchar_t* Make() {
        wchar_t temp[MAX_PATH];
        if (!GetTempFolder(temp, true) || temp_.Hold(temp) != ERROR_SUCCESS) return nullptr;
        held_ = true;
        if (folder_.Make(temp) != ERROR_SUCCESS ||
            swprintf(file_, MAX_PATH, L"%ls\\QLCalibration.CAL", folder_.Path()) <= 0)
            return nullptr;
        return file_;
    }

private:
    HeldTempFolder temp_;
    PrivateFolder folder_;
    bool held_ = false;
    wchar_t file_[MAX_PATH] = L"";
};

// The machine-wide copy lies where every user may add files: the library
// never writes or reads it by name. It saves into a private folder of this
// process, and the bytes go into the shared file through a handle checked as
// every shared file is (no link in its place or on the way, no second name
// of a file only administrators may change), which is then granted to Users.
// A copy that fails midway never leaves a mix: the previous calibration is
// put back from its private copy, and a file this save made goes again.
void SaveSharedCalibration(const wchar_t* shared) {
    CalibrationScratch scratch;
    const wchar_t* saved = scratch.Make();
    wchar_t previousPath[MAX_PATH];
    if (!saved || swprintf(previousPath, MAX_PATH, L"%ls.previous", saved) <= 0) return;
    SaveCalibrationFile(saved);
    HANDLE source = CreateFileW(saved, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (source == INVALID_HANDLE_VALUE) return;
    // Only a file this save makes is opened for deleting: that right on one
    // another user made and granted is not ours to count on.
    HANDLE target = INVALID_HANDLE_VALUE;
    bool created = false;
    DWORD code = OpenSharedFile(shared, GENERIC_READ | GENERIC_WRITE, false, &target);
    if (code == ERROR_FILE_NOT_FOUND)
        code = OpenSharedFile(shared, GENERIC_READ | GENERIC_WRITE | DELETE, true, &target, &created);
    HANDLE previous = INVALID_HANDLE_VALUE;
    if (code == ERROR_SUCCESS && !created) {
        previous = CreateFileW(previousPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        code = previous != INVALID_HANDLE_VALUE ? CopyHeldFile(target, previous, kMaxCalibrationBytes) : GetLastError();
    }
    if (code == ERROR_SUCCESS) {
        code = CopyHeldFile(source, target, kMaxCalibrationBytes);
        if (code == ERROR_SUCCESS) {
            g_GrantSharedFileAccess(target, shared);
        } else if (created) {
            FILE_DISPOSITION_INFO gone = {TRUE};
            SetFileInformationByHandle(target, FileDispositionInfo, &gone, sizeof(gone));
        } else {
            CopyHeldFile(previous, target, kMaxCalibrationBytes);
        }
    }
    if (previous != INVALID_HANDLE_VALUE) CloseHandle(previous);
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    CloseHandle(source);
}

// The machine-wide copy, checked the same way, is read by the library from a
// private copy; false when there is none to use.
bool LoadSharedCalibration(const wchar_t* shared, int32_t* id) {
    HANDLE source = INVALID_HANDLE_VALUE;
    if (OpenSharedFile(shared, GENERIC_READ, false, &source) != ERROR_SUCCESS) return false;
    CalibrationScratch scratch;
    bool loaded = false;
    if (const wchar_t* copy = scratch.Make()) {
        HANDLE target = CreateFileW(copy, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD code = target != INVALID_HANDLE_VALUE ? CopyHeldFile(source, target, kMaxCalibrationBytes)
                                                    : GetLastError();
        if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
        char narrow[2600];
        loaded = code == ERROR_SUCCESS && ToLibraryPath(copy, narrow) && g_Ql.QLCalibration_Load(narrow, id) == QL_OK;
    }
    CloseHandle(source);
    return loaded;
}

void EndCalibrationInLibrary() {
    if (g_QuickLinkCalibrationCancelled || !g_CalibrationComplete) {
        g_Ql.QLCalibration_Cancel(g_QuickLinkCalibration);
        return;
    }
    g_Ql.QLCalibration_Finalize(g_QuickLinkCalibration);
    g_Ql.QLDevice_ApplyCalibration(g_QuickLinkDevice, g_QuickLinkCalibration);
    wchar_t path[MAX_PATH];
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    if (BesideFile(g_SettingsPath, L"QLCalibration.CAL", path)) SaveCalibrationFile(path);
    wchar_t mirror[MAX_PATH];
    if (GetSettingsFilePath(true, 0, false, mirror) && BesideFile(mirror, L"QLCalibration.CAL", path)) {
        wchar_t folder[MAX_PATH];
        wcsncpy_s(folder, path, _TRUNCATE);
        *wcsrchr(folder, L'\\') = 0;
        CreateDirectoryW(folder, nullptr);
        SaveSharedCalibration(path);
    }
}

LRESULT CALLBACK CalibrationTargetPaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, CalibrationTargetPaintProc, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return DefSubclassProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT rect;
    GetClientRect(window, &rect);
    HWND owner = GetParent(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, rect.right, rect.bottom) : nullptr;
    if (memory && bitmap) {
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        HBRUSH background =
            reinterpret_cast<HBRUSH>(SendMessageW(owner, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                                                  reinterpret_cast<LPARAM>(window)));
        if (background) FillRect(memory, &rect, background);
        HGDIOBJ oldPen = SelectObject(memory, GetStockObject(NULL_PEN));
        HBRUSH disc = CreateSolidBrush(g_HighContrast ? GetSysColor(COLOR_WINDOWTEXT) : RGB(255, 255, 255));
        HGDIOBJ oldBrush = SelectObject(memory, disc);
        Ellipse(memory, 0, 0, rect.right + 1, rect.bottom + 1);
        if (background) {
            SelectObject(memory, background);
            const int cx = rect.right / 2, cy = rect.bottom / 2, rx = rect.right / 6, ry = rect.bottom / 6;
            Ellipse(memory, cx - rx, cy - ry, cx + rx + 1, cy + ry + 1);
        }
        SelectObject(memory, oldBrush);
        SelectObject(memory, oldPen);
        DeleteObject(disc);
        BitBlt(dc, 0, 0, rect.right, rect.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, oldBitmap);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    EndPaint(window, &paint);
    const int step = g_QuickLinkTargetIndex;
    if (step >= -10 && step <= -1) {
        g_QuickLinkTargetIndex = step + 1;
        SetTimer(owner, kTimerOpen, 50, nullptr);
    }
    return 0;
}

void OpeningStep(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    const int smaller = client.right < client.bottom ? client.right : client.bottom;
    g_TargetHalf = QuickLinkOpeningFactor(g_QuickLinkTargetIndex) * smaller / 1000;
    PlaceTarget(dialog, client.right / 2.0, client.bottom / 2.0);
}

INT_PTR CALLBACK QuickLinkCalibrationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            if (IsWindowsEyeControlOn()) ControlEyeControlApp(2);
            if (!g_SystemCursorsHidden) HideSystemCursors(dialog);
            LONG_PTR exStyle = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
            exStyle = (exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYOUTRTL)) | WS_EX_NOACTIVATE | WS_EX_COMPOSITED |
                      WS_EX_TOPMOST;
            SetWindowLongPtrW(dialog, GWL_EXSTYLE, exStyle);
            SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) | WS_POPUP | WS_CLIPCHILDREN);
            wchar_t title[MAX_PATH] = L"";
            LoadUiString(kCalibrationTitle, title, MAX_PATH);
            AppendProductToCaption(GetModuleHandleW(nullptr), title);
            SetWindowTextW(dialog, title);
            HWND target = CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 0, 0, dialog,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTargetId)),
                                          GetModuleHandleW(nullptr), nullptr);
            if (target) SetWindowSubclass(target, CalibrationTargetPaintProc, 1, 0);
            SetWindowPos(dialog, HWND_TOPMOST, g_ScreenLeft, g_ScreenTop, g_ScreenWidth, g_ScreenHeight,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW);
            g_QuickLinkTargetIndex = -10;
            g_QuickLinkCalibrationCancelled = 0;
            g_CalibrationComplete = false;
            SetTimer(dialog, kTimerOpen, 500, nullptr);
            return FALSE;
        }
        case WM_TIMER: {
            KillTimer(dialog, wParam);
            if (EscapeHeld()) {
                CancelCalibration(dialog);
                return TRUE;
            }
            if (wParam == kTimerOpen) {
                if (g_QuickLinkTargetIndex < 0) {
                    OpeningStep(dialog);
                } else {
                    RECT client;
                    GetClientRect(dialog, &client);
                    g_GlideStartX = client.right / 2.0;
                    g_GlideX = client.right / 2.0;
                    g_GlideY = client.bottom / 2.0;
                    SetTimer(dialog, kTimerGlide, 250, nullptr);
                }
            } else if (wParam == kTimerGlide) {
                GlideTimer(dialog);
            } else if (wParam == kTimerMeasure) {
                MeasureTimer(dialog);
            }
            return TRUE;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            if (g_HighContrast) return FALSE;
            return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
        case WM_ERASEBKGND:
            break;
        case WM_DESTROY: {
            if (IsWindowsEyeControlOn()) ControlEyeControlApp(3);
            if (!g_SystemCursorsHidden) RestoreSystemCursors();
            if (g_GazeTrace) ShowGazeTrace();
            AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
            if (g_QuickLinkModule) EndCalibrationInLibrary();
            ReleaseCalibrationHoldLocked();
            ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
            return FALSE;
        }
        default:
            break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

BOOL CALLBACK FindCalibrationWindow(HWND window, LPARAM found) {
    wchar_t name[16];
    if (!GetClassNameW(window, name, 16) || wcscmp(name, L"#32770") != 0) return TRUE;
    wchar_t expected[MAX_PATH] = L"", title[MAX_PATH];
    LoadUiString(kCalibrationTitle, expected, MAX_PATH);
    AppendProductToCaption(GetModuleHandleW(nullptr), expected);
    if (GetWindowTextW(window, title, MAX_PATH) && wcscmp(title, expected) == 0) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool ChooseQuickLinkPoint(const QuickLinkFrameFields& frame, int32_t eyeToUse, bool eyeCloseHeld, float* x, float* y) {
    bool seen = true;
    if (frame.weightedValid) {
        *x = frame.weightedX;
        *y = frame.weightedY;
    } else if (frame.leftFound && (eyeToUse == 0 || eyeToUse == 1)) {
        *x = frame.leftX;
        *y = frame.leftY;
    } else if (frame.rightFound && (eyeToUse == 0 || eyeToUse == 2)) {
        *x = frame.rightX;
        *y = frame.rightY;
    } else {
        seen = false;
    }
    if (seen && eyeToUse == 3 && !(frame.leftFound && frame.rightFound)) seen = eyeCloseHeld;
    return seen;
}

int QuickLinkCalibrationType(int points) {
    if (points >= 1 && points <= 8) return 0;
    if (points >= 16) return 2;
    return 1;
}

int QuickLinkEyesToUse(int eyeMode) {
    switch (eyeMode) {
        case 0:
        case 3: return 2;
        case 1: return 0;
        case 2: return 1;
        default: return -1;
    }
}

int QuickLinkOpeningFactor(int step) {
    if (step >= -10 && step <= -6) return 8 * step + 88;
    if (step >= -5 && step <= -1) return 22 - 3 * step;
    return 25;
}

double QuickLinkGlideDivisor(int moveSpeed) { return moveSpeed < 0 ? (5.0 - moveSpeed) * 10.0 : 50.0; }

bool QuickLinkGlideStep(double startX, double destX, double destY, double divisor, double* x, double* y) {
    // In floating point: a target a few pixels away is still reached within
    // the divisor's number of steps (an integer step of 0 would never get there).
    const double stepX = std::fabs(destX - startX) / divisor;
    const double dx = std::fabs(destX - *x);
    if (dx <= 0.0 || stepX <= 0.0) {
        *x = destX;
        *y = destY;
        return true;
    }
    const double stepY = (destY - *y) * stepX / dx;
    const double direction = destX > *x ? 1.0 : -1.0;
    *x += direction * stepX;
    *y += stepY;
    if ((direction > 0 && *x >= destX) || (direction < 0 && *x <= destX)) {
        *x = destX;
        *y = destY;
        return true;
    }
    return false;
}

bool IsQuickLinkLibraryLoaded() { return g_QuickLinkModule != nullptr; }

bool IsQuickLinkCalibrationRunning() {
    AcquireSRWLockShared(&g_QuickLinkLibraryLock);
    const bool open = g_QuickLinkCalibrationOpen;
    ReleaseSRWLockShared(&g_QuickLinkLibraryLock);
    return open;
}

int StartQuickLinkTracker(bool wait, int32_t report) {
    if (!ClaimLibraryForStart()) {
        // A secure-desktop instance owns the tracker while it runs.
        if (g_InstanceMode == INSTANCE_NORMAL && IsSecureDesktopInstanceRunning()) return 0;
        wchar_t path[MAX_PATH];
        if (!ProgramFolderFile(L"QuickLink2.dll", path) || !FileExists(path)) return 0;
        DWORD error = 0;
        HMODULE module = LoadOutsideLibraryAt(path, &error);
        QuickLinkCalls calls = {};
        if (module && !BindAll(module, &calls)) {
            FreeLibrary(module);
            module = nullptr;
            error = ERROR_PROC_NOT_FOUND;
        }
        if (!module) {
            if (g_QuickLinkError.code != static_cast<int32_t>(error)) {
                g_QuickLinkError = {static_cast<int32_t>(error), 13};
                if (report) ShowErrorMessageWithDetail(error, "\nQuickLink2.dll");
            }
            return 0;
        }
        AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
        g_QuickLinkModule = module;
        g_Ql = calls;
        ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
    }
    int32_t devices[100] = {};
    int32_t count = 100;
    ql_result_t result = g_Ql.QLDevice_Enumerate(&count, devices);
    for (int attempt = 0; wait && result == QL_OK && count == 0 && attempt < 10; ++attempt) {
        if (!SleepSecondWatchingQuit()) {
            StopQuickLinkTracker(true);
            return 0;
        }
        count = 100;
        result = g_Ql.QLDevice_Enumerate(&count, devices);
    }
    if (result != QL_OK || count <= 0) {
        if (result != QL_OK)
            ReportTrackerFailure(&g_QuickLinkError, 30, result, report, false, nullptr);
        else
            ReportTrackerFailure(&g_QuickLinkError, 20, 13, report, false, nullptr);
        StopQuickLinkTracker(!wait);
        return 0;
    }
    g_QuickLinkDevice = devices[0];
    g_TrackerKind = TRACKER_QUICKLINK;
    g_MoveMethod = g_MoveMethod & ~0x3u;
    g_LeftEyeFound = 0;
    g_RightEyeFound = 0;
    g_EyeToUse = ReadEyeToUse();
    SetQuickLinkEyesToUse(g_EyeToUse, false);
    if (g_Ql.QLDevice_Start(g_QuickLinkDevice) != QL_OK) {
        StopQuickLinkTracker(!wait);
        return 0;
    }
    wchar_t settingsFile[MAX_PATH] = L"", calibration[MAX_PATH];
    if (g_InstanceMode != INSTANCE_NORMAL) {
        GetSettingsFilePath(true, 0, false, settingsFile);
    } else {
        if (!g_SettingsPath[0]) ResolveSettingsPath();
        wcsncpy_s(settingsFile, g_SettingsPath, _TRUNCATE);
    }
    if (BesideFile(settingsFile, L"QLCalibration.CAL", calibration) && FileExists(calibration)) {
        char narrow[2600];
        int32_t id = 0;
        bool loaded = g_InstanceMode != INSTANCE_NORMAL
                          ? LoadSharedCalibration(calibration, &id)
                          : ToLibraryPath(calibration, narrow) && g_Ql.QLCalibration_Load(narrow, &id) == QL_OK;
        if (loaded) g_Ql.QLDevice_ApplyCalibration(g_QuickLinkDevice, id);
    }
    if (!StartTrackerThread(QuickLinkGazeLoop, nullptr)) {
        StopQuickLinkTracker(!wait);
        return 0;
    }
    g_QuickLinkError = {0, 0};
    return 1;
}

bool StopQuickLinkTracker(bool unload) {
    bool ok = true;
    if (g_TrackerKind & TRACKER_QUICKLINK) {
        if (!StopTrackerThread()) ok = false;
    }
    // The stop holds the library through its calls: a calibration window that
    // closes meanwhile leaves an unload it finds pending to the stop.
    AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
    const bool held = g_QuickLinkModule != nullptr;
    if (held) ++g_QuickLinkStopHolds;
    ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
    if (held) {
        // The infrared light goes off for a second: the device starts afresh.
        int32_t settings = 0;
        if (g_Ql.QLSettings_Create(0, &settings) == QL_OK) {
            ImportIrLight(settings, 0, false);
            Sleep(1000);
            ImportIrLight(settings, 1, true);
        }
        g_Ql.QLDevice_Stop(g_QuickLinkDevice);
        AcquireSRWLockExclusive(&g_QuickLinkLibraryLock);
        --g_QuickLinkStopHolds;
        // A gaze loop that was not joined still waits in the library: it stays.
        if (ok && (unload || g_QuickLinkUnloadPending)) UnloadLocked();
        ReleaseSRWLockExclusive(&g_QuickLinkLibraryLock);
    }
    return ok;
}

bool SetQuickLinkEyesToUse(int eyeMode, bool save) {
    bool result = eyeMode >= 0 && eyeMode <= 3;
    // The Input page calls this on its own thread: no stop may free the library meanwhile.
    AcquireSRWLockShared(&g_QuickLinkLibraryLock);
    if (g_QuickLinkModule) {
        result = false;
        int32_t settings = 0;
        const int eyes = QuickLinkEyesToUse(eyeMode);
        if (eyes >= 0 && g_Ql.QLSettings_Create(0, &settings) == QL_OK) {
            if (g_Ql.QLSettings_SetValueInt(settings, "DeviceImageProcessingEyesToUse", eyes) == QL_OK) {
                g_Ql.QLDevice_ImportSettings(g_QuickLinkDevice, settings);
                g_Ql.QLAPI_ImportSettings(settings);
            }
            result = true;
        }
    }
    ReleaseSRWLockShared(&g_QuickLinkLibraryLock);
    if (save) SaveEyeToUse(eyeMode);
    return result;
}

int StartQuickLinkCalibration(int points) {
    if (g_InstanceMode != INSTANCE_NORMAL || !HoldLibraryForCalibration()) return 0;
    g_QuickLinkCalibration = 0;
    const int type = QuickLinkCalibrationType(points);
    ql_result_t result = g_Ql.QLCalibration_Initialize(g_QuickLinkDevice, g_QuickLinkCalibration, type);
    if (result == QL_CALIBRATION_INVALID) {
        g_Ql.QLCalibration_Create(0, &g_QuickLinkCalibration);
        result = g_Ql.QLCalibration_Initialize(g_QuickLinkDevice, g_QuickLinkCalibration, type);
    }
    if (result == QL_CALIBRATION_INITIALIZE_FAILED) {
        ReleaseCalibrationHold();
        return 0;
    }
    memset(g_QuickLinkTargets, 0, sizeof(g_QuickLinkTargets));
    int32_t count = 20;
    if (g_Ql.QLCalibration_GetTargets(g_QuickLinkCalibration, &count, g_QuickLinkTargets) == QL_TARGETS_FAILED) {
        ReleaseCalibrationHold();
        return 0;
    }
    if (g_GazeTraceShown) HideGazeTrace();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!g_MainWindow) {
        const INT_PTR shown = DialogBoxParamW(instance, MAKEINTRESOURCEW(kCalibrationDialog), nullptr,
                                              QuickLinkCalibrationProc, 0);
        if (shown == -1) {
            ReleaseCalibrationHold();
            return 0;
        }
        return 1;
    }
    HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(kCalibrationDialog), g_MainWindow,
                                     QuickLinkCalibrationProc, 0);
    if (!window) {
        ReleaseCalibrationHold();
        return 0;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return 1;
}

bool IsCalibrationWindowOpen() {
    bool found = false;
    EnumWindows(FindCalibrationWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
