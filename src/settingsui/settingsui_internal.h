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

// ---- Rows of combos that a dialog adds and removes one at a time. Each
// row's combo is followed in z-order by its button; rowIds lists the four row
// combos (the first row always stays) or is null for a lone row. The
// controls of belowIds move by one row; the dialog grows or shrinks within
// KeyRowLimit, and scrolls what does not fit.
RECT KeyRowLimit(HWND dialog);
void ShowKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool alreadyPlaced,
                bool grow, bool adjustScroll);
void HideKeyRow(HWND dialog, int comboId, const int* rowIds, const int* belowIds, int belowCount, bool shrink,
                bool adjustScroll);
// The same with the key rows 1135, 1163, 1164, 1165, adjusting the scroll range.
void ShowKeyComboRow(HWND dialog, int comboId, const int* belowIds, int belowCount, bool alreadyPlaced, bool grow);
void HideKeyComboRow(HWND dialog, int comboId, const int* belowIds, int belowCount, bool shrink);

// ---- The key dialog of a controller input (parameter: the input 0-35).
INT_PTR CALLBACK KeyComboDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OpenControllerKeyDialog(HWND owner, int input);

// ---- Combo boxes of the settings dialogs.
// The drop-down shows up to screen height / item height entries (1..30).
void SetDropDownLength(HWND combo);
// The dialog font and the themed combo subclass (installed once).
void PrepareCombo(HWND combo);

// ---- Controller-output element rows.
// What the acquired vJoy device offers (all zero without one).
struct PadDeviceCaps {
    bool axes[8];        // X, Y, Z, RX, RY, RZ, slider, dial
    int buttons;
    int hats;
    bool discretePov;
};
constexpr int kPadElementCapacity = 1 + 16 + 128 + 32;
// The element codes of a combo in list order for the device kind of current
// (vJoy when null): withNone puts code 0 first; vjoy is the acquired device
// (null: none); titanConsole is the Titan One console type.
int BuildPadElementCodes(const VirtualPadOutput* current, bool withNone, const PadDeviceCaps* vjoy, int titanConsole,
                         int out[kPadElementCapacity]);
// The code of the output's first element in list order; -1 when it has none
// (or its first axis sits at the centre).
int FirstPadElementCode(const VirtualPadOutput* output, int titanConsole);
// Removes the element FirstPadElementCode names (the first used axis, else
// the lowest button, else the first hat); false when none was left.
bool TakeFirstPadElement(VirtualPadOutput* output);
// The strength in per cent of an axis value (rounded, halves away from zero).
int StrengthOfAxisValue(int32_t value);
// The position of the other half's range where the thumb stays (1..10 <-> -10..-1).
int MirrorStrengthPosition(int position);
// The row pairs: element combo -> trackbar, text.
int StrengthTrackbarOfRow(int comboId);
int StrengthTextOfRow(int comboId);
constexpr int kStrengthNone = -1000;   // "no value": the default or the thumb's mirror
// The one-element output's item text of a code for a device kind.
bool PadElementText(uint8_t kind, int code, wchar_t* out, int count);
void FillVirtualPadTargetCombo(HWND dialog, int comboId, const VirtualPadOutput* current, bool cueBanner);
void InitVirtualPadControls(HWND dialog, const int comboIds[4], int ignored, const int* belowIds, int belowCount,
                            const VirtualPadOutput* current, bool cueBanner, bool grow);
// kind: 0 vJoy, 1 virtual Xbox 360 pad, 2 Titan One.
void RefillVirtualPadCombos(HWND dialog, const int comboIds[4], int kind);
void UpdateAxisValueTrackbar(HWND dialog, int comboId, int percent, bool init, bool grow);
bool ShowTrackbarValueTip(HWND trackbar, const wchar_t* text);
LRESULT CALLBACK TrackbarTipSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// WM_HSCROLL of a strength trackbar (1101, 1102, 1185, 1186): the label and the
// tip show the value; false for other trackbars and codes.
bool HandleStrengthTrackbarScroll(HWND dialog, WPARAM wParam, LPARAM lParam);
// The selected item data of a combo, -1 without a selection.
LRESULT SelectedComboData(HWND dialog, int comboId);

// ---- The controller-output dialog (templates 146/147) and its reuse.
INT_PTR CALLBACK VirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- The Speed page of a custom shortcut (template 133), shared by the
// eye-close settings.
extern int g_EditedShortcutSlot;   // the custom shortcut the editor edits, -1 none
// PSM_CHANGED to the page's sheet while its OK button is enabled.
bool MarkPageChanged(HWND page);
INT_PTR CALLBACK CustomShortcutSpeedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Checks Default or Custom, sets the position and replays the radio's click.
void SetCustomSpeed(HWND page, bool custom, int position);
// 251..261 with Custom and a position in -5..5, 0 with Default, -1 otherwise.
int ReadCustomSpeed(HWND page);
// The eye-close edit records and the eye a dialog edits.
struct GestureAction;
extern GestureAction g_EyeCloseActionsEdit[2];
extern int32_t g_EyeCloseEditEye;
INT_PTR OpenEyeCloseVirtualPadDialog(HWND owner, int eye);
// The output the element rows describe for a device kind (0, 17, 21).
void ReadVirtualPadRows(HWND dialog, uint8_t kind, VirtualPadOutput* output);

// ---- The eye-close "Advanced" sheet.
INT_PTR CALLBACK EyeCloseActionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EyeCloseSpeedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EyeCloseKeyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EyeCloseSheetSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
int CALLBACK EyeCloseSheetCallback(HWND sheet, UINT message, LPARAM lParam);
// The control carries WS_VISIBLE: shown once its dialog shows (a dialog that
// is still being set up is itself hidden, so IsWindowVisible says false).
inline bool HasVisibleStyle(HWND window) { return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }
// The Shortcuts page's lists refilled (profile entries show the profiles'
// display names); withCurrent also the current-shortcuts list.
void FillShortcutLists(HWND page, bool ignored, bool withCurrent);
// The Shortcut key dialog of profile N (-1 none selected).
INT_PTR OpenProfileShortcutDialog(HWND owner, int profile);
INT_PTR CALLBACK ProfileShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The small icon and the caption "Shortcut key - Tavimo" of both hot-key dialogs.
void SetShortcutKeyDialogTitle(HWND dialog);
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

// ---- The Input page and its dialogs.
// The buttons bound to click with eyes closed: enabled by usable, shown
// active while the eye-close actions are suspended.
void RefreshEyeCloseButtons(bool usable);
// The rows of the Input page for a back-end kind (g_TrackerKind).
struct InputRows {
    bool headEnabled, headChecked;     // 1108
    bool headListShown, headListEnabled;   // 1134
    bool eyeCloseEnabled, eyeCloseChecked; // 1110 (1113 follows the check)
    bool eyeRowShown, eyeRowEnabled;   // 1153, 1135
    bool eyeRowInHeadRow;              // the eye row takes the hidden head list's place
    bool targetRowShown;               // 1158, 1154, shown and enabled
    bool splitButton;                  // 1111 opens the calibration menu too
};
InputRows ComputeInputRows(int kind, int vmcPort, uint32_t inputMethod, uint32_t moveMethod, bool headPose,
                           bool eyeAssist);
// The head list's entry the settings ask for (0, 1 or a gesture bit); -1: leave it.
int WantedHeadEntry(int kind, uint32_t inputMethod, uint32_t moveMethod);
// Cuts the "Cali&bration" submenu of menu 153 down to the back-end's items and
// puts the radio mark; returns the marked item (0: none).
int PrepareCalibrationMenu(HMENU menu, int kind, bool eyeAssist, bool headUseWithPose, bool gazeSelection,
                           int calibrationFlag, int calibrationPoints);
// The eye choice through the running back-end's setter; false (g_EyeToUse
// unchanged) when the back-end refuses it.
bool SelectEyeToUse(int kind, int value);
// What the Input page does after the head-tracking dialog.
struct HeadDialogRestart {
    int headCheck;     // 1 check 1108, -1 uncheck it, 0 leave it
    bool refresh;      // RefreshInputPage
    bool retryReset;   // g_TrackerRetryStart = 0
    bool lost;         // raise g_TrackerLost
};
HeadDialogRestart DecideHeadDialogRestart(int portBefore, int portAfter, int typeBefore, int typeAfter,
                                          uint32_t facialBefore, uint32_t facialAfter, bool ok, int preferred,
                                          int kind);
void RefreshInputPage(HWND page);
void ApplyInputMethodCheck(HWND page, int checkBoxId);
INT_PTR CALLBACK DwellClickAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A face-app port OK accepts: 1024..49151, or the fixed port of the phone apps.
bool IsAcceptedFaceAppPort(int port);
INT_PTR CALLBACK HeadTrackingAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ExpressionKeyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ExpressionVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
