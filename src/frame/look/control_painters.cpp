// Painters of the controls a visual style alone cannot draw dark: tab
// controls (and the settings sheet's owner-drawn vertical tabs in every look),
// check boxes and radio buttons, group boxes, text statics, list views with
// headers and up-down controls. Each paints into a memory bitmap on the
// parent's control-colour brush and copies only the update rectangle.
// The system bitmaps (the check box sizes) need this before windows.h.
#define OEMRESOURCE
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>
#include <cwchar>

// Index of the tab under the mouse, or -1 for none. SetHotTab writes it and PaintTabs compares it
// with each tab's index. It is one value for the process, not one per control, so it has to go
// back to -1 when the mouse leaves or the control is disabled or destroyed.
int g_HotTabIndex = -1;

namespace {

// One double-buffered paint of a control.
struct Painter {
    HWND window = nullptr;
    // The device context from BeginPaint. It is valid until EndPaint, and nothing is drawn on it
    // before EndPainter copies the finished bitmap.
    HDC screen = nullptr;
    PAINTSTRUCT ps = {};
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // What the memory DC held before. It has to be selected back before the bitmap can be deleted.
    HGDIOBJ oldBitmap = nullptr;
    // Set only when the font came from GetUiFont, in which case EndPainter deletes it. A font from
    // g_DialogFont or from the control is borrowed and leaves this null.
    HFONT ownFont = nullptr;
    HGDIOBJ oldFont = nullptr;
    RECT client = {};
    // The parent's brush, borrowed and not deleted here. It may be null, so users need a system
    // colour to fall back on.
    HBRUSH background = nullptr;
};

// The parent gets the memory DC with the message, so text colours it sets there also apply to the
// later drawing. The brush stays the parent's property; the result is null without a parent or
// when the parent gives no brush.
HBRUSH ParentBrush(HWND window, HDC dc) {
    HWND parent = GetParent(window);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(
                                SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(window)))
                          : nullptr;
    return brush;
}

// On true the caller must finish with EndPainter. On false the memory DC and the BeginPaint are
// already released, so EndPainter must not be called.
bool BeginPainter(HWND window, Painter& p) {
    p.window = window;
    p.screen = BeginPaint(window, &p.ps);
    if (!p.screen) return false;
    GetClientRect(window, &p.client);
    p.dc = CreateCompatibleDC(p.screen);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // one compatible with it would be monochrome too. Each side is at least 1, so an empty client
    // still gets a bitmap in the screen's format.
    p.bitmap = p.dc ? CreateCompatibleBitmap(p.screen, p.client.right > 0 ? p.client.right : 1,
                                             p.client.bottom > 0 ? p.client.bottom : 1)
                    : nullptr;
    if (!p.bitmap) {
        if (p.dc) DeleteDC(p.dc);
        EndPaint(window, &p.ps);
        return false;
    }
    p.oldBitmap = SelectObject(p.dc, p.bitmap);
    // The memory DC takes over the mirroring of the screen DC, so that the same x means the same
    // column in both when EndPainter copies.
    if (g_RtlLayout) SetLayout(p.dc, GetLayout(p.screen));
    p.background = ParentBrush(window, p.dc);
    // Without a brush from the parent the dialog's own face shows through.
    RECT fill = p.client;
    // In a mirrored layout the fill starts at -1 instead of 0, one pixel beyond the client, so the
    // column at that edge is covered too.
    if (g_RtlLayout) fill.left -= 1;
    FillRect(p.dc, &fill, p.background ? p.background : GetSysColorBrush(COLOR_BTNFACE));
    // The shared dialog font comes first, then a new font that this paint owns, then the control's
    // own. If all three are null the DC keeps its default font and oldFont stays null.
    HFONT font = g_DialogFont;
    if (!font) font = p.ownFont = GetUiFont();
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (font) p.oldFont = SelectObject(p.dc, font);
    SetBkMode(p.dc, TRANSPARENT);
    return true;
}

// Copies the update rectangle, then takes the painter apart. The copy must come first, while the
// bitmap is still selected into the memory DC.
void EndPainter(Painter& p) {
    const RECT& r = p.ps.rcPaint;
    BitBlt(p.screen, r.left, r.top, r.right - r.left, r.bottom - r.top, p.dc, r.left, r.top, SRCCOPY);
    // A GDI object cannot be properly deleted while a DC has it selected, so the old font and
    // bitmap go back before the deletes.
    if (p.oldFont) SelectObject(p.dc, p.oldFont);
    if (p.ownFont) DeleteObject(p.ownFont);
    SelectObject(p.dc, p.oldBitmap);
    DeleteObject(p.bitmap);
    DeleteDC(p.dc);
    EndPaint(p.window, &p.ps);
}

// Only a solid brush has one colour to report. A null, hatched or pattern brush gives the
// fallback.
COLORREF BrushColor(HBRUSH brush, COLORREF fallback) {
    LOGBRUSH info = {};
    if (brush && GetObjectW(brush, sizeof(info), &info) == sizeof(info) && info.lbStyle == BS_SOLID)
        return info.lbColor;
    return fallback;
}

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FrameColor(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The corner value is the width and height of the ellipse that rounds the corners, so 2 rounds
// them by about one pixel.
void RoundFill(HDC dc, const RECT& rect, COLORREF color, int corner) {
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // A null pen leaves the right and bottom edge out: one pixel more.
    RoundRect(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1, corner, corner);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// Leaves the current position at the second point, so callers can go on with LineTo to draw a
// connected outline. As with LineTo, the end pixel itself is not drawn.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// The window answers with the bits for what is hidden now. A set UISF_HIDEACCEL means the
// underlines of access keys should not be drawn.
bool AcceleratorsHidden(HWND window) {
    return (SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
}
bool FocusHidden(HWND window) { return (SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0; }

// In a Korean user interface, text that has spaces wraps at them and not between two full-width
// characters. Text without a space keeps the normal rule, as it would otherwise have no place to
// break.
UINT KoreanBreakRule(const wchar_t* text) {
    return PRIMARYLANGID(GetThreadUILanguage()) == LANG_KOREAN && wcschr(text, L' ') ? DT_NOFULLWIDTHCHARBREAK : 0;
}

// Text in a fixed colour, through the theme where one is open.
void PainterText(HTHEME theme, int part, int state, HDC dc, const wchar_t* text, RECT* rect, UINT format,
                 COLORREF color) {
    if (theme) {
        DTTOPTS options = {};
        options.dwSize = sizeof(options);
        // DT_CALCRECT alone does not make the theme function return the measured rectangle; it
        // needs DTT_CALCRECT as well.
        options.dwFlags = DTT_TEXTCOLOR | ((format & DT_CALCRECT) ? DTT_CALCRECT : 0);
        options.crText = color;
        // If the theme cannot draw the text, control falls through to plain GDI with the same
        // format and colour, so the label does not vanish.
        if (SUCCEEDED(DrawThemeTextEx(theme, dc, part, state, text, -1, format, rect, &options))) return;
    }
    COLORREF old = SetTextColor(dc, color);
    DrawTextW(dc, text, -1, rect, format);
    SetTextColor(dc, old);
}

// Compares screen coordinates with the window's whole rectangle. It answers false when either
// position cannot be read, and does not notice another window lying on top.
bool CursorIn(HWND window) {
    POINT cursor;
    RECT rect;
    return GetCursorPos(&cursor) && GetWindowRect(window, &rect) && PtInRect(&rect, cursor);
}

// ---- Tabs.

bool TabCornerVisible(const RECT& tab, const RECT& client) {
    // The left corners are tested one pixel outside the tab, and PtInRect leaves out the right and
    // bottom edge. In a client 200 wide, a tab starting at 200 still counts through its corner at
    // 199, while one starting at 201 does not, so tabs scrolled out of view are skipped.
    const POINT corners[4] = {{tab.left - 1, tab.top}, {tab.right, tab.top}, {tab.right, tab.bottom},
                              {tab.left - 1, tab.bottom}};
    for (const POINT& corner : corners)
        if (PtInRect(&client, corner)) return true;
    return false;
}

// The three sides of a tab's outline: left, top and right (vertical tabs:
// left, bottom and top).
void OutlineTab(HDC dc, const RECT& r, bool vertical) {
    // The side that faces the page is left open: the right side for vertical tabs, the bottom for
    // horizontal ones. Each LineTo continues from where the previous call ended, so the order of
    // the calls matters.
    if (vertical) {
        Line(dc, r.right - 1, r.top, r.left, r.top);
        LineTo(dc, r.left, r.bottom - 1);
        LineTo(dc, r.right, r.bottom - 1);
    } else {
        Line(dc, r.left, r.bottom, r.left, r.top);
        LineTo(dc, r.right - 1, r.top);
        LineTo(dc, r.right - 1, r.bottom);
    }
}

// A single-line tab control shows an up-down child for scrolling when its tabs do not fit. The
// first visible one is returned, or null.
HWND VisibleUpDownChild(HWND tab) {
    for (HWND child = GetWindow(tab, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32];
        if (GetClassNameW(child, className, 32) && _wcsicmp(className, UPDOWN_CLASSW) == 0 &&
            IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

// Packs the tab into the structure of an owner-draw request, so that DrawTabItem draws the label
// in the same way for ordinary and owner-drawn controls. The rectangle is a copy and may be
// shifted from the tab's real place.
void DrawTabLabel(HWND tab, HDC dc, int index, RECT rect, UINT state, LONG style) {
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_TAB;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(tab));
    item.itemID = static_cast<UINT>(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = tab;
    item.hDC = dc;
    item.rcItem = rect;
    DrawTabItem(&item, style);
}

// Draws from back to front: page body, unselected tabs, then the selected tab, which overlaps its
// neighbours and the edge of the body. Owner-drawn controls get neither a body nor tab outlines.
void PaintTabs(HWND tab, Painter& p, LONG style) {
    HDC dc = p.dc;
    bool ownerDrawn = (style & TCS_OWNERDRAWFIXED) != 0;
    bool vertical = (style & TCS_VERTICAL) != 0;
    bool themedOr8 = LookIsWindows8() || LookIsThemed();
    TabPalette palette = ChooseTabPalette(ownerDrawn);
    int selected = TabCtrl_GetCurSel(tab);
    RECT selectedRect = {};
    // The selection is -1 when no tab is selected; then the body covers the whole client and no
    // selected tab is drawn.
    bool haveSelected = selected >= 0 && TabCtrl_GetItemRect(tab, selected, &selectedRect);
    HPEN pen = CreatePen(PS_SOLID, 1, palette.framePen);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With the null brush, Rectangle and RoundRect draw just their outline and keep the fill
    // already beneath it.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));

    if (!ownerDrawn) {
        RECT body = p.client;
        // The page starts where the selected tab ends: at its right edge for vertical tabs,
        // otherwise at its bottom edge.
        if (haveSelected) {
            if (vertical) body.left = selectedRect.right;
            else body.top = selectedRect.bottom;
        }
        if (themedOr8) {
            // kNoColor keeps the parent's background inside the page, and only the frame is drawn.
            if (palette.bodyFill != kNoColor) FillColor(dc, body, palette.bodyFill);
            Rectangle(dc, body.left, body.top, body.right, body.bottom);
        } else {
            DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
        }
    }

    // The scroll arrows lie over the row of tabs. Their rectangle is cut out of the clip for the
    // rest of this paint, so tabs and labels do not run beneath them. Multi-line controls wrap
    // their tabs and are skipped.
    if (!(style & TCS_MULTILINE)) {
        if (HWND upDown = VisibleUpDownChild(tab)) {
            RECT r;
            GetWindowRect(upDown, &r);
            MapWindowPoints(nullptr, tab, reinterpret_cast<POINT*>(&r), 2);
            ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        }
    }

    // Labels move 3 pixels to the right to make room for the accent bar of the selected tab, which
    // is 3 pixels wide. Unselected labels move as well, so that the texts stay in line.
    bool shiftLabels = vertical && LookIsWindows10() && LookReleaseId() > 1606 && !g_HighContrast;
    int count = TabCtrl_GetItemCount(tab);
    for (int i = 0; i < count; ++i) {
        // The selected tab is drawn after the loop, because it must cover the edges of its
        // neighbours.
        if (i == selected) continue;
        RECT r;
        if (!TabCtrl_GetItemRect(tab, i, &r) || !TabCornerVisible(r, p.client)) continue;
        bool hot = i == g_HotTabIndex;
        // In high contrast a hot tab is not filled: it keeps the background from BeginPainter and
        // at most gets a frame. Elsewhere it takes the hot colour, or the plain background when
        // the palette has none.
        if (hot && g_HighContrast) {
            if (ownerDrawn && vertical && LookIsWindows8()) FrameColor(dc, r, GetSysColor(COLOR_BTNTEXT));
        } else if (hot && palette.hotFill != kNoColor) {
            if (ownerDrawn && vertical && LookIsWindows11()) RoundFill(dc, r, palette.hotFill, 2);
            else FillColor(dc, r, palette.hotFill);
        } else {
            FillRect(dc, &r, p.background ? p.background : GetSysColorBrush(COLOR_BTNFACE));
        }
        // The hot border for themed looks before Windows 10: square for the Windows 8 look,
        // rounded otherwise. The null brush selected above leaves the hot fill visible.
        if (hot && ownerDrawn && vertical && !LookIsWindows10() && LookIsThemed()) {
            HPEN hotPen = CreatePen(PS_SOLID, 1, g_HotBorderColor);
            HGDIOBJ previous = SelectObject(dc, hotPen);
            if (LookIsWindows8()) Rectangle(dc, r.left, r.top, r.right, r.bottom);
            else RoundRect(dc, r.left, r.top, r.right, r.bottom, 2, 2);
            SelectObject(dc, previous);
            DeleteObject(hotPen);
        }
        RECT label = r;
        if (shiftLabels) OffsetRect(&label, 3, 0);
        DrawTabLabel(tab, dc, i, label, hot ? ODS_HOTLIGHT : 0, style);
        if (!ownerDrawn) {
            if (themedOr8) OutlineTab(dc, r, vertical);
            else DrawEdge(dc, &r, EDGE_RAISED, vertical ? BF_LEFT | BF_TOP | BF_BOTTOM : BF_LEFT | BF_TOP | BF_RIGHT);
        }
    }

    if (haveSelected && TabCornerVisible(selectedRect, p.client)) {
        RECT r = selectedRect;
        bool hot = selected == g_HotTabIndex;
        UINT state = ODS_SELECTED | (hot ? ODS_HOTLIGHT : 0);
        if (!ownerDrawn) {
            // The selected tab reaches 2 pixels further left and up and 1 further right and down.
            // A tab of {2, 2, 80, 22} becomes {0, 0, 81, 23}: this covers the neighbours' edges
            // and also row 22, the top line of the body, so tab and page join.
            RECT grown = {r.left - 2, r.top - 2, r.right + 1, r.bottom + 1};
            if (!themedOr8) {
                grown.right += 2;
                FillRect(dc, &grown, p.background ? p.background : GetSysColorBrush(COLOR_BTNFACE));
            } else if (g_DarkMode || g_HighContrast) {
                FillRect(dc, &grown, p.background ? p.background : GetSysColorBrush(COLOR_WINDOW));
            } else {
                // These are the light colours the palette also holds for the page in these looks.
                // They have to stay equal, or the selected tab would stand out from its page.
                FillColor(dc, grown, LookIsWindows11() ? 0xF9F9F9 : 0xFFFFFF);
            }
            RECT label = r;
            // The label rises by 1 pixel, while DrawTabItem lowers unselected labels by 2, so the
            // selected tab looks raised.
            OffsetRect(&label, shiftLabels ? 3 : 0, -1);
            DrawTabLabel(tab, dc, selected, label, state, style);
            RECT outline = {r.left - 2, r.top - 2, r.right + 1, r.bottom + 1};
            if (themedOr8) OutlineTab(dc, outline, vertical);
            else DrawEdge(dc, &outline, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        } else {
            COLORREF fill = hot ? palette.selectedOwnerDrawnHot : palette.selectedOwnerDrawn;
            if (vertical && LookIsWindows11()) RoundFill(dc, r, fill, 2);
            else FillColor(dc, r, fill);
            if (g_HighContrast && LookIsWindows8()) FrameColor(dc, r, GetSysColor(COLOR_BTNTEXT));
            RECT label = r;
            if (shiftLabels) OffsetRect(&label, 3, 0);
            DrawTabLabel(tab, dc, selected, label, state, style);
            // The accent bar has half the tab's height and is centred. On a tab 40 pixels high it
            // is 20 high and runs from 10 to 30, in the space that the label shift has freed.
            if (shiftLabels && vertical) {
                int height = (r.bottom - r.top) / 2;
                RECT bar = {r.left, r.top + (r.bottom - r.top - height) / 2, r.left + 3, 0};
                bar.bottom = bar.top + height;
                if (LookIsWindows11()) RoundFill(dc, bar, GetAccentColor(), 2);
                else FillColor(dc, bar, GetAccentColor());
            }
        }
        // The focus mark shows only while the control has the focus and the window's state does
        // not hide focus marks, as it may until the keyboard is used.
        if (GetFocus() == tab && !FocusHidden(tab)) {
            RECT focus = {r.left + 3, r.top + 3, r.right - 2, r.bottom - 2};
            if (g_DarkMode) {
                FrameColor(dc, focus, kDarkFocusColor);
            } else {
                // DrawFocusRect combines a pattern with the pixels below it, and the DC's colours
                // affect the result. Both are set for the call and put back afterwards. Dark mode
                // draws a solid frame instead.
                COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
                COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                DrawFocusRect(dc, &focus);
                SetTextColor(dc, oldText);
                SetBkColor(dc, oldBack);
            }
        }
    }
    // The old pen has to be back in the DC before the new one is deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// The single place where the hot tab changes. An unchanged index returns at once, so moving the
// mouse within one tab causes no repaint.
void SetHotTab(HWND tab, int index, LONG style) {
    if (index == g_HotTabIndex) return;
    bool fromNone = g_HotTabIndex < 0;
    g_HotTabIndex = index;
    // One request for WM_MOUSELEAVE lasts until that message arrives, so it is made when the mouse
    // comes onto a tab from none and not again when it moves from tab to tab.
    if (index >= 0 && fromNone && (style & TCS_VERTICAL)) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, tab, 0};
        TrackMouseEvent(&track);
    }
    // The whole control is repainted at once, since both the old and the new hot tab change.
    // Horizontal tabs that are not owner-drawn just have the index stored, for their next paint.
    if (style & (TCS_OWNERDRAWFIXED | TCS_VERTICAL)) {
        InvalidateRect(tab, nullptr, FALSE);
        UpdateWindow(tab);
    }
}

// ---- Check boxes and radio buttons.

SIZE CheckBoxSize() {
    // Measured on the first call and then kept for the life of the process.
    static SIZE size = {0, 0};
    if (size.cx == 0) {
        BITMAP info = {};
        HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_CHECKBOXES));
        // The system bitmap holds the boxes in 4 columns and 3 rows, so a bitmap of 52 by 39 gives
        // a box of 13 by 13. The same size is the fallback when the bitmap cannot be loaded.
        if (boxes && GetObjectW(boxes, sizeof(info), &info)) size = {info.bmWidth / 4, info.bmHeight / 3};
        if (boxes) DeleteObject(boxes);
        if (size.cx == 0) size = {13, 13};
    }
    return size;
}

bool IsRadioStyle(LONG style) {
    // The button type is a number within the style, not a set of flags, so it is masked out and
    // compared as a whole.
    LONG type = style & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Draws the box or circle, then the text, then the focus frame. The state is asked from the button
// at each paint, so nothing has to be kept between messages.
void PaintCheckRadio(HWND button, Painter& p) {
    HDC dc = p.dc;
    LONG style = GetWindowLongW(button, GWL_STYLE);
    LONG exStyle = GetWindowLongW(button, GWL_EXSTYLE);
    bool enabled = IsWindowEnabled(button) != FALSE;
    LRESULT buttonState = SendMessageW(button, BM_GETSTATE, 0, 0);
    bool pushed = (buttonState & BST_PUSHED) != 0;
    bool hot = CursorIn(button);
    // The low two bits hold the check state: unchecked, checked or indeterminate.
    int check = static_cast<int>(buttonState & 3);
    SIZE box = CheckBoxSize();
    bool rightBox = (exStyle & WS_EX_RIGHT) != 0;
    wchar_t text[MAX_PATH] = L"";
    // Reads the text directly, without sending WM_GETTEXT to the control. Text longer than 259
    // characters is cut.
    InternalGetWindowText(button, text, MAX_PATH);

    RECT boxRect = p.client;
    int top = (p.client.bottom - box.cy) / 2;
    // BS_VCENTER is BS_TOP and BS_BOTTOM together, so the test is for BS_TOP alone. The box is
    // then placed by the first text line: with a box of 13 and a line of 16, top is (6 + 16 - 13)
    // / 2 = 4. An empty text is measured as "A" to get a line height.
    if ((style & (BS_TOP | BS_BOTTOM)) == BS_TOP) {
        RECT line = {0, 0, 0, 0};
        DrawTextW(dc, text[0] ? text : L"A", -1, &line, DT_CALCRECT | DT_SINGLELINE);
        top = (box.cy / 2 + (line.bottom - line.top) - box.cy) / 2;
    }
    boxRect.top = top;
    boxRect.bottom = top + box.cy;
    if (rightBox) boxRect.left = p.client.right - box.cx;
    else boxRect.right = box.cx;
    if (rightBox) boxRect.right = p.client.right;
    else boxRect.left = 0;

    int part = IsRadioStyle(style) ? BP_RADIOBUTTON : BP_CHECKBOX;
    // The order matches the theme's states within one check value: normal, hot, pressed, disabled.
    // Disabled wins over pressed, and pressed over hot.
    int phase = !enabled ? 3 : pushed ? 2 : hot ? 1 : 0;
    // Theme states come in groups of four: 1 to 4 unchecked, 5 to 8 checked, 9 to 12
    // indeterminate. A checked box under the mouse gives 4 + 1 + 1 = 6. Radio buttons have no
    // indeterminate group, so that value counts as unchecked there.
    int state = (check == BST_CHECKED ? 4 : check == BST_INDETERMINATE && part == BP_CHECKBOX ? 8 : 0) + phase + 1;
    HTHEME theme = OpenThemeData(button, L"Button");
    if (theme) {
        // A box image with transparent parts needs the parent's background drawn first, or the
        // pixels around its shape would be wrong.
        if (IsThemeBackgroundPartiallyTransparent(theme, part, state)) DrawThemeParentBackground(button, dc, &boxRect);
        DrawThemeBackground(theme, dc, part, state, &boxRect, nullptr);
    } else {
        UINT frame = (part == BP_RADIOBUTTON ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) |
                     (check ? DFCS_CHECKED : 0) | (!enabled ? DFCS_INACTIVE : 0) | (pushed ? DFCS_PUSHED : 0);
        DrawFrameControl(dc, &boxRect, DFC_BUTTON, frame);
    }

    RECT textRect = p.client;
    if (rightBox) textRect.right -= box.cx + 3;
    else textRect.left = box.cx + 3;
    UINT format = AcceleratorsHidden(button) ? DT_HIDEPREFIX : 0;
    // BS_CENTER is BS_LEFT and BS_RIGHT together. The bits are compared as a whole because a test
    // for BS_RIGHT alone would also accept centred text.
    LONG align = style & (BS_LEFT | BS_RIGHT | BS_CENTER);
    if (align == BS_RIGHT) format |= DT_RIGHT;
    else if (align == BS_CENTER) format |= DT_CENTER;
    LONG vertical = style & (BS_TOP | BS_BOTTOM);
    RECT drawn = textRect;
    if (style & BS_MULTILINE) {
        format |= DT_WORDBREAK | KoreanBreakRule(text);
        // DT_VCENTER works on single lines only, so a wrapped text is measured and centred by
        // hand. With 40 pixels of room and a text 26 high, it runs from 7 to 33.
        if (vertical == 0 || vertical == BS_VCENTER) {
            RECT measure = textRect;
            DrawTextW(dc, text, -1, &measure, format | DT_CALCRECT);
            int height = measure.bottom - measure.top;
            drawn.top = textRect.top + (textRect.bottom - textRect.top - height) / 2;
            drawn.bottom = drawn.top + height;
        }
    } else {
        format |= DT_SINGLELINE;
        if (vertical != BS_TOP && vertical != BS_BOTTOM) format |= DT_VCENTER;
        else if (vertical == BS_BOTTOM) format |= DT_BOTTOM;
    }
    // Enabled text is white whatever the mode, so this painter suits a button on a dark
    // background.
    if (text[0]) PainterText(theme, part, state, dc, text, &drawn, format, enabled ? 0xFFFFFF : GetSysColor(COLOR_GRAYTEXT));

    // The focus frame one pixel outside the text; erased in the background
    // colour when the button has no focus.
    RECT measure = drawn;
    // The vertical flags are taken out, as only the size is wanted and the position is worked out
    // below. A blank stands in for an empty text, so the frame still has a height.
    DrawTextW(dc, text[0] ? text : L" ", -1, &measure, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
    int width = measure.right - measure.left;
    int height = measure.bottom - measure.top;
    RECT focus = drawn;
    // The frame follows the text's alignment. Text 40 wide, centred between 16 and 116, gives 46
    // to 86, and after the inflation 45 to 87.
    if (format & DT_RIGHT) focus.left = drawn.right - width;
    else if (format & DT_CENTER) focus.left = drawn.left + (drawn.right - drawn.left - width) / 2;
    focus.right = focus.left + width;
    if (format & DT_VCENTER) focus.top = drawn.top + (drawn.bottom - drawn.top - height) / 2;
    else if (format & DT_BOTTOM) focus.top = drawn.bottom - height;
    focus.bottom = focus.top + height;
    InflateRect(&focus, 1, 1);
    bool focused = GetFocus() == button && !FocusHidden(button);
    FrameColor(dc, focus, focused ? kDarkFocusColor : BrushColor(p.background, kDarkBackground));
    if (theme) CloseThemeData(theme);
}

// Lets the control handle the message first, then paints over the result before returning.
// UpdateWindow sends the WM_PAINT at once, so the system's own drawing is replaced without waiting
// for the message loop.
LRESULT RepaintAfterDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return result;
}

// True when a message clears the hidden state of the access key underlines, which means they
// appear now and the text must be drawn again. Other changes of the state go to the default
// handling alone.
bool IsAcceleratorCueShown(UINT message, WPARAM wParam) {
    return message == WM_UPDATEUISTATE && LOWORD(wParam) == UIS_CLEAR && (HIWORD(wParam) & UISF_HIDEACCEL);
}

void PaintStatic(HWND control, Painter& p) {
    LONG style = GetWindowLongW(control, GWL_STYLE);
    // Centred and right-aligned texts pass this test too; they have no icon to return, so the null
    // handle skips the drawing.
    if (style & 0x3) {
        if (HICON icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0)))
            DrawIconEx(p.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    }
    LONG type = style & SS_TYPEMASK;
    // Picture controls end here, so a window text they may have is not drawn over the image.
    if (type == SS_ICON || type == SS_BITMAP || type == SS_ENHMETAFILE) return;
    wchar_t text[MAX_PATH] = L"";
    InternalGetWindowText(control, text, MAX_PATH);
    if (!text[0]) return;
    bool enabled = IsWindowEnabled(control) != FALSE;
    UINT format = AcceleratorsHidden(control) ? DT_HIDEPREFIX : 0;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (style & 0x1) format |= DT_CENTER;
    else if (style & 0x2) format |= DT_RIGHT;
    // SS_LEFT, SS_CENTER and SS_RIGHT, with the values 0 to 2, have none of these bits and wrap
    // their text.
    if (style & 0xC) format |= DT_SINGLELINE;
    else format |= DT_WORDBREAK | KoreanBreakRule(text);
    HTHEME theme = OpenThemeData(control, L"Static");
    RECT rect = p.client;
    PainterText(theme, 9, enabled ? 1 : 2, p.dc, text, &rect, format, enabled ? 0xFFFFFF : GetSysColor(COLOR_GRAYTEXT));
    if (theme) CloseThemeData(theme);
}

// Draws the frame with a gap for the caption, then the caption into the gap. Without a caption the
// frame is closed.
void PaintGroupBox(HWND box, Painter& p) {
    HDC dc = p.dc;
    LONG style = GetWindowLongW(box, GWL_STYLE);
    bool enabled = IsWindowEnabled(box) != FALSE;
    wchar_t text[MAX_PATH] = L"";
    InternalGetWindowText(box, text, MAX_PATH);
    RECT line = {0, 0, 0, 0};
    // Gives the line height, measured on "A" when there is no caption, so the frame's top edge
    // stays at the same height either way.
    DrawTextW(dc, text[0] ? text : L"A", -1, &line, DT_CALCRECT | DT_SINGLELINE);
    int lineHeight = line.bottom - line.top;
    RECT caption = {p.client.left + 9, 0, p.client.right - 9, lineHeight};
    RECT measured = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    int width = text[0] ? measured.right - measured.left : 0;
    // The centred case must be tested first, since its bits include BS_RIGHT. In a client 200 wide
    // the caption may use 9 to 191; a text 60 wide starts at 9 + (182 - 60) / 2 = 70 and ends at
    // 130.
    if ((style & BS_CENTER) == BS_CENTER) caption.left += (caption.right - caption.left - width) / 2;
    else if (style & BS_RIGHT) caption.left = caption.right - width;
    caption.right = caption.left + width;
    RECT frame = p.client;
    // The top line runs through the middle of the caption: at 8 for a line height of 16.
    frame.top = lineHeight / 2;
    // The caption's place, with 2 pixels on each side, is cut out of the clip while the frame is
    // drawn. RestoreDC has to undo this before the caption is drawn, or the text would be clipped
    // away.
    int saved = SaveDC(dc);
    if (width) ExcludeClipRect(dc, caption.left - 2, caption.top, caption.right + 2, caption.bottom);
    HTHEME theme = OpenThemeData(box, L"Button");
    int state = enabled ? GBS_NORMAL : GBS_DISABLED;
    if (theme) DrawThemeBackground(theme, dc, BP_GROUPBOX, state, &frame, nullptr);
    else DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    RestoreDC(dc, saved);
    if (width) {
        COLORREF color = !enabled ? GetSysColor(COLOR_GRAYTEXT) : g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_WINDOWTEXT);
        // The system colour set above stays in place if the theme has no text colour. Dark mode
        // and the disabled state skip the theme, so their colours are kept.
        if (theme && enabled && !g_DarkMode) GetThemeColor(theme, BP_GROUPBOX, state, TMT_TEXTCOLOR, &color);
        PainterText(theme, BP_GROUPBOX, state, dc, text, &caption, DT_SINGLELINE | DT_HIDEPREFIX, color);
    }
    if (theme) CloseThemeData(theme);
}

// ---- Up-down controls.

void PaintUpDown(HWND control, Painter& p) {
    HDC dc = p.dc;
    LONG style = GetWindowLongW(control, GWL_STYLE);
    bool enabled = IsWindowEnabled(control) != FALSE;
    RECT area = p.client;
    // An up-down attached to an edit field continues that field's border on three sides and stays
    // open towards it. The arrows then get the smaller area, so they do not cover the lines.
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        int width = enabled ? 2 : 3;
        HPEN pen = CreatePen(PS_SOLID, width, enabled ? 0x7F7F7F : 0x3E3E3E);
        HGDIOBJ old = SelectObject(dc, pen);
        RECT r = p.client;
        if (style & UDS_ALIGNRIGHT) {
            Line(dc, r.left, r.top, r.right - 1, r.top);
            LineTo(dc, r.right - 1, r.bottom - 1);
            LineTo(dc, r.left - 1, r.bottom - 1);
            area = {r.left + 2, r.top + 1, r.right - 1, r.bottom - 1};
        } else {
            Line(dc, r.right, r.top, r.left, r.top);
            LineTo(dc, r.left, r.bottom - 1);
            LineTo(dc, r.right, r.bottom - 1);
            area = {r.left + 1, r.top + 1, r.right - 2, r.bottom - 1};
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    bool horizontal = (style & UDS_HORZ) != 0;
    RECT first = area;
    RECT second = area;
    if (horizontal) {
        // Both halves get the same size and a gap stays between them. A width of 21 gives two
        // halves of 10 with 1 pixel between, a width of 20 two of 9 with 2 between.
        int half = (area.right - area.left - 1) / 2;
        first.right = area.left + half;
        second.left = second.right - half;
    } else {
        int half = (area.bottom - area.top - 1) / 2;
        first.bottom = area.top + half;
        second.top = second.bottom - half;
    }
    // first: up (horizontal: left); second: down (horizontal: right).
    POINT cursor;
    // Read at paint time and turned into client coordinates, the same that the two halves use. No
    // hot state is stored between paints.
    GetCursorPos(&cursor);
    ScreenToClient(control, &cursor);
    bool captured = GetCapture() == control;
    // The high bit tells that the key is held down. The keys count only if the control handles the
    // arrow keys at all.
    bool upKey = (style & UDS_ARROWKEYS) && (GetKeyState(VK_UP) & 0x8000);
    bool downKey = (style & UDS_ARROWKEYS) && (GetKeyState(VK_DOWN) & 0x8000);
    // Hover states of the arrows, then normal, hot, pressed and disabled.
    const int hover[2] = {horizontal ? ABS_LEFTHOVER : ABS_UPHOVER, horizontal ? ABS_RIGHTHOVER : ABS_DOWNHOVER};
    // For each arrow, hot, pressed and disabled follow its normal state directly, so adding 1, 2
    // or 3 reaches them. The hover states are numbered separately and need their own table.
    const int normal[2] = {horizontal ? ABS_LEFTNORMAL : ABS_UPNORMAL, horizontal ? ABS_RIGHTNORMAL : ABS_DOWNNORMAL};
    const RECT* halves[2] = {&first, &second};
    HTHEME theme = OpenThemeData(control, L"SCROLLBAR");
    for (int i = 0; i < 2; ++i) {
        int state;
        // In a horizontal control the up key presses the right arrow and the down key the left
        // one.
        bool pressedByKey = horizontal ? (i == 1 ? upKey : downKey) : (i == 0 ? upKey : downKey);
        if (!enabled) {
            state = LookIsWindows11() ? normal[i] + 3 : normal[i];
        } else if (PtInRect(halves[i], cursor)) {
            // While the control has captured the mouse, a button is being held on it, so the arrow
            // under the cursor shows as pressed and not just hot.
            state = normal[i] + (captured ? 2 : 1);
        } else if (pressedByKey) {
            state = normal[i] + 2;
        } else {
            state = hover[i];
        }
        if (theme) {
            DrawThemeBackground(theme, dc, SBP_ARROWBTN, state, halves[i], nullptr);
        } else {
            UINT kind = horizontal ? (i == 0 ? DFCS_SCROLLLEFT : DFCS_SCROLLRIGHT)
                                   : (i == 0 ? DFCS_SCROLLUP : DFCS_SCROLLDOWN);
            RECT r = *halves[i];
            DrawFrameControl(dc, &r, DFC_SCROLL, kind | (!enabled ? DFCS_INACTIVE : 0) |
                                                     (state == normal[i] + 2 ? DFCS_PUSHED : 0));
        }
    }
    if (theme) CloseThemeData(theme);
}

// The common frame around the painters: they draw into the memory DC and need not care about
// BeginPaint, fonts or the copy. If the buffer cannot be set up, the control's own painting takes
// over.
LRESULT PaintWith(HWND window, void (*paint)(HWND, Painter&)) {
    Painter p;
    if (!BeginPainter(window, p)) return DefSubclassProc(window, WM_PAINT, 0, 0);
    paint(window, p);
    EndPainter(p);
    return 0;
}

// Adds the style, so that PaintTabs fits the function type PaintWith expects.
void PaintTabsOf(HWND tab, Painter& p) {
    PaintTabs(tab, p, GetWindowLongW(tab, GWL_STYLE));
}

// The list view's hot item follows the cursor onto another item.
void FollowHotItem(HWND list) {
    // When a list scrolls under a resting mouse, the hot item would stay with the old row. It
    // moves only if there already is a hot item and the cursor is on another one; over empty space
    // it stays as it is.
    int hot = static_cast<int>(SendMessageW(list, LVM_GETHOTITEM, 0, 0));
    if (hot < 0) return;
    LVHITTESTINFO hit = {};
    GetCursorPos(&hit.pt);
    ScreenToClient(list, &hit.pt);
    int under = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (under >= 0 && under != hot) SendMessageW(list, LVM_SETHOTITEM, static_cast<WPARAM>(under), 0);
}

}  // namespace

// Makes the helper above, which is local to this file, available to other files.
void FollowListViewHotItem(HWND list) { FollowHotItem(list); }

// The first match decides: high contrast, dark mode, then the Windows look from new to old.
// kNoColor marks a part that keeps the background, so it must be tested before the value is used
// as a colour.
TabPalette ChooseTabPalette(bool ownerDrawn) {
    TabPalette t = {};
    if (g_HighContrast) {
        COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        bool newHc = LookIsWindows11() && LookBuild() >= 26100;
        return {GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_WINDOW), kNoColor, highlight,
                newHc ? GetSysColor(COLOR_BTNTEXT) : highlight};
    }
    if (g_DarkMode) return {0x808080, kNoColor, 0x414141, 0x333333, 0x414141};
    bool late = LookReleaseId() >= 1607;
    if (LookIsWindows11()) return {0xEBEBEB, 0xF9F9F9, 0xEAEAEA, 0xD9D9D9, 0xEAEAEA};
    if (LookIsWindows10()) {
        // A COLORREF holds blue in its high byte, so 0xF9EAD8 is red D8, green EA and blue F9, a
        // light blue. The grey values read the same in both directions.
        COLORREF hot = ownerDrawn ? (late ? 0xCFCFCF : 0xDADADA) : 0xF9EAD8;
        return {0xD9D9D9, 0xFFFFFF, hot, late ? 0xD9D9D9u : 0xE7C191u, late ? 0xCFCFCFu : 0xE2A961u};
    }
    bool themed = LookIsThemed();
    t = {0x808080, 0xFFFFFF, themed ? g_HotFillColor : kNoColor, themed ? g_HotFillColor : GetSysColor(COLOR_HIGHLIGHT),
         themed ? g_HotFillColor : GetSysColor(COLOR_HIGHLIGHT)};
    return t;
}

// Draws icon and text but no background; the caller must have filled the tab. Requests for other
// control types are ignored.
void DrawTabItem(const DRAWITEMSTRUCT* item, LONG style) {
    if (!item || item->CtlType != ODT_TAB) return;
    HWND tab = item->hwndItem;
    HDC dc = item->hDC;
    bool selected = (item->itemState & ODS_SELECTED) != 0;
    bool hot = (item->itemState & ODS_HOTLIGHT) != 0;
    bool ownerDrawn = (style & TCS_OWNERDRAWFIXED) != 0;
    wchar_t text[MAX_PATH] = L"";
    TCITEMW info = {};
    info.mask = TCIF_TEXT | TCIF_IMAGE;
    info.pszText = text;
    info.cchTextMax = MAX_PATH;
    // Set before the query, so that a tab without an image, or a failed query, leaves no icon to
    // draw.
    info.iImage = -1;
    SendMessageW(tab, TCM_GETITEMW, item->itemID, reinterpret_cast<LPARAM>(&info));

    COLORREF color = CLR_INVALID;
    // A selected owner-drawn tab lies on the highlight colour in high contrast and in the classic
    // look, so it needs the matching highlight text colour. Ordinary tabs keep the button text
    // colour even when selected.
    if (g_HighContrast) color = GetSysColor(selected && ownerDrawn ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
    else if (g_DarkMode) color = 0xFFFFFF;
    else if (!LookIsThemed() && !LookIsWindows8() && selected && ownerDrawn) color = GetSysColor(COLOR_HIGHLIGHTTEXT);
    else color = GetSysColor(COLOR_BTNTEXT);

    RECT rect = item->rcItem;
    if (!selected && !ownerDrawn) OffsetRect(&rect, 0, 2);
    HIMAGELIST images = TabCtrl_GetImageList(tab);
    int iconWidth = 0, iconHeight = 0;
    if (images && info.iImage >= 0) ImageList_GetIconSize(images, &iconWidth, &iconHeight);

    // The settings sheet's selected tab in high contrast carries its page glyph.
    HICON pageIcon = nullptr;
    if (g_HighContrast && selected && ownerDrawn && g_SettingsSheet && GetParent(tab) == g_SettingsSheet) {
        int page = static_cast<int>(item->itemID);
        // Simple mode has four pages fewer after the first six, so later tabs skip them to find
        // their page: tab 5 stays page 5, tab 6 becomes page 10.
        if (g_SimpleMode && page > 5) page += 4;
        bool newHc = hot && LookIsWindows11() && LookBuild() >= 26100;
        pageIcon = SettingsPageGlyph(page, GetSysColor(newHc ? COLOR_BTNTEXT : COLOR_HIGHLIGHTTEXT),
                                     0xFF000000 | GetSysColor(COLOR_HIGHLIGHT));
        // Without an image list there is no icon size yet, so the system's size makes room for the
        // glyph and leads into the icon branch below.
        if (pageIcon && iconWidth == 0) {
            iconWidth = GetSystemMetrics(SM_CXICON);
            iconHeight = GetSystemMetrics(SM_CYICON);
        }
    }

    RECT measure = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    int textWidth = measure.right - measure.left;
    int iconX = 0;
    RECT textRect = rect;
    if (iconWidth > 0) {
        // With fixed width and the icon forced left, the icon sits 6 pixels from the edge, and the
        // label either follows 12 pixels after it or is centred in the tab.
        if ((style & TCS_FIXEDWIDTH) && (style & TCS_FORCEICONLEFT)) {
            iconX = rect.left + 6;
            if (style & TCS_FORCELABELLEFT) textRect.left = iconX + iconWidth + 12;
            else textRect.left = rect.left + (rect.right - rect.left - textWidth) / 2;
        } else {
            // Icon, a gap of 6 and text are centred as one group. In a tab 120 wide, an icon of 16
            // and a text of 50 make 72, so the icon starts at 24 and the text at 46.
            int total = iconWidth + 6 + textWidth;
            iconX = rect.left + (rect.right - rect.left - total) / 2;
            textRect.left = iconX + iconWidth + 6;
        }
        int iconY = rect.top + (rect.bottom - rect.top - iconHeight) / 2;
        if (pageIcon) DrawIconEx(dc, iconX, iconY, pageIcon, iconWidth, iconHeight, 0, nullptr, DI_NORMAL);
        else ImageList_Draw(images, info.iImage, dc, iconX, iconY, ILD_TRANSPARENT);
    } else {
        textRect.left = rect.left + 6;
    }
    // The glyph was made for this one drawing, so it is destroyed here, after its use.
    if (pageIcon) DestroyIcon(pageIcon);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, color);
    DrawTextW(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

LRESULT CALLBACK TabControlSubclassProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR) {
    LONG style = GetWindowLongW(tab, GWL_STYLE);
    switch (message) {
    case WM_PAINT: {
        RECT update;
        // With nothing to update, the message goes to the default handling instead of building a
        // bitmap.
        if (!GetUpdateRect(tab, &update, FALSE) || IsRectEmpty(&update)) break;
        return PaintWith(tab, PaintTabsOf);
    }
    case WM_ERASEBKGND:
        // A non-zero answer means the background has been dealt with. On zero the control's own
        // erasing runs.
        if (INT_PTR answer = DialogCommonProc(tab, message, wParam, lParam)) return answer;
        break;
    case WM_MOUSEMOVE:
        if (style & TCS_HOTTRACK) {
            // The macros keep the sign of the coordinates, which can be negative while the mouse
            // is captured. Off the tabs the hit test returns -1, which SetHotTab takes as none.
            TCHITTESTINFO hit = {{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0};
            int index = static_cast<int>(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            SetHotTab(tab, index, style);
        }
        break;
    case WM_MOUSELEAVE:
    // A control destroyed under the mouse must not leave its index behind for the next tab
    // control.
    case WM_DESTROY:
        SetHotTab(tab, -1, style);
        break;
    case WM_ENABLE:
        // A disabled window gets no more mouse input, so the hot tab is cleared here.
        if (!wParam) SetHotTab(tab, -1, style);
        break;
    case WM_NCDESTROY:
        // The subclass has to be removed before the window is gone. The message still goes on to
        // the default handling below.
        RemoveWindowSubclass(tab, TabControlSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(tab, message, wParam, lParam);
}

LRESULT CALLBACK CheckRadioSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR) {
    switch (message) {
    case WM_PAINT:
        return PaintWith(button, PaintCheckRadio);
    case WM_ENABLE:
        return RepaintAfterDefault(button, message, wParam, lParam);
    case WM_UPDATEUISTATE:
        if (IsAcceleratorCueShown(message, wParam)) return RepaintAfterDefault(button, message, wParam, lParam);
        break;
    case BM_SETCHECK:
    case BM_SETSTATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SETTEXT:
        // The system draws its own face for these at once: paint over it.
        return RepaintAfterDefault(button, message, wParam, lParam);
    case WM_NCDESTROY:
        RemoveWindowSubclass(button, CheckRadioSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

LRESULT CALLBACK GroupBoxSubclassProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR) {
    switch (message) {
    case WM_PAINT:
        return PaintWith(box, PaintGroupBox);
    case WM_ENABLE: {
        // In a right-to-left layout the default handling is left out and 0 returned, so only the
        // painter here draws the new state. Otherwise the default runs first and is painted over.
        LRESULT result = g_RtlLayout ? 0 : DefSubclassProc(box, message, wParam, lParam);
        InvalidateRect(box, nullptr, FALSE);
        UpdateWindow(box);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, GroupBoxSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

LRESULT CALLBACK StaticSubclassProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR) {
    switch (message) {
    case WM_PAINT:
        return PaintWith(control, PaintStatic);
    case WM_ENABLE:
    case WM_SETTEXT:
        return RepaintAfterDefault(control, message, wParam, lParam);
    case WM_UPDATEUISTATE:
        if (IsAcceleratorCueShown(message, wParam)) return RepaintAfterDefault(control, message, wParam, lParam);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, StaticSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

LRESULT CALLBACK DarkListViewSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR) {
    switch (message) {
    case WM_ENABLE:
        if (wParam) {
            // The colour is set before the default handling, so that whatever it draws already
            // uses white text.
            SendMessageW(list, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
            LRESULT result = DefSubclassProc(list, message, wParam, lParam);
            InvalidateRect(list, nullptr, TRUE);
            return result;
        }
        // Disabling bypasses the control's own handling of the message: the text turns grey and
        // the list is repainted at once.
        SendMessageW(list, LVM_SETTEXTCOLOR, 0, GetSysColor(COLOR_GRAYTEXT));
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        return 0;
    case WM_PAINT:
        if (IsWindowEnabled(list)) {
            LRESULT result = DefSubclassProc(list, message, wParam, lParam);
            // Done after the paint, because scrolling leads to a paint and may have put another
            // row under the cursor.
            FollowHotItem(list);
            return result;
        }
        break;
    case WM_NOTIFY: {
        NMCUSTOMDRAW* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
        // A header sends its custom draw messages to its parent, which is the list. Other
        // notifications pass through.
        if (draw && draw->hdr.code == NM_CUSTOMDRAW &&
            draw->hdr.hwndFrom == reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0))) {
            // The header reports single items only if the first stage asks for them; without this
            // answer the branch below would not be reached.
            if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
            if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
                // Header items take the list's text colour, so they turn grey together with the
                // rows when the list is disabled.
                SetTextColor(draw->hdc, static_cast<COLORREF>(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0)));
                return CDRF_DODEFAULT;
            }
        }
        break;
    }
    case WM_CTLCOLOREDIT:
        if (INT_PTR answer = DialogCommonProc(list, message, wParam, lParam)) return answer;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, DarkListViewSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

LRESULT CALLBACK UpDownSubclassProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR) {
    switch (message) {
    case WM_PAINT:
        return PaintWith(control, PaintUpDown);
    case WM_MOUSEMOVE: {
        // A leave request ends with the message it produces, so it is renewed on each move.
        // Repeating it while one is active does no harm.
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, control, 0};
        TrackMouseEvent(&track);
        // The painter finds the hot arrow from the cursor position, so a move from one arrow to
        // the other shows only after a repaint.
        InvalidateRect(control, nullptr, FALSE);
        break;
    }
    case WM_MOUSELEAVE:
        InvalidateRect(control, nullptr, FALSE);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, UpDownSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}
