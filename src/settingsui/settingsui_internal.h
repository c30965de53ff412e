// What the settings UI's tests need beyond settingsui.h.
#pragma once
#include "settingsui/settingsui.h"

// A page's tab title from its loaded string: the Input page's title loses
// its "(&X)" group or else its mnemonic marks.
// String id's text, or the fallback when the table lacks it; returns out.
wchar_t* LoadText(int id, wchar_t* out, int count, const wchar_t* fallback);
// The text without its mnemonic: a trailing "(&X)" is cut, else every "&" goes.
void WithoutMnemonic(wchar_t* text, size_t count);
void MakeSettingsTabTitle(int page, const wchar_t* loaded, wchar_t out[kCaptionLength]);

INT_PTR CALLBACK SpeedPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK InputPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ControllerPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK PausePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SoundPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ScrollPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ClickPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SubactionPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK KeyboardPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ShortcutsPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WindowPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK StartupPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ProfilePageProc(HWND, UINT, WPARAM, LPARAM);

// ---- Key combinations.
constexpr int kModifierEntryCount = 24;
constexpr int kKeyListCapacity = 224;
// The display text of a modifier combination (its bits); false: left out.
typedef bool (*ModifierTextFn)(uint32_t bits, wchar_t* out, unsigned count, void* context);
// The modifier list in its fixed order, an entry whose text repeats an
// earlier one (ignoring case) left out; the number of entries.
int BuildModifierList(ModifierTextFn text, void* context, uint32_t out[kModifierEntryCount],
                      wchar_t texts[kModifierEntryCount][64]);
// The selectable virtual keys in ascending order for a UI language.
int BuildKeyList(LANGID language, bool cueBanner, bool allowModifierKeys, int out[kKeyListCapacity]);
// (vk << 32) | mods, less the modifier that the key itself is.
uint64_t CombineHotkey(int vk, uint32_t mods);
// 0: the combination can never be a hot key; 1: a trial registration decides.
int HotkeyRuleVerdict(uint64_t value);
bool IsHotkeyAvailable(uint64_t value);
void FillKeyCombo(HWND dialog, int comboId, int vk, bool cueBanner, bool allowModifierKeys);
void FillModifierCombo(HWND dialog, int mods, int vk, bool cueBanner, bool allowModifierKeys);
uint64_t ReadHotkeyFromCombos(HWND dialog);
// The axis value of a strength trackbar position (-10..10).
int AxisValueOfStrength(int position);

// ---- The command hot-key dialog (parameter: the hot-key table index).
INT_PTR CALLBACK CommandShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens it modally with the template the entry and the layout ask for.
INT_PTR OpenCommandShortcutDialog(HWND owner, int hotkey);

// ---- Scrolling pages and dialogs.
// The scroll position after a scroll-bar request: never below the minimum,
// never with its end (position + page) past the maximum.
int ClampedScrollPosition(int code, int thumb, int minimum, int maximum, int page, int position, int line);
// How many WM_VSCROLL messages of which code one wheel message sends; 0 at the
// end it turns towards or for a zero delta.
int WheelScrollSteps(int delta, int minimum, int maximum, int page, int position, int wheelLines, int* code);
// WM_VSCROLL and WM_MOUSEWHEEL of a scrolling page; true: answered with *result.
bool HandleScrollablePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// ---- The key dialog of a controller input (parameter: the input 0-35).
INT_PTR CALLBACK KeyComboDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OpenControllerKeyDialog(HWND owner, int input);

// The Shortcuts page's lists refilled (profile entries show the profiles'
// display names); withCurrent also the current-shortcuts list.
void FillShortcutLists(HWND page, bool ignored, bool withCurrent);
// The Shortcut key dialog of profile N (-1 none selected).
INT_PTR OpenProfileShortcutDialog(HWND owner, int profile);
INT_PTR CALLBACK ProfileShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
