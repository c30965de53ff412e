// The look of the program's dialogs as its own files and their tests see it:
// the Windows generations the palettes depend on, the colour decisions as
// functions without windows, and the seams a test fills where the system
// under test lacks a service (the desktop window manager's attributes).
#pragma once
#include <windows.h>
#include <dwmapi.h>
#include <commctrl.h>
#include "frame/look/ui.h"

// ---- Generations. Windows 11 is IsWindows11 (g_Windows11State); the others
// come from the real version, which a test may replace (major << 8 | minor,
// 0 = the real one).
extern DWORD g_WindowsVersionOverride;
// -1 asks IsThemeActive; 0 or 1 answer for it (tests).
extern int g_ThemeActiveOverride;
bool LookIsWindows8();    // 6.2 or later
bool LookIsWindows10();   // 10 or later
bool LookIsWindows11();
bool LookIsThemed();      // a visual style is active
int LookReleaseId();      // ReleaseId, 0 when absent
int LookBuild();          // CurrentBuild, 0 when absent

// GetWindowSubclass, which the import library lacks: bound from comctl32 by
// name, else by its ordinal (411). False when the subclass is not installed.
bool QueryWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data);

// ---- The desktop window manager's attribute calls (a test replaces them).
typedef HRESULT(WINAPI* DwmGetWindowAttributeFn)(HWND, DWORD, void*, DWORD);
typedef HRESULT(WINAPI* DwmSetWindowAttributeFn)(HWND, DWORD, const void*, DWORD);
extern DwmGetWindowAttributeFn g_DwmGetWindowAttribute;
extern DwmSetWindowAttributeFn g_DwmSetWindowAttribute;

// ---- Colour decisions. kNoColor: the system's own drawing.
constexpr COLORREF kNoColor = CLR_INVALID;
constexpr COLORREF kDarkBackground = 0x191919;
constexpr COLORREF kDarkListBackground = 0x2B2B2B;
constexpr COLORREF kDarkFocusColor = 0xE6E6E6;

// The background of a dialog or page for WM_ERASEBKGND (style: the window's
// style, or the tab control's for the tab painter).
COLORREF ChooseEraseColor(LONG style);
// The colour of a control-colour reply before the owner-drawn combo rule:
// message is one of the WM_CTLCOLOR* messages, style the dialog's.
COLORREF ChooseCtlColor(UINT message, LONG dialogStyle);
// The closed owner-drawn combo box: state 0 closed, 1 hovered, 2 dropped.
COLORREF OwnerDrawnComboColor(int state);
// The thread's control-colour brush in that colour (reused while the colour
// stays, replaced when it changes); null for kNoColor.
HBRUSH GetCtlColorBrush(COLORREF color);
// The thread's brush now, without creating one (tests).
HBRUSH CurrentCtlColorBrush();

// The combo list's palette: the item's background and text colours.
struct ComboItemColors {
    COLORREF back;
    COLORREF text;
};
ComboItemColors ChooseComboItemColors(bool current, bool selected, bool disabled);

// The tab painter's palette.
struct TabPalette {
    COLORREF framePen;
    COLORREF bodyFill;              // kNoColor: frame only
    COLORREF hotFill;               // kNoColor: no fill
    COLORREF selectedOwnerDrawn;
    COLORREF selectedOwnerDrawnHot;
};
TabPalette ChooseTabPalette(bool ownerDrawn);

// The dialog flags of a dark walk over the dialog's children (1 or 0x101).
LPARAM DarkThemeFlagsFor(HWND dialog);

// The text of a tooltip that names the control's mnemonic: caption without
// its ampersands (or without a closing "(&X)"), then the key's name.
bool ComposeMnemonicTip(const wchar_t* text, LANGID uiLanguage, wchar_t out[MAX_PATH]);

// The drop-down width FitComboDropWidth sets: -1 to leave it, else the width.
int ChooseDropWidth(int textWidth, int room, int extra, int knownWidth, bool measureAll, int widest);

// FitControlToText's new rectangle (dialog client coordinates).
RECT ComputeFittedControlRect(const RECT& current, LONG style, int checkWidth, SIZE textOneLine, SIZE textWrapped);

// DrawImageFileFitted's target rectangle of an image of that size.
RECT ComputeFittedImageRect(const RECT& area, int width, UINT imageWidth, UINT imageHeight);

// The frame menu's reduction for one window.
struct FrameMenuItems {
    bool move, moveEnabled;
    bool settings, settingsEnabled;
    bool close, closeWithAltF4;
};
FrameMenuItems ChooseFrameMenuItems(bool separateWindow, bool simpleMode, bool locked, bool sheetDialogOpen,
                                    bool noActivate);

// The tests' view of the scheme: the colours a scheme gives.
struct ThemeInputs {
    bool highContrast;
    bool darkMode;
    bool windows10;
    int colorType;            // -1 accent, 0 light (gray), 1 dark (black)
    COLORREF colorization;    // the DWM colorization colour (accent scheme, Aero Lite)
    bool windows8 = true;     // Windows 8 or later
    bool windows7 = true;     // Windows 7 or later
    bool composition = true;  // DWM composition (always on from Windows 8)
    bool aeroLite = false;    // the Aero Lite visual style
    bool colorPrevalence = false;    // the accent colour on title bars
    bool hasAccentInactive = false;  // the inactive title bars' own colour is set
    COLORREF accentInactive = 0;
};
struct ThemeColors {
    COLORREF face, text, frame, background;
    int frameInset;
};
ThemeColors ComputeThemeColors(const ThemeInputs& inputs);
// The palette of the owner-drawn menus by the first look that applies.
struct MenuSchemeInputs {
    bool highContrast;
    bool windows8;
    bool windows10;
    bool windows11;
    int build;                // CurrentBuild
    bool aeroLite;
    bool dark;
    bool themed;              // a visual style is active
};
MenuColorSet ComputeMenuColors(const MenuSchemeInputs& inputs);
// The visual-style file is the Aero Lite one of the Windows folder.
bool IsAeroLiteThemeFile(const wchar_t* file, const wchar_t* windowsFolder);
// The accent colour from the accent palette (32 bytes, or null), else the
// DWM accent colour (or null, brightened in dark mode), else the highlight.
COLORREF AccentColorOf(const BYTE* palette, const DWORD* accentColor, bool dark, COLORREF highlight);
