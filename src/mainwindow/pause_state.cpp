// Showing the pause state (caption, tray tip, taskbar overlay icon, gaze
// trace, the buttons that depend on it), the test for a full-screen
// application in front, cancelling an open menu, and placing a popup beside
// the bar or the shortcut window it was opened from.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <shlobj.h>
#include <shobjidl.h>
#include <cwchar>

// The start screen's visibility interface, at file scope: declared inside a
// function or an unnamed namespace, the compiler sees no class implementing it
// and turns the calls into a call of a pure virtual function, which ends the
// program.
struct IAppVisibilityLite : IUnknown {
    // Not called here, but it has to stay declared first: a COM call goes by the position in the
    // method table, so without this entry IsLauncherVisible would land on the wrong method.
    virtual HRESULT STDMETHODCALLTYPE GetAppVisibilityOnMonitor(HMONITOR, int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLauncherVisible(BOOL*) = 0;
};

namespace {

// Made by SetPausedOverlayIcon at the first pause and kept for later ones. The handle is owned
// here, so whoever destroys it must also clear it.
HICON g_PauseOverlayIcon = nullptr;
bool g_PauseOverlayShown = false;

// The pauses that can concern mouse control alone. A flag left after masking these out means that
// something else pauses as well.
const uint32_t kMousePauseBits = PAUSE_BY_USER | PAUSE_PHYSICAL_INPUT | PAUSE_STOPPED;
// A bit of the "pause when" setting, not of the pause flags: the two words must not be mixed up in
// the tests below.
const uint32_t kMouseControlOnly = 0x8000;

bool IsTitled(HWND window, const wchar_t* className) {
    // Never a message: a hung full-screen program would never answer it.
    wchar_t title[2] = L"";
    // Room for one character and the terminator is enough, since only the presence of a title
    // matters. The one named class passes without a title.
    return InternalGetWindowText(window, title, 2) > 0 || wcscmp(className, L"CSpThreadTask Window") == 0;
}

bool HasCoreWindowChild(HWND window) {
    return FindWindowExW(window, nullptr, L"Windows.UI.Core.CoreWindow", nullptr) != nullptr;
}

// The launcher state of Windows 8 and later: 1 shown, 0 hidden, -1 unknown.
int StartLauncherVisible() {
    static const CLSID kAppVisibility = {0x7E5FE3D9, 0x985F, 0x4908, {0x91, 0xF9, 0xEE, 0x19, 0xF9, 0xFD, 0x15, 0x14}};
    static const IID kIAppVisibility = {0x2246EA2D, 0xCAEA, 0x4444, {0xA3, 0xC4, 0x6D, 0xE8, 0x27, 0xE4, 0x43, 0x13}};
    IAppVisibilityLite* visibility = nullptr;
    // Where the class is not registered or COM is not initialised on this thread, this fails and
    // the state is -1, which IsFullScreenAppInFrontOf treats like a hidden launcher.
    if (FAILED(CoCreateInstance(kAppVisibility, nullptr, CLSCTX_INPROC_SERVER, kIAppVisibility,
                                reinterpret_cast<void**>(&visibility))) ||
        !visibility)
        return -1;
    BOOL visible = FALSE;
    HRESULT result = visibility->IsLauncherVisible(&visible);
    visibility->Release();
    return SUCCEEDED(result) ? (visible ? 1 : 0) : -1;
}

// Takes the icon from a system program's resources. Null on any failure, upon which
// SetPausedOverlayIcon draws its own.
HICON LoadSystemPauseIcon() {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // The appended name needs 9 characters with its terminator, so a length of 250 still ends at
    // 259 of 260. The test also catches the required size that the system returns when the buffer
    // is too small.
    if (!length || length > MAX_PATH - 10) return nullptr;
    wcscat_s(path, L"\\psr.exe");
    // Mapped as data only, so none of the program's code runs.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return nullptr;
    // Loaded without LR_SHARED, the icon is a copy of its own: it outlives FreeLibrary and has to
    // be released with DestroyIcon.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(204), IMAGE_ICON, 16, 16, 0));
    FreeLibrary(module);
    return icon;
}

HICON DrawPauseIcon() {
    const int side = 64;
    uint32_t pixels[side * side];
    DrawPausedIconPixels(pixels, g_HighContrast, g_RtlLayout, g_ScreenBitsPerPixel);
    BITMAPINFO info = TopDownBitmapInfo(side, side);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) {
        if (color) DeleteObject(color);
        return nullptr;
    }
    // The mask makes every background pixel transparent.
    uint8_t mask[side * side / 8];
    // One mask bit per pixel, the leftmost in the highest bit: pixel 10 is bit 0x20 of byte 1. A
    // row of 64 pixels takes 8 bytes, which meets the 16-bit row alignment CreateBitmap expects.
    for (int i = 0; i < side * side; ++i) {
        uint32_t c = pixels[i];
        static_cast<uint32_t*>(bits)[i] = c;
        // The top byte decides, not the colour: drawn pixels carry 0xFF there, so even a black one
        // (0xFF000000) stays visible.
        if (!(c >> 24)) mask[i / 8] = static_cast<uint8_t>(mask[i / 8] | (0x80 >> (i % 8)));
        else mask[i / 8] = static_cast<uint8_t>(mask[i / 8] & ~(0x80 >> (i % 8)));
    }
    HBITMAP maskBitmap = CreateBitmap(side, side, 1, 1, mask);
    ICONINFO iconInfo = {TRUE, 0, 0, maskBitmap, color};
    HICON icon = maskBitmap ? CreateIconIndirect(&iconInfo) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
    // made.
    if (maskBitmap) DeleteObject(maskBitmap);
    DeleteObject(color);
    return icon;
}

// Press-on-gaze key buttons under the point lose their hot mark so that the
// hover starts again after the pause ends.
void RearmGazePressButtons() {
    const bool trackerRuns = IsTrackerRunning();
    POINT p;
    // The real pointer counts when nothing is paused and it is visible, or when no tracker runs.
    // Otherwise the gaze point stands in for it.
    if ((g_PauseFlags == 0 && g_PointerVisible) || !trackerRuns) GetCursorPos(&p);
    else p = POINT{g_GazePointX, g_GazePointY};
    HWND under = WindowFromPoint(p);
    if (!under) return;
    HWND root = GetAncestor(under, GA_ROOT);
    MainButtonSlot* slot = FindShortcutWindowSlot(root);
    bool any = false;
    // Walks the overlapping shortcut buttons under the point. The guard ends the walk after as
    // many steps as there are slots, even if the chain should lead back to itself.
    for (int guard = 0; slot && guard < kMainButtonSlotCount; ++guard, slot = NextOverlappingShortcutButton(slot, &p)) {
        const ShortcutSlot* shortcut = slot->shortcut;
        if (!slot->hot || !shortcut) continue;
        const uint32_t f = shortcut->flags;
        // Flag 0x20000 is required, and any one of the other three rules the button out.
        if (!(f & 0x20000) || (f & (0x80000 | 0x200000 | 0x800000))) continue;
        int index = static_cast<int>(slot - g_MainButtonSlots);
        // A button whose gaze press is still held keeps its hot mark, so the press in progress is
        // not started afresh.
        if (!IsGazePressShortcut(shortcut) || GetGazeButtonHeldState(index)) continue;
        slot->hot = 0;
        any = true;
    }
    // Without a cleared mark no mouse move is made up, so repeated pause updates do not disturb
    // the window under the point.
    if (!any) return;
    POINT client = p;
    ScreenToClient(under, &client);
    SendMessageW(under, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
}

}  // namespace

bool CountsAsPaused(uint32_t flags, uint32_t pauseWhen, bool eyeControlOn) {
    // Calibration alone is no pause. Together with another bit it does count below, because it is
    // not among the mouse pause bits.
    if (!(flags & ~static_cast<uint32_t>(PAUSE_CALIBRATING))) return false;
    // With PAUSE_BY_USER alone and 0x8000 set, the result is false while eye control is off and
    // true while it is on. Without 0x8000 the same flag gives true in both cases.
    return !(pauseWhen & kMouseControlOnly) || (flags & ~kMousePauseBits) || eyeControlOn;
}

void ComposePauseCaption(const wchar_t* product, const wchar_t* paused, bool isPaused, LANGID language, bool rtl,
                         wchar_t* out, size_t count) {
    // A null or empty buffer is left alone; a text too long for it is cut and still terminated.
    if (!out || !count) return;
    out[0] = 0;
    if (!isPaused) {
        wcsncpy_s(out, count, product, _TRUNCATE);
        return;
    }
    const WORD primary = PRIMARYLANGID(language);
    // Korean is matched by its primary language, Chinese by the full identifier 0x0804, so other
    // Chinese variants keep the blank.
    const bool noBlank = primary == LANG_KOREAN || language == 0x0804;
    // Gives "Name (Paused)", or "Name(Paused)" without the blank. The right-to-left mark stands
    // after the product name, before the blank and the bracket.
    _snwprintf_s(out, count, _TRUNCATE, L"%ls%ls%ls(%ls)", product, rtl ? L"\x200F" : L"", noBlank ? L"" : L" ",
                 paused);
}

void DrawPausedIconPixels(uint32_t* pixels, bool highContrast, bool rtl, int bitsPerPixel) {
    const int side = 64;
    // A COLORREF keeps red in its lowest byte while the pixels want blue there, so the channels
    // are swapped. The 0xFF on top marks the pixel as drawn, which DrawPauseIcon relies on for its
    // mask.
    auto argb = [](COLORREF c) {
        return 0xFF000000u | static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
    };
    const uint32_t frame = argb(GetSysColor(COLOR_WINDOWFRAME));
    const uint32_t window = argb(GetSysColor(COLOR_WINDOW));
    const uint32_t white = 0xFFFFFFFFu;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // A circle filling the square, centre (31.5, 31.5).
            const int dx = 2 * x - 63, dy = 2 * y - 63;
            // Coordinates are doubled to keep the half-pixel centre in whole numbers, so 62 stands
            // for a radius of 31. In row 31, x = 0 gives 63² + 1 = 3970, above 3844 and outside; x
            // = 1 gives 3722 and is inside.
            const int d2 = dx * dx + dy * dy;
            uint32_t c = 0;
            if (d2 <= 62 * 62) {
                if (highContrast) {
                    c = d2 >= 54 * 54 ? frame : window;   // a 4-pixel frame
                } else if (bitsPerPixel > 8) {
                    // Vertical gradient from (0x18, 0xA0, 0xF0) to (0x00, 0x80, 0xE0).
                    const int r = 0x18 - 0x18 * y / 63, g = 0xA0 - 0x20 * y / 63, b = 0xF0 - 0x10 * y / 63;
                    c = 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
                } else {
                    c = 0xFF1088D8u;
                }
            }
            pixels[y * side + x] = c;
        }
    }
    // Two bars 8 pixels wide and 28 high, at 20-27 and 36-43, centred on 31.5; a right-to-left
    // layout moves them one pixel to the right. They lie well inside the circle, so they never
    // colour a transparent pixel.
    const int first = rtl ? 21 : 20, second = rtl ? 37 : 36;
    for (int y = 18; y < 46; ++y) {
        for (int x = 0; x < 8; ++x) {
            pixels[y * side + first + x] = highContrast ? frame : white;
            pixels[y * side + second + x] = highContrast ? frame : white;
        }
    }
}

HRESULT SetPausedOverlayIcon(HWND main) {
    // Without the application-window style it fails before the cached icon or the taskbar is
    // touched.
    if (!main || !(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW)) return E_FAIL;
    const bool paused = (g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) != 0;
    HICON icon = nullptr;
    if (paused) {
        // The system's icon is tried first and the drawn one is the fallback. The result is kept,
        // so later pauses load nothing.
        if (!g_PauseOverlayIcon) g_PauseOverlayIcon = LoadSystemPauseIcon();
        if (!g_PauseOverlayIcon) g_PauseOverlayIcon = DrawPauseIcon();
        icon = g_PauseOverlayIcon;
    }
    ITaskbarList3* taskbar = nullptr;
    HRESULT result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                      reinterpret_cast<void**>(&taskbar));
    // A success code with a null pointer is turned into a failure, so the caller never sees
    // success without an overlay having been set.
    if (FAILED(result) || !taskbar) return FAILED(result) ? result : E_FAIL;
    // The taskbar object must be initialised before any other of its methods is called.
    result = taskbar->HrInit();
    // A null icon removes the overlay, so this one call serves both the start and the end of a
    // pause.
    if (SUCCEEDED(result)) result = taskbar->SetOverlayIcon(main, icon, nullptr);
    taskbar->Release();
    if (SUCCEEDED(result)) g_PauseOverlayShown = icon != nullptr;
    return result;
}

HICON GetPausedOverlayIcon() { return g_PauseOverlayIcon; }

// Drops the cached icon so that it is made again with the current colours and layout. With nothing
// cached there is nothing outdated.
void RefreshPausedOverlayIcon(HWND main) {
    if (!g_PauseOverlayIcon) return;
    DestroyIcon(g_PauseOverlayIcon);
    // Cleared before the call below, which would otherwise reuse the destroyed handle. When the
    // call is skipped, the next paused update makes the icon.
    g_PauseOverlayIcon = nullptr;
    if (!g_AlwaysOnTop && (g_PauseFlags & ~static_cast<uint32_t>(PAUSE_CALIBRATING))) SetPausedOverlayIcon(main);
}

void DestroyPausedOverlayIcon() {
    if (g_PauseOverlayIcon) DestroyIcon(g_PauseOverlayIcon);
    g_PauseOverlayIcon = nullptr;
}

// On the main window's thread the result tells whether the caption was set; from another thread,
// only whether the request was posted.
BOOL UpdatePauseState(HWND main) {
    if (!main) return FALSE;
    // Only the main window's thread applies the flags: a worker that read them
    // and then waited in SetWindowTextW for that thread could otherwise write
    // its older reading over the newer one the UI thread had just shown.
    if (GetWindowThreadProcessId(main, nullptr) != GetCurrentThreadId())
        return PostMessageW(main, WM_UPDATE_PAUSE_STATE, 0, 0);
    // Read once, so that the caption, the trace and the buttons agree even if another thread
    // changes the flags meanwhile.
    const uint32_t flags = g_PauseFlags;
    // Wider than CountsAsPaused: when only mouse control is paused, the caption already says so
    // while the gaze trace stays visible.
    const bool paused = (flags & ~static_cast<uint32_t>(PAUSE_CALIBRATING)) != 0;
    const bool eyeControl = IsWindowsEyeControlOn();
    const bool trackerRuns = IsTrackerRunning();
    wchar_t product[64] = L"";
    wchar_t pausedText[64] = L"";
    LoadText(201, product, 64);
    LoadText(213, pausedText, 64);
    wchar_t caption[160];
    ComposePauseCaption(product, pausedText, paused, GetThreadUILanguage(), g_RtlLayout, caption, 160);
    const bool captionSet = SetWindowTextW(main, caption) != FALSE;

    if (g_GazeTraceShown) SetGazeTraceVisible(!CountsAsPaused(flags, g_PauseWhen, eyeControl) && !g_TrackerLost);

    // Type 305 depends on the tracker alone; 502 also gets 0 once the program is stopped, and 480
    // in safe mode. Other pauses change none of them.
    SetButtonsOfTypeState(305, trackerRuns ? 1 : 0, -1);
    SetButtonsOfTypeState(502, trackerRuns && !(flags & PAUSE_STOPPED) ? 1 : 0, -1);
    SetButtonsOfTypeState(480, trackerRuns && !g_SafeMode ? 1 : 0, -1);
    int hasKeyAction = 0, suspended = 0;
    GetEyeCloseKeyActionState(&hasKeyAction, &suspended);
    if (trackerRuns && hasKeyAction) {
        SetButtonsOfTypeState(680, 1, g_EyeCloseActionsSuspended ? 1 : 0);
    } else {
        // Without a tracker or a key action the suspension is forgotten, so it does not come back
        // when both are there again.
        SetButtonsOfTypeState(680, 0, 0);
        g_EyeCloseActionsSuspended = 0;
    }

    // The calibration bit counts here too: no re-arming while it runs.
    const bool pausedAll =
        flags != 0 && (!(g_PauseWhen & kMouseControlOnly) || (flags & ~kMousePauseBits) ||
                       eyeControl);
    // Differs from CountsAsPaused only for calibration on its own: that leaves the trace visible
    // but still blocks the re-arming here.
    if (!pausedAll) RearmGazePressButtons();

    if (captionSet) {
        if (g_TrayIconData.hWnd) {
            // The tip holds 127 characters and a terminator, less than the caption buffer, so a
            // long caption is cut.
            wcsncpy_s(g_TrayIconData.szTip, 128, caption, _TRUNCATE);
            g_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            Shell_NotifyIconW(NIM_MODIFY, &g_TrayIconData);
        }
        SetPausedOverlayIcon(main);
    }
    // Only where snapping was on to begin with: it is switched back on while paused or without a
    // tracker, and off while the tracker drives the pointer. The change is also written to the
    // user's profile.
    if (g_SnapToDefaultWasOn)
        SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, paused || !trackerRuns ? TRUE : FALSE, nullptr,
                              SPIF_SENDCHANGE | SPIF_UPDATEINIFILE);
    return captionSet ? TRUE : FALSE;
}

// ---- Full-screen applications.

int (*g_NotificationStateForTest)() = nullptr;

bool IsFullScreenAppInFrontOf(HWND foreground, const FullScreenContext& context) {
    const int state = context.notificationState;
    if (state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN) {
        int steps = 0;
        // The step limit ends the walk even if windows change their order during it and it comes
        // round again.
        for (HWND w = foreground; w && steps < 4096; w = GetWindow(w, GW_HWNDNEXT), ++steps) {
            const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
            // Topmost windows come before all others in the order, so the first one without the
            // style ends the search. A foreground window that is not topmost therefore gives false
            // at once.
            if (!(ex & WS_EX_TOPMOST)) break;   // only the topmost band is walked
            if (!IsWindowVisible(w) || IsIconic(w) || (ex & WS_EX_TRANSPARENT)) continue;
            DWORD pid = 0;
            if (context.processOf) pid = context.processOf(w);
            else GetWindowThreadProcessId(w, &pid);
            if (pid == context.ownProcess) continue;
            // In this state any visible, foreign topmost window is enough; the title and class
            // tests below apply to the busy state only.
            if (state == QUNS_RUNNING_D3D_FULL_SCREEN) return true;
            wchar_t className[260] = L"";
            GetClassNameW(w, className, 260);
            if (!IsTitled(w, className) || wcsstr(className, L"GazeSelection.exe")) continue;
            if (!context.windows10) return true;
            if (wcscmp(className, L"Windows.UI.Core.CoreWindow") == 0) continue;
            // A frame window without a core window inside hosts no app at the moment, so it is
            // passed over.
            if (wcscmp(className, L"ApplicationFrameWindow") == 0 && !HasCoreWindowChild(w)) continue;
            return true;
        }
        return false;
    }
    if (state == QUNS_APP) {
        if (context.alwaysOnTop && context.uiAccess) return false;
        if (!context.windows10) return true;
        // Only a launcher known to be visible denies the application; an unknown state (-1) counts
        // as one in front.
        return context.launcherVisible != 1;
    }
    return false;
}

bool IsFullScreenAppInFront() {
    FullScreenContext context = {};
    QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
    // If the query fails, the state keeps its initial 0, which is none of the three tested next,
    // so the answer is false.
    if (g_NotificationStateForTest) context.notificationState = g_NotificationStateForTest();
    else if (SUCCEEDED(SHQueryUserNotificationState(&state))) context.notificationState = state;
    // Leaves early in the common case, before the launcher object is created or a window is
    // walked.
    if (context.notificationState != QUNS_BUSY && context.notificationState != QUNS_RUNNING_D3D_FULL_SCREEN &&
        context.notificationState != QUNS_APP)
        return false;
    context.windows10 = IsWindowsVersionAtLeast(10, 0);
    context.alwaysOnTop = g_AlwaysOnTop != 0;
    context.uiAccess = HasUiAccess();
    context.launcherVisible = context.notificationState == QUNS_APP && context.windows10 ? StartLauncherVisible() : 0;
    context.ownProcess = GetCurrentProcessId();
    return IsFullScreenAppInFrontOf(GetForegroundWindow(), context);
}

// ---- Menus.

void CancelMenuMode() {
    // Kept in a local, so the -1 test further down still sees the slot the menu came from if
    // ending the menu changes the global.
    const int source = g_MenuSourceSlot;
    HWND target = g_MainWindow;
    if (source >= 0 && source < kMainButtonSlotCount) {
        HWND button = g_MainButtonSlots[source].button;
        // For a button in a separate shortcut window this is that window, not the main one. A
        // button that is gone leaves no target, and nothing is sent.
        target = button ? GetAncestor(button, GA_ROOT) : nullptr;
    }
    if (target) SendMessageW(target, WM_CANCELMODE, 0, 0);
    if (source != -1 || !g_SettingsSheet) return;
    // A dialog the sheet opened runs its own modal loop.
    HWND dialog = nullptr;
    const DWORD self = GetCurrentProcessId();
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Takes only a visible dialog of this process that the sheet owns directly; the class name
        // alone would match dialogs of any program.
        if (pid == self && w != g_SettingsSheet && IsWindowVisible(w) && GetWindow(w, GW_OWNER) == g_SettingsSheet) {
            dialog = w;
            break;
        }
    }
    SendMessageW(dialog ? dialog : g_SettingsSheet, WM_CANCELMODE, 0, 0);
}

// ---- Popups beside the bar.

bool PlacePopupBeside(const PopupPlacement& p, POINT* out) {
    // The inset is the frame strip at the left, right and bottom of a window, not at its top. So d
    // and l are the popup's size without it: with inset 7, a popup of 314 x 207 counts as 300 x
    // 200. All of x below is the inner left edge, and the inset is taken off again at the end.
    const int I = p.inset;
    const long d = (p.popup.right - p.popup.left) - 2 * I;
    const long l = (p.popup.bottom - p.popup.top) - I;
    const RECT& a = p.anchor;
    const RECT& w = p.work;
    long x = p.start.x, y = p.start.y;
    bool placed = false;
    if (p.parked) {
        x = w.left + (w.right - w.left - d) / 2;
        y = w.top + (w.bottom - w.top - l) / 2;
        placed = true;
    } else if (p.vertical) {
        // A 12-pixel gap from the bar's inner edge: with a.right 137 and inset 7 the edge is at
        // 130 and the popup starts at 142.
        const long right = a.right - I + 12, left = a.left + I - d - 12;
        const bool fitsRight = right + d <= w.right, fitsLeft = left >= w.left;
        if (fitsRight) x = right;
        else if (fitsLeft) x = left;
        else x = (w.right - a.right) >= (a.left - w.left) ? right : left;
        y = p.buttonAnchor && p.start.y < a.top ? p.start.y : a.top;
        placed = true;
    } else {
        const long below = a.bottom - I + 12, above = a.top - l - 12;
        const bool fitsBelow = below + l <= w.bottom, fitsAbove = above >= w.top;
        // Horizontally the popup starts at the fixed button under the point.
        long alignX = p.rtl ? a.right - d : a.left + I;
        if (p.fixedCount > 0) {
            int chosen = -1;
            if (!p.rtl) {
                // Takes the first button that ends at or after the point: with buttons at 0-123
                // and 123-246 and the point at 150, that is the second, so x becomes 123. A point
                // past the last button leaves the bar's own edge.
                for (int i = 0; i < p.fixedCount; ++i)
                    if (p.fixedButtons[i].right >= p.reference.x) { chosen = i; break; }
                if (chosen >= 0) alignX = p.fixedButtons[chosen].left;
            } else {
                for (int i = 0; i < p.fixedCount; ++i)
                    if (p.fixedButtons[i].left < p.reference.x) chosen = i;
                if (chosen >= 0) alignX = p.fixedButtons[chosen].right - d;
            }
        }
        // Pulls the popup back so that it does not run past the bar's far end.
        if (alignX + d > a.right + I) alignX = a.right + I - d;
        // Has to follow the line above: for a bar narrower than the popup, that would have pushed
        // the popup out before the bar's near edge, so the near edge wins instead.
        if ((a.right - a.left) - 2 * I < d) alignX = p.rtl ? a.right - I - d : a.left + I;
        if (fitsBelow || fitsAbove) {
            y = fitsBelow ? below : above;
            x = alignX;
            placed = true;
        } else if (!p.buttonAnchor && p.fixedCount > 0) {
            // Beside the nearest fixed button, on the side of the point with room.
            int nearest = 0;
            long best = LONG_MAX;
            for (int i = 0; i < p.fixedCount; ++i) {
                long mid = (p.fixedButtons[i].left + p.fixedButtons[i].right) / 2;
                long distance = labs(mid - p.reference.x);
                // The strict comparison keeps the earlier button when two are equally near.
                if (distance < best) best = distance, nearest = i;
            }
            const RECT& b = p.fixedButtons[nearest];
            const bool roomLeft = b.left - d - 12 >= w.left;
            const bool roomRight = b.right + 12 + d <= w.right;
            // Left of the button if the point is in its left half and there is room, or if the
            // right has none; otherwise right. With room on neither side it goes left and the
            // clamping corrects it.
            x = (p.reference.x < (b.left + b.right) / 2 && roomLeft) || !roomRight ? b.left - d - 12 : b.right + 12;
            y = a.top;
            placed = true;
        }
    }
    // Reached only by a horizontal bar with no room below or above, when the popup was started at
    // a button or no fixed button exists. A popup already inside the work area then stays, unless
    // a button gives it a start position.
    if (!placed) {
        const RECT& r = p.popup;
        const bool inside = r.left + I >= w.left && r.top >= w.top && r.left + I + d <= w.right && r.top + l <= w.bottom;
        if (inside && !p.buttonAnchor) return false;
    }
    // Right and bottom are clamped before left and top, so a popup larger than the work area keeps
    // its top left corner visible: width 900 in an area of 0-800 gives first -100, then 0.
    if (x > w.right - d) x = w.right - d;
    if (x < w.left) x = w.left;
    if (y > w.bottom - l) y = w.bottom - l;
    if (y < w.top) y = w.top;
    *out = POINT{x - I, y};
    return true;
}

bool PlaceBesideMainWindow(HWND popup) {
    HWND main = g_MainWindow;
    if (!popup || !main) return false;
    PopupPlacement p = {};
    const uint32_t flags = g_PauseFlags;
    // The gaze point only while the pointer need not stand where the gaze is:
    // with nothing paused the tracker moves the pointer itself, and the gaze
    // point is written only in the gaze modes (it may be long out of date).
    const bool gaze = IsTrackerRunning() &&
                      (g_ClickTypePopupShown || !g_PointerVisible || flags == PAUSE_STOPPED ||
                       (flags && !(flags & ~kMousePauseBits) && (g_PauseWhen & kMouseControlOnly) &&
                        !IsWindowsEyeControlOn()));
    if (gaze) p.reference = POINT{g_GazePointX, g_GazePointY};
    else GetCursorPos(&p.reference);
    RECT mainRect;
    if (!GetMainWindowRect(&mainRect) || !GetWindowRect(popup, &p.popup)) return false;
    p.inset = g_FrameInset;
    p.rtl = g_RtlLayout;
    p.anchor = mainRect;
    p.vertical = g_Vertical != 0;
    HWND anchorWindow = main;
    const int source = g_MenuSourceSlot;
    // The same inner width that PlacePopupBeside works out; it is needed here already for the
    // right-to-left start positions.
    const long d = (p.popup.right - p.popup.left) - 2 * p.inset;
    if (source >= 0 && source <= 30 && g_MainButtonSlots[source].button) {
        RECT b;
        GetWindowRect(g_MainButtonSlots[source].button, &b);
        p.buttonAnchor = true;
        // Starts 12 pixels inside the button's corner; right-to-left, the popup's inner right edge
        // ends 12 pixels inside the button's right edge.
        p.start = POINT{g_RtlLayout ? b.right - d - 12 : b.left + 12, b.top + 12};
    } else if (source >= SLOT_FIRST_SEPARATE && source < kMainButtonSlotCount && g_MainButtonSlots[source].button) {
        anchorWindow = GetAncestor(g_MainButtonSlots[source].button, GA_ROOT);
        GetWindowRect(anchorWindow, &p.anchor);
        p.buttonAnchor = true;
        p.start = POINT{g_RtlLayout ? p.anchor.right - d - 12 : p.anchor.left + 12, p.anchor.top + 12};
        // A separate window has no orientation setting, so its shape decides; a square one counts
        // as horizontal.
        p.vertical = (p.anchor.bottom - p.anchor.top) > (p.anchor.right - p.anchor.left);
    }
    p.work = g_WorkArea;
    if (GetSystemMetrics(SM_CMONITORS) > 1) GetMonitorAreaOfWindow(anchorWindow, MONITOR_DEFAULTTONEAREST, &p.work, false);
    // The parked place matters only when the main window is the anchor; a popup of a separate
    // window still goes beside that window.
    p.parked = mainRect.left == -32768 && mainRect.top == -32768 && anchorWindow == main;
    RECT fixed[7];
    int count = 0;
    // For a separate window the list stays empty, so the popup lines up with the window's edge
    // instead of a button.
    if (anchorWindow == main) {
        for (int i = SLOT_CLICK; i <= SLOT_KEYBOARD; ++i) {
            HWND button = g_MainButtonSlots[i].button;
            // Hidden buttons are skipped and the rectangles packed, so an index in this list is
            // not a slot number. The array has room for slots 0-6.
            if (button && IsWindowVisible(button) && GetWindowRect(button, &fixed[count])) ++count;
        }
    }
    p.fixedButtons = fixed;
    p.fixedCount = count;
    POINT place;
    if (!PlacePopupBeside(p, &place)) return false;
    // Asynchronous, so a popup of another thread that is not answering cannot block the caller.
    // The popup may therefore not have moved yet when this returns true.
    return SetWindowPos(popup, nullptr, place.x, place.y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_ASYNCWINDOWPOS) != FALSE;
}
