// The shared handling of scrolling pages inside the test process: a focused
// control scrolled into view (never past the range), the strength labels of
// the trackbars, and the wheel's answer on a page that fits.
#include "settingsui/settingsui_internal.h"
#include "frame/look/ui.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <string>

namespace {

INT_PTR CALLBACK ScrollingPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (HandleScrollablePageMessage(page, message, wParam, lParam, &answer)) return answer;
    return message == WM_INITDIALOG;
}

struct ScrollingPage {
    HWND page = nullptr;
    explicit ScrollingPage(bool scrolls) {
        struct {
            DLGTEMPLATE head;
            WORD menu, windowClass, title;
        } blank = {};
        blank.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        page = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.head, nullptr, ScrollingPageProc, 0);
        // In a corner, away from the windows that end-to-end tests photograph.
        SetWindowPos(page, nullptr, 960, 780, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client;
        GetClientRect(page, &client);
        height = client.bottom;
        if (scrolls) {
            SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 500, static_cast<UINT>(height), 0, 0};
            SetScrollInfo(page, SB_VERT, &info, TRUE);
            ShowScrollBar(page, SB_VERT, TRUE);
        }
    }
    ~ScrollingPage() { DestroyWindow(page); }
    HWND Add(const wchar_t* cls, int id, int y, int h, DWORD style = 0) const {
        return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 10, y, 120, h, page,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    int Position() const { return GetScrollPos(page, SB_VERT); }
    // The control's top and bottom in the page's client coordinates.
    std::pair<int, int> Place(HWND control) const {
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
        return {rect.top, rect.bottom};
    }
    int height = 0;
};

std::wstring Text(HWND window) {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

}  // namespace

TEST(PageScrolling, FocusedControlScrollsIntoViewWithinTheRange) {
    ScrollingPage page(true);
    ASSERT_GT(page.height, 60);
    HWND below = page.Add(L"Button", 1114, 300, 25);
    HWND last = page.Add(L"Button", 1125, 480, 25);
    HWND visible = page.Add(L"Button", 1126, 10, 25);
    EXPECT_FALSE(ScrollControlIntoView(visible));
    // The focus notification of the Add button brings it up to the bottom edge.
    LRESULT answer = 0;
    EXPECT_FALSE(HandleScrollablePageMessage(page.page, WM_COMMAND, MAKEWPARAM(1114, BN_SETFOCUS),
                                             reinterpret_cast<LPARAM>(below), &answer));
    EXPECT_EQ(325 - page.height, page.Position());
    EXPECT_EQ(page.height, page.Place(below).second);
    EXPECT_FALSE(ScrollControlIntoView(below));
    // Back above the top edge: its top meets it.
    EXPECT_TRUE(ScrollControlIntoView(visible));
    EXPECT_EQ(10, page.Position());
    EXPECT_EQ(0, page.Place(visible).first);
    // The last control would need 505 - height; the range ends at 500 - height.
    EXPECT_TRUE(ScrollControlIntoView(last));
    EXPECT_EQ(500 - page.height, page.Position());
    EXPECT_EQ(480 - (500 - page.height), page.Place(last).first);

    ScrollingPage fits(false);
    HWND out = fits.Add(L"Button", 1114, 300, 25);
    EXPECT_FALSE(ScrollControlIntoView(out));
    EXPECT_EQ(300, fits.Place(out).first);
    // The wheel on a page that fits is answered with 0 and scrolls nothing.
    EXPECT_TRUE(HandleScrollablePageMessage(fits.page, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0, &answer));
    EXPECT_EQ(TRUE, answer);
    EXPECT_EQ(0, GetWindowLongPtrW(fits.page, DWLP_MSGRESULT));
    EXPECT_EQ(300, fits.Place(out).first);
}

TEST(PageScrolling, StrengthTrackbarsShowTheirValueInTheirLabel) {
    ScrollingPage page(false);
    HWND strong = page.Add(TRACKBAR_CLASSW, 1101, 10, 30);
    HWND label = page.Add(L"Static", 1187, 45, 20);
    HWND other = page.Add(TRACKBAR_CLASSW, 1103, 70, 30);
    HWND unlabelled = page.Add(TRACKBAR_CLASSW, 1102, 110, 30);
    for (HWND trackbar : {strong, other, unlabelled}) SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(-10, 10));
    const struct {
        HWND trackbar;
        int position;
        int code;
        int percent;   // 1000: the label keeps its text
    } cases[] = {
        {strong, 7, TB_THUMBTRACK, 70},   {strong, -10, TB_ENDTRACK, -100}, {strong, 0, TB_THUMBPOSITION, 0},
        {strong, 5, TB_LINEUP, 1000},     {other, 3, TB_THUMBTRACK, 1000},  {unlabelled, 4, TB_THUMBTRACK, 1000},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << GetDlgCtrlID(row.trackbar) << " " << row.position << " " << row.code);
        SetWindowTextW(label, L"unchanged");
        SendMessageW(row.trackbar, TBM_SETPOS, TRUE, row.position);
        LRESULT answer = 0;
        EXPECT_FALSE(HandleScrollablePageMessage(page.page, WM_HSCROLL, static_cast<WPARAM>(row.code),
                                                 reinterpret_cast<LPARAM>(row.trackbar), &answer));
        wchar_t expected[MAX_PATH] = L"unchanged";
        if (row.percent != 1000) {
            ASSERT_EQ(0, FormatLocalePercent(row.percent, expected, true));
        }
        EXPECT_EQ(std::wstring(expected), Text(label));
    }
    // Seventy per cent carries its plus sign.
    SendMessageW(strong, TBM_SETPOS, TRUE, 7);
    LRESULT answer = 0;
    HandleScrollablePageMessage(page.page, WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(strong), &answer);
    EXPECT_NE(std::wstring::npos, Text(label).find(L"+70"));
}

// A page whose control reaches below its client area gets a scroll range
// down to that control's bottom, with its scroll bar; a range that already
// reaches it, or a control inside the page, changes nothing.
TEST(PageScrolling, ScrollRangeIsExtendedToAControlBelow) {
    const struct {
        bool scrolls;   // the page has its range of 500 already
        int top;        // the control's top (25 high)
        bool extended;
        int maximum;    // the range's end afterwards
    } cases[] = {
        {false, 300, true, 325}, {false, 20, false, 0}, {true, 600, true, 625}, {true, 300, false, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.scrolls ? "scrolling" : "fitting") << " page, control at " << c.top);
        ScrollingPage page(c.scrolls);
        HWND control = page.Add(L"Button", 1127, c.top, 25);
        EXPECT_EQ(c.extended, ExtendScrollRangeTo(page.page, control));
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        GetScrollInfo(page.page, SB_VERT, &info);
        EXPECT_EQ(c.maximum, info.nMax);
        if (c.extended) {
            EXPECT_EQ(static_cast<UINT>(page.height), info.nPage);
            SCROLLBARINFO bar = {sizeof(bar)};
            ASSERT_TRUE(GetScrollBarInfo(page.page, OBJID_VSCROLL, &bar));
            EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) << "the scroll bar shows";
        }
    }
}

// The editor's groups: the page's range follows the lowest of the controls
// (hidden ones too), made when they reach below it, ended there when a range
// reaches further; when they fit, the page goes back to its top and loses
// its range and scroll bar.
TEST(PageScrolling, ScrollRangeFollowsTheLowestControl) {
    const struct {
        bool scrolls;     // the page has its range of 500 already, scrolled to 40
        int tops[2];      // the two controls' tops (25 high; the second hidden)
        bool range;       // a range afterwards
        int maximum;
    } cases[] = {
        {false, {20, 400}, true, 425}, {true, {20, 300}, true, 325}, {true, {20, 60}, false, 0},
        {false, {20, 60}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.scrolls ? "scrolling" : "fitting") << " page, lowest at " << c.tops[1]);
        ScrollingPage page(c.scrolls);
        page.Add(L"Button", 1131, c.tops[0], 25);
        HWND hidden = page.Add(L"Button", 1110, c.tops[1], 25);
        ShowWindow(hidden, SW_HIDE);
        if (c.scrolls) {
            SendMessageW(page.page, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 0);
            ASSERT_EQ(40, page.Position());
            ASSERT_EQ(c.tops[0] - 40, page.Place(GetDlgItem(page.page, 1131)).first);
        }
        const int ids[] = {1131, 1110};
        FollowScrollBottom(page.page, ids, 2);
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        GetScrollInfo(page.page, SB_VERT, &info);
        EXPECT_EQ(c.range, info.nPage > 0);
        EXPECT_EQ(c.maximum, info.nMax);
        SCROLLBARINFO bar = {sizeof(bar)};
        ASSERT_TRUE(GetScrollBarInfo(page.page, OBJID_VSCROLL, &bar));
        EXPECT_EQ(c.range, !(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE)) << "the scroll bar shows with a range";
        if (!c.range) {
            EXPECT_EQ(0, info.nPos) << "back at the top";
            EXPECT_EQ(c.tops[0], page.Place(GetDlgItem(page.page, 1131)).first);
        }
    }
}
