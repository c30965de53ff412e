// The settings sheet and its pages.
#pragma once
#include <windows.h>
#include <cstdint>
#include "actions/actions.h"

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

// Opens the settings sheet at a page (-1 the last one shown).
bool ShowSettingsPage(int page, bool show);
// The window is the settings sheet or owned by it (the walk stops at the main window).
bool IsSettingsSheetWindow(HWND window);
// The page window of the page number; null when there is none.
HWND GetSettingsPageWindow(HWND sheet, int page);
// The Controller page after controllers or the Titan One module came or went:
// 1 the module was started, 0 it stopped, other values refresh the rows.
void RefreshControllerPage(int titanOne);
// SETTINGS T1_OUTPUT of the current settings file; 0 outside 0..5.
int ReadTitanOneOutput();

// The program's colour dialog (it keeps the system look of its statics).
bool IsColorDialogWindow(HWND window);
// 0 when it consumed a wheel message of the list view (smooth scrolling);
// non-zero otherwise.
int SmoothListWheel(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
// Appends " - " and the product name to a dialog's caption; a system error code.
DWORD AppendProductToCaption(HINSTANCE instance, wchar_t caption[MAX_PATH]);
