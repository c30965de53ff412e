// The head centre: where the user's head (or the reflective marker) rests
// while the pointer should be at the screen's centre. Kept per kind of
// tracker in tq.ini, loaded at each head-capable start, and set in a
// full-screen popup where the user holds still until a bar fills. Also the
// start that Windows eye control makes when the user asks it to calibrate.
#include "trackers/backends_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <cmath>
#include <cstdlib>
#include <cwchar>

// Keeps one centre in the order pitch, roll, yaw and moves it between the settings files, the live
// tracker and a popup that captures it. The popup samples the pose on a timer, fills a bar while
// the samples count, and stores the sample that completes it. The stored text uses another order,
// pitch, yaw, roll, so saving and parsing must change together. The tracker kind has to be set
// before loading or saving, since it selects the key. A launch request is passed to a running
// instance, or served by a short-lived one that starts a tracker, calibrates and shuts down.
double g_HeadCalibrationCentre[3] = {0.0, 0.0, 0.0};

namespace {

constexpr int kPopupDialog = 114;
constexpr int kBarId = 1101;
constexpr int kTextId = 1158;
constexpr UINT_PTR kPoseTimer = 3;
constexpr WPARAM kCalibrationCommand = 40002;   // the main window's calibration command

// The popup's state (the thread that shows it only).
HFONT g_PopupFont = nullptr;
// Tick of the last sample that counted; the popup's 60-second timeout runs from it.
ULONGLONG g_LastInRange = 0;
// Read once when the popup opens, so its text and its samples follow the same mode throughout.
bool g_PopupMarkerMode = false;

// Used both by the popup's range check and by the parser, so a centre the popup accepts is not
// rejected when it is loaded again.
double Limit(bool markerMode) { return markerMode ? 65535.0 : 100.0; }

// A number as the C locale writes it (a point before the decimals), whatever
// the user's locale: the stored values are always written that way.
double ParseCNumber(const wchar_t* text, wchar_t** end) {
    // Only characters that can belong to a number are copied, at most 63, so the conversion stops
    // before a comma. "12.5,3" gives 12.5 with end at the comma; "abc" gives 0 with end at text,
    // which is how the caller tells a missing number from a zero.
    wchar_t copy[64];
    size_t length = 0;
    while (text[length] == L' ' || text[length] == L'\t') ++length;
    const wchar_t* start = text + length;
    length = 0;
    while (length < 63 && start[length] && wcschr(L"+-0123456789.eE", start[length])) {
        copy[length] = start[length];
        ++length;
    }
    copy[length] = 0;
    if (!length) {
        *end = const_cast<wchar_t*>(text);
        return 0.0;
    }
    *end = const_cast<wchar_t*>(start) + length;
    const double value = g_CLocale ? _wtof_l(copy, g_CLocale) : _wtof(copy);
    return value;
}

// "%f" as the C locale prints it, whatever the user's locale: the values lie
// far inside what six decimals of a 64-bit integer hold.
void FormatFixed(double value, wchar_t out[40]) {
    const bool negative = value < 0;
    // Rounding to whole millionths lets the text be built from integers, so no locale's decimal
    // sign can get in. -1.5 becomes 1500000 and prints as "-1.500000"; -0.0000001 rounds to 0 and
    // loses its minus sign.
    const long long micro = llround((negative ? -value : value) * 1000000.0);
    swprintf(out, 40, L"%ls%lld.%06lld", negative && micro ? L"-" : L"", micro / 1000000, micro % 1000000);
}

bool SettingsFileForCentre(bool create, bool mirror, wchar_t out[MAX_PATH]) {
    return GetSettingsFilePath(mirror, 0, create, out);
}

void ClosePopup(HWND dialog, INT_PTR result) {
    // ShowHeadCenterCalibration creates the popup modeless with the main window as owner, or modal
    // with none. A modeless dialog must be destroyed and a modal one ended, so the owner tells
    // which applies; result reaches a caller only in the modal case.
    if (GetWindow(dialog, GW_OWNER))
        DestroyWindow(dialog);
    else
        EndDialog(dialog, result);
}

// The pose may count at all: the tracker sees the user, or an eye-close
// click keeps the pointer alive where the tracker reports the eyes.
bool PoseCounts() {
    const int32_t kind = g_TrackerKind;
    // The camera and FreeTrack kinds count as reporting eyes only if g_VmcPort is at least 1024;
    // every other kind counts without that.
    const bool eyesFromTracker = !(kind == TRACKER_CAMERA || kind == TRACKER_FREETRACK) || g_VmcPort >= 1024;
    if (!g_TrackingValid && !((g_InputMethod & INPUT_EYE_CLOSE) && eyesFromTracker)) return false;
    return SamplePassesPauseGate();
}

void PlacePopupControls(HWND dialog) {
    const int width = g_ScreenWidth, height = g_ScreenHeight;
    HWND bar = GetDlgItem(dialog, kBarId);
    // On a 1920 by 1080 screen the bar lands at x 800, y 501 and ends at y 527; the text starts 5
    // pixels below it, at 532.
    SetWindowPos(bar, nullptr, (width - 320) / 2, (height - 26) / 2 - 26, 320, 26, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND text = GetDlgItem(dialog, kTextId);
    wchar_t message[520] = L"";
    GetWindowTextW(text, message, 520);
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, g_PopupFont ? static_cast<HGDIOBJ>(g_PopupFont) : GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT only measures, wrapping the message at the screen width so that several lines
    // get the height they need. The label's own font must be selected first, or the height would
    // belong to another font.
    RECT measure = {0, 0, width, 0};
    DrawTextW(dc, message, -1, &measure, DT_CALCRECT | DT_CENTER | DT_WORDBREAK);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    SetWindowPos(text, nullptr, 0, (height - 26) / 2 + 5, width, measure.bottom + 4, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK HeadCenterCalibrationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // Cleared again in WM_DESTROY, which both ways of closing the popup reach.
            g_PauseFlags |= PAUSE_CALIBRATING;
            g_PopupMarkerMode = IsCameraMarkerMode();
            // Paired with the call that passes 3 in WM_DESTROY.
            if (IsWindowsEyeControlOn()) ControlEyeControlApp(2);
            if (!g_SystemCursorsHidden) HideSystemCursors(dialog);
            LONG_PTR exStyle = GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_COMPOSITED |
                               WS_EX_TOPMOST;
            if (g_RtlLayout) exStyle |= WS_EX_LAYOUTRTL;
            SetWindowLongPtrW(dialog, GWL_EXSTYLE, exStyle);
            SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) | WS_POPUP | WS_CLIPCHILDREN);
            HINSTANCE instance = GetModuleHandleW(nullptr);
            wchar_t title[MAX_PATH] = L"";
            LoadUiString(305, title, MAX_PATH);
            AppendProductToCaption(instance, title);
            SetWindowTextW(dialog, title);

            HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, 0, 0,
                                       320, 26, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBarId)),
                                       instance, nullptr);
            if (bar) {
                // The blank names switch off visual styles for the bar; with styles on, Windows
                // ignores the two colour messages below.
                SetWindowTheme(bar, L" ", L" ");
                SendMessageW(bar, PBM_SETRANGE32, 0, 100);
                if (!g_HighContrast) {
                    SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(0, 0, 0));
                    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(255, 255, 255));
                }
            }
            NONCLIENTMETRICSW metrics = {};
            metrics.cbSize = sizeof(metrics);
            if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
                LOGFONTW font = metrics.lfMessageFont;
                LONG height = font.lfHeight;
                // The height may be negative, which is how Windows marks a character height, so
                // both signs are limited to 16 before doubling: -12 becomes -24, while -20 becomes
                // -32.
                if (height > 16) height = 16;
                if (height < -16) height = -16;
                font.lfHeight = height * 2;
                font.lfWidth = 0;
                font.lfWeight = FW_BOLD;
                g_PopupFont = CreateFontIndirectW(&font);
            }
            wchar_t text[520] = L"";
            LoadUiString(g_PopupMarkerMode ? 527 : 526, text, 520);
            HWND label = CreateWindowExW(0, L"Static", text, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 10, 10, dialog,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
            if (label && g_PopupFont) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(g_PopupFont), FALSE);
            SetWindowPos(dialog, HWND_TOPMOST, g_ScreenLeft, g_ScreenTop, g_ScreenWidth, g_ScreenHeight,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW);
            PlacePopupControls(dialog);
            SetTimer(dialog, kPoseTimer, 500, nullptr);
            // Starts the timeout at opening; a tick left from an earlier popup could otherwise end
            // this one at its first sample.
            g_LastInRange = GetTickCount64();
            // FALSE keeps the dialog manager from setting the default keyboard focus, in line with
            // the no-activate style.
            return FALSE;
        }
        case WM_TIMER: {
            // Each tick is single-shot and re-armed only while the bar is still filling, so no
            // further tick arrives once the popup starts to close.
            KillTimer(dialog, wParam);
            // The popup is shown without activation and cannot rely on key messages, so the key's
            // current state is polled.
            if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) {
                ClosePopup(dialog, 2);
                return TRUE;
            }
            if (wParam != kPoseTimer) return TRUE;
            const bool marker = g_PopupMarkerMode;
            const double pitch = g_HeadPitch, yaw = g_HeadYaw;
            // A marker has no roll here; zero always passes the range check.
            const double roll = marker ? 0.0 : static_cast<double>(g_HeadRoll);
            HWND bar = GetDlgItem(dialog, kBarId);
            const int position =
                NextCentreBarPosition(static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)),
                                      PoseCounts() && HeadPoseInRange(pitch, yaw, roll, marker), GetTickCount64(),
                                      &g_LastInRange);
            if (position < 0) {
                ClosePopup(dialog, 2);
                return TRUE;
            }
            SendMessageW(bar, PBM_SETPOS, position, 0);
            // At 3 per sample the bar needs 34 samples in a row (33 reach only 99). With the first
            // after 500 ms and the rest 100 ms apart, that is about 3.8 seconds.
            if (position < 100) {
                SetTimer(dialog, kPoseTimer, 100, nullptr);
                return TRUE;
            }
            // The centre is this last sample alone, not an average over the time the bar was
            // filling.
            g_HeadCalibrationCentre[0] = pitch;
            g_HeadCalibrationCentre[1] = marker ? 0.0 : roll;
            g_HeadCalibrationCentre[2] = yaw;
            SaveHeadCalibration();
            Sleep(500);
            ClosePopup(dialog, 0);
            return TRUE;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            // FALSE leaves the colours to the system, just as the bar keeps its own in high
            // contrast.
            if (g_HighContrast) return FALSE;
            if (message == WM_CTLCOLORSTATIC) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(255, 255, 255));
            }
            // A stock brush belongs to the system and needs no deletion.
            return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
        case WM_DESTROY:
            if (IsWindowsEyeControlOn()) ControlEyeControlApp(3);
            if (!g_SystemCursorsHidden) RestoreSystemCursors();
            // Brings back the trace that ShowHeadCenterCalibration hid before opening the popup.
            if (g_GazeTrace) ShowGazeTrace();
            g_PauseFlags &= ~static_cast<uint32_t>(PAUSE_CALIBRATING);
            if (g_PopupFont) {
                DeleteObject(g_PopupFont);
                g_PopupFont = nullptr;
            }
            return FALSE;
        default:
            break;
    }
    (void)lParam;
    return DialogCommonProc(dialog, message, wParam, lParam);
}

void SendCalibrationCommand(HWND window) {
    DWORD_PTR result = 0;
    // The timeout and the hung-window flag keep a main window that does not answer from blocking
    // the caller for more than about five seconds.
    SendMessageTimeoutW(window, WM_COMMAND, kCalibrationCommand, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

// One tracker start for the short-lived instance; nothing is ever shown.
bool CameraStarts() { return FindCameraLibrary() == 2 && StartCameraTracker(false, REPORT_NONE); }
// Passing false for wait skips the ten-second search for the mapping, though one that exists still
// gets up to a second of counter checks.
bool FreeTrackStarts() {
    return (IsOpentrackInstalled() || IsFreeTrackInstalled() || IsBeamTrackerInstalled()) &&
           StartFreeTrackReader(false, REPORT_NONE);
}
bool FaceStarts() { return g_VmcPort >= 1024 && StartFaceTracking(false, REPORT_NONE); }

bool TobiiEngineInstalled() {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!GetTobiiEngineFolder(folder)) return false;
    // The name is appended directly, so the folder must already end with a backslash.
    return swprintf(path, MAX_PATH, L"%lsTobii.EyeX.Engine.exe", folder) > 0 &&
           GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Tries the preferred device first if it is one of the three head trackers, then a fixed order
// starting with Tobii and Irisbond; a preferred device that failed gets a second try there. The
// first tracker that starts is calibrated, stopped again and ends the search. The shell launch at
// the end is reached only when none started.
void RunFirstCalibration() {
    switch (g_PreferredDevice) {
        case TRACKER_CAMERA:
            if (CameraStarts()) {
                // With no main window the popup is modal, so this returns after it has closed and
                // the tracker keeps delivering poses until then.
                ShowHeadCenterCalibration();
                StopCameraTracker(true);
                return;
            }
            break;
        case TRACKER_FREETRACK:
            if (FreeTrackStarts()) {
                ShowHeadCenterCalibration();
                StopFreeTrackReader();
                return;
            }
            break;
        case TRACKER_FACE_APP:
            if (FaceStarts()) {
                ShowHeadCenterCalibration();
                StopFaceTracking(false);
                return;
            }
            break;
        default:
            break;
    }
    if (TobiiEngineInstalled() && StartTobiiTracker(false, REPORT_NONE)) {
        wchar_t configuration[MAX_PATH];
        if (IsWindowsEyeControlOn() && FindTobiiConfiguration(configuration)) {
            ControlEyeControlApp(2);
            StartTobiiCalibration(true, false);
            ControlEyeControlApp(3);
        } else {
            StartTobiiCalibration(true, false);
        }
        StopTobiiTracker(true);
        return;
    }
    if (IsIrisbondInstalled() && StartIrisbondTracker(false, REPORT_NONE)) {
        StartIrisbondCalibration(9, false);
        StopIrisbondTracker(true);
        return;
    }
    if (CameraStarts()) {
        ShowHeadCenterCalibration();
        StopCameraTracker(true);
        return;
    }
    if (FreeTrackStarts()) {
        ShowHeadCenterCalibration();
        StopFreeTrackReader();
        return;
    }
    if (FaceStarts()) {
        ShowHeadCenterCalibration();
        StopFaceTracking(false);
        return;
    }
    if (StartQuickLinkTracker(false, REPORT_NONE)) {
        StartQuickLinkCalibration(9);
        StopQuickLinkTracker(true);
        return;
    }
    if (ChangeTrackerDeviceState(3, 0))
        ShellExecuteW(nullptr, L"open",
                      L"shell:AppsFolder\\EyeTechDigitalSystems.QuickCALIBRATE_4b8e9y9dhedwj!QuickCALIBRATE", nullptr,
                      nullptr, SW_SHOWNORMAL);
}

}  // namespace

void HeadCalibrationKey(int32_t kind, bool markerMode, wchar_t key[32]) {
    // Kinds from 256 up are numbered by kind / 256: 512 gives "CALIBRATION_HT2", or
    // "CALIBRATION_HT2.2" for a marker. Smaller kinds share the key without a number.
    if (kind >= 256)
        swprintf(key, 32, L"CALIBRATION_HT%d%ls", kind / 256, markerMode ? L".2" : L"");
    else
        swprintf(key, 32, L"CALIBRATION_HT%ls", markerMode ? L".2" : L"");
}

// The text holds vertical, horizontal, roll, while out receives vertical, roll, horizontal:
// "5,-3,1.5" gives {5, 1.5, -3}. Each value is judged alone, so in head mode "250,10,5" loses only
// its first and gives {0, 5, 10}. Missing values become 0, and a marker's roll is always 0.
void ParseHeadCalibration(const wchar_t* text, bool markerMode, double out[3]) {
    const double b = Limit(markerMode);
    double values[3] = {0.0, 0.0, 0.0};
    bool present[3] = {false, false, false};
    const wchar_t* at = text;
    const int count = markerMode ? 2 : 3;
    for (int i = 0; i < count && at; ++i) {
        wchar_t* end = nullptr;
        values[i] = ParseCNumber(at, &end);
        present[i] = end != at;
        // The search starts at the field itself, so an empty or unreadable field is passed over
        // without shifting the next: ",4" leaves the first value missing and reads 4 as the
        // second.
        at = wcschr(at, L',');
        if (at) ++at;
    }
    // A marker's centre lies within the image on both axes; a head's pitch
    // may reach twice as far as its other angles.
    const double firstHigh = markerMode ? b : 2 * b;
    const double vertical = present[0] && values[0] >= -b && values[0] <= firstHigh ? values[0] : 0.0;
    const double horizontal = present[1] && values[1] >= -b && values[1] <= b ? values[1] : 0.0;
    const double roll = !markerMode && present[2] && values[2] >= -b && values[2] <= b ? values[2] : 0.0;
    out[0] = vertical;
    out[1] = roll;
    out[2] = horizontal;
}

// Returns the bar's next position, or -1 to give up. A sample that counts takes 57 to 60; one that
// does not drops the bar to 0, so the hold must be unbroken. After 60000 ms without a counting
// sample the result is -1.
int NextCentreBarPosition(int position, bool counts, ULONGLONG now, ULONGLONG* lastInRange) {
    if (counts) {
        *lastInRange = now;
        return position + 3;
    }
    return now - *lastInRange >= 60000 ? -1 : 0;
}

// The limits are inclusive. For a head, a pitch of 150 passes while a yaw of 150 does not; a NaN
// fails every comparison and so counts as out of range.
bool HeadPoseInRange(double pitch, double yaw, double roll, bool markerMode) {
    const double b = Limit(markerMode);
    const double pitchHigh = markerMode ? b : 2 * b;
    return pitch >= -b && pitch <= pitchHigh && yaw >= -b && yaw <= b && roll >= -b && roll <= b;
}

// Without a file or a stored key the text stays empty and the centre becomes all zeros, so values
// from a previous tracker kind do not linger. An instance in any mode but the normal one reads the
// mirror.
void LoadHeadCalibration() {
    wchar_t key[32], file[MAX_PATH], text[520] = L"";
    const bool marker = IsCameraMarkerMode();
    HeadCalibrationKey(g_TrackerKind, marker, key);
    if (SettingsFileForCentre(false, g_InstanceMode != INSTANCE_NORMAL, file))
        GetPrivateProfileStringW(L"SETTINGS", key, L"", text, 520, file);
    double centre[3];
    ParseHeadCalibration(text, marker, centre);
    g_HeadCalibrationCentre[0] = centre[0];
    g_HeadCalibrationCentre[1] = centre[1];
    g_HeadCalibrationCentre[2] = centre[2];
}

// Writes the same value to the profile's file and to the mirror, since loading picks one of them
// by instance mode. A head centre of {5, 1.5, -3} is stored as "5.000000,-3.000000,1.500000".
void SaveHeadCalibration() {
    wchar_t key[32], value[520], file[MAX_PATH];
    const bool marker = IsCameraMarkerMode();
    HeadCalibrationKey(g_TrackerKind, marker, key);
    const double vertical = g_HeadCalibrationCentre[0], roll = g_HeadCalibrationCentre[1],
                 horizontal = g_HeadCalibrationCentre[2];
    wchar_t first[40], second[40], third[40];
    FormatFixed(vertical, first);
    FormatFixed(horizontal, second);
    FormatFixed(roll, third);
    const int written = marker ? swprintf(value, 520, L"%ls,%ls", first, second)
                               : swprintf(value, 520, L"%ls,%ls,%ls", first, second, third);
    // A negative count means the text could not be built, and neither file is touched.
    if (written < 0) return;
    if (SettingsFileForCentre(true, false, file)) WriteIniValueIfChanged(L"SETTINGS", key, value, file);
    if (SettingsFileForCentre(true, true, file)) WriteIniValueIfChanged(L"SETTINGS", key, value, file);
}

// A result of 1 says that the popup was shown, not that a centre was saved: Escape and the timeout
// give 1 as well. With a main window the call returns while the popup is still open; without one
// it returns after the popup closes.
int ShowHeadCenterCalibration() {
    if (g_InstanceMode != INSTANCE_NORMAL) return 0;
    if (g_GazeTraceShown) HideGazeTrace();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!g_MainWindow) {
        return DialogBoxParamW(instance, MAKEINTRESOURCEW(kPopupDialog), nullptr, HeadCenterCalibrationDlgProc, 0) ==
                       -1
                   ? 0
                   : 1;
    }
    HWND popup = CreateDialogParamW(instance, MAKEINTRESOURCEW(kPopupDialog), g_MainWindow,
                                    HeadCenterCalibrationDlgProc, 0);
    if (!popup) return 0;
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    return 1;
}

void HandleEyeGazeCalibrateLaunch() {
    // Does nothing while a calibration window is already open.
    if (IsTobiiCalibrationWindowOpen() || IsIrisbondCalibrationWindowOpen() || IsBeamCalibrationWindowOpen() ||
        IsCalibrationWindowOpen())
        return;
    if (g_MainWindow) {
        SendCalibrationCommand(g_MainWindow);
        return;
    }
    const DWORD code = CreateInstanceMutex(nullptr);
    // A null handle means this process may not act as the instance. The request is forwarded only
    // if the code says that another one exists; other errors end it here.
    if (!g_InstanceMutex) {
        // Another instance runs: it calibrates.
        if (code == ERROR_ALREADY_EXISTS) {
            HWND running = FindWindowW(L"Tavimo", nullptr);
            if (running) SendCalibrationCommand(running);
        }
        return;
    }
    const uint32_t mode = g_InstanceMode;
    const uint32_t pause = g_PauseFlags;
    g_InstanceMode = INSTANCE_ALONE;
    const int initialised = InitializeProcess();
    // The mode must be back before calibrating, because ShowHeadCenterCalibration returns at once
    // unless it is the normal one. Restoring the pause flags undoes changes made to them during
    // initialisation.
    g_InstanceMode = mode;
    g_PauseFlags = pause;
    if (initialised) RunFirstCalibration();
    // Shutdown runs under the same mode as initialisation did, and also when initialisation
    // failed.
    g_InstanceMode = INSTANCE_ALONE;
    ShutdownProcess();
    g_InstanceMode = mode;
    // Released last, so another launch cannot take the instance's place until the shutdown is
    // finished.
    CloseInstanceMutex();
}
