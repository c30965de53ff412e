// The look, beside the settings store at the bottom of the program: the texts
// of the string table, error boxes, the colour scheme, dark mode and the
// painters of every dialog's controls, the tool-window frame, tooltips and
// glyphs; with them the small utilities every layer uses (waits that keep a
// window answering, system look-ups, code of other vendors). Which layers it
// may include: docs/architecture.md.
#pragma once
#include <windows.h>
#include <cstdarg>
#include "shared/shared.h"
#include <cstdint>

extern bool g_DarkMode;
extern bool g_HighContrast;

// ---- UI texts. The program carries a string table for each language of
// kUiTableLanguages; the thread's UI language at start-up picks the one every
// text comes from (another sublanguage takes its primary language's table, a
// language without a table English). A string a table lacks comes in English.
struct UiTableLanguage {
    LANGID id;
    const wchar_t* tag;
};
constexpr int kUiTableLanguageCount = 56;
constexpr LANGID kEnglishTableLanguage = 0x0409;
extern const UiTableLanguage kUiTableLanguages[kUiTableLanguageCount];
extern LANGID g_UiTableLanguage;   // set once by the start-up, before other threads
LANGID ChooseUiTableLanguage(LANGID uiLanguage);
// The start-up's reading of the thread's UI language: the table
// (g_UiTableLanguage), the mirrored layout (g_RtlLayout) and the charset.
void ReadUiLanguage();
// Copies UI text `id` into out (count characters with the closing zero), as
// LoadStringW does: its length, 0 when no table has it (out is then empty).
int LoadUiString(UINT id, wchar_t* out, int count);
int LoadUiStringIn(HMODULE module, LANGID tableLanguage, UINT id, wchar_t* out, int count);

// ---- Error boxes and the restyled message boxes.
// Per thread, so that boxes shown on two threads at once keep apart.
extern thread_local HHOOK g_MessageBoxHook;   // the box hook while a box is shown
extern thread_local bool g_ShieldOnYes;       // the next box shows the shield on Yes
extern HFONT g_DialogFont;       // the dialogs' font, when made
// No error box shows while set (tests set it so that no box waits for them).
extern bool g_QuietErrors;
// The settings sheet's window while it is open, null otherwise.
extern HWND g_SettingsSheet;

// FormatMessageW with language fallbacks; the length of a text found in the
// requested language (or one of its primary language), 0 otherwise (the
// English text, if any, then stands in buffer).
DWORD FormatSystemMessage(DWORD flags, const void* source, DWORD messageId, LANGID language, wchar_t** buffer);
int ShowErrorMessage(HWND owner, const wchar_t* moduleName, DWORD code);
// An error box with the text `textId` of the UI language's table, where error
// boxes may show (as ShowErrorMessage), for a failure the system's text of
// its code would misname.
int ShowErrorText(HWND owner, UINT textId);
int ShowErrorMessageWithDetail(DWORD code, const char* detail);
int ShowAppInitFailure(DWORD code, const char* detail);
int ShowThemedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, LANGID language);
LRESULT CALLBACK MessageBoxCbtHookProc(int code, WPARAM wParam, LPARAM lParam);
// The growth of a box's text control so its text fits a wider font: the
// measured rectangle against the control's, neither below 0.
SIZE ComputeMessageBoxGrowth(const RECT& control, const RECT& measured);

// ---- Process rights and shell launch.
bool HasUiAccess();
// A test build may answer the UI-access question (1 or 0); -1 asks the
// token. The shipped program never sets it.
extern int g_UiAccessOverride;
bool GetCurrentUserSidString(wchar_t out[520]);
HRESULT ShellExecuteAsDesktopUser(const wchar_t* file, const wchar_t* arguments, const wchar_t* folder,
                                  int show = SW_SHOWNORMAL);
// The desktop user's own token, for a start that must hand the child handles
// (a pipe) and keep the process: a primary token of the desktop shell's
// process, which runs unelevated for the signed-in user whatever this process
// runs as. Null with the Win32 code in GetLastError when there is no shell.
HANDLE OpenDesktopUserToken();
// Starts a program with such a token (CreateProcessWithTokenW: the standard
// handles of the start information reach the child; no other handle does).
typedef BOOL(WINAPI* StartWithTokenCall)(HANDLE token, DWORD logonFlags, LPCWSTR application, LPWSTR commandLine,
                                         DWORD creationFlags, LPVOID environment, LPCWSTR folder,
                                         LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process);
extern StartWithTokenCall g_StartWithToken;
// Test seams: the process taken for the desktop shell (0: the desktop's own).
// The shipped program never sets it.
extern DWORD g_DesktopShellProcessOverride;
// The rights of a named object shared with programs of lower rights (an
// unelevated start, helpers started as the desktop user): fullRights for
// SYSTEM, Administrators and this account, othersRights for every signed-in
// user. Free *out with LocalFree. A Win32 code.
DWORD MakeSharedObjectSecurity(DWORD fullRights, DWORD othersRights, PSECURITY_DESCRIPTOR* out);

// ---- Common utilities.
extern int g_Windows11State;   // -1 not yet known, 0 no, 1 yes

// An elevated process reads only the machine-wide (HKLM) uninstall entries:
// the per-user ones are written by code running without elevation.
bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]);

// ---- Code of other vendors.
// The process runs elevated (IsUserAdministrator). A test build may answer
// it (1 or 0); -1 asks the token. The shipped program never sets it.
extern int g_ElevatedOverride;
bool RunsElevated();
// Asked of the held folder and of every held DLL before a load; false refuses.
typedef bool (*PinnedFileCheck)(HANDLE file, void* context);
// Loads the DLL name from folder (null: the program's own folder) by full path;
// its dependencies come from that folder, the program's folder and System32
// only; elevated, the rule of frame/store/outside_code.h applies. The folder and the
// DLLs in it are held open, so they can't be renamed, replaced or written, from
// the check through the load. With a check every DLL of the folder must be
// held and pass it. Null with the Win32 code in *error (and GetLastError).
HMODULE LoadOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context,
                           DWORD* error);
// Whether LoadOutsideLibrary would load it, by the same checks on the held
// files, without loading it: ERROR_SUCCESS, or the code the load would fail
// with before it reached the loader.
DWORD CheckOutsideLibrary(const wchar_t* folder, const wchar_t* name, PinnedFileCheck check, void* context);
// The same for a full path.
HMODULE LoadOutsideLibraryAt(const wchar_t* path, DWORD* error);
// Test seam: called between the check and the load or start (null in the
// program), with the folder of the file.
extern void (*g_OutsideLibraryCheckedHook)(const wchar_t* folder);
// Opens a program or package for reading with read sharing only, so that
// nobody can write, rename or delete it until the handle is closed, and checks
// that the handle names exactly that path (no link on the way): a check made
// through it holds for the start that follows. INVALID_HANDLE_VALUE with the
// Win32 code in *error (and GetLastError).
HANDLE HoldProgramFile(const wchar_t* path, DWORD* error);
// Just before the start: the path still leads to the held file.
bool StillHeldAt(HANDLE held, const wchar_t* path);
// A file (not a folder) at the path.
bool FileExists(const wchar_t* path);
// The path of a file named name in the program's own folder.
bool ProgramFolderFile(const wchar_t* name, wchar_t out[MAX_PATH]);
bool IsProcessRunning(const wchar_t* imagePath, bool terminate);
int ReadWindowsVersionValue(const wchar_t* name);
// An optional DLL function, or null when the DLL lacks it; the slot's type
// says how it is called.
template <typename F>
void BindProc(HMODULE module, F& slot, const char* name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The running Windows version as major << 8 | minor (0 when unknown), and
// whether it is at least major.minor.
DWORD GetWindowsVersionNumber();
// The running Windows version is at least major.minor.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor);
bool IsWindows81OrLater();
bool IsWindows11();
const wchar_t* GetIconFontName();
HFONT CreateFontIfInstalled(int height, int weight, const wchar_t* faceName);
void PumpingWait(DWORD ms);
// Waits for the object (taking it, for a mutex) while this thread's windows
// go on painting and taking input; false when the wait failed. A WM_QUIT met
// meanwhile stays in the queue, and only sent messages are answered after it.
bool PumpingWaitFor(HANDLE object);
bool GetTempFolder(wchar_t out[MAX_PATH], bool create);
// A new folder of this process's own: made under a free name in the parent
// with an access list of its own (SYSTEM and the administrators may change
// it, the account only read it when the process runs elevated, or change it
// too when not), never one that was there before, and held against rename
// while it is used. Elevated, nothing the account's other programs do can
// put a file in it or change one there.
class PrivateFolder {
public:
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() { Release(); }
    DWORD Make(const wchar_t* parent);
    const wchar_t* Path() const { return path_; }
    HANDLE Handle() const { return handle_; }
    // Lets go of the hold and leaves the folder where it is.
    void Release();
    // Removes the folder and everything in it.
    void Remove();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    wchar_t path_[MAX_PATH] = L"";
};
// The access list of a private folder (see above) for CreateDirectoryW; free
// with LocalFree.
DWORD MakePrivateFolderRights(PSECURITY_DESCRIPTOR* rights);
// Copies the whole content of an open file (from its start, at most maxBytes)
// into another open file, which then ends there.
DWORD CopyHeldFile(HANDLE from, HANDLE to, DWORD maxBytes);
HWND FindOwnDialog(HWND parent);
void CloseOwnDialog(HWND parent);
int GetCachedInt(int* cache, int (*compute)(int* cache));
bool GetCachedBool(int* cache, bool (*compute)(int* cache));

// ---- Texts of the string table (frame/look/ui_texts.cpp).
// The string id's text in the UI language (empty when the table lacks it);
// returns out.
wchar_t* LoadText(int id, wchar_t* out, int count);
// The text without its mnemonic: a trailing "(&X)" is cut, else every "&" goes.
void WithoutMnemonic(wchar_t* text, size_t count);
// How a control's text is made from its string.
enum : uint8_t {
    kTextPlain = 0,
    kTextColon = 1,        // followed by the language's colon (string 314)
    kTextNoMnemonic = 2,   // without its mnemonic
    kTextEllipsis = 4,     // followed by the language's ellipsis
    kTextFitted = 8,       // a check box or radio button that then takes its text's width
};
struct ControlText {
    int control;   // the control's id; 0 the dialog's own caption
    int string;    // the string id
    uint8_t form;  // kText... flags
};
wchar_t* ComposeControlText(int stringId, unsigned form, wchar_t out[MAX_PATH]);
// Sets each control's text from the table (in WM_INITDIALOG, after the
// dialog's font is set); the number of texts set.
int SetControlTexts(HWND dialog, const ControlText* texts, int count);
// The program's command menu (menu 153) with its texts from the table; the
// caller destroys it. Submenu 0 holds the commands.
HMENU LoadProgramMenu();
// The string id of a command menu item's text; 0 for none.
int MenuItemStringId(UINT command);
template <int N>
int SetControlTexts(HWND dialog, const ControlText (&texts)[N]) {
    return SetControlTexts(dialog, texts, N);
}

bool EscapeAmpersands(const wchar_t* source, wchar_t* destination, size_t count);
void RemoveAmpersands(const wchar_t* source, wchar_t* destination, size_t count);
void StripMnemonic(const wchar_t* source, wchar_t destination[MAX_PATH]);
bool IsBlankText(const wchar_t* text);
bool TrimBlanks(wchar_t* text);
void ReplaceFirstSubstring(const wchar_t* source, wchar_t* destination, size_t count, const wchar_t* find,
                           const wchar_t* replace);
void ReplaceChar(const wchar_t* source, wchar_t* destination, size_t count, wchar_t from, wchar_t to);
int AppendEllipsis(wchar_t text[MAX_PATH]);
int FormatLocalePercent(int value, wchar_t out[MAX_PATH], bool showPlus);
int FormatLongText(wchar_t out[1024], const wchar_t* format, ...);
const wchar_t* FindMarkupStart(const wchar_t* text);
HRESULT GetXmlText(const wchar_t* markup, wchar_t out[MAX_PATH]);
// The same into a buffer of capacity characters (a longer text is cut).
HRESULT GetXmlText(const wchar_t* markup, wchar_t* out, size_t capacity);

// ---- The colour scheme of the program's own windows (the bar, its menus and
// popups), read again when the system's colours or theme change.
struct MenuColorSet {
    COLORREF hotFace, hotFrame, hotText, hotDisabledFace, hotDisabledFrame;
    COLORREF checkHotFace, checkHotFrame, checkDisabledFace, checkDisabledFrame;
    int itemInset;
};
extern MenuColorSet MenuColors;
// The hovered-item fill and frame of the palette (the dialogs' painters use
// them on systems before Windows 10).
extern COLORREF g_HotFillColor;
extern COLORREF g_HotBorderColor;
extern COLORREF g_ButtonColor;
extern COLORREF g_ButtonTextColor;
extern COLORREF g_ButtonBorderColor;
extern COLORREF g_ButtonHotColor;
extern HBRUSH g_BackgroundBrush;
extern COLORREF g_BackgroundColor;
extern int g_FrameInset;
// A test build may force the high-contrast scheme (1) or none (0); -1 asks
// the system. The shipped program never sets it.
extern int g_HighContrastOverride;
COLORREF LoadThemeColors();
COLORREF GetAccentColor();
COLORREF BlendColorHalf(COLORREF a, COLORREF b);
COLORREF BlendColorTenth(COLORREF a, COLORREF b);
COLORREF GetButtonHotColor();
void FillButtonRect(HDC dc, const RECT* rect, HBRUSH brush);
void DrawButtonRectangle(HDC dc, int left, int top, int right, int bottom);
// The screen's colour depth in bits per pixel (the palette falls back to
// system colours at 8 and below).
extern uint8_t g_ScreenBitsPerPixel;

// ---- The look of every dialog: dark mode, the right-to-left corrections.
// Values read here are g_DarkMode, g_HighContrast (above) and g_RtlLayout.
extern HFONT g_IconFont;          // the settings sheet's icon font, when made
extern HHOOK g_AutoSuggestHook;   // the auto-suggest drop-down's hook while the sheet is open
// The system animates controls (SPI_GETCLIENTAREAANIMATION), read with the
// system's settings.
extern bool g_ClientAreaAnimation;

// The user prefers dark apps (Windows 10 1809 and later).
bool IsDarkModePreferred();
// The window's caption follows the system's dark preference.
HRESULT ApplyDarkTitleBar(HWND window, bool redraw);
// Every dialog and page procedure ends with this: brushes for the control
// colour messages, 1 for an erased background, 0 for not handled.
INT_PTR DialogCommonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DialogCommonSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);
// EnumChildWindows callback: lParam 0 light, 1 dark, 0x101 dark with statics.
BOOL CALLBACK ThemeChildWindowProc(HWND child, LPARAM flags);
LRESULT CALLBACK AutoSuggestDarkSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data);
LRESULT CALLBACK AutoSuggestCbtHookProc(int code, WPARAM wParam, LPARAM lParam);
// Stands in comctl32's import of the theme library's non-client theme opener.
HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList);
// The program's colour dialog (it keeps the system look of its statics).
bool IsColorDialogWindow(HWND window);
// A new font (the caller deletes it) for painters without g_DialogFont.
HFONT GetUiFont();

// ---- Control painters of the dark look (subclass id = control id).
extern int g_HotTabIndex;
LRESULT CALLBACK TabControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR tabStyle);
void DrawTabItem(const DRAWITEMSTRUCT* item, LONG tabStyle);
LRESULT CALLBACK CheckRadioSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK GroupBoxSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK StaticSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK DarkListViewSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK UpDownSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// The list view's hot item follows the cursor onto another item.
void FollowListViewHotItem(HWND list);

// ---- Owner-drawn combo boxes and report list views.
struct ComboAnimationRecord {
    HWND combo;
    int32_t state;   // last state painted: 1 normal, 2 hot, 3 pressed, 4 disabled
};
constexpr int kComboAnimationSlots = 100;
extern ComboAnimationRecord* g_ComboAnimations[kComboAnimationSlots];
extern int g_DropDownStartIndex;
int FitComboDropWidth(HWND combo, const wchar_t* text, bool measureAll);
// FitComboDropWidth for every one of the texts, measured together: the width
// the widest of them needs.
int FitComboDropWidthToTexts(HWND combo, const wchar_t* const* texts, int count);
void ShowClippedComboTip(HWND combo, int item);
bool PaintThemedCombo(HWND combo, HDC dc, const RECT* paint, int state);
LRESULT CALLBACK ThemedComboSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// True when the message is answered (WM_DRAWITEM, WM_MEASUREITEM).
bool DrawThemedComboItem(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListViewSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// 0 when it consumed a wheel message of the list view (smooth scrolling);
// non-zero otherwise.
int SmoothListWheel(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
// WM_GETDLGCODE of a list whose rows Enter activates (its NM_RETURN and
// LVN_ITEMACTIVATE act): the list's own answer, asking also for the Enter
// key-down in lParam's message, which the sheet's dialog handling would
// otherwise take as its OK and close the sheet.
LRESULT ListDialogCodeWithEnter(HWND list, WPARAM wParam, LPARAM lParam);
// ListViewSubclassProc's reference data for such a list.
constexpr DWORD_PTR kListTakesEnter = 1;

// ---- The tool-window frame and dialog rows.
// Offered every message first; true: consumed, answer with *result.
bool ToolWindowFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ShowToolWindowMenu(HWND window, bool fromKeyboard);
void CollapseDialogRow(HWND dialog, int controlId, bool resizeWindow, bool adjustScroll, int rowHeight);
int ExpandDialogRow(HWND dialog, int controlId, bool resizeWindow, bool adjustScroll);

// ---- Tooltips, label statics, glyph icons and pictures.
#include <commctrl.h>
struct ShortcutSlot;
extern ULONG_PTR g_GdiplusToken;
// Ends GDI+ when it was started (the main window's end).
void StopGdiplus();
bool AddToolTip(HWND control, const wchar_t* text, bool withMnemonic);
HWND FindToolTipWindow(HWND control, TTTOOLINFOW* out);
bool SetLabelText(HWND control, const wchar_t* text);
bool AddToolTipWithMnemonic(HWND control, const wchar_t* text);
bool EnableWithLabel(HWND control, bool enable);
bool DrawGlyphText(const DRAWITEMSTRUCT* item, wchar_t glyph, wchar_t fallback);
// The header of a 32-bit top-down bitmap, for reading and writing pixels row
// by row from the top.
BITMAPINFO TopDownBitmapInfo(int width, int height);
// background: a colour with a nonzero high byte, or 0 for the default one
// (made transparent).
HICON CreateGlyphIcon(int width, int height, wchar_t glyph, wchar_t fallback, const wchar_t* face, COLORREF text,
                      COLORREF background);
HICON CreateGlyphIconDefault(int width, int height, wchar_t glyph, const wchar_t* face, COLORREF text,
                             COLORREF background);
HICON CreateGlyphIconThemed(int width, int height, wchar_t glyph, wchar_t fallback, const wchar_t* face);
HICON CreateShortcutGlyphIcon(int width, int height, const ShortcutSlot* slot, const wchar_t* face);
HICON SettingsPageGlyph(int page, COLORREF text, COLORREF background);
// An icon for the file that a custom shortcut shows or starts, width by
// height, on the background colour; null when none could be drawn.
HICON BuildTargetIcon(int width, int height, const wchar_t* path, bool fileIcons, COLORREF background,
                      bool keepTransparency);
bool DrawImageFileFitted(HDC dc, const RECT* area, int width, int height, const wchar_t* path);
// A check box or radio button takes its text's width (measured in the
// control's own font), wrapping within its width when it is multi-line.
bool FitControlToText(HWND dialog, HWND control, const wchar_t* text);

// ---- What the look asks of the windows above it. The look themes and places
// every dialog but knows neither the main window nor the settings sheet; the
// main window answers through this table (mainwindow/main_menu.cpp), and an
// entry left null is answered "no".
struct LookQuestions {
    // A full-screen application has the foreground (a box then only flashes).
    bool (*fullScreenAppInFront)();
    // The answer to WM_MEASUREITEM, WM_DRAWITEM or WM_MENUCHAR about an item of
    // the owner-drawn menus a dialog shows; false when the message is not one.
    bool (*answerOwnerMenuItem)(HWND owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The window is the settings sheet or one that it owns.
    bool (*isSettingsSheetWindow)(HWND window);
};
extern const LookQuestions g_LookQuestions;
