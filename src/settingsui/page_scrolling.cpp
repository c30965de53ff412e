// Scrolling of settings pages and dialogs whose content is taller than their
// client area: the scroll bar's requests and the mouse wheel.
#include "settingsui/settingsui_internal.h"
#include "frame/ui.h"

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

bool HandleScrollablePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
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
            ScrollWindowEx(page, 0, info.nPos - position, nullptr, nullptr, nullptr, nullptr,
                           SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
            SetScrollPos(page, SB_VERT, position, TRUE);
        }
        return false;   // the common handling follows
    }
    if (message == WM_MOUSEWHEEL) {
        SCROLLBARINFO bar = {sizeof(bar)};
        if (GetScrollBarInfo(page, OBJID_VSCROLL, &bar) && (bar.rgstate[0] & STATE_SYSTEM_INVISIBLE)) {
            *result = 0;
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
        *result = 0;
        return true;
    }
    return false;
}
