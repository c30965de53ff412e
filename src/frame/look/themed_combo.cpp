// Owner-drawn combo boxes and report list views with one look in every mode:
// the closed box painted by the visual style (animated between states), the
// list items in the light, dark and high-contrast palettes, lists widened to
// their longest text, tooltips for clipped items, and key names picked by
// pressing the key.
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <cwchar>

int g_DropDownStartIndex = -1;
ComboAnimationRecord* g_ComboAnimations[kComboAnimationSlots] = {};

namespace {

HFONT DialogOrUiFont(HFONT* own) {
    *own = nullptr;
    if (g_DialogFont) return g_DialogFont;
    return *own = GetUiFont();
}

// The widths of the texts in the dialog font, with one device context and
// font for all of them (a list fill measures every entry); the size of the
// last one. Returns the index of the widest, -1 without a context.
int MeasureTexts(HWND window, const wchar_t* const* texts, int count, int* widths, SIZE* size) {
    HDC dc = GetDC(window);
    if (!dc) return -1;
    HFONT own;
    HFONT font = DialogOrUiFont(&own);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    int widest = -1, widestWidth = -1;
    for (int i = 0; i < count; ++i) {
        RECT r = {0, 0, 0, 0};
        DrawTextW(dc, texts[i], -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        if (widths) widths[i] = r.right - r.left;
        if (size) *size = {r.right - r.left, r.bottom - r.top};
        if (r.right - r.left > widestWidth) {
            widestWidth = r.right - r.left;
            widest = i;
        }
    }
    if (old) SelectObject(dc, old);
    if (own) DeleteObject(own);
    ReleaseDC(window, dc);
    return widest;
}

int MeasureText(HWND window, const wchar_t* text, SIZE* size) {
    int width = -1;
    return MeasureTexts(window, &text, 1, &width, size) < 0 ? -1 : width;
}

bool IsOwnerDrawnCombo(HWND combo) {
    return (GetWindowLongW(combo, GWL_STYLE) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}

bool IsClassicLook() { return !LookIsWindows8() && !LookIsThemed(); }

// Alt with Up or Down opens and closes the list: no pressed look for that.
bool AltArrowHeld() {
    return (GetKeyState(VK_MENU) & 0x8000) && ((GetKeyState(VK_UP) & 0x8000) || (GetKeyState(VK_DOWN) & 0x8000));
}

int ComboState(HWND combo) {
    if (!IsWindowEnabled(combo)) return 4;
    POINT cursor;
    RECT rect;
    int state = GetCursorPos(&cursor) && GetWindowRect(combo, &rect) && PtInRect(&rect, cursor) ? 2 : 1;
    if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        if (GetComboBoxInfo(combo, &info) && info.stateButton == 0 && !AltArrowHeld()) state = 3;
    }
    return state;
}

ComboAnimationRecord* FindAnimationRecord(HWND combo, bool allocate) {
    ComboAnimationRecord** free = nullptr;
    for (ComboAnimationRecord*& slot : g_ComboAnimations) {
        if (slot && slot->combo == combo) return slot;
        if (!slot && !free) free = &slot;
    }
    if (!allocate || !free) return nullptr;
    *free = static_cast<ComboAnimationRecord*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ComboAnimationRecord)));
    if (*free) (*free)->combo = combo;
    return *free;
}

void FreeAnimationRecord(HWND combo) {
    for (ComboAnimationRecord*& slot : g_ComboAnimations) {
        if (slot && slot->combo == combo) {
            HeapFree(GetProcessHeap(), 0, slot);
            slot = nullptr;
        }
    }
}

void DrawComboFocus(HWND combo, HDC dc) {
    if (GetFocus() != combo || SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) ||
        (SendMessageW(combo, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS))
        return;
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetComboBoxInfo(combo, &info)) return;
    RECT r = info.rcItem;
    if (g_DarkMode) {
        if (g_RtlLayout) OffsetRect(&r, 1, 0);
        HBRUSH brush = CreateSolidBrush(kDarkFocusColor);
        FrameRect(dc, &r, brush);
        DeleteObject(brush);
    } else {
        DrawFocusRect(dc, &r);
    }
}

void PaintCombo(HWND combo) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(combo, &ps);
    if (!dc) return;
    int state = ComboState(combo);
    ComboAnimationRecord* record = FindAnimationRecord(combo, true);
    bool painted = false;
    if (record && record->state != 0 && record->state != state && g_ClientAreaAnimation) {
        HTHEME theme = OpenThemeData(combo, L"COMBOBOX");
        DWORD duration = 0;
        int part = (GetWindowLongW(combo, GWL_STYLE) & 3) == CBS_DROPDOWNLIST ? 5 : 4;
        if (theme) GetThemeTransitionDuration(theme, part, record->state, state, TMT_TRANSITIONDURATIONS, &duration);
        if (theme) CloseThemeData(theme);
        if (duration) {
            BP_ANIMATIONPARAMS animation = {sizeof(animation), 0, BPAS_LINEAR, duration};
            HDC from = nullptr, to = nullptr;
            HANIMATIONBUFFER buffer =
                BeginBufferedAnimation(combo, dc, &ps.rcPaint, BPBF_COMPATIBLEBITMAP, nullptr, &animation, &from, &to);
            if (buffer) {
                if (from) PaintThemedCombo(combo, from, &ps.rcPaint, record->state);
                if (to) PaintThemedCombo(combo, to, &ps.rcPaint, state);
                EndBufferedAnimation(buffer, TRUE);
                painted = true;
            }
        }
    } else if (state != 2 && BufferedPaintRenderAnimation(combo, dc)) {
        painted = true;
    }
    if (!painted) PaintThemedCombo(combo, dc, &ps.rcPaint, state);
    if (record) record->state = state;
    DrawComboFocus(combo, dc);
    EndPaint(combo, &ps);
}

// The key of a WM_KEYDOWN that names a key-name entry (0: none of those).
bool IsNamedComboKey(WPARAM key) {
    switch (key) {
    case VK_BACK: case VK_SHIFT: case VK_CONTROL: case VK_PAUSE: case VK_CAPITAL: case VK_CONVERT: case VK_SPACE:
    case VK_INSERT: case VK_DELETE: case VK_APPS: case VK_F1: case VK_F2: case VK_F3: case VK_F5: case VK_F6:
    case VK_F7: case VK_F8: case VK_F9: case VK_F11: case VK_F12: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

bool IsNamedListKey(WPARAM key) {
    switch (key) {
    case VK_BACK: case VK_SHIFT: case VK_CONTROL: case VK_CONVERT: case VK_INSERT: case VK_DELETE: case VK_F1:
    case VK_F2: case VK_F3: case VK_F5: case VK_F6: case VK_F7: case VK_F8: case VK_F9: case VK_F11: case VK_F12:
        return true;
    default:
        return false;
    }
}

bool KeyName(uint32_t modifiers, int key, wchar_t out[MAX_PATH]) {
    ShortcutSlot slot = {};
    slot.flags = modifiers;
    slot.vk = key;
    out[0] = 0;
    return FormatShortcutName(&slot, out, MAX_PATH) && out[0];
}

void SelectKeyNameEntry(HWND combo, WPARAM key) {
    uint32_t modifiers = 0;
    if (key == VK_SHIFT || key == VK_CONTROL) {
        if (key != VK_SHIFT && (GetKeyState(VK_SHIFT) & 0x8000)) modifiers |= SHORTCUT_SHIFT;
        if (key != VK_CONTROL && (GetKeyState(VK_CONTROL) & 0x8000)) modifiers |= SHORTCUT_CTRL;
        if ((GetKeyState(VK_LWIN) & 0x8000) || (GetKeyState(VK_RWIN) & 0x8000)) modifiers |= SHORTCUT_WIN;
        if (GetKeyState(VK_LMENU) & 0x8000) modifiers |= SHORTCUT_ALT;
        if (GetKeyState(VK_RMENU) & 0x8000) modifiers |= SHORTCUT_ALTGR;
    }
    wchar_t name[MAX_PATH];
    LRESULT found = CB_ERR;
    if (KeyName(modifiers, static_cast<int>(key), name))
        found = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    if (found == CB_ERR && modifiers && KeyName(0, static_cast<int>(key), name))
        found = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    if (found == CB_ERR || found == SendMessageW(combo, CB_GETCURSEL, 0, 0)) return;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

bool IsDropDownTrackedId(int id) {
    return id == 1134 || id == 1135 || id == 1154 || (id >= 1162 && id <= 1168) || id == 1181 || id == 1191 ||
           id == 1192 || (id >= 1204 && id <= 1228) || id == 1230 || id == 1232 || id == 1234;
}

BOOL CALLBACK SetMinVisibleProc(HWND child, LPARAM) {
    wchar_t className[32];
    if (!GetClassNameW(child, className, 32) || _wcsicmp(className, L"ComboBox") != 0 || !IsOwnerDrawnCombo(child))
        return TRUE;
    int itemHeight = static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, 0, 0));
    if (itemHeight <= 0) return TRUE;
    int count = GetSystemMetrics(SM_CYSCREEN) / itemHeight;
    if (count < 1) count = 1;
    if (count > 30) count = 30;
    SendMessageW(child, CB_SETMINVISIBLE, static_cast<WPARAM>(count), 0);
    return TRUE;
}

bool MeasureComboItem(HWND dialog, MEASUREITEMSTRUCT* measure) {
    if (!measure || measure->CtlType != ODT_COMBOBOX) return false;
    if (static_cast<int>(measure->itemID) == -1) {
        HWND combo = GetDlgItem(dialog, static_cast<int>(measure->CtlID));
        wchar_t text[MAX_PATH] = L"A";
        if (combo && SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0) > 0 &&
            SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0) < MAX_PATH)
            SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        if (!text[0]) wcscpy_s(text, L"A");
        SIZE size = {0, 0};
        MeasureText(combo ? combo : dialog, text, &size);
        if (measure->itemHeight < static_cast<UINT>(size.cy + 2)) measure->itemHeight = static_cast<UINT>(size.cy + 2);
    } else {
        measure->itemHeight = static_cast<UINT>(measure->itemHeight * 1.5);
    }
    return true;
}

void DrawComboItem(const DRAWITEMSTRUCT* item) {
    HWND combo = item->hwndItem;
    HDC dc = item->hDC;
    bool field = (item->itemState & ODS_COMBOBOXEDIT) != 0;
    int index = static_cast<int>(item->itemID);
    if (field && !g_HighContrast && !IsClassicLook()) {
        int state = !IsWindowEnabled(combo) ? 4 : ComboState(combo);
        PaintThemedCombo(combo, dc, &item->rcItem, state);
        return;
    }
    wchar_t text[MAX_PATH] = L"";
    if (index >= 0) {
        LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length >= 0 && length < MAX_PATH) SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    } else {
        SendMessageW(combo, CB_GETCUEBANNER, reinterpret_cast<WPARAM>(text), MAX_PATH);
    }
    bool selected = (item->itemState & ODS_SELECTED) != 0;
    bool disabled = (item->itemState & ODS_DISABLED) != 0 || index < 0;
    ComboItemColors colors;
    if (field) {
        // The closed box of the high-contrast and classic looks.
        if (LookIsWindows8()) colors = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNTEXT)};
        else if (!IsWindowEnabled(combo)) colors = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOWTEXT)};
        else if (selected) colors = {GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)};
        else colors = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
        if (disabled) colors.text = GetSysColor(COLOR_GRAYTEXT);
    } else {
        colors = ChooseComboItemColors(index >= 0 && index == g_DropDownStartIndex, selected, disabled);
    }
    bool rounded = LookIsWindows11() && !g_HighContrast;
    int inset = rounded && !field ? 3 : 0;
    RECT area = item->rcItem;
    COLORREF oldText = SetTextColor(dc, colors.text);
    COLORREF oldBack = SetBkColor(dc, colors.back);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    int x = area.left + inset + (field ? 1 : LOWORD(GetDialogBaseUnits()) / 4);
    int y = area.top + (area.bottom - area.top - metrics.tmHeight) / 2;
    if (rounded) {
        if (!field) {
            // The list's own background around the rounded item.
            HBRUSH list = CreateSolidBrush(ChooseComboItemColors(false, false, false).back);
            FillRect(dc, &area, list);
            DeleteObject(list);
        }
        RECT back = area;
        InflateRect(&back, -inset, 0);
        HBRUSH brush = CreateSolidBrush(colors.back);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        RoundRect(dc, back.left, back.top, back.right + 1, back.bottom + 1, 2, 2);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        int oldMode = SetBkMode(dc, TRANSPARENT);
        RECT textRect = {x, area.top, area.right - inset, area.bottom};
        DrawTextW(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SetBkMode(dc, oldMode);
        if (!field && index >= 0 && index == g_DropDownStartIndex) {
            int height = (area.bottom - area.top) / 2;
            RECT bar = {back.left, area.top + (area.bottom - area.top - height) / 2, back.left + 3, 0};
            bar.bottom = bar.top + height;
            HBRUSH accent = CreateSolidBrush(GetAccentColor());
            HGDIOBJ previous = SelectObject(dc, accent);
            HGDIOBJ previousPen = SelectObject(dc, GetStockObject(NULL_PEN));
            RoundRect(dc, bar.left, bar.top, bar.right + 1, bar.bottom + 1, 2, 2);
            SelectObject(dc, previousPen);
            SelectObject(dc, previous);
            DeleteObject(accent);
        }
    } else {
        ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &area, text, static_cast<UINT>(wcslen(text)), nullptr);
    }
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);

    if (selected && (item->itemState & ODS_FOCUS) && !(item->itemState & ODS_NOFOCUSRECT)) {
        if (field) SelectClipRgn(dc, nullptr);
        RECT focus = item->rcItem;
        if (g_DarkMode) {
            if (g_RtlLayout) OffsetRect(&focus, 1, 0);
            HBRUSH brush = CreateSolidBrush(kDarkFocusColor);
            FrameRect(dc, &focus, brush);
            DeleteObject(brush);
        } else {
            COLORREF t = field ? SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT)) : 0;
            COLORREF b = field ? SetBkColor(dc, GetSysColor(COLOR_WINDOW)) : 0;
            DrawFocusRect(dc, &focus);
            if (field) {
                SetTextColor(dc, t);
                SetBkColor(dc, b);
            }
        }
    }
}

// The header of a disabled list: grey texts and the generation's dividers.
void DrawDisabledHeaderItem(NMCUSTOMDRAW* draw) {
    HDC dc = draw->hdc;
    RECT r = draw->rc;
    wchar_t text[MAX_PATH] = L"";
    HDITEMW item = {};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    SendMessageW(draw->hdr.hwndFrom, HDM_GETITEMW, draw->dwItemSpec, reinterpret_cast<LPARAM>(&item));
    RECT textRect = {r.left + 6, r.top, r.right - 6, r.bottom};
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    auto line = [dc](COLORREF color, int x1, int y1, int x2, int y2) {
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    if (LookIsWindows10()) {
        line(0xF0E9E2, r.right - 1, r.top, r.right - 1, r.bottom);
    } else if (LookIsWindows8()) {
        line(0xF0E9E2, r.left, r.bottom - 1, r.right, r.bottom - 1);
        line(0xF0E9E2, r.right - 1, r.top, r.right - 1, r.bottom);
    } else if (LookIsThemed()) {
        line(0xF0E9E2, r.right - 1, r.top, r.right - 1, r.bottom);
        line(0xD5D5D5, r.left, r.bottom - 3, r.right, r.bottom - 3);
    } else {
        line(GetSysColor(COLOR_BTNSHADOW), r.left, r.bottom - 1, r.right, r.bottom - 1);
        line(GetSysColor(COLOR_BTNSHADOW), r.right - 1, r.top, r.right - 1, r.bottom);
        line(GetSysColor(COLOR_BTNHIGHLIGHT), r.left, r.bottom - 2, r.right - 1, r.bottom - 2);
        line(GetSysColor(COLOR_BTNHIGHLIGHT), r.right - 2, r.top, r.right - 2, r.bottom - 1);
    }
}

void SelectListKeyItem(HWND list, WPARAM key) {
    wchar_t name[MAX_PATH];
    if (!KeyName(0, static_cast<int>(key), name)) return;
    LVFINDINFOW find = {};
    find.flags = LVFI_STRING;
    find.psz = name;
    int found = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (found < 0) return;
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, found);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(found), FALSE);
}

}  // namespace

ComboItemColors ChooseComboItemColors(bool current, bool selected, bool disabled) {
    ComboItemColors c = {};
    bool win8 = LookIsWindows8();
    if (!win8) current = false;   // older systems show the current item like any other
    if (g_HighContrast) {
        c.back = (current || selected) ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
        if (current && selected && LookIsWindows11() && LookBuild() >= 26100) c.back = GetSysColor(COLOR_BTNTEXT);
        c.text = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : current ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    } else if (g_DarkMode) {
        c.back = current && selected ? 0x414141 : selected ? 0x4D4D4D : current ? 0x333333 : kDarkBackground;
        c.text = 0xFFFFFF;
    } else if (LookIsWindows11()) {
        c.back = current && selected ? 0xF3F3F3 : (selected || current) ? 0xF0F0F0 : 0xF9F9F9;
        c.text = GetSysColor(selected ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
    } else if (LookIsWindows10()) {
        c.back = current && selected ? 0xEDB976 : selected ? 0xDADADA : current ? 0xFFD8A6 : 0xF2F2F2;
        c.text = GetSysColor(selected ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
    } else if (win8) {
        c.back = current ? g_HotFillColor : selected ? 0xDEDEDE : GetSysColor(COLOR_WINDOW);
        c.text = GetSysColor(selected ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
    } else {
        c.back = selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
        c.text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    }
    if (disabled) c.text = GetSysColor(COLOR_GRAYTEXT);
    return c;
}

int ChooseDropWidth(int textWidth, int room, int extra, int knownWidth, bool measureAll, int widest) {
    if (textWidth > room) {
        if (measureAll) knownWidth = -1;
        return knownWidth < textWidth ? textWidth + extra : -1;
    }
    if (!measureAll) return -1;
    return widest > room ? widest + extra : 1;
}

int FitComboDropWidth(HWND combo, const wchar_t* text, bool measureAll) {
    if (!combo || !text) return -1;
    RECT rect;
    if (!GetWindowRect(combo, &rect)) return -1;
    int scroll = GetSystemMetrics(SM_CXVSCROLL);
    int room = rect.right - rect.left - scroll;
    int extra = rect.bottom - rect.top;
    int textWidth = MeasureText(combo, text, nullptr);
    if (textWidth < 0) return -1;
    int known = -1;
    if (!measureAll) known = static_cast<int>(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0)) - scroll;
    int widest = textWidth;
    if (measureAll && textWidth <= room) {
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t entry[MAX_PATH] = L"";
            LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            if (length < 0 || length >= MAX_PATH) continue;
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
            int width = MeasureText(combo, entry, nullptr);
            if (width > widest) widest = width;
        }
    }
    int width = ChooseDropWidth(textWidth, room, extra, known, measureAll, widest);
    if (width < 0) return -1;
    return static_cast<int>(SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0));
}

int FitComboDropWidthToTexts(HWND combo, const wchar_t* const* texts, int count) {
    if (!combo || !texts || count <= 0) return -1;
    const int widest = MeasureTexts(combo, texts, count, nullptr, nullptr);
    return widest < 0 ? -1 : FitComboDropWidth(combo, texts[widest], false);
}

void ShowClippedComboTip(HWND combo, int item) {
    if (!combo || item < 0) return;
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(item), 0);
    if (length < 0 || length >= MAX_PATH) return;
    wchar_t text[MAX_PATH] = L"";
    if (SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text)) == CB_ERR) return;
    TTTOOLINFOW info = {};
    HWND tip = FindToolTipWindow(combo, &info);
    RECT rect;
    GetWindowRect(combo, &rect);
    bool clipped = MeasureText(combo, text, nullptr) > rect.right - rect.left - GetSystemMetrics(SM_CXVSCROLL);
    if (clipped && !tip) {
        AddToolTip(combo, text, false);
        return;
    }
    if (!tip) return;
    info.lpszText = text;
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(tip, TTM_ACTIVATE, clipped ? TRUE : FALSE, 0);
}

bool PaintThemedCombo(HWND combo, HDC dc, const RECT* paint, int state) {
    if (!combo || !dc || !paint) return false;
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetComboBoxInfo(combo, &info)) return false;
    RECT client;
    GetClientRect(combo, &client);
    LONG style = GetWindowLongW(combo, GWL_STYLE);
    bool list = (style & 3) == CBS_DROPDOWNLIST;
    wchar_t text[MAX_PATH] = L"";
    bool cue = false;
    if (info.hwndItem && info.hwndItem != combo) GetWindowTextW(info.hwndItem, text, MAX_PATH);
    else GetWindowTextW(combo, text, MAX_PATH);
    int selection = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if (list && selection >= 0) {
        LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
        if (length >= 0 && length < MAX_PATH)
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(text));
    }
    if (!text[0] && selection < 0) {
        SendMessageW(combo, CB_GETCUEBANNER, reinterpret_cast<WPARAM>(text), MAX_PATH);
        cue = text[0] != 0;
    }

    HDC screen = dc;
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = mem ? CreateCompatibleBitmap(screen, client.right > 0 ? client.right : 1,
                                                  client.bottom > 0 ? client.bottom : 1)
                         : nullptr;
    HDC target = bitmap ? mem : screen;
    HGDIOBJ oldBitmap = bitmap ? SelectObject(mem, bitmap) : nullptr;
    // The buffer takes the target's layout (once it has its bitmap, whose
    // width it mirrors around): a blit between a mirrored and an unmirrored DC
    // mirrors the picture, and the text would read backwards in a
    // right-to-left window.
    if (bitmap) SetLayout(mem, GetLayout(screen));
    HTHEME theme = OpenThemeData(combo, L"COMBOBOX");
    int part = list ? 5 : 4;
    int partState = state;
    if (!list && info.hwndItem && GetFocus() == info.hwndItem) partState = 3;
    if (theme) {
        if (IsThemeBackgroundPartiallyTransparent(theme, part, partState)) DrawThemeParentBackground(combo, target, &client);
        DrawThemeBackground(theme, target, part, partState, &client, nullptr);
        RECT button = info.rcButton;
        int buttonState = state;
        if (list) {
            InflateRect(&button, -2, -2);
        } else {
            InflateRect(&button, 1, 1);
            if (buttonState == 3 && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
                POINT cursor;
                RECT window;
                buttonState = GetCursorPos(&cursor) && GetWindowRect(combo, &window) && PtInRect(&window, cursor) ? 2 : 1;
            }
        }
        DrawThemeBackground(theme, target, g_RtlLayout ? 7 : 6, buttonState, &button, list ? &button : nullptr);
    } else {
        FillRect(target, &client, GetSysColorBrush(state == 4 ? COLOR_BTNFACE : COLOR_WINDOW));
        DrawEdge(target, &client, EDGE_SUNKEN, BF_RECT);
        RECT button = info.rcButton;
        DrawFrameControl(target, &button, DFC_SCROLL,
                         DFCS_SCROLLCOMBOBOX | (state == 4 ? DFCS_INACTIVE : 0) | (state == 3 ? DFCS_PUSHED : 0));
    }
    if (text[0]) {
        HFONT own;
        HFONT font = DialogOrUiFont(&own);
        HGDIOBJ oldFont = font ? SelectObject(target, font) : nullptr;
        RECT textRect = info.rcItem;
        if (list) {
            InflateRect(&textRect, -1, -1);
        } else if (info.hwndItem) {
            DWORD margins = static_cast<DWORD>(SendMessageW(info.hwndItem, EM_GETMARGINS, 0, 0));
            textRect.left += LOWORD(margins);
            textRect.right -= HIWORD(margins);
        }
        int textState = cue && g_DarkMode ? 4 : state;
        int textPart = cue && !g_DarkMode ? 8 : part;
        COLORREF color = textState == 4 ? GetSysColor(COLOR_GRAYTEXT) : g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_WINDOWTEXT);
        if (theme && !g_DarkMode) GetThemeColor(theme, textPart, textState, TMT_TEXTCOLOR, &color);
        if (cue && !theme) color = GetSysColor(COLOR_GRAYTEXT);
        if (g_DarkMode && theme && textState != 4) {
            // Where the system has no dark combo theme its light field comes
            // back: white text on it could not be read.
            COLORREF field = GetPixel(target, (textRect.left + textRect.right) / 2, (textRect.top + textRect.bottom) / 2);
            if (field != CLR_INVALID &&
                GetRValue(field) * 299 + GetGValue(field) * 587 + GetBValue(field) * 114 > 128 * 1000)
                color = GetSysColor(COLOR_WINDOWTEXT);
        }
        int oldMode = SetBkMode(target, TRANSPARENT);
        COLORREF oldColor = SetTextColor(target, color);
        DrawTextW(target, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SetTextColor(target, oldColor);
        SetBkMode(target, oldMode);
        if (oldFont) SelectObject(target, oldFont);
        if (own) DeleteObject(own);
    }
    if (theme) CloseThemeData(theme);
    if (bitmap) {
        BitBlt(screen, paint->left, paint->top, paint->right - paint->left, paint->bottom - paint->top, mem,
               paint->left, paint->top, SRCCOPY);
        SelectObject(mem, oldBitmap);
        DeleteObject(bitmap);
    }
    if (mem) DeleteDC(mem);
    return true;
}

LRESULT CALLBACK ThemedComboSubclassProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR) {
    switch (message) {
    case WM_PAINT:
        if (g_HighContrast || !IsOwnerDrawnCombo(combo) || !LookIsThemed()) break;
        PaintCombo(combo);
        return 0;
    case WM_KEYDOWN:
        if (IsNamedComboKey(wParam)) SelectKeyNameEntry(combo, wParam);
        break;
    case WM_UPDATEUISTATE:
        if (LOWORD(wParam) == UIS_CLEAR && (HIWORD(wParam) & UISF_HIDEFOCUS)) {
            LRESULT result = DefSubclassProc(combo, message, wParam, lParam);
            InvalidateRect(combo, nullptr, FALSE);
            UpdateWindow(combo);
            return result;
        }
        break;
    case WM_COMMAND:
    case CB_SETCURSEL: {
        LRESULT result = DefSubclassProc(combo, message, wParam, lParam);
        if (message == CB_SETCURSEL || HIWORD(wParam) == LBN_SELCHANGE)
            ShowClippedComboTip(combo, static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
        return result;
    }
    case WM_DESTROY:
        // A hover transition still running owns a timer and a buffer of this
        // window: end it before the window goes.
        BufferedPaintStopAllAnimations(combo);
        FreeAnimationRecord(combo);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(combo, ThemedComboSubclassProc, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(combo, message, wParam, lParam);
}

bool DrawThemedComboItem(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        g_DropDownStartIndex = -1;
        return false;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_DROPDOWN && IsDropDownTrackedId(LOWORD(wParam)) && lParam)
            g_DropDownStartIndex = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0));
        return false;
    case WM_DISPLAYCHANGE:
        EnumChildWindows(dialog, SetMinVisibleProc, 0);
        return false;
    case WM_MEASUREITEM:
        return MeasureComboItem(dialog, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_COMBOBOX) return false;
        DrawComboItem(item);
        return true;
    }
    default:
        return false;
    }
}

LRESULT ListDialogCodeWithEnter(HWND list, WPARAM wParam, LPARAM lParam) {
    LRESULT code = DefSubclassProc(list, WM_GETDLGCODE, wParam, lParam);
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (message && message->message == WM_KEYDOWN && message->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
    return code;
}

// ---- Smooth wheel scrolling of the lists.

int SmoothListWheel(HWND list, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_MOUSEWHEEL || !g_ClientAreaAnimation) return 1;
    int delta = static_cast<short>(HIWORD(wParam));
    if (!delta) return 1;
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    if (!GetScrollInfo(list, SB_VERT, &info)) return 0;   // everything is in view
    if (delta < 0 && info.nMax < info.nPos + static_cast<int>(info.nPage)) return 0;
    if (delta > 0 && info.nPos <= info.nMin) return 0;
    UINT lines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
    if (lines > 9) lines = 9;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (UINT i = 0; i < lines; ++i) {
        if (i) Sleep(20);
        int hot = static_cast<int>(SendMessageW(list, LVM_GETHOTITEM, 0, 0));
        if (hot > 0 && count > 0)
            SendMessageW(list, LVM_SETHOTITEM, static_cast<WPARAM>(delta < 0 ? 0 : count - 1), 0);
        SendMessageW(list, WM_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
        UpdateWindow(list);
    }
    return 0;
}

LRESULT CALLBACK ListViewSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(list, ListViewSubclassProc, id);
        return DefSubclassProc(list, message, wParam, lParam);
    }
    if (message == WM_GETDLGCODE && data == kListTakesEnter) return ListDialogCodeWithEnter(list, wParam, lParam);
    if (SmoothListWheel(list, message, wParam, lParam) == 0) return 0;
    if (g_DarkMode) return DefSubclassProc(list, message, wParam, lParam);
    switch (message) {
    case WM_ENABLE: {
        LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        int mark = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
        if (mark >= 0) {
            LVITEMW state = {};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = wParam ? (LVIS_SELECTED | LVIS_FOCUSED) : 0;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(mark), reinterpret_cast<LPARAM>(&state));
            // Clearing the state clears the mark too: keep it for re-enabling.
            SendMessageW(list, LVM_SETSELECTIONMARK, 0, mark);
        }
        InvalidateRect(list, nullptr, TRUE);
        if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
            InvalidateRect(header, nullptr, TRUE);
        return result;
    }
    case WM_PAINT:
        if (IsWindowEnabled(list)) {
            LRESULT result = DefSubclassProc(list, message, wParam, lParam);
            FollowListViewHotItem(list);
            return result;
        }
        break;
    case WM_ERASEBKGND:
        SendMessageW(list, LVM_SETTEXTCOLOR, 0, IsWindowEnabled(list) ? CLR_DEFAULT : GetSysColor(COLOR_GRAYTEXT));
        break;
    case WM_NOTIFY: {
        NMCUSTOMDRAW* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
        if (!draw || draw->hdr.code != NM_CUSTOMDRAW ||
            draw->hdr.hwndFrom != reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
            break;
        if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
            if (IsWindowEnabled(list)) {
                SetTextColor(draw->hdc, LookIsWindows8() || LookIsThemed() ? 0x7A604C : GetSysColor(COLOR_WINDOWTEXT));
                return CDRF_DODEFAULT;
            }
            DrawDisabledHeaderItem(draw);
            return CDRF_SKIPDEFAULT;
        }
        break;
    }
    case WM_KEYDOWN:
        if (IsNamedListKey(wParam)) SelectListKeyItem(list, wParam);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}
