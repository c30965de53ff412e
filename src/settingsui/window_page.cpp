// The Window page: where the main window sits, whether it hides, stays on top
// or turns transparent when not in use, the colour scheme and the tab layout.
// Every change takes effect at once through the main window's own timers; the
// values are saved with the settings.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <shellapi.h>
#include <cwchar>
#include <cwctype>

// Converts between transparency percentages and alpha values, builds the list of window positions,
// and runs the settings page that uses both. The percentage lives in trackbar 1101 and is mirrored
// in edit field 1133 and up-down 1177. Moving the trackbar or clicking the arrows only rewrites
// the text; the EN_CHANGE that follows leads to OnTransparencyEdited, the one place here that
// stores a new alpha. The other handlers set shared globals directly and start timers on the main
// window where something has to happen. Both conversions round, so 50 percent and alpha 127 stand
// for each other.
int TransparencyPercent(int alpha) {
    int percent = ((alpha + 1) * 100 + 128) / 256;
    return percent < 10 ? 10 : percent > 100 ? 100 : percent;
}

// Rounds to the nearest of 256 steps, then shifts to 0-based alpha: 10 gives 26 - 1 = 25 and 100
// gives 256 - 1 = 255. Percentages from 10 to 100 survive the trip through TransparencyPercent.
// Clamp before calling, since 0 would give -1.
int TransparencyAlpha(int percent) { return (percent * 256 + 50) / 100 - 1; }

// Accepts the percent sign before or after the number, as locales differ: "%40" and "40 %" both
// give 40. Out-of-range numbers are clamped, so "5" gives 10 and "250" gives 100. Text without a
// leading number parses as 0 and also gives 10.
int ParseTransparencyText(const wchar_t* text, int current) {
    wchar_t buffer[64] = {};
    if (text) wcsncpy_s(buffer, text, _TRUNCATE);
    for (wchar_t& c : buffer)
        if (c == L'%' || c == 0x066A) c = L' ';
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == 0x00A0 || c == 0x3000; };
    const wchar_t* start = buffer;
    while (*start && blank(*start)) ++start;
    // A field that is empty for a moment while the user types keeps the current value instead of
    // jumping to the minimum.
    if (!*start) return current;
    long value = wcstol(start, nullptr, 10);
    return value < 10 ? 10 : value > 100 ? 100 : static_cast<int>(value);
}

// Writes eight positions, or nine with the automatic entry 255 that is left out on Windows 11.
// Right-to-left order reverses each group, 0 to 2, 3 to 4 and 5 to 7, but a number still means the
// same position.
int BuildWindowPositionItems(bool windows11, bool rtl, int out[9]) {
    static const int kLeftToRight[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const int kRightToLeft[8] = {2, 1, 0, 4, 3, 7, 6, 5};
    int count = 0;
    if (!windows11) out[count++] = 255;
    for (int position : rtl ? kRightToLeft : kLeftToRight) out[count++] = position;
    return count;
}

// The position that the automatic choice stands for, given the taskbar edge. An unknown edge of -1
// takes the same branch as a taskbar at the bottom: 2 for right-to-left, otherwise 0.
int FreeWindowPosition(bool rtl, int taskbarEdge) {
    if (rtl) return taskbarEdge == ABE_TOP || taskbarEdge == ABE_RIGHT ? 5 : 2;
    return taskbarEdge == ABE_LEFT || taskbarEdge == ABE_TOP ? 7 : 0;
}

namespace {

// These timers run on the main window, not on this page, so the ids must agree with the ones
// handled there.
constexpr UINT_PTR kTimerSlideOut = 2;
constexpr UINT_PTR kTimerReopenSettings = 38;

void AddStyle(HWND control, LONG style) { SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) | style); }

// Gives -1 when the shell reports no taskbar, which FreeWindowPosition accepts.
int TaskbarEdge() {
    APPBARDATA data = {};
    data.cbSize = sizeof(data);
    return SHAppBarMessage(ABM_GETTASKBARPOS, &data) ? static_cast<int>(data.uEdge) : -1;
}

void FillLocationList(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    SetWindowSubclass(list, ThemedComboSubclassProc, 1134, 0);
    bool windows11 = IsWindows11();
    int items[9];
    int count = BuildWindowPositionItems(windows11, g_RtlLayout, items);
    int freePosition = FreeWindowPosition(g_RtlLayout, TaskbarEdge());
    int selected = -1;
    for (int i = 0; i < count; ++i) {
        wchar_t text[kCaptionLength];
        if (items[i] == 255) {
            // The automatic entry names the position it currently leads to, in brackets after text
            // 504.
            wchar_t corner[64];
            LoadText(505 + freePosition, corner, 64);
            LoadText(504, text, 128);
            LANGID language = GetThreadUILanguage();
            bool noBlank = PRIMARYLANGID(language) == LANG_KOREAN || language == 0x0804 || language == 0x1004;
            // The right-to-left mark keeps the bracket that follows in the reading direction of
            // the text.
            if (g_RtlLayout) wcscat_s(text, L"\x200F");
            if (!noBlank) wcscat_s(text, L" ");
            wcscat_s(text, L"(");
            wcscat_s(text, corner);
            wcscat_s(text, L")");
        } else {
            LoadText(505 + items[i], text, kCaptionLength);
        }
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (index < 0) continue;
        // The position goes into the item data, because the list index differs with the layout
        // direction and the Windows version.
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), items[i]);
        // A stored position of 0 or more wins. A negative one means automatic and selects entry
        // 255, or on Windows 11, where that entry is absent, the position it would lead to. This
        // affects only the selection; g_WindowPos stays negative.
        int wanted = g_WindowPos >= 0 ? g_WindowPos : windows11 ? freePosition : 255;
        if (items[i] == wanted) selected = static_cast<int>(index);
    }
    // With no match this sends -1, which clears the selection.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void ShowPercent(HWND page, int percent) {
    wchar_t text[MAX_PATH];
    if (FormatLocalePercent(percent, text, false) != 0) swprintf(text, MAX_PATH, L"%d%%", percent);
    wchar_t shown[MAX_PATH] = {};
    GetDlgItemTextW(page, 1133, shown, MAX_PATH);
    // Setting the text raises EN_CHANGE, which reads the field back and moves the trackbar.
    // Writing only on a difference avoids needless rounds and leaves the caret alone.
    if (wcscmp(shown, text) != 0) SetDlgItemTextW(page, 1133, text);
}

// The colour choices are off while high contrast is active. The page calls this again after a
// system colour or theme change.
void EnableColorControls(HWND page) {
    for (int id : {1119, 1120, 1121, 1122, 1112}) EnableWindow(GetDlgItem(page, id), !g_HighContrast);
}

void InitWindowPage(HWND page) {
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
    SetDlgLabelText(page, 1175, 503, true, false);
    SetFittedText(page, 1108, 229);
    SetFittedText(page, 1110, 437);
    SetFittedText(page, 1109, 303);
    SetDlgLabelText(page, 1188, 606, true, false);
    SetDlgLabelText(page, 1119, 280, true, false);
    SetFittedText(page, 1120, 281);
    SetFittedText(page, 1121, 282);
    SetFittedText(page, 1122, 283);
    SetFittedText(page, 1139, 686);
    CheckDlgButton(page, 1110, g_AlwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1108, g_AutoHide ? BST_CHECKED : BST_UNCHECKED);
    FillLocationList(page);
    if (g_SimpleMode) {
        // Simple mode keeps the bar where it is: only the look stays.
        for (int id : {1175, 1134, 1108, 1110}) CollapseDialogRow(page, id, false, false, 0);
    }
    CheckDlgButton(page, 1109, g_Transparent ? BST_CHECKED : BST_UNCHECKED);
    // Without SS_NOTIFY the label would not report clicks, which move the focus to the edit field.
    AddStyle(GetDlgItem(page, 1188), SS_NOTIFY);
    wchar_t longest[MAX_PATH];
    if (FormatLocalePercent(100, longest, false) != 0) wcscpy_s(longest, L"100%");
    // The longest valid text is 100 percent in the user's format, so its length limits the input:
    // four characters for "100%".
    SendDlgItemMessageW(page, 1133, EM_SETLIMITTEXT, wcslen(longest), 0);
    int percent = TransparencyPercent(g_TransparentAlpha);
    // The range is the same 10 to 100 that the parser and the conversion clamp to. Change them
    // together.
    SendDlgItemMessageW(page, 1177, UDM_SETRANGE32, 10, 100);
    SendDlgItemMessageW(page, 1177, UDM_SETPOS32, 0, percent);
    HWND trackbar = GetDlgItem(page, 1101);
    SendMessageW(trackbar, TBM_SETRANGE, FALSE, MAKELPARAM(10, 100));
    SendMessageW(trackbar, TBM_SETTICFREQ, 10, 0);
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 10);
    SendMessageW(trackbar, TBM_SETPOS, TRUE, percent);
    // The text comes after the trackbar position, because the EN_CHANGE it raises falls back on
    // that position.
    ShowPercent(page, percent);
    // The reverse of the mapping in OnColorClicked: -1 is 1122, 1 is 1121, and other values show
    // as 1120.
    int radio = g_ColorType == -1 ? 1122 : g_ColorType == 1 ? 1121 : 1120;
    CheckRadioButton(page, 1120, 1122, radio);
    wchar_t advanced[kCaptionLength];
    LoadText(517, advanced, kCaptionLength);
    SetDlgItemTextW(page, 1112, advanced);
    AddToolTip(GetDlgItem(page, 1112), advanced, false);
    EnableColorControls(page);
    AddStyle(GetDlgItem(page, 1139), BS_NOTIFY);
    CheckDlgButton(page, 1139, g_VerticalTabs ? BST_CHECKED : BST_UNCHECKED);
    // A page shorter than its content scrolls down to the last check box.
    RECT client, last;
    // Measured last, since simple mode may have collapsed rows above.
    GetClientRect(page, &client);
    GetWindowRect(GetDlgItem(page, 1139), &last);
    // GetWindowRect answers in screen coordinates, so the rectangle is mapped to the page before
    // it is compared with the client area.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&last), 2);
    if (client.bottom < last.bottom) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // The 4 leaves a small margin below the last control. With a client height of 300 and a
        // last bottom of 396, the range ends at 400 and the page can scroll to 400 - 300 + 1 =
        // 101.
        info.nMax = last.bottom + 4;
        info.nPage = static_cast<UINT>(client.bottom);
        SetScrollInfo(page, SB_VERT, &info, TRUE);
        ShowScrollBar(page, SB_VERT, TRUE);
    }
}

// The main window and every visible separate shortcut window, each once.
template <typename F>
void ForEachBarWindow(F action) {
    // The main window comes with a null slot, which is how the actions tell it from a separate
    // shortcut window.
    if (g_MainWindow) action(g_MainWindow, nullptr);
    // Several slots can lie in the same top-level window, so the roots already handled are
    // remembered. The action gets the first slot found in each.
    HWND done[kMainButtonSlotCount] = {};
    int count = 0;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i) {
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button) continue;
        HWND root = GetAncestor(slot.button, GA_ROOT);
        if (!root || root == g_MainWindow || !IsWindowVisible(root)) continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k) seen = done[k] == root;
        if (seen) continue;
        done[count++] = root;
        action(root, &slot);
    }
}

void OnTransparentClicked(HWND page) {
    bool on = IsDlgButtonChecked(page, 1109) == BST_CHECKED;
    g_Transparent = on ? 1 : 0;
    ForEachBarWindow([&](HWND window, MainButtonSlot* slot) {
        if (on) {
            // Starts the fade after three seconds, or almost at once while the system cursors are
            // hidden. The opposite timer is stopped so that the two fades do not work against each
            // other.
            SetTimer(window, TIMER_FADE_OUT, g_SystemCursorsHidden ? 30 : 3000, nullptr);
            KillTimer(window, TIMER_FADE_IN);
            return;
        }
        if (slot) {
            // A separate shortcut with its own transparent flag stays transparent when the general
            // option goes off.
            const CustomShortcut* record = GetCustomShortcutOfSlot(slot->shortcut);
            if (record && record->transparent) return;
        }
        KillTimer(window, TIMER_FADE_OUT);
        SetTimer(window, TIMER_FADE_IN, 20, nullptr);
    });
}

void OnAutoHideClicked(HWND page) {
    if (IsDlgButtonChecked(page, 1108) == BST_CHECKED) {
        // Switching on only sets the flag; nothing is moved from here.
        g_AutoHide = 1;
        return;
    }
    g_AutoHide = 0;
    if (!g_MainWindow) return;
    // A bar that is slid out must come back now: nothing would bring it back later.
    KillTimer(g_MainWindow, kTimerSlideOut);
    // Pending and running slides are ended before the slide-in starts, so that none of them can
    // push the bar out again.
    StopSlideTimers(g_MainWindow);
    g_AutoHideTicks = 0;
    StartAutoHideWatch(g_MainWindow);
    StartSlideIn(g_MainWindow);
}

void OnColorClicked(HWND page, int id) {
    if (IsDlgButtonChecked(page, id) != BST_CHECKED) return;
    int type = id == 1120 ? 0 : id == 1121 ? 1 : -1;
    // Choosing the active scheme again must not apply the theme a second time.
    if (type == g_ColorType) return;
    g_ColorType = type;
    // Setting the same timer again restarts its 200 ms, so quick changes between schemes end in
    // one theme update.
    if (g_MainWindow) SetTimer(g_MainWindow, TIMER_APPLY_THEME, 200, nullptr);
}

int ReadEditPercent(HWND page) {
    wchar_t text[64] = {};
    GetDlgItemTextW(page, 1133, text, 64);
    int current = static_cast<int>(SendDlgItemMessageW(page, 1101, TBM_GETPOS, 0, 0));
    int percent = ParseTransparencyText(text, current);
    // The clamped value goes to the up-down and the trackbar but not to the field, so typing is
    // not disturbed. With "5" on the way to "50", both stand at 10 while the field still shows
    // "5".
    SendDlgItemMessageW(page, 1177, UDM_SETPOS32, 0, percent);
    SendDlgItemMessageW(page, 1101, TBM_SETPOS, TRUE, percent);
    return percent;
}

void OnTransparencyEdited(HWND page) {
    int alpha = TransparencyAlpha(ReadEditPercent(page));
    if (alpha == g_TransparentAlpha) return;
    // The percentage is already clamped to 10 to 100, so the alpha lies between 25 and 255 and
    // fits a byte.
    g_TransparentAlpha = static_cast<uint8_t>(alpha);
    // Windows already faded show the new transparency at once.
    ForEachBarWindow([](HWND window, MainButtonSlot* slot) {
        BYTE current = 255;
        DWORD flags = 0;
        // Only a layered window with an alpha below 255 counts as faded. An opaque one is left
        // alone here.
        if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return;
        if (!GetLayeredWindowAttributes(window, nullptr, &current, &flags) || current >= 255) return;
        if (slot) KillTimer(window, TIMER_FADE_IN);
        SetTimer(window, TIMER_FADE_OUT, 30, nullptr);
    });
}

void OnWindowCommand(HWND page, int id, int code) {
    bool focus = (code == BN_SETFOCUS && ((id >= 1108 && id <= 1110) || id == 1112 || (id >= 1120 && id <= 1122) ||
                                          id == 1139)) ||
                 (code == EN_SETFOCUS && id == 1133) || (code == CBN_SETFOCUS && id == 1134);
    // Focus changes are handled before the switch, so that a control reached by keyboard on a
    // scrolled page comes into view.
    if (focus) {
        ScrollControlIntoView(GetDlgItem(page, id));
        return;
    }
    switch (id) {
    case 1108: if (code == BN_CLICKED) OnAutoHideClicked(page); break;
    case 1109: if (code == BN_CLICKED) OnTransparentClicked(page); break;
    case 1110:
        if (code == BN_CLICKED) SetAlwaysOnTop(g_MainWindow, IsDlgButtonChecked(page, 1110) == BST_CHECKED, true);
        break;
    case 1112: if (code == BN_CLICKED) OpenButtonColorsDialog(page); break;
    case 1120: case 1121: case 1122: if (code == BN_CLICKED) OnColorClicked(page, id); break;
    case 1133:
        if (code == EN_CHANGE) {
            OnTransparencyEdited(page);
        } else if (code == EN_KILLFOCUS) {
            // Leaving the field tidies its text. The value is read once more, then the scroll
            // message takes the path of a finished trackbar move and rewrites the field, so "5"
            // becomes 10 percent in the user's format.
            ReadEditPercent(page);
            SendMessageW(page, WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(GetDlgItem(page, 1101)));
        }
        break;
    case 1134:
        if (code == CBN_SELCHANGE) {
            HWND list = GetDlgItem(page, 1134);
            LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
            if (index < 0) break;
            LRESULT data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
            // The list uses 255 for automatic, while g_WindowPos uses -1.
            int position = data == 255 ? -1 : static_cast<int>(data);
            if (position >= -1 && position <= 7) g_WindowPos = position;
        }
        break;
    case 1139:
        // Acts only when the box differs from the layout in use. The flag is not changed here; the
        // timer hands the switch to the main window.
        if (code == BN_CLICKED && (IsDlgButtonChecked(page, 1139) == BST_CHECKED) != (g_VerticalTabs != 0) && g_MainWindow)
            SetTimer(g_MainWindow, kTimerReopenSettings, 10, nullptr);
        break;
    case 1188: if (code == STN_CLICKED) SetFocus(GetDlgItem(page, 1133)); break;
    default: break;
    }
}

void OnTrackbar(HWND page, HWND trackbar, int code) {
    if (!trackbar || GetDlgCtrlID(trackbar) != 1101) return;
    if (code != TB_THUMBPOSITION && code != TB_THUMBTRACK && code != TB_ENDTRACK) return;
    // The position is read from the control, not from the message, because the scroll messages
    // this page sends to itself carry none. SB_ENDSCROLL has the same value as TB_ENDTRACK, so
    // they pass the test above.
    int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    if (position >= 10 && position <= 100) ShowPercent(page, position);
}

bool OnUpDown(HWND page, const NMHDR* header) {
    if (header->idFrom != 1177 || header->code != UDN_DELTAPOS) return false;
    const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
    HWND trackbar = GetDlgItem(page, 1101);
    int current = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // The arrows move the trackbar, and the text follows from it. At 98 a step of 5 gives 103 and
    // is clamped to 100.
    int next = current + change->iDelta;
    next = next < 10 ? 10 : next > 100 ? 100 : next;
    // At a limit nothing moves, so no scroll message is sent, but the notification still counts as
    // handled.
    if (next != current) {
        SendMessageW(trackbar, TBM_SETPOS, TRUE, next);
        SendMessageW(page, WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(trackbar));
    }
    return true;
}

}  // namespace

INT_PTR CALLBACK WindowPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitWindowPage(page);
        break;
    case WM_COMMAND:
        OnWindowCommand(page, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_NOTIFY:
        // The "Advanced" button is drawn as the Input page draws its own.
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->code == NM_CUSTOMDRAW &&
            reinterpret_cast<const NMHDR*>(lParam)->idFrom == 1112)
            return InputPageProc(page, message, wParam, lParam);
        if (lParam && OnUpDown(page, reinterpret_cast<const NMHDR*>(lParam))) {
            // A dialog procedure returns the answer to a notification through DWLP_MSGRESULT. Zero
            // lets the up-down control take its own step too.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        break;
    case WM_HSCROLL:
        OnTrackbar(page, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        break;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
        if (!IsWindowsVersionAtLeast(6, 2)) SendDlgItemMessageW(page, 1101, WM_KILLFOCUS, 0, 0);
        EnableColorControls(page);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        LRESULT result = 0;
        if (HandleScrollablePageMessage(page, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
        break;
    }
    default:
        break;
    }
    // Messages that leave the switch by break also reach the common handler, WM_INITDIALOG
    // included, so its answer is the one returned for them.
    return DialogCommonProc(page, message, wParam, lParam);
}
