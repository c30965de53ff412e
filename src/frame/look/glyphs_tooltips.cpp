// Small shared pieces of every dialog and button window: tooltips that name a
// control's keyboard mnemonic, the hidden label statics, single glyphs of the
// icon fonts drawn on buttons or turned into icons, icons for the files that
// custom shortcuts start, pictures drawn to fit, and check boxes, radio
// buttons and statics sized to their text.
// The system bitmaps (the check box sizes) need this before windows.h.
#define OEMRESOURCE
#include "frame/look/look_internal.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include <commctrl.h>
#include <uxtheme.h>
#include <shellapi.h>
#include <gdiplus.h>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

// Draws single font glyphs, image files and file icons into icons or device contexts, attaches
// tooltips that spell out a control's mnemonic, and sizes controls to their text. The icon
// builders share one path: fill a memory bitmap with a background, draw on it, take the bitmap out
// of its DC, read its pixels, derive a monochrome mask, and hand both bitmaps to
// CreateIconIndirect. The tooltip and label helpers find a control's mnemonic in the hidden static
// just before it in window order. GDI+ starts at the first image drawn and stays up until
// StopGdiplus.
ULONG_PTR g_GdiplusToken = 0;

// The negative height makes rows run from the top down. At 32 bits a row needs no padding, so
// pixel (x, y) is element y * width + x, the indexing used wherever pixels are examined.
// ReadPixels, WritePixels and CreateColorBitmap must keep sharing this layout.
BITMAPINFO TopDownBitmapInfo(int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

namespace {

// A label belongs to a control by position alone: it must be the sibling directly before it in Z
// order, which for a dialog template is the item listed just before. Putting another window
// between the two breaks the link.
HWND PreviousLabelStatic(HWND control) {
    HWND previous = control ? GetWindow(control, GW_HWNDPREV) : nullptr;
    if (!previous) return nullptr;
    wchar_t className[16];
    if (!RealGetWindowClassW(previous, className, 16) || _wcsicmp(className, L"Static") != 0) return nullptr;
    return previous;
}

// Tests the label's own WS_VISIBLE bit rather than IsWindowVisible, so a shown label on a page
// that is itself hidden does not count as a hidden label.
HWND HiddenLabelStatic(HWND control) {
    HWND label = PreviousLabelStatic(control);
    return label && !(GetWindowLongW(label, GWL_STYLE) & WS_VISIBLE) ? label : nullptr;
}

// The character after the first single "&" ("&&" is a plain ampersand); 0 when none.
wchar_t MnemonicOf(const wchar_t* text) {
    // For "Save && &Exit" the pair is stepped over and 'E' is returned. A lone "&" at the very end
    // returns the terminator, which callers read as no mnemonic.
    for (const wchar_t* p = text; p && *p; ++p) {
        if (*p != L'&') continue;
        if (p[1] == L'&') {
            ++p;
            continue;
        }
        return p[1];
    }
    return 0;
}

COLORREF DefaultGlyphBackground() { return g_DarkMode ? kDarkBackground : GetSysColor(COLOR_BTNFACE); }

// Asks the font currently selected into the DC, so the icon font must be selected before this or
// UsableGlyph is called. A missing glyph is reported as index 0xFFFF.
bool FontHasGlyph(HDC dc, wchar_t glyph) {
    WORD index = 0xFFFF;
    return GetGlyphIndicesW(dc, &glyph, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF;
}

// The glyph to draw: the glyph, or a usable fallback; 0 when neither exists.
wchar_t UsableGlyph(HDC dc, wchar_t glyph, wchar_t fallback) {
    if (FontHasGlyph(dc, glyph)) return glyph;
    if (fallback && fallback != glyph && FontHasGlyph(dc, fallback)) return fallback;
    return 0;
}

// The bitmap must not be selected into a DC while GetDIBits reads it. An empty vector means the
// read failed; callers test for that before they touch a pixel.
std::vector<RGBQUAD> ReadPixels(HDC dc, HBITMAP bitmap, int width, int height) {
    std::vector<RGBQUAD> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
        pixels.clear();
    return pixels;
}

void WritePixels(HDC dc, HBITMAP bitmap, int width, int height, const std::vector<RGBQUAD>& pixels) {
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
}

// A monochrome mask: transparent (white) where the predicate holds.
template <typename F>
HBITMAP MakeMask(int width, int height, F transparent) {
    // CreateBitmap expects rows padded to 16 bits: a width of 20 gives (35 / 16) * 2 = 4 bytes.
    // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in the row's second byte.
    int stride = ((width + 15) / 16) * 2;
    std::vector<BYTE> bits(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (transparent(x, y)) bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return CreateBitmap(width, height, 1, 1, bits.data());
}

// All bits 0: the colour bitmap covers the whole icon area.
HBITMAP OpaqueMask(int width, int height) {
    return MakeMask(width, height, [](int, int) { return false; });
}

// A 32-bit top-down bitmap compatible with the screen's DCs.
HBITMAP CreateColorBitmap(HDC dc, int width, int height) {
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Can be called before each use, since a non-zero token means GDI+ already runs. A failed start
// leaves the token at 0, so the next call tries again. The null output argument is allowed because
// the background thread is not suppressed.
bool StartGdiplus() {
    if (g_GdiplusToken) return true;
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    g_GdiplusToken = token;
    return true;
}

// HKCR "dllfile\DefaultIcon": a path, a comma and an index; without a comma
// the system's generic library icon.
bool LibraryIconSource(wchar_t path[MAX_PATH], int* index) {
    wchar_t value[MAX_PATH] = L"";
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, L"dllfile\\DefaultIcon", nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr,
                     value, &bytes) == ERROR_SUCCESS &&
        value[0]) {
        wchar_t expanded[MAX_PATH];
        // The result counts the terminator and is 0 on failure. Subtracting 1 from the unsigned
        // value turns that 0 into a huge number, so one comparison rejects both a failure and a
        // text too long for the buffer.
        if (ExpandEnvironmentStringsW(value, expanded, MAX_PATH) - 1 < MAX_PATH) wcscpy_s(value, expanded);
        if (wchar_t* comma = wcsrchr(value, L',')) {
            *comma = 0;
            *index = _wtoi(comma + 1);
            wcscpy_s(path, MAX_PATH, value);
            TrimBlanks(path);
            return path[0] != 0;
        }
    }
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // The appended name takes 13 characters and its terminator one more, hence the 14 places kept
    // free.
    if (length == 0 || length > MAX_PATH - 14) return false;
    wcscat_s(path, MAX_PATH, L"\\imageres.dll");
    *index = -67;
    return true;
}

HICON LoadFileIcon(const wchar_t* path, int index, int width, int height) {
    HICON icon = nullptr;
    UINT id = 0;
    // The return value is a count, but a file that cannot be found yields 0xFFFFFFFF, so only
    // exactly 1 means success. The caller must destroy the icon.
    if (PrivateExtractIconsW(path, index, width, height, &icon, &id, 1, 0) == 1 && icon) return icon;
    if (icon) DestroyIcon(icon);
    return nullptr;
}

// The extension is passed with its dot and compared without regard to case. A dot before the last
// backslash belongs to a folder: "C:\a.b\file" has no extension.
bool HasExtension(const wchar_t* path, const wchar_t* extension) {
    const wchar_t* dot = wcsrchr(path, L'.');
    const wchar_t* slash = wcsrchr(path, L'\\');
    return dot && (!slash || dot > slash) && _wcsicmp(dot, extension) == 0;
}

}  // namespace

// Clearing the token lets StartGdiplus start GDI+ again later. GDI+ objects must be gone before
// this runs; DrawImageFileFitted frees its own before it returns.
void StopGdiplus() {
    if (!g_GdiplusToken) return;
    Gdiplus::GdiplusShutdown(g_GdiplusToken);
    g_GdiplusToken = 0;
}

// Removes the mnemonic markup from the text and appends the Alt shortcut in brackets. Returns
// false just for a null argument; when there is no mnemonic, or no name for its key, the tip is
// still usable without the suffix. The mnemonic is read from the untouched input, since the copy
// loses its ampersands.
bool ComposeMnemonicTip(const wchar_t* text, LANGID uiLanguage, wchar_t out[MAX_PATH]) {
    if (!text || !out) return false;
    wcsncpy_s(out, MAX_PATH, text, _TRUNCATE);
    wchar_t mnemonic = MnemonicOf(text);
    if (!mnemonic) return true;
    size_t length = wcslen(out);
    // Recognises a mnemonic added in brackets at the end, as translations do when the letter is
    // not in the word. "Mute(&M)" has length 8 with "(" at index 4, so cutting there leaves
    // "Mute".
    bool trailingGroup = length > 3 && out[length - 1] == L')' && out[length - 3] == L'&' && out[length - 4] == L'(';
    if (trailingGroup) {
        out[length - 4] = 0;
    } else {
        wchar_t stripped[MAX_PATH];
        size_t n = 0;
        // A single "&" is dropped and a pair becomes one: "&Save && exit" turns into "Save &
        // exit".
        for (const wchar_t* p = out; *p && n + 1 < MAX_PATH; ++p) {
            if (*p == L'&') {
                if (p[1] == L'&') stripped[n++] = *++p;
                continue;
            }
            stripped[n++] = *p;
        }
        stripped[n] = 0;
        wcscpy_s(out, MAX_PATH, stripped);
    }
    int key = 0;
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes, so 'm' gives
    // 0x4D. The plus sign has to be mapped by hand. A character from 128 up leaves the key at 0,
    // and the tip then goes without a suffix.
    if (mnemonic == L'+') key = VK_ADD;
    else if (mnemonic < 128) key = static_cast<int>(towupper(mnemonic));
    if (!key) return true;
    ShortcutSlot slot = {};
    slot.flags = SHORTCUT_ALT;
    slot.vk = key;
    wchar_t name[MAX_PATH] = L"";
    if (!FormatShortcutName(&slot, name, MAX_PATH) || !name[0]) return true;
    // These languages set the bracket directly against the text. LANGID 0x0804, for example,
    // splits into primary language 4 (Chinese) and sublanguage 2.
    bool noBlank = PRIMARYLANGID(uiLanguage) == LANG_KOREAN ||
                   (PRIMARYLANGID(uiLanguage) == LANG_CHINESE && SUBLANGID(uiLanguage) == 2);
    wchar_t suffix[MAX_PATH];
    // U+061C is the invisible Arabic letter mark; in the right-to-left layout it gives the suffix
    // a right-to-left context before its bracket and Latin key name.
    _snwprintf_s(suffix, MAX_PATH, _TRUNCATE, L"%s%s(%s)", g_RtlLayout ? L"\x061C" : L"", noBlank ? L"" : L" ", name);
    wcsncat_s(out, MAX_PATH, suffix, _TRUNCATE);
    return true;
}

bool AddToolTip(HWND control, const wchar_t* text, bool withMnemonic) {
    if (!control || !text) return false;
    // TTS_NOPREFIX keeps ampersands in the finished text from being treated as markup again. As a
    // popup the tip is owned by the control's top-level window and is destroyed along with it.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetParent(control), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!tip) return false;
    if (g_DarkMode) SetWindowTheme(tip, L"DarkMode_Explorer", nullptr);
    // Setting a maximum width enables line breaks in the tip; a width this large keeps it from
    // wrapping elsewhere.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 10000);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 100);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_RESHOW, 100);
    wchar_t composed[MAX_PATH];
    if (withMnemonic) ComposeMnemonicTip(text, GetThreadUILanguage(), composed);
    else wcsncpy_s(composed, text, _TRUNCATE);
    TTTOOLINFOW tool = {};
    // The size of the full structure, lpReserved included, in a 64-bit build. FindToolTipWindow
    // passes the same value.
    tool.cbSize = 72;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // A tool is identified by its hwnd together with its uId. The tip's owner is the control's
    // top-level window, the same window GetAncestor gives in FindToolTipWindow; changing one side
    // alone would make the lookup miss the tool.
    tool.hwnd = GetWindow(tip, GW_OWNER);
    if (!tool.hwnd) tool.hwnd = GetAncestor(control, GA_ROOT);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = composed;
    return SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

HWND FindToolTipWindow(HWND control, TTTOOLINFOW* out) {
    if (!control) return nullptr;
    // One pass over the top-level windows: FindWindowEx from each tooltip to
    // the next would list them all again at every step.
    struct Search {
        DWORD self;
        TTTOOLINFOW tool;
        HWND tip;
    } search = {GetCurrentProcessId(), {}, nullptr};
    search.tool.cbSize = 72;
    search.tool.hwnd = GetAncestor(control, GA_ROOT);
    search.tool.uId = reinterpret_cast<UINT_PTR>(control);
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(context);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[32];
            // The process check must come before the query below: the message carries a pointer
            // that means something in this process alone.
            if (pid != s.self || !GetClassNameW(window, name, 32) || _wcsicmp(name, TOOLTIPS_CLASSW) != 0) return TRUE;
            TTTOOLINFOW tool = s.tool;
            // Each query works on a fresh copy, so a tip that does not know the tool cannot
            // disturb the search key. The text pointer in it is null, so the tip's text is not
            // returned.
            if (!SendMessageW(window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
            s.tool = tool;
            s.tip = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    // The caller's structure stays untouched when no tip was found.
    if (search.tip && out) *out = search.tool;
    return search.tip;
}

// Writes to the hidden label, not to the control. False when the control has no such label; a null
// text empties it.
bool SetLabelText(HWND control, const wchar_t* text) {
    HWND label = HiddenLabelStatic(control);
    return label && SetWindowTextW(label, text ? text : L"");
}

bool AddToolTipWithMnemonic(HWND control, const wchar_t* text) {
    if (!text) return false;
    if (HWND label = HiddenLabelStatic(control)) {
        wchar_t labelText[MAX_PATH] = L"";
        GetWindowTextW(label, labelText, MAX_PATH);
        if (wchar_t mnemonic = MnemonicOf(labelText)) {
            wchar_t tipText[MAX_PATH];
            // Builds the bracketed form that ComposeMnemonicTip recognises. With a label of
            // "&Volume" and a text of "Mute" this gives "Mute(&V)", and the tip ends up as "Mute"
            // followed by the shortcut's name.
            _snwprintf_s(tipText, MAX_PATH, _TRUNCATE, L"%s(&%c)", text, mnemonic);
            return AddToolTip(control, tipText, true);
        }
    }
    return AddToolTip(control, text, false);
}

// The result is EnableWindow's: true when the control was disabled before the call, not when the
// call succeeded. The hidden label follows the control's state.
bool EnableWithLabel(HWND control, bool enable) {
    bool result = EnableWindow(control, enable ? TRUE : FALSE) != FALSE;
    if (HWND label = HiddenLabelStatic(control)) EnableWindow(label, enable ? TRUE : FALSE);
    return result;
}

// True when a glyph was drawn. Without an icon font, or when the font has neither glyph, nothing
// is drawn and the caller can tell from the result. The DC's font, text colour and background mode
// are put back in each case.
bool DrawGlyphText(const DRAWITEMSTRUCT* item, wchar_t glyph, wchar_t fallback) {
    if (!item || !glyph) return false;
    HDC dc = item->hDC;
    bool disabled = (item->itemState & (ODS_DISABLED | ODS_GRAYED)) != 0;
    COLORREF color = disabled ? GetSysColor(COLOR_GRAYTEXT) : g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_BTNTEXT);
    if (!disabled && g_DarkMode) {
        // The face is already drawn when the glyph comes. A theme without a
        // dark button face leaves it light even in the dark look, and a white
        // glyph would vanish on it: the glyph then takes the button-text colour.
        COLORREF face = GetPixel(dc, (item->rcItem.left + item->rcItem.right) / 2,
                                 item->rcItem.top + (item->rcItem.bottom - item->rcItem.top) / 4);
        // The weights add up to 1000, so the threshold is a brightness of 128 out of 255. A face
        // of RGB(32, 32, 32) gives 32000 and keeps the white glyph; a white face gives 255000 and
        // switches colour.
        if (face != CLR_INVALID && GetRValue(face) * 299 + GetGValue(face) * 587 + GetBValue(face) * 114 > 128000)
            color = GetSysColor(COLOR_BTNTEXT);
    }
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, color);
    HGDIOBJ oldFont = g_IconFont ? SelectObject(dc, g_IconFont) : nullptr;
    wchar_t chosen = g_IconFont ? UsableGlyph(dc, glyph, fallback) : 0;
    if (chosen) {
        wchar_t text[2] = {chosen, 0};
        RECT rect = item->rcItem;
        if (disabled && !LookIsWindows8() && !LookIsThemed()) {
            RECT measure = {0, 0, 0, 0};
            DrawTextW(dc, text, 1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            // DrawStateW takes a point instead of a rectangle, so the centring is done here: a
            // 16-pixel glyph on a 40-pixel button starts 12 pixels in.
            int x = rect.left + (rect.right - rect.left - measure.right) / 2;
            int y = rect.top + (rect.bottom - rect.top - measure.bottom) / 2;
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text), 1, x, y, 0, 0, DST_TEXT | DSS_DISABLED);
        } else {
            DrawTextW(dc, text, 1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        }
    }
    if (oldFont) SelectObject(dc, oldFont);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    return chosen != 0;
}

// The caller owns the icon. When the font or the glyph is not available the icon is still made,
// showing the background alone, which is fully transparent in the default case.
HICON CreateGlyphIcon(int width, int height, wchar_t glyph, wchar_t fallback, const wchar_t* face, COLORREF text,
                      COLORREF background) {
    if (width <= 0 || height <= 0) return nullptr;
    // The top byte of the background is a flag. Zero means the look's default colour, made
    // transparent in the icon; otherwise the low 24 bits are an opaque background. So 0xFF0000FF
    // gives solid red, while a plain RGB() value, black included, selects the default.
    bool defaultBackground = (background >> 24) == 0;
    COLORREF back = defaultBackground ? DefaultGlyphBackground() : (background & 0xFFFFFF);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would be monochrome too.
    HBITMAP color = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HICON icon = nullptr;
    if (dc && color) {
        HGDIOBJ oldBitmap = SelectObject(dc, color);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        if (glyph) {
            if (HFONT font = CreateFontIfInstalled(height, FW_NORMAL, face)) {
                HGDIOBJ oldFont = SelectObject(dc, font);
                if (wchar_t chosen = UsableGlyph(dc, glyph, fallback)) {
                    wchar_t textOut[2] = {chosen, 0};
                    SetBkMode(dc, TRANSPARENT);
                    SetTextColor(dc, text & 0xFFFFFF);
                    DrawTextW(dc, textOut, 1, &all, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
                }
                SelectObject(dc, oldFont);
                DeleteObject(font);
            }
        }
        // Must happen before ReadPixels and CreateIconIndirect, neither of which may be given a
        // bitmap that is still selected.
        SelectObject(dc, oldBitmap);
        HBITMAP mask = nullptr;
        if (defaultBackground) {
            std::vector<RGBQUAD> pixels = ReadPixels(dc, color, width, height);
            if (!pixels.empty()) {
                // The match is exact, so smoothed edge pixels, blended from glyph and background,
                // stay opaque. They carry a tint of the default background, which is why that
                // colour should match the surface the icon is shown on.
                auto isBack = [&](int x, int y) {
                    const RGBQUAD& p = pixels[static_cast<size_t>(y) * width + x];
                    return RGB(p.rgbRed, p.rgbGreen, p.rgbBlue) == back;
                };
                mask = MakeMask(width, height, isBack);
                // Transparent pixels are black in the colour bitmap, so that
                // drawing through the mask leaves the screen as it was.
                for (RGBQUAD& p : pixels)
                    if (RGB(p.rgbRed, p.rgbGreen, p.rgbBlue) == back) p = {0, 0, 0, 0};
                WritePixels(dc, color, width, height, pixels);
            }
        }
        if (!mask) mask = OpaqueMask(width, height);
        // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it
        // succeeds.
        ICONINFO info = {TRUE, 0, 0, mask, color};
        icon = CreateIconIndirect(&info);
        if (mask) DeleteObject(mask);
    }
    if (color) DeleteObject(color);
    if (dc) DeleteDC(dc);
    return icon;
}

HICON CreateGlyphIconDefault(int width, int height, wchar_t glyph, const wchar_t* face, COLORREF text,
                             COLORREF background) {
    return CreateGlyphIcon(width, height, glyph, 0, face, text, background);
}

HICON CreateGlyphIconThemed(int width, int height, wchar_t glyph, wchar_t fallback, const wchar_t* face) {
    return CreateGlyphIcon(width, height, glyph, fallback, face, g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_BTNTEXT), 0);
}

// A named custom shortcut brings its own background, whose top byte still decides between opaque
// and transparent in CreateGlyphIcon. Under high contrast its colours are ignored and the look's
// own are used.
HICON CreateShortcutGlyphIcon(int width, int height, const ShortcutSlot* slot, const wchar_t* face) {
    if (!slot) return nullptr;
    const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
    if (record && record->name[0] && !g_HighContrast)
        return CreateGlyphIcon(width, height, slot->glyph, 0, face, g_ButtonTextColor, record->color);
    return CreateGlyphIcon(width, height, slot->glyph, 0, face, g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_BTNTEXT), 0);
}

// Each row holds a glyph and its fallback, 0 for none; the row is the page number, so the table
// and the range check must change together. The caller owns the icon.
HICON SettingsPageGlyph(int page, COLORREF text, COLORREF background) {
    static const wchar_t glyphs[13][2] = {
        {0xE823, 0}, {0xEB67, 0}, {0xE7FC, 0}, {0xE769, 0}, {0xE767, 0}, {0xEC8F, 0xE8CB}, {0xE962, 0},
        {0xE948, 0xE710}, {0xE765, 0}, {0xE8AD, 0}, {0xE737, 0xE71A}, {0xE7B5, 0}, {0xE77B, 0},
    };
    if (page < 0 || page > 12) return nullptr;
    // With the default background the passed text colour is replaced as well, so that the glyph
    // contrasts with the colour CreateGlyphIcon will choose.
    if ((background >> 24) == 0) {
        text = g_DarkMode ? 0xFFFFFF : GetSysColor(COLOR_BTNTEXT);
        background = 0;
    }
    return CreateGlyphIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), glyphs[page][0], glyphs[page][1],
                           GetIconFontName(), text, background);
}

// Scales to the full width first, and to the height if that comes out too tall. A 64 by 32 image
// in a 32 by 32 area at the origin becomes 32 by 16 with its top at 8. An image without width or
// height gives an empty rectangle, which also avoids the division by zero.
RECT ComputeFittedImageRect(const RECT& area, int width, UINT imageWidth, UINT imageHeight) {
    RECT r = {0, 0, 0, 0};
    if (!imageWidth || !imageHeight) return r;
    long long drawnWidth = width;
    long long drawnHeight = drawnWidth * imageHeight / imageWidth;
    long long areaHeight = area.bottom - area.top;
    if (drawnHeight > areaHeight) {
        drawnHeight = areaHeight;
        drawnWidth = drawnHeight * imageWidth / imageHeight;
    }
    r.left = static_cast<LONG>((area.right - drawnWidth) / 2);
    r.top = static_cast<LONG>((area.bottom - drawnHeight) / 2);
    r.right = r.left + static_cast<LONG>(drawnWidth);
    r.bottom = r.top + static_cast<LONG>(drawnHeight);
    return r;
}

// The room comes from the area and the width; the height argument is not used. The surroundings
// are not filled, so the caller paints the background first.
bool DrawImageFileFitted(HDC dc, const RECT* area, int width, int height, const wchar_t* path) {
    (void)height;
    if (!dc || !area || !path || !path[0] || !StartGdiplus()) return false;
    Gdiplus::GpImage* image = nullptr;
    if (Gdiplus::DllExports::GdipLoadImageFromFile(path, &image) != Gdiplus::Ok || !image) return false;
    UINT imageWidth = 0, imageHeight = 0;
    Gdiplus::DllExports::GdipGetImageWidth(image, &imageWidth);
    Gdiplus::DllExports::GdipGetImageHeight(image, &imageHeight);
    bool drawn = false;
    RECT target = ComputeFittedImageRect(*area, width, imageWidth, imageHeight);
    Gdiplus::GpGraphics* graphics = nullptr;
    if (imageWidth && imageHeight && Gdiplus::DllExports::GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok) {
        Gdiplus::DllExports::GdipSetCompositingQuality(graphics, Gdiplus::CompositingQualityHighQuality);
        Gdiplus::DllExports::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
        Gdiplus::DllExports::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeHighQuality);
        drawn = Gdiplus::DllExports::GdipDrawImageRectI(graphics, image, target.left, target.top,
                                                        target.right - target.left,
                                                        target.bottom - target.top) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    }
    // Also reached when nothing could be drawn: GDI+ keeps the file open for as long as the image
    // lives.
    Gdiplus::DllExports::GdipDisposeImage(image);
    return drawn;
}

namespace {

// Fills the selected bitmap with the background and draws the target (a
// program's icon, an image file, the icon of a file's type) on it.
bool DrawTargetOn(HDC dc, int width, int height, const wchar_t* expanded, bool fileIcons, COLORREF background) {
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background & 0xFFFFFF);
    FillRect(dc, &all, brush);
    DeleteObject(brush);

    bool drawn = false;
    // A program shows its own first icon, while a library shows the system's icon for libraries.
    // If neither can be loaded, the attempts below still run.
    if (fileIcons) {
        HICON icon = nullptr;
        if (HasExtension(expanded, L".exe")) {
            icon = LoadFileIcon(expanded, 0, width, height);
        } else if (HasExtension(expanded, L".dll")) {
            wchar_t source[MAX_PATH];
            int index = 0;
            if (LibraryIconSource(source, &index)) icon = LoadFileIcon(source, index, width, height);
        }
        if (icon) {
            drawn = DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL | DI_NOMIRROR) != FALSE;
            DestroyIcon(icon);
        }
    }
    // Tries the path as a picture first, then, if file icons are wanted, the icon associated with
    // its type. A path that does not exist is left undrawn, so BuildTargetIcon returns no icon for
    // it.
    if (!drawn && GetFileAttributesW(expanded) != INVALID_FILE_ATTRIBUTES) {
        drawn = DrawImageFileFitted(dc, &all, width, height, expanded);
        if (!drawn && fileIcons) {
            wchar_t iconPath[MAX_PATH];
            // ExtractAssociatedIconW may write another path into the buffer it gets, so it works
            // on a copy.
            wcscpy_s(iconPath, expanded);
            WORD index = 0;
            if (HICON icon = ExtractAssociatedIconW(GetModuleHandleW(nullptr), iconPath, &index)) {
                drawn = DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL | DI_NOMIRROR) != FALSE;
                DestroyIcon(icon);
            }
        }
    }
    return drawn;
}

}  // namespace

// Returns null for an empty or overlong path and when nothing could be drawn; otherwise the caller
// owns the icon. The background's top byte is ignored here, unlike in CreateGlyphIcon:
// transparency is chosen by the last argument.
HICON BuildTargetIcon(int width, int height, const wchar_t* path, bool fileIcons, COLORREF background,
                      bool keepTransparency) {
    if (!path || !path[0] || width <= 0 || height <= 0) return nullptr;
    wchar_t expanded[MAX_PATH];
    DWORD length = ExpandEnvironmentStringsW(path, expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return nullptr;
    TrimBlanks(expanded);
    size_t size = wcslen(expanded);
    // Strips one pair of quotes. For "C:\a.png" in quotes the size is 10: the closing quote
    // becomes the terminator, then 9 characters, terminator included, move down one place.
    if (size >= 2 && expanded[0] == L'"' && expanded[size - 1] == L'"') {
        expanded[size - 1] = 0;
        wmemmove(expanded, expanded + 1, size - 1);
        TrimBlanks(expanded);
    }
    if (!expanded[0]) return nullptr;

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HBITMAP color = dc ? CreateColorBitmap(dc, width, height) : nullptr;
    if (!color) {
        if (dc) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, color);
    bool drawn = DrawTargetOn(dc, width, height, expanded, fileIcons, background);
    SelectObject(dc, oldBitmap);
    HICON result = nullptr;
    if (drawn) {
        std::vector<RGBQUAD> pixels = ReadPixels(dc, color, width, height);
        HBITMAP mask = nullptr;
        bool anyAlpha = false;
        // The solid fill leaves the fourth byte of each pixel at 0, so a value other than 0 shows
        // that the target was drawn with alpha.
        for (const RGBQUAD& p : pixels) anyAlpha = anyAlpha || p.rgbReserved != 0;
        if (!pixels.empty() && keepTransparency && anyAlpha) {
            // Transparent exactly where the alpha says so; those pixels are
            // black so the mask and the alpha draw the same picture.
            mask = MakeMask(width, height,
                            [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x].rgbReserved == 0; });
            for (RGBQUAD& p : pixels)
                if (p.rgbReserved == 0) p = {0, 0, 0, 0};
        } else if (!pixels.empty() && keepTransparency) {
            // No alpha: an icon whose transparency lies in its mask alone.
            // Drawn again on the opposite colour, the pixels that change are
            // the ones the background showed through.
            std::vector<RGBQUAD> other;
            oldBitmap = SelectObject(dc, color);
            // Inverting turns a channel value c into 255 - c, which can never equal c. A pixel
            // where the plain background shows through therefore differs between the two drawings;
            // 0x202020, for example, becomes 0xDFDFDF.
            if (DrawTargetOn(dc, width, height, expanded, fileIcons, ~background & 0xFFFFFF))
                other = ReadPixels(dc, color, width, height);
            SelectObject(dc, oldBitmap);
            // If the second drawing or its read failed, the sizes differ, no mask is made, and the
            // icon falls back to the opaque one.
            if (other.size() == pixels.size()) {
                auto shows = [&](size_t i) {
                    return pixels[i].rgbRed != other[i].rgbRed || pixels[i].rgbGreen != other[i].rgbGreen ||
                           pixels[i].rgbBlue != other[i].rgbBlue;
                };
                mask = MakeMask(width, height,
                                [&](int x, int y) { return shows(static_cast<size_t>(y) * width + x); });
                // Has to follow MakeMask, because the comparison reads these same pixels. Each
                // step compares index i before overwriting it, so later comparisons are not
                // affected.
                for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = shows(i) ? RGBQUAD{0, 0, 0, 0} : pixels[i];
            }
            for (RGBQUAD& p : pixels) p.rgbReserved = 0;
        } else if (!pixels.empty()) {
            // With no alpha left in the bitmap the system goes by the mask, which is opaque here,
            // so the background stays part of the icon.
            for (RGBQUAD& p : pixels) p.rgbReserved = 0;
        }
        if (!pixels.empty()) WritePixels(dc, color, width, height, pixels);
        if (!mask) mask = OpaqueMask(width, height);
        ICONINFO info = {TRUE, 0, 0, mask, color};
        result = CreateIconIndirect(&info);
        if (mask) DeleteObject(mask);
    }
    DeleteObject(color);
    DeleteDC(dc);
    return result;
}

// Pure arithmetic on sizes FitControlToText has measured. A single-line control at left 10 with a
// 13-pixel box and a 50-pixel text ends at 10 + 13 + 3 + 50 = 76.
RECT ComputeFittedControlRect(const RECT& current, LONG style, int checkWidth, SIZE textOneLine, SIZE textWrapped) {
    RECT r = current;
    int room = current.right - current.left - checkWidth - 3;
    if (!(style & BS_MULTILINE)) {
        r.right = r.left + checkWidth + 3 + textOneLine.cx;
        r.bottom = r.top + textOneLine.cy;
        return r;
    }
    // A multi-line control never grows wider than it was. With 60 pixels of room, an 80-pixel text
    // takes width 60 and the wrapped height.
    int width = textOneLine.cx <= room ? textOneLine.cx : room;
    int height = textOneLine.cx <= room ? textOneLine.cy : textWrapped.cy;
    r.right = r.left + checkWidth + 3 + width;
    LONG vertical = style & 0xC00;
    // The two vertical alignment bits: neither or both of them mean centred. With just one set the
    // top edge stays where it was.
    if (vertical == 0 || vertical == 0xC00) {
        // Keeps the middle in place: from 20 to 50 with a height of 15 the shift is 7.5, rounded
        // to 8, so the control runs from 28 to 43. A taller text gives a negative shift and grows
        // both ways.
        r.top = current.top + static_cast<LONG>(std::lround((current.bottom - current.top - height) / 2.0));
    }
    r.bottom = r.top + height;
    return r;
}

bool FitControlToText(HWND dialog, HWND control, const wchar_t* text) {
    if (!dialog || !control || !text) return false;
    // Measured in the font the control draws with: pages take the sheet's
    // font, while some dialogs keep their template's. A control without a
    // font draws in the DC's default one, which the DC then measures in.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    RECT current;
    GetWindowRect(control, &current);
    // Mapping both corners in one call lets the system swap left and right in a mirrored dialog,
    // so the rectangle keeps a positive width.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&current), 2);
    int checkWidth = 13;
    BITMAP info = {};
    // The system bitmap holds four boxes side by side, so a quarter of its width is one box. The
    // 13 above stands if it cannot be loaded.
    if (HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_CHECKBOXES))) {
        if (GetObjectW(boxes, sizeof(info), &info)) checkWidth = info.bmWidth / 4;
        DeleteObject(boxes);
    }
    HDC dc = GetDC(control);
    if (!dc) return false;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    // The button starts its text half a digit's width after the box: in a
    // font wider than 3 pixels there, a box fitted with a 3-pixel gap cut off
    // the text's last pixels (an Arabic check box).
    INT digit = 0;
    // Adds just the part beyond the 3 pixels ComputeFittedControlRect allows: a digit width of 10
    // gives 5 - 3 = 2 extra.
    if (GetCharWidth32W(dc, L'0', L'0', &digit) && digit / 2 > 3) checkWidth += digit / 2 - 3;
    RECT one = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &one, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    // The same formula as in ComputeFittedControlRect. They must agree, or the wrapped height
    // would be measured for a width the control does not get.
    int room = current.right - current.left - checkWidth - 3;
    RECT wrapped = {0, 0, room > 0 ? room : 1, 0};
    // Korean text with blanks then wraps at the blanks instead of between any two syllables; a
    // text without blanks keeps the usual breaking so that it can wrap at all.
    UINT korean = PRIMARYLANGID(GetThreadUILanguage()) == LANG_KOREAN && wcschr(text, L' ') ? DT_NOFULLWIDTHCHARBREAK : 0;
    DrawTextW(dc, text, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_HIDEPREFIX | korean);
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    RECT fitted = ComputeFittedControlRect(current, GetWindowLongW(control, GWL_STYLE), checkWidth,
                                           {one.right - one.left, one.bottom - one.top},
                                           {wrapped.right - wrapped.left, wrapped.bottom - wrapped.top});
    // The control is not repainted here, so the caller has to see to that. If another thread owns
    // the control the request is posted to it, and its rectangle may still be the old one when
    // this returns.
    return SetWindowPos(control, nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                        SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOREDRAW | SWP_ASYNCWINDOWPOS) != FALSE;
}
