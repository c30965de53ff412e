// The settings sheet: one modeless property sheet of thirteen pages owned by
// the main window, the frame callback the program's other sheets share, and
// the caption suffix of every dialog title.
#include "settingsui/settingsui.h"
#include "settingsui/settings_ids.h"
#include "settingsui/settingsui_internal.h"
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <uxtheme.h>
#include <cwchar>

// Made by CreateDialogFonts just before the sheet is created; deleted and set back to null when
// the sheet gets WM_DESTROY. It is therefore null while no settings sheet has been opened, and
// users of it here test for that first.
HFONT g_DialogFont = nullptr;
HFONT g_IconFont = nullptr;

namespace {

// titleId goes to LoadUiString for the tab title; glyph and fallback are the two characters handed
// to CreateGlyphIconThemed for the tab's icon.
struct SettingsPageRecord {
    int titleId;
    int templateId;
    DLGPROC procedure;
    wchar_t glyph;
    wchar_t fallback;
};

// The row index is the page number of SettingsPageIndex, so the rows must keep that order. Simple
// mode skips by index too: rows 6 to 9 are Click, Subaction, Keyboard and Shortcuts, and a row
// inserted before them would make it drop the wrong pages.
const SettingsPageRecord kSettingsPages[kSettingsPageCount] = {
    {227, IDD_PAGE_SPEED, SpeedPageProc, 0xE823, 0},
    {382, IDD_PAGE_INPUT, InputPageProc, 0xEB67, 0},
    {468, IDD_PAGE_CONTROLLER, ControllerPageProc, 0xE7FC, 0},
    {464, IDD_PAGE_PAUSE, PausePageProc, 0xE769, 0},
    {400, IDD_PAGE_SOUND, SoundPageProc, 0xE767, 0},
    {395, IDD_PAGE_SCROLL, ScrollPageProc, 0xEC8F, 0xE8CB},
    {337, IDD_PAGE_CLICK, ClickPageProc, 0xE962, 0},
    {363, IDD_PAGE_SUBACTION, SubactionPageProc, 0xE948, 0xE710},
    {210, IDD_PAGE_KEYBOARD, KeyboardPageProc, 0xE765, 0},
    {255, IDD_PAGE_SHORTCUTS, ShortcutsPageProc, 0xE8AD, 0},
    {228, IDD_PAGE_WINDOW, WindowPageProc, 0xE737, 0xE71A},
    {315, IDD_PAGE_STARTUP, StartupPageProc, 0xE7B5, 0},
    {485, IDD_PAGE_PROFILE, ProfilePageProc, 0xE77B, 0},
};

// The sheet's own window procedure, saved when CreateSettingsSheet puts SettingsSheetProc in its
// place. Messages that nothing here consumes go on to it.
WNDPROC g_PreviousSheetProc = nullptr;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// The message font of the system, its height kept within 16 and enlarged by a
// quarter, in the interface's character set.
void CreateDialogFonts() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    LOGFONTW font = {};
    // Used when the system metrics can't be read; the face name then stays empty and the font
    // mapper picks one.
    LONG height = -12;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        height = metrics.lfMessageFont.lfHeight;
        wcsncpy_s(font.lfFaceName, metrics.lfMessageFont.lfFaceName, _TRUNCATE);
    }
    // A font height may be negative (character height) or positive (cell height), so the limit is
    // applied on both sides of zero.
    if (height > 16) height = 16;
    if (height < -16) height = -16;
    // The cast cuts off the fraction: -12 gives -15, and the limit of -16 gives -20.
    font.lfHeight = static_cast<LONG>(height * 1.25);
    font.lfCharSet = static_cast<BYTE>(g_UiCharset);
    // A font is made only where none exists. When PropertySheetW fails no WM_DESTROY comes to free
    // the fonts, and the next attempt uses the same ones again.
    if (!g_DialogFont) g_DialogFont = CreateFontIndirectW(&font);
    LOGFONTW icon = {};
    icon.lfHeight = font.lfHeight;
    wcscpy_s(icon.lfFaceName, L"Segoe UI Symbol");
    if (!g_IconFont) g_IconFont = CreateFontIndirectW(&icon);
}

// The tab position of a page number; -1 stays -1.
int TabIndexOfPage(int page) {
    // In simple mode the tabs of pages 6 to 9 are missing: a request for one of them lands on the
    // first tab, and later pages move up by four, so page 10 is tab 6 and page 12 is tab 8.
    if (!g_SimpleMode || page < 0) return page;
    if (page >= 6 && page <= 9) return 0;
    return page > 9 ? page - 4 : page;
}

// The words of a dialog template after its header: menu, class and title.
// Answers the point-size word of the font, or null when the menu or class is
// not the single zero word this edit expects.
WORD* TemplateFontSize(WORD* afterHeader) {
    WORD* word = afterHeader;
    if (word[0] != 0 || word[1] != 0) return nullptr;
    word += 2;
    while (*word) ++word;
    // Steps over the title's terminating zero. An empty title is that zero alone, so the loop
    // before does not move and the size is the very next word.
    return word + 1;
}

// Changes the dialog template in memory before the frame is created from it. An extended template
// has 0xFFFF as its second word and keeps the extended style at word 4, the style at word 6 and
// the menu at word 13. A plain one starts with the style, then the extended style, and has its
// menu at word 9. Writing through the wrong layout would damage other fields.
void EditSheetTemplate(void* templ) {
    auto* plain = static_cast<DLGTEMPLATE*>(templ);
    auto* words = static_cast<WORD*>(templ);
    bool extended = words[1] == 0xFFFF;
    DWORD* exStyle = extended ? reinterpret_cast<DWORD*>(words + 4) : &plain->dwExtendedStyle;
    DWORD* style = extended ? reinterpret_cast<DWORD*>(words + 6) : &plain->style;
    if (g_RtlLayout) *exStyle |= WS_EX_LAYOUTRTL;
    // g_SettingsSheet is still null while the settings sheet itself is being created, so that
    // sheet starts hidden and can be placed and themed before ShowSettingsPage shows it.
    if (!g_SettingsSheet) *style &= ~WS_VISIBLE;
    // Only a template that carries a font has the size word to change.
    if (!(*style & DS_SETFONT)) return;
    WORD* size = TemplateFontSize(extended ? words + 13 : words + 9);
    if (size) *size = 11;
}

// Vertical tabs: owner-drawn, fixed and at least 120 by 30 pixels.
void MakeTabsVertical(HWND tab) {
    LONG style = GetWindowLongW(tab, GWL_STYLE);
    style |= TCS_OWNERDRAWFIXED | TCS_FIXEDWIDTH | TCS_VERTICAL | TCS_FORCEICONLEFT | TCS_FORCELABELLEFT;
    style &= ~TCS_MULTILINE;
    // Before Windows 8 the tabs are drawn by the owner only with visual styles on and high
    // contrast off. RedrawTabGlyphs applies the same condition again when the theme changes.
    if (!LookIsWindows8() && (g_HighContrast || !LookIsThemed())) style &= ~(TCS_OWNERDRAWFIXED | TCS_HOTTRACK);
    // The wanted style travels to the subclass as its reference data; the control itself receives
    // it only after the first size message below.
    SetWindowSubclass(tab, TabControlSubclassProc, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<DWORD_PTR>(style));
    // Without the dialog font a temporary one is made for measuring. Only that one is deleted at
    // the end, since g_DialogFont belongs to the sheet.
    HFONT made = g_DialogFont ? nullptr : GetUiFont();
    HDC dc = GetDC(tab);
    HGDIOBJ old = SelectObject(dc, g_DialogFont ? g_DialogFont : made);
    int count = TabCtrl_GetItemCount(tab);
    int across = 0, along = 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[260] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = text;
        item.cchTextMax = 260;
        // Preset to "no image", so that only a tab that reports an image gets the icon's width
        // added.
        item.iImage = -1;
        TabCtrl_GetItem(tab, i, &item);
        // An empty title is measured as one letter, which keeps the line height meaningful.
        const wchar_t* label = text[0] ? text : L"A";
        SIZE size = {};
        GetTextExtentPoint32W(dc, label, static_cast<int>(wcslen(label)), &size);
        int width = size.cx + (item.iImage >= 0 ? GetSystemMetrics(SM_CXICON) : 0);
        if (width > across) across = width;
        if (size.cy > along) along = size.cy;
    }
    SelectObject(dc, old);
    ReleaseDC(tab, dc);
    if (made) DeleteObject(made);
    if (across < 120) across = 120;
    if (along < 30) along = 30;
    // With enlarged text the width is scaled, so 120 at 150 per cent becomes 180; otherwise one
    // line height is added as margin, so 120 and 30 give 150.
    if (g_TextScaleFactor > 100) across = across * g_TextScaleFactor / 100;
    else across += along;
    // The tabs are turned on their side, so the line height goes into the width word and the
    // text's length into the height word.
    SendMessageW(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(along, across));
    SetWindowLongW(tab, GWL_STYLE, style);
    // Some tab controls take a fixed width only while the style asks for it.
    SendMessageW(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(along, across));
    if (g_DialogFont) SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), TRUE);
}

// Starts at the frame's owner, so the settings sheet itself gives false, unlike in
// IsSettingsSheetWindow. The walk ends at the main window or where the chain of owners ends.
bool IsOwnedBySettingsSheet(HWND frame) {
    if (!g_SettingsSheet) return false;
    for (HWND w = GetWindow(frame, GW_OWNER); w && w != g_MainWindow; w = GetWindow(w, GW_OWNER))
        if (w == g_SettingsSheet) return true;
    return false;
}

// Set only for pages that carry an icon made by CreateSettingsSheet. The icon belongs to the page
// and is destroyed on release; PSPCB_CREATE must be answered with non-zero, or the page would not
// be created.
UINT CALLBACK SettingsPageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
    if (message == PSPCB_RELEASE) {
        if (page && page->hIcon) {
            DestroyIcon(page->hIcon);
            page->hIcon = nullptr;
        }
        return 0;
    }
    return message == PSPCB_CREATE ? 1 : 0;
}

// Enter in an edit box: closes an open auto-complete list instead of the sheet,
// and does nothing on the Shortcuts page.
bool HandleSheetEnter(HWND sheet) {
    HWND focus = GetFocus();
    wchar_t className[32] = {};
    if (!focus || !GetClassNameW(focus, className, 32) || _wcsicmp(className, L"Edit") != 0) return false;
    if (CloseShownSuggestions(focus)) return true;
    // Simple mode has no Shortcuts page and GetSettingsPageWindow gives null for it; the test of
    // current keeps two null handles from counting as equal.
    HWND current = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    return current && current == GetSettingsPageWindow(sheet, SETTINGS_PAGE_SHORTCUTS);
}

// Makes the tab images again in the colours of the new theme, then brings the owner-draw style of
// vertical tabs into line with it on systems before Windows 8.
void RedrawTabGlyphs(HWND sheet) {
    HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    if (!tab) return;
    HIMAGELIST images = TabCtrl_GetImageList(tab);
    if (images) {
        int count = ImageList_GetImageCount(images);
        for (int i = 0; i < count; ++i) {
            // Turns an image index back into a page number, the reverse of TabIndexOfPage: in
            // simple mode image 6 is page 10.
            int page = g_SimpleMode && i >= 6 ? i + 4 : i;
            HICON icon = SettingsPageGlyph(page, 0, 0);
            if (!icon) continue;
            ImageList_ReplaceIcon(images, i, icon);
            // The image list keeps its own copy of the picture, so the icon must be freed here.
            DestroyIcon(icon);
        }
    }
    LONG style = GetWindowLongW(tab, GWL_STYLE);
    if (!LookIsWindows8() && (style & TCS_VERTICAL)) {
        LONG wanted = LookIsThemed() && !g_HighContrast ? style | TCS_OWNERDRAWFIXED | TCS_HOTTRACK
                                                        : style & ~(TCS_OWNERDRAWFIXED | TCS_HOTTRACK);
        if (wanted != style) SetWindowLongW(tab, GWL_STYLE, wanted);
    }
}

// Sees each message of the sheet before the sheet's own procedure. The shared frame handling comes
// first, then the cases below, then DialogCommonProc; the first one that consumes the message ends
// the chain.
LRESULT CALLBACK SettingsSheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = 0;
    if (ToolWindowFrameProc(sheet, message, wParam, lParam, &handled)) return 1;
    switch (message) {
    case WM_DESTROY:
        if (g_DialogFont) DeleteObject(g_DialogFont);
        if (g_IconFont) DeleteObject(g_IconFont);
        // Cleared so that the next CreateDialogFonts makes new fonts instead of keeping deleted
        // handles.
        g_DialogFont = g_IconFont = nullptr;
        if (g_AutoSuggestHook) UnhookWindowsHookEx(g_AutoSuggestHook);
        g_AutoSuggestHook = nullptr;
        if (g_AlwaysOnTop) {
            DWORD pid = 0;
            HWND foreground = GetForegroundWindow();
            if (foreground) GetWindowThreadProcessId(foreground, &pid);
            // The foreground is handed back only while a window of this process holds it. With no
            // foreground window pid stays 0 and nothing happens, so closing the sheet does not
            // take the focus from another program.
            if (pid == GetCurrentProcessId())
                if (HWND previous = FindPreviousForegroundWindow(false)) SetForegroundWindow(previous);
        }
        break;
    case WM_COMMAND:
        // Enter reaches the sheet as IDOK even though its OK button is hidden; returning here
        // keeps the sheet from acting on it.
        if (LOWORD(wParam) == IDOK && HandleSheetEnter(sheet)) return 1;
        break;
    case WM_MOVING:
        if (g_RtlLayout) {
            HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            for (int id : {1115, 1116})
                if (HWND list = page ? GetDlgItem(page, id) : nullptr) InvalidateRect(list, nullptr, TRUE);
        }
        break;
    case WM_THEMECHANGED:
        RedrawTabGlyphs(sheet);
        break;
    default:
        break;
    }
    if (INT_PTR common = DialogCommonProc(sheet, message, wParam, lParam)) return common;
    return CallWindowProcW(g_PreviousSheetProc, sheet, message, wParam, lParam);
}

}  // namespace

bool CloseShownSuggestions(HWND edit) {
    // Every edit with auto-complete has a list window of its own, most of them
    // hidden: the first one found need not be the open one.
    HWND list = nullptr;
    // Passing the last window found makes the search go on behind it; a null start begins with the
    // first top-level window.
    while ((list = FindWindowExW(nullptr, list, L"Auto-Suggest Dropdown", nullptr)))
        if (IsWindowVisible(list)) {
            // A key message carries the scan code in bits 16 to 23. With Escape's scan code 1 the
            // key-down value is 0x00010001 and the key-up value 0xC0010001, whose two top bits say
            // that the key was down and is now released.
            LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC)) << 16;
            PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1 | scan);
            PostMessageW(edit, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u) | scan);
            return true;
        }
    return false;
}

int AppendProductToCaption(HINSTANCE module, wchar_t* caption) {
    if (!module || !caption) return EINVAL;
    wchar_t product[64] = {};
    LoadUiStringIn(module, g_UiTableLanguage, 201, product, 64);
    wchar_t copy[64] = {};
    wchar_t dash = L'-';
    // String 495 supplies the language's dash when its second character is a blank: from "– text"
    // the "–" is taken. Any other form leaves the plain hyphen.
    if (LoadUiStringIn(module, g_UiTableLanguage, 495, copy, 64) >= 2 && copy[1] == L' ') dash = copy[0];
    wchar_t suffix[80];
    swprintf(suffix, 80, L" %lc %ls", static_cast<wint_t>(dash), product);
    size_t length = wcsnlen(caption, kCaptionLength);
    if (length == kCaptionLength) return EINVAL;   // not terminated within its buffer
    // Equality is refused too, because the terminator needs a place: 249 characters and a suffix
    // of 10 fit in 260, 250 and 10 do not. The caption stays unchanged on failure.
    if (length + wcslen(suffix) >= kCaptionLength) return ERANGE;
    wcscat_s(caption, kCaptionLength, suffix);
    return 0;
}

void SetDialogIconAndCaption(HWND dialog, int captionText, bool withoutMnemonic) {
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_SETTINGS_SHEET),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (icon) SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    wchar_t caption[kCaptionLength];
    LoadText(captionText, caption, kCaptionLength);
    if (withoutMnemonic) WithoutMnemonic(caption, kCaptionLength);
    // The result is not needed: if the product name does not fit, the caption is shown without it.
    AppendProductToCaption(GetModuleHandleW(nullptr), caption);
    SetWindowTextW(dialog, caption);
}

void SetDlgLabelText(HWND dialog, int id, int stringId, bool colon, bool withoutMnemonic) {
    wchar_t text[kCaptionLength], mark[8];
    // Eight characters are held back for the colon, whose buffer has the same size, so that the
    // append below can't overflow.
    LoadText(stringId, text, kCaptionLength - 8);
    if (withoutMnemonic) WithoutMnemonic(text, kCaptionLength - 8);
    if (colon) wcscat_s(text, LoadText(314, mark, 8));
    SetDlgItemTextW(dialog, id, text);
}

void SetFittedText(HWND dialog, int id, int stringId) {
    wchar_t text[kCaptionLength];
    LoadText(stringId, text, kCaptionLength);
    HWND control = GetDlgItem(dialog, id);
    SetWindowTextW(control, text);
    FitControlToText(dialog, control, text);
}

bool ChooseExistingFile(HWND owner, const wchar_t* filter, DWORD filterIndex, const wchar_t* folder, DWORD moreFlags,
                        wchar_t file[MAX_PATH]) {
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = filterIndex;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | moreFlags;
    if (GetOpenFileNameW(&ofn)) return true;
    // Cancelling leaves the error code 0 and ends here; only a refused file name leads to the
    // second attempt.
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    file[0] = 0;
    return GetOpenFileNameW(&ofn) != FALSE;
}

bool ToolDialogFrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT frame = 0;
    if (!ToolWindowFrameProc(dialog, message, wParam, lParam, &frame)) return false;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, frame);
    return true;
}

namespace {

// TRUE keeps the enumeration going, which also reaches the children of child windows.
BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}

}  // namespace

void SetFontOfChildren(HWND page, HFONT font) { EnumChildWindows(page, SetChildFont, reinterpret_cast<LPARAM>(font)); }

void PrepareOkCancel(HWND dialog) {
    for (int id : {IDOK, IDCANCEL}) {
        HWND button = GetDlgItem(dialog, id);
        if (!button) continue;
        SetWindowLongW(button, GWL_STYLE, GetWindowLongW(button, GWL_STYLE) | BS_NOTIFY);
        wchar_t text[64];
        SetWindowTextW(button, id == IDOK ? LoadText(333, text, 64) : LoadText(334, text, 64));
    }
}

// Only Cancel ends the dialog here. confirm has to call EndDialog itself, and can leave the dialog
// open when the input is not acceptable.
bool OnOkOrCancel(HWND dialog, int id, int code, void (*confirm)(HWND dialog)) {
    if (code != BN_CLICKED || (id != IDOK && id != IDCANCEL)) return false;
    if (id == IDOK) confirm(dialog);
    else EndDialog(dialog, IDCANCEL);
    return true;
}

bool ApplyPageOnNotify(HWND page, LPARAM lParam, void (*apply)(HWND page)) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header || header->code != PSN_APPLY) return false;
    apply(page);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return true;
}

void MakeSettingsTabTitle(int page, const wchar_t* loaded, wchar_t out[kCaptionLength]) {
    wcsncpy_s(out, kCaptionLength, loaded, _TRUNCATE);
    if (page != SETTINGS_PAGE_INPUT) return;
    size_t length = wcslen(out);
    // Some translations put the mnemonic in brackets at the end: "Input(&I)" has 9 characters, and
    // cutting at index 5 leaves "Input".
    if (length >= 4 && out[length - 4] == L'(' && out[length - 3] == L'&' && out[length - 1] == L')') {
        out[length - 4] = 0;
        return;
    }
    wchar_t stripped[kCaptionLength];
    size_t n = 0;
    for (size_t i = 0; out[i] && n + 1 < kCaptionLength; ++i) {
        // A single "&" is dropped and a doubled one becomes one character: "E&ye" gives "Eye" and
        // "A && B" gives "A & B". A lone "&" at the end disappears as well.
        if (out[i] == L'&') {
            if (out[i + 1] != L'&') continue;
            ++i;
        }
        stripped[n++] = out[i];
    }
    stripped[n] = 0;
    wcscpy_s(out, kCaptionLength, stripped);
}

// Called twice per frame: before creation with the template in lParam, which is edited in place,
// and after creation, when the tabs are laid out and the dark theme is applied to the frame and
// its children.
int CALLBACK SettingsSheetCallback(HWND frame, UINT message, LPARAM lParam) {
    if (message == PSCB_PRECREATE) {
        if (lParam) EditSheetTemplate(reinterpret_cast<void*>(lParam));
        return 0;
    }
    if (message != PSCB_INITIALIZED || !frame) return 0;
    HWND tab = reinterpret_cast<HWND>(SendMessageW(frame, PSM_GETTABCONTROL, 0, 0));
    if (tab && g_VerticalTabs) MakeTabsVertical(tab);
    if (g_DarkMode) {
        if (GetWindowLongW(frame, GWL_STYLE) & WS_CAPTION) ApplyDarkTitleBar(frame, false);
        LPARAM flags = 1;
        // The settings sheet is recognised by g_SettingsSheet still being null during its
        // creation, other sheets by their owner. The system's colour dialog keeps the plain flag.
        if ((!g_SettingsSheet || IsOwnedBySettingsSheet(frame)) && !IsColorDialogWindow(frame)) flags = 0x101;
        EnumChildWindows(frame, ThemeChildWindowProc, flags);
    }
    return 0;
}

// The pre-creation step of a modal sheet opened over the settings: the common
// callback creates a frame hidden while the settings sheet does not exist
// yet, and a modal sheet must show itself in every case.
int ModalSheetPrecreate(HWND sheet, LPARAM lParam) {
    // lParam must point to a template: the common callback tolerates null, but the style is read
    // from it below. The common step runs first because it may clear the very bit that is set
    // afterwards.
    int result = SettingsSheetCallback(sheet, PSCB_PRECREATE, lParam);
    auto* words = reinterpret_cast<WORD*>(lParam);
    DWORD* style = words[1] == 0xFFFF ? reinterpret_cast<DWORD*>(words + 6)
                                      : &reinterpret_cast<DLGTEMPLATE*>(lParam)->style;
    *style |= WS_VISIBLE;
    return result;
}

// Fills the page array, creates the modeless sheet, then finishes it while it is still hidden:
// position, buttons, subclass, dark theme and hook. The fonts must exist before PropertySheetW,
// because SettingsSheetCallback measures the tabs with them during that call.
BOOL CreateSettingsSheet(HWND owner, int startIndex) {
    if (g_SettingsSheet) return FALSE;
    CreateDialogFonts();
    bool windows10 = LookIsWindows10();
    HINSTANCE instance = Instance();
    static wchar_t titles[kSettingsPageCount][kCaptionLength];
    PROPSHEETPAGEW pages[kSettingsPageCount] = {};
    UINT count = 0;
    for (int page = 0; page < kSettingsPageCount; ++page) {
        if (g_SimpleMode && page >= 6 && page <= 9) continue;
        const SettingsPageRecord& record = kSettingsPages[page];
        wchar_t loaded[kCaptionLength] = {};
        LoadUiString(static_cast<UINT>(record.titleId), loaded, kCaptionLength);
        MakeSettingsTabTitle(page, loaded, titles[page]);
        // count moves only for pages that are kept, so the array has no gaps and its index is the
        // tab position; simple mode ends with 9 pages.
        PROPSHEETPAGEW& p = pages[count++];
        p.dwSize = sizeof(p);
        p.dwFlags = PSP_USETITLE;
        p.hInstance = instance;
        p.pszTemplate = MAKEINTRESOURCEW(record.templateId);
        p.pfnDlgProc = record.procedure;
        p.pszTitle = titles[page];
        if (windows10) {
            p.dwFlags |= PSP_USEHICON | PSP_USECALLBACK;
            p.pfnCallback = SettingsPageCallback;
            p.hIcon = CreateGlyphIconThemed(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), record.glyph,
                                            record.fallback, GetIconFontName());
        }
    }
    static wchar_t caption[kCaptionLength];
    wchar_t loaded[kCaptionLength] = {};
    LoadUiString(224, loaded, kCaptionLength);
    size_t n = 0;
    for (size_t i = 0; loaded[i]; ++i)
        if (loaded[i] != 0x00AD) caption[n++] = loaded[i];
    caption[n] = 0;
    AppendProductToCaption(instance, caption);
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_MODELESS | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP | PSH_USEICONID | PSH_USECALLBACK |
                     PSH_PROPSHEETPAGE;
    header.hwndParent = owner;
    header.hInstance = instance;
    header.pszIcon = MAKEINTRESOURCEW(IDI_SETTINGS_SHEET);
    header.pszCaption = caption;
    header.nPages = count;
    header.nStartPage = startIndex < 0 ? 0 : static_cast<UINT>(startIndex);
    header.ppsp = pages;
    header.pfnCallback = SettingsSheetCallback;
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    // PropertySheetW reports failure as -1 as well as null, and neither may be stored as a window.
    if (!sheet || sheet == reinterpret_cast<HWND>(-1)) return FALSE;
    // Set only after the creation has returned; the callback and the template edit rely on it
    // being null until then.
    g_SettingsSheet = sheet;
    PlaceBesideMainWindow(sheet);
    // The sheet has a single visible button: OK is hidden and Cancel gets the text of string 225.
    if (HWND ok = GetDlgItem(sheet, IDOK)) ShowWindow(ok, SW_HIDE);
    if (HWND close = GetDlgItem(sheet, IDCANCEL)) {
        if (g_DialogFont) SendMessageW(close, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), TRUE);
        wchar_t text[64] = {};
        LoadText(225, text, 64);
        SetWindowTextW(close, text);
    }
    g_PreviousSheetProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SettingsSheetProc)));
    ApplyDarkTitleBar(sheet, false);
    if (g_DarkMode) {
        InvalidateRect(sheet, nullptr, TRUE);
        UpdateWindow(sheet);
    }
    if (windows10 && !g_AutoSuggestHook)
        g_AutoSuggestHook = SetWindowsHookExW(WH_CBT, AutoSuggestCbtHookProc, nullptr, GetCurrentThreadId());
    return TRUE;
}

bool ShowSettingsPage(int page, bool async) {
    int index = TabIndexOfPage(page);
    // Windows hides owned windows while their owner is minimised, so the main window has to be
    // restored before its sheet can appear.
    if (g_MainWindow && IsIconic(g_MainWindow)) SendMessageW(g_MainWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (g_SettingsSheet) {
        FLASHWINFO flash = {sizeof(flash), g_SettingsSheet, FLASHW_ALL, 2, 100};
        FlashWindowEx(&flash);
        // A disabled sheet has a modal dialog open over it; it flashes, but its page is not
        // changed underneath the dialog.
        if (index >= 0 && IsWindowEnabled(g_SettingsSheet)) {
            HWND target = reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_INDEXTOHWND, index, 0));
            HWND current = reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            if (target != current) {
                LRESULT id = SendMessageW(g_SettingsSheet, PSM_INDEXTOID, index, 0);
                SendMessageW(g_SettingsSheet, PSM_SETCURSELID, 0, id);
            }
        }
    } else {
        CreateSettingsSheet(g_MainWindow, index);
    }
    if (!g_SettingsSheet) return false;
    // The Click and Shortcuts pages select the entry of the button whose menu
    // opened them; in simple mode they do not exist, and the page at their
    // tab position would never stop the timer.
    if (g_MenuSourceSlot != -1 && (page == 6 || page == 9) && IsWindowEnabled(g_SettingsSheet))
        if (HWND window = GetSettingsPageWindow(g_SettingsSheet, page)) SetTimer(window, 2, 10, nullptr);
    // The two calls answer differently: ShowWindow tells whether the window was visible before, so
    // a first showing gives false, while ShowWindowAsync tells whether the request was started.
    BOOL shown = async ? ShowWindowAsync(g_SettingsSheet, SW_SHOW) : ShowWindow(g_SettingsSheet, SW_SHOW);
    // While a full-screen program is in front, the sheet is shown without taking the foreground
    // from it.
    if (!IsFullScreenAppInFront()) SetForegroundWindow(g_SettingsSheet);
    return shown != FALSE;
}

bool ShowSettings() { return ShowSettingsPage(-1, true); }

bool IsSettingsSheetWindow(HWND window) {
    if (!window || !g_SettingsSheet) return false;
    for (HWND w = window; w && w != g_MainWindow; w = GetWindow(w, GW_OWNER))
        if (w == g_SettingsSheet) return true;
    return false;
}

// Page numbers are converted to tab positions for the settings sheet only; for other sheets the
// number is the position itself. A property sheet creates a page's window when the page is first
// needed, so null is also the answer for a page not yet visited.
HWND GetSettingsPageWindow(HWND sheet, int page) {
    if (!sheet || page < 0) return nullptr;
    if (g_SimpleMode && sheet == g_SettingsSheet) {
        if (page >= 6 && page <= 9) return nullptr;
        if (page > 9) page -= 4;
    }
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, static_cast<WPARAM>(page), 0));
}

void CloseDialogOverSettingsPage(HWND page) {
    if (!page || !g_SettingsSheet) return;
    // A page's dialogs are owned by the sheet, not the page that opened them,
    // and disable the sheet while they are open.
    if (PropSheet_GetCurrentPageHwnd(g_SettingsSheet) == page && !IsWindowEnabled(g_SettingsSheet))
        CloseOwnDialog(g_SettingsSheet);
}
