// Common UI helpers of every window and dialog: error boxes, waits that keep
// a window answering, and small system look-ups.
#pragma once
#include <windows.h>
#include <cstdarg>
#include "shared/shared.h"

extern bool g_DarkMode;
extern bool g_HighContrast;

// ---- Error boxes and the restyled message boxes.
// Per thread, so that boxes shown on two threads at once keep apart.
extern thread_local HHOOK g_MessageBoxHook;   // the box hook while a box is shown
extern thread_local bool g_ShieldOnYes;       // the next box shows the shield on Yes
extern HFONT g_DialogFont;       // the dialogs' font, when made

// FormatMessageW with language fallbacks; the length of a text found in the
// requested language (or one of its primary language), 0 otherwise (the
// English text, if any, then stands in buffer).
DWORD FormatSystemMessage(DWORD flags, const void* source, DWORD messageId, LANGID language, wchar_t** buffer);
int ShowErrorMessage(HWND owner, const wchar_t* moduleName, DWORD code);
int ShowErrorMessageWithDetail(DWORD code, const char* detail);
int ShowAppInitFailure(DWORD code, const char* detail);
int ShowThemedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, LANGID language);
LRESULT CALLBACK MessageBoxCbtHookProc(int code, WPARAM wParam, LPARAM lParam);
// The growth of a box's text control so its text fits a wider font: the
// measured rectangle against the control's, neither below 0.
SIZE ComputeMessageBoxGrowth(const RECT& control, const RECT& measured);

// ---- Process rights and shell launch.
bool HasUiAccess();
bool GetCurrentUserSidString(wchar_t out[520]);
HRESULT ShellExecuteAsDesktopUser(const wchar_t* file, const wchar_t* arguments, const wchar_t* folder);

// ---- Common utilities.
extern int g_Windows11State;   // -1 not yet known, 0 no, 1 yes

bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]);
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
bool GetTempFolder(wchar_t out[MAX_PATH], bool create);
HWND FindOwnDialog(HWND parent);
void CloseOwnDialog(HWND parent);
int GetCachedInt(int* cache, int (*compute)(int* cache));
bool GetCachedBool(int* cache, bool (*compute)(int* cache));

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

// ---- Pieces of the dark look that the message boxes use.
INT_PTR DialogCommonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
bool ToolWindowFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
HFONT GetUiFont();
// Install folder of the first program whose uninstall entry's display name
// begins with the pattern (a trailing "*" matches any rest).
bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]);

// Stands in comctl32's import of the theme library's non-client theme opener.
HANDLE WINAPI ScrollBarThemeHook(HWND window, LPCWSTR classList);

// The install folder of the first program whose uninstall entry's DisplayName
// begins with the pattern.
bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]);
// A whole-number percentage in the user's locale; 22 for a null out.
int FormatLocalePercent(int value, wchar_t out[260], bool showPlus);
// The user prefers dark apps (Windows 10 1809 and later).
bool IsDarkModePreferred();
// An icon for the file that a custom shortcut shows or starts, width by
// height, on the background colour; null when none could be drawn.
HICON BuildTargetIcon(int width, int height, const wchar_t* path, bool fileIcons, COLORREF background,
                      bool keepTransparency);
