// The colour scheme every owner-drawn window of the program reads: button,
// text, frame and hover colours, the background brush, the dark and
// high-contrast flags, the frame inset and the palette of the owner-drawn menus.
#include "frame/look/look_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "frame/store/process_values.h"
#include <dwmapi.h>
#include <uxtheme.h>
#include <cwchar>

// Turns the system's theme settings into the colours that the drawing code reads from globals.
// LoadThemeColors collects registry values, version checks and theme state into two input structs,
// passes them to ComputeThemeColors and ComputeMenuColors, and publishes the results here. Those
// two decide from their inputs and GetSysColor alone, so they can be run for any Windows
// generation. The hover, blend and accent helpers read the published flags, so their answers
// follow the last load; until the first one, the starting values below apply.
COLORREF g_ButtonColor = 0xA2A2A2;
COLORREF g_ButtonTextColor = 0xFFFFFF;
COLORREF g_ButtonBorderColor = 0xD0D0D0;
COLORREF g_ButtonHotColor = 0xA2A2A2;
COLORREF g_BackgroundColor = 0xFFFFFF;
// Owned here: null until the first LoadThemeColors, and each later load deletes the previous
// brush. A handle kept across a load is dead, so read the global again.
HBRUSH g_BackgroundBrush = nullptr;
int g_FrameInset = 0;
// -1 asks the system; 0 forces high contrast off and a positive value forces it on.
int g_HighContrastOverride = -1;
MenuColorSet MenuColors = {};
COLORREF g_HotFillColor = 0xF6EDE6;
COLORREF g_HotBorderColor = 0xF7CFAE;
uint8_t g_ScreenBitsPerPixel = 32;
bool g_ClientAreaAnimation = false;

namespace {

// The type filter makes a value of another registry type fail just as an absent one does.
bool ReadUserDword(const wchar_t* key, const wchar_t* name, DWORD* value) {
    DWORD bytes = sizeof(*value);
    return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, value, &bytes) == ERROR_SUCCESS;
}

const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kDwmKey[] = L"Software\\Microsoft\\Windows\\DWM";

// Each channel is truncated by integer division: 255 at 95/100 gives 242. The numerator must not
// exceed the denominator, or a channel could pass 255 and wrap in RGB.
COLORREF Scale(COLORREF c, int numerator, int denominator) {
    return RGB(GetRValue(c) * numerator / denominator, GetGValue(c) * numerator / denominator,
               GetBValue(c) * numerator / denominator);
}

bool IsHighContrastOn() {
    if (g_HighContrastOverride >= 0) return g_HighContrastOverride != 0;
    HIGHCONTRASTW contrast = {};
    // The call needs the size filled in beforehand; if it fails, high contrast counts as off.
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// ColorizationColor of the registry is 0xAARRGGBB. Without composition
// (possible only before Windows 8) the caption colour stands in.
COLORREF ColorizationColor(bool composition) {
    if (!composition) return GetSysColor(COLOR_ACTIVECAPTION);
    DWORD value = 0;
    // The alpha byte is dropped and red and blue change places, because COLORREF keeps red in the
    // low byte: 0xC40078D7 becomes 0xD77800.
    if (ReadUserDword(kDwmKey, L"ColorizationColor", &value))
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    DWORD color = 0;
    BOOL opaque = FALSE;
    if (SUCCEEDED(DwmGetColorizationColor(&color, &opaque)))
        return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    return GetSysColor(COLOR_ACTIVECAPTION);
}

// The scheme's inputs that the system tells.
bool IsAeroLiteActive() {
    if (!IsWindowsVersionAtLeast(6, 2) || !IsThemeActive()) return false;
    wchar_t file[MAX_PATH] = L"";
    wchar_t windows[MAX_PATH] = L"";
    if (FAILED(GetCurrentThemeName(file, MAX_PATH, nullptr, 0, nullptr, 0))) return false;
    if (!GetWindowsDirectoryW(windows, MAX_PATH)) return false;
    return IsAeroLiteThemeFile(file, windows);
}

}  // namespace

bool IsAeroLiteThemeFile(const wchar_t* file, const wchar_t* windowsFolder) {
    if (!file || !windowsFolder || !windowsFolder[0]) return false;
    wchar_t expected[MAX_PATH];
    // A Windows folder that is a drive root already ends in a backslash, and a doubled one would
    // make the comparison below fail.
    const wchar_t* separator = windowsFolder[wcslen(windowsFolder) - 1] == L'\\' ? L"" : L"\\";
    if (swprintf(expected, MAX_PATH, L"%ls%lsResources\\Themes\\aero\\aerolite.msstyles", windowsFolder, separator) < 0)
        return false;
    return _wcsicmp(file, expected) == 0;
}

// The first matching branch wins, so the order matters: windows8 and windows10 also hold on later
// systems, hence the newest generation is tested first and high contrast before them all. The
// values are positional and must follow the field order of MenuColorSet.
MenuColorSet ComputeMenuColors(const MenuSchemeInputs& in) {
    auto sys = [](int index) { return GetSysColor(index); };
    const COLORREF highlight = sys(COLOR_HIGHLIGHT);
    if (in.highContrast && in.windows8)
        return {highlight,          sys(COLOR_BTNTEXT),  sys(COLOR_HIGHLIGHTTEXT), sys(COLOR_BTNFACE),
                sys(COLOR_GRAYTEXT), sys(COLOR_BTNFACE), sys(COLOR_BTNTEXT),       sys(COLOR_BTNFACE),
                sys(COLOR_GRAYTEXT), 0};
    if (in.highContrast)
        return {highlight, highlight, sys(COLOR_HIGHLIGHTTEXT), highlight, highlight, sys(COLOR_MENU), highlight,
                highlight, highlight, 0};
    if (in.aeroLite)
        return {0xFFECDD, 0xDAA026, sys(COLOR_BTNTEXT), 0xEEEEEE, 0x808080, 0xFFECDD, 0xDAA026, 0xEEEEEE, 0x808080, 0};
    if (in.windows11 && in.build >= 22621) {
        const COLORREF face = in.dark ? 0x353535 : 0xF0F0F0;
        return {face, face, in.dark ? 0xFFFFFFu : sys(COLOR_BTNTEXT), face, face, face, face, face, face, 6};
    }
    if (in.windows11) {
        const COLORREF disabled = in.dark ? 0x353535 : sys(COLOR_BTNFACE);
        return {highlight, highlight, sys(COLOR_HIGHLIGHTTEXT), disabled, disabled, highlight, highlight, disabled,
                disabled, 6};
    }
    // Where both arms are literals, the u suffix is needed: a braced list rejects narrowing a
    // run-time int to COLORREF.
    if (in.windows10)
        return {in.dark ? 0x414141u : 0xF7C991u, in.dark ? 0x414141u : 0xF7C991u,
                in.dark ? 0xFFFFFFu : sys(COLOR_BTNTEXT), in.dark ? 0x2B2B2Bu : 0xE6E6E6u,
                in.dark ? 0x2B2B2Bu : 0xE6E6E6u, in.dark ? 0x414141u : 0xFAB056u, in.dark ? 0x414141u : 0xFAB056u,
                in.dark ? 0x2B2B2Bu : 0xD8D8D8u, in.dark ? 0x2B2B2Bu : 0xD8D8D8u, 0};
    if (in.windows8)
        return {0xF2E2D1, 0xE5AE78, sys(COLOR_BTNTEXT), 0xE1E1E1, 0xAEAEAE, 0xECD2A8, 0xDAA026, 0xDFDFDF, 0xDADADA, 0};
    if (in.themed)
        return {0xF6EDE6, 0xF7CFAE, sys(COLOR_BTNTEXT), 0xEDEDED, 0xD3D3D4, 0xF6EDE6, 0xF7CFAE, 0xEDEDED, 0xD3D3D4, 0};
    return {highlight, highlight, sys(COLOR_HIGHLIGHTTEXT), highlight, highlight, highlight, highlight, highlight,
            highlight, 0};
}

COLORREF AccentColorOf(const BYTE* palette, const DWORD* accentColor, bool dark, COLORREF highlight) {
    if (palette) {
        // Entries are four bytes, red first: dark mode takes bytes 4 to 6, light mode bytes 16 to
        // 18. The fourth byte is ignored.
        const BYTE* entry = palette + 4 * (dark ? 1 : 4);
        return RGB(entry[0], entry[1], entry[2]);
    }
    if (!accentColor) return highlight;
    // Unlike ColorizationColor, this value has red in its low byte.
    int r = *accentColor & 0xFF, g = (*accentColor >> 8) & 0xFF, b = (*accentColor >> 16) & 0xFF;
    if (dark) {
        // Brightened in 5 % steps (at least one each) until a channel reaches 128.
        auto grow = [](int v) {
            // Below 20 the 5 % step truncates to nothing (10 * 105 / 100 is 10), so one is added
            // instead. Without that, black would loop forever.
            int next = v * 105 / 100;
            if (next <= v) next = v + 1;
            return next > 255 ? 255 : next;
        };
        // One channel reaching 128 ends it: (100, 0, 0) takes six steps through 105, 110, 115, 120
        // and 126 to (132, 6, 6).
        while (r < 128 && g < 128 && b < 128) {
            r = grow(r);
            g = grow(g);
            b = grow(b);
        }
    }
    return RGB(r, g, b);
}

ThemeColors ComputeThemeColors(const ThemeInputs& in) {
    ThemeColors t = {};
    // Returns before the frame check at the end, so the system's colours stay exactly as set.
    if (in.highContrast) {
        t.background = GetSysColor(COLOR_INACTIVECAPTION);
        t.face = GetSysColor(COLOR_BTNFACE);
        t.text = GetSysColor(COLOR_BTNTEXT);
        t.frame = GetSysColor(COLOR_HIGHLIGHT);
        t.frameInset = 0;
        return t;
    }
    t.frameInset = in.windows10 && !in.aeroLite ? 8 : 0;
    if (in.colorType == -1) {
        // All three channels must exceed 192 to go on. White starts at 242 and passes 229, 217,
        // 206 and 195 to stop at 185, giving a frame of 220 and a background of 148. Yellow keeps
        // its 242, since its blue is 0.
        COLORREF c = Scale(in.colorization, 95, 100);
        // A light accent is darkened until white text stands out on it.
        while (GetRValue(c) > 192 && GetGValue(c) > 192 && GetBValue(c) > 192) c = Scale(c, 95, 100);
        t.face = c;
        t.text = 0xFFFFFF;
        t.frame = RGB(GetRValue(c) + (255 - GetRValue(c)) / 2, GetGValue(c) + (255 - GetGValue(c)) / 2,
                      GetBValue(c) + (255 - GetBValue(c)) / 2);
        t.background = Scale(c, 8, 10);
    } else if (in.colorType == 1) {
        t.text = 0xFFFFFF;
        if (in.windows10) {
            // Dark apps with coloured title bars but no inactive accent: the
            // background is the dark menus' grey.
            t.background = in.darkMode && in.colorPrevalence && !in.hasAccentInactive ? 0x2B2B2B : 0x1A1A1A;
            t.face = 0x333333;
            t.frame = 0x999999;
        } else {
            t.background = 0;
            t.face = 0x372F30;
            t.frame = 0x9B9797;
        }
    } else {
        t.face = 0xA2A2A2;
        t.text = 0xFFFFFF;
        t.frame = 0xD0D0D0;
        // Aero Lite uses the colorization colour even in the gray scheme, which is why
        // LoadThemeColors fetches it for that case too.
        if (in.windows10 && in.aeroLite) {
            t.background = in.colorization;
        } else if (in.windows10) {
            t.background = in.darkMode ? 0x2B2B2B : 0xFFFFFF;
            if (in.colorPrevalence && in.hasAccentInactive) t.background = in.accentInactive;
        } else if (in.windows8) {
            t.background = 0xEBEBEB;
        } else if (in.windows7) {
            t.background = in.composition ? 0x949494 : GetSysColor(COLOR_GRADIENTACTIVECAPTION);
        } else {
            t.background = GetSysColor(COLOR_INACTIVEBORDER);
        }
    }
    // A frame equal to the face would be invisible, so it takes the text colour.
    if (t.frame == t.face) t.frame = t.text;
    return t;
}

// BlendColorTenth hands back the button colour unchanged when transparency is off or the
// difference is too small; the hover then goes an eighth of the way to white so that it still
// shows. For 162 with white text, the blend gives 171 and the fallback 173.
COLORREF GetButtonHotColor() {
    if (g_HighContrast) return GetSysColor(COLOR_HIGHLIGHT);
    return BlendColorTenth(g_ButtonColor, g_ButtonTextColor) == g_ButtonColor
               ? RGB(GetRValue(g_ButtonColor) + (255 - GetRValue(g_ButtonColor)) / 8,
                     GetGValue(g_ButtonColor) + (255 - GetGValue(g_ButtonColor)) / 8,
                     GetBValue(g_ButtonColor) + (255 - GetBValue(g_ButtonColor)) / 8)
               : BlendColorTenth(g_ButtonColor, g_ButtonTextColor);
}

// Rereads the settings and replaces all the published colours; the hover colour is also returned.
// High contrast switches off both the dark and the Aero Lite variants.
COLORREF LoadThemeColors() {
    bool highContrast = IsHighContrastOn();
    bool windows10 = ReadWindowsVersionValue(L"CurrentMajorVersionNumber") >= 10 ||
                     ReadWindowsVersionValue(L"CurrentBuild") >= 10240;
    bool themed = IsThemeActive() != FALSE;
    bool aeroLite = !highContrast && IsAeroLiteActive();
    bool dark = false;
    if (!highContrast && windows10 && themed) dark = IsDarkModePreferred();
    ThemeInputs inputs = {highContrast, dark, windows10, g_ColorType, 0};
    inputs.windows8 = IsWindowsVersionAtLeast(6, 2);
    inputs.windows7 = IsWindowsVersionAtLeast(6, 1);
    BOOL composition = FALSE;
    // From Windows 8 composition is taken as on without asking; before that, a failed query counts
    // as off.
    inputs.composition = inputs.windows8 || (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition);
    inputs.aeroLite = aeroLite;
    DWORD prevalence = 0, inactive = 0;
    inputs.colorPrevalence = ReadUserDword(kPersonalizeKey, L"ColorPrevalence", &prevalence) && prevalence == 1;
    // The value's presence is what counts, so an inactive accent of 0 (black) is still honoured.
    inputs.hasAccentInactive = ReadUserDword(kDwmKey, L"AccentColorInactive", &inactive);
    inputs.accentInactive = inactive & 0xFFFFFF;
    if (!highContrast && (g_ColorType == -1 || (aeroLite && windows10)))
        inputs.colorization = ColorizationColor(inputs.composition);
    ThemeColors t = ComputeThemeColors(inputs);
    // On palette screens face and frame snap to colours the screen can show. Two different colours
    // may land on the same one, so the frame check is repeated.
    if (g_ScreenBitsPerPixel && g_ScreenBitsPerPixel <= 8) {
        HDC screen = GetDC(nullptr);
        t.face = GetNearestColor(screen, t.face);
        t.frame = GetNearestColor(screen, t.frame);
        ReleaseDC(nullptr, screen);
        if (t.frame == t.face) t.frame = t.text;
    }
    g_HighContrast = highContrast;
    g_DarkMode = dark;
    g_ButtonColor = t.face;
    g_ButtonTextColor = t.text;
    g_ButtonBorderColor = t.frame;
    g_FrameInset = t.frameInset;
    g_BackgroundColor = t.background;
    HBRUSH old = g_BackgroundBrush;
    g_BackgroundBrush = CreateSolidBrush(t.background);
    if (old) DeleteObject(old);
    MenuSchemeInputs menus = {highContrast, inputs.windows8, windows10, IsWindows11(),
                              ReadWindowsVersionValue(L"CurrentBuild"), aeroLite, dark, themed};
    MenuColors = ComputeMenuColors(menus);
    g_HotFillColor = MenuColors.hotFace;
    g_HotBorderColor = MenuColors.hotFrame;
    // Must follow the assignments above, because it reads the high-contrast flag and the button
    // and text colours from the globals.
    g_ButtonHotColor = GetButtonHotColor();
    return g_ButtonHotColor;
}

// The channels are promoted to int, so the difference may be negative: from 200 towards 100 gives
// 150. In high contrast both arguments are ignored.
COLORREF BlendColorHalf(COLORREF a, COLORREF b) {
    if (g_HighContrast) return GetSysColor(COLOR_HIGHLIGHT);
    return RGB(GetRValue(a) + (GetRValue(b) - GetRValue(a)) / 2, GetGValue(a) + (GetGValue(b) - GetGValue(a)) / 2,
               GetBValue(a) + (GetBValue(b) - GetBValue(a)) / 2);
}

// Reads the transparency setting from the registry on each call. A channel differing by less than
// 10 stays as it is.
COLORREF BlendColorTenth(COLORREF a, COLORREF b) {
    DWORD transparency = 0;
    if (g_HighContrast || !ReadUserDword(kPersonalizeKey, L"EnableTransparency", &transparency) || transparency != 1)
        return a;
    return RGB(GetRValue(a) + (GetRValue(b) - GetRValue(a)) / 10, GetGValue(a) + (GetGValue(b) - GetGValue(a)) / 10,
               GetBValue(a) + (GetBValue(b) - GetBValue(a)) / 10);
}

COLORREF GetAccentColor() {
    BYTE palette[32];
    DWORD bytes = sizeof(palette);
    // A longer value fails the read and a shorter one fails the size test, so AccentColorOf can
    // index its entries within bounds.
    const bool hasPalette =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent",
                     L"AccentPalette", RRF_RT_REG_BINARY, nullptr, palette, &bytes) == ERROR_SUCCESS &&
        bytes == 32;
    DWORD accent = 0;
    const bool hasAccent = !hasPalette && ReadUserDword(kDwmKey, L"AccentColor", &accent);
    return AccentColorOf(hasPalette ? palette : nullptr, hasAccent ? &accent : nullptr, g_DarkMode,
                         GetSysColor(COLOR_HIGHLIGHT));
}

// In right-to-left layout the fill grows by one on the left, on a copy, so the caller's rectangle
// is unchanged.
void FillButtonRect(HDC dc, const RECT* rect, HBRUSH brush) {
    RECT r = *rect;
    if (g_RtlLayout) r.left -= 1;
    FillRect(dc, &r, brush);
}

// Shifts the whole outline by one in right-to-left layout, keeping its width, unlike
// FillButtonRect. Rectangle draws with the pen and brush selected in the DC, so the caller selects
// both first.
void DrawButtonRectangle(HDC dc, int left, int top, int right, int bottom) {
    if (g_RtlLayout) {
        left += 1;
        right += 1;
    }
    Rectangle(dc, left, top, right, bottom);
}
