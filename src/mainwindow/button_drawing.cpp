// Owner drawing of every button of the main window, the click-type popups and
// the separate shortcut windows, and the fitting of captions into a button.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <cwchar>
#include <vector>

namespace {

int SlotOfButton(HWND button) {
    for (int i = 0; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].button == button) return i;
    return -1;
}

COLORREF Channelwise(COLORREF face, COLORREF text, int numerator, int denominator) {
    return RGB(GetRValue(face) + (GetRValue(text) - GetRValue(face)) * numerator / denominator,
               GetGValue(face) + (GetGValue(text) - GetGValue(face)) * numerator / denominator,
               GetBValue(face) + (GetBValue(text) - GetBValue(face)) * numerator / denominator);
}

// Choose has no bitmap: its glyph is four squares drawn with a pen.
constexpr int kChooseGlyph = -1;

// The glyph bitmap of a control id: the click action's picture for click
// buttons, the sub-action's, the magnifier's, the paging arrow and the popups'.
int GlyphBitmapId(int controlId) {
    auto clickBitmap = [](int type) {
        switch (type) {
        case 0: return 101;
        case 6: return 103;
        case 2: return 104;
        case 3: return 105;
        case 9: return 106;
        case 4: return 107;
        case 5: return kChooseGlyph;
        case 1:
        case 7: return 108;
        case 8: return 109;
        default: return 102;
        }
    };
    switch (controlId) {
    case IDC_CLICK_BUTTON: return clickBitmap(g_ClickListCurrent[0]);
    case IDC_CLICK_BUTTON_2:
    case IDC_CLICK_BUTTON_3:
    case IDC_CLICK_BUTTON_4: return clickBitmap(g_ClickListCurrent[controlId - 1170]);
    case IDC_SUBACTION_BUTTON: return g_SubType == 11 ? 111 : 110;
    case IDC_MAGNIFIER_BUTTON: return 113;
    case IDC_PREVIOUS_SHORTCUTS:
    case IDC_NEXT_SHORTCUTS: return 112;
    case 1005: return 101;
    case 1006: return 108;
    case 1007: return 104;
    case 1008: return 105;
    default: return 0;
    }
}

int ScreenBitsPerPixel() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 32;
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits;
}

COLORREF NearestScreenColor(COLORREF color) {
    HDC screen = GetDC(nullptr);
    if (!screen) return color;
    const COLORREF nearest = GetNearestColor(screen, color);
    ReleaseDC(nullptr, screen);
    return nearest;
}

}  // namespace

GlyphScreenCalls g_GlyphScreenCalls = {ScreenBitsPerPixel, NearestScreenColor};

namespace {

// Loads the glyph bitmap recoloured from its grey and white into face and text.
HBITMAP LoadGlyph(int id, COLORREF face, COLORREF text, BITMAP* info) {
    HBITMAP source = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!source) return nullptr;
    GetObjectW(source, sizeof(*info), info);
    if (face == 0xA2A2A2 && text == 0xFFFFFF) return source;
    BITMAPINFO header = TopDownBitmapInfo(info->bmWidth, info->bmHeight);
    void* bits = nullptr;
    HBITMAP result = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!result) return source;
    HDC dc = CreateCompatibleDC(nullptr);
    int rows = GetDIBits(dc, source, 0, static_cast<UINT>(info->bmHeight), bits, &header, DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(source);
    if (rows > 0) {
        // The glyphs' grey, 162: at 8 bits per pixel the palette's nearest
        // colour stands for it, and the recolouring starts from that value.
        int grey = 162;
        if (g_GlyphScreenCalls.bitsPerPixel() <= 8) {
            const int nearest = GetRValue(g_GlyphScreenCalls.nearest(RGB(162, 162, 162)));
            if (nearest < 255) grey = nearest;
        }
        auto* pixel = static_cast<BYTE*>(bits);
        int faces[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
        int texts[3] = {GetBValue(text), GetGValue(text), GetRValue(text)};
        for (int i = 0; i < info->bmWidth * info->bmHeight; ++i, pixel += 4) {
            for (int c = 0; c < 3; ++c) {
                int v = pixel[c] < grey ? grey : pixel[c];
                pixel[c] = static_cast<BYTE>(faces[c] + (texts[c] - faces[c]) * (v - grey) / (255 - grey));
            }
        }
    }
    GetObjectW(result, sizeof(*info), info);
    return result;
}

// The glyph turned a quarter (clockwise: its right side points down), as a
// 32-bit top-down bitmap; the source is deleted. Null when it cannot be read.
HBITMAP TurnGlyph(HBITMAP source, BITMAP* info, bool clockwise) {
    const int w = info->bmWidth, h = info->bmHeight;
    BITMAPINFO header = TopDownBitmapInfo(w, h);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    HDC dc = CreateCompatibleDC(nullptr);
    int rows = GetDIBits(dc, source, 0, static_cast<UINT>(h), pixels.data(), &header, DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(source);
    if (rows <= 0) return nullptr;
    BITMAPINFO turnedHeader = TopDownBitmapInfo(h, w);
    void* bits = nullptr;
    HBITMAP turned = CreateDIBSection(nullptr, &turnedHeader, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!turned) return nullptr;
    auto* out = static_cast<uint32_t*>(bits);
    // Turned w x h into h x w: the source pixel (x, y) lands at
    // (h - 1 - y, x) clockwise and at (y, w - 1 - x) the other way.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixels[static_cast<size_t>(y) * w + x];
            if (clockwise) out[static_cast<size_t>(x) * h + (h - 1 - y)] = c;
            else out[static_cast<size_t>(w - 1 - x) * h + y] = c;
        }
    GetObjectW(turned, sizeof(*info), info);
    return turned;
}

// Four squares in a two by two grid, outlined with a 4-pixel pen: the glyph
// of the click type that lets the user choose.
void DrawChooseGlyph(HDC dc, const RECT& box, COLORREF color) {
    const int width = box.right - box.left, height = box.bottom - box.top;
    const int area = width < height ? width : height;
    const int gap = area / 6;
    const int side = (area - gap) / 2;
    if (side < 6) return;
    const int left = box.left + (width - (2 * side + gap)) / 2;
    const int top = box.top + (height - (2 * side + gap)) / 2;
    HPEN pen = CreatePen(PS_INSIDEFRAME, 4, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            const int x = left + column * (side + gap), y = top + row * (side + gap);
            DrawButtonRectangle(dc, x, y, x + side, y + side);
        }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

bool IsSelectedActionButton(int controlId) {
    int flags = g_UiFlags;
    switch (controlId) {
    case IDC_CLICK_BUTTON: return !(flags & (UI_SUBACTION | UI_MAGNIFIER | UI_CLICK_LIST_2 | UI_CLICK_LIST_3 |
                                             UI_CLICK_LIST_4));
    case IDC_CLICK_BUTTON_2: return (flags & UI_CLICK_LIST_2) != 0;
    case IDC_CLICK_BUTTON_3: return (flags & UI_CLICK_LIST_3) != 0;
    case IDC_CLICK_BUTTON_4: return (flags & UI_CLICK_LIST_4) != 0;
    case IDC_SUBACTION_BUTTON: return (flags & UI_SUBACTION) != 0;
    case IDC_MAGNIFIER_BUTTON: return (flags & UI_MAGNIFIER) != 0;
    default: return false;
    }
}

void FrameRect(HDC dc, const RECT& rect, int width, COLORREF color) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, width, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    DrawButtonRectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

const int kShortcutIconSide = 24;

// The icon's place: centred in the room (icon only, or above a separate
// window's caption), else centred in the 28 pixels left of a main-bar caption.
// 24 pixels wide, the height kept square and limited to the room.
void ShortcutIconRect(const RECT& room, bool centred, RECT* out) {
    int side = kShortcutIconSide;
    int roomHeight = room.bottom - room.top;
    if (side > roomHeight) side = roomHeight > 0 ? roomHeight : 0;
    int left = centred ? room.left + (room.right - room.left - side) / 2 : room.left + (28 + 4 - side) / 2;
    int top = room.top + (roomHeight - side) / 2;
    *out = {left, top, left + side, top + side};
}

int ScaleOfMonitor(HWND window) {
    int scale = 0;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!g_GetScaleFactorForMonitor || FAILED(g_GetScaleFactorForMonitor(monitor, &scale))) return 100;
    return scale;
}

// A frame of straight edges whose chosen bottom corners (or all four with
// top set) are quarter arcs of radius r centred 8 pixels in from the corner.
void DrawArcFrame(HDC dc, const RECT& r, int radius, int centreInset, bool roundBottomLeft, bool roundBottomRight,
                  bool roundTop = true) {
    int c = centreInset;
    int d = c - radius;   // where the straight edges run
    int left = r.left + d, top = r.top + d, right = r.right - 1 - d, bottom = r.bottom - 1 - d;
    auto arc = [&](int cx, int cy, int fromX, int fromY, int toX, int toY) {
        Arc(dc, cx - radius, cy - radius, cx + radius + 1, cy + radius + 1, fromX, fromY, toX, toY);
    };
    int tl = roundTop ? c : d, tr = roundTop ? c : d;
    int bl = roundBottomLeft ? c : d, br = roundBottomRight ? c : d;
    MoveToEx(dc, r.left + tl, top, nullptr);
    LineTo(dc, r.right - 1 - tr, top);
    MoveToEx(dc, right, r.top + tr, nullptr);
    LineTo(dc, right, r.bottom - 1 - br);
    MoveToEx(dc, r.right - 1 - br, bottom, nullptr);
    LineTo(dc, r.left + bl, bottom);
    MoveToEx(dc, left, r.bottom - 1 - bl, nullptr);
    LineTo(dc, left, r.top + tl);
    // Arcs run counter-clockwise from the first point to the second.
    if (roundTop) {
        arc(r.left + c, r.top + c, r.left + c, top, left, r.top + c);
        arc(r.right - 1 - c, r.top + c, right, r.top + c, r.right - 1 - c, top);
    }
    if (roundBottomLeft) arc(r.left + c, r.bottom - 1 - c, left, r.bottom - 1 - c, r.left + c, bottom);
    if (roundBottomRight) arc(r.right - 1 - c, r.bottom - 1 - c, r.right - 1 - c, bottom, right, r.bottom - 1 - c);
}

}  // namespace

// The frame follows the window's rounded corners where the button touches
// them; elsewhere a rectangle inset so that it lines up with the rounded one.
void DrawSelectionBorder(HWND window, HDC dc, HWND button, const RECT* rect, int radius) {
    if (!rect) return;
    RECT onClient = *rect;
    RECT client = {};
    if (window && button) {
        GetClientRect(window, &client);
        MapWindowPoints(button, window, reinterpret_cast<POINT*>(&onClient), 2);
    }
    bool bottom = onClient.bottom >= client.bottom;
    bool roundLeft = bottom && onClient.left <= client.left;
    bool roundRight = bottom && onClient.right >= client.right;
    RECT r = *rect;
    if (roundLeft != roundRight && ScaleOfMonitor(window) >= 125) {
        // Only the outer corner is rounded: at fractional scales the rounded
        // side of the window lands a pixel or two further in.
        int scale = ScaleOfMonitor(window);
        int width = client.right - client.left;
        int shift = width > 615 ? 2 : width > 369 ? 1 : 0;
        if (!g_RtlLayout && roundRight && scale >= 150 && scale <= 174) r.right -= shift;
        if (g_RtlLayout && roundLeft && scale <= 174) r.left += shift;
    }
    if (roundLeft || roundRight) {
        DrawArcFrame(dc, r, radius, 8, roundLeft, roundRight, false);
        return;
    }
    int inset = 7 - radius;
    DrawButtonRectangle(dc, r.left + inset, r.top + inset, r.right - inset, r.bottom - inset);
}

void CleanCaption(const wchar_t* source, wchar_t* out, size_t count) {
    size_t n = 0;
    for (; *source && n + 1 < count; ++source) {
        if (*source == 0x00AD) continue;
        out[n++] = *source == 0x2010 ? L'-' : *source;
    }
    out[n] = 0;
}

FittedTextCalls g_FittedTextCalls = {GetThreadUILanguage, DrawTextW, DrawTextW};

int DrawFittedText(HDC dc, const wchar_t* text, RECT* rect, UINT format, int margin, HFONT font, bool secondTry,
                   int* outWidth) {
    if (outWidth) *outWidth = 0;
    if (!text || !text[0] || !rect) return 0;
    wchar_t clean[520];
    CleanCaption(text, clean, 520);
    LOGFONTW logFont = {};
    if (!font || !GetObjectW(font, sizeof(logFont), &logFont)) {
        font = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
        GetObjectW(font, sizeof(logFont), &logFont);
    }
    int startHeight = logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight;
    // The button font grows with the Windows text size; a shrunk single line
    // moves down by half of what it lost measured from the height it has at
    // 100 %. The fitting itself starts from the font's own height.
    int offsetHeight = startHeight;
    if (font == g_ButtonFont && g_TextScaleFactor > 100) offsetHeight = startHeight * 100 / g_TextScaleFactor;
    bool wordBreak = (format & DT_WORDBREAK) != 0;
    LANGID language = PRIMARYLANGID(g_FittedTextCalls.uiLanguage());
    bool cjk = language == LANG_CHINESE || language == LANG_JAPANESE || language == LANG_KOREAN;
    int passes = wordBreak ? (cjk && wcschr(clean, L' ') ? 3 : 2) : 1;
    int availableWidth = rect->right - rect->left - 2 * margin;
    int availableHeight = rect->bottom - rect->top;
    HFONT current = font;
    HFONT made = nullptr;
    RECT measured = {};
    UINT passFormat = format & ~DT_WORDBREAK;
    bool fits = false;
    int height = startHeight;
    for (int pass = 0; pass < passes; ++pass) {
        passFormat = pass == 0 ? (format & ~DT_WORDBREAK) : format;
        // Chinese, Japanese or Korean with a space: the first try with word
        // break keeps the words whole; only the last breaks inside one.
        if (pass == 1 && passes == 3) passFormat |= DT_NOFULLWIDTHCHARBREAK;
        height = startHeight;
        current = font;
        if (made) DeleteObject(made);
        made = nullptr;
        for (int steps = 0;; ++steps) {
            HGDIOBJ old = SelectObject(dc, current);
            measured = {0, 0, availableWidth, availableHeight};
            g_FittedTextCalls.measure(dc, clean, -1, &measured, (passFormat & ~DT_CENTER) | DT_CALCRECT);
            SelectObject(dc, old);
            fits = measured.right <= availableWidth && measured.bottom <= availableHeight;
            if (fits || steps >= startHeight || height <= 1) break;
            --height;
            LOGFONTW smaller = logFont;
            smaller.lfHeight = logFont.lfHeight < 0 ? -height : height;
            smaller.lfWidth = 0;
            HFONT next = CreateFontIndirectW(&smaller);
            if (!next) break;
            if (made) DeleteObject(made);
            made = next;
            current = next;
        }
        // With word break, a text that fits only at the smallest readable
        // size or below counts as not fitting: the next pass may do better.
        if (fits && !(wordBreak && height <= g_MinTextHeight)) break;
    }
    bool tooSmall = !fits || (wordBreak && height <= g_MinTextHeight);
    if (tooSmall && wordBreak && !secondTry) {
        // Insert a break at a soft hyphen, a hyphen mark or a slash.
        const wchar_t* mark = nullptr;
        wchar_t broken[520];
        for (const wchar_t* c = text; *c; ++c)
            if (*c == 0x00AD || *c == 0x2010) {
                mark = c;
                break;
            }
        if (mark) {
            size_t head = static_cast<size_t>(mark - text);
            wcsncpy_s(broken, 520, text, head);
            wcsncat_s(broken, 520, L"-\n", _TRUNCATE);
            wcsncat_s(broken, 520, mark + 1, _TRUNCATE);
        } else if (!wcschr(text, L' ') && !wcschr(text, L'\n') && text[0] && (mark = wcschr(text + 1, L'/'))) {
            size_t head = static_cast<size_t>(mark - text) + 1;
            wcsncpy_s(broken, 520, text, head);
            wcsncat_s(broken, 520, L"\n", _TRUNCATE);
            wcsncat_s(broken, 520, mark + 1, _TRUNCATE);
        }
        if (mark) {
            if (made) DeleteObject(made);
            return DrawFittedText(dc, broken, rect, format, margin, font, true, outWidth);
        }
    }
    RECT target = *rect;
    target.left += margin;
    target.right -= margin;
    int textHeight = measured.bottom - measured.top;
    // Centred by the measured height: a shrunk font moves down by half of
    // what it lost, as a word-broken text is centred by its lines.
    target.top += (availableHeight - textHeight) / 2;
    if (!wordBreak) {
        target.top -= (startHeight - offsetHeight) / 2;
        if (target.top < rect->top) target.top = rect->top;
    }
    target.bottom = target.top + textHeight;
    HGDIOBJ old = SelectObject(dc, current);
    g_FittedTextCalls.draw(dc, clean, -1, &target, passFormat | DT_CENTER);
    SelectObject(dc, old);
    if (made) DeleteObject(made);
    if (outWidth) *outWidth = measured.right - measured.left;
    *rect = target;
    return textHeight;
}

namespace {

// What the item's state and the bar say of how a button is drawn.
struct ButtonState {
    bool disabled;
    bool pressed;
    bool hot;
    bool popup;      // a button of the click-type popups
    bool separate;   // a button of a separate shortcut window
    bool selectedAction;
};

ButtonState ButtonStateOf(const DRAWITEMSTRUCT* item, const MainButtonSlot& slot, int slotIndex, int controlId) {
    ButtonState state = {};
    state.disabled = (item->itemState & ODS_DISABLED) != 0;
    state.pressed = (item->itemState & ODS_SELECTED) != 0;
    state.hot = slot.hot || (g_InMenuLoop && g_MenuSourceSlot == slotIndex);
    state.popup = controlId >= 1005 && controlId <= 1008;
    state.separate = slotIndex >= SLOT_FIRST_SEPARATE;
    state.selectedAction = IsSelectedActionButton(controlId);
    return state;
}

struct ButtonColors {
    COLORREF face;
    COLORREF text;
    COLORREF frame;
};

// The face, text and frame colours: the system's highlight in high contrast,
// else the theme's, a shortcut's own face, the hot and the held colours.
ButtonColors ButtonColorsOf(const MainButtonSlot& slot, const ButtonState& state, const CustomShortcut* custom) {
    bool holdSet = (g_ColorShortcutHold >> 24) != 0;
    COLORREF holdColor = g_ColorShortcutHold & 0xFFFFFF;
    COLORREF face = g_ButtonColor, text = g_ButtonTextColor, frame = g_ButtonBorderColor;
    if (g_HighContrast) {
        if (state.selectedAction || (state.popup && state.hot) || slot.active) {
            face = GetSysColor(COLOR_HIGHLIGHT);
            text = GetSysColor(COLOR_HIGHLIGHTTEXT);
            frame = GetSysColor(COLOR_HIGHLIGHT);
        }
        if (state.disabled) text = GetSysColor(COLOR_GRAYTEXT);
        return {face, text, frame};
    }
    bool customColor = custom && (custom->color >> 24) != 0;
    if (customColor) {
        face = custom->color & 0xFFFFFF;
        frame = BlendColorHalf(face, text);
    }
    if (state.disabled) {
        text = Channelwise(face, text, 1, 3);
        if (text == face && g_ScreenBitsPerPixel <= 8) text = GetSysColor(COLOR_GRAYTEXT);
    }
    if (state.hot) face = (customColor || holdSet) ? BlendColorTenth(face, text) : g_ButtonHotColor;
    if (slot.active) {
        COLORREF formerText = text;
        COLORREF formerFace = face;
        face = formerText;
        text = formerFace;
        if (holdSet && holdColor != formerFace) {
            face = holdColor;
            text = formerText == holdColor ? formerFace : formerText;
            frame = BlendColorHalf(face, text);
        }
    }
    return {face, text, frame};
}

void PaintButtonFace(HDC dc, const RECT& rect, const ButtonColors& colors) {
    HBRUSH faceBrush = CreateSolidBrush(colors.face);
    FillButtonRect(dc, &rect, faceBrush);
    DeleteObject(faceBrush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colors.text);
}

// Where the content goes: moved by a press and lifted by the blink's hop.
RECT ContentRect(const RECT& rect, bool pressed, int phase) {
    RECT content = rect;
    if (pressed) OffsetRect(&content, 2, 2);
    static const int kHop[4] = {0, 3, 5, 3};
    int hop = phase <= 3 ? kHop[phase] : 0;
    OffsetRect(&content, 0, -hop);
    return content;
}

// How much narrower than the button its glyph is drawn.
int GlyphWidthReduction(int controlId, bool vertical, bool halfHeight, bool paging) {
    int reduce = 32;
    if (controlId == IDC_SUBACTION_BUTTON) reduce = vertical ? 20 : 46;
    if (controlId == IDC_MAGNIFIER_BUTTON) reduce = vertical ? 20 : 52;
    if (paging) reduce = 25;
    if (halfHeight && controlId >= IDC_CLICK_BUTTON_2 && controlId <= IDC_CLICK_BUTTON_4) reduce = 20;
    return reduce;
}

void BlitGlyph(HDC dc, HBITMAP glyph, const BITMAP& info, const RECT& place, bool mirrored) {
    const int gw = place.right - place.left, gh = place.bottom - place.top;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ oldSource = SelectObject(source, glyph);
    SetStretchBltMode(dc, HALFTONE);
    if (mirrored)
        StretchBlt(dc, place.left + gw - 1, place.top, -gw, gh, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    else
        StretchBlt(dc, place.left, place.top, gw, gh, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, oldSource);
    DeleteDC(source);
}

// The buttons with a glyph bitmap (click types, sub-action, magnifier, paging
// and the popups'): the glyph, scaled to the room the caption leaves, and the
// caption under it.
void DrawGlyphButtonContent(HDC dc, const RECT& content, int width, int height, int controlId, int glyphId,
                            bool popup, bool vertical, const ButtonColors& colors, const wchar_t* caption) {
    const bool paging = controlId == IDC_PREVIOUS_SHORTCUTS || controlId == IDC_NEXT_SHORTCUTS;
    // Half-height buttons of the vertical bar: the glyph above a caption
    // that may break into lines.
    const bool halfHeight = vertical && controlId != IDC_CLICK_BUTTON && !popup;
    BITMAP info = {};
    HBITMAP glyph = nullptr;
    if (glyphId == kChooseGlyph) {
        info.bmWidth = 64;   // the proportions of the bitmaps
        info.bmHeight = 48;
    } else {
        glyph = LoadGlyph(glyphId, colors.face, colors.text, &info);
        // The paging arrow points across the bar: up and down in a
        // vertical one.
        if (glyph && paging && vertical) glyph = TurnGlyph(glyph, &info, controlId == IDC_NEXT_SHORTCUTS);
    }
    RECT textRect = content;
    int textRoom = caption[0] ? height / 3 : 0;
    if ((glyph || glyphId == kChooseGlyph) && info.bmWidth > 0 && info.bmHeight > 0) {
        int gw = width - GlyphWidthReduction(controlId, vertical, halfHeight, paging);
        int gh = gw * info.bmHeight / info.bmWidth;
        int room = height - textRoom - 4;
        if (gh > room) {
            gh = room;
            gw = gh * info.bmWidth / info.bmHeight;
        }
        if (gw > 0 && gh > 0) {
            int gx = content.left + (width - gw) / 2;
            // In the vertical bar the glyphs rise 8 pixels; the drag
            // types' pictures keep their place.
            const bool dragGlyph = glyphId == 103 || glyphId == 104 || glyphId == 106;
            int gy = content.top + 4 - (vertical && !popup && !dragGlyph ? 8 : 0);
            // Previous points the other way than next along a horizontal bar.
            if (glyph) BlitGlyph(dc, glyph, info, RECT{gx, gy, gx + gw, gy + gh},
                                 controlId == IDC_PREVIOUS_SHORTCUTS && !vertical);
            else DrawChooseGlyph(dc, RECT{gx, gy, gx + gw, gy + gh}, colors.text);
            textRect.top = gy + gh;
        }
    }
    if (glyph) DeleteObject(glyph);
    DrawFittedText(dc, caption, &textRect, halfHeight ? DT_WORDBREAK : 0, 4, g_ButtonFont, false, nullptr);
}

// The keyboard button: the keyboard glyph above the caption, or beside it in
// the vertical bar.
void DrawKeyboardButtonContent(HDC dc, const RECT& content, int height, bool vertical, const wchar_t* caption) {
    RECT glyphRect = content;
    RECT textRect = content;
    HFONT glyphFont = g_KeyboardGlyphFont ? g_KeyboardGlyphFont : g_ButtonFont;
    HFONT scaled = nullptr;
    LOGFONTW logFont = {};
    if (vertical && glyphFont && GetObjectW(glyphFont, sizeof(logFont), &logFont)) {
        // A half-height button: the glyph takes three quarters of its
        // height, so that it fits beside the caption.
        logFont.lfHeight = -(height * 3 / 4);
        logFont.lfWidth = 0;
        scaled = CreateFontIndirectW(&logFont);
        if (scaled) glyphFont = scaled;
    }
    HGDIOBJ old = SelectObject(dc, glyphFont);
    if (vertical) {
        glyphRect.left += 6;
        RECT measured = {};
        DrawTextW(dc, L"\x2328", 1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        DrawTextW(dc, L"\x2328", 1, &glyphRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        textRect.left = glyphRect.left + measured.right;
    } else {
        glyphRect.bottom = glyphRect.top + height * 2 / 3;
        DrawTextW(dc, L"\x2328", 1, &glyphRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        textRect.top += height * 2 / 3;
    }
    SelectObject(dc, old);
    if (scaled) DeleteObject(scaled);
    DrawFittedText(dc, caption, &textRect, 0, 4, g_ButtonFont, false, nullptr);
}

void DrawExpandButtonContent(HDC dc, RECT content, const wchar_t* caption) {
    HGDIOBJ old = SelectObject(dc, g_ExpandGlyphFont ? g_ExpandGlyphFont : g_ButtonFont);
    DrawTextW(dc, caption, -1, &content, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

// The shortcut's target icon, made on the first drawing that needs it.
void EnsureShortcutIcon(MainButtonSlot& slot, const CustomShortcut* custom, COLORREF face) {
    const wchar_t* path = custom->iconPath[0] ? custom->iconPath
                          : (slot.shortcut->flags & SHORTCUT_RUN) ? custom->appPath : nullptr;
    // The icon keeps its transparency: it is made once and drawn on
    // every face the button shows later (hot, held, normal).
    if (path && path[0])
        slot.icon = BuildTargetIcon(kShortcutIconSide, kShortcutIconSide, path, true, g_HighContrast ? 0 : face, true);
}

void DrawShortcutIcon(HDC dc, HICON icon, const RECT& place) {
    DrawIconEx(dc, place.left, place.top, icon, place.right - place.left, place.bottom - place.top, 0, nullptr,
               DI_NORMAL | DI_NOMIRROR);
}

// Shortcut buttons: the glyph of the shortcut, else its target icon, then the
// caption.
void DrawShortcutButtonContent(HDC dc, MainButtonSlot& slot, const CustomShortcut* custom, const RECT& content,
                               bool separate, COLORREF face, const wchar_t* caption) {
    RECT textRect = content;
    bool iconOnly = custom && custom->iconOnly;
    bool hasGlyph = slot.shortcut && slot.shortcut->glyph;
    if (hasGlyph && g_ShortcutGlyphFont) {
        wchar_t glyph[2] = {static_cast<wchar_t>(slot.shortcut->glyph), 0};
        RECT glyphRect = content;
        if (!separate) glyphRect.right = glyphRect.left + 28 + 4;
        HGDIOBJ old = SelectObject(dc, g_ShortcutGlyphFont);
        DrawTextW(dc, glyph, 1, &glyphRect,
                  (iconOnly || separate ? DT_CENTER : DT_RIGHT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    if (!hasGlyph && !slot.icon && custom) EnsureShortcutIcon(slot, custom, face);
    HICON icon = hasGlyph ? nullptr : slot.icon;
    if (!iconOnly) {
        if (!separate) textRect.left += 28;
        if (separate && icon) {
            // The caption first, at the foot; the icon centred in the room above it.
            RECT measure = textRect;
            DrawFittedText(dc, caption, &measure, DT_WORDBREAK, 4, g_ButtonFont, false, nullptr);
            RECT room = {content.left, content.top, content.right, measure.top};
            ShortcutIconRect(room, true, &textRect);
            DrawShortcutIcon(dc, icon, textRect);
        } else {
            DrawFittedText(dc, caption, &textRect, separate ? DT_WORDBREAK : 0, 4, g_ButtonFont, false, nullptr);
        }
    }
    if (icon && (iconOnly || !separate)) {
        RECT iconRect;
        ShortcutIconRect(content, iconOnly, &iconRect);
        DrawShortcutIcon(dc, icon, iconRect);
    }
}

// One frame around the button: square, or on Windows 11 following the
// window's rounded corners.
void DrawButtonFrame(HDC dc, const RECT& rect, HWND button, bool rounded, bool separate, int penWidth,
                     COLORREF color, int radius, bool outline) {
    if (!rounded) {
        FrameRect(dc, rect, penWidth, color);
        return;
    }
    HPEN pen = CreatePen(PS_INSIDEFRAME, penWidth, color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (separate) {
        RECT r = rect;
        if (ScaleOfMonitor(button) >= 150) {
            r.top += 1;
            if (g_RtlLayout) r.right -= 1;
            else r.left += 1;
        }
        DrawArcFrame(dc, r, outline ? 7 : 6, 8, true, true);
    } else {
        DrawSelectionBorder(GetAncestor(button, GA_ROOT), dc, button, &rect, radius);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Selection frame and outline; on Windows 11 they follow the window's
// rounded corners.
void DrawButtonFrames(HDC dc, const RECT& rect, HWND button, const ButtonState& state, bool active,
                      const ButtonColors& colors) {
    bool rounded = IsWindows11() && !g_SafeMode;
    if ((state.hot && !state.pressed) || g_HighContrast)
        DrawButtonFrame(dc, rect, button, rounded, state.separate, active || state.separate ? 3 : 2, colors.frame, 7,
                        false);
    if (state.selectedAction) {
        bool userColor = (g_ColorSelActionBorder >> 24) != 0 && (g_ColorSelActionBorder & 0xFFFFFF) != colors.face;
        DrawButtonFrame(dc, rect, button, rounded, state.separate, 2,
                        userColor ? (g_ColorSelActionBorder & 0xFFFFFF) : colors.text, 6, false);
    }
    if (!g_HighContrast && (state.separate || state.popup || active))
        DrawButtonFrame(dc, rect, button, rounded, state.separate, 1, colors.text, 7, true);
}

}  // namespace

bool DrawMainButton(HWND owner, int controlId, const DRAWITEMSTRUCT* item) {
    (void)owner;
    if (!item || item->CtlType != ODT_BUTTON) return false;
    int slotIndex = SlotOfButton(item->hwndItem);
    if (slotIndex < 0) return false;
    MainButtonSlot& slot = g_MainButtonSlots[slotIndex];
    RECT bounds = item->rcItem;
    int width = bounds.right - bounds.left;
    int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return true;
    HDC dc = CreateCompatibleDC(item->hDC);
    HBITMAP canvas = CreateCompatibleBitmap(item->hDC, width, height);
    HGDIOBJ oldCanvas = SelectObject(dc, canvas);
    // A memory DC starts left to right: in a mirrored bar its picture would
    // be flipped on the copy below, the captions with it. With the button's
    // own layout the copy keeps the picture and the texts read as written
    // (set once the canvas is in: the mirror axis is the canvas's width).
    SetLayout(dc, GetLayout(item->hDC));
    RECT rect = {0, 0, width, height};

    const ButtonState state = ButtonStateOf(item, slot, slotIndex, controlId);
    const CustomShortcut* custom = slot.shortcut ? GetCustomShortcutOfSlot(slot.shortcut) : nullptr;
    const ButtonColors colors = ButtonColorsOf(slot, state, custom);
    PaintButtonFace(dc, rect, colors);
    const RECT content = ContentRect(rect, state.pressed, slot.phase);

    wchar_t caption[MAX_PATH];
    GetWindowTextW(item->hwndItem, caption, MAX_PATH);
    bool vertical = g_Vertical != 0;
    int glyphId = GlyphBitmapId(controlId);
    if (glyphId)
        DrawGlyphButtonContent(dc, content, width, height, controlId, glyphId, state.popup, vertical, colors, caption);
    else if (controlId == IDC_KEYBOARD_BUTTON)
        DrawKeyboardButtonContent(dc, content, height, vertical, caption);
    else if (controlId == IDC_EXPAND_BUTTON)
        DrawExpandButtonContent(dc, content, caption);
    else
        DrawShortcutButtonContent(dc, slot, custom, content, state.separate, colors.face, caption);

    DrawButtonFrames(dc, rect, item->hwndItem, state, slot.active, colors);

    BitBlt(item->hDC, bounds.left, bounds.top, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(dc);

    if (slot.phase >= 1 && slot.phase <= 3) {
        HWND timerOwner = GetParent(item->hwndItem);
        if (timerOwner) SetTimer(timerOwner, TIMER_BUTTON_BLINK_BASE + static_cast<UINT_PTR>(slotIndex), 50, nullptr);
    }
    return true;
}
