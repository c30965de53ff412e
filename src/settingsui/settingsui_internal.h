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
// The shared handling of scrolling pages and dialogs, for the messages a
// dialog passes: WM_VSCROLL and WM_MOUSEWHEEL scroll the page; WM_HSCROLL of
// a strength trackbar (1101, 1102, 1185, 1186) sets its label (1187-1190)
// and value tip; WM_SYSCOLORCHANGE; NM_CUSTOMDRAW of the Add (1114, 1128)
// and Delete (1125-1127, 1129, 1169, 1170) glyph buttons; the focus
// notifications of WM_COMMAND scroll the control into view. True: finished,
// the dialog procedure returns *result (the message's own answer is already
// in DWLP_MSGRESULT); false: the dialog's own and the common handling follow.
bool HandleScrollablePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Scrolls the control's parent so that the control is wholly visible; true
// when it scrolled (never without a visible vertical scroll bar).
bool ScrollControlIntoView(HWND control);
// A tracking tip with the text above the trackbar's thumb; none hides it.
bool ShowTrackbarValueTip(HWND trackbar, const wchar_t* text);
// The custom-shortcut editor's page has unsaved changes (Apply is offered).
void MarkPageChanged(HWND page);

// ---- The key dialog of a controller input (parameter: the input 0-35).
INT_PTR CALLBACK KeyComboDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OpenControllerKeyDialog(HWND owner, int input);

// ---- The Speed, Scroll and Pause pages.
// The Scroll trackbar's position for the system's wheel lines: 0 gives 1,
// anything above 5 (one screen per notch too) gives 5.
int WheelLinesTrackbarPosition(UINT systemLines);
// What a change of the pause bits does to the raw-input registration of the
// physical mouse: 1 register, -1 remove, 0 leave it (the controller click
// mapping owns it while g_ClickJoy is set).
int PauseRawInputChange(uint32_t before, uint32_t after, bool clickJoy);
bool RegisterPauseRawInput(HWND target, bool on);
// A control moved by dx and widened by dwidth pixels for a UI language.
struct PageAdjustment {
    int id;
    int dx;
    int dwidth;
};
constexpr int kMaxPageAdjustments = 4;
int GetPageLanguageAdjustments(int page, LANGID language, PageAdjustment out[kMaxPageAdjustments]);

// ---- The Window page.
// The transparency percentage shown for an alpha (127 shows 50), 10 to 100.
int TransparencyPercent(int alpha);
// The alpha stored for a percentage (100 gives 255, 10 gives 25).
int TransparencyAlpha(int percent);
// The edit's percentage: "%" signs and blanks ignored, an empty text keeps
// current, anything else clamped to 10..100.
int ParseTransparencyText(const wchar_t* text, int current);
// The location list's item data in list order (255: the free position, left
// out on Windows 11); the number of items.
int BuildWindowPositionItems(bool windows11, bool rtl, int out[9]);
// The docking position the free position resolves to for a taskbar edge (-1 unknown).
int FreeWindowPosition(bool rtl, int taskbarEdge);
// The button-colours dialog over the page; its result.
INT_PTR OpenButtonColorsDialog(HWND page);

// ---- The Subaction page.
constexpr int kZoomStepCapacity = 21;
// The Magnifier zoom steps offered (percent, ascending) for the system and the
// current step (limited to 5..1500 on Windows 8.1 and later, else 25..400, and
// listed in its place when no candidate equals it); the count, and in
// *selected the index of the current step.
int BuildZoomStepList(bool windows81, int current, int out[kZoomStepCapacity], int* selected);
