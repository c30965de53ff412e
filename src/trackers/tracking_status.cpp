// The "Tracking status" window: what the trackers deliver right now, refreshed
// every 300 ms beside the main window. It only reads the tracker values.
#include "trackers/tracking_status_internal.h"
#include "trackers/trackers.h"
#include "trackers/face.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include <cstdio>
#include <cwchar>

// A one-shot timer drives the dialog: each tick copies the tracker globals into one
// TrackingStatusInput, ComputeTrackingStatus turns that snapshot into display strings, and
// RefreshStatus puts them into the controls. ShowTrackingStatus creates the modeless dialog when
// g_TrackingStatusWindow is null and otherwise shows the existing one again. WM_DESTROY stops the
// timer, frees the font and clears that handle, so the next call builds a new window.
HWND g_TrackingStatusWindow = nullptr;

// Each part is appended where the last one ended, and only if that one was written. For ms
// 0x00020005, ls 0x00030000 gives "Ver. 2.5.3", while ls 0x00000007 gives just "Ver. 2.5", because
// a zero third part also drops the fourth.
void FormatVersionText(DWORD ms, DWORD ls, wchar_t* out, size_t count) {
    int n = swprintf(out, count, L"Ver. %u.%u", HIWORD(ms), LOWORD(ms));
    if (n > 0 && HIWORD(ls)) {
        int more = swprintf(out + n, count - n, L".%u", HIWORD(ls));
        if (more > 0 && LOWORD(ls)) swprintf(out + n + more, count - n - more, L".%u", LOWORD(ls));
    }
}

namespace {

const wchar_t kNone[] = L"(None)";
const wchar_t kNotTracked[] = L"(Not tracked)";
const wchar_t kUnknown[] = L"Unknown";

// Takes either a tracker kind or a message type, since both use these codes. All the codes listed
// contain the 0x800 bit.
const wchar_t* FaceAppName(int32_t kind) {
    switch (kind) {
    case 2048: case 2049: return L"VMC Protocol";
    case 2064: return L"OpenSeeFace";
    case 2065: return L"VTube Studio";
    case 2081: return L"iFacialMocap";
    case 2113: return L"Facemotion3d";
    case 2177: return L"Live Link Face";
    default: return kUnknown;
    }
}

}  // namespace

// The returned pointers refer to literals and constant arrays, so the caller frees nothing and may
// keep them.
TrackingStatusTexts ComputeTrackingStatus(const TrackingStatusInput& in) {
    TrackingStatusTexts t = {};
    const int32_t kind = in.trackerKind;
    const bool camera = (kind & 0x200) != 0;
    // A port below 1024 makes a camera count as lost for the eye rows only. The head row tests
    // trackerLost itself, so a camera with port 0 shows "(None)" for the eyes and still names a
    // head tracker.
    const bool lost = in.trackerLost || (camera && in.vmcPort < 1024);
    if (lost) t.eyeTracker = kNone;
    else if (kind == 0) t.eyeTracker = L"Tobii Eye Tracker (G5)";
    else if (kind == 1) t.eyeTracker = L"Tobii EyeX (IS3)";
    else if (kind == 2) t.eyeTracker = L"Tobii Eye Tracker 4C (IS4)";
    else if (kind == 3) t.eyeTracker = L"Tobii Eye Tracker 5 (IS5)";
    else if (kind & 0x100) t.eyeTracker = L"Irisbond Duo";
    else if (kind & 0x400) t.eyeTracker = L"EyeTech TM5";
    else if (kind & 0x800) t.eyeTracker = FaceAppName(kind);
    else if (camera) t.eyeTracker = FaceAppName(in.messageType);
    else t.eyeTracker = kUnknown;
    t.leftEye = lost ? kNotTracked : in.leftEyeFound ? L"Open" : L"Closed";
    t.rightEye = lost ? kNotTracked : in.rightEyeFound ? L"Open" : L"Closed";

    const bool headUse = (in.inputMethod & 0x1F8) || (in.moveMethod & 3);
    // The order matters: 528 is 0x210 and so has the camera bit too, and would be named as a
    // TrackIR or SmartNav if the camera test came first. Kinds 0 to 255 get a head tracker only
    // when a head function is in use and a pose is available.
    if (in.trackerLost || (kind & 0x500)) t.headTracker = kNone;
    else if (kind == 528) t.headTracker = L"FreeTrack interface";
    else if (camera) t.headTracker = in.smartNav4 ? L"SmartNav 4" : L"TrackIR 5";
    else if (kind & 0x800) t.headTracker = t.eyeTracker;
    else if (kind < 256 && kind >= 0) t.headTracker = headUse && in.headPoseAvailable ? t.eyeTracker : kNone;
    else t.headTracker = kUnknown;
    if (!t.headTracker || !t.headTracker[0]) t.headTracker = kUnknown;

    // The tracker kind plays no part here, so the face row can be filled beside any eye tracker.
    const bool faces = !in.trackerLost && (in.inputMethod & 0x1C00) && in.vmcPort > 1023;
    t.faceTracker = faces ? FaceAppName(in.messageType) : kNone;
    if (!faces) {
        t.eyebrows = kNotTracked;
        t.mouth = kNotTracked;
        return t;
    }
    // The unknown value is ruled out before the thresholds, so it is never judged as a
    // measurement. A value of 0.8 still reads "Neutral" if the 0x1000 bit is missing or the action
    // type is -1.
    if (in.eyebrowValue == kFaceValueUnknown) t.eyebrows = kNotTracked;
    else if ((in.inputMethod & 0x1000) && in.eyebrowValue >= 0.8f && in.eyebrowType != -1) t.eyebrows = L"Raised";
    else t.eyebrows = L"Neutral";
    // The threshold depends on the method: 0.15 is "Closed" with 0x400 but "Open" with 0x800, and
    // 0x400 wins when both are set. With 0x1000 alone the row stays "Closed" whatever the value.
    if (in.mouthValue == kFaceValueUnknown) t.mouth = kNotTracked;
    else if (in.inputMethod & 0x400) t.mouth = in.mouthValue >= 0.2f ? L"Open" : L"Closed";
    else if (in.inputMethod & 0x800) t.mouth = in.mouthValue < 0.1f ? L"Closed" : L"Open";
    else t.mouth = L"Closed";
    return t;
}

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
HFONT g_StatusFont = nullptr;

BOOL CALLBACK SetFontProc(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}

// Writing only changed text spares the controls a repaint, and so flicker, on every refresh.
void SetIfDifferent(HWND window, int id, const wchar_t* text) {
    wchar_t shown[128] = {};
    GetDlgItemTextW(window, id, shown, 128);
    if (wcscmp(shown, text) != 0) SetDlgItemTextW(window, id, text);
}

void ShowVersion(HWND window) {
    wchar_t path[MAX_PATH], text[64] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH)) {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(path, &handle);
        BYTE block[8192];
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        // The info pointer leads into block, so the text must be formatted while block is in
        // scope. On failure, or with a version resource above 8192 bytes, text stays empty and the
        // label is cleared.
        if (size && size <= sizeof block && GetFileVersionInfoW(path, 0, size, block) &&
            VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &length) && info && length >= sizeof *info)
            FormatVersionText(info->dwFileVersionMS, info->dwFileVersionLS, text, 64);
    }
    SetDlgItemTextW(window, 1188, text);
}

void InitStatus(HWND window) {
    g_StatusFont = GetUiFont();
    if (g_StatusFont) EnumChildWindows(window, SetFontProc, reinterpret_cast<LPARAM>(g_StatusFont));
    // LR_SHARED leaves the icon to the system, so it is not destroyed with the window.
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(152), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_SHARED));
    if (icon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    static const ControlText kTexts[] = {
        {0, 2040, kTextPlain},     {1187, 201, kTextColon},  {1189, 2041, kTextColon}, {1194, 2042, kTextColon},
        {1196, 2043, kTextColon},  {1198, 2044, kTextColon}, {1200, 2045, kTextColon}, {1236, 2046, kTextColon},
        {1202, 2047, kTextColon},  {IDOK, 333, kTextPlain},
    };
    SetControlTexts(window, kTexts);
    wchar_t caption[kCaptionLength] = {};
    GetWindowTextW(window, caption, kCaptionLength);
    AppendProductToCaption(GetModuleHandleW(nullptr), caption);
    SetWindowTextW(window, caption);
    ShowVersion(window);
    // The short first delay fills the rows almost at once; the timer handler then sets the longer
    // period.
    SetTimer(window, kRefreshTimer, 10, nullptr);
}

void RefreshStatus(HWND window) {
    TrackingStatusInput in = {};
    in.trackerLost = g_TrackerLost != 0;
    in.trackerKind = g_TrackerKind;
    in.vmcPort = g_VmcPort;
    in.messageType = ReadHeadTrackingMessageType();
    in.leftEyeFound = g_LeftEyeFound != 0;
    in.rightEyeFound = g_RightEyeFound != 0;
    in.smartNav4 = (g_SmartNavButtons & 0xFF) != 0;
    // The pose is asked for only with the kinds whose head rule reads it.
    in.headPoseAvailable = in.trackerKind >= 0 && in.trackerKind < 256 && IsHeadPoseAvailable();
    in.inputMethod = g_InputMethod;
    in.moveMethod = g_MoveMethod;
    in.eyebrowValue = g_EyebrowValue;
    in.mouthValue = g_MouthValue;
    in.eyebrowType = g_FacialActions[1].type;
    TrackingStatusTexts t = ComputeTrackingStatus(in);
    SetIfDifferent(window, 1190, t.eyeTracker);
    SetIfDifferent(window, 1195, t.leftEye);
    SetIfDifferent(window, 1197, t.rightEye);
    SetIfDifferent(window, 1199, t.headTracker);
    SetIfDifferent(window, 1201, t.faceTracker);
    SetIfDifferent(window, 1237, t.eyebrows);
    SetIfDifferent(window, 1203, t.mouth);
}

}  // namespace

INT_PTR CALLBACK TrackingStatusDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT frame = 0;
    if (ToolWindowFrameProc(window, message, wParam, lParam, &frame)) {
        // A dialog procedure's return value only says whether the message was handled, so the real
        // result has to go through DWLP_MSGRESULT.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, frame);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG: InitStatus(window); break;
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            // Stopping the timer and setting it again afterwards counts the 300 ms from the end of
            // a refresh, however long that took.
            KillTimer(window, kRefreshTimer);
            RefreshStatus(window);
            SetTimer(window, kRefreshTimer, 300, nullptr);
            return TRUE;
        }
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            SendMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // The dialog is modeless, so it ends with DestroyWindow; EndDialog is for modal ones.
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        KillTimer(window, kRefreshTimer);
        if (g_StatusFont) DeleteObject(g_StatusFont);
        g_StatusFont = nullptr;
        g_TrackingStatusWindow = nullptr;
        break;
    default: break;
    }
    return DialogCommonProc(window, message, wParam, lParam);
}

int ShowTrackingStatus() {
    if (!g_MainWindow) return 0;
    if (!g_TrackingStatusWindow) {
        // WM_INITDIALOG runs inside this call, before the global is assigned, so the setup code
        // must use its window parameter.
        g_TrackingStatusWindow = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(155), g_MainWindow,
                                                    TrackingStatusDlgProc, 0);
        if (!g_TrackingStatusWindow) return 0;
        // Placed only on creation, so showing an open window again leaves it where the user moved
        // it.
        PlaceBesideMainWindow(g_TrackingStatusWindow);
    }
    return ShowWindowAsync(g_TrackingStatusWindow, SW_SHOW) ? 1 : 0;
}
