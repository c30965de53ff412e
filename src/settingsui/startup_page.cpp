// The Startup page: start at sign-in, the update check with Check now,
// ending the Tobii interaction program, hiding the pointer, running as
// administrator and the start mode.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/app/startup_link.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "shared/shared.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// Fills the Startup page's controls from the running settings and applies each click as it
// happens. StartupPageProc sends WM_INITDIALOG to InitPage and WM_COMMAND to OnCommand, then
// passes both on to DialogCommonProc; only the download status message is answered here in full.
// State lives in two places: globals such as g_QuitTobiiApp and g_RunAsAdmin change at once, while
// the start mode goes to the settings file and g_SimpleMode keeps the mode this process runs in.
// Switching into or out of simple mode therefore ends in an offer to restart.
constexpr int kSignIn = 1108;
constexpr int kUpdateCheck = 1139;
constexpr int kCheckNow = 1111;
constexpr int kProgress = 1235;
constexpr int kQuitTobii = 1109;
constexpr int kHidePointer = 1150;
constexpr int kRunAsAdmin = 1110;
constexpr int kModeLabel = 1124;
constexpr int kNormal = 1120;
constexpr int kSimple = 1121;
constexpr int kMinimized = 1122;

// RUN_AS_ADMIN was on at some creation of the page in this process.
bool g_RunAsAdminSeen = false;

// Only the existence of the configuration program matters here; the path that the search fills in
// is dropped.
bool NewTobiiConfiguration() {
    wchar_t path[MAX_PATH];
    return FindTobiiConfiguration(path);
}

// A string with "Tobii EyeX Interaction" named "Tobii Experience" where the
// newer configuration program exists.
void TobiiText(int id, wchar_t* out, int count) {
    LoadText(id, out, count);
    if (!NewTobiiConfiguration()) return;
    const wchar_t kOld[] = L"Tobii EyeX Interaction";
    wchar_t* at = wcsstr(out, kOld);
    if (!at) return;
    // The tail is copied aside before the string is cut, because appending it straight from out
    // would read and write the same buffer. The new name is six characters shorter than the old
    // one (16 against 22), so the result fits wherever the loaded text did.
    wchar_t rest[MAX_PATH];
    wcsncpy_s(rest, at + wcslen(kOld), _TRUNCATE);
    *at = 0;
    wcsncat_s(out, static_cast<size_t>(count), L"Tobii Experience", _TRUNCATE);
    wcsncat_s(out, static_cast<size_t>(count), rest, _TRUNCATE);
}

// The font is set before FitControlToText runs, so the fit works with the font the text is drawn
// in.
void SetCheckText(HWND page, int id, const wchar_t* text) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    if (g_DialogFont) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    SetWindowTextW(control, text);
    FitControlToText(page, control, text);
}

// Every text of the page is in the dialog font, the button and the label too.
void SetDialogFont(HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    if (control && g_DialogFont) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// Returns the message box's answer. With right-to-left layout the text gets two right-to-left
// marks in front, and the four extra characters of shown hold them.
int Ask(HWND page, int stringId, bool shield, bool tobii) {
    wchar_t text[MAX_PATH], caption[64], shown[MAX_PATH + 4];
    if (tobii) TobiiText(stringId, text, MAX_PATH);
    else LoadText(stringId, text, MAX_PATH);
    LoadText(201, caption, 64);
    swprintf(shown, MAX_PATH + 4, L"%ls%ls", g_RtlLayout ? L"\x200F\x200F" : L"", text);
    // The flag is a global that the box picks up, so it is set only around the call; left on, it
    // would carry over to the next message box.
    g_ShieldOnYes = shield;
    int answer = ShowThemedMessageBox(page, shown, caption, MB_ICONQUESTION | MB_YESNO, GetThreadUILanguage());
    g_ShieldOnYes = false;
    return answer;
}

void UpdateProgress(HWND page) { ShowDownloadProgressBar(GetDlgItem(page, kProgress), DownloadSlotBusy()); }

// The running mode wins over the stored one. After choosing simple mode and declining the restart,
// the file holds 1 while g_SimpleMode is still 0, so a newly created page shows Normal; only a
// stored 2 shows Minimized.
void CheckMode(HWND page) {
    int mode = g_SimpleMode ? 1 : ReadStartupMode() == 2 ? 2 : 0;
    CheckDlgButton(page, kNormal, mode == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kSimple, mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kMinimized, mode == 2 ? BST_CHECKED : BST_UNCHECKED);
}

void InitPage(HWND page) {
    if (g_RunAsAdmin) g_RunAsAdminSeen = true;
    wchar_t text[MAX_PATH], colon[8];
    LoadText(316, text, MAX_PATH);
    SetCheckText(page, kSignIn, text);
    CheckDlgButton(page, kSignIn, FindStartupShortcut(false) ? BST_CHECKED : BST_UNCHECKED);

    LoadText(496, text, MAX_PATH);
    SetCheckText(page, kUpdateCheck, text);
    CheckDlgButton(page, kUpdateCheck, GetUpdateCheckSetting(nullptr) ? BST_CHECKED : BST_UNCHECKED);
    // The update check can't be chosen in simple mode; OnMode applies the same rule to the mode
    // just picked.
    if (g_SimpleMode) EnableWindow(GetDlgItem(page, kUpdateCheck), FALSE);

    LoadText(498, text, MAX_PATH);
    SetDialogFont(page, kCheckNow);
    SetDlgItemTextW(page, kCheckNow, text);
    EnableWindow(GetDlgItem(page, kCheckNow), IsInternetConnected() != 0 && !DownloadSlotBusy());
    UpdateProgress(page);

    TobiiText(317, text, MAX_PATH);
    SetCheckText(page, kQuitTobii, text);
    CheckDlgButton(page, kQuitTobii, g_QuitTobiiApp ? BST_CHECKED : BST_UNCHECKED);
    // The box is greyed only while the option is off. An option that is already on can still be
    // switched off after the engine has gone.
    if (!g_QuitTobiiApp) {
        wchar_t engine[MAX_PATH];
        bool present = false;
        // The file name has 21 characters; with a backslash and the terminator that makes 23, so
        // the limit of 24 guarantees that both wcscat_s calls fit.
        if (GetTobiiEngineFolder(engine) && wcslen(engine) + 24 < MAX_PATH) {
            size_t length = wcslen(engine);
            if (length && engine[length - 1] != L'\\') wcscat_s(engine, L"\\");
            wcscat_s(engine, L"Tobii.EyeX.Engine.exe");
            present = FileExists(engine);
        }
        if (!present) EnableWindow(GetDlgItem(page, kQuitTobii), FALSE);
    }

    LoadText(622, text, MAX_PATH);
    SetCheckText(page, kHidePointer, text);
    CheckDlgButton(page, kHidePointer, GetHidePointerAtStartup(-1) ? BST_CHECKED : BST_UNCHECKED);

    LoadText(383, text, MAX_PATH);
    SetCheckText(page, kRunAsAdmin, text);
    CheckDlgButton(page, kRunAsAdmin, g_RunAsAdmin ? BST_CHECKED : BST_UNCHECKED);
    // The row goes away only if the option was never seen on in this process. Someone who unticks
    // it and opens the page again still finds it there.
    if (HasUiAccess() && !IsUserAdministrator() && !g_RunAsAdminSeen)
        CollapseDialogRow(page, kRunAsAdmin, false, false, 0);

    // Eight characters are held back so that the colon text, at most seven plus the terminator,
    // can be appended.
    LoadText(476, text, MAX_PATH - 8);
    LoadText(314, colon, 8);
    wcscat_s(text, colon);
    SetDialogFont(page, kModeLabel);
    SetDlgItemTextW(page, kModeLabel, text);
    PageAdjustment narrowing[kMaxPageAdjustments];
    // The adjustments are applied before the three mode buttons are fitted, so those fits start
    // from the adjusted layout.
    ApplyPageAdjustments(page, narrowing, GetStartupPageNarrowing(GetThreadUILanguage(), narrowing), true);
    LoadText(477, text, MAX_PATH);
    SetCheckText(page, kNormal, text);
    LoadText(478, text, MAX_PATH);
    SetCheckText(page, kSimple, text);
    LoadText(687, text, MAX_PATH);
    SetCheckText(page, kMinimized, text);
    CheckMode(page);
}

void OnMode(HWND page, int id) {
    // A click notification for a button that isn't checked selects nothing and must not store a
    // mode.
    if (!Checked(page, id)) return;
    int mode = id == kSimple ? 1 : id == kMinimized ? 2 : 0;
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, -1, true, path)) return;
    wchar_t value[4];
    swprintf(value, 4, L"%d", mode);
    WriteIniValueIfChanged(L"SETTINGS", L"STARTUP_MODE", value, path);
    EnableWindow(GetDlgItem(page, kUpdateCheck), mode != 1);
    // Only crossing the border of simple mode needs a restart. From Normal to Minimized both sides
    // are false, so the value is stored and no question follows.
    bool changes = (mode == 1) != (g_SimpleMode != 0);
    if (!changes) return;
    bool shield = g_RunAsAdmin && !IsUserAdministrator();
    if (Ask(page, 479, shield, false) ==
        IDYES)
        RestartSelf(nullptr);
}

void OnCommand(HWND page, int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
    case kSignIn:
        if (Checked(page, kSignIn)) {
            SetStartupShortcut(true);
            SetAtConfigured(true);
        } else {
            FindStartupShortcut(true);
            SetAtConfigured(false);
        }
        break;
    case kQuitTobii:
        if (Checked(page, kQuitTobii)) {
            g_QuitTobiiApp = 1;
            // The question comes only if no quit is pending yet and CloseTobiiInteractionWindow
            // reports true. Answering No leaves the option on and just doesn't set the pending
            // flag.
            if (!g_QuitTobiiAppPending && CloseTobiiInteractionWindow(false) &&
                Ask(page, 348, false, true) == IDYES)
                g_QuitTobiiAppPending = 1;
        } else {
            g_QuitTobiiApp = 0;
        }
        break;
    case kRunAsAdmin:
        if (Checked(page, kRunAsAdmin)) {
            // The flag is set before the question, so it stays on even when the restart is
            // declined.
            g_RunAsAdmin = true;
            if (!IsUserAdministrator() &&
                Ask(page, 384, true, false) == IDYES)
                RestartSelf(nullptr);
        } else {
            g_RunAsAdmin = false;
        }
        break;
    case kCheckNow:
        // Disabled before the wait, so that a second click can't start another check meanwhile.
        // After a successful start it stays disabled until WM_DOWNLOAD_STATUS arrives; only a
        // failed start enables it here.
        EnableWindow(GetDlgItem(page, kCheckNow), FALSE);
        PumpingWait(200);
        if (!StartUpdateCheck(page, true)) EnableWindow(GetDlgItem(page, kCheckNow), TRUE);
        break;
    case kNormal:
    case kSimple:
    case kMinimized:
        OnMode(page, id);
        break;
    case kUpdateCheck:
        SetUpdateCheckSetting(Checked(page, kUpdateCheck) ? 1 : 0, false);
        break;
    case kHidePointer:
        SetHidePointerAtStartup(Checked(page, kHidePointer));
        break;
    default:
        break;
    }
}

}  // namespace

INT_PTR CALLBACK StartupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitPage(page);
        break;
    case WM_COMMAND:
        OnCommand(page, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_DOWNLOAD_STATUS: {
        LRESULT result = OnDownloadFinished(page, wParam, lParam);
        // Asked after OnDownloadFinished has run, so the button and the progress bar show the
        // state it leaves behind.
        EnableWindow(GetDlgItem(page, kCheckNow), IsInternetConnected() != 0 && !DownloadSlotBusy());
        UpdateProgress(page);
        // A dialog procedure's return value only says that the message was handled; the sender
        // gets its result through DWLP_MSGRESULT.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
        return TRUE;
    }
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}
