// The Windows Magnifier (its per-user values changed while the program uses
// it and put back afterwards) and the on-screen keyboards: the On-Screen
// Keyboard, the touch keyboard and the Gaze Selection keyboard.
#include "actions/actions.h"
#include "actions/actions_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <cwchar>

namespace {

// The Magnifier part stores each registry value under this key in g_SavedMagnifier before its
// first change, and a CloseMagnifier call with restore writes the stored values back.
// OpenMagnifier and StepMagnifierZoom both feed that store, so a new write to this key has to go
// through it too. The keyboard part keeps little state: it finds the keyboards by window class,
// title or COM call, and ToggleOnScreenKeyboard picks one by g_KeyboardType and moves the others
// out of the way.
const wchar_t kMagnifierKey[] = L"Software\\Microsoft\\ScreenMagnifier";
// The saved values, in the order MagnificationMode, MagnifierUIWindowMinimized,
// Magnification, FollowCaret; -1 = the value was absent.
const wchar_t* const kMagnifierValues[] = {L"MagnificationMode", L"MagnifierUIWindowMinimized", L"Magnification",
                                           L"FollowCaret"};
// These index both kMagnifierValues and g_SavedMagnifier, so the orders must agree. A further
// value also needs its own -2 in g_SavedMagnifier: an entry left at 0 would be written back as a
// saved 0.
enum { SAVED_MODE, SAVED_MINIMIZED, SAVED_MAGNIFICATION, SAVED_FOLLOW_CARET };
// -2: not saved yet (the first change saves what it finds).
long long g_SavedMagnifier[4] = {-2, -2, -2, -2};
// Set when OpenMagnifier launches the Magnifier with the program's settings, except when it only
// restarts one that was already running. Only a CloseMagnifier call that restores clears it.
bool g_MagnifierStarted = false;
bool g_OnScreenKeyboardStarted = false;

// The wider type keeps -1 apart from real data: a stored 0xFFFFFFFF comes back as 4294967295.
long long ReadMagnifierValue(const wchar_t* name) {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kMagnifierKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return -1;
    return value;
}

bool WriteMagnifierValue(const wchar_t* name, DWORD value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kMagnifierKey, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

// Only the first change saves. If 250 is found and 100 is written, a second call still keeps 250;
// reading again would store the program's own 100 as the user's value.
void SaveAndWrite(int index, DWORD value) {
    if (g_SavedMagnifier[index] == -2) g_SavedMagnifier[index] = ReadMagnifierValue(kMagnifierValues[index]);
    WriteMagnifierValue(kMagnifierValues[index], value);
}

void SystemFile(const wchar_t* name, wchar_t out[MAX_PATH], wchar_t folder[MAX_PATH]) {
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    if (!GetLongPathNameW(system, folder, MAX_PATH)) wcsncpy_s(folder, MAX_PATH, system, _TRUNCATE);
    swprintf(out, MAX_PATH, L"%ls\\%ls", folder, name);
}

// ShellExecuteW reports success by a value above 32, which is not a usable handle. True means that
// the start was accepted; the program's window may not exist yet.
bool Launch(const wchar_t* file, const wchar_t* arguments, const wchar_t* folder, int show) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", file, arguments, folder, show);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

HWND MagnifierWindow() { return FindWindowW(L"MagUIClass", nullptr); }

bool IsWindows8() { return IsWindowsVersionAtLeast(6, 2); }
bool IsWindows10() { return IsWindowsVersionAtLeast(10, 0); }

bool IsGazeSelectionKeyboardShown() {
    HWND keyboard = FindGazeSelectionKeyboard();
    return keyboard && IsWindowVisible(keyboard);
}

// Cuts at the last backslash, so C:\A\B.exe gives C:\A. A path without a backslash is copied
// whole.
void FolderOf(const wchar_t* path, wchar_t folder[MAX_PATH]) {
    wcsncpy_s(folder, MAX_PATH, path, _TRUNCATE);
    if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
}

}  // namespace

// ---- Magnifier.

bool ZoomOutAfterClickZoom(bool takeLock) {
    // A caller that already holds g_InputInjectionMutex must pass takeLock as false, because an
    // SRW lock cannot be taken twice by one thread.
    if (!(g_UiFlags & UI_MAGNIFIER) || g_MagnifierState != 13) return false;
    // The UI thread takes the lock here: it serves the sends of a holder
    // meanwhile, so that neither waits on the other.
    if (takeLock) AcquireInjectionLockServingSends();
    bool done = StepMagnifierZoom(true, false);
    // The state moves on only after a successful step: a failed one stays at 13 and can be tried
    // again, while a done one is not repeated.
    if (done) g_MagnifierState = 12;
    if (takeLock) ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    return done;
}

// Limits the result to 100 to 1600: from 150, zooming out by 100 gives 50 and so 100; from 1550,
// zooming in by 100 gives 1650 and so 1600.
int NextMagnification(int current, int increment, bool zoomOut) {
    int next = zoomOut ? current - increment : current + increment;
    if (next < 100) next = 100;
    if (next > 1600) next = 1600;
    return next;
}

// From Windows 8.1 on, the step is a direct write of the new Magnification value. Earlier systems
// get the zoom shortcut instead, and the registry value is watched to see whether it took effect.
bool StepMagnifierZoom(bool zoomOut, bool clickSound) {
    if (IsWindows81OrLater()) {
        if (clickSound) PlayClickSound();
        // Opened before the value is read: a fresh start writes 100, and the step must count from
        // there. Zooming out does not start a Magnifier.
        if (!zoomOut) OpenMagnifier(true);
        long long current = ReadMagnifierValue(L"Magnification");
        // The user's own zoom is kept to be put back, also when their
        // Magnifier ran before the program's (it then opened nothing).
        if (g_SavedMagnifier[SAVED_MAGNIFICATION] == -2) g_SavedMagnifier[SAVED_MAGNIFICATION] = current;
        // Replaced only after the save above, so that an absent value is remembered as -1 and
        // deleted again on restore, not written as 100.
        if (current < 0) current = 100;
        return WriteMagnifierValue(L"Magnification",
                                   static_cast<DWORD>(NextMagnification(static_cast<int>(current), g_ZoomIncrement, zoomOut)));
    }
    // These checks and the slot search come before the click sound and the opening, so a step
    // refused here has no side effects.
    if (FindWindowW(L"Flip3D", nullptr)) return false;
    HWND switcher = FindWindowW(L"TaskSwitcherWnd", nullptr);
    if (switcher && IsWindowVisible(switcher)) return false;
    const int type = zoomOut ? 358 : 357;
    const ShortcutSlot* slot = nullptr;
    for (int i = 0; i < kShortcutSlotCount && !slot; ++i)
        if (g_ShortcutSlots[i].type == type && !(g_ShortcutSlots[i].flags & SHORTCUT_CUSTOM)) slot = &g_ShortcutSlots[i];
    if (!slot) return false;
    if (clickSound) PlayClickSound();
    if (!zoomOut) OpenMagnifier(true);
    // Read after OpenMagnifier, whose own write of 100 would otherwise pass for the effect of the
    // shortcut.
    long long before = ReadMagnifierValue(L"Magnification");
    bool result = ExecuteShortcut(slot, true, true);
    // Looks up to ten times, 100 ms apart, and sends the shortcut once more if the value has not
    // moved. A step that cannot change the value therefore blocks the thread for a full second and
    // is sent twice.
    for (int i = 0; i < 10; ++i) {
        Sleep(100);
        if (ReadMagnifierValue(L"Magnification") != before) return result;
    }
    return ExecuteShortcut(slot, true, true);
}

// True only when this call launched the Magnifier; one that is already running gives false,
// although its mode value may have been changed.
bool OpenMagnifier(bool ownSettings) {
    bool restarted = false;
    if (ownSettings) {
        long long mode = ReadMagnifierValue(kMagnifierValues[SAVED_MODE]);
        if (g_SavedMagnifier[SAVED_MODE] == -2) g_SavedMagnifier[SAVED_MODE] = mode;
        if (mode != 2) {
            // Before Windows 8.1 a running Magnifier is ended first, and waited for, because it
            // writes its values as it ends and could overwrite the new mode. Restore is false so
            // that the saved values survive the restart.
            if (!IsWindows81OrLater() && MagnifierWindow()) {
                CloseMagnifier(false, false, 3000);
                restarted = true;
            }
            WriteMagnifierValue(kMagnifierValues[SAVED_MODE], 2);
        }
    }
    // A Magnifier that is still running keeps its zoom: the three values below are written only
    // ahead of a start.
    if (MagnifierWindow()) return false;
    if (ownSettings) {
        SaveAndWrite(SAVED_MINIMIZED, 1);
        SaveAndWrite(SAVED_MAGNIFICATION, 100);
        // 100, not 1: the lens follows the text cursor fully.
        SaveAndWrite(SAVED_FOLLOW_CARET, 100);
    }
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    SystemFile(L"Magnify.exe", path, folder);
    if (!Launch(path, L"/fullscreen", folder, SW_MINIMIZE)) return false;
    // A restarted Magnifier was the user's to begin with, so it is not marked as the program's,
    // and CloseMagnifier with onlyIfOurs leaves it open.
    if (ownSettings && !restarted) g_MagnifierStarted = true;
    return true;
}

// Watches the process, not the window. With ms at zero or below the loop is skipped and the last
// line takes a single look.
bool WaitForMagnifierExit(int ms) {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    SystemFile(L"Magnify.exe", path, folder);
    // Bounded by the clock, not by a count of looks: a look through the
    // process list can take tens of milliseconds on a busy machine, and the
    // program's end waits here (a "3 s" count once took 13 s).
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
    while (GetTickCount64() < deadline) {
        if (!IsProcessRunning(path, false)) return true;
        PumpingWait(10);
    }
    return !IsProcessRunning(path, false);
}

// The result tells whether the close message was posted, not whether the Magnifier has ended. A
// call that only puts values back returns false.
bool CloseMagnifier(bool onlyIfOurs, bool restore, int waitMs) {
    bool anySaved = false;
    for (long long value : g_SavedMagnifier) anySaved = anySaved || value != -2;
    // What the program changed is put back whenever it changed something:
    // also when the user's own Magnifier ran before the program's and stays
    // open, and when the user closed the Magnifier the program started.
    const bool putBack = restore && anySaved;
    if (onlyIfOurs && !g_MagnifierStarted && !putBack) return false;
    // With onlyIfOurs, a Magnifier the program did not start is treated as absent here: it stays
    // open while the saved values are still put back.
    HWND magnifier = onlyIfOurs && !g_MagnifierStarted ? nullptr : MagnifierWindow();
    if (!magnifier && !putBack) return false;
    bool posted = false;
    if (magnifier) {
        // Done while the Magnifier still runs. It may take the injection lock, so the caller must
        // not hold that lock.
        ZoomOutAfterClickZoom(true);
        posted = PostMessageW(magnifier, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
        if (waitMs) WaitForMagnifierExit(waitMs);
    }
    if (!restore) return posted;
    // The Magnifier writes its values as it ends: they are put back after.
    if (magnifier && !waitMs) WaitForMagnifierExit(3000);
    for (int index : {SAVED_MINIMIZED, SAVED_MAGNIFICATION, SAVED_FOLLOW_CARET, SAVED_MODE}) {
        long long saved = g_SavedMagnifier[index];
        // A value that was absent is removed again, and an entry still at -2 was not touched by
        // the program, so it is left alone.
        if (saved == -1) RegDeleteKeyValueW(HKEY_CURRENT_USER, kMagnifierKey, kMagnifierValues[index]);
        else if (saved >= 0) WriteMagnifierValue(kMagnifierValues[index], static_cast<DWORD>(saved));
        // Makes the next change save afresh. A kept entry would later undo whatever the user had
        // set in the meantime.
        g_SavedMagnifier[index] = -2;
    }
    g_MagnifierStarted = false;
    return posted;
}

// ---- Touch keyboard.

// The touch keyboard's interfaces as the system declares them, at file scope:
// in an unnamed namespace the compiler sees no class that implements them and
// turns every call through them into a call of a pure virtual function.
struct TipInvocationCalls : IUnknown {
    // COM calls go by position in the function table, so Toggle must stay the first method after
    // those of IUnknown.
    virtual HRESULT STDMETHODCALLTYPE Toggle(HWND window) = 0;
};
// Only Location is called here, but the three methods before it must stay declared, in this order:
// they put Location in the seventh place of the table, after the three of IUnknown.
struct FrameworkInputPaneCalls : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown*, IUnknown*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE AdviseWithHWND(HWND, IUnknown*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE Location(RECT*) = 0;
};

namespace {

// The touch keyboard's class and interface ids.
const CLSID kTipInvocationClsid = {0x4CE576FA, 0x83DC, 0x4F88, {0x95, 0x1C, 0x9D, 0x07, 0x82, 0xB4, 0xE3, 0x76}};
const IID kTipInvocationIid = {0x37C994E7, 0x432B, 0x4834, {0xA2, 0xF7, 0xDC, 0xE1, 0xF1, 0x3B, 0x83, 0x4B}};
const CLSID kFrameworkInputPaneClsid = {0xD5120AA3, 0x46BA, 0x44C5, {0x82, 0x2D, 0xCA, 0x80, 0x92, 0xC1, 0xFC, 0x72}};
const IID kFrameworkInputPaneIid = {0x5752238B, 0x24F0, 0x495A, {0x82, 0xF1, 0x2F, 0xD5, 0x93, 0x05, 0x67, 0x96}};

}  // namespace

// From Windows 10 on, the input pane's rectangle decides whether the keyboard shows, and only then
// is its window searched for. Null can therefore also mean that COM failed or that no frame window
// holds the expected child.
HWND FindTouchKeyboardWindow() {
    if (!IsWindows10()) {
        HWND tip = FindWindowW(L"IPTip_Main_Window", nullptr);
        return tip && IsWindowVisible(tip) ? tip : nullptr;
    }
    FrameworkInputPaneCalls* pane = nullptr;
    if (FAILED(CoCreateInstance(kFrameworkInputPaneClsid, nullptr, CLSCTX_INPROC_SERVER, kFrameworkInputPaneIid,
                                reinterpret_cast<void**>(&pane))) ||
        !pane)
        return nullptr;
    RECT location = {};
    HRESULT hr = pane->Location(&location);
    pane->Release();
    if (FAILED(hr) || IsRectEmpty(&location)) return nullptr;
    for (HWND frame = FindWindowExW(nullptr, nullptr, L"ApplicationFrameWindow", nullptr); frame;
         frame = FindWindowExW(nullptr, frame, L"ApplicationFrameWindow", nullptr))
        if (HWND input = FindWindowExW(frame, nullptr, nullptr, L"Microsoft Text Input Application")) return input;
    return nullptr;
}

// Flips the keyboard's state, so a caller that wants it open or closed must check first. True
// means that the object was reached; the result of Toggle itself is not looked at.
bool ToggleTouchKeyboard() {
    TipInvocationCalls* tip = nullptr;
    if (FAILED(CoCreateInstance(kTipInvocationClsid, nullptr, CLSCTX_LOCAL_SERVER, kTipInvocationIid,
                                reinterpret_cast<void**>(&tip))) ||
        !tip)
        return false;
    tip->Toggle(GetDesktopWindow());
    tip->Release();
    return true;
}

bool CloseTouchKeyboard() {
    // The check matters: toggling while no keyboard shows would open one.
    if (IsWindows10()) return FindTouchKeyboardWindow() ? ToggleTouchKeyboard() : false;
    HWND tip = FindWindowW(L"IPTip_Main_Window", nullptr);
    return tip && IsWindowVisible(tip) && PostMessageW(tip, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Leaves path empty when the common files folder cannot be found, which StartTabTip tests for. It
// does not check that the file exists.
void GetTabTipPath(wchar_t path[MAX_PATH]) {
    path[0] = 0;
    PWSTR common = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, &common)) || !common) {
        // The buffer is to be freed even after a failed call, and CoTaskMemFree accepts null.
        CoTaskMemFree(common);
        return;
    }
    wchar_t folder[MAX_PATH], longFolder[MAX_PATH];
    swprintf(folder, MAX_PATH, L"%ls\\microsoft shared\\ink", common);
    CoTaskMemFree(common);
    if (!GetLongPathNameW(folder, longFolder, MAX_PATH)) wcsncpy_s(longFolder, folder, _TRUNCATE);
    swprintf(path, MAX_PATH, L"%ls\\TabTip.exe", longFolder);
}

bool StartTabTip() {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    GetTabTipPath(path);
    if (!path[0]) return false;
    FolderOf(path, folder);
    return Launch(path, nullptr, folder, SW_SHOWNORMAL);
}

// Posts the click straight to the taskbar's keyboard button without moving the mouse pointer. True
// means that a click was posted, not that a keyboard appeared.
bool ClickTouchKeyboardTaskbarButton() {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!tray) return false;
    HWND band = nullptr;
    if (HWND notify = FindWindowExW(tray, nullptr, L"TrayNotifyWnd", nullptr))
        band = FindWindowExW(notify, nullptr, L"TIPBand", nullptr);
    if (!band)
        if (HWND rebar = FindWindowExW(tray, nullptr, L"ReBarWindow32", nullptr))
            band = FindWindowExW(rebar, nullptr, L"TIPBand", nullptr);
    RECT rect;
    if (!band || !GetWindowRect(band, &rect) || IsRectEmpty(&rect)) return false;
    // A button that is partly off the screen is not clicked: on a screen 1080 high, a bottom edge
    // at 1100 returns false.
    if (rect.left < 0 || rect.top < 0 || rect.right > g_ScreenWidth || rect.bottom > g_ScreenHeight) return false;
    PostMessageW(band, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    Sleep(100);
    PostMessageW(band, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    return true;
}

// ---- Gaze Selection.

bool GetGazeSelectionPath(wchar_t path[MAX_PATH]) {
    // Go by the return value, not by whether path is empty: when the file does not exist, path
    // still holds the name that was tried.
    path[0] = 0;
    wchar_t location[MAX_PATH] = L"";
    DWORD size = sizeof(location) - sizeof(wchar_t);
    const wchar_t* keys[] = {L"Software\\Tobii\\GazeSelection", L"Software\\WOW6432Node\\Tobii\\GazeSelection"};
    bool found = false;
    for (const wchar_t* key : keys) {
        // RegGetValueW overwrites size with the length it found or needed, so it is set again for
        // each key.
        size = sizeof(location) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"ExecutableLocation", RRF_RT_REG_SZ, nullptr, location, &size) ==
                ERROR_SUCCESS &&
            location[0]) {
            found = true;
            break;
        }
    }
    wchar_t folder[MAX_PATH];
    if (found) {
        location[MAX_PATH - 1] = 0;
        // Only the folder of the registered location is used; the file name is always the one
        // appended below.
        FolderOf(location, folder);
    } else {
        wchar_t programs[MAX_PATH] = L"";
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programs))) return false;
        swprintf(folder, MAX_PATH, L"%ls\\Tobii Dynavox\\Gaze Selection", programs);
    }
    swprintf(path, MAX_PATH, L"%ls\\GazeSelection.exe", folder);
    return FileExists(path);
}

bool IsGazeSelectionInstalled() {
    wchar_t path[MAX_PATH];
    return GetGazeSelectionPath(path);
}

// The title must match exactly, while the class name only has to contain the program's name.
// Hidden windows are passed over, so a keyboard that was just hidden is no longer found.
HWND FindGazeSelectionKeyboard() {
    for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, L"GazeSelectionKeyboardWindow"); window;
         window = FindWindowExW(nullptr, window, nullptr, L"GazeSelectionKeyboardWindow")) {
        if (!IsWindowVisible(window)) continue;
        wchar_t className[256] = L"";
        RealGetWindowClassW(window, className, 256);
        if (wcsstr(className, L"GazeSelection.exe")) return window;
    }
    return nullptr;
}

bool StartGazeSelection() {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    if (!GetGazeSelectionPath(path) || IsProcessRunning(path, false)) return false;
    if (StartTobiiEngine() == 1) {
        wchar_t assist[MAX_PATH], engine[MAX_PATH];
        if (GetEyeAssistFolder(assist)) {
            swprintf(engine, MAX_PATH, L"%ls\\TobiiDynavox.EyeAssist.Engine.exe", assist);
            // Only an engine that is already running gets this call. The three-second sleep then
            // holds up the calling thread before Gaze Selection is started.
            if (IsProcessRunning(engine, false)) {
                Launch(engine, L"-x", assist, SW_SHOWNORMAL);
                Sleep(3000);
            }
        }
    }
    FolderOf(path, folder);
    return Launch(path, L"-h", folder, SW_SHOWNORMAL);
}

// With a main window rectangle the keyboard goes to the half away from the button: on a screen
// 1080 high, a centre at 800 is at or past 540, so it goes to the top. Without one, windowPos
// decides, and for -1 the taskbar edge does, with left and right swapped in a right-to-left
// layout.
bool GazeKeyboardAtTop(bool haveRect, int buttonCenterY, int screenHeight, int windowPos, int taskbarEdge, bool rtl) {
    const bool lowerHalf = buttonCenterY >= screenHeight / 2;
    if (haveRect) return lowerHalf;
    if (windowPos >= 5 && windowPos <= 7) return true;
    if (windowPos == 3 || windowPos == 4) return lowerHalf;
    if (windowPos == -1) return taskbarEdge == ABE_TOP || taskbarEdge == (rtl ? ABE_RIGHT : ABE_LEFT);
    return false;
}

bool ShowGazeSelectionKeyboard(bool show) {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    if (!GetGazeSelectionPath(path)) return false;
    FolderOf(path, folder);
    if (!show) {
        bool ran = Launch(path, L"-hidekeyboard", folder, SW_SHOWNORMAL);
        // The window is also hidden directly, even if the launch failed; the result still reports
        // the launch alone.
        if (HWND keyboard = FindGazeSelectionKeyboard()) ShowWindow(keyboard, SW_HIDE);
        return ran;
    }
    RECT main = {};
    // A main window placed at -32768, -32768 counts as having no rectangle, so g_WindowPos decides
    // instead.
    bool haveRect = GetMainWindowRect(&main) && !(main.left == -32768 && main.top == -32768);
    // Stays 0 when there is no button window, which counts as the upper half.
    int centerY = 0;
    HWND button = g_MainButtonSlots[SLOT_KEYBOARD].button;
    RECT buttonRect;
    if (button && GetWindowRect(button, &buttonRect)) centerY = (buttonRect.top + buttonRect.bottom) / 2;
    APPBARDATA bar = {};
    bar.cbSize = sizeof(bar);
    int edge = SHAppBarMessage(ABM_GETTASKBARPOS, &bar) ? static_cast<int>(bar.uEdge) : ABE_BOTTOM;
    bool top = GazeKeyboardAtTop(haveRect, centerY, g_ScreenHeight, g_WindowPos, edge, g_RtlLayout);
    return Launch(path, top ? L"-showkeyboard -d TOP" : L"-showkeyboard", folder, SW_SHOWNORMAL);
}

// ---- The keyboard button.

bool CloseOwnOnScreenKeyboard() {
    if (!g_OnScreenKeyboardStarted) return false;
    // Cleared before the window is looked for: if the user has closed the keyboard already, later
    // calls do nothing.
    g_OnScreenKeyboardStarted = false;
    HWND osk = FindWindowW(L"OSKMainClass", nullptr);
    return osk && PostMessageW(osk, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Type -1 does nothing, 1 is the On-Screen Keyboard, 2 is Gaze Selection, and any other value
// means the touch keyboard. An open On-Screen Keyboard is dealt with first, whatever the type.
bool ToggleOnScreenKeyboard() {
    const int type = g_KeyboardType;
    if (type == -1) return false;
    if (HWND osk = FindWindowW(L"OSKMainClass", nullptr)) {
        if (type == 1) {
            // When it is the chosen type, an open On-Screen Keyboard is minimized or restored, not
            // closed, so g_OnScreenKeyboardStarted stays as it is.
            if (IsIconic(osk)) {
                if (IsGazeSelectionKeyboardShown()) ShowGazeSelectionKeyboard(false);
                return PostMessageW(osk, WM_SYSCOMMAND, SC_RESTORE, 0) != 0;
            }
            return PostMessageW(osk, WM_SYSCOMMAND, SC_MINIMIZE, 0) != 0;
        }
        // With another type chosen, the On-Screen Keyboard makes way, and the code goes on to the
        // chosen one.
        PostMessageW(osk, WM_SYSCOMMAND, SC_CLOSE, 0);
        g_OnScreenKeyboardStarted = false;
    }
    if (type == 1) {
        if (!IsWindows8()) {
            HWND tip = FindWindowW(L"IPTip_Main_Window", nullptr);
            if (tip && IsWindowVisible(tip)) PostMessageW(tip, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        if (IsGazeSelectionKeyboardShown()) ShowGazeSelectionKeyboard(false);
        wchar_t path[MAX_PATH], folder[MAX_PATH];
        SystemFile(L"osk.exe", path, folder);
        if (!Launch(path, nullptr, folder, SW_SHOWNORMAL)) return false;
        g_OnScreenKeyboardStarted = true;
        return true;
    }
    if (type == 2) {
        if (IsGazeSelectionKeyboardShown()) return ShowGazeSelectionKeyboard(false);
        CloseTouchKeyboard();
        return ShowGazeSelectionKeyboard(true);
    }
    if (IsWindows10()) {
        if (!IsWindows11() && ClickTouchKeyboardTaskbarButton()) return true;
        if (ToggleTouchKeyboard()) return true;
        if (!StartTabTip()) return false;
        PumpingWait(1000);
        // Starting TabTip may already have brought the keyboard up within the second, and a toggle
        // would then hide it again.
        if (!FindTouchKeyboardWindow()) ToggleTouchKeyboard();
        return true;
    }
    HWND tip = FindWindowW(L"IPTip_Main_Window", nullptr);
    // Before Windows 10 a visible touch keyboard is closed and the press ends there. Otherwise the
    // ways to open it are tried in turn, with starting TabTip as the last.
    if (tip && IsWindowVisible(tip) && PostMessageW(tip, WM_SYSCOMMAND, SC_CLOSE, 0)) return true;
    if (ClickTouchKeyboardTaskbarButton()) return true;
    if (IsWindows8() && ToggleTouchKeyboard()) return true;
    return StartTabTip();
}
