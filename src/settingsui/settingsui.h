// The settings sheet and its pages.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include "actions/actions.h"
#include "frame/look/ui.h"

// One physical key (or mouse button 1, 2, 4, 5, 6) mapped to a controller output.
struct KeyToPadMapping {
    int32_t key;
    VirtualPadOutput output;
    uint8_t held;   // run time: the output is pressed
};
constexpr int kKeyToPadCapacity = 100;
// Entries in use lie from index 0 without gaps; a null pointer ends the table.
extern KeyToPadMapping* g_KeyToPadMappings[kKeyToPadCapacity];

// The first entry for the key; VK_NUMPAD5's entry also answers VK_CLEAR.
KeyToPadMapping* FindKeyToPadMapping(int key);
// Reads section VK_JOY; the number of entries, or -1 with the table untouched.
int LoadKeyToPadMap(const wchar_t* settingsPath);
// Rewrites section VK_JOY from the table.
void SaveKeyToPadMap(const wchar_t* settingsPath);
void FreeKeyToPadMappings();

// The settings pages in tab order; the numbers are stable (the command line
// "/SETTINGS" uses them). Simple mode leaves out pages 6 to 9.
enum SettingsPageIndex {
    SETTINGS_PAGE_SPEED,
    SETTINGS_PAGE_INPUT,
    SETTINGS_PAGE_CONTROLLER,
    SETTINGS_PAGE_PAUSE,
    SETTINGS_PAGE_SOUND,
    SETTINGS_PAGE_SCROLL,
    SETTINGS_PAGE_CLICK,
    SETTINGS_PAGE_SUBACTION,
    SETTINGS_PAGE_KEYBOARD,
    SETTINGS_PAGE_SHORTCUTS,
    SETTINGS_PAGE_WINDOW,
    SETTINGS_PAGE_STARTUP,
    SETTINGS_PAGE_PROFILE,
};
constexpr int kSettingsPageCount = 13;
constexpr size_t kCaptionLength = 260;

// Builds the sheet hidden at a tab position; FALSE when one exists or it failed.
BOOL CreateSettingsSheet(HWND owner, int startIndex);
// Opens the settings sheet at a page (-1 keeps the current one) or brings it
// forward; the result of showing it.
bool ShowSettingsPage(int page, bool async);
bool ShowSettings();
// Appends " - " and the product name to a caption of kCaptionLength
// characters: 0, EINVAL for a null module or caption, ERANGE when it does not fit.
int AppendProductToCaption(HINSTANCE module, wchar_t* caption);
// The frame callback of the settings sheet and the program's other sheets.
int CALLBACK SettingsSheetCallback(HWND frame, UINT message, LPARAM lParam);
// The window is the settings sheet or owned by it (the walk stops at the main window).
bool IsSettingsSheetWindow(HWND window);
// The page window of the page number; null when there is none.
HWND GetSettingsPageWindow(HWND sheet, int page);
// Closes the modal dialog open over the page (an editor, a message box) while
// that page is the one shown, before its lists change under it.
void CloseDialogOverSettingsPage(HWND page);
// The Controller page after controllers or the Titan One module came or went:
// 1 the module was started, 0 it stopped, other values refresh the rows.
void RefreshControllerPage(int titanOne);
// SETTINGS T1_OUTPUT of the current settings file; 0 outside 0..5.
int ReadTitanOneOutput();

// Runs the eye-close "Advanced" sheet modally; true when it returned non-zero.
bool ShowEyeCloseAdvancedSheet(HWND owner);
// ---- Wheel lines the Scroll page asks for (0: none pending, else 1 to 5).
// The page never changes the system setting itself: the supervisor thread
// takes the value on its next pass (ApplyPendingWheelLines).
extern std::atomic<int32_t> g_PendingWheelLines;
// The supervisor's step: clears the request and sets the system's wheel lines
// and characters to it where they differ.
void ApplyPendingWheelLines();
// The Shortcuts page's lists filled again (refresh: keep the selection).
void FillShortcutLists(HWND page, bool refresh, bool keepScroll);
// The Shortcuts page refilled (both lists) after the table changed elsewhere.
void RefreshShortcutsPage(HWND page);
// Adds the item of one table entry (0-219) to a Shortcuts-page list; false
// for another slot or no list.
bool InsertShortcutItem(HWND list, int slot);
// The main bar's buttons take the order of the current list's "Main window" group.
void ApplyMainBarShortcuts(HWND currentList);
// Some custom slot (100-199) is free.
bool HasFreeCustomSlot();
// The open Shortcuts page, null when none.
extern HWND g_ShortcutsPage;

// ---- The bar's optional buttons, hidden through the Subaction page when it
// is open (so page and bar agree), else at once through the main window's
// timers; the result of the last call.
extern bool g_MagnifierWasOn;   // the magnifier was on when its button went through the page
LRESULT HideSubactionButton();
LRESULT HideMagnifierButton();
// ---- Click buttons 2 to 4 (lists 1 to 3).
// The button goes: flags, list and current action cleared, its hide timer set to delayMs.
void HideClickButtonNow(int list, UINT delayMs);
// The user removed click button list + 1: through the open Click page, else at once.
void RemoveClickButton(int list);
// The keyboard button goes: through the open Keyboard page, else at once.
void HideKeyboardButton();
