// The dark look of every dialog: the user's dark preference, the dark title
// bar, the routine every dialog procedure ends with, the walk that re-themes a
// dialog's controls (and installs or removes the control painters), the
// auto-suggest drop-down and the UI font.
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <cwchar>

// Gives dialogs their dark or light look and answers the messages on which that look depends.
// DialogCommonProc is the centre: it sets the title bar at start-up, sends each control through
// ThemeChildWindowProc, and answers colour and erase messages with one brush cached per thread.
// The flags handed to that walk decide everything: zero restores the light look, any other value
// applies the dark one, and bit 0x100 also allows the painter for statics. Painters are window
// subclasses keyed by control ID, so the light pass can remove what the dark pass installed. The
// title bar follows the preference in the registry, while controls and brushes follow g_DarkMode.
DWORD g_WindowsVersionOverride = 0;
// Below zero the system is asked whether a theme is active; 0 forces "no" and a value above zero
// forces "yes".
int g_ThemeActiveOverride = -1;
// Both pointers may be null; ApplyDarkTitleBar then returns E_FAIL before any call is made.
DwmGetWindowAttributeFn g_DwmGetWindowAttribute = DwmGetWindowAttribute;
DwmSetWindowAttributeFn g_DwmSetWindowAttribute = DwmSetWindowAttribute;
HHOOK g_AutoSuggestHook = nullptr;
// The look the program follows: the user's dark preference and high contrast.
bool g_DarkMode = false;
bool g_HighContrast = false;

namespace {

// Per thread: boxes are shown on the start-up and tracker threads too, and a
// box closing there must not delete the brush an open dialog of the UI thread
// still paints with.
thread_local HBRUSH g_CtlColorBrush = nullptr;

// The version is compared as major times 256 plus minor, so an override for 6.2 is 0x0602 and for
// 10.0 is 0x0A00. An override of zero means the real version.
DWORD VersionNumber() { return g_WindowsVersionOverride ? g_WindowsVersionOverride : GetWindowsVersionNumber(); }

// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a window with only a border would
// pass a plain non-zero test.
bool HasCaption(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }

bool ClassIs(const wchar_t* className, const wchar_t* name) { return _wcsicmp(className, name) == 0; }

// Asks for the base class first, so a superclassed control is still recognised as the standard one
// it was built on. The buffer is emptied up front and so holds a string even if both calls fail.
void RealClass(HWND window, wchar_t out[64]) {
    out[0] = 0;
    if (!RealGetWindowClassW(window, out, 64)) GetClassNameW(window, out, 64);
}

// Statics that draw a line, a frame or a filled rectangle of their own and
// hold no text: the text painter would fill them with the background and
// draw nothing, so an etched separator vanished.
bool IsLineOrFrameStatic(LONG style) {
    LONG type = style & SS_TYPEMASK;
    // The types are numbers, not flags, which is why ranges work: 4 to 9 are the filled and framed
    // rectangles, 0x10 to 0x12 the etched ones.
    return (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) || (type >= SS_ETCHEDHORZ && type <= SS_ETCHEDFRAME);
}

bool IsCheckOrRadioStyle(LONG style) {
    // The button type is a number in the low four bits, so it must be masked and compared whole.
    // Flags outside the mask, such as BS_PUSHLIKE, do not change the answer.
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

bool HasSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
    DWORD_PTR data = 0;
    return QueryWindowSubclass(window, proc, id, &data);
}

// A subclass is identified by its procedure and ID together. Install and removal both take the ID
// from here, so a control whose ID changed in between would keep its painter.
UINT_PTR ControlId(HWND window) { return static_cast<UINT_PTR>(GetDlgCtrlID(window)); }

// A disabled list view takes new colours only when it is enabled again.
void ReenableIfDisabled(HWND list) {
    if (IsWindowEnabled(list)) return;
    EnableWindow(list, TRUE);
    EnableWindow(list, FALSE);
}

// Picks the dark theme class first, then sets colours and installs painters. It may run many times
// on one control: SetWindowSubclass with the same procedure and ID only updates the stored data
// and does not stack a second painter.
void ThemeChildDark(HWND child, const wchar_t* className, LPARAM flags) {
    LONG style = GetWindowLongW(child, GWL_STYLE);
    UINT_PTR id = ControlId(child);
    if (ClassIs(className, L"ComboBox") || ClassIs(className, L"Edit")) {
        SetWindowTheme(child, L"DarkMode_CFD", nullptr);
        // The low two bits hold the combo type, and CBS_DROPDOWN is the one with an edit field and
        // a drop-down list. Start and end both 0 leave no text selected in that field.
        if (ClassIs(className, L"ComboBox") && (style & 3) == CBS_DROPDOWN) SendMessageW(child, CB_SETEDITSEL, 0, 0);
    } else if (ClassIs(className, WC_LISTVIEWW) || ClassIs(className, WC_HEADERW)) {
        SetWindowTheme(child, L"DarkMode_ItemsView", nullptr);
        if (ClassIs(className, WC_LISTVIEWW)) {
            // The tooltip is a popup of its own, not a child of the list, so the walk over child
            // windows does not reach it. It is themed here and given the list's font.
            if (HWND tip = reinterpret_cast<HWND>(SendMessageW(child, LVM_GETTOOLTIPS, 0, 0))) {
                SetWindowTheme(tip, L"DarkMode_Explorer", nullptr);
                SendMessageW(tip, WM_SETFONT, SendMessageW(child, WM_GETFONT, 0, 0), FALSE);
            }
        }
    } else if (ClassIs(className, PROGRESS_CLASSW)) {
        // A themed progress bar ignores the two colour messages below. The blank theme name takes
        // the visual style off so that they have an effect.
        SetWindowTheme(child, L" ", L" ");
        SendMessageW(child, PBM_SETBKCOLOR, 0, kDarkBackground);
        SendMessageW(child, PBM_SETBARCOLOR, 0, 0xFFFFFF);
    } else {
        SetWindowTheme(child, L"DarkMode_Explorer", nullptr);
    }

    if (ClassIs(className, WC_LISTVIEWW)) {
        SendMessageW(child, LVM_SETBKCOLOR, 0, kDarkListBackground);
        SendMessageW(child, LVM_SETTEXTBKCOLOR, 0, kDarkListBackground);
        SendMessageW(child, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
        SetWindowSubclass(child, DarkListViewSubclassProc, id, 0);
        ReenableIfDisabled(child);
    } else if (ClassIs(className, L"Button")) {
        if (IsCheckOrRadioStyle(style)) SetWindowSubclass(child, CheckRadioSubclassProc, id, 0);
    } else if (ClassIs(className, WC_TABCONTROLW)) {
        // The style at the first install is kept as the subclass data, and ThemeChildLight reads
        // it later. Without this test a second dark pass would overwrite it with whatever style
        // the tab has by then.
        if (!HasSubclass(child, TabControlSubclassProc, id))
            SetWindowSubclass(child, TabControlSubclassProc, id, static_cast<DWORD_PTR>(style));
    } else if (ClassIs(className, L"Static")) {
        // The painter needs bit 0x100 in the flags, so with flags of 1 a static gets only the
        // theme. The control with ID 1149 is left out in either case.
        if ((flags & 0x100) && id != 1149 && !IsLineOrFrameStatic(style) && !HasSubclass(child, StaticSubclassProc, id))
            SetWindowSubclass(child, StaticSubclassProc, id, 0);
    } else if (ClassIs(className, UPDOWN_CLASSW)) {
        SetWindowSubclass(child, UpDownSubclassProc, id, 0);
    }
}

// Undoes ThemeChildDark in two steps: the first chain takes off colours and painters, the second
// sets the theme class. A list view goes through both and ends with the Explorer theme.
void ThemeChildLight(HWND child, const wchar_t* className) {
    UINT_PTR id = ControlId(child);
    if (ClassIs(className, WC_LISTVIEWW)) {
        HWND parent = GetParent(child);
        // A list on a dialog made as a control, such as a page, gets no background of its own from
        // Windows 8 on, so the page shows through. Elsewhere it gets the system window colour.
        bool page = parent && (GetWindowLongW(parent, GWL_STYLE) & DS_CONTROL) && LookIsWindows8();
        SendMessageW(child, LVM_SETBKCOLOR, 0, page ? CLR_NONE : GetSysColor(COLOR_WINDOW));
        SendMessageW(child, LVM_SETTEXTBKCOLOR, 0, CLR_NONE);
        SendMessageW(child, LVM_SETTEXTCOLOR, 0, CLR_DEFAULT);
        if (HWND tip = reinterpret_cast<HWND>(SendMessageW(child, LVM_GETTOOLTIPS, 0, 0))) {
            SetWindowTheme(tip, nullptr, nullptr);
            SendMessageW(tip, WM_SETFONT, SendMessageW(child, WM_GETFONT, 0, 0), FALSE);
        }
        RemoveWindowSubclass(child, DarkListViewSubclassProc, id);
        ReenableIfDisabled(child);
    } else if (ClassIs(className, L"Button")) {
        RemoveWindowSubclass(child, CheckRadioSubclassProc, id);
    } else if (ClassIs(className, WC_TABCONTROLW)) {
        DWORD_PTR recorded = 0;
        // The painter goes only if the style recorded at install had neither bit. A tab recorded
        // with TCS_VERTICAL therefore keeps its painter in the light look too.
        if (QueryWindowSubclass(child, TabControlSubclassProc, id, &recorded) &&
            !(recorded & (TCS_OWNERDRAWFIXED | TCS_VERTICAL)))
            RemoveWindowSubclass(child, TabControlSubclassProc, id);
    } else if (ClassIs(className, L"Static")) {
        // Every static loses the dark painter: it draws white text, which the
        // light background would swallow wherever the dialog lives.
        RemoveWindowSubclass(child, StaticSubclassProc, id);
    } else if (ClassIs(className, UPDOWN_CLASSW)) {
        RemoveWindowSubclass(child, UpDownSubclassProc, id);
    }

    if (ClassIs(className, L"ComboBox")) {
        SetWindowTheme(child, L"CFD", nullptr);
        if ((GetWindowLongW(child, GWL_STYLE) & 3) == CBS_DROPDOWN) SendMessageW(child, CB_SETEDITSEL, 0, 0);
    } else if (ClassIs(className, PROGRESS_CLASSW)) {
        // A null theme name brings back the visual style that the blank name took away. Under high
        // contrast or without themes the bar draws from its two colours, so those are put back to
        // their defaults.
        if (!g_HighContrast && LookIsThemed()) {
            SetWindowTheme(child, nullptr, nullptr);
        } else {
            SendMessageW(child, PBM_SETBKCOLOR, 0, CLR_DEFAULT);
            SendMessageW(child, PBM_SETBARCOLOR, 0, CLR_DEFAULT);
        }
    } else {
        SetWindowTheme(child, L"Explorer", nullptr);
    }
}

// The combo box (or combo box of an edit) asking for its colour, when it is
// owner-drawn; null otherwise.
HWND OwnerDrawnComboOf(HWND control, bool* fromEdit) {
    wchar_t className[64];
    RealClass(control, className);
    HWND combo = control;
    *fromEdit = false;
    // The edit field inside a combo box asks for its own colour, so its parent is tested instead.
    // An edit placed directly on a dialog has the dialog as parent, fails the class test below and
    // yields null.
    if (ClassIs(className, L"Edit")) {
        combo = GetParent(control);
        *fromEdit = true;
        if (!combo) return nullptr;
        RealClass(combo, className);
    }
    if (!ClassIs(className, L"ComboBox")) return nullptr;
    LONG style = GetWindowLongW(combo, GWL_STYLE);
    return (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) ? combo : nullptr;
}

// Returns the brush for a colour message, or 0 to leave the control to the default colours. The
// general colour comes from ChooseCtlColor; an owner-drawn combo box can replace it.
INT_PTR ControlColorReply(HWND dialog, UINT message, HDC dc, HWND control) {
    COLORREF color = ChooseCtlColor(message, GetWindowLongW(dialog, GWL_STYLE));
    if (message == WM_CTLCOLOREDIT && control && !g_HighContrast && (LookIsWindows8() || LookIsThemed())) {
        bool fromEdit = false;
        if (HWND combo = OwnerDrawnComboOf(control, &fromEdit)) {
            if (!fromEdit) {
                // State 2 is an open list, 1 the mouse over the box and 0 neither;
                // OwnerDrawnComboColor takes these numbers. An open list wins over the mouse
                // position.
                int state = 0;
                if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
                    state = 2;
                } else {
                    POINT cursor;
                    RECT rect;
                    if (GetCursorPos(&cursor) && GetWindowRect(combo, &rect) && PtInRect(&rect, cursor)) state = 1;
                }
                color = OwnerDrawnComboColor(state);
                COMBOBOXINFO info = {};
                info.cbSize = sizeof(info);
                if (GetComboBoxInfo(combo, &info)) {
                    RECT item = info.rcItem;
                    // Keeps painting one pixel inside the item area, clear of the frame and the
                    // drop-down button. The clip stays on the device context after the return, so
                    // it also limits what the control draws next.
                    InflateRect(&item, -1, -1);
                    IntersectClipRect(dc, item.left, item.top, item.right, item.bottom);
                }
            } else if (!g_DarkMode) {
                // In the light look the edit field takes the plain window colour, not the
                // button-like shade of the box around it. In the dark look it keeps the general
                // dark background.
                color = GetSysColor(COLOR_WINDOW);
            }
        }
    }
    // This return comes before the device context is touched, so default colouring starts from an
    // unchanged text colour and background mode.
    if (color == kNoColor) return 0;
    if (g_DarkMode) SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    if (message == WM_CTLCOLOREDIT) SetBkColor(dc, color);
    return reinterpret_cast<INT_PTR>(GetCtlColorBrush(color));
}

// Returns 1 when the background is dealt with and 0 when the default erase should run.
INT_PTR OnEraseBackground(HWND dialog, HDC dc) {
    COLORREF color = ChooseEraseColor(GetWindowLongW(dialog, GWL_STYLE));
    if (color == kNoColor) return 0;
    RECT clip;
    // With nothing to paint the answer is still 1, since 0 would start the default erase.
    if (GetClipBox(dc, &clip) == NULLREGION || IsRectEmpty(&clip)) return 1;
    // In right-to-left layout the fill starts one unit further left: a clip from 0 to 200 is
    // filled from -1 to 200.
    if (g_RtlLayout) clip.left -= 1;
    FillRect(dc, &clip, GetCtlColorBrush(color));
    return 1;
}

// Controls change first, then the dialog repaints at once through UpdateWindow instead of waiting
// for its next paint message.
void RethemeDialog(HWND dialog, LPARAM flags) {
    EnumChildWindows(dialog, ThemeChildWindowProc, flags);
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
}

}  // namespace

// Finds GetWindowSubclass in comctl32 by name, then by ordinal 411, and keeps the result for later
// calls. If neither is found the answer is false, the same as for a subclass that is not
// installed. The data pointer may be null.
bool QueryWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data) {
    typedef BOOL(WINAPI * GetWindowSubclassFn)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
    static GetWindowSubclassFn query = [] {
        HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
        GetWindowSubclassFn found = nullptr;
        BindProc(comctl, found, "GetWindowSubclass");
        if (!found) BindProc(comctl, found, MAKEINTRESOURCEA(411));
        return found;
    }();
    DWORD_PTR ignored = 0;
    return query && query(window, proc, id, data ? data : &ignored) != FALSE;
}

bool LookIsWindows8() { return VersionNumber() >= 0x0602; }
bool LookIsWindows10() { return VersionNumber() >= 0x0A00; }
bool LookIsWindows11() { return LookIsWindows10() && IsWindows11(); }
bool LookIsThemed() { return g_ThemeActiveOverride >= 0 ? g_ThemeActiveOverride != 0 : IsThemeActive() != FALSE; }
int LookReleaseId() {
    int value = ReadWindowsVersionValue(L"ReleaseId");
    // Zero or less becomes 0, which compares as older than any release, so IsDarkModePreferred
    // then answers no.
    return value > 0 ? value : 0;
}
int LookBuild() {
    int value = ReadWindowsVersionValue(L"CurrentBuild");
    return value > 0 ? value : 0;
}

// Dark wins over everything. Otherwise only a right-to-left dialog with DS_CONTROL gets a colour,
// and only from Windows 10 on; the rest return kNoColor and are erased by default.
COLORREF ChooseEraseColor(LONG style) {
    if (g_DarkMode) return kDarkBackground;
    if (!g_RtlLayout || !(style & DS_CONTROL)) return kNoColor;
    if (LookIsWindows11() && !g_HighContrast) return 0xF9F9F9;
    if (!LookIsWindows10()) return kNoColor;
    COLORREF window = GetSysColor(COLOR_WINDOW);
    // A black window colour is 0 and is turned into kNoColor, so that case goes to the default
    // erase as well.
    return window ? window : kNoColor;
}

// Follows ChooseEraseColor closely, so that statics match the page behind them, but limits the
// light case to dialog and static messages and does not ask for Windows 10.
COLORREF ChooseCtlColor(UINT message, LONG dialogStyle) {
    if (g_DarkMode) return kDarkBackground;
    if (g_RtlLayout && (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC) && (dialogStyle & DS_CONTROL)) {
        COLORREF color = !g_HighContrast && LookIsWindows11() ? 0xF9F9F9 : GetSysColor(COLOR_WINDOW);
        return color ? color : kNoColor;
    }
    return kNoColor;
}

COLORREF OwnerDrawnComboColor(int state) {
    static const COLORREF dark[3] = {0x383838, 0x454545, 0x666666};
    // A state outside 0 to 2 falls back to the idle shade, which keeps the index inside the table.
    if (g_DarkMode) return dark[state < 0 || state > 2 ? 0 : state];
    // COLORREF stores blue in the high byte: 0xFBF1E5 is red E5, green F1, blue FB, a pale blue.
    // The open state is a stronger tone of it.
    if (state == 1) return 0xFBF1E5;
    if (state == 2) return 0xF7E4CC;
    return LookIsWindows11() ? 0xFDFDFD : 0xE1E1E1;
}

// Keeps one brush per thread and replaces it when another colour is asked for. The caller must not
// delete the result, and may count on it only until the next call with a different colour or the
// next WM_DESTROY handled on this thread.
HBRUSH GetCtlColorBrush(COLORREF color) {
    if (color == kNoColor) return nullptr;
    if (g_CtlColorBrush) {
        LOGBRUSH current = {};
        // A solid or hatched brush is reused only if its colour matches; a brush of any other
        // style is reused whatever the colour. If GetObjectW cannot describe the brush, it is
        // deleted and made anew.
        if (GetObjectW(g_CtlColorBrush, sizeof(current), &current) == sizeof(current) &&
            ((current.lbStyle != BS_SOLID && current.lbStyle != BS_HATCHED) || current.lbColor == color))
            return g_CtlColorBrush;
        DeleteObject(g_CtlColorBrush);
        g_CtlColorBrush = nullptr;
    }
    g_CtlColorBrush = CreateSolidBrush(color);
    return g_CtlColorBrush;
}

HBRUSH CurrentCtlColorBrush() { return g_CtlColorBrush; }

bool IsColorDialogWindow(HWND window) {
    wchar_t className[64] = L"";
    if (!window || !RealGetWindowClassW(window, className, 64)) return false;
    // Asking a speech thread's window for its title can block.
    if (wcscmp(className, L"#32770") != 0) return false;
    wchar_t title[128], expected[128];
    LoadText(441, expected, 128);
    // The loaded text can carry a mnemonic mark that the window title lacks, so it is removed
    // before the exact comparison.
    WithoutMnemonic(expected, 128);
    GetWindowTextW(window, title, 128);
    return wcscmp(title, expected) == 0;
}

// Returns 0x101 for the full dark look or 1 for dark without the static painter, never 0, which
// would mean light. While g_SettingsSheet is set, only dialogs whose root window is recognised as
// that sheet get 0x101; a missing callback gives 1.
LPARAM DarkThemeFlagsFor(HWND dialog) {
    if (IsColorDialogWindow(dialog)) return 1;
    if (!g_SettingsSheet) return 0x101;
    HWND root = GetAncestor(dialog, GA_ROOT);
    HWND window = root ? root : dialog;
    return g_LookQuestions.isSettingsSheetWindow && g_LookQuestions.isSettingsSheetWindow(window) ? 0x101 : 1;
}

// Reads the registry on each call and does not touch g_DarkMode. Before Windows 10 release 1809,
// or when the value is missing or not a DWORD, the answer is light.
bool IsDarkModePreferred() {
    if (!LookIsWindows10() || LookReleaseId() < 1809) return false;
    DWORD value = 1;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

// Reads the current state first and writes only on a difference, so an unchanged title bar causes
// no flicker. A failed read is returned as it is.
HRESULT ApplyDarkTitleBar(HWND window, bool redraw) {
    if (!LookIsWindows10() || !g_DwmGetWindowAttribute || !g_DwmSetWindowAttribute) return E_FAIL;
    BOOL dark = IsDarkModePreferred() ? 1 : 0;
    int releaseId = LookReleaseId();
    DWORD attribute = releaseId < 2004 ? 19 : 20;
    BOOL current = 0;
    HRESULT result = g_DwmGetWindowAttribute(window, attribute, &current, sizeof(current));
    if (result == E_INVALIDARG) {
        // The dark title bar attribute is 19 on older releases and 20 on later ones, and the
        // release number is only a first guess. If 1909 picks 19 and gets E_INVALIDARG, 20 is
        // tried once.
        attribute = attribute == 20 ? 19 : 20;
        result = g_DwmGetWindowAttribute(window, attribute, &current, sizeof(current));
    }
    if (FAILED(result)) return result;
    if (current == dark) return S_OK;
    result = g_DwmSetWindowAttribute(window, attribute, &dark, sizeof(dark));
    if (redraw) {
        // Up to 1809 the frame is redrawn by hiding and showing the window, which is done only if
        // it was visible, so a hidden one does not appear. Later releases need only a frame
        // change. Neither way activates the window.
        if (releaseId <= 1809) {
            if (IsWindowVisible(window)) {
                ShowWindow(window, SW_HIDE);
                ShowWindowAsync(window, SW_SHOWNOACTIVATE);
            }
        } else {
            SetWindowPos(window, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                             SWP_ASYNCWINDOWPOS);
        }
    }
    return result;
}

// Handles the messages all dialogs share. Zero means "not answered, carry on"; any other value is
// the reply, which DialogCommonSubclassProc relies on.
INT_PTR DialogCommonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (HasCaption(dialog)) ApplyDarkTitleBar(dialog, false);
        if (g_DarkMode) EnumChildWindows(dialog, ThemeChildWindowProc, DarkThemeFlagsFor(dialog));
        return 0;
    case WM_SETTINGCHANGE:
        // Windows names the changed setting in lParam. Only the title bar is updated here; the
        // controls wait for WM_THEMECHANGED.
        if (wParam == 0 && lParam && wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0 &&
            HasCaption(dialog))
            ApplyDarkTitleBar(dialog, true);
        return 0;
    case WM_THEMECHANGED:
        // Only the top-level window starts the walk, because EnumChildWindows already reaches
        // nested pages and their controls. Starting it from each page would repeat the work.
        if (GetAncestor(dialog, GA_ROOT) == dialog) RethemeDialog(dialog, g_DarkMode ? DarkThemeFlagsFor(dialog) : 0);
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBackground(dialog, reinterpret_cast<HDC>(wParam));
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_MENUCHAR: {
        // The popup menus a dialog shows are drawn as every menu of the program.
        LRESULT answer = 0;
        if (!g_LookQuestions.answerOwnerMenuItem ||
            !g_LookQuestions.answerOwnerMenuItem(dialog, message, wParam, lParam, &answer))
            return 0;
        // For WM_MENUCHAR the dialog manager takes the result from DWLP_MSGRESULT and reads the
        // return value only as "handled". 32770 is the atom of the dialog class; windows of other
        // classes give the answer by returning it.
        if (message == WM_MENUCHAR && GetClassLongPtrW(dialog, GCW_ATOM) == 32770)
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
        return answer;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return ControlColorReply(dialog, message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
        // In the dark look a multi-line edit is repainted whole after each change to its text, not
        // just where the text changed.
        if (HIWORD(wParam) == EN_CHANGE && g_DarkMode && lParam &&
            (GetWindowLongW(reinterpret_cast<HWND>(lParam), GWL_STYLE) & ES_MULTILINE)) {
            InvalidateRect(reinterpret_cast<HWND>(lParam), nullptr, FALSE);
            UpdateWindow(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == TCN_SELCHANGE && header->hwndFrom) {
            InvalidateRect(header->hwndFrom, nullptr, FALSE);
            UpdateWindow(header->hwndFrom);
        }
        return 0;
    }
    case WM_DESTROY:
        if (g_CtlColorBrush) DeleteObject(g_CtlColorBrush);
        // The cached handle must be cleared along with the delete, because GetCtlColorBrush tests
        // it. Another dialog open on this thread gets a new brush at its next colour message.
        g_CtlColorBrush = nullptr;
        return 0;
    default:
        return 0;
    }
}

// Gives the shared handling to a window through a subclass. A non-zero reply ends the message
// here; zero passes it down the chain. On WM_NCDESTROY, the last message, the subclass removes
// itself first.
LRESULT CALLBACK DialogCommonSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, DialogCommonSubclassProc, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    if (INT_PTR answer = DialogCommonProc(window, message, wParam, lParam)) return answer;
    return DefSubclassProc(window, message, wParam, lParam);
}

// Themes one child and returns TRUE so that the enumeration goes on to the next.
BOOL CALLBACK ThemeChildWindowProc(HWND child, LPARAM flags) {
    wchar_t className[64];
    RealClass(child, className);
    bool hiddenBar = false;
    if (ClassIs(className, L"#32770")) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_PAGE;
        // A non-zero page size shows that this nested dialog has a vertical scroll bar in use. The
        // bar is hidden while the theme changes and shown again afterwards.
        if (GetScrollInfo(child, SB_VERT, &info) && info.nPage) {
            ShowScrollBar(child, SB_VERT, FALSE);
            hiddenBar = true;
        }
    }
    if (flags) ThemeChildDark(child, className, flags);
    else ThemeChildLight(child, className);
    if (hiddenBar) {
        // The page's own controls follow while its bar is out of the way.
        EnumChildWindows(child, ThemeChildWindowProc, flags);
        ShowScrollBar(child, SB_VERT, TRUE);
    }
    return TRUE;
}

// Stands in for the function that opens scroll bar theme data. For "ScrollBar" it drops the window
// and names the Explorer class outright, so the window's own theme has no say; other class lists
// pass through unchanged.
HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList) {
    if (!g_UxOpenNcThemeData) return nullptr;
    if (classList && wcscmp(classList, L"ScrollBar") == 0) return g_UxOpenNcThemeData(nullptr, L"Explorer::ScrollBar");
    return g_UxOpenNcThemeData(window, classList);
}

LRESULT CALLBACK AutoSuggestDarkSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR) {
    switch (message) {
    case WM_CREATE: {
        // The default handling runs first, so that child windows created during it already exist
        // when the walk starts. Flags of 1 leave statics without the painter.
        LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        if (g_DarkMode) EnumChildWindows(window, ThemeChildWindowProc, 1);
        return result;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // In the light look, or for an item that is not from a list view, the window draws as
        // usual.
        if (!g_DarkMode || !item || item->CtlType != ODT_LISTVIEW) break;
        HWND list = item->hwndItem;
        // An unselected row uses the list's own background, which ThemeChildDark has set, so rows
        // blend into the empty area below them.
        COLORREF back = (item->itemState & ODS_SELECTED) ? 0x4D4D4D
                                                         : static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0));
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(item->hDC, &item->rcItem, brush);
        DeleteObject(brush);
        wchar_t text[MAX_PATH] = L"";
        LVITEMW lv = {};
        lv.iSubItem = 0;
        lv.pszText = text;
        lv.cchTextMax = MAX_PATH;
        SendMessageW(list, LVM_GETITEMTEXTW, item->itemID, reinterpret_cast<LPARAM>(&lv));
        RECT rect = item->rcItem;
        rect.left += 5;
        int oldMode = SetBkMode(item->hDC, TRANSPARENT);
        COLORREF oldColor =
            SetTextColor(item->hDC, static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0)));
        DrawTextW(item->hDC, text, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The device context belongs to the list, so its text colour and background mode are put
        // back before returning.
        SetTextColor(item->hDC, oldColor);
        SetBkMode(item->hDC, oldMode);
        return 1;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, AutoSuggestDarkSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The hook runs before the new window receives WM_CREATE, so a subclass set here is in time to see
// that message. The call always goes on to the next hook.
LRESULT CALLBACK AutoSuggestCbtHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CBT_CREATEWNDW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        const CREATESTRUCTW* cs = create ? create->lpcs : nullptr;
        // A class may be given as an atom instead of a string pointer, so that is ruled out before
        // wcscmp reads it.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszClass) && wcscmp(cs->lpszName, L"Internet Explorer") == 0 &&
            wcscmp(cs->lpszClass, L"Auto-Suggest Dropdown") == 0)
            SetWindowSubclass(reinterpret_cast<HWND>(wParam), AutoSuggestDarkSubclassProc, 0, 0);
    }
    return CallNextHookEx(g_AutoSuggestHook, code, wParam, lParam);
}

// Builds the UI font from the system message font, or returns null if the metrics cannot be read.
// The caller owns the font and must delete it.
HFONT GetUiFont() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return nullptr;
    LOGFONTW font = metrics.lfMessageFont;
    LONG height = font.lfHeight;
    // The height is limited to 16 either way and then enlarged by a quarter, with the fraction cut
    // off: -12 gives -15, -13 gives -16, and -24 is first cut to -16 and gives -20. The sign is
    // kept because negative heights measure the character and positive ones the cell.
    if (height > 16) height = 16;
    if (height < -16) height = -16;
    font.lfHeight = static_cast<LONG>(height * 1.25);
    // Width 0 lets the font mapper choose a width that suits the new height.
    font.lfWidth = 0;
    font.lfWeight = FW_DONTCARE;
    font.lfCharSet = static_cast<BYTE>(g_UiCharset);
    return CreateFontIndirectW(&font);
}
