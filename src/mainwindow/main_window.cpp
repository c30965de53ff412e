// The main window of class "Tavimo": its creation, the dispatch of its
// messages, the notification-area icon, session, suspend and device
// notifications, and the order of its shutdown.
#include "actions/held_flag.h"
#include "actions/shortcut_images.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "settingsui/settingsui.h"
#include "voice/voice.h"
#include <dbt.h>
#include <wtsapi32.h>
#include <cwchar>

HWND g_MainWindow = nullptr;
// Consulted by MainWindowProc before anything else. When it returns true, its own result is the
// answer and none of the normal handling runs, not even that of WM_CREATE or WM_DESTROY.
MainWindowMessageHook g_MainWindowTestHook = nullptr;

bool g_InMenuLoop = false;
bool g_WheelToWindowUnderPointer = false;
bool g_WindowAnimation = false;
// ComputeWorkArea fills it before the window is created, because InitialPosition reads it during
// WM_CREATE.
RECT g_WorkArea = {};
// In percent. It stays 100 unless the registry gives a value from 100 to 225, and
// OnTextScaleChanged compares against it to skip needless font rebuilds.
int g_TextScaleFactor = 100;
int g_MinTextHeight = 0;
HFONT g_ButtonFont = nullptr;
HFONT g_TooltipFont = nullptr;
HFONT g_ShortcutGlyphFont = nullptr;
// Its hWnd doubles as the sign that an icon was set up: while it is null, OnTaskbarCreated and
// OnMainWindowDestroy leave the notification area alone.
NOTIFYICONDATAW g_TrayIconData = {};
// Zero until WM_CREATE registers the message. MainWindowProc tests for zero first, since message
// number 0 (WM_NULL) would otherwise match it.
UINT g_TaskbarCreatedMessage = 0;
uint8_t g_SystemSuspending = 0;

// Set only between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE; the caption, context and Alt+Space menus
// do not open meanwhile.
HWND g_MovingWindow = nullptr;
uint8_t g_Minimizing = 0;
// Records that CreateMainWindow switched off the user's system-wide setting, so that
// OnMainWindowDestroy switches on again only what was on before.
bool g_SnapToDefaultWasOn = false;

bool g_KeyboardCues = false;

namespace {

// Pairs the unregistration at shutdown with the registration in WM_CREATE. An instance that is not
// the normal one returns from WM_CREATE earlier and leaves it false.
bool g_SessionNotificationRegistered = false;
HPOWERNOTIFY g_SuspendResumeNotification = nullptr;
// Tells a resize from a move, which share the same enter and exit messages: SC_SIZE sets it,
// SC_MOVE and the end of the resize clear it.
uint8_t g_UserSizing = 0;
uint8_t g_HelpButtonPressed = 0;   // SC_CONTEXTHELP seen; WM_CAPTURECHANGED takes it
// The last colour announced, so that a repeated message with the same colour does not start the
// theme timer again.
DWORD g_DwmColorizationColor = 0;

const UINT kTrayIconId = 1;
// The highest id that RegisterHotKey accepts from an application, well away from the ids 0 to 29
// that are released beside it at shutdown.
const int kHotkeyTrial = 0xBFFF;

bool IsNormalInstance() { return g_InstanceMode == INSTANCE_NORMAL; }

// Runs before the window is created and again from OnSettingChange when one of these settings
// changes. A query that fails counts as "off", because each result is the call's success combined
// with the value it wrote.
void ReadSystemPreferences() {
    BOOL value = FALSE;
    g_ClientAreaAnimation = SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &value, 0) && value;
    ANIMATIONINFO animation = {};
    // SPI_GETANIMATION expects the structure's size both here and as the call's second argument.
    animation.cbSize = sizeof(animation);
    g_WindowAnimation = SystemParametersInfoW(SPI_GETANIMATION, sizeof(animation), &animation, 0) &&
                        animation.iMinAnimate;
    // Reset because the variable is reused: the answer of the first query must not pass for that
    // of this one.
    value = FALSE;
    g_KeyboardCues = SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &value, 0) && value;
    // Wheel routing: 2 sends the wheel to the window under the pointer; so
    // does 1 (the hybrid of the touch era) from Windows 10 on.
    DWORD routing = 0;
    // On Windows 8.1 a routing of 2 gives true and 1 gives false; on Windows 10 both give true. A
    // routing of 0, or a failed query, gives false everywhere.
    g_WheelToWindowUnderPointer =
        IsWindows81OrLater() && SystemParametersInfoW(SPI_GETMOUSEWHEELROUTING, 0, &routing, 0) &&
        (routing == 2 || (routing == 1 && IsWindowsVersionAtLeast(10, 0)));
}

// The primary screen, or its work area unless an always-on-top bar with UI
// access may cover the taskbar.
void ComputeWorkArea() {
    g_WorkArea = {0, 0, g_ScreenWidth, g_ScreenHeight};
    // OnSettingChange repeats this condition to ignore work area changes, so the two have to be
    // changed together.
    if (g_AlwaysOnTop && HasUiAccess()) return;
    RECT work;
    // An empty or inverted rectangle is refused and the whole screen set above stays in force, so
    // positions are not computed from a zero-sized area.
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left && work.bottom > work.top)
        g_WorkArea = work;
}

// Needs the window's title to be set already, as the tip is copied from it. The structure stays in
// a global because the same data is used later to modify, add again and delete the icon.
void AddTrayIcon(HWND window) {
    NOTIFYICONDATAW& data = g_TrayIconData;
    data = {};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // The shell reports the mouse over the icon through this message, with the mouse message in
    // lParam. The caption and context menu handlers post the same message with WM_RBUTTONUP to
    // reach the same menu.
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    // Loaded without LR_SHARED, so the program owns this icon and has to destroy it;
    // OnMainWindowDestroy does so after the notification icon is removed.
    data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(152), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // 128 is the capacity of szTip in characters; a longer title is cut and still terminated.
    GetWindowTextW(window, data.szTip, 128);
    Shell_NotifyIconW(NIM_ADD, &data);
}

// The system's message font, the base of the button and tooltip fonts;
// false when the system cannot tell it or its height is 0.
bool ReadMessageFont(LOGFONTW* font) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    // A height of 0 is refused because the callers scale it, and 0 times any factor is still 0.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) ||
        !metrics.lfMessageFont.lfHeight)
        return false;
    *font = metrics.lfMessageFont;
    return true;
}

}  // namespace

// The bold caption font (weight FW_BOLD) or the tooltip font (FW_NORMAL) of
// a message font of height h: 1.45 h, in the UI language's character set.
HFONT CreateButtonFontOf(LOGFONTW font, LONG weight) {
    // The font arrives by value, so these changes do not reach the caller, which can derive the
    // bold and the normal font from the same base.
    font.lfCharSet = static_cast<BYTE>(g_UiCharset);
    // The sign survives the scaling, and a negative height means character height. For example -12
    // becomes -17.4 and is truncated to -17.
    font.lfHeight = static_cast<LONG>(font.lfHeight * 1.45);
    font.lfWeight = weight;
    return CreateFontIndirectW(&font);
}

void SetMinTextHeight(const LOGFONTW& font) {
    // A message font of height -12 gives -15, which the next line turns into 15: the sign only
    // tells how the height is measured, while a minimum has to be a positive size.
    g_MinTextHeight = static_cast<int>(font.lfHeight * 1.25);
    if (g_MinTextHeight < 0) g_MinTextHeight = -g_MinTextHeight;
}

namespace {

// Fonts built from the system's message font.
void CreateButtonFonts() {
    LOGFONTW font;
    // Without a message font both fonts stay null. OnTextScaleChanged later replaces only fonts
    // that exist, and OnThemeChanged sends no null font to the tooltips.
    if (!ReadMessageFont(&font)) return;
    SetMinTextHeight(font);
    g_ButtonFont = CreateButtonFontOf(font, FW_BOLD);
    g_TooltipFont = CreateButtonFontOf(font, FW_NORMAL);
}

// Windows text scaling (100 to 225 percent), from Windows 10 on; 0 when the
// system has none or the value is out of range.
int ReadTextScaleSetting() {
    // 0 can stand for "no answer" because a valid scale is at least 100; both callers test for it.
    if (!IsWindowsVersionAtLeast(10, 0)) return 0;
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    // RRF_RT_REG_DWORD makes a value of another type an error, so a string stored under this name
    // is treated like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                     nullptr, &value, &bytes) != ERROR_SUCCESS ||
        value < 100 || value > 225)
        return 0;
    return static_cast<int>(value);
}

void ReadTextScaleFactor() {
    if (int scale = ReadTextScaleSetting()) g_TextScaleFactor = scale;
}

// Every button that shows the old font takes the new one; then the old one goes.
void ReplaceButtonFont(HFONT* font, HFONT replacement) {
    // When the new font could not be created, the buttons keep the old one, which is not deleted.
    if (!replacement) return;
    // The old handle also serves as the filter below: a button that shows another font, such as a
    // glyph font, reports a different handle and keeps it.
    HFONT old = *font;
    *font = replacement;
    for (const MainButtonSlot& slot : g_MainButtonSlots)
        if (slot.button && reinterpret_cast<HFONT>(SendMessageW(slot.button, WM_GETFONT, 0, 0)) == old)
            SendMessageW(slot.button, WM_SETFONT, reinterpret_cast<WPARAM>(replacement), FALSE);
    // A control does not own the font it is given, so the font may be deleted only after the last
    // button has let go of it.
    if (old) DeleteObject(old);
}

// Windows text size changed: the fonts that follow it are made again.
void OnTextScaleChanged(HWND window) {
    int scale = ReadTextScaleSetting();
    // 0 means that the scale cannot be read, and an equal scale needs no new fonts; in both cases
    // the window keeps what it has.
    if (!scale || scale == g_TextScaleFactor) return;
    g_TextScaleFactor = scale;
    LOGFONTW font;
    if (!ReadMessageFont(&font)) return;
    SetMinTextHeight(font);
    if (g_ButtonFont) ReplaceButtonFont(&g_ButtonFont, CreateButtonFontOf(font, FW_BOLD));
    if (g_TooltipFont) {
        HFONT old = g_TooltipFont;
        // The new font is created before anything is given up, so a failure leaves the tooltips on
        // the old one.
        if (HFONT tooltip = CreateButtonFontOf(font, FW_NORMAL)) {
            // Stored before the message below is sent, because OnThemeChanged takes the font from
            // this global. In the other order the tooltips would be handed the font that is about
            // to be deleted.
            g_TooltipFont = tooltip;
            // The tooltips take the new font before the old one goes.
            SendMessageW(window, WM_THEMECHANGED, 0, 0);
            DeleteObject(old);
        }
    }
    RecreateMenuFonts();
}

}  // namespace

namespace {

// The grouped list views of the settings pages: their tooltips use the
// dialogs' font.
template <typename F>
void ForEachSettingsListTooltip(F visit) {
    if (!g_SettingsSheet) return;
    // The same page numbers 0 to 12 that SettingsPageAtStart accepts; a page without a window is
    // skipped.
    for (int page = 0; page <= 12; ++page) {
        HWND window = GetSettingsPageWindow(g_SettingsSheet, page);
        if (!window) continue;
        for (int id : {1115, 1116}) {
            HWND list = GetDlgItem(window, id);
            wchar_t className[32] = L"";
            // The class is checked because an id alone does not prove a list view, and
            // LVM_GETTOOLTIPS has a meaning only for that class.
            if (!list || !GetClassNameW(list, className, 32) || wcscmp(className, WC_LISTVIEWW) != 0) continue;
            if (HWND tip = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0))) visit(tip);
        }
    }
}

}  // namespace

// Draws the shortcut buttons without waiting for the system to ask: each gets a hand-made
// WM_DRAWITEM, which MainWindowProc passes through OnDrawItem to DrawMainButton. Empty slots and
// buttons without a device context are skipped, and the result counts those drawn.
int PredrawShortcutButtons(HWND mainWindow) {
    int drawn = 0;
    for (int i = SLOT_FIRST_SHORTCUT; i <= 30; ++i) {
        HWND button = g_MainButtonSlots[i].button;
        if (!button) continue;
        // The button's own DC: a hidden button draws nothing on the screen.
        HDC dc = GetDC(button);
        if (!dc) continue;
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = button;
        item.hDC = dc;
        GetClientRect(button, &item.rcItem);
        // Sent and not posted: the structure lives on this stack and the device context is
        // released right after, so the drawing has to be over when the call returns.
        SendMessageW(mainWindow, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        ReleaseDC(button, dc);
        ++drawn;
    }
    return drawn;
}

void SetSettingsListTooltipFonts() {
    if (!g_DialogFont) return;
    ForEachSettingsListTooltip(
        [](HWND tip) { SendMessageW(tip, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), TRUE); });
}

// Walks the same lists as SetSettingsListTooltipFonts. Null is never a match, since only existing
// tooltips are visited.
bool IsSettingsListTooltip(HWND tooltip) {
    bool found = false;
    ForEachSettingsListTooltip([&](HWND tip) { found = found || tip == tooltip; });
    return found;
}

// Keeps the window on the monitor while its invisible side frame, "inset" pixels wide, may hang
// over the edge. With a monitor from 0 to 1920, an inset of 7, a width of 100 and a remembered x
// of 1900, 1893 is past the limit 1920 + 7 - 100 - 1 = 1826, so x becomes 1826. At the other end x
// may go down to -7.
POINT KeepRememberedPlaceOnMonitor(int windowX, int windowY, SIZE size, const RECT& monitor, int inset) {
    POINT p;
    p.x = windowX - inset;
    if (p.x < monitor.left - inset) p.x = monitor.left - inset;
    else if (p.x > monitor.right + inset - size.cx - 1) p.x = monitor.right + inset - size.cx - 1;
    // The inset is not applied to the top: y goes no higher than the monitor's edge, and only the
    // bottom limit allows for the frame.
    p.y = windowY;
    if (p.y < monitor.top) p.y = monitor.top;
    else if (p.y > monitor.bottom + inset - size.cy - 1) p.y = monitor.bottom + inset - size.cy - 1;
    return p;
}

namespace {

// Where the window goes at creation: docked, in the corner away from the
// taskbar, or at the remembered place kept on its monitor.
POINT InitialPosition(int width, int height) {
    const int inset = g_FrameInset;
    const RECT& w = g_WorkArea;
    POINT p = {0, 0};
    // A negative g_WindowPos means that no docking place is chosen, and an automatically hiding
    // bar then goes to a corner.
    if (g_AutoHide && g_WindowPos >= 0) {
        // The places run by rows: 0, 1, 2 are top left, centre and right, 3 and 4 are middle left
        // and right, 5, 6, 7 are bottom left, centre and right. With a work area from 0 to 1920, a
        // width of 400 and an inset of 7, place 1 gives x = 760 - 7 = 753 and place 2 gives 1920 +
        // 7 - 400 - 1 = 1526.
        int pos = g_WindowPos;
        if (pos == 0 || pos == 3 || pos == 5) p.x = w.left - inset;
        else if (pos == 1 || pos == 6) p.x = w.left + (w.right - w.left - width) / 2 - inset;
        else p.x = w.right + inset - width - 1;
        if (pos <= 2) p.y = w.top;
        else if (pos <= 4) p.y = w.top + (w.bottom - height - w.top) / 2;
        else p.y = w.bottom + inset - height - 1;
        return p;
    }
    if (g_AutoHide) {
        APPBARDATA bar = {};
        bar.cbSize = sizeof(bar);
        // If the shell does not answer, the taskbar is assumed to be at the bottom.
        UINT edge = SHAppBarMessage(ABM_GETTASKBARPOS, &bar) ? bar.uEdge : ABE_BOTTOM;
        int sw = g_ScreenWidth, sh = g_ScreenHeight;
        // Left to right, a taskbar at the left or top sends the bar to the bottom right corner,
        // and one at the bottom or right to the top left. In a right-to-left layout the sides are
        // mirrored: bottom left for top or right, top right for bottom or left.
        if (!g_RtlLayout) {
            if (edge == ABE_LEFT || edge == ABE_TOP) p = {sw + inset - width - 1, sh + inset - height - 1};
            else p = {-inset, 0};
        } else {
            if (edge == ABE_TOP || edge == ABE_RIGHT) p = {-inset, sh + inset - height - 1};
            else p = {sw + inset - width - 1, 0};
        }
        return p;
    }
    // The bar comes back on the monitor it was left on: the one nearest the
    // remembered rectangle, not the primary one.
    RECT monitor = {0, 0, g_ScreenWidth, g_ScreenHeight};
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        // Built with the new width and height. The nearest monitor is still found when the one the
        // bar was left on is gone.
        RECT remembered = {g_WindowX, g_WindowY, g_WindowX + width, g_WindowY + height};
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromRect(&remembered, MONITOR_DEFAULTTONEAREST), &info)) monitor = info.rcMonitor;
    }
    return KeepRememberedPlaceOnMonitor(g_WindowX, g_WindowY, SIZE{width, height}, monitor, inset);
}

// Builds the bar inside the CreateWindowExW call. The order matters: the fonts come before the
// buttons that use them, the buttons before the layout that measures them, and the layout before
// the placing that needs its length. Returning 0 lets the creation go on.
LRESULT OnMainWindowCreate(HWND window, WPARAM, CREATESTRUCTW*) {
    // Other instances get no bar, fonts or tray icon, only their hot keys and raw input.
    // OnMainWindowDestroy therefore has to cope with all the rest being absent.
    if (!IsNormalInstance()) {
        RegisterCommandHotkeys(window, false);
        RegisterRawInput(window);
        return 0;
    }
    StartupStep("WM_CREATE begins");
    INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                     ICC_STANDARD_CLASSES | ICC_USEREX_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    StartupStep("WM_CREATE: common controls");
    ReadTextScaleFactor();
    CreateButtonFonts();
    // CreateWindowExW has not returned yet, so CreateMainWindow cannot have set this. Code called
    // from here on that reads the global would find null.
    g_MainWindow = window;
    // The buttons' tooltips are made once the bar is on screen (CreateMainWindow).
    HoldMainButtonTooltips();
    StartupStep("WM_CREATE: text scale, fonts");

    // The click button first: its width is the side of every fixed button.
    {
        wchar_t tooltip[MAX_PATH] = L"";
        LoadUiString(208, tooltip, MAX_PATH);
        CreateMainButton(window, &g_MainButtonSlots[SLOT_CLICK], L"",
                         WS_VISIBLE | ((g_PauseFlags & PAUSE_STOPPED) ? WS_DISABLED : 0), 0, 0, kMainButtonSide,
                         kMainButtonSide, IDC_CLICK_BUTTON, g_ButtonFont, MainButtonSubclassProc, tooltip);
        SetClickButtonLabel(window, IDC_CLICK_BUTTON, g_ClickListCurrent[0]);
    }
    // The list number is also the slot number. A list without entries gets no button, and whatever
    // its slot held is removed.
    for (int list = 1; list <= 3; ++list) {
        if (g_ClickListCounts[list] > 0) CreateClickButton(window, true, list);
        else DestroyMainButton(list, false);
    }
    if (g_SubType != -1)
        PlaceFixedMainButton(window, SLOT_SUBACTION, IDC_SUBACTION_BUTTON, g_SubType == 11 ? 216 : 215, 217, true,
                             !(g_PauseFlags & PAUSE_STOPPED));
    if (g_MagnifierState != -1) CreateMagnifierButton(window, true);
    if (g_KeyboardType != -1) CreateKeyboardButton(window, true);
    for (int slot = SLOT_EXPAND; slot <= SLOT_NEXT; ++slot) DestroyMainButton(slot, false);
    if (IsWindowsVersionAtLeast(10, 0)) {
        const wchar_t* face = GetIconFontName();
        // When no icon font is found the glyph font stays null. The negative size asks for a
        // character height of 20.
        if (face) g_ShortcutGlyphFont = CreateFontIfInstalled(-20, FW_MEDIUM, face);
    }
    // Has to follow the creation of the fixed buttons above, and its result is the outer length of
    // the bar along its direction.
    int length = LayoutMainBar(window, false, 0, false);
    if (g_Collapse) PredrawShortcutButtons(window);
    StartupStep("WM_CREATE: buttons laid out");

    int clientTop = 0;
    RECT windowRect, client;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    // A client rectangle starts at 0, so its right and bottom are its width and height; what
    // remains of the window's size is the frame.
    int frameWidth = (windowRect.right - windowRect.left) - client.right;
    int frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
    (void)clientTop;
    // Only the side across the bar is built from one button plus the frame. The length from
    // LayoutMainBar is used as it is, so adding the frame to it would count it twice.
    int width = g_Vertical ? frameWidth + kMainButtonSide : length;
    int height = g_Vertical ? length : frameHeight + kMainButtonSide;
    POINT position = InitialPosition(width, height);
    ApplyDarkTitleBar(window, false);
    SetWindowPos(window, nullptr, position.x, position.y, width, height,
                 SWP_ASYNCWINDOWPOS | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
    RefreshMainWindowSize(window, g_Collapse != 0, -1, false);
    StartupStep("WM_CREATE: placed");

    AddTrayIcon(window);
    // The shell broadcasts this message when it has created a taskbar, for example after Explorer
    // restarts. The icons of the old taskbar are lost then, and OnTaskbarCreated puts this one
    // back.
    g_TaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    CreateMenuResources(window);
    StartupStep("WM_CREATE: tray icon, menu");
    RegisterCommandHotkeys(window, true);

    RegisterRawInput(window);
    WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
    g_SessionNotificationRegistered = true;
    // Called through a pointer that is tested first, because it can be null. With
    // DEVICE_NOTIFY_WINDOW_HANDLE the events reach this window as WM_POWERBROADCAST.
    if (g_RegisterSuspendResumeNotification)
        g_SuspendResumeNotification = g_RegisterSuspendResumeNotification(window, DEVICE_NOTIFY_WINDOW_HANDLE);
    StartAutoHideWatch(window);
    if (g_Transparent) StartFadeOut(window, g_SystemCursorsHidden);
    StartupStep("WM_CREATE: hot keys, notifications");
    return 0;
}

// Clears the handle along with the font, so a second call on the same variable does nothing.
void DeleteFont(HFONT* font) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
}

// The settings file of the profile that tq.ini names: it decides whether the
// pointer stays hidden for the instance that starts next.
bool ProfileHidesPointerAtStartup() {
    // Works on a copy of the settings path and swaps the file name: C:\Data\one.ini becomes
    // C:\Data\tq.ini. A path without a backslash names no folder, and the answer is then false.
    wchar_t path[MAX_PATH];
    wcsncpy_s(path, g_SettingsPath, _TRUNCATE);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return false;
    // The size passed is what remains of the buffer behind the backslash, not the whole of it.
    wcsncpy_s(slash + 1, MAX_PATH - static_cast<size_t>(slash + 1 - path), L"tq.ini", _TRUNCATE);
    // A missing file or key gives profile 0, and a negative number is read as 0 as well.
    int profile = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"PROFILE", 0, path));
    return GetHidePointerAtStartup(profile < 0 ? 0 : profile);
}

void CloseAccessibilityTools() {
    if (g_KeyboardType == 0) CloseTouchKeyboard();
    else if (g_KeyboardType == 2) ShowGazeSelectionKeyboard(false);
    wchar_t configuration[MAX_PATH] = L"";
    // One character is held back from the query, so the terminator written below always has its
    // place.
    DWORD bytes = sizeof(configuration) - sizeof(wchar_t);
    // An unreadable value is treated as an empty list: no tool counts as started with Windows, and
    // both are closed.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility",
                     L"Configuration", RRF_RT_REG_SZ, nullptr, configuration, &bytes) != ERROR_SUCCESS)
        configuration[0] = 0;
    configuration[MAX_PATH - 1] = 0;
    // Tools the user starts with Windows stay open.
    if (!AccessibilityConfigurationHas(configuration, L"osk")) CloseOwnOnScreenKeyboard();
    if (!AccessibilityConfigurationHas(configuration, L"magnifierpane")) CloseMagnifier(true, true, 0);
}

// Undoes what WM_CREATE and the running program set up. The window and its buttons still exist at
// the start, so the position is recorded before the buttons go, and the fonts are deleted after
// the buttons that show them.
void OnMainWindowDestroy(HWND window) {
    g_PauseFlags |= PAUSE_BY_USER;
    // The supervisor runs until the quit flag: a hide it decided now would
    // land after the restore below and leave the pointer invisible.
    EndSystemCursorHiding();
    if (!g_SystemCursorsHidden) {
        UpdateEdgeMirroredCursors(nullptr);
    } else {
        // True only for the instance that holds the mutex while no elevated twin runs. Only in the
        // other case is the next profile's file read, because ShouldRestoreCursorsAtExit ignores
        // it otherwise.
        bool ownInstance = g_InstanceMutex && !IsElevatedTwinRunning();
        if (ShouldRestoreCursorsAtExit(ownInstance, ownInstance ? false : ProfileHidesPointerAtStartup())) {
            g_SystemCursorsHidden = false;
            RestoreSystemCursors();
        }
    }
    CloseAccessibilityTools();
    // The setting was switched off for the whole system and written to the user's profile, so
    // without this it would stay off after the program ends.
    if (g_SnapToDefaultWasOn)
        SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, TRUE, nullptr, SPIF_SENDCHANGE | SPIF_UPDATEINIFILE);
    StopMicrophoneThread();
    StopClickSound(window);
    // Releasing an id that was not registered merely fails, so the whole range can be run through
    // without a record of which ids are in use.
    for (int id = 0; id <= 29; ++id) UnregisterHotKey(window, id);
    if (!g_SimpleMode) UnregisterProfileHotkeys(window);
    UnregisterHotKey(window, kHotkeyTrial);
    if (g_SessionNotificationRegistered) WTSUnRegisterSessionNotification(window);
    g_SessionNotificationRegistered = false;
    if (g_SuspendResumeNotification && g_UnregisterSuspendResumeNotification)
        g_UnregisterSuspendResumeNotification(g_SuspendResumeNotification);
    g_SuspendResumeNotification = nullptr;
    if (g_TrayIconData.hWnd) {
        // The shell finds the icon by hWnd and uID, so it is removed before the structure is
        // cleared, and the image is destroyed only once the shell no longer shows it.
        Shell_NotifyIconW(NIM_DELETE, &g_TrayIconData);
        if (g_TrayIconData.hIcon) DestroyIcon(g_TrayIconData.hIcon);
        g_TrayIconData = {};
    }
    if (IsNormalInstance() && !g_AutoHide) RememberMainWindowPosition();
    // Minimizing takes the bar out of always-on-top but keeps the user's choice in the settings
    // file. A bar that ends while minimized takes that choice back; SaveAtSessionEnd does the
    // same.
    if (!g_AlwaysOnTop && !g_SimpleMode && IsIconic(window) &&
        GetPrivateProfileIntW(L"SETTINGS", L"ALWAYS_ON_TOP", 1, g_SettingsPath) != 0)
        g_AlwaysOnTop = 1;
    for (int i = 0; i < kMainButtonSlotCount; ++i) DestroyMainButton(i, false);
    if (g_BackgroundBrush) DeleteObject(g_BackgroundBrush);
    g_BackgroundBrush = nullptr;
    DeleteFont(&g_ButtonFont);
    DeleteFont(&g_TooltipFont);
    DeleteFont(&g_KeyboardGlyphFont);
    DeleteFont(&g_ExpandGlyphFont);
    DeleteFont(&g_ShortcutGlyphFont);
    DestroyShortcutImageList();
    DestroyPausedOverlayIcon();
    DestroyMenuResources();
    StopGdiplus();
    // Ends the message loop, so it comes last, after everything that still needs the window.
    PostQuitMessage(0);
}

// Background: the clip box in the background brush, and each visible button's
// rectangle pre-filled with its face so that a resize does not flash.
LRESULT OnEraseBackground(HWND window, HDC dc) {
    // Returning 1 tells the system that the background is done and no further erasing is needed.
    RECT clip;
    GetClipBox(dc, &clip);
    if (g_RtlLayout) clip.left -= 1;
    if (g_BackgroundBrush) FillRect(dc, &clip, g_BackgroundBrush);
    // While the user drags the edge, only the background is painted and the buttons are left out.
    if (g_UserSizing) return 1;
    for (int i = 0; i < kMainButtonSlotCount; ++i) {
        const MainButtonSlot& slot = g_MainButtonSlots[i];
        // Buttons in popups and separate shortcut windows share the slot table but have another
        // parent, so they are not painted here.
        if (!slot.button || GetParent(slot.button) != window || !IsWindowVisible(slot.button)) continue;
        // Only the shortcuts scrolled into view are filled. With a first shown index of 5 and a
        // count of 4, indexes 5 to 8 are painted and the rest skipped.
        if (i >= SLOT_FIRST_SHORTCUT && i <= 30 &&
            (i - SLOT_FIRST_SHORTCUT < g_FirstShownShortcut ||
             i - SLOT_FIRST_SHORTCUT >= g_FirstShownShortcut + g_ShownShortcutCount))
            continue;
        RECT rect;
        GetWindowRect(slot.button, &rect);
        // With a count of 2 the call treats the points as a rectangle and keeps left below right
        // even in a mirrored right-to-left window.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        const CustomShortcut* custom = slot.shortcut ? GetCustomShortcutOfSlot(slot.shortcut) : nullptr;
        // The top byte of a custom colour says whether one is set and the lower 24 bits hold the
        // colour. High contrast overrides it, so the system's scheme stays in force.
        COLORREF face = custom && (custom->color >> 24) && !g_HighContrast ? (custom->color & 0xFFFFFF) : g_ButtonColor;
        HBRUSH brush = CreateSolidBrush(face);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
        if (g_HighContrast) {
            HBRUSH frame = CreateSolidBrush(g_ButtonTextColor);
            // Each pass draws a frame one pixel wide and moves inwards, which makes a border of
            // two pixels.
            for (int inset = 0; inset < 2; ++inset) {
                FrameRect(dc, &rect, frame);
                InflateRect(&rect, -1, -1);
            }
            DeleteObject(frame);
        }
    }
    return 1;
}



// The innermost visible dialog the settings sheet owns (or the sheet itself)
// comes back to the front with the restored bar.
void BringSettingsDialogForward() {
    HWND front = g_SettingsSheet;
    if (!front) return;
    // Each round goes one owner level deeper, from the sheet to its dialog to that dialog's
    // message box. The limit of 8 keeps the loop finite.
    for (int depth = 0; depth < 8; ++depth) {
        HWND owned = nullptr;
        // Goes through the top-level windows from the top of the z-order, so among several owned
        // windows the uppermost is taken.
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (w != front && GetWindow(w, GW_OWNER) == front && IsWindowVisible(w)) {
                owned = w;
                break;
            }
        }
        if (!owned) break;
        front = owned;
    }
    SetForegroundWindow(front);
}

LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    // The system uses the low four bits of wParam itself, so they are masked off before the
    // comparison.
    switch (wParam & 0xFFF0) {
    case SC_SIZE: g_UserSizing = 1; break;
    case SC_MOVE: g_UserSizing = 0; break;
    case SC_MAXIMIZE: return 0;
    case SC_MINIMIZE: {
        // A running Tobii calibration keeps the bar as it is.
        if (g_SimpleMode || IsIconic(window) || IsTobiiCalibrationWindowOpen() ||
            !IsSessionUnlockedForWindowCommands(GetSessionLockState()))
            return 0;
        g_Minimizing = 1;
        if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
        if (g_ClickTypePopupShown) CancelClickTypePopups(false);
        StopSlideTimers(window);
        // Kept before SetAlwaysOnTop is called, because the settings file has to receive the state
        // from before the minimizing.
        uint8_t wasOnTop = g_AlwaysOnTop;
        if (g_AlwaysOnTop) SetAlwaysOnTop(window, false, false);
        // The foreground goes back to the window used before, or to the desktop when that fails,
        // and only then does the default handling minimize the bar.
        if (!RestorePreviousForegroundWindow()) SetForegroundWindow(GetDesktopWindow());
        DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
        // SC_RESTORE reads this value to decide whether the bar goes back on top.
        if (IsNormalInstance() && g_SettingsPath[0])
            WriteIniValueIfChanged(L"SETTINGS", L"ALWAYS_ON_TOP", wasOnTop ? L"1" : L"0", g_SettingsPath);
        g_Minimizing = 0;
        return 0;
    }
    case SC_RESTORE:
        if (IsZoomed(window)) break;
        if (g_SimpleMode || !IsIconic(window) || IsTobiiCalibrationWindowOpen() ||
            !IsSessionUnlockedForWindowCommands(GetSessionLockState()))
            return 0;
        DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
        BringSettingsDialogForward();
        // A missing key counts as 1, so the bar returns to the top unless the file says otherwise.
        if (GetPrivateProfileIntW(L"SETTINGS", L"ALWAYS_ON_TOP", 1, g_SettingsPath) != 0) {
            SetAlwaysOnTop(window, true, true);
            // Searches from slot 10 down to 7 and stops at the first that holds a button, so only
            // one popup window is brought forward.
            for (int slot = 10; slot >= 7; --slot) {
                if (HWND popup = g_MainButtonSlots[slot].button) {
                    SetForegroundWindow(GetAncestor(popup, GA_ROOT));
                    break;
                }
            }
        }
        // A bar that was stopped because it slid away or handed over to the
        // system's eye control resumes when the user brings it back.
        if ((g_PauseFlags & 0x8) && QueryEyeControlApp() != 1 && (g_AutoHide || IsWindowsEyeControlOn())) {
            // The slide out is stopped before the slide in begins, so that the two do not move the
            // bar against each other.
            g_AutoHideTicks = 0;
            StopSlideOut(window);
            StartSlideIn(window);
            SetStopped(false);
            StopEyeControlIntegration();
            UpdatePauseState(window);
            SaveSettingsMirror(false);
        }
        if (g_Transparent) {
            // The fade-in timer runs every 20 ms from now, while the fade-out timer first fires
            // after 3 seconds, so a transparent bar can be seen for a while after its return.
            SetTimer(window, TIMER_FADE_OUT, 3000, nullptr);
            SetTimer(window, TIMER_FADE_IN, 20, nullptr);
        }
        StartAutoHideWatch(window);
        return 0;
    case SC_CONTEXTHELP:
        // The caption's help button: a press that ends on the caption or the
        // button itself (seen at WM_CAPTURECHANGED) opens the tracking status.
        g_HelpButtonPressed = 1;
        break;
    // lParam carries the typed character, and a blank stands for Alt+Space. That opens the
    // program's menu in place of the system menu and is swallowed even when no menu may open now;
    // other keys get the default handling.
    case SC_KEYMENU:
        if (lParam != ' ') break;
        if (!g_AlwaysOnTop && !IsFullScreenAppInFront() && !g_MovingWindow)
            PostMessageW(window, WM_SHOW_MAIN_MENU, 0, WM_RBUTTONUP);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
}

LRESULT OnSettingChange(HWND window, WPARAM wParam, LPARAM lParam) {
    const wchar_t* area = reinterpret_cast<const wchar_t*>(lParam);
    // lParam may be null, so it is tested before it is compared as a string.
    if (wParam == 0 && area && wcscmp(area, L"ImmersiveColorSet") == 0) {
        // g_DarkMode still holds the applied state here. Setting a timer with the same id again
        // restarts it, so a burst of these messages leads to one change of theme.
        if (IsDarkModePreferred() != g_DarkMode) SetTimer(window, TIMER_APPLY_THEME, 10, nullptr);
        ApplyDarkTitleBar(window, true);
        g_ButtonHotColor = GetButtonHotColor();
        return 0;
    }
    switch (wParam) {
    case SPI_SETNONCLIENTMETRICS:
        if (lParam) OnTextScaleChanged(window);
        LayoutMainBar(window, true, 0, false);
        RebuildShortcutWindows(window, true);
        RecreateClickTypePopups(window);
        break;
    case SPI_SETWORKAREA:
        // ComputeWorkArea ignores the taskbar in this case, so a changed work area makes no
        // difference. Otherwise OnDisplayChange does the work; it measures the screen itself and
        // needs only the colour depth from wParam.
        if (!(g_AlwaysOnTop && HasUiAccess()))
            SendMessageW(window, WM_DISPLAYCHANGE, g_ScreenBitsPerPixel,
                         MAKELPARAM(g_ScreenWidth, g_ScreenHeight));
        break;
    case SPI_SETANIMATION:
    case SPI_SETKEYBOARDCUES:
    case SPI_SETCLIENTAREAANIMATION:
    case SPI_SETMOUSEWHEELROUTING: ReadSystemPreferences(); break;
    default: break;
    }
    return 0;
}

// Gives the whole monitor, taskbar included. On failure the caller's rectangle is left unset and
// must not be used.
bool MonitorRectOf(HWND window, RECT* monitor) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    *monitor = info.rcMonitor;
    return true;
}

// After the screen shrank: popups past the monitor's edge are closed, and a
// separate shortcut window larger than its monitor is cut to it.
void FitPopupsAndShortcutWindows() {
    // The flag is part of the loop's condition, so nothing is examined when no popup is shown. One
    // popup past the edge closes them all, and the loop then ends because its buttons may be gone.
    for (int i = SLOT_FIRST_POPUP; i < SLOT_FIRST_SHORTCUT && g_ClickTypePopupShown; ++i) {
        HWND button = g_MainButtonSlots[i].button;
        if (!button) continue;
        HWND top = GetAncestor(button, GA_ROOT);
        RECT rect, monitor;
        if (!top || !GetWindowRect(top, &rect) || !MonitorRectOf(top, &monitor)) continue;
        if (rect.right > monitor.right || rect.bottom > monitor.bottom) {
            CancelClickTypePopups(false);
            break;
        }
    }
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        HWND button = g_MainButtonSlots[i].button;
        if (!button) continue;
        HWND top = GetAncestor(button, GA_ROOT);
        RECT rect, monitor, inner;
        // A button that is its own root has no window around it that could be resized.
        if (!top || top == button || !GetWindowRect(top, &rect) || !MonitorRectOf(top, &monitor)) continue;
        SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
        SIZE fitted = size;
        if (!ShrinkToMonitor(&fitted, monitor)) continue;
        SetWindowPos(top, nullptr, 0, 0, fitted.cx, fitted.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(button, &inner);
        // The button loses as much as its window. A window of 900 x 700 on a monitor of 800 x 600
        // shrinks by 100 each way, so a button of 880 x 660 becomes 780 x 560. A result of zero or
        // less is not applied.
        int width = inner.right - inner.left - (size.cx - fitted.cx);
        int height = inner.bottom - inner.top - (size.cy - fitted.cy);
        if (width > 0 && height > 0)
            SetWindowPos(button, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT OnDisplayChange(HWND window, WPARAM wParam) {
    // Saved before RefreshScreenMetrics overwrites the globals; without the old size it could not
    // be told whether the screen shrank.
    SIZE oldScreen = {g_ScreenWidth, g_ScreenHeight};
    RefreshScreenMetrics();
    ComputeWorkArea();
    // The value is stored in one byte, so a depth outside 1 to 255 leaves the old one in place.
    if (wParam >= 1 && wParam <= 255) g_ScreenBitsPerPixel = static_cast<uint8_t>(wParam);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                                  SWP_NOACTIVATE);
    LayoutMainBar(window, true, 0, false);
    SIZE newScreen = {g_ScreenWidth, g_ScreenHeight};
    RECT rect, monitor;
    // Read after LayoutMainBar, which can change the bar's size.
    if (GetWindowRect(window, &rect) && MonitorRectOf(window, &monitor)) {
        POINT place = KeepBarOnScreen(rect, monitor, oldScreen, newScreen, g_FrameInset);
        if (place.x != rect.left || place.y != rect.top)
            SetWindowPos(window, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (newScreen.cx < oldScreen.cx || newScreen.cy < oldScreen.cy) FitPopupsAndShortcutWindows();
    return 0;
}

// Every held Titan One output: kind 21, the six main axes centred and
// buttons 1-32, released through the holders of overlapping outputs.
void ReleaseHeldTitanOneOutputs() {
    VirtualPadOutput release = {};
    release.kind = PAD_KIND_TITANONE;
    for (int axis = PAD_X; axis <= PAD_RZ; ++axis) release.axes[axis] = 0x8000;
    release.buttons = 0xFFFFFFFFu;
    HeldOutputTurn turn;
    ReleaseOverlappingOutputs(&release, nullptr);
}

// WM_DEVICECHANGE: only a change of the device nodes refreshes the
// controllers the program knows, and a tracker just plugged in is looked for
// by every back-end for the next minute.
LRESULT OnDeviceChange(WPARAM wParam) {
    // Only the instance that holds the mutex, with no elevated twin running, looks after the
    // devices, so two instances do not both react to the same change.
    if (wParam != DBT_DEVNODES_CHANGED || !g_InstanceMutex || IsElevatedTwinRunning()) return 0;
    g_TrackerRetryStart = GetTickCount64();
    if (g_SpeechRecognition) UpdateSpeechAudioInput();
    UpdateXInputConnected();
    AcquireSRWLockShared(&g_ControllerLock);
    EnumerateJoysticks();
    ReleaseSRWLockShared(&g_ControllerLock);
    StartRumblePassThrough();
    if (!IsNormalInstance()) return 0;
    // While the helper runs, its connection is checked, and a lost one releases the held outputs
    // so that none stays pressed. When it does not run, opening the link is tried, and the output
    // is read only if that succeeds.
    if (IsTitanOneHelperRunning()) {
        if (CheckTitanOneConnection(false)) {
            RefreshControllerPage(-1);
        } else {
            ReleaseHeldTitanOneOutputs();
            RefreshControllerPage(0);
        }
    } else if (InitTitanOneLink()) {
        g_T1Output = ReadTitanOneOutput();
        RefreshControllerPage(1);
    } else {
        RefreshControllerPage(-1);
    }
    return 0;
}

LRESULT OnTaskbarCreated(HWND window) {
    if (!g_TrayIconData.hWnd) return 0;
    // Modifying succeeds only while the shell still knows the icon, so the icon is added again
    // only when it was really lost, and never twice.
    if (!Shell_NotifyIconW(NIM_MODIFY, &g_TrayIconData)) {
        Shell_NotifyIconW(NIM_ADD, &g_TrayIconData);
        if (g_AlwaysOnTop) {
            // Back above the new taskbar.
            SetAlwaysOnTop(window, false, true);
            PumpingWait(200);
            SetAlwaysOnTop(window, true, true);
        }
    }
    return 0;
}

LRESULT OnNcHitTest(HWND window, WPARAM wParam, LPARAM lParam) {
    LRESULT hit = DefWindowProcW(window, WM_NCHITTEST, wParam, lParam);
    // The one edge that can be dragged is the end of the bar: the bottom when vertical, otherwise
    // the right, or the left in a right-to-left layout. Every other edge and all corners become
    // HTBORDER, which does not start a resize.
    LRESULT keep = g_Vertical ? HTBOTTOM : (g_RtlLayout ? HTLEFT : HTRIGHT);
    switch (hit) {
    case HTLEFT: case HTRIGHT: case HTTOP: case HTBOTTOM:
    case HTTOPLEFT: case HTTOPRIGHT: case HTBOTTOMLEFT: case HTBOTTOMRIGHT:
        return hit == keep ? hit : HTBORDER;
    default: return hit;
    }
}

LRESULT OnGetMinMaxInfo(HWND window, MINMAXINFO* info) {
    HWND click = g_MainButtonSlots[SLOT_CLICK].button;
    RECT client;
    GetClientRect(window, &client);
    // This message arrives even before WM_CREATE, when no button exists, and the client area is
    // empty while the window is minimized. The system's default limits stay in both cases.
    if (!click || IsRectEmpty(&client)) return 0;
    RECT rect;
    GetWindowRect(click, &rect);
    int b = rect.right - rect.left;
    int n = CountFittingButtons(b) - 1;
    RECT windowRect;
    GetWindowRect(window, &windowRect);
    int frameWidth = (windowRect.right - windowRect.left) - client.right;
    int frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
    // The smallest length holds the click button and n more. With b = 60, five fitting buttons (n
    // = 4) and a frame of 16, the width is 60 + 4 * 64 + 16 = 332. In a vertical bar each further
    // button needs only half the height, 60 / 2 + 2 = 32.
    int width = g_Vertical ? b + frameWidth : b + n * (b + 4) + frameWidth;
    int height = g_Vertical ? b + n * (b / 2 + 2) + frameHeight : b + frameHeight;
    if (width > 0) info->ptMinTrackSize.x = width;
    if (height > 0) info->ptMinTrackSize.y = height;
    return 0;
}

// Transparency: the bar turns opaque while the pointer is over it.
void OnPointerOverBar(HWND window, bool nonClient) {
    // The flag lets only the first of many mouse moves through, so the timers and the tracking are
    // not started again with every move.
    if (!g_Transparent || g_MainBarHovered) return;
    g_MainBarHovered = 1;
    KillTimer(window, TIMER_FADE_OUT);
    SetTimer(window, TIMER_FADE_IN, 20, nullptr);
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof(track);
    // The caption and the client area are tracked separately. Crossing from one to the other gives
    // a leave message, and the next move sets the flag again.
    track.dwFlags = TME_LEAVE | (nonClient ? TME_NONCLIENT : 0);
    track.hwndTrack = window;
    TrackMouseEvent(&track);
}

void OnPointerLeftBar(HWND window) {
    if (!g_Transparent || !g_MainBarHovered) return;
    g_MainBarHovered = 0;
    StartFadeOut(window, g_SystemCursorsHidden);
}

// Whether a window belongs to this process.
bool IsOwnWindow(HWND other) {
    DWORD pid = 0;
    // For a window that no longer exists pid stays 0, which is not this process.
    GetWindowThreadProcessId(other, &pid);
    return pid == GetCurrentProcessId();
}

// The caption's own mouse handling: no maximise by double click, no system
// menu; the window icon and a right click open the program's menu.
bool OnNonClientMouse(HWND window, UINT message, WPARAM hit, LRESULT* result) {
    // Asked only where the menu would open: the question walks other
    // programs' windows, too much for every move over the caption.
    auto busy = [] { return g_MovingWindow || IsFullScreenAppInFront(); };
    switch (message) {
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
        // Swallowing the double click keeps the default handling from maximizing the bar.
        if (hit == HTCAPTION) return *result = 0, true;
        if (hit == HTSYSMENU) {
            // Posted, so the menu opens after this mouse message has been dealt with and not in
            // the middle of it.
            if (message == WM_NCLBUTTONUP && !busy()) PostMessageW(window, WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);
            return *result = 0, true;
        }
        return false;
    case WM_NCLBUTTONDOWN:
        if (hit == HTSYSMENU) return *result = 0, true;
        // A press on the caption is passed on, because the default handling is what starts
        // dragging the window.
        return false;
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
        if (hit == HTCAPTION) return *result = 0, true;
        return false;
    case WM_NCRBUTTONUP:
        if (hit == HTCAPTION && !busy()) PostMessageW(window, WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);
        return false;
    default: return false;
    }
}

LRESULT OnNcActivate(HWND window, WPARAM wParam, LPARAM lParam) {
    HWND other = reinterpret_cast<HWND>(lParam);
    if (!wParam) {
        if (other && IsOwnWindow(other)) return DefWindowProcW(window, WM_NCACTIVATE, 0, lParam);
        return 0;   // in favour of another program: the caption keeps its active look
    }
    // Activating a bar that is not on top is answered like a left click on the notification icon,
    // unless the settings are open, the hide command is active or simple mode is on.
    if (!g_AlwaysOnTop && !g_SettingsSheet && !g_HideCommandActive && !g_SimpleMode)
        PostMessageW(window, WM_TRAY_NOTIFY, 0, WM_LBUTTONUP);
    return 0;
}

LRESULT OnHelp(const HELPINFO* info) {
    for (const MainButtonSlot& slot : g_MainButtonSlots) {
        if (!slot.tooltip || !slot.button) continue;
        // Without help information nothing matches, so every tooltip is closed. Otherwise only
        // that of the asked control opens.
        bool match = info && info->iContextType == HELPINFO_WINDOW &&
                     GetDlgCtrlID(slot.button) == info->iCtrlId;
        SendMessageW(slot.tooltip, match ? TTM_POPUP : TTM_POP, 0, 0);
    }
    return 0;
}

// Without always-on-top a click first brings the bar to the front.
void ForegroundOnClick(HWND window, UINT message) {
    // Runs ahead of the message's own handling and does not consume it, so the click still takes
    // effect. A full-screen program in front is not pushed aside.
    if (g_AlwaysOnTop) return;
    switch (message) {
    case WM_MOUSEACTIVATE: case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
        if (GetForegroundWindow() != window && !IsFullScreenAppInFront()) SetForegroundWindow(window);
        break;
    default: break;
    }
}

LRESULT OnSysColorChange(HWND window) {
    // LoadThemeColors overwrites both values, so they are kept here and put back below for the
    // timer's comparison.
    bool dark = g_DarkMode;
    COLORREF face = g_ButtonColor;
    LoadThemeColors();
    // Same darkness: the timer will see no change, so the icons follow the new colours now.
    if (g_DarkMode == dark) BuildShortcutImageList(true);
    // The timer sees the change against the old values and applies it.
    g_DarkMode = dark;
    g_ButtonColor = face;
    SetTimer(window, TIMER_APPLY_THEME, 10, nullptr);
    return 0;
}

LRESULT OnEndSession(HWND window, WPARAM ending) {
    // wParam is false when the end of the session was called off; nothing is saved then, as the
    // program goes on running.
    if (ending && IsNormalInstance()) {
        SaveAtSessionEnd(window);
        // No WM_DESTROY follows: the user's scheme must not keep naming
        // a mirrored copy into the next session.
        PointSchemeBackAtEaseOfAccessFiles();
    }
    return 0;
}

// Owner-drawn buttons and menu items; false for what is drawn elsewhere.
bool OnDrawItem(HWND window, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    // False sends the message on to DefWindowProcW, as for item types other than buttons and
    // menus.
    if (!item) return false;
    if (item->CtlType == ODT_BUTTON) *result = DrawMainButton(window, static_cast<int>(wParam), item);
    else if (item->CtlType == ODT_MENU) *result = DrawOwnerMenuItem(window, static_cast<int>(wParam), item);
    else return false;
    return true;
}

bool OnMeasureItem(HWND window, LPARAM lParam, LRESULT* result) {
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!item || item->CtlType != ODT_MENU) return false;
    *result = MeasureOwnerMenuItem(window, item);
    return true;
}

// The end of a press on the caption's help button.
void OnCaptureChanged(HWND window) {
    if (!g_HelpButtonPressed) return;
    // Cleared before the test, so one press is judged only once, whatever the outcome.
    g_HelpButtonPressed = 0;
    // The physical state of the primary button.
    int button = g_SwapButtons ? VK_RBUTTON : VK_LBUTTON;
    POINT at;
    if ((GetAsyncKeyState(button) & 0x8000) && GetCursorPos(&at) && WindowFromPoint(at) == window) {
        // Goes through OnNcHitTest, which changes only the resizing edges and so hands on
        // HTCAPTION and HTHELP unaltered.
        LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        if (hit == HTCAPTION || hit == HTHELP) ShowTrackingStatus();
    }
}

LRESULT OnEnterMenuLoop(HWND window) {
    g_InMenuLoop = true;
    // The notification icon's menu leaves the bar alone: a slide under
    // way goes on, and the bar keeps its transparency.
    if (g_MenuFromTray) return 0;
    StopSlideTimers(window);
    if (g_Transparent) {
        // Cleared so that the next mouse move after the menu counts as a new entry and starts the
        // tracking again.
        g_MainBarHovered = 0;
        KillTimer(window, TIMER_FADE_OUT);
        SetTimer(window, TIMER_FADE_IN, 20, nullptr);
    }
    return 0;
}

LRESULT OnExitMenuLoop(HWND window, WPARAM wParam, LPARAM lParam) {
    g_InMenuLoop = false;
    LRESULT result = DefWindowProcW(window, WM_EXITMENULOOP, wParam, lParam);
    // A bar that is always on top gives the foreground back after its menu, so that typing goes to
    // the program used before.
    if (g_AlwaysOnTop && GetForegroundWindow() == window) RestorePreviousForegroundWindow();
    if (g_MenuFromTray) return result;
    // The button the menu came from is drawn again now that the menu is closed; an index outside 0
    // to 30 means there is none to redraw.
    if (g_MenuSourceSlot >= 0 && g_MenuSourceSlot <= 30 && g_MainButtonSlots[g_MenuSourceSlot].button)
        InvalidateRect(g_MainButtonSlots[g_MenuSourceSlot].button, nullptr, FALSE);
    StartAutoHideWatch(window);
    if (g_Transparent) {
        g_MainBarHovered = 0;
        StartFadeOut(window, g_SystemCursorsHidden);
    }
    return result;
}

// The keyboard's menu key opens the main menu, a right click the notification
// icon's; false for a child window's context menu.
bool OnContextMenu(HWND window, WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<HWND>(wParam) != window) return false;
    // True without a menu: the message counts as handled, so nothing opens over a full-screen
    // program or during a move.
    if (IsFullScreenAppInFront() || g_MovingWindow) return true;
    // A position of -1 marks the keyboard; a mouse click carries screen coordinates.
    if (lParam == -1) PostMessageW(window, WM_SHOW_MAIN_MENU, 0, WM_RBUTTONUP);
    else PostMessageW(window, WM_TRAY_NOTIFY, 0, WM_RBUTTONUP);
    return true;
}

LRESULT OnThemeChanged() {
    // Also reached from OnTextScaleChanged, which sends WM_THEMECHANGED so that the tooltips take
    // the font it has just made.
    for (const MainButtonSlot& slot : g_MainButtonSlots)
        if (slot.tooltip && g_TooltipFont)
            SendMessageW(slot.tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(g_TooltipFont), TRUE);
    SetSettingsListTooltipFonts();
    return 0;
}

LRESULT OnMoving(HWND window, const RECT* proposed) {
    // Before Windows 8 a window that does not activate is left behind by
    // a full-window drag: it follows the drag rectangle at once.
    BOOL fullWindows = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &fullWindows, 0);
    if (proposed && MovesWithTheDragRectangle(IsWindowsVersionAtLeast(6, 2),
                                              (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0,
                                              fullWindows != FALSE))
        SetWindowPos(window, nullptr, proposed->left, proposed->top, 0, 0,
                     SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    return 0;
}

LRESULT OnEnterSizeMove(HWND window) {
    g_MovingWindow = window;
    // A running slide would otherwise go on moving the window against the user's drag.
    // OnExitSizeMove starts the auto-hide watch again.
    StopSlideTimers(window);
    return 0;
}

LRESULT OnExitSizeMove(HWND window) {
    g_MovingWindow = nullptr;
    // A resize ends with a new layout for the chosen length, a move with the bar following the
    // place where it was dropped.
    if (g_UserSizing) {
        g_UserSizing = 0;
        LayoutMainBar(window, true, 0, true);
    } else {
        FollowDropPoint(window);
    }
    StartAutoHideWatch(window);
    return 0;
}

LRESULT OnSessionChange(WPARAM change) {
    // Locking hides the bar and unlocking brings it back; other session changes have no effect.
    if (change == WTS_SESSION_LOCK) HideMainBar();
    else if (change == WTS_SESSION_UNLOCK) ShowMainBar();
    return 0;
}

LRESULT OnColorizationColorChanged(HWND window, WPARAM color) {
    if (static_cast<DWORD>(color) != g_DwmColorizationColor) {
        g_DwmColorizationColor = static_cast<DWORD>(color);
        SetTimer(window, TIMER_APPLY_THEME, 10, nullptr);
    }
    return 0;
}

// Declared ahead because MainWindowProc calls it, while its body follows below.
void SyncPauseButtonWithEyeControl();
}  // namespace

// A message passes several stages: the test hook, the taskbar message, whose number is known only
// at run time and cannot be a case label, the step to the foreground, the caption's mouse
// handling, and at last the switch. A case that breaks goes on to DefWindowProcW; one that returns
// has given the final answer.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT hooked = 0;
    if (g_MainWindowTestHook && g_MainWindowTestHook(window, message, wParam, lParam, &hooked)) return hooked;
    if (g_TaskbarCreatedMessage && message == g_TaskbarCreatedMessage) {
        OnTaskbarCreated(window);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    ForegroundOnClick(window, message);
    LRESULT handled = 0;
    if (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK &&
        OnNonClientMouse(window, message, wParam, &handled))
        return handled;
    switch (message) {
    case WM_CREATE: return OnMainWindowCreate(window, wParam, reinterpret_cast<CREATESTRUCTW*>(lParam));
    case WM_DESTROY: OnMainWindowDestroy(window); return 0;
    // Breaks on purpose: the default handling destroys the window, which leads to WM_DESTROY.
    case WM_CLOSE: HideGazeTrace(); break;
    case WM_ERASEBKGND: return OnEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_SYSCOLORCHANGE: return OnSysColorChange(window);
    case WM_ENDSESSION: return OnEndSession(window, wParam);
    case WM_SETTINGCHANGE: return OnSettingChange(window, wParam, lParam);
    case WM_GETMINMAXINFO: return OnGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
    case WM_DRAWITEM:
        if (OnDrawItem(window, wParam, lParam, &handled)) return handled;
        break;
    case WM_MEASUREITEM:
        if (OnMeasureItem(window, lParam, &handled)) return handled;
        break;
    case WM_MENUCHAR:
        if (AnswerOwnerMenuItem(window, message, wParam, lParam, &handled)) return handled;
        break;
    case WM_DISPLAYCHANGE: return OnDisplayChange(window, wParam);
    case WM_NCHITTEST: return OnNcHitTest(window, wParam, lParam);
    case WM_COMMAND: return OnMainCommand(window, wParam, lParam);
    case WM_HOTKEY: return OnMainHotkey(window, wParam);
    case WM_SYSCOMMAND: return OnSysCommand(window, wParam, lParam);
    case WM_CAPTURECHANGED: OnCaptureChanged(window); break;
    case WM_TIMER: return OnMainWindowTimer(window, wParam);
    case WM_INPUT: return OnRawInput(window, wParam, lParam);
    case WM_ENTERMENULOOP: return OnEnterMenuLoop(window);
    case WM_EXITMENULOOP: return OnExitMenuLoop(window, wParam, lParam);
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE: OnPointerOverBar(window, message == WM_NCMOUSEMOVE); return 0;
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE: OnPointerLeftBar(window); return 0;
    case WM_NCACTIVATE: return OnNcActivate(window, wParam, lParam);
    case WM_HELP: return OnHelp(reinterpret_cast<const HELPINFO*>(lParam));
    case WM_CONTEXTMENU:
        if (OnContextMenu(window, wParam, lParam)) return 0;
        break;
    case WM_THEMECHANGED: return OnThemeChanged();
    case WM_MOVING: return OnMoving(window, reinterpret_cast<const RECT*>(lParam));
    // Any event other than the suspend itself clears the flag, and returning 1 (TRUE) marks the
    // event as processed.
    case WM_POWERBROADCAST: g_SystemSuspending = wParam == PBT_APMSUSPEND ? 1 : 0; return 1;
    case WM_DEVICECHANGE: return OnDeviceChange(wParam);
    case WM_ENTERSIZEMOVE: return OnEnterSizeMove(window);
    case WM_EXITSIZEMOVE: return OnExitSizeMove(window);
    case WM_WTSSESSION_CHANGE: return OnSessionChange(wParam);
    case WM_DWMCOMPOSITIONCHANGED: SetTimer(window, TIMER_APPLY_THEME, 10, nullptr); return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED: return OnColorizationColorChanged(window, wParam);
    case WM_TRAY_NOTIFY: return OnTrayNotify(window, wParam, lParam);
    case WM_SHOW_MAIN_MENU: return OnShowMainMenu(window);
    case WM_SWITCH_PROFILE: return SwitchProfile(window, wParam, lParam);
    case WM_RESTART_SELF: return OnRestartSelfMessage(window, wParam, lParam);
    case WM_DOWNLOAD_STATUS: return OnDownloadFinished(window, wParam, lParam);
    case WM_VJOY_REMOVED: AcquireVJoyDevice(static_cast<unsigned>(-1)); return 0;
    case WM_EYE_CONTROL_SWITCHED: SyncPauseButtonWithEyeControl(); return 0;
    case WM_CONTROLLER_PAUSE: PauseOnPhysicalMouse(window, false); return 0;
    case WM_UPDATE_PAUSE_STATE: UpdatePauseState(window); return 0;
    case WM_PAUSE_TYPE_CHANGED: RefreshShortcutsPageForPauseType(); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

// The Pause button is disabled exactly while Windows eye control is on.
void SyncPauseButtonWithEyeControl() {
    int pause = FindPauseButton();
    if (pause < 0) return;
    MainButtonSlot& slot = g_MainButtonSlots[pause];
    const bool on = IsWindowsEyeControlOn();
    // Equal means that the button already shows the right state: eye control on and the button
    // disabled, or off and enabled. It is then not redrawn.
    if (on == !IsWindowEnabled(slot.button)) return;
    if (on) slot.active = 0;
    EnableWindow(slot.button, on ? FALSE : TRUE);
    InvalidateRect(slot.button, nullptr, FALSE);
    // Paints at once and does not wait until the message queue is empty.
    UpdateWindow(slot.button);
}

// Windows eye control at start: linked when the user has it enabled; while
// it is on, the program stops itself (the gaze belongs to eye control) and
// its pause button cannot resume it. True when eye control is on.
bool StartWindowsEyeControlAtStart(HWND window) {
    DWORD enabled = 0;
    DWORD bytes = sizeof(enabled);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Input\\EC", L"Enabled", RRF_RT_REG_DWORD, nullptr,
                     &enabled, &bytes) == ERROR_SUCCESS &&
        enabled == 1) {
        if (!ControlEyeControlApp(0)) StartEyeControlIntegration();
        // A program that is already stopped is left as it is, so the stop command is not sent a
        // second time.
        if (IsWindowsEyeControlOn() && !(g_PauseFlags & PAUSE_STOPPED)) {
            int pause = FindPauseButton();
            if (pause >= 0) {
                MainButtonSlot& slot = g_MainButtonSlots[pause];
                slot.active = 0;
                EnableWindow(slot.button, FALSE);
                InvalidateRect(slot.button, nullptr, FALSE);
            }
            // Stopped as by the user: the bar slides out of sight while eye
            // control has the gaze; a look at its edge brings it back.
            SendMessageW(window, WM_COMMAND, IDM_STOP, 0);
        }
    }
    // Asked again at the end, since the steps above may have changed the answer.
    // SettingsPageAtStart uses it to keep the settings closed.
    return IsWindowsEyeControlOn();
}

}  // namespace

// Brings up the bar in a fixed order: colours, window class, system preferences and work area have
// to be ready before CreateWindowExW, because WM_CREATE uses them. The shortcut windows, popups
// and tools follow once the bar exists. FALSE means that there is no window and the error was
// already shown.
BOOL CreateMainWindow(HINSTANCE instance, int showCommand) {
    HDC screen = GetDC(nullptr);
    int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    if (bits >= 1 && bits <= 255) g_ScreenBitsPerPixel = static_cast<uint8_t>(bits);
    LoadThemeColors();
    StartupStep("theme colours");

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(151));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(152), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kProductName;
    if (!RegisterClassExW(&windowClass)) {
        ShowErrorMessage(nullptr, nullptr, GetLastError());
        return FALSE;
    }
    ReadSystemPreferences();
    BOOL snap = FALSE;
    // Snap To makes Windows move the pointer to the default button of a new dialog. It is switched
    // off while the program runs, and only the normal instance does so, which also keeps the
    // restoring to one instance.
    if (IsNormalInstance() && SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &snap, 0) && snap) {
        g_SnapToDefaultWasOn = true;
        SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, FALSE, nullptr, SPIF_SENDCHANGE | SPIF_UPDATEINIFILE);
    }
    ComputeWorkArea();
    StartupStep("window class, system preferences");

    wchar_t title[64];
    LoadText(201, title, 64);
    // An always-on-top bar does not take the focus when clicked. Without that it gets a taskbar
    // button. WS_EX_CONTEXTHELP adds the caption's help button, whose press arrives as
    // SC_CONTEXTHELP.
    DWORD exStyle = g_AlwaysOnTop ? WS_EX_NOACTIVATE | WS_EX_COMPOSITED | WS_EX_CONTEXTHELP | WS_EX_TOPMOST
                                  : WS_EX_COMPOSITED | WS_EX_APPWINDOW | WS_EX_CONTEXTHELP;
    if (g_RtlLayout) exStyle |= WS_EX_LAYOUTRTL;
    // WM_CREATE is handled before this call returns, so the whole of OnMainWindowCreate runs here
    // and replaces the default position and size.
    HWND window = CreateWindowExW(exStyle, kProductName, title, WS_OVERLAPPED | WS_CLIPCHILDREN | WS_SYSMENU,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) {
        // Fetched first, because the calls that follow may overwrite the thread's last error.
        DWORD error = GetLastError();
        ReleaseMainButtonTooltips();
        ShowErrorMessage(nullptr, nullptr, error);
        UnregisterClassW(kProductName, instance);
        return FALSE;
    }
    // Set again for the instances whose WM_CREATE returns before it stores the handle.
    g_MainWindow = window;
    StartupStep("main window created");
    // A profile chosen in the jump list reaches an elevated instance from an
    // unelevated start: let that one message through.
    ChangeWindowMessageFilterEx(window, WM_SWITCH_PROFILE, MSGFLT_ALLOW, nullptr);
    if (IsNormalInstance()) {
        // The bar starts minimized when the shortcut asks for it or STARTUP_MODE is 2. It is still
        // shown first and minimized at the very end.
        bool minimized = showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
                         showCommand == SW_SHOWMINNOACTIVE || showCommand == SW_FORCEMINIMIZE ||
                         GetPrivateProfileIntW(L"SETTINGS", L"STARTUP_MODE", 0, g_SettingsPath) == 2;
        if (!g_SimpleMode) {
            ShowWindow(window, SW_SHOWNOACTIVATE);
            StartupStep("main bar: ShowWindow");
            UpdateWindow(window);
        }
        StartupStep("main bar shown");
        // The tooltips held back since WM_CREATE are made now that the bar has been painted.
        ReleaseMainButtonTooltips();
        StartupStep("button tooltips");
        // A bar that is always on top but has no UI access does not take the foreground at start.
        if (!(g_AlwaysOnTop && !HasUiAccess())) SetForegroundWindow(window);
        bool shown = !minimized;
        for (int i = 0; i < kShortcutSlotCount; ++i) {
            int id = g_ShortcutSlots[i].id;
            if (id < kFirstSeparateId || id >= kFirstSeparateId + kSeparateCount) continue;
            const RECT& stored = g_SeparateRects[id - kFirstSeparateId];
            // A stored rectangle of four zeros means that no place was recorded, so the window is
            // given one.
            bool autoPlace = !stored.left && !stored.top && !stored.right && !stored.bottom;
            CreateShortcutWindow(window, autoPlace, i, shown);
        }
        StartupStep("shortcut windows");
        CreateClickTypePopups(window);
        StartupStep("click-type popups");
        if (g_UiFlags & UI_MAGNIFIER) OpenMagnifier(true);
        if (g_GazeTrace) ShowGazeTrace();
        bool eyeControlOn = StartWindowsEyeControlAtStart(window);
        StartupStep("magnifier, gaze trace, eye control");
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        int page = 0;
        // If the command line could not be split, a count of 0 is passed, so the null array is not
        // read.
        if (SettingsPageAtStart(argv ? argc : 0, argv, g_RestartCode, eyeControlOn, &page))
            ShowSettingsPage(page, shown);
        if (argv) LocalFree(argv);
        // Posted, so it is handled in the message loop when all windows exist, and through
        // OnSysCommand, which also saves the always-on-top state.
        if (minimized) PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
    if ((g_InputMethod & 0x200) && !g_SpeechRecognition) StartMicrophoneThread();
    // The timer can only fire once the message loop runs, so the remaining work starts after this
    // function has returned.
    if (IsNormalInstance()) SetTimer(window, TIMER_STARTUP_WORK, 100, nullptr);
    return TRUE;
}

// Decides whether the settings open at start and on which page. Eye control comes first and keeps
// them closed, then the restart code -2 opens page 12, and last the command line counts, but only
// for a start with code 0. When the result is false, the page is left untouched.
bool SettingsPageAtStart(int argc, const wchar_t* const* argv, int restartCode, bool eyeControlOn, int* page) {
    if (eyeControlOn) return false;
    if (restartCode == -2) {
        *page = 12;
        return true;
    }
    if (restartCode != 0 || argc < 2 || !argv || !argv[1] || _wcsicmp(argv[1], L"/SETTINGS") != 0) return false;
    // A page number the sheet does not have opens it where it was last.
    int value = -1;
    if (argc >= 3 && argv[2] && argv[2][0]) {
        wchar_t* end = nullptr;
        long number = wcstol(argv[2], &end, 10);
        // The text has to be a number to its end. "/SETTINGS 5" gives page 5, while "99", "5x" or
        // no number at all leave -1.
        if (end && !*end && number >= -1 && number <= 12) value = static_cast<int>(number);
    }
    *page = value;
    return true;
}


// ---- Session end and the session lock ------------------------------------------

int RememberSeparateWindowPositions() {
    // Counts the windows whose place was recorded; slots without a button, a shortcut or a
    // matching id are passed over.
    int recorded = 0;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        const MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut) continue;
        // The id's distance from kFirstSeparateId is the index into g_SeparateRects, the same
        // mapping by which CreateMainWindow reads the places at start.
        int index = slot.shortcut->id - kFirstSeparateId;
        if (index < 0 || index >= kSeparateCount) continue;
        HWND top = GetAncestor(slot.button, GA_ROOT);
        RECT rect;
        // A parked window (locked session, calibration) keeps its last place.
        if (!top || !GetWindowRect(top, &rect) || rect.left <= -32000) continue;
        g_SeparateRects[index] = rect;
        ++recorded;
    }
    return recorded;
}

void SaveAtSessionEnd(HWND mainWindow) {
    // Every position is recorded before the file is written: a position
    // changed in this session must reach the settings.
    if (!g_AutoHide) RememberMainWindowPosition();
    RememberSeparateWindowPositions();
    // Has to come before SaveSettings: a minimized bar has given up always-on-top for the moment,
    // and that state must not replace the user's choice in the file.
    if (!g_AlwaysOnTop && !g_SimpleMode && mainWindow && IsIconic(mainWindow) &&
        GetPrivateProfileIntW(L"SETTINGS", L"ALWAYS_ON_TOP", 1, g_SettingsPath) != 0)
        g_AlwaysOnTop = 1;
    SaveSettings(false, false);
    SaveSettingsMirror(true);
}

namespace {
// The session record of WTSSessionInfoEx (level 1), absent from the mingw
// headers; only the flags are read.
struct SessionInfoLevel1 {
    // Windows fills this memory, so the order, types and array lengths have to match its own
    // record exactly, although most members are not used.
    ULONG sessionId;
    int sessionState;
    LONG sessionFlags;
    WCHAR winStationName[33];
    WCHAR userName[21];
    WCHAR domainName[18];
    LARGE_INTEGER logonTime, connectTime, disconnectTime, lastInputTime, currentTime;
    DWORD counters[6];
};
struct SessionInfoEx {
    DWORD level;
    SessionInfoLevel1 level1;
};
const int kWtsSessionInfoEx = 25;
const LONG kSessionStateLock = 0;
const LONG kSessionStateUnlock = 1;
}  // namespace

// Returns 0 for a locked and 1 for an unlocked session, and -1 when the system does not tell.
int GetSessionLockState() {
    SessionInfoEx* info = nullptr;
    DWORD bytes = 0;
    // The level and the size are checked before the record is read, because an answer of another
    // kind would put other data where the flags are expected.
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                     static_cast<WTS_INFO_CLASS>(kWtsSessionInfoEx),
                                     reinterpret_cast<LPWSTR*>(&info), &bytes) ||
        !info || bytes < sizeof(SessionInfoEx) || info->level != 1) {
        // The buffer belongs to the caller as soon as it is handed out, so it is freed on this
        // path too.
        if (info) WTSFreeMemory(info);
        return -1;
    }
    // Copied out first, as the record is gone after the next line.
    LONG flags = info->level1.sessionFlags;
    WTSFreeMemory(info);
    return SessionLockStateOf(true, flags, IsWindowsVersionAtLeast(6, 2));
}

// Kept apart from the query so that the rule depends only on its arguments. A flag of 0 (locked)
// gives 0 on Windows 8, while the same flag on Windows 7 means unlocked and gives 1. Other flags
// are returned unchanged.
int SessionLockStateOf(bool queried, LONG flags, bool windows8OrLater) {
    if (!queried) return -1;
    // Before Windows 8 the system reported the two states swapped.
    if (!windows8OrLater && (flags == kSessionStateLock || flags == kSessionStateUnlock))
        return flags == kSessionStateLock ? kSessionStateUnlock : kSessionStateLock;
    return static_cast<int>(flags);
}

// Only a session known to be locked blocks the commands. The unknown state -1 counts as unlocked,
// so a failed query does not keep the bar from being minimized or restored.
bool IsSessionUnlockedForWindowCommands(int lockState) { return lockState != 0; }

bool MovesWithTheDragRectangle(bool windows8, bool noActivate, bool dragFullWindows) {
    return !windows8 && noActivate && dragFullWindows;
}

bool ShouldRestoreCursorsAtExit(bool ownInstance, bool profileHidesPointer) {
    // Another instance (a twin or a secure-desktop one) hands the pointer on:
    // it stays hidden when the profile that starts next hides it anyway.
    return ownInstance || !profileHidesPointer;
}

bool AccessibilityConfigurationHas(const wchar_t* configuration, const wchar_t* tool) {
    // An empty tool name is refused because a comparison of length 0 would match any text.
    if (!configuration || !tool || !tool[0]) return false;
    size_t length = wcslen(tool);
    // Tries every position and ignores case, so "osk" is found in "magnifierpane,OSK" although it
    // is not the first entry.
    for (const wchar_t* c = configuration; *c; ++c)
        if (_wcsnicmp(c, tool, length) == 0) return true;
    return false;
}

// Moves the bar only along a direction in which the screen shrank, and only when its visible edge
// is past the monitor. A bar from 1500 to 1907 with an inset of 7 ends visibly at 1900; on a
// monitor that now ends at 1280 its left side becomes 1280 + 7 - 407 = 880.
POINT KeepBarOnScreen(const RECT& window, const RECT& monitor, SIZE oldScreen, SIZE newScreen, int inset) {
    POINT place = {window.left, window.top};
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    if (newScreen.cx < oldScreen.cx && window.right - inset > monitor.right) place.x = monitor.right + inset - width;
    if (newScreen.cy < oldScreen.cy && window.bottom - inset > monitor.bottom)
        place.y = monitor.bottom + inset - height;
    return place;
}

// Cuts each side on its own, without keeping the proportions: 900 x 500 on a monitor of 800 x 600
// becomes 800 x 500. False means that the size already fits and was not changed.
bool ShrinkToMonitor(SIZE* size, const RECT& monitor) {
    LONG width = monitor.right - monitor.left;
    LONG height = monitor.bottom - monitor.top;
    if (size->cx <= width && size->cy <= height) return false;
    if (size->cx > width) size->cx = width;
    if (size->cy > height) size->cy = height;
    return true;
}
