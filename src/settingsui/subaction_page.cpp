// The Subaction page's zoom steps of Windows Magnifier. Windows 8.1 and later
// take any step the program stores; older systems only the registry's own
// range, so the list offers what the running system accepts.
#include "settingsui/settingsui_internal.h"

// Builds the list of zoom steps and runs the page that offers it, together with the boxes for the
// optional bar buttons, the flipped pointer and Gaze Trace. Clicks reach OnSubactionCommand, which
// updates shared globals and then starts a main window timer, a watcher or Magnifier itself. In
// g_SubType and g_MagnifierState the value -1 means that the button is off. The two Hide functions
// at the end serve callers outside the page: with the page open they go through its checkbox,
// otherwise they change the same globals directly. The zoom step is changed under
// g_InputInjectionMutex, which must be released before Magnifier is restarted.
int BuildZoomStepList(bool windows81, int current, int out[kZoomStepCapacity], int* selected) {
    int low = windows81 ? 5 : 25;
    int high = windows81 ? 1500 : 400;
    // Clamping keeps the current step inside the offered range. Both limits are themselves
    // offered, so a step is always found and chosen never stays -1.
    current = current < low ? low : current > high ? high : current;
    static const int kFirst[7] = {5, 10, 25, 50, 100, 150, 200};
    int count = 0, chosen = -1, previous = -1;
    int candidate = 0;
    for (int n = 0; n < 20; ++n) {
        // From the eighth entry on, newer systems go 300, 400 and so on, and the twentieth is
        // exactly 1500. Older ones go from 200 to 400 and stop at the next candidate, 500.
        candidate = n < 7 ? kFirst[n] : n == 7 ? (windows81 ? 300 : 400) : candidate + 100;
        if (candidate < low) continue;
        if (candidate > high) break;
        // A step of its own between two offered ones keeps its place in order.
        if (previous >= 0 && previous < current && current < candidate) {
            chosen = count;
            out[count++] = current;
        }
        if (candidate == current) chosen = count;
        out[count++] = candidate;
        previous = candidate;
    }
    if (selected) *selected = chosen;
    return count;
}

// ---- The page: which optional buttons the bar shows beside the click
// buttons, Magnifier's zoom step, the flipped pointer and Gaze Trace. The
// bar's buttons come and go only through the main window's timers, so the
// page and the bar always agree on what is shown.
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <dwmapi.h>
#include <cwchar>

bool g_MagnifierWasOn = false;

namespace {

const wchar_t kMagnifierKey[] = L"Software\\Microsoft\\ScreenMagnifier";

// Before Windows 8.1 Magnifier keeps its own step in the registry.
int ReadRegistryZoomIncrement() {
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key;
    // A missing key, a missing value and a value of another type all count as a step of 100.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMagnifierKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 100;
    LSTATUS status = RegQueryValueExW(key, L"ZoomIncrement", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD ? static_cast<int>(value) : 100;
}

// Creates the key if it doesn't exist. Returns true only when the value was stored, which
// OnZoomChosen requires before it restarts Magnifier.
bool WriteRegistryZoomIncrement(int step) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMagnifierKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD value = static_cast<DWORD>(step);
    LSTATUS status = RegSetValueExW(key, L"ZoomIncrement", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

int CurrentZoomIncrement(bool windows81) { return windows81 ? g_ZoomIncrement : ReadRegistryZoomIncrement(); }

RECT ChildRect(HWND page, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(page, id), &r);
    // GetWindowRect gives screen coordinates, while SetWindowPos wants those of the parent's
    // client area for a child.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void FillZoomList(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    bool windows81 = IsWindows81OrLater();
    int steps[kZoomStepCapacity], selected = -1;
    int count = BuildZoomStepList(windows81, CurrentZoomIncrement(windows81), steps, &selected);
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH];
        // A nonzero result means that the locale's own format could not be made; a plain number
        // with a percent sign is used then.
        if (FormatLocalePercent(steps[i], text, false) != 0) swprintf(text, MAX_PATH, L"%d%%", steps[i]);
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The number is kept as item data so that OnZoomChosen never has to parse the localized
        // text.
        if (index >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), steps[i]);
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// FindTobiiConfiguration is asked only for tracker kinds of 256 and above; lower kinds are enough
// by themselves.
bool GazeTraceOffered() {
    wchar_t path[MAX_PATH];
    return g_TrackerKind < 256 || FindTobiiConfiguration(path);
}

void InitSubactionPage(HWND page) {
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
    SetFittedText(page, 1108, 362);
    SetFittedText(page, 1109, 368);
    SetDlgLabelText(page, 1138, 374, true, false);
    SetFittedText(page, 1139, 610);
    SetFittedText(page, 1110, 484);
    // The Bulgarian label gets 20 pixels more width, and the list moves right by the same amount
    // so that the two don't overlap.
    if (PRIMARYLANGID(GetThreadUILanguage()) == LANG_BULGARIAN) {
        RECT label = ChildRect(page, 1138), list = ChildRect(page, 1134);
        SetWindowPos(GetDlgItem(page, 1138), nullptr, 0, 0, label.right - label.left + 20, label.bottom - label.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(GetDlgItem(page, 1134), nullptr, list.left + 20, list.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CheckDlgButton(page, 1108, g_SubType != -1 ? BST_CHECKED : BST_UNCHECKED);
    bool magnifier = g_MagnifierState != -1;
    CheckDlgButton(page, 1109, magnifier ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(page, 1138), magnifier);
    EnableWindow(GetDlgItem(page, 1134), magnifier);
    SetWindowSubclass(GetDlgItem(page, 1134), ThemedComboSubclassProc, 1134, 0);
    FillZoomList(page);
    // The flip box keeps its horizontal place but takes the top of control 1146, so the two line
    // up.
    RECT view = ChildRect(page, 1146), flip = ChildRect(page, 1139);
    SetWindowPos(GetDlgItem(page, 1139), nullptr, flip.left, view.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CheckDlgButton(page, 1139, g_FlipPointer ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1110, g_GazeTrace ? BST_CHECKED : BST_UNCHECKED);
    HWND trace = GetDlgItem(page, 1110);
    if (GazeTraceOffered()) {
        BOOL composition = TRUE;
        // From Windows 8 on, desktop composition can't be turned off, so it is queried only on
        // older systems. A failed query counts as off and greys the box.
        if (!IsWindowsVersionAtLeast(6, 2) && FAILED(DwmIsCompositionEnabled(&composition))) composition = FALSE;
        EnableWindow(trace, composition);
    } else {
        EnableWindow(trace, FALSE);
        ShowWindow(trace, SW_HIDE);
    }
}

// Both timers are killed first, so only the latest wish is carried out: ticking and unticking
// within 200 ms runs just the hide timer. Without a main window nothing is scheduled.
void RestartTimer(UINT_PTR kill, UINT_PTR set) {
    if (!g_MainWindow) return;
    KillTimer(g_MainWindow, kill);
    KillTimer(g_MainWindow, set);
    SetTimer(g_MainWindow, set, 200, nullptr);
}

void OnSubactionClicked(HWND page) {
    if (IsDlgButtonChecked(page, 1108) == BST_CHECKED) {
        g_SubType = 10;
        RestartTimer(TIMER_HIDE_SUBACTION_BUTTON, TIMER_SHOW_SUBACTION_BUTTON);
    } else {
        // The flag is cleared along with the type, so the function doesn't stay active once its
        // button is on its way out.
        g_UiFlags &= ~UI_SUBACTION;
        g_SubType = -1;
        RestartTimer(TIMER_SHOW_SUBACTION_BUTTON, TIMER_HIDE_SUBACTION_BUTTON);
    }
}

void OnMagnifierClicked(HWND page) {
    bool on = IsDlgButtonChecked(page, 1109) == BST_CHECKED;
    EnableWindow(GetDlgItem(page, 1138), on);
    EnableWindow(GetDlgItem(page, 1134), on);
    if (on) {
        g_MagnifierState = 12;
        // Brings back the magnifier that was on when the box was last unticked on this page.
        if (g_MagnifierWasOn) g_UiFlags |= UI_MAGNIFIER;
        RestartTimer(TIMER_HIDE_MAGNIFIER_BUTTON, TIMER_SHOW_MAGNIFIER_BUTTON);
        return;
    }
    // Remembered so that showing the button again brings the magnifier back.
    g_MagnifierWasOn = (g_UiFlags & UI_MAGNIFIER) != 0;
    if (g_MagnifierWasOn) {
        // CloseMagnifier is called only when the flag was set, and the flag is cleared before the
        // call.
        g_UiFlags &= ~UI_MAGNIFIER;
        CloseMagnifier(true, true, 0);
    }
    g_MagnifierState = -1;
    RestartTimer(TIMER_SHOW_MAGNIFIER_BUTTON, TIMER_HIDE_MAGNIFIER_BUTTON);
}

void OnZoomChosen(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    int chosen = static_cast<int>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    bool windows81 = IsWindows81OrLater();
    int low = windows81 ? 5 : 25, high = windows81 ? 1500 : 400;
    int current = CurrentZoomIncrement(windows81);
    // The same clamp as in BuildZoomStepList, so that choosing the entry shown as current isn't
    // taken for a change. An older system with 1000 in the registry shows 400, and choosing 400
    // ends here without a write.
    current = current < low ? low : current > high ? high : current;
    if (chosen < low || chosen > high || chosen == current) return;
    // The pointer engine steps the zoom on its own thread.
    AcquireInjectionLockServingSends();
    // This comes before the new increment is stored, so the zoom step taken here still uses the
    // old one. The state goes from 13 to 12 only if that step succeeded.
    if (g_MagnifierState == 13 && StepMagnifierZoom(true, false)) g_MagnifierState = 12;
    if (windows81) {
        g_ZoomIncrement = chosen;
        ReleaseSRWLockExclusive(&g_InputInjectionMutex);
        return;
    }
    const bool written = WriteRegistryZoomIncrement(chosen);
    // The restart takes the lock itself (for a click zoom still on).
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    // Magnifier is restarted only when the new step was stored and its window exists, so choosing
    // a step never starts a Magnifier that wasn't running.
    if (written && FindWindowW(L"MagUIClass", nullptr)) {
        // Older Magnifier reads its step only when it starts.
        CloseMagnifier(false, false, 3000);
        OpenMagnifier(false);
    }
}

void OnSubactionCommand(HWND page, int id, int code) {
    switch (id) {
    case 1108: if (code == BN_CLICKED) OnSubactionClicked(page); break;
    case 1109: if (code == BN_CLICKED) OnMagnifierClicked(page); break;
    case 1134: if (code == CBN_SELCHANGE) OnZoomChosen(page); break;
    case 1110:
        if (code != BN_CLICKED) break;
        if (IsDlgButtonChecked(page, 1110) == BST_CHECKED) {
            g_GazeTrace = 1;
            ShowGazeTrace();
        } else {
            g_GazeTrace = 0;
            HideGazeTrace();
        }
        break;
    case 1139:
        if (code != BN_CLICKED) break;
        if (IsDlgButtonChecked(page, 1139) == BST_CHECKED) {
            g_FlipPointer = 1;
            StartCursorSchemeWatcher();
        } else {
            g_FlipPointer = 0;
            // The edge cursors go back first: while the scheme still names a
            // mirrored copy, the copies count as in use and are kept.
            UpdateEdgeMirroredCursors(nullptr);
            StopCursorSchemeWatcher();
        }
        break;
    default: break;
    }
}

// The open Subaction page, or null (the sheet's pages exist only outside simple mode).
HWND OpenSubactionPage() {
    if (!g_SettingsSheet || !IsWindow(g_SettingsSheet) || g_SimpleMode) return nullptr;
    return GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SUBACTION);
}

// Unchecks the page's box and lets the page's own click handling run.
LRESULT UncheckThroughPage(HWND page, int id) {
    HWND box = GetDlgItem(page, id);
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    // BM_SETCHECK sends no click notification, so WM_COMMAND is sent by hand. Being sent and not
    // posted, it has been fully handled when this returns.
    return SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

}  // namespace

// Going through the open page keeps its checkbox in step with the button. Otherwise the globals
// change here and the timer fires after 10 ms; the result is then the timer's id, or 0 if there is
// no main window or no timer.
LRESULT HideSubactionButton() {
    if (HWND page = OpenSubactionPage()) return UncheckThroughPage(page, 1108);
    g_UiFlags &= ~UI_SUBACTION;
    g_SubType = -1;
    return g_MainWindow ? SetTimer(g_MainWindow, TIMER_HIDE_SUBACTION_BUTTON, 10, nullptr) : 0;
}

// Works like HideSubactionButton, but without the page it must also close the magnifier itself,
// and does so only if it was on.
LRESULT HideMagnifierButton() {
    if (HWND page = OpenSubactionPage()) return UncheckThroughPage(page, 1109);
    if (g_UiFlags & UI_MAGNIFIER) {
        g_UiFlags &= ~UI_MAGNIFIER;
        CloseMagnifier(true, true, 0);
    }
    g_MagnifierState = -1;
    return g_MainWindow ? SetTimer(g_MainWindow, TIMER_HIDE_MAGNIFIER_BUTTON, 10, nullptr) : 0;
}

// Every message is offered to DrawThemedComboItem first, and whatever it handles goes no further.
// The rest reaches DialogCommonProc, even after being handled here.
INT_PTR CALLBACK SubactionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitSubactionPage(page); break;
    case WM_COMMAND: OnSubactionCommand(page, LOWORD(wParam), HIWORD(wParam)); break;
    default: break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
