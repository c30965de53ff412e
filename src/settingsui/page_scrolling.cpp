// Scrolling of settings pages and dialogs whose content is taller than their
// client area (the scroll bar's requests, the mouse wheel, a focused control
// brought into view), and the strength trackbars' labels and the Add and
// Delete glyphs that the same dialogs share.
#include "settingsui/settingsui_internal.h"
#include "frame/look/look_internal.h"
#include "frame/look/ui.h"
#include <commctrl.h>

namespace {

// Scrolls the content so that the position becomes position (already clamped).
void ScrollPageTo(HWND page, int from, int to) {
    ScrollWindowEx(page, 0, from - to, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    SetScrollPos(page, SB_VERT, to, TRUE);
}

bool VisibleVerticalBar(HWND window, RECT* bar) {
    SCROLLBARINFO info = {sizeof(info)};
    if (!window || !GetScrollBarInfo(window, OBJID_VSCROLL, &info)) return false;
    if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) return false;
    *bar = info.rcScrollBar;
    return true;
}

// The caret of the focused edit 1133 is hidden while the scroll carries the
// edit's top above, or its bottom below, the visible band, and shown again
// when a scroll brings it back.
void FollowCaret(HWND page, int distance) {
    HWND edit = GetDlgItem(page, 1133);
    RECT bar;
    if (!edit || GetFocus() != edit || !distance || !VisibleVerticalBar(page, &bar)) return;
    RECT rect;
    GetWindowRect(edit, &rect);
    auto inside = [&](LONG y) { return y >= bar.top && y <= bar.bottom; };
    bool topIn = inside(rect.top), bottomIn = inside(rect.bottom);
    bool topAfter = inside(rect.top + distance), bottomAfter = inside(rect.bottom + distance);
    if ((topIn && rect.top + distance < bar.top) || (bottomIn && rect.bottom + distance > bar.bottom))
        HideCaret(edit);
    else if ((!topIn && topAfter) || (!bottomIn && bottomAfter))
        ShowCaret(edit);
}

const int kStrengthTrackbars[4][2] = {{1101, 1187}, {1102, 1188}, {1185, 1189}, {1186, 1190}};

int StrengthLabelOf(int trackbarId) {
    for (const auto& pair : kStrengthTrackbars)
        if (pair[0] == trackbarId) return pair[1];
    return 0;
}

// The label and tip of a strength trackbar follow its thumb.
void OnStrengthScroll(HWND page, HWND trackbar, int code) {
    if (!trackbar || (code != TB_THUMBPOSITION && code != TB_THUMBTRACK && code != TB_ENDTRACK)) return;
    int labelId = StrengthLabelOf(GetDlgCtrlID(trackbar));
    HWND label = labelId ? GetDlgItem(page, labelId) : nullptr;
    if (!label) return;
    int position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    if (position < -10 || position > 10) return;
    wchar_t text[MAX_PATH];
    if (FormatLocalePercent(position * 10, text, true) != 0) return;
    SetWindowTextW(label, text);
    ShowTrackbarValueTip(trackbar, nullptr);
    ShowTrackbarValueTip(trackbar, text);
    if (code == TB_ENDTRACK) {
        POINT cursor;
        GetCursorPos(&cursor);
        ScreenToClient(trackbar, &cursor);
        SendMessageW(trackbar, WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));
    }
    MarkPageChanged(page);
}

bool IsFocusScrolled(int id, int code) {
    if (code == BN_SETFOCUS)
        return id == 1110 || id == 1114 || (id >= 1125 && id <= 1129) || id == 1139 || id == 1169 || id == 1170 ||
               id == 1183 || id == 1184;
    if (code == EN_SETFOCUS) return id == 1133;
    if (code == CBN_SETFOCUS)
        return id == 1134 || id == 1135 || id == 1154 || (id >= 1163 && id <= 1168) || id == 1181 || id == 1191 ||
               id == 1192;
    return false;
}

// Add and Delete buttons drawn as glyphs; true when drawn.
bool DrawAddDeleteGlyph(HWND page, const NMCUSTOMDRAW* draw) {
    if (draw->hdr.code != NM_CUSTOMDRAW || draw->dwDrawStage != CDDS_PREPAINT) return false;
    int id = static_cast<int>(draw->hdr.idFrom);
    bool add = id == 1114 || id == 1128;
    bool remove = (id >= 1125 && id <= 1127) || id == 1129 || id == 1169 || id == 1170;
    if (!add && !remove) return false;
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.hwndItem = draw->hdr.hwndFrom;
    item.hDC = draw->hdc;
    item.rcItem = draw->rc;
    item.itemState = (draw->uItemState & CDIS_DISABLED ? ODS_DISABLED : 0) |
                     (draw->uItemState & CDIS_FOCUS ? ODS_FOCUS : 0);
    if (!IsWindowEnabled(draw->hdr.hwndFrom)) item.itemState |= ODS_DISABLED;
    if (!(add ? DrawGlyphText(&item, 0x2795, 0x271A) : DrawGlyphText(&item, 0x2718, 0))) return false;
    SetWindowLongPtrW(page, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
    return true;
}

}  // namespace

int ClampedScrollPosition(int code, int thumb, int minimum, int maximum, int page, int position, int line) {
    int wanted = position;
    switch (code) {
    case SB_LINEUP: wanted = position - line; break;
    case SB_LINEDOWN: wanted = position + line; break;
    case SB_PAGEUP: wanted = position - page; break;
    case SB_PAGEDOWN: wanted = position + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: wanted = thumb; break;
    case SB_TOP: return maximum - page < minimum ? maximum - page : minimum;
    case SB_BOTTOM: wanted = maximum; break;
    default: return position;
    }
    if (wanted < minimum) return minimum;
    if (wanted + page > maximum) return maximum - page;
    return wanted;
}

int WheelScrollSteps(int delta, int minimum, int maximum, int page, int position, int wheelLines, int* code) {
    if (delta == 0) return 0;
    if (delta < 0) {
        // The clamp never lets the end pass the maximum: at the end it meets it.
        if (position + page >= maximum) return 0;
        *code = SB_LINEDOWN;
    } else {
        if (position <= minimum) return 0;
        *code = SB_LINEUP;
    }
    if (wheelLines == static_cast<int>(WHEEL_PAGESCROLL)) {
        *code = delta < 0 ? SB_PAGEDOWN : SB_PAGEUP;
        return 1;
    }
    if (wheelLines >= 10) return 9;
    return wheelLines;
}

bool HandleScrollablePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_VSCROLL) {
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        if (!GetScrollInfo(page, SB_VERT, &info)) return false;
        int line = 16;
        if (HDC dc = GetDC(page)) {
            SIZE size = {};
            if (GetTextExtentPoint32W(dc, L"A", 1, &size) && size.cy > 0) line = size.cy;
            ReleaseDC(page, dc);
        }
        int position = ClampedScrollPosition(LOWORD(wParam), static_cast<int>(static_cast<short>(HIWORD(wParam))),
                                             info.nMin, info.nMax, static_cast<int>(info.nPage), info.nPos, line);
        if (position != info.nPos) {
            FollowCaret(page, info.nPos - position);
            ScrollPageTo(page, info.nPos, position);
        }
        return false;   // the common handling follows
    }
    if (message == WM_HSCROLL) {
        OnStrengthScroll(page, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return false;
    }
    if (message == WM_SYSCOLORCHANGE) {
        // Older systems keep a trackbar's focus look in the old colours.
        if (!LookIsWindows8())
            for (const auto& pair : kStrengthTrackbars)
                if (HWND trackbar = GetDlgItem(page, pair[0])) SendMessageW(trackbar, WM_KILLFOCUS, 0, 0);
        return false;
    }
    if (message == WM_NOTIFY) {
        if (!lParam || !DrawAddDeleteGlyph(page, reinterpret_cast<const NMCUSTOMDRAW*>(lParam))) return false;
        *result = TRUE;
        return true;
    }
    if (message == WM_COMMAND) {
        int id = LOWORD(wParam);
        if (IsFocusScrolled(id, HIWORD(wParam))) ScrollControlIntoView(GetDlgItem(page, id));
        return false;
    }
    if (message == WM_MOUSEWHEEL) {
        SCROLLBARINFO bar = {sizeof(bar)};
        if (GetScrollBarInfo(page, OBJID_VSCROLL, &bar) && (bar.rgstate[0] & STATE_SYSTEM_INVISIBLE)) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            *result = TRUE;
            return true;
        }
        int delta = static_cast<short>(HIWORD(wParam));
        if (!delta) return false;
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        GetScrollInfo(page, SB_VERT, &info);
        UINT lines = 3;
        if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
        int code = SB_LINEDOWN;
        int steps = WheelScrollSteps(delta, info.nMin, info.nMax, static_cast<int>(info.nPage), info.nPos,
                                     static_cast<int>(lines), &code);
        for (int i = 0; i < steps; ++i) SendMessageW(page, WM_VSCROLL, static_cast<WPARAM>(code), 0);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        *result = TRUE;
        return true;
    }
    return false;
}

bool ScrollControlIntoView(HWND control) {
    HWND parent = control ? GetParent(control) : nullptr;
    RECT bar;
    if (!VisibleVerticalBar(parent, &bar)) return false;
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    if (!GetScrollInfo(parent, SB_VERT, &info)) return false;
    RECT rect;
    GetWindowRect(control, &rect);
    int position = info.nPos;
    if (rect.top < bar.top) position -= bar.top - rect.top;
    else if (rect.bottom > bar.bottom) position += rect.bottom - bar.bottom;
    int last = info.nMax - static_cast<int>(info.nPage);
    if (position > last) position = last;
    if (position < info.nMin) position = info.nMin;
    if (position == info.nPos) return false;
    ScrollPageTo(parent, info.nPos, position);
    return true;
}

namespace {

// The page's scroll range to a content bottom (page coordinates, as the page
// lies unscrolled): a range is made when the content no longer fits, a range
// whose page is shorter ends at the bottom; with drop, a page the content
// fits scrolls back to its top and loses its range and bar.
bool ApplyScrollBottom(HWND page, int bottom, bool drop) {
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    if (!GetScrollInfo(page, SB_VERT, &info)) info = {sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    RECT client;
    GetClientRect(page, &client);
    bool made = info.nPage == 0 && client.bottom < bottom;
    bool ended = info.nPage > 0 && static_cast<int>(info.nPage) < bottom && (drop || info.nMax < bottom);
    if (made || ended) {
        if (made) {
            info.nMin = 0;
            info.nPage = static_cast<UINT>(client.bottom);
        }
        info.nMax = bottom;
        // A shorter range would leave the position past its end: the content
        // scrolls back with it, or the controls would stay moved by the rest.
        int last = bottom - static_cast<int>(info.nPage);
        if (last < info.nMin) last = info.nMin;
        if (!made && info.nPos > last) {
            ScrollPageTo(page, info.nPos, last);
            info.nPos = last;
        }
        info.fMask = SIF_PAGE | SIF_RANGE;
        SetScrollInfo(page, SB_VERT, &info, TRUE);
        ShowScrollBar(page, SB_VERT, TRUE);
        return true;
    }
    if (!drop || (info.nPage == 0 && info.nMax == 0)) return false;
    if (info.nPos != info.nMin) ScrollPageTo(page, info.nPos, info.nMin);
    info = {sizeof(info), SIF_PAGE | SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    SetScrollInfo(page, SB_VERT, &info, TRUE);
    ShowScrollBar(page, SB_VERT, FALSE);
    return true;
}

// The control's bottom on the page as it lies unscrolled.
int UnscrolledBottom(HWND page, HWND control) {
    SCROLLINFO info = {sizeof(info), SIF_POS};
    if (!GetScrollInfo(page, SB_VERT, &info)) info.nPos = 0;
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
    return rect.bottom + info.nPos;
}

}  // namespace

bool ExtendScrollRangeTo(HWND page, HWND control) {
    if (!page || !control) return false;
    return ApplyScrollBottom(page, UnscrolledBottom(page, control), false);
}

bool FollowScrollBottom(HWND page, const int* ids, int count) {
    if (!page) return false;
    int bottom = 0;
    for (int i = 0; i < count; ++i)
        if (HWND control = GetDlgItem(page, ids[i])) {
            int edge = UnscrolledBottom(page, control);
            if (edge > bottom) bottom = edge;
        }
    return ApplyScrollBottom(page, bottom, true);
}
