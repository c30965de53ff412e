// The look of the dialogs, in this process: a host dialog with every control
// kind in the light, dark and high-contrast looks (screenshots and pixels on
// screen), right-to-left pages, the painters coming and going with the look,
// combo items, key names, the frame menu and its Move, dialog rows, and the
// decisions behind them as tables.
#include "frame/store/frame_internal.h"
#include "frame/look/look_internal.h"
#include "frame/settings_support.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Opens real dialogs in the test process, sets the globals that the look code reads (dark mode,
// high contrast, Windows version, right-to-left layout) and checks the outcome. Tests on the
// LookTest fixture open a host dialog whose procedure hands messages to the frame, combo and
// common handlers in turn; Pump lets it paint, and the pixel readers then sample the screen. The
// table tests call the deciding functions directly with rows of inputs and expected results. Those
// globals are shared by the tests: the fixture puts them back in TearDown, the plain tests by
// hand.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// What the host dialog saw.
struct HostLog {
    // Counts CBN_SELCHANGE from combo 1135 alone; other combos' notifications pass uncounted.
    int selChanges = 0;
    // -1 means that no WM_CLOSE has arrived yet. The frame menu's Close is expected to leave 2
    // here.
    int closeWParam = -1;
    // SC_MOVE commands that reached the dialog. HostProc counts and swallows them, so no modal
    // move loop starts inside a test.
    int sysMoves = 0;
};
// Written by HostProc and replaced by a fresh HostLog in LookTest::SetUp, so counts start at zero
// in each fixture test.
HostLog g_Log;

// Runs during WM_INITDIALOG and gives the controls enough content to paint: combo entries, list
// rows, tabs and a half-full progress bar. It also installs the subclasses that the host itself is
// responsible for; the painters of the dark look are left to the program's own handlers.
void FillHost(HWND dialog) {
    HWND combo = GetDlgItem(dialog, 1134);
    const wchar_t* entries[] = {L"First entry", L"Second entry", L"Third entry"};
    for (const wchar_t* e : entries) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    HWND keys = GetDlgItem(dialog, 1135);
    // F4, F5 and F6 are added in this order and entry 0 is preselected, so a later press of F5 has
    // to move the selection to 1. The names come from FormatShortcutName, not from literals, so
    // the test does not depend on their wording.
    for (int vk : {VK_F4, VK_F5, VK_F6}) {
        ShortcutSlot slot = {};
        slot.vk = vk;
        wchar_t name[MAX_PATH] = L"";
        FormatShortcutName(&slot, name, MAX_PATH);
        SendMessageW(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendMessageW(keys, CB_SETCURSEL, 0, 0);
    // The control's id doubles as the subclass id. Windows keys a subclass by procedure and id
    // together, so a later query or removal has to use the same pair.
    for (int id : {1134, 1135}) SetWindowSubclass(GetDlgItem(dialog, id), ThemedComboSubclassProc, id, 0);

    HWND list = GetDlgItem(dialog, 1115);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 120;
    // The structure wants a non-const pointer, but inserting a column only reads the text, so the
    // cast does not lead to a write into the literal. The same holds for the items and tabs below.
    column.pszText = const_cast<wchar_t*>(L"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    const wchar_t* rows[] = {L"Alpha", L"Bravo", L"Charlie"};
    for (int i = 0; i < 3; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(rows[i]);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SetWindowSubclass(list, ListViewSubclassProc, 1115, 0);

    // Half of a progress bar's default range of 0 to 100. The dark palette check relies on it: bar
    // in the first third, free background in the last quarter.
    SendMessageW(GetDlgItem(dialog, 1010), PBM_SETPOS, 50, 0);
    for (int id : {1011, 1012}) {
        HWND tab = GetDlgItem(dialog, id);
        const wchar_t* names[] = {L"One", L"Two", L"Three"};
        for (int i = 0; i < 3; ++i) {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(names[i]);
            SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
    }
    HWND vertical = GetDlgItem(dialog, 1012);
    SendMessageW(vertical, TCM_SETITEMSIZE, 0, MAKELPARAM(24, 60));
    // The sheet installs the painter of its owner-drawn vertical tabs itself.
    SetWindowSubclass(vertical, TabControlSubclassProc, 1012, static_cast<DWORD_PTR>(GetWindowLongW(vertical, GWL_STYLE)));
    // Tab 1 is the one whose rectangle and colours HostDialogPaintsEachLooksPalette reads as the
    // selected tab.
    SendMessageW(vertical, TCM_SETCURSEL, 1, 0);
}

// Offers a message first to the frame, then to the combo drawing, then to the cases here. What
// those cases do not end with a return still reaches DialogCommonProc: WM_INITDIALOG and
// WM_COMMAND go on to it, while WM_CLOSE and SC_MOVE stop here.
INT_PTR CALLBACK HostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT frameResult = 0;
    if (ToolWindowFrameProc(dialog, message, wParam, lParam, &frameResult)) {
        // A dialog procedure's return value only says that the message was handled. The actual
        // result travels in DWLP_MSGRESULT, which has to be set before TRUE is returned.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, frameResult);
        return TRUE;
    }
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        // Filled before DialogCommonProc gets the same message, so that procedure meets controls
        // which already have their content and the host's subclasses.
        FillHost(dialog);
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == 1135) ++g_Log.selChanges;
        break;
    case WM_CLOSE:
        // Noted without destroying the dialog: the fixture still owns it, and the test reads the
        // value afterwards.
        g_Log.closeWParam = static_cast<int>(wParam);
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command for itself, so they are masked off
        // before comparing: 0xF012 is SC_MOVE (0xF010) with such a bit set and still counts as a
        // move.
        if ((wParam & 0xFFF0) == SC_MOVE) {
            ++g_Log.sysMoves;
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

// The common procedure alone, without frame handling, combo drawing or logging. The pages (901)
// and the dialog of rows (902) use it, so what they show comes from DialogCommonProc and the
// system.
INT_PTR CALLBACK PlainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DialogCommonProc(dialog, message, wParam, lParam);
}

// Runs this thread's message loop for at least the given time. The windows under test belong to
// this thread, so without it posted messages, timers and pending paints would wait. The queue is
// drained once even for 0 ms, and the sleep between two drains keeps the loop from using a whole
// processor.
void Pump(DWORD ms) {
    ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    } while (GetTickCount64() < end);
}

// Converts client to screen coordinates and reads the screen, so covered or unpainted areas show
// up as such. It fetches a DC per call, which is fine for single points; CountColor reads whole
// areas and keeps one DC for the loop.
COLORREF ScreenPixel(HWND window, int x, int y) {
    POINT point = {x, y};
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return color;
}

// Pixels of a window's client area that have the colour.
// Text is drawn smoothed: its brightest pixels count as white.
constexpr COLORREF kNearWhite = 0x01000000;

// The rectangle is in client coordinates; null takes the whole client area. Matching is exact
// except for kNearWhite. That value has a bit above the 24 colour bits, so it equals no real pixel
// and can act as a marker: a pixel then counts when its three channels all exceed 0xE0, so
// 0xE1E1E1 counts and 0xE0E0E0 does not.
int CountColor(HWND window, COLORREF color, const RECT* within = nullptr) {
    RECT r;
    if (within) r = *within;
    else GetClientRect(window, &r);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
        {
            COLORREF seen = GetPixel(screen, origin.x + x, origin.y + y);
            bool match = color == kNearWhite ? GetRValue(seen) > 0xE0 && GetGValue(seen) > 0xE0 && GetBValue(seen) > 0xE0
                                             : seen == color;
            if (match) ++count;
        }
    ReleaseDC(nullptr, screen);
    return count;
}

// The darkest brightness (the mean of the three channels) among the pixels
// of a window's client area that stand out from its background (the colour
// of its top-left pixel), and how many stand out.
int DarkestInk(HWND window, int* count) {
    RECT r;
    GetClientRect(window, &r);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    auto brightness = [](COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; };
    // The top-left pixel stands for the background, so the caller's window must have no ink in
    // that corner.
    const int background = brightness(GetPixel(screen, origin.x + r.left, origin.y + r.top));
    // 255 remains the result when nothing stands out, so a caller has to look at the count too
    // before trusting a bright value.
    int darkest = 255;
    *count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
        {
            const int seen = brightness(GetPixel(screen, origin.x + x, origin.y + y));
            // A distance of up to 32 still counts as background, which leaves out shading and the
            // faintest smoothed pixels. On a background of 240, a brightness of 208 is skipped and
            // 207 is ink.
            if (abs(seen - background) <= 0x20) continue;
            ++*count;
            if (seen < darkest) darkest = seen;
        }
    ReleaseDC(nullptr, screen);
    return darkest;
}

// The child's rectangle in the dialog's client coordinates. Mapping both corners in one call with
// a count of 2 lets Windows treat them as a rectangle, which keeps left below right even in a
// mirrored dialog.
RECT ChildRect(HWND dialog, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Makes the folder next to the one of the binaries when it is needed. If it exists already,
// CreateDirectoryW fails and the path is still good, so its result is not looked at.
std::wstring ScreenshotPath(const wchar_t* name) {
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + name;
}

// True only for the exact pair of procedure and id. For the dialog controls the id is the
// control's own; the auto-suggest window is asked with 0.
bool HasSubclass(HWND window, SUBCLASSPROC proc, int id) {
    DWORD_PTR data = 0;
    return QueryWindowSubclass(window, proc, static_cast<UINT_PTR>(id), &data);
}

// One look: the values the program reads.
struct Look {
    const char* name;
    bool dark;
    bool highContrast;
    DWORD version;   // 0x0602 Windows 8, 0x0A00 Windows 10
    int windows11;
};

// Holds one top-level dialog at a time in dialog_. A test stores what OpenHost returns there, so
// that the dialog is destroyed even if a failed ASSERT leaves the test early.
class LookTest : public testing::Test {
protected:
    void SetUp() override {
        // The tab, progress and list classes have to be registered before a dialog template that
        // names them is created; otherwise the creation fails.
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&init);
        g_Log = HostLog();
        GetCursorPos(&cursor_);
        // In the screen's corner, away from the host dialog at (40, 40): a control under the
        // pointer could paint its hovered colours and upset the samples.
        SetCursorPos(5, 5);
    }
    void TearDown() override {
        // The dialog goes before the globals are put back, so its last messages are still handled
        // in the look the test chose.
        if (dialog_) DestroyWindow(dialog_);
        dialog_ = nullptr;
        // The neutral state: version 0 and Windows 11 state -1 are the values the table tests
        // restore as well.
        Apply({"light", false, false, 0, -1});
        // Individual tests set these outside Apply. Clearing them here covers a test that ended
        // early, which would otherwise hand a mirrored layout, a pause or a running move to the
        // next one.
        g_RtlLayout = false;
        g_PauseFlags = 0;
        g_MovingWindow = nullptr;
        SetCursorPos(cursor_.x, cursor_.y);
    }
    // Writes the globals and nothing else. An open dialog learns of a change through
    // WM_THEMECHANGED, which a test has to send; otherwise Apply comes before OpenHost.
    static void Apply(const Look& look) {
        g_DarkMode = look.dark;
        g_HighContrast = look.highContrast;
        g_WindowsVersionOverride = look.version;
        g_Windows11State = look.windows11;
    }
    // Creates a dialog from the given template and returns null if that fails. Without a parent it
    // becomes topmost at (40, 40), so that other windows do not cover the pixels to be read. The
    // 300 ms of pumping let it finish painting before the caller samples it.
    HWND OpenHost(int id = 900, DLGPROC proc = HostProc, HWND parent = nullptr) {
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), parent, proc, 0);
        if (!dialog) return nullptr;
        if (!parent) SetWindowPos(dialog, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(dialog);
        Pump(300);
        return dialog;
    }
    HWND dialog_ = nullptr;
    POINT cursor_ = {};
};

// ---- The host dialog on screen, look by look.

TEST_F(LookTest, HostDialogPaintsEachLooksPalette) {
    const Look looks[] = {
        {"light_win10", false, false, 0x0A00, 0},
        {"light_win11", false, false, 0x0A00, 1},
        {"dark", true, false, 0x0A00, 1},
        {"high_contrast", false, true, 0x0A00, 0},
    };
    // The selected owner-drawn tab's colours, plain and hovered (the prefix
    // has no ReleaseId: Windows 10 before 1607).
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // Goes index for index with looks[], so a new look needs an entry here too. A COLORREF is
    // written blue, green, red: 0xE7C191 has red 0x91 and blue 0xE7, a light blue. In high
    // contrast hovering changes nothing, hence the same colour twice.
    const struct {
        COLORREF selected, hovered;
    } tabColours[] = {{0xE7C191, 0xE2A961}, {0xD9D9D9, 0xEAEAEA}, {0x333333, 0x414141}, {highlight, highlight}};
    for (size_t i = 0; i < std::size(looks); ++i) {
        const Look& look = looks[i];
        SCOPED_TRACE(look.name);
        // Has to come before OpenHost: the painters are installed while the dialog opens, and this
        // test sends no WM_THEMECHANGED.
        Apply(look);
        dialog_ = OpenHost();
        ASSERT_NE(dialog_, nullptr);
        HWND vertical = GetDlgItem(dialog_, 1012);
        HWND list = GetDlgItem(dialog_, 1115);
        RECT tab;
        TabCtrl_GetItemRect(vertical, 1, &tab);
        // The selected owner-drawn vertical tab, plain and hovered.
        Pump(100);
        // Sampled four pixels inside the corner, not in the middle, where the label's text could
        // be hit.
        EXPECT_EQ(ScreenPixel(vertical, tab.right - 4, tab.bottom - 4), tabColours[i].selected);
        // Sets the hover state directly instead of moving the pointer. The painter reads it at its
        // next paint, so the tab is invalidated and updated. It goes back to -1 below, or the
        // focus check and the next look would start with a hovered tab.
        g_HotTabIndex = 1;
        InvalidateRect(vertical, nullptr, FALSE);
        UpdateWindow(vertical);
        Pump(50);
        EXPECT_EQ(ScreenPixel(vertical, tab.right - 4, tab.bottom - 4), tabColours[i].hovered);
        g_HotTabIndex = -1;
        // Its focus frame.
        SetFocus(vertical);
        // Windows can keep focus frames hidden until the keyboard is used. Clearing UISF_HIDEFOCUS
        // makes the focused tab show its frame without a key press.
        SendMessageW(vertical, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        InvalidateRect(vertical, nullptr, FALSE);
        UpdateWindow(vertical);
        Pump(50);
        if (look.dark) { EXPECT_EQ(ScreenPixel(vertical, tab.left + 3, tab.top + 6), kDarkFocusColor); }

        // The look names are plain ASCII, so widening them character by character gives the right
        // file name.
        std::wstring shot = ScreenshotPath((std::wstring(L"look_") + std::wstring(look.name, look.name + strlen(look.name)) + L".png").c_str());
        EXPECT_TRUE(e2e::SaveScreenshot(shot.c_str(), dialog_));
        if (look.dark) {
            EXPECT_EQ(ScreenPixel(dialog_, 3, 3), kDarkBackground) << "dark page";
            RECT listRect;
            GetClientRect(list, &listRect);
            EXPECT_EQ(ScreenPixel(list, listRect.right - 3, listRect.bottom - 3), kDarkListBackground);
            HWND progress = GetDlgItem(dialog_, 1010);
            RECT p;
            GetClientRect(progress, &p);
            // With the bar at 50 of 100 the last quarter must be free and the first third filled.
            // In a control 200 pixels wide these areas run from 150 to 198 and from 2 to 66; the
            // two pixels left out at either end keep the border out of the counts.
            RECT backHalf = {p.right * 3 / 4, 0, p.right - 2, p.bottom};
            RECT barHalf = {2, 0, p.right / 3, p.bottom};
            EXPECT_GT(CountColor(progress, kDarkBackground, &backHalf), 10) << "progress back";
            EXPECT_GT(CountColor(progress, 0xFFFFFF, &barHalf), 10) << "progress bar";
            EXPECT_GT(CountColor(GetDlgItem(dialog_, 1002), 0xFFFFFF), 5) << "white check box text";
            RECT up = ChildRect(dialog_, 1007);
            RECT upClient;
            GetClientRect(GetDlgItem(dialog_, 1007), &upClient);
            EXPECT_GT(CountColor(GetDlgItem(dialog_, 1007), 0x7F7F7F), 3) << "up-down frame";
            (void)up;
            // A disabled list shows grey text; enabling it restores white.
            RECT headerRect = {};
            GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &headerRect);
            RECT rowsArea = listRect;
            // Starts one pixel below the header. The header's own text would otherwise be counted
            // as text of the rows, and the check for no white at all in a disabled list could fail
            // because of it.
            rowsArea.top = headerRect.bottom - headerRect.top + 1;
            EXPECT_GT(CountColor(list, kNearWhite, &rowsArea), 5) << "white rows";
            EnableWindow(list, FALSE);
            Pump(100);
            // The grey has to occur exactly, while the next check allows no near-white pixel
            // either, so a list that greys only part of its text fails.
            EXPECT_GT(CountColor(list, GetSysColor(COLOR_GRAYTEXT), &rowsArea), 5);
            EXPECT_EQ(CountColor(list, kNearWhite, &rowsArea), 0);
            EnableWindow(list, TRUE);
            Pump(100);
            EXPECT_GT(CountColor(list, kNearWhite, &rowsArea), 5);
            // The static 1149 keeps its system look.
            EXPECT_FALSE(HasSubclass(GetDlgItem(dialog_, 1149), StaticSubclassProc, 1149));
            EXPECT_TRUE(HasSubclass(GetDlgItem(dialog_, 1001), StaticSubclassProc, 1001));
        } else {
            EXPECT_NE(ScreenPixel(dialog_, 3, 3), kDarkBackground);
        }
        // Each look gets a new dialog. The member is cleared right after, or TearDown would
        // destroy a handle that is already gone.
        DestroyWindow(dialog_);
        dialog_ = nullptr;
    }
}

TEST_F(LookTest, RightToLeftPagesInTheLightLook) {
    struct Row {
        const char* name;
        bool rtl;
        bool highContrast;
        int windows11;
        COLORREF expected;   // kNoColor: not painted by the program
    };
    const Row rows[] = {
        {"rtl_win11", true, false, 1, 0xF9F9F9},
        {"rtl_win10", true, false, 0, GetSysColor(COLOR_WINDOW)},
        {"rtl_win11_high_contrast", true, true, 1, GetSysColor(COLOR_WINDOW)},
        {"ltr_win11", false, false, 1, kNoColor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Apply({row.name, false, row.highContrast, 0x0A00, row.windows11});
        // The layout is not part of Look, so it is set separately, and before the page is created.
        g_RtlLayout = row.rtl;
        // Children inherit WS_EX_LAYOUTRTL from their parent, so the page is mirrored through this
        // frame. The page is destroyed along with the frame at the end of the round; dialog_ stays
        // null in this test.
        HWND frame = CreateWindowExW(row.rtl ? WS_EX_LAYOUTRTL : 0, L"STATIC", L"",
                                     WS_POPUP | WS_BORDER | WS_VISIBLE, 60, 60, 420, 220, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(901), frame, PlainProc, 0);
        ASSERT_NE(page, nullptr);
        InvalidateRect(page, nullptr, TRUE);
        Pump(300);
        std::wstring name(row.name, row.name + strlen(row.name));
        EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath((L"look_page_" + name + L".png").c_str()).c_str(), frame));
        // In a mirrored page x counts from the right edge. ClientToScreen allows for that, so one
        // pair of coordinates serves both directions.
        COLORREF seen = ScreenPixel(page, 150, 60);
        if (row.expected != kNoColor) { EXPECT_EQ(seen, row.expected); }
        else { EXPECT_EQ(seen, GetSysColor(COLOR_BTNFACE)) << "the system's own page"; }
        // The static's reply matches the erase.
        HDC dc = GetDC(page);
        // Asked directly, to get at the reply itself: a brush for the static's background, or 0 to
        // leave it to the system. It has to agree with how the page was erased, or the static
        // would stand out as a box of another colour.
        INT_PTR brush = DialogCommonProc(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(GetDlgItem(page, 1001)));
        ReleaseDC(page, dc);
        EXPECT_EQ(brush != 0, row.expected != kNoColor);
        DestroyWindow(frame);
    }
}

TEST_F(LookTest, ThemeChangesInstallAndRemoveThePainters) {
    Apply({"dark", true, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    struct Painter {
        int id;
        SUBCLASSPROC proc;
        // True for the vertical tab control 1012, whose painter FillHost installs itself. Leaving
        // the dark look removes the painters that the look brought, but not this one.
        bool keptInLight;
    };
    const Painter painters[] = {
        {1002, CheckRadioSubclassProc, false}, {1003, CheckRadioSubclassProc, false},
        {1004, CheckRadioSubclassProc, false}, {1001, StaticSubclassProc, false},
        {1115, DarkListViewSubclassProc, false}, {1007, UpDownSubclassProc, false},
        {1011, TabControlSubclassProc, false}, {1012, TabControlSubclassProc, true},
    };
    // Dark, light, dark. The first round repeats the look already in force, the second has to
    // remove the painters, and the last shows that they can come back after a removal.
    for (int round = 0; round < 3; ++round) {
        bool dark = round != 1;
        SCOPED_TRACE(dark ? "dark" : "light");
        g_DarkMode = dark;
        // Changing g_DarkMode alone does nothing to an open dialog; this message is what makes it
        // install or remove the painters.
        SendMessageW(dialog_, WM_THEMECHANGED, 0, 0);
        Pump(100);
        for (const Painter& p : painters) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(HasSubclass(GetDlgItem(dialog_, p.id), p.proc, p.id), dark || p.keptInLight);
        }
        // Group boxes, push buttons, check boxes and radio buttons share one window class. The
        // painter therefore has to go by the button's style, and these two must stay without it.
        EXPECT_FALSE(HasSubclass(GetDlgItem(dialog_, 1005), CheckRadioSubclassProc, 1005)) << "group box";
        EXPECT_FALSE(HasSubclass(GetDlgItem(dialog_, IDOK), CheckRadioSubclassProc, IDOK)) << "push button";
    }
}

TEST_F(LookTest, ABoxOnAnotherThreadLeavesTheDialogsBrushValid) {
    Apply({"dark", true, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HDC dc = GetDC(dialog_);
    // The system goes on using a returned brush after the handler has finished. The closing of the
    // other thread's dialog ends in WM_DESTROY, where DialogCommonProc gives up its brush; if the
    // threads shared one brush, this dialog would lose its own.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        DialogCommonProc(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 1001))));
    ReleaseDC(dialog_, dc);
    ASSERT_NE(brush, nullptr);
    // The second thread's box ends itself: a timer of that thread presses
    // OK once the box is up.
    std::atomic<bool> shown{false};
    std::atomic<bool> closed{false};
    // The callbacks below must convert to plain function pointers, so their lambdas cannot capture
    // anything. The flag is reached through this static pointer instead.
    static std::atomic<bool>* s_shown = nullptr;
    s_shown = &shown;
    std::thread other([&] {
        // A timer without a window. Its callback is dispatched by the message box's own modal
        // loop, so it runs while ShowThemedMessageBox blocks this thread, and it repeats every 300
        // ms until a visible box is found.
        UINT_PTR timer = SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
            EnumThreadWindows(GetCurrentThreadId(), [](HWND w, LPARAM) {
                wchar_t name[16] = L"";
                GetClassNameW(w, name, 16);
                // #32770 is the system's class for dialogs, message boxes included. TRUE goes on
                // to the thread's next window, FALSE ends the search.
                if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
                *s_shown = true;
                EndDialog(w, IDOK);
                return FALSE;
            }, 0);
        });
        ShowThemedMessageBox(nullptr, L"Second thread", L"Tavimo", MB_OK, 0);
        KillTimer(nullptr, timer);
        closed = true;
    });
    ULONGLONG end = GetTickCount64() + 20000;
    while (!closed && GetTickCount64() < end) Pump(10);
    if (!closed) {
        // A std::thread that is still joinable ends the whole process in its destructor. FAIL
        // returns from the test, so the thread has to be detached first.
        other.detach();
        FAIL() << "the second thread's box did not close";
    }
    EXPECT_TRUE(shown) << "the box was shown";
    other.join();
    // A deleted handle fails the type check. The colour is compared as well, because Windows can
    // give the same handle value to a brush created later.
    LOGBRUSH info = {};
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    ASSERT_EQ(GetObjectW(brush, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.lbColor, kDarkBackground);
    EXPECT_EQ(CurrentCtlColorBrush(), brush) << "this thread's brush is untouched";
}

// ---- Combo boxes and lists.

TEST_F(LookTest, ComboItemsFollowThePalette) {
    struct Row {
        Look look;
        // In the drawing part further down, current is the item at g_DropDownStartIndex. The two
        // flags are independent, and an item with both has a colour of its own.
        bool current, selected;
        COLORREF back;
    };
    const Row rows[] = {
        {{"dark", true, false, 0x0A00, 0}, false, false, 0x191919},
        {{"dark", true, false, 0x0A00, 0}, true, false, 0x333333},
        {{"dark", true, false, 0x0A00, 0}, false, true, 0x4D4D4D},
        {{"dark", true, false, 0x0A00, 0}, true, true, 0x414141},
        {{"win11", false, false, 0x0A00, 1}, false, false, 0xF9F9F9},
        {{"win11", false, false, 0x0A00, 1}, true, true, 0xF3F3F3},
        {{"win10", false, false, 0x0A00, 0}, true, false, 0xFFD8A6},
        {{"win10", false, false, 0x0A00, 0}, true, true, 0xEDB976},
        {{"win10", false, false, 0x0A00, 0}, false, true, 0xDADADA},
        {{"win8", false, false, 0x0602, 0}, false, true, 0xDEDEDE},
        {{"win8", false, false, 0x0602, 0}, true, false, g_HotFillColor},
        {{"win7", false, false, 0x0601, 0}, true, false, GetSysColor(COLOR_WINDOW)},
        {{"hc", false, true, 0x0A00, 0}, true, false, GetSysColor(COLOR_HIGHLIGHT)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.look.name << " current " << row.current << " selected " << row.selected);
        Apply(row.look);
        EXPECT_EQ(ChooseComboItemColors(row.current, row.selected, false).back, row.back);
        // With the third argument true the text has to be the system's grey, whatever the look and
        // the other two flags.
        EXPECT_EQ(ChooseComboItemColors(row.current, row.selected, true).text, GetSysColor(COLOR_GRAYTEXT));
    }

    // Drawn: the current item of Windows 11 carries the accent bar.
    Apply({"win11", false, false, 0x0A00, 1});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND combo = GetDlgItem(dialog_, 1134);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and one
    // compatible with it could not keep the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 120, 24);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The same index as itemID below, while itemState stays 0: the item counts as current but not
    // as selected. That is why 0xF0F0F0 is expected and not the 0xF3F3F3 of the table row with
    // both flags.
    g_DropDownStartIndex = 1;
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = 1134;
    item.itemID = 1;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = combo;
    item.hDC = dc;
    item.rcItem = {0, 0, 120, 24};
    EXPECT_TRUE(DrawThemedComboItem(dialog_, WM_DRAWITEM, 1134, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(GetPixel(dc, 4, 12), GetAccentColor()) << "accent bar";
    EXPECT_EQ(GetPixel(dc, 110, 3), 0xF0F0F0u) << "current item";
    EXPECT_EQ(GetPixel(dc, 1, 12), 0xF9F9F9u) << "the inset shows the list";
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The closed field of a themed combo painted into a mirrored DC (a
// right-to-left window's) reads forwards: the ink of its text, column by
// column, is the left-to-right field's and not its mirror image.
TEST_F(LookTest, AComboFieldReadsForwardsInAMirroredDc) {
    Apply({"win10", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND combo = GetDlgItem(dialog_, 1134);
    // Letters such as L, p and F are not symmetrical, so the ink of the text differs clearly from
    // that of its mirror image. In a symmetrical text a mirrored field would go unnoticed.
    SendMessageW(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"Lamp 1 FFT"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    RECT client;
    GetClientRect(combo, &client);
    COMBOBOXINFO info = {sizeof(info)};
    // rcItem is the area of the closed field's text, without the drop-down button, whose arrow
    // would count as ink.
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    const int width = client.right, height = client.bottom;
    // The dark pixels of each screen column over the text's area, empty
    // columns at both ends left out.
    auto inkColumns = [&](DWORD layout) {
        BITMAPINFO format = {};
        // The negative height puts the top row first in memory, so pixel (x, y) lies at (y * width
        // + x) * 4. At 32 bits a pixel the rows need no padding.
        format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        std::vector<int> columns;
        if (!dc || !bitmap) return columns;
        HGDIOBJ old = SelectObject(dc, bitmap);
        SetLayout(dc, layout);
        EXPECT_TRUE(PaintThemedCombo(combo, dc, &client, 1));
        // GDI may still hold drawing calls back. They have to be carried out before the bitmap's
        // memory is read directly.
        GdiFlush();
        const auto* pixels = static_cast<const uint8_t*>(bits);
        const bool mirrored = layout & LAYOUT_RTL;
        // Drawing through a mirrored DC lands from the right in memory, so the text area is turned
        // round too. With a width of 120, an area from 3 to 100 is found at 20 to 117.
        const int first = mirrored ? width - info.rcItem.right : info.rcItem.left;
        const int last = mirrored ? width - info.rcItem.left : info.rcItem.right;
        for (int x = first; x < last; ++x) {
            int ink = 0;
            for (int y = info.rcItem.top; y < info.rcItem.bottom; ++y) {
                const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
                // Bytes come as blue, green, red and one unused. Ink is a pixel with the three
                // colours below 100, which leaves out the field's light fill and the paler
                // smoothed edges.
                ink += p[0] < 100 && p[1] < 100 && p[2] < 100;
            }
            columns.push_back(ink);
        }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        while (!columns.empty() && !columns.back()) columns.pop_back();
        while (!columns.empty() && !columns.front()) columns.erase(columns.begin());
        return columns;
    };
    // Adds up the differences column by column. A column that one side lacks counts as 0, so
    // unequal lengths add to the sum: {3, 5} against {3, 4, 2} gives 0 + 1 + 2 = 3.
    auto difference = [](const std::vector<int>& a, const std::vector<int>& b) {
        int sum = 0;
        for (size_t i = 0; i < a.size() || i < b.size(); ++i)
            sum += abs((i < a.size() ? a[i] : 0) - (i < b.size() ? b[i] : 0));
        return sum;
    };
    const std::vector<int> forwards = inkColumns(0), mirrored = inkColumns(LAYOUT_RTL);
    // Two empty lists would compare as equal, so the text has to be wide enough before the
    // comparison means anything.
    ASSERT_GT(forwards.size(), 20u) << "the text is drawn";
    const std::vector<int> backwards(forwards.rbegin(), forwards.rend());
    int total = 0;
    for (int ink : forwards) total += ink;
    // A tenth of the ink is allowed for small differences in rendering: 300 dark pixels permit a
    // difference of 30. The next check needs no limit, since it asks which of the two directions
    // fits better.
    EXPECT_LE(difference(mirrored, forwards), total / 10) << "the same text, forwards";
    EXPECT_GT(difference(mirrored, backwards), difference(mirrored, forwards));
}

TEST_F(LookTest, AKeyPressedInAKeyNameComboSelectsItsEntryOnce) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND combo = GetDlgItem(dialog_, 1135);
    SendMessageW(combo, WM_KEYDOWN, VK_F5, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // Selecting an entry with CB_SETCURSEL does not notify the parent. The count of 1 therefore
    // shows that the program sends CBN_SELCHANGE itself, and the repeated key below that it does
    // so only for a real change.
    EXPECT_EQ(g_Log.selChanges, 1);
    SendMessageW(combo, WM_KEYDOWN, VK_F5, 0);
    EXPECT_EQ(g_Log.selChanges, 1) << "nothing more";
}

TEST_F(LookTest, ADisabledListGreysItsHeadersAndHidesItsSelection) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND list = GetDlgItem(dialog_, 1115);
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, 1);
    EnableWindow(list, FALSE);
    Pump(150);
    // The item's state is really cleared while the list is disabled, not just painted without it.
    // The program has to remember which row was selected, since enabling the list has to bring it
    // back.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    // The header's text is drawn smoothed, in whatever font the system has:
    // its darkest pixels are the text colour, grey, never the black of an
    // enabled header.
    int ink = 0;
    const int darkest = DarkestInk(header, &ink);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    EXPECT_GT(ink, 5) << "header text drawn";
    // The darkest pixel may lie 24 below the mean of the grey's channels. For a grey of 109 the
    // limit is 85, which the black text of an enabled header would fall short of.
    EXPECT_GE(darkest, (GetRValue(grey) + GetGValue(grey) + GetBValue(grey)) / 3 - 0x18) << "grey header text";
    EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath(L"look_list_disabled.png").c_str(), dialog_));
    EnableWindow(list, TRUE);
    Pump(100);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(LookTest, DropWidthsFollowTheLongestText) {
    struct Row {
        int text, room, extra, known;
        bool all;
        int widest, expected;
    };
    // A result of -1 leaves the width alone, and 1 asks for the box's own width. Otherwise it is
    // the text plus the extra: 150 + 20 = 170. The known width is compared with the bare text: 150
    // fits into 160, so nothing changes although 170 would not. With all set, the widest entry
    // decides once the text itself fits: 130 is over the room of 100 and gives 150, while 80 fits
    // and gives 1.
    const Row rows[] = {
        {150, 100, 20, -1, true, 150, 170},   // wider than the box
        {150, 100, 20, 160, false, 150, -1},  // already wide enough
        {150, 100, 20, 120, false, 150, 170},
        {50, 100, 20, -1, true, 130, 150},    // another entry is wider
        {50, 100, 20, -1, true, 80, 1},       // everything fits: the box's width
        {50, 100, 20, -1, false, 50, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << " " << r.known << " " << r.all);
        EXPECT_EQ(ChooseDropWidth(r.text, r.room, r.extra, r.known, r.all, r.widest), r.expected);
    }
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND combo = GetDlgItem(dialog_, 1134);
    RECT box;
    GetWindowRect(combo, &box);
    std::wstring longText(60, L'W');
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longText.c_str()));
    EXPECT_NE(FitComboDropWidth(combo, longText.c_str(), true), -1);
    // The list has to open over 100 pixels wider than the box, so a small rounding of the width
    // cannot pass for a fit.
    EXPECT_GT(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), box.right - box.left + 100);
    // The long entry comes after FillHost's three, at index 3. It has to go before the next call,
    // because an entry that is still too wide would keep the list wide.
    SendMessageW(combo, CB_DELETESTRING, 3, 0);
    FitComboDropWidth(combo, L"x", true);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), box.right - box.left) << "back to the box's width";
    EXPECT_EQ(FitComboDropWidth(nullptr, L"x", true), -1);
}

TEST_F(LookTest, HiddenLabelsGiveTooltipsTheirMnemonic) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND glyphButton = GetDlgItem(dialog_, 1021);
    HWND label = GetDlgItem(dialog_, 1020);
    // The button is passed, but the text goes to the hidden static before it, 1020. The button
    // itself shows a glyph, so that static is where its mnemonic is kept.
    EXPECT_TRUE(SetLabelText(glyphButton, L"&Gear"));
    EXPECT_EQ(e2e::WindowText(label), L"&Gear");
    EXPECT_FALSE(SetLabelText(GetDlgItem(dialog_, 1002), L"x")) << "a visible static before it is never changed";
    // The text given here has no mnemonic of its own. The key is taken from the hidden label:
    // &Gear adds Alt and G in brackets.
    ASSERT_TRUE(AddToolTipWithMnemonic(glyphButton, L"Settings"));
    TTTOOLINFOW tool = {};
    HWND tip = FindToolTipWindow(glyphButton, &tool);
    ASSERT_NE(tip, nullptr);
    wchar_t text[MAX_PATH] = L"";
    // Set after FindToolTipWindow has filled in the tool, because TTM_GETTEXTW copies the text to
    // wherever lpszText points.
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, MAX_PATH, reinterpret_cast<LPARAM>(&tool));
    ShortcutSlot altG = {};
    altG.flags = SHORTCUT_ALT;
    altG.vk = 'G';
    wchar_t name[MAX_PATH] = L"";
    FormatShortcutName(&altG, name, MAX_PATH);
    EXPECT_EQ(std::wstring(text), std::wstring(L"Settings (") + name + L")");
    // A control without a tooltip gives null, and the tool structure may be left out when the
    // caller does not need it.
    EXPECT_EQ(FindToolTipWindow(GetDlgItem(dialog_, IDOK), nullptr), nullptr);
    EnableWithLabel(glyphButton, false);
    EXPECT_FALSE(IsWindowEnabled(label));
    EnableWithLabel(glyphButton, true);
    EXPECT_TRUE(IsWindowEnabled(label));
}

// Measured in the check box's own font, whatever font the settings sheet's
// pages take (a dialog such as the eye-close sheet keeps its template's).
TEST_F(LookTest, ACheckBoxFitsItsTextInItsOwnFont) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    HWND check = GetDlgItem(dialog_, 1002);
    RECT before = ChildRect(dialog_, 1002);
    const wchar_t text[] = L"A much longer caption";
    // Far larger than the dialog's own font. If the text were measured in it, the width would
    // exceed the 40 pixels allowed below.
    HFONT sheetFont = CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HFONT kept = g_DialogFont;
    g_DialogFont = sheetFont;
    bool fitted = FitControlToText(dialog_, check, text);
    // Put back before the ASSERT, which could return and leave g_DialogFont pointing at a deleted
    // font.
    g_DialogFont = kept;
    DeleteObject(sheetFont);
    ASSERT_TRUE(fitted);
    Pump(100);
    RECT after = ChildRect(dialog_, 1002);
    HDC dc = GetDC(check);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(check, WM_GETFONT, 0, 0)));
    RECT measured = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    SelectObject(dc, old);
    ReleaseDC(check, dc);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The control has to be wider than its text, since the check box and a gap come on top, but by
    // less than 40 pixels: a text of 110 allows widths from 111 to 149. The height shrinks to that
    // of the text, and the top-left corner stays.
    EXPECT_GT(after.right - after.left, measured.right);
    EXPECT_LT(after.right - after.left, measured.right + 40) << "box, gap and text";
    EXPECT_EQ(after.bottom - after.top, measured.bottom);
}

// ---- Decisions as tables.

TEST(LookTables, ControlColourReplies) {
    struct Row {
        const char* name;
        bool dark, hc, rtl;
        DWORD version;
        int win11;
        UINT message;
        // DS_CONTROL marks a page embedded in another window. The last row has the same settings
        // as the right-to-left page without it, and its colours are left to the system.
        LONG style;
        COLORREF expected;
    };
    // Dark rows get the dark background with no regard to the page style. In the light look only
    // right-to-left pages get a colour: 0xF9F9F9 on Windows 11, the window colour on Windows 10
    // and in high contrast. Buttons on such a page are left out.
    const Row rows[] = {
        {"dark static", true, false, false, 0x0A00, 0, WM_CTLCOLORSTATIC, 0, kDarkBackground},
        {"dark edit", true, false, false, 0x0A00, 0, WM_CTLCOLOREDIT, 0, kDarkBackground},
        {"light ltr", false, false, false, 0x0A00, 1, WM_CTLCOLORSTATIC, DS_CONTROL, kNoColor},
        {"rtl page 11", false, false, true, 0x0A00, 1, WM_CTLCOLORSTATIC, DS_CONTROL, 0xF9F9F9},
        {"rtl page 10", false, false, true, 0x0A00, 0, WM_CTLCOLORDLG, DS_CONTROL, GetSysColor(COLOR_WINDOW)},
        {"rtl page hc", false, true, true, 0x0A00, 1, WM_CTLCOLORSTATIC, DS_CONTROL, GetSysColor(COLOR_WINDOW)},
        {"rtl page button", false, false, true, 0x0A00, 1, WM_CTLCOLORBTN, DS_CONTROL, kNoColor},
        {"rtl dialog", false, false, true, 0x0A00, 1, WM_CTLCOLORSTATIC, 0, kNoColor},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // These tests run without the fixture, so each row writes all five globals and nothing is
        // carried over from the row before it.
        g_DarkMode = r.dark;
        g_HighContrast = r.hc;
        g_RtlLayout = r.rtl;
        g_WindowsVersionOverride = r.version;
        g_Windows11State = r.win11;
        EXPECT_EQ(ChooseCtlColor(r.message, r.style), r.expected);
    }
    struct Erase {
        const char* name;
        bool dark, hc, rtl;
        DWORD version;
        int win11;
        LONG style;
        COLORREF expected;
    };
    // Erasing follows the same rule as the control colours, for the page itself. The row for
    // Windows 8 (0x0602) shows that a right-to-left page there is left to the system.
    const Erase erases[] = {
        {"dark", true, false, false, 0x0A00, 0, 0, kDarkBackground},
        {"rtl 11", false, false, true, 0x0A00, 1, DS_CONTROL, 0xF9F9F9},
        {"rtl 10", false, false, true, 0x0A00, 0, DS_CONTROL, GetSysColor(COLOR_WINDOW)},
        {"rtl 8", false, false, true, 0x0602, 0, DS_CONTROL, kNoColor},
        {"rtl hc 11", false, true, true, 0x0A00, 1, DS_CONTROL, GetSysColor(COLOR_WINDOW)},
        {"ltr", false, false, false, 0x0A00, 1, DS_CONTROL, kNoColor},
    };
    for (const Erase& r : erases) {
        SCOPED_TRACE(r.name);
        g_DarkMode = r.dark;
        g_HighContrast = r.hc;
        g_RtlLayout = r.rtl;
        g_WindowsVersionOverride = r.version;
        g_Windows11State = r.win11;
        EXPECT_EQ(ChooseEraseColor(r.style), r.expected);
    }
    // Owner-drawn combo boxes: closed, hovered, dropped.
    g_RtlLayout = false;
    g_HighContrast = false;
    g_DarkMode = true;
    EXPECT_EQ(OwnerDrawnComboColor(0), 0x383838u);
    EXPECT_EQ(OwnerDrawnComboColor(1), 0x454545u);
    EXPECT_EQ(OwnerDrawnComboColor(2), 0x666666u);
    g_DarkMode = false;
    g_Windows11State = 1;
    EXPECT_EQ(OwnerDrawnComboColor(0), 0xFDFDFDu);
    g_Windows11State = 0;
    // Same call as just above, now with Windows 11 switched off. The Windows 10 colours turn
    // bluish with hovering and dropping: 0xFBF1E5 is red 0xE5, green 0xF1, blue 0xFB.
    EXPECT_EQ(OwnerDrawnComboColor(0), 0xE1E1E1u);
    EXPECT_EQ(OwnerDrawnComboColor(1), 0xFBF1E5u);
    EXPECT_EQ(OwnerDrawnComboColor(2), 0xF7E4CCu);
    // One brush while the colour stays; a new one for a new colour; none
    // after a dialog's destruction.
    HBRUSH first = GetCtlColorBrush(0x191919);
    ASSERT_NE(first, nullptr);
    // The colour has not changed, so the same handle has to come back; the colour messages arrive
    // again and again while a dialog paints, and a new brush for each would pile up GDI objects.
    EXPECT_EQ(GetCtlColorBrush(0x191919), first);
    HBRUSH second = GetCtlColorBrush(0xF9F9F9);
    LOGBRUSH info = {};
    GetObjectW(second, sizeof(info), &info);
    EXPECT_EQ(info.lbColor, 0xF9F9F9u);
    // No colour means no brush, and a null reply is how a dialog procedure leaves the colours to
    // the system.
    EXPECT_EQ(GetCtlColorBrush(kNoColor), nullptr);
    // The desktop window merely supplies a valid handle; WM_DESTROY is what matters. It gives up
    // this thread's brush, so the two handles fetched above must not be used after this point.
    DialogCommonProc(GetDesktopWindow(), WM_DESTROY, 0, 0);
    EXPECT_EQ(CurrentCtlColorBrush(), nullptr);
    g_WindowsVersionOverride = 0;
    g_Windows11State = -1;
}

// A desktop window manager that keeps one attribute value per number and
// rejects the numbers it does not know.
struct FakeDwm {
    DWORD known;          // the attribute number it accepts
    BOOL value;
    // Counts calls of FakeSet, rejected ones included. A row that expects 1 thus also proves that
    // no wrong number was tried for writing.
    int sets;
    DWORD lastSet;
};
// The fakes are plain functions without a context argument, so they share this global, which each
// row fills anew.
FakeDwm g_Dwm;
// An unknown number is refused and the caller's value stays untouched, so the caller has to go by
// the result.
HRESULT WINAPI FakeGet(HWND, DWORD attribute, void* value, DWORD) {
    if (attribute != g_Dwm.known) return E_INVALIDARG;
    *static_cast<BOOL*>(value) = g_Dwm.value;
    return S_OK;
}
HRESULT WINAPI FakeSet(HWND, DWORD attribute, const void* value, DWORD) {
    ++g_Dwm.sets;
    g_Dwm.lastSet = attribute;
    if (attribute != g_Dwm.known) return E_INVALIDARG;
    g_Dwm.value = *static_cast<const BOOL*>(value);
    return S_OK;
}

// The tab painter's palette in each look and generation.
TEST(LookTables, TabPaletteOfEachLook) {
    const COLORREF text = GetSysColor(COLOR_BTNTEXT), window = GetSysColor(COLOR_WINDOW),
                   highlight = GetSysColor(COLOR_HIGHLIGHT);
    const struct {
        const char* name;
        bool dark, highContrast;
        DWORD version;
        int windows11, themed;
        // Matters for the Windows 10 rows: with 1511 the selected owner-drawn tab is blue
        // (0xE7C191), from 1607 on it is grey (0xD9D9D9).
        const wchar_t* releaseId;
        // The two rows with 1607 differ in this flag alone, and only hotFill changes with it:
        // 0xCFCFCF for owner-drawn tabs, 0xF9EAD8 for plain ones.
        bool ownerDrawn;
        TabPalette expected;
    } rows[] = {
        {"dark", true, false, 0x0A00, 0, 1, L"2009", true, {0x808080, kNoColor, 0x414141, 0x333333, 0x414141}},
        {"Windows 11", false, false, 0x0A00, 1, 1, L"2009", true, {0xEBEBEB, 0xF9F9F9, 0xEAEAEA, 0xD9D9D9, 0xEAEAEA}},
        {"Windows 10 1607", false, false, 0x0A00, 0, 1, L"1607", true, {0xD9D9D9, 0xFFFFFF, 0xCFCFCF, 0xD9D9D9, 0xCFCFCF}},
        {"Windows 10 1511", false, false, 0x0A00, 0, 1, L"1511", true, {0xD9D9D9, 0xFFFFFF, 0xDADADA, 0xE7C191, 0xE2A961}},
        {"Windows 10, plain tabs", false, false, 0x0A00, 0, 1, L"1607", false,
         {0xD9D9D9, 0xFFFFFF, 0xF9EAD8, 0xD9D9D9, 0xCFCFCF}},
        {"Windows 8 with a theme", false, false, 0x0602, 0, 1, nullptr, true,
         {0x808080, 0xFFFFFF, g_HotFillColor, g_HotFillColor, g_HotFillColor}},
        {"Windows 7 without a theme", false, false, 0x0601, 0, 0, nullptr, true,
         {0x808080, 0xFFFFFF, kNoColor, highlight, highlight}},
        {"high contrast", false, true, 0x0A00, 0, 1, L"2009", true, {text, window, kNoColor, highlight, highlight}},
    };
    const int savedWindows11 = g_Windows11State;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_DarkMode = row.dark;
        g_HighContrast = row.highContrast;
        g_WindowsVersionOverride = row.version;
        g_Windows11State = row.windows11;
        // Forces the answer to whether a visual style is active. Otherwise the two rows for
        // Windows 7 and 8 would depend on the machine that runs the test.
        g_ThemeActiveOverride = row.themed;
        settings_test::SetReleaseId(row.releaseId);
        TabPalette palette = ChooseTabPalette(row.ownerDrawn);
        EXPECT_EQ(palette.framePen, row.expected.framePen);
        EXPECT_EQ(palette.bodyFill, row.expected.bodyFill);
        EXPECT_EQ(palette.hotFill, row.expected.hotFill);
        EXPECT_EQ(palette.selectedOwnerDrawn, row.expected.selectedOwnerDrawn);
        EXPECT_EQ(palette.selectedOwnerDrawnHot, row.expected.selectedOwnerDrawnHot);
    }
    settings_test::SetReleaseId(nullptr);
    g_DarkMode = g_HighContrast = false;
    g_WindowsVersionOverride = 0;
    g_Windows11State = savedWindows11;
    g_ThemeActiveOverride = -1;
}

TEST(LookTables, DarkTitleBarOverAFakeWindowManager) {
    struct Row {
        const wchar_t* releaseId;
        DWORD known;
        BOOL before;
        int lightTheme;
        DWORD version;
        HRESULT result;
        int sets;
        DWORD attribute;
        BOOL after;
    };
    // The release decides which attribute number is tried first, 19 for 1903 and 20 for 2004. In
    // the third row the fake refuses 19 for reading, 20 is read as 0, and a single write to 20
    // sets it to 1. In the last row both numbers are refused, so nothing is written and the error
    // comes back.
    const Row rows[] = {
        {L"1903", 19, 0, 0, 0x0A00, S_OK, 1, 19, 1},
        {L"2004", 20, 0, 0, 0x0A00, S_OK, 1, 20, 1},
        {L"1903", 20, 0, 0, 0x0A00, S_OK, 1, 20, 1},   // rejected 19: the other number
        {L"2009", 20, 1, 0, 0x0A00, S_OK, 0, 0, 1},    // already dark: nothing changes
        {L"2009", 20, 1, 1, 0x0A00, S_OK, 1, 20, 0},   // the user prefers light apps
        {L"1803", 19, 1, 0, 0x0A00, S_OK, 1, 19, 0},   // before 1809 there is no dark preference
        {L"2009", 20, 0, 0, 0x0603, E_FAIL, 0, 0, 0},  // before Windows 10
        {L"2009", 7, 0, 0, 0x0A00, E_INVALIDARG, 0, 0, 0},
    };
    // ApplyDarkTitleBar reaches the window manager through these two pointers, so replacing them
    // is enough. They are set to the real functions again at the end, for the tests that follow.
    g_DwmGetWindowAttribute = FakeGet;
    g_DwmSetWindowAttribute = FakeSet;
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << Narrow(r.releaseId) << " known " << r.known << " light " << r.lightTheme);
        settings_test::SetReleaseId(r.releaseId);
        settings_test::SetAppsUseLightTheme(r.lightTheme);
        g_WindowsVersionOverride = r.version;
        g_Dwm = {r.known, r.before, 0, 0};
        EXPECT_EQ(ApplyDarkTitleBar(window, true), r.result);
        EXPECT_EQ(g_Dwm.sets, r.sets);
        // The attribute number means something only if a write took place, and the final value
        // only if the call succeeded; the other rows skip these checks.
        if (r.sets) { EXPECT_EQ(g_Dwm.lastSet, r.attribute); }
        if (r.result == S_OK) { EXPECT_EQ(g_Dwm.value, r.after); }
    }
    DestroyWindow(window);
    settings_test::SetReleaseId(nullptr);
    settings_test::SetAppsUseLightTheme(-1);
    g_WindowsVersionOverride = 0;
    g_DwmGetWindowAttribute = DwmGetWindowAttribute;
    g_DwmSetWindowAttribute = DwmSetWindowAttribute;
}

TEST(LookTables, TooltipTextsNameTheMnemonic) {
    // Builds the expected key name with the program's own formatter, so the rows check how the
    // text is composed and not how a key is spelled.
    auto altName = [](int vk) {
        ShortcutSlot slot = {};
        slot.flags = SHORTCUT_ALT;
        slot.vk = vk;
        wchar_t name[MAX_PATH] = L"";
        FormatShortcutName(&slot, name, MAX_PATH);
        return std::wstring(name);
    };
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    struct Row {
        const wchar_t* text;
        LANGID language;
        bool rtl;
        std::wstring expected;
    };
    // The mark goes and the key follows in brackets: &Save gives Save and the name of Alt+S. A
    // doubled && stays as one ampersand. Save(&S) already ends in its mnemonic, which is replaced,
    // not doubled. Korean and Simplified Chinese have no space before the bracket, Traditional
    // Chinese does.
    const Row rows[] = {
        {L"&Save", english, false, L"Save (" + altName('S') + L")"},
        {L"Sa&ve && close", english, false, L"Save & close (" + altName('V') + L")"},
        {L"Save(&S)", english, false, L"Save (" + altName('S') + L")"},
        {L"&Save", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), false, L"Save(" + altName('S') + L")"},
        {L"&Save", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), false, L"Save(" + altName('S') + L")"},
        {L"&Save", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), false, L"Save (" + altName('S') + L")"},
        {L"&Save", english, true, L"Save\x061C (" + altName('S') + L")"},
        {L"Zoom &+", english, false, L"Zoom + (" + altName(VK_ADD) + L")"},
        {L"&\x00E9t\x00E9", english, false, L"\x00E9t\x00E9"},   // no key for a non-ASCII mnemonic
        {L"Plain", english, false, L"Plain"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.text));
        // Set for one row, where U+061C, the Arabic letter mark, is expected between the text and
        // the bracket.
        g_RtlLayout = r.rtl;
        wchar_t out[MAX_PATH];
        ASSERT_TRUE(ComposeMnemonicTip(r.text, r.language, out));
        EXPECT_EQ(std::wstring(out), r.expected);
    }
    g_RtlLayout = false;
}

TEST(LookTables, FittedControlsAndImages) {
    const LONG multi = BS_MULTILINE;
    struct Row {
        const char* name;
        RECT current;
        LONG style;
        SIZE one, wrapped;
        RECT expected;
    };
    // The first row adds the box of 13, a gap of 3 and the text of 80 to the left edge 10: 106.
    // Multi-line controls are centred in their old height: 40 less 26 leaves 14, so the top moves
    // from 20 to 27. An odd remainder rounds up, as 20 less 13 moves it by 4. BS_TOP keeps the top
    // at 20.
    const Row rows[] = {
        {"single line", {10, 20, 210, 40}, 0, {80, 13}, {80, 13}, {10, 20, 106, 33}},
        {"multi fits", {10, 20, 210, 40}, multi, {80, 13}, {80, 13}, {10, 24, 106, 37}},
        {"multi wraps", {10, 20, 110, 60}, multi, {200, 13}, {84, 26}, {10, 27, 110, 53}},
        {"multi top", {10, 20, 110, 60}, multi | BS_TOP, {200, 13}, {84, 26}, {10, 20, 110, 46}},
        {"multi both", {10, 20, 110, 60}, multi | BS_VCENTER, {200, 13}, {84, 26}, {10, 27, 110, 53}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RECT got = ComputeFittedControlRect(r.current, r.style, 13, r.one, r.wrapped);
        EXPECT_EQ(got.left, r.expected.left);
        EXPECT_EQ(got.top, r.expected.top);
        EXPECT_EQ(got.right, r.expected.right);
        EXPECT_EQ(got.bottom, r.expected.bottom);
    }
    struct Image {
        RECT area;
        int width;
        UINT w, h;
        RECT expected;
    };
    // First the picture takes the given width: 40 wide makes 10 by 5 into 40 by 20, centred at
    // (30, 40). In the second row a width of 100 would need a height of 100 where 50 are
    // available, so the height decides and the width becomes 50. A picture without a width gives
    // an empty rectangle, not a division by zero.
    const Image images[] = {
        {{0, 0, 100, 100}, 40, 10, 5, {30, 40, 70, 60}},     // a small picture scaled up to the width
        {{0, 0, 100, 50}, 100, 10, 10, {25, 0, 75, 50}},     // too tall: the height rules
        {{0, 0, 100, 100}, 100, 0, 10, {0, 0, 0, 0}},
    };
    for (const Image& i : images) {
        RECT got = ComputeFittedImageRect(i.area, i.width, i.w, i.h);
        EXPECT_EQ(got.left, i.expected.left);
        EXPECT_EQ(got.top, i.expected.top);
        EXPECT_EQ(got.right, i.expected.right);
        EXPECT_EQ(got.bottom, i.expected.bottom);
    }
}

// A 24-bit bitmap file of one colour.
bool WriteBitmapFile(const std::wstring& path, int width, int height, COLORREF color) {
    // Rows of a bitmap file are padded to a multiple of four bytes: 10 pixels take 30 bytes and
    // are stored in 32. Sizes and offsets have to use this number, not the bare width.
    int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // The letters B and M, stored low byte first, with which a bitmap file has to begin.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = &pixels[static_cast<size_t>(y) * stride + x * 3];
            // The file stores blue first, while a COLORREF keeps red in its lowest byte, so the
            // channels are picked one by one.
            p[0] = GetBValue(color);
            p[1] = GetGValue(color);
            p[2] = GetRValue(color);
        }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The writes stop at the first failure, but the handle is closed in either case.
    bool ok = WriteFile(handle, &file, sizeof(file), &written, nullptr) &&
              WriteFile(handle, &info, sizeof(info), &written, nullptr) &&
              WriteFile(handle, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    CloseHandle(handle);
    return ok;
}

// Only composes the path and creates nothing. The process id keeps two test runs at the same time
// from using each other's files.
std::wstring TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"tq_look_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

TEST(LookTables, PicturesAreDrawnToFit) {
    std::wstring path = TempFile(L"red.bmp");
    ASSERT_TRUE(WriteBitmapFile(path, 10, 5, RGB(255, 0, 0)));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 100, 100};
    // The contents of a new bitmap are undefined. A white ground makes it possible to tell that
    // the area around the picture was left alone.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The picture of 10 by 5, drawn 40 wide, covers x 30 to 70 and y 40 to 60, as in the table of
    // fitted images. So (33, 45) has to be red, while (20, 50) and (50, 30) lie outside it.
    EXPECT_TRUE(DrawImageFileFitted(dc, &all, 40, 100, path.c_str()));
    EXPECT_EQ(GetPixel(dc, 50, 50), RGB(255, 0, 0)) << "centre";
    EXPECT_EQ(GetPixel(dc, 33, 45), RGB(255, 0, 0)) << "scaled up to 40 wide";
    EXPECT_EQ(GetPixel(dc, 20, 50), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 50, 30), RGB(255, 255, 255));
    EXPECT_FALSE(DrawImageFileFitted(dc, &all, 40, 100, TempFile(L"missing.bmp").c_str()));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // A picture as a shortcut's icon, opaque on its background.
    HICON icon = BuildTargetIcon(32, 32, (L"  \"" + path + L"\"  ").c_str(), false, 0x00FF00, false);
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
    // A missing file gives null, not an empty icon, so the caller can tell the two apart.
    EXPECT_EQ(BuildTargetIcon(32, 32, TempFile(L"missing.bmp").c_str(), true, 0, false), nullptr);
    DeleteFileW(path.c_str());
}

// The pixels of an icon: colour (with alpha) and mask bits.
struct IconPixels {
    std::vector<RGBQUAD> color;
    std::vector<bool> transparent;
};
// Returns empty lists if the icon cannot be read, so a caller checks the size before using an
// index.
IconPixels ReadIcon(HICON icon, int width, int height) {
    IconPixels out;
    ICONINFO info = {};
    // GetIconInfo makes copies of both bitmaps, which belong to the caller from here on; that is
    // why they are deleted at the end while the icon itself is not touched.
    if (!GetIconInfo(icon, &info)) return out;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    out.color.resize(static_cast<size_t>(width) * height);
    GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(height), out.color.data(), &bi, DIB_RGB_COLORS);
    std::vector<RGBQUAD> mask(static_cast<size_t>(width) * height);
    // The mask has one bit per pixel, and GetDIBits converts it to the same 32-bit layout. A set
    // bit, which lets the background through, comes out white, so one channel is enough to test.
    GetDIBits(dc, info.hbmMask, 0, static_cast<UINT>(height), mask.data(), &bi, DIB_RGB_COLORS);
    for (const RGBQUAD& m : mask) out.transparent.push_back(m.rgbRed != 0);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return out;
}

TEST(LookTables, TargetIconMaskFollowsItsAlpha) {
    std::wstring program = e2e::BinPath(L"tq.exe");
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep transparency" : "opaque");
        HICON icon = BuildTargetIcon(32, 32, program.c_str(), true, 0x00FF00, keep);
        ASSERT_NE(icon, nullptr);
        IconPixels pixels = ReadIcon(icon, 32, 32);
        DestroyIcon(icon);
        ASSERT_EQ(pixels.transparent.size(), 1024u);
        int opaque = 0;
        bool anyAlpha = false;
        // An icon without an alpha channel reads as 0 throughout. The mask cannot be judged by
        // alpha then, so the comparison below is made only if some pixel has a value.
        for (const RGBQUAD& p : pixels.color) anyAlpha = anyAlpha || p.rgbReserved != 0;
        for (size_t i = 0; i < 1024; ++i) {
            if (!pixels.transparent[i]) ++opaque;
            if (keep && anyAlpha) { EXPECT_EQ(pixels.transparent[i], pixels.color[i].rgbReserved == 0) << i; }
            // Without transparency the background colour fills the icon, and not one mask pixel
            // may let the background through.
            if (!keep) { EXPECT_FALSE(pixels.transparent[i]) << i; }
        }
        EXPECT_GT(opaque, 100) << "the program's icon stays visible through its mask";
    }
}

TEST(LookTables, GlyphIconsWithAndWithoutTheIconFont) {
    g_Windows11State = 0;   // "Segoe MDL2 Assets"
    g_DarkMode = false;
    // Counts the opaque pixels in the mask. Without a background these are the glyph's own, so 0
    // means that an icon exists but nothing is drawn in it.
    auto glyphPixels = [](HICON icon) {
        int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
        IconPixels p = ReadIcon(icon, w, h);
        int count = 0;
        for (bool t : p.transparent)
            if (!t) ++count;
        return count;
    };
    // 13 and -1 lie just outside the pages and give null. Page 12, used below, is accepted and
    // gives an empty icon instead.
    EXPECT_EQ(SettingsPageGlyph(13, 0, 0), nullptr);
    EXPECT_EQ(SettingsPageGlyph(-1, 0, 0), nullptr);
    HICON before = SettingsPageGlyph(0, 0, 0);
    ASSERT_NE(before, nullptr) << "an empty but valid icon";
    // Where the real icon font is installed, page 0 has its glyph already, so the empty icon can
    // be checked only on a machine without the font.
    bool fontPresent = CreateFontIfInstalled(16, FW_NORMAL, L"Segoe MDL2 Assets") != nullptr;
    if (!fontPresent) { EXPECT_EQ(glyphPixels(before), 0) << "no glyph without the font"; }
    DestroyIcon(before);

    std::wstring font = e2e::BinPath(L"look_icons.ttf");
    ASSERT_NE(GetFileAttributesW(font.c_str()), INVALID_FILE_ATTRIBUTES) << "the generated test font";
    // FR_PRIVATE makes the font available to this process alone. It is removed at the end with the
    // same flag, which has to match.
    ASSERT_GT(AddFontResourceExW(font.c_str(), FR_PRIVATE, nullptr), 0);
    struct Row {
        int page;
        bool drawn;
    };
    const Row rows[] = {{0, true}, {5, true}, {1, false}, {12, false}};   // 5: the fallback U+E8CB
    for (const Row& r : rows) {
        SCOPED_TRACE(r.page);
        HICON icon = SettingsPageGlyph(r.page, 0, 0);
        ASSERT_NE(icon, nullptr);
        if (r.drawn) { EXPECT_GT(glyphPixels(icon), 20); }
        else { EXPECT_EQ(glyphPixels(icon), 0); }
        DestroyIcon(icon);
    }
    // A glyph on an owner-drawn button, its fallback, or nothing.
    g_IconFont = CreateFontIfInstalled(24, FW_NORMAL, L"Segoe MDL2 Assets");
    ASSERT_NE(g_IconFont, nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.hDC = dc;
    item.rcItem = {0, 0, 32, 32};
    // The font has U+E823 and U+E8CB but not U+EC8F. The result says whether something was drawn:
    // a missing glyph falls back to the third argument, and it is false when that is 0 or missing
    // as well. Glyph 0 draws nothing even with a usable fallback.
    EXPECT_TRUE(DrawGlyphText(&item, 0xE823, 0));
    EXPECT_TRUE(DrawGlyphText(&item, 0xEC8F, 0xE8CB)) << "the fallback";
    EXPECT_FALSE(DrawGlyphText(&item, 0xEC8F, 0)) << "missing, no fallback";
    EXPECT_FALSE(DrawGlyphText(&item, 0xEC8F, 0xEC8F));
    EXPECT_FALSE(DrawGlyphText(&item, 0, 0xE823));
    // In the dark look the glyph is white on a dark face, and takes the
    // button-text colour on a face the theme left light.
    struct FaceRow {
        bool dark;
        COLORREF face, glyph;
    };
    const FaceRow faces[] = {{true, RGB(32, 32, 32), RGB(255, 255, 255)},
                             {true, RGB(240, 240, 240), GetSysColor(COLOR_BTNTEXT)},
                             {false, RGB(240, 240, 240), GetSysColor(COLOR_BTNTEXT)}};
    for (const FaceRow& f : faces) {
        SCOPED_TRACE(testing::Message() << f.dark << " " << std::hex << f.face);
        g_DarkMode = f.dark;
        HBRUSH brush = CreateSolidBrush(f.face);
        // DrawGlyphText is not told the face's colour, so the face has to be in the DC before the
        // call.
        FillRect(dc, &item.rcItem, brush);
        DeleteObject(brush);
        ASSERT_TRUE(DrawGlyphText(&item, 0xE823, 0));
        int glyphColoured = 0, other = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                COLORREF p = GetPixel(dc, x, y);
                if (p == f.face) continue;
                (p == f.glyph ? glyphColoured : other)++;
            }
        // Smoothed edges have mixed colours and count as other; more than 10 pixels in the exact
        // glyph colour are enough.
        EXPECT_GT(glyphColoured, 10) << "other pixels " << other;
    }
    g_DarkMode = false;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // The font is deleted and the global cleared together, so later drawing cannot pick up a dead
    // handle.
    DeleteObject(g_IconFont);
    g_IconFont = nullptr;
    // An explicit background is opaque everywhere.
    HICON opaque = SettingsPageGlyph(0, 0xFFFFFF, 0xFF202020);
    EXPECT_EQ(glyphPixels(opaque), GetSystemMetrics(SM_CXICON) * GetSystemMetrics(SM_CYICON));
    DestroyIcon(opaque);
    RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
    g_Windows11State = -1;
}

// ---- The frame menu.

TEST(LookTables, FrameMenuItemsPerWindowKind) {
    struct Row {
        const char* name;
        bool separate, simple, locked, sheetDialog, noActivate;
        FrameMenuItems expected;
    };
    // Each special row changes one thing. Simple takes away Settings and Close, locked greys Move,
    // an open sheet dialog greys Settings, and a window without activation loses the mention of
    // Alt+F4. The flags of an item that is absent still have a value.
    const Row rows[] = {
        {"dialog", false, false, false, false, false, {true, true, false, true, true, true}},
        {"separate", true, false, false, false, false, {true, true, true, true, true, true}},
        {"separate simple", true, true, false, false, false, {true, true, false, true, false, true}},
        {"separate locked", true, false, true, false, false, {true, false, true, true, true, true}},
        {"separate, sheet dialog open", true, false, false, true, false, {true, true, true, false, true, true}},
        {"no activation", false, false, false, false, true, {true, true, false, true, true, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameMenuItems got = ChooseFrameMenuItems(r.separate, r.simple, r.locked, r.sheetDialog, r.noActivate);
        EXPECT_EQ(got.move, r.expected.move);
        EXPECT_EQ(got.moveEnabled, r.expected.moveEnabled);
        EXPECT_EQ(got.settings, r.expected.settings);
        // Without a Settings item it makes no difference whether it would be enabled, so that flag
        // is compared only when the item is there.
        if (got.settings) { EXPECT_EQ(got.settingsEnabled, r.expected.settingsEnabled); }
        EXPECT_EQ(got.close, r.expected.close);
        EXPECT_EQ(got.closeWithAltF4, r.expected.closeWithAltF4);
    }
}

// Reads the open popup menu from another thread of this process and closes it.
struct MenuSeen {
    std::vector<std::wstring> items;
    std::vector<UINT> ids;
    RECT rect = {};
    // Stays false when no menu appeared in time, which sets that case apart from a menu without
    // items.
    bool opened = false;
};
// A visible popup menu window of this process; null when none.
HWND VisibleMenuWindow() {
    struct Search {
        HWND found;
    } search = {nullptr};
    EnumWindows([](HWND w, LPARAM l) {
        wchar_t name[16] = L"";
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        GetClassNameW(w, name, 16);
        // #32768 is the system's class for popup menus. The process id is compared too, so that a
        // menu open in another program is not read and closed.
        if (pid != GetCurrentProcessId() || wcscmp(name, L"#32768") != 0 || !IsWindowVisible(w)) return TRUE;
        reinterpret_cast<Search*>(l)->found = w;
        return FALSE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// An open menu keeps the test's thread in a modal loop, so a second thread has to find the menu,
// read it and close it. The caller reads the result only after join. If no menu opens within five
// seconds, the thread ends and leaves the result empty.
std::thread WatchMenu(MenuSeen* seen) {
    return std::thread([seen] {
        HWND menuWindow = nullptr;
        e2e::WaitUntil([&] { return (menuWindow = VisibleMenuWindow()) != nullptr; }, 5000);
        if (!menuWindow) return;
        seen->opened = true;
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        GetWindowRect(menuWindow, &seen->rect);
        // A null menu handle leaves the lists empty; the rectangle has been taken by then.
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t text[MAX_PATH] = L"";
            GetMenuStringW(menu, static_cast<UINT>(i), text, MAX_PATH, MF_BYPOSITION);
            seen->items.push_back(text);
            seen->ids.push_back(GetMenuItemID(menu, i));
        }
        // Escape closes the menu. Without it the SendMessageW in the test would not return, and
        // the test would hang before its join.
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(menuWindow, WM_KEYUP, VK_ESCAPE, 0);
    });
}

TEST_F(LookTest, AltSpaceOpensTheFrameMenuAtTheClientCorner) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    MenuSeen seen;
    // Started before the command, because SendMessageW comes back only after the menu has been
    // closed.
    std::thread watcher = WatchMenu(&seen);
    SendMessageW(dialog_, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    watcher.join();
    ASSERT_TRUE(seen.opened);
    // Move and Close. The host is an ordinary dialog, and the item for settings belongs to
    // separate windows.
    ASSERT_EQ(seen.ids.size(), 2u);
    EXPECT_EQ(seen.ids[0], 40003u);
    EXPECT_EQ(seen.ids[1], 40026u);
    EXPECT_EQ(seen.items[0], L"&Move");
    ShortcutSlot altF4 = {};
    altF4.flags = SHORTCUT_ALT;
    altF4.vk = VK_F4;
    wchar_t name[MAX_PATH] = L"";
    FormatShortcutName(&altF4, name, MAX_PATH);
    EXPECT_EQ(seen.items[1], std::wstring(L"&Close\t") + name);
    POINT corner = {0, 0};
    ClientToScreen(dialog_, &corner);
    // The menu's corner has to meet the client area's exactly, so a menu shifted to stay on the
    // screen would fail; the dialog's place leaves room for it.
    EXPECT_EQ(seen.rect.left, corner.x);
    EXPECT_EQ(seen.rect.top, corner.y);

    // A window that is never activated shows Close without Alt+F4.
    SetWindowLongW(dialog_, GWL_EXSTYLE, GetWindowLongW(dialog_, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
    MenuSeen plain;
    std::thread plainWatcher = WatchMenu(&plain);
    SendMessageW(dialog_, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    plainWatcher.join();
    ASSERT_EQ(plain.items.size(), 2u);
    EXPECT_EQ(plain.items[1], L"&Close");
    // The style is taken off again so that the steps below work on an ordinary dialog.
    SetWindowLongW(dialog_, GWL_EXSTYLE, GetWindowLongW(dialog_, GWL_EXSTYLE) & ~WS_EX_NOACTIVATE);

    // Nothing opens while a move runs, nor for other menu keys.
    g_MovingWindow = dialog_;
    MenuSeen none;
    // Looks after 800 ms for a menu that must not be there. If one has opened anyway, Escape
    // closes it, so the test fails instead of hanging in SendMessageW.
    std::thread idle = std::thread([&] {
        Sleep(800);
        if (HWND menu = VisibleMenuWindow()) {
            none.opened = true;
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    });
    SendMessageW(dialog_, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    idle.join();
    EXPECT_FALSE(none.opened);
    g_MovingWindow = nullptr;

    // Close asks the window to close with wParam 2.
    SendMessageW(dialog_, WM_COMMAND, 40026, 0);
    // Lets a posted close request arrive before the log is read.
    Pump(100);
    EXPECT_EQ(g_Log.closeWParam, 2);
}

// A right-click on the caption of a window on a monitor above the primary
// one (negative coordinates) opens the frame menu; (-1, -1), a keyboard
// request, is left to the system.
TEST_F(LookTest, CaptionRightClickAboveThePrimaryMonitorOpensTheFrameMenu) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    // A window can be placed at negative coordinates without a second monitor, which is enough for
    // this test.
    SetWindowPos(dialog_, nullptr, 100, -500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Four pixels above the client area, so on the caption. The check after the conversion makes
    // sure that the screen position is negative.
    POINT caption = {10, -4};
    ClientToScreen(dialog_, &caption);
    ASSERT_LT(caption.y, 0);
    MenuSeen seen;
    std::thread watcher = WatchMenu(&seen);
    // MAKELPARAM keeps the low 16 bits of each value. The receiver has to read them as signed:
    // -400 travels as 0xFE70, which would be 65136 if taken as unsigned.
    SendMessageW(dialog_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog_), MAKELPARAM(caption.x, caption.y));
    watcher.join();
    ASSERT_TRUE(seen.opened);
    ASSERT_FALSE(seen.ids.empty());
    EXPECT_EQ(seen.ids[0], 40003u);
}

HHOOK g_MouseHook = nullptr;
// The time of the first press since the last reset; 0 stands for none. It is atomic because the
// hook's thread writes it and the test's thread waits for it.
std::atomic<ULONGLONG> g_PressTick{0};
// Notes the first press and passes the event on in either case, so the mouse goes on working while
// the hook is in place.
LRESULT CALLBACK LowLevelMouse(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == WM_LBUTTONDOWN && g_PressTick == 0) g_PressTick = GetTickCount64();
    return CallNextHookEx(g_MouseHook, code, wParam, lParam);
}

TEST_F(LookTest, MovePressesThePrimaryButtonAfterAPause) {
    Apply({"light", false, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    // Paused: the system's own keyboard move.
    g_PauseFlags = 1;
    // While paused the command turns into SC_MOVE. HostProc counts it and goes no further.
    SendMessageW(dialog_, WM_COMMAND, 40003, 0);
    EXPECT_EQ(g_Log.sysMoves, 1);
    g_PauseFlags = 0;

    std::atomic<bool> ready{false};
    std::atomic<DWORD> hookThread{0};
    // Windows calls a low-level hook through the message loop of the thread that installed it.
    // With a thread of its own, the hook answers even while the test's thread is waiting;
    // otherwise mouse input would be held up.
    std::thread hooker([&] {
        hookThread = GetCurrentThreadId();
        g_MouseHook = SetWindowsHookExW(WH_MOUSE_LL, LowLevelMouse, GetModuleHandleW(nullptr), 0);
        ready = true;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        UnhookWindowsHookEx(g_MouseHook);
    });
    e2e::WaitUntil([&] { return ready.load(); }, 5000);
    // The pointer on the client area: the caption comes to it.
    RECT client = ChildRect(dialog_, IDOK);
    POINT point = {client.left - 60, client.top - 30};
    ClientToScreen(dialog_, &point);
    SetCursorPos(point.x, point.y);
    Pump(100);
    // Cleared after the pointer has been placed and just before the command, so an earlier click
    // is not taken for the program's press.
    g_PressTick = 0;
    ULONGLONG start = GetTickCount64();
    SendMessageW(dialog_, WM_COMMAND, 40003, 0);
    e2e::WaitUntil([&] { return g_PressTick != 0; }, 30000);
    ULONGLONG pressed = g_PressTick;
    // Let the press go so nothing drags afterwards.
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof(up));
    g_HeldMouseButtons = 0;
    Pump(300);
    // WM_QUIT ends the GetMessageW loop, after which the thread removes its own hook. The join
    // makes sure that this has happened before the test goes on.
    PostThreadMessageW(hookThread, WM_QUIT, 0, 0);
    hooker.join();
    ASSERT_NE(pressed, 0u) << "one primary press";
    // Stamped before the command: a loaded machine only lengthens the pause.
    std::printf("pressed %llu ms after the move command\n", static_cast<unsigned long long>(pressed - start));
    EXPECT_GE(pressed - start, 750u);
    TITLEBARINFO title = {};
    title.cbSize = sizeof(title);
    GetTitleBarInfo(dialog_, &title);
    // The point is the pointer position set before the command, in screen coordinates. The caption
    // has to have moved to it, give or take a pixel.
    EXPECT_GE(point.y, title.rcTitleBar.top - 1);
    EXPECT_LE(point.y, title.rcTitleBar.bottom + 1) << "the caption lies under the pointer";
}

// ---- Rows.

TEST_F(LookTest, RowsChangeTheHeightByTheRowAndMoveUpAtTheBottom) {
    Apply({"light", false, false, 0x0A00, 0});
    // Filled here because the row functions measure the room for growing against this global.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &g_WorkArea, 0);
    dialog_ = OpenHost(902, PlainProc);
    ASSERT_NE(dialog_, nullptr);
    ShowScrollBar(dialog_, SB_VERT, FALSE);
    RECT before, after;
    GetWindowRect(dialog_, &before);
    RECT row2 = ChildRect(dialog_, 1102), row3 = ChildRect(dialog_, 1103);
    // From one row's top to the next, so it takes in the gap between the rows as well as the
    // control.
    int rowHeight = row3.top - row2.top;
    CollapseDialogRow(dialog_, 1102, true, false, 0);
    Pump(50);
    GetWindowRect(dialog_, &after);
    EXPECT_EQ((before.bottom - before.top) - (after.bottom - after.top), rowHeight);
    EXPECT_EQ(ChildRect(dialog_, 1103).top, row2.top) << "the next row moved up";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, 1102)));
    ExpandDialogRow(dialog_, 1102, true, false);
    Pump(50);
    RECT expanded;
    GetWindowRect(dialog_, &expanded);
    int controlHeight = row2.bottom - row2.top;
    // Collapsing takes off the distance from row to row, expanding adds the control's height
    // alone. With tops at 30 and 52 and a height of 14, the window loses 22 and gains 14.
    EXPECT_EQ((expanded.bottom - expanded.top) - (after.bottom - after.top), controlHeight);

    // At the work area's bottom the window moves up instead of growing past it.
    CollapseDialogRow(dialog_, 1103, true, false, 0);
    RECT collapsed;
    GetWindowRect(dialog_, &collapsed);
    int height = collapsed.bottom - collapsed.top;
    // Places the bottom edge exactly on the work area's bottom, so the next expansion has no room
    // below.
    SetWindowPos(dialog_, nullptr, collapsed.left, g_WorkArea.bottom - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(dialog_, &collapsed);
    ExpandDialogRow(dialog_, 1103, true, false);
    Pump(50);
    RECT moved;
    GetWindowRect(dialog_, &moved);
    EXPECT_EQ(moved.bottom, g_WorkArea.bottom + g_FrameInset);
    // Taller by the control's height and higher up by the same amount: the bottom edge stays where
    // it was.
    EXPECT_EQ(moved.bottom - moved.top, collapsed.bottom - collapsed.top + controlHeight);
    EXPECT_EQ(moved.top, collapsed.top - controlHeight) << "moved up by the row";
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    GetScrollInfo(dialog_, SB_VERT, &info);
    EXPECT_EQ(info.nPage, 0u) << "no scroll bar while it fits";

    // A scrolled page: the range shrinks by the row and the position follows.
    SCROLLINFO scroll = {sizeof(scroll), SIF_ALL, 0, 300, 100, 200, 0};
    // A range of 0 to 300 with a page of 100 and position 200, which is the very end.
    SetScrollInfo(dialog_, SB_VERT, &scroll, FALSE);
    CollapseDialogRow(dialog_, 1104, false, true, 0);
    SCROLLINFO now = {};
    now.cbSize = sizeof(now);
    now.fMask = SIF_ALL;
    GetScrollInfo(dialog_, SB_VERT, &now);
    // With rows 22 apart the range ends at 278 and the position becomes 178. Left at 200, the view
    // would reach past the new end.
    EXPECT_EQ(now.nMax, 300 - rowHeight);
    EXPECT_EQ(now.nPos, now.nMax - 100) << "the position moved back to the new end";
}


// ---- The dark scroll bars: comctl32's import of the theme library's ordinal
// 49 goes to ScrollBarThemeHook. Wine's comctl32 imports the theme library by
// name, so modules of our own stand in for it: one importing the ordinal
// through the ordinary import table, one through the delay-load table (as
// comctl32 does on Windows 10 and 11).

struct ThemeCall {
    HWND window;
    std::wstring classList;
    int count = 0;
};
ThemeCall g_ThemeCall;

// Stands in for the theme library's function. The odd return value is easy to recognise, so the
// test can tell that the hook passes the result through. A null class list is stored as an empty
// string, because a std::wstring cannot be built from null.
HANDLE WINAPI RecordThemeCall(HWND window, LPCWSTR classList) {
    g_ThemeCall.window = window;
    g_ThemeCall.classList = classList ? classList : L"";
    ++g_ThemeCall.count;
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4949));
}

TEST(DarkScrollBars, ThePatchReachesPlainAndDelayLoadedImports) {
    const struct {
        const wchar_t* module;
        const wchar_t* classList;
        // For a scroll bar the hook is expected to drop the window and ask for
        // Explorer::ScrollBar; for another class both arguments go through unchanged.
        bool ownWindow;   // the call keeps its window
        const wchar_t* reached;
    } cases[] = {
        {L"tqthemeplain.dll", L"ScrollBar", false, L"Explorer::ScrollBar"},
        {L"tqthemedelay.dll", L"ScrollBar", false, L"Explorer::ScrollBar"},
        {L"tqthemedelay.dll", L"Edit", true, L"Edit"},
    };
    UxOpenNcThemeDataFn saved = g_UxOpenNcThemeData;
    // ScrollBarThemeHook forwards through this pointer, so the recorder sees what the hook makes
    // of a call.
    g_UxOpenNcThemeData = RecordThemeCall;
    HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const auto& row : cases) {
        SCOPED_TRACE(Narrow(std::wstring(row.module) + L" " + row.classList));
        HMODULE module = LoadLibraryW(e2e::BinPath(row.module).c_str());
        ASSERT_NE(module, nullptr);
        typedef HANDLE(WINAPI * CallFn)(HWND, LPCWSTR);
        // The address goes through a plain function pointer type first, which compilers accept
        // without warning about mismatched signatures.
        auto call = reinterpret_cast<CallFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "CallThemeOrdinal49")));
        ASSERT_NE(call, nullptr);
        // Tried while the module is still unpatched. The result is the number of entries replaced,
        // so a wrong ordinal gives 0 and the right one exactly 1.
        EXPECT_EQ(PatchImportByOrdinal(module, "UxTheme.dll", 50, reinterpret_cast<const void*>(&ScrollBarThemeHook)), 0)
            << "another ordinal is not touched";
        ASSERT_EQ(PatchImportByOrdinal(module, "UxTheme.dll", 49, reinterpret_cast<const void*>(&ScrollBarThemeHook)), 1);
        g_ThemeCall = {};
        EXPECT_EQ(call(window, row.classList), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4949)));
        EXPECT_EQ(g_ThemeCall.count, 1);
        EXPECT_EQ(g_ThemeCall.window, row.ownWindow ? window : nullptr);
        EXPECT_EQ(g_ThemeCall.classList, row.reached);
        // The delay-loading module occurs in two rows. Unloading it lets the second one start with
        // a new import table.
        FreeLibrary(module);
    }
    DestroyWindow(window);
    g_UxOpenNcThemeData = saved;
    EXPECT_EQ(PatchImportByOrdinal(nullptr, "uxtheme.dll", 49, reinterpret_cast<const void*>(&ScrollBarThemeHook)), 0);
}


// ---- The edit boxes' auto-suggest drop-down: the hook finds it by its title
// and class name, and in the dark look its rows are drawn dark.
TEST(DarkAutoSuggest, TheDropDownIsFoundAndItsSelectedRowDrawnDark) {
    WNDCLASSW windowClass = {};
    // A window class of our own under the drop-down's name. The hook goes by names, so no real
    // auto-suggest list is needed.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Auto-Suggest Dropdown";
    RegisterClassW(&windowClass);
    // Limited to this thread and in place before the windows are created, since the hook
    // recognises a drop-down at its creation.
    g_AutoSuggestHook = SetWindowsHookExW(WH_CBT, AutoSuggestCbtHookProc, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_AutoSuggestHook, nullptr);
    const struct {
        const wchar_t* title;
        bool subclassed;
    } rows[] = {{L"Internet Explorer", true}, {L"Other", false}};
    HWND dropDown = nullptr;
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.title));
        HWND window = CreateWindowExW(0, L"Auto-Suggest Dropdown", row.title, WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(HasSubclass(window, AutoSuggestDarkSubclassProc, 0), row.subclassed);
        if (row.subclassed) dropDown = window;
        else DestroyWindow(window);
    }
    // The subclass installed by the hook stays on the drop-down; the hook itself is not needed for
    // the drawing below.
    UnhookWindowsHookEx(g_AutoSuggestHook);
    g_AutoSuggestHook = nullptr;
    ASSERT_NE(dropDown, nullptr);

    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_OWNERDATA, 0, 0, 200, 100, dropDown,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    // A row that is not selected has to show this colour, so it is given to the list before the
    // drawing.
    SendMessageW(list, LVM_SETBKCOLOR, 0, kDarkListBackground);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 20);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const struct {
        UINT state;
        COLORREF fill;
    } states[] = {{ODS_SELECTED, 0x4D4D4D}, {0, kDarkListBackground}};
    g_DarkMode = true;
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_LISTVIEW;
        item.hwndItem = list;
        item.hDC = dc;
        item.itemState = state.state;
        item.rcItem = {0, 0, 200, 20};
        // An owner-drawn list sends WM_DRAWITEM to its parent. That is why the message goes to the
        // drop-down, where the dark subclass sits, while the item names the list. The 1 says that
        // the row was drawn.
        EXPECT_EQ(SendMessageW(dropDown, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item)), 1);
        EXPECT_EQ(GetPixel(dc, 190, 10), state.fill);
    }
    g_DarkMode = false;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Takes the list along, which is its child.
    DestroyWindow(dropDown);
}

// The owner-drawn combo boxes' hover transitions keep a record each in a
// table of 100: with all taken, the next combo box is still painted as the
// others are, only without a record; when one of the others goes, its record
// is freed, and the next paint of the waiting one takes it.
TEST_F(LookTest, TheHundredAndFirstComboPaintsWithoutARecordUntilOneIsFree) {
    Apply({"win10", false, false, 0x0A00, 0});
    // The records belong to the transitions, so the visual style is taken as active whatever the
    // machine has.
    g_ThemeActiveOverride = 1;
    auto taken = [] {
        int count = 0;
        for (const ComboAnimationRecord* slot : g_ComboAnimations) count += slot != nullptr;
        return count;
    };
    auto recorded = [](HWND combo) {
        for (const ComboAnimationRecord* slot : g_ComboAnimations)
            if (slot && slot->combo == combo) return true;
        return false;
    };
    // The counts below are exact, so a combo box left over from another test would spoil them.
    ASSERT_EQ(taken(), 0) << "no combo box of another test is alive";
    HWND host = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"", WS_POPUP | WS_VISIBLE, 40, 40, 620, 300, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    std::vector<HWND> combos;
    // The comparison includes the limit, so one combo box more is made than the table has room
    // for.
    for (int i = 0; i <= kComboAnimationSlots; ++i) {
        const int id = 2000 + i;
        // Ten to a line, 61 pixels apart and 26 down, so none covers another: number 57 stands at
        // (427, 130), and the last one at (0, 260) still fits into the host.
        HWND combo = CreateWindowExW(0, WC_COMBOBOXW, L"",
                                     WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                                     (i % 10) * 61, (i / 10) * 26, 60, 200, host,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ASSERT_NE(combo, nullptr);
        SetWindowSubclass(combo, ThemedComboSubclassProc, static_cast<UINT_PTR>(id), 0);
        // A record is taken at the first paint. Painting at once makes the boxes take theirs in
        // order of creation, so the last is the one left without.
        RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        combos.push_back(combo);
    }
    HWND last = combos.back();
    EXPECT_EQ(taken(), kComboAnimationSlots);
    EXPECT_FALSE(recorded(last));
    // Painted all the same: its field as another's, pixel for pixel.
    auto field = [](HWND combo) {
        std::vector<COLORREF> pixels;
        HDC screen = GetDC(nullptr);
        POINT origin = {0, 0};
        ClientToScreen(combo, &origin);
        // Twelve points from x 2 to 46, at one height. The boxes are empty, so no text gets in the
        // way of the comparison.
        for (int x = 2; x < 50; x += 4) pixels.push_back(GetPixel(screen, origin.x + x, origin.y + 6));
        ReleaseDC(nullptr, screen);
        return pixels;
    };
    EXPECT_EQ(field(last), field(combos[1]));

    DestroyWindow(combos[0]);
    EXPECT_EQ(taken(), kComboAnimationSlots - 1) << "the gone combo's record is freed";
    // A freed record is not handed on by itself; the waiting combo box takes it when it paints
    // again.
    RedrawWindow(last, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(recorded(last));
    EXPECT_EQ(taken(), kComboAnimationSlots);
    // The combo boxes are destroyed with their host, and each has to give its record back, which
    // the next count checks.
    DestroyWindow(host);
    EXPECT_EQ(taken(), 0);
    g_ThemeActiveOverride = -1;
}

// Statics that draw a line, a frame or a filled rectangle hold no text: the
// dark look leaves their drawing to the system, which draws them visible on
// the dark background; the text painter filled them with it.
TEST_F(LookTest, LineAndFrameStaticsKeepTheirDrawingInTheDarkLook) {
    Apply({"dark", true, false, 0x0A00, 0});
    dialog_ = OpenHost();
    ASSERT_NE(dialog_, nullptr);
    const struct {
        const char* what;
        LONG type;
    } rows[] = {{"gray rectangle", SS_GRAYRECT}, {"black frame", SS_BLACKFRAME},
                {"white frame", SS_WHITEFRAME}, {"etched line", SS_ETCHEDHORZ}};
    int top = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row in a place of its own: what an earlier row drew is not
        // taken for this one's drawing.
        HWND line = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | row.type, 10, top, 120, 12, dialog_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1253)), nullptr, nullptr);
        ASSERT_NE(line, nullptr);
        // The static is created after the dialog was themed, so it has to be themed by hand.
        ThemeChildWindowProc(line, 0x101);   // as the dark look themes a page's controls
        RedrawWindow(line, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        Pump(100);
        RECT rect = {};
        // The whole window is measured, not just the client area, because a frame may be drawn
        // outside it. RDW_FRAME above has that part redrawn as well.
        GetWindowRect(line, &rect);
        int drawn = 0;
        HDC screen = GetDC(nullptr);
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) drawn += GetPixel(screen, x, y) != kDarkBackground;
        ReleaseDC(nullptr, screen);
        // One differing pixel is enough. The failure this guards against is 120 by 12 pixels in
        // nothing but the background colour.
        EXPECT_GT(drawn, 0) << "all of it the dark background";
        DestroyWindow(line);
        // Statics 12 high at steps of 16 leave four pixels between two places.
        top += 16;
    }
}

}  // namespace
