// What the settings UI's tests need beyond settingsui.h.
#pragma once
#include "settingsui/settingsui.h"
#include "frame/look/ui.h"

// A page's tab title from its loaded string: the Input page's title loses
// its "(&X)" group or else its mnemonic marks.
void MakeSettingsTabTitle(int page, const wchar_t* loaded, wchar_t out[kCaptionLength]);
// The display text of a key combination, as FormatShortcutName gives it.
bool FormatKeyCombination(const KeyCombo& keys, wchar_t* out, unsigned count);
// The settings' small icon and the caption of a dialog: the text of the
// string table (its mnemonic dropped when asked) with the product name after it.
void SetDialogIconAndCaption(HWND dialog, int captionText, bool withoutMnemonic);
// A label's text from the string table, with the language's colon after it
// and without its mnemonic when asked.
void SetDlgLabelText(HWND dialog, int id, int stringId, bool colon, bool withoutMnemonic);
// A check box or radio button gets its text from the string table and takes
// the text's width (FitControlToText).
void SetFittedText(HWND dialog, int id, int stringId);
// The open-file dialog for an existing file, starting in folder (null: the
// system's choice) with the name in file, which gets the chosen path; a name
// the dialog refuses as invalid is dropped and the dialog opens again without
// it. True when a file was chosen.
bool ChooseExistingFile(HWND owner, const wchar_t* filter, DWORD filterIndex, const wchar_t* folder, DWORD moreFlags,
                        wchar_t file[MAX_PATH]);

INT_PTR CALLBACK SpeedPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK InputPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ControllerPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK PausePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SoundPageProc(HWND, UINT, WPARAM, LPARAM);
// The Sound page's click-sound list: the display names of the files matching
// the pattern (1); the choice at index (-1: the typed text) into
// g_ClickSoundPath, and the sound's duration in ms (0 unknown or off).
int FillSoundFileList(HWND page, const wchar_t* pattern);
int ApplyClickSoundChoice(HWND page, int comboId, int index);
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
// Where a key's entry goes among the entries listed so far (codes and texts
// in list order): at the end, except that under an Estonian UI a letter B-Z
// moves up past each letter before it (down to A) whose text sorts after
// its own, so that the letters follow the Estonian alphabet.
typedef int(WINAPI* KeyTextCompare)(const wchar_t* a, const wchar_t* b);
int KeyEntryPosition(LANGID language, const int* codes, const wchar_t* const* texts, int count, int vk,
                     const wchar_t* text, KeyTextCompare compare);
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
// The page's vertical scroll range reaches the control's bottom when the
// page is shorter, with the scroll bar shown; true when it changed.
bool ExtendScrollRangeTo(HWND page, HWND control);
// The page's scroll range follows the lowest bottom of the controls (shown or
// not): made or ended there when they reach below the page; when they fit,
// the page scrolls back to its top and loses its range and scroll bar.
bool FollowScrollBottom(HWND page, const int* ids, int count);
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
// Add (1114) and the Delete buttons after the key rows get their texts and
// tips, and the rows 1163-1165 list the keys with the combination's further
// keys selected. showKeyed: each row with a key is shown and enabled with its
// Delete button as ShowKeyComboRow places it (Add goes off with the last
// row); otherwise the rows stay as they are, those without a key unselected.
void FillFurtherKeyRows(HWND dialog, const KeyCombo& keys, const int* belowIds, int belowCount, bool showKeyed);
// The combination the key rows show: the modifier and key combos
// (ReadHotkeyFromCombos) and the keys of the shown rows 1163-1165, a key that
// equals the main key or one taken before left out.
KeyCombo ReadKeyComboRows(HWND dialog);

// ---- The key dialog of a controller input (parameter: the input 0-35).
INT_PTR CALLBACK KeyComboDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OpenControllerKeyDialog(HWND owner, int input);

// ---- Combo boxes of the settings dialogs.
// The drop-down shows up to screen height / item height entries (1..30).
void SetDropDownLength(HWND combo);
// The dialog font and the themed combo subclass (installed once).
void PrepareCombo(HWND combo);
// Whether the text is one of the first `count` texts, case aside. A fill
// checks its own list for repeats: asking the control (CB_FINDSTRINGEXACT)
// costs a message through its subclass and a pass over the list per entry.
bool TextAmong(const wchar_t* const* texts, int count, const wchar_t* text);
// Off, the combo box's list does not redraw or set its scroll bar at each
// entry a fill adds; on again, it does both once.
void SetComboListRedraw(HWND combo, bool redraw);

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
// Whether a row's element shows a strength: an axis half, except the Switch's
// triggers on the Titan One module (titanOne: the Titan One type).
bool PadRowHasStrength(HWND dialog, int comboId, bool titanOne);
// After a change of the output's type: each shown element row with a strength
// shows its strength row, with the room for it made (a folded one comes back
// at its old strength when its element keeps its half, otherwise at the
// default); every other strength row folds and gives its room back. shown
// false folds them all (the controller rows go); usable enables the strength
// rows; grow: a dialog that grows and shrinks, otherwise a page that scrolls.
void FollowPadStrengthRows(HWND dialog, const int comboIds[4], bool shown, bool titanOne, bool usable, bool grow);
// Removes element row 1-3 of comboIds: the later elements move up with their
// strengths. grow: a dialog that shrinks by the row; otherwise a page that
// keeps its size and scrolls.
void DeleteVirtualPadRow(HWND dialog, const int comboIds[4], int row, const int* belowIds, int belowCount, bool grow);
bool ShowTrackbarValueTip(HWND trackbar, const wchar_t* text);
LRESULT CALLBACK TrackbarTipSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// WM_HSCROLL of a strength trackbar (1101, 1102, 1185, 1186): the label and the
// tip show the value; false for other trackbars and codes.
bool HandleStrengthTrackbarScroll(HWND dialog, WPARAM wParam, LPARAM lParam);
// The output names no element (whatever device kind it is for).
bool PadOutputHasNoElements(const VirtualPadOutput& output);
// Adds an item with its data at the combo's sort place; its index (CB_ERR, CB_ERRSPACE on failure).
int AddComboItem(HWND combo, const wchar_t* text, LPARAM data);
// The selected item data of a combo, -1 without a selection.
LRESULT SelectedComboData(HWND dialog, int comboId);
// The index of a combo's first item with the data, -1 when none has it.
int ComboIndexOfData(HWND combo, LPARAM data);
// Selects a combo's first item with the data; false, the selection kept, when none has it.
bool SelectComboData(HWND combo, LPARAM data);

// ---- The controller-output dialog (templates 146/147) and its reuse.
INT_PTR CALLBACK VirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- The Speed page of a custom shortcut (template 133), shared by the
// eye-close settings.
extern int g_EditedShortcutSlot;   // the custom shortcut the editor edits, -1 none
// A dialog procedure's ToolWindowFrameProc: true when it consumed the
// message, its answer already in DWLP_MSGRESULT (the procedure returns TRUE).
bool ToolDialogFrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Every child of the page gets the font (not redrawn: for a page not yet shown).
void SetFontOfChildren(HWND page, HFONT font);
// OK and Cancel get their texts and report their focus (BS_NOTIFY), so that
// a dialog that scrolls can bring them into view.
void PrepareOkCancel(HWND dialog);
// WM_COMMAND of a modal dialog's buttons: a click on OK runs confirm, one on
// Cancel ends the dialog; true when it was either.
bool OnOkOrCancel(HWND dialog, int id, int code, void (*confirm)(HWND dialog));
// WM_NOTIFY of a property page: PSN_APPLY runs apply and answers
// PSNRET_NOERROR, and true says so (the page procedure returns TRUE).
bool ApplyPageOnNotify(HWND page, LPARAM lParam, void (*apply)(HWND page));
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
// Apply: the edit records of the active rows become the eye-close records (one
// active row's record goes to both).
void StoreEyeCloseEdits(bool leftActive, bool rightActive);
// The control carries WS_VISIBLE: shown once its dialog shows (a dialog that
// is still being set up is itself hidden, so IsWindowVisible says false).
inline bool HasVisibleStyle(HWND window) { return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }
// A dialog's control enabled or disabled, shown or hidden (nothing when the
// dialog lacks it).
inline void EnableDlgControl(HWND dialog, int id, bool on) {
    if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, on);
}
inline void ShowDlgControl(HWND dialog, int id, bool on) {
    if (HWND control = GetDlgItem(dialog, id)) ShowWindow(control, on ? SW_SHOW : SW_HIDE);
}
// A row of a shortcut list gets a new text (with the leading blank while the
// list shows images), is made visible, and the column fits again.
void SetShortcutRowText(HWND list, int index, const wchar_t* text);
// After Edit changed the hot key of a program command or a profile: the
// selected row of the page's list (1115 or 1116) of that item parameter, the
// profile's row on the Profile page and the tips of the buttons that show it
// name the new key.
void RefreshHotkeyShortcutItem(HWND page, int listId, int param);
// The Shortcuts page's lists refilled (profile entries show the profiles'
// display names); withCurrent also the current-shortcuts list.
void FillShortcutLists(HWND page, bool ignored, bool withCurrent);
// The Shortcut key dialog of profile N (-1 none selected).
INT_PTR OpenProfileShortcutDialog(HWND owner, int profile);
INT_PTR CALLBACK ProfileShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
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
// The Profile page's controls narrowed for a UI language (Japanese before
// Windows 8, Bengali), in dialog units.
int GetProfilePageNarrowing(LANGID language, bool windows8, PageAdjustment out[kMaxPageAdjustments]);
// The Startup page's mode label narrowed for the UI languages whose
// translation leaves it too wide (Polish, Lithuanian, Vietnamese), in dialog
// units.
int GetStartupPageNarrowing(LANGID language, PageAdjustment out[kMaxPageAdjustments]);
// Moves and widens the page's controls, by pixels or by dialog units.
void ApplyPageAdjustments(HWND page, const PageAdjustment* adjustments, int count, bool dialogUnits);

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
INT_PTR CALLBACK ButtonColorsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The system colour dialog's hook, and a colour put into its 16 custom colours
// (the first free white entry; with force the last entry when none is free).
UINT_PTR CALLBACK ColorDialogHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void AddCustomColor(COLORREF color, COLORREF custom[16], bool force);

// ---- The Subaction page.
constexpr int kZoomStepCapacity = 21;
// The Magnifier zoom steps offered (percent, ascending) for the system and the
// current step (limited to 5..1500 on Windows 8.1 and later, else 25..400, and
// listed in its place when no candidate equals it); the count, and in
// *selected the index of the current step.
int BuildZoomStepList(bool windows81, int current, int out[kZoomStepCapacity], int* selected);

// ---- The custom-shortcut editor (General, View and Speed pages).
// The item data of the General page's type list.
enum ShortcutEditorType : int {
    EDITOR_TYPE_NONE = 0,
    EDITOR_TYPE_KEYS = 310,
    EDITOR_TYPE_TEXT = 399,
    EDITOR_TYPE_PROGRAM = 457,
    EDITOR_TYPE_VJOY = 0x10000,
    EDITOR_TYPE_X360 = 0x20000,
    EDITOR_TYPE_TITAN_ONE = 0x30000,
    EDITOR_TYPE_SWITCH = 0x40000,
};
inline bool IsControllerEditorType(int type) { return type >= EDITOR_TYPE_VJOY && type <= EDITOR_TYPE_TITAN_ONE; }
// The type an existing slot shows (its kind bits; the record's output kind
// tells the controllers apart).
int EditorTypeOfSlot(const ShortcutSlot* slot, const CustomShortcut* record);
// The modifiers without the bit of the modifier key chosen as the key.
uint32_t ModifiersWithoutKey(uint32_t modifiers, int vk);
// key2..key4 from the extra-key selections (0 none): a key equal to the main
// key or to one already taken is dropped, the rest move to the front.
void PickExtraKeys(int vk, const int selected[3], int out[3]);
// The slot flags for a type: modifiers, the custom bit and the type's kind
// bits; old is the slot's flags before (a switch keeps its kind bits).
uint32_t EditorSlotFlags(int type, uint32_t modifiers, bool typeText, bool readAloud, uint32_t old);
// The action modes of the two Action lists: 0 press, 1 repeat, 2 hold.
int ActionModeOfSlot(const ShortcutSlot* slot);
void SlotTimesOfMode(int mode, uint8_t* times, uint8_t* sec);
// What the OK rule reads from the page.
struct EditorOkState {
    const wchar_t* name;
    int type;
    bool keySelected;        // 1135
    const wchar_t* text;     // 1143
    const wchar_t* target;   // 1155 as typed
    bool padSelected;        // 1166 selected and enabled
    bool switchReady;        // the switch group's own term
};
bool EditorOkAllowed(const EditorOkState& state);
// The text without blanks around it and, when quoted, without the quotes
// (and the blanks inside them).
void TrimUnquote(const wchar_t* text, wchar_t* out, size_t count);
// How much of the stored name a name takes: each "&" is stored doubled.
int StoredNameLength(const wchar_t* name);
constexpr int kStoredNameLimit = 64;
// How much of the stored text a text takes: control characters 7-13 and "\"
// are stored as two-character escapes.
int StoredTextLength(const wchar_t* text);
constexpr int kStoredTextLimit = 517;
// Cuts a name on whole characters so that its stored form fits (Copy's names).
void FitStoredName(wchar_t* name);
// The custom colours of the colour dialog: the colour (its top byte ignored)
// into the first white entry unless it is a basic colour or already there;
// with force it replaces entry 15 when none is free.
void AddCustomColor(COLORREF color, COLORREF custom[16], bool force);
bool IsBasicDialogColor(COLORREF color);
// The mnemonic rule of the editor's titles (as WithoutMnemonic).
// ---- The editor's switch group (the Bluetooth switch of a custom shortcut).
// Offered to a new shortcut; an existing switch shortcut always shows it.
bool IsSwitchTypeOffered();
// The type list's switch item (data EDITOR_TYPE_SWITCH): sorted on a page
// whose type names are Latin, appended otherwise.
void AddSwitchTypeItem(HWND types, bool latin);
void InitSwitchGroup(HWND page, int slot);
void ShowSwitchGroup(HWND page, bool show);
// Its term of the OK rule while the switch type is chosen.
bool IsSwitchGroupReady(HWND page);
// Its apply step: the slot's key fields and kind bits (old: the slot before).
void ApplySwitchGroup(HWND page, ShortcutSlot* slot, const ShortcutSlot* old);
// The group's own commands (device list, password, Test); false for others.
bool HandleSwitchGroupCommand(HWND page, int id, int code);
// Test's icon follows the theme; the page frees it when it goes.
void RefreshSwitchTestIcon(HWND page);
void DestroySwitchTestIcon(HWND page);
// Opens the editor (or a hot-key dialog) for Shortcuts-page button 1125,
// 1126 or 1128; false when no dialog could be shown.
bool EditShortcutEntry(HWND page, int button);
extern int g_ShortcutEditorOpener;
extern uint32_t g_EditedShortcutColor;
INT_PTR CALLBACK CustomShortcutGeneralPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The controller items of the General page's type list (Titan One, vJoy, the
// virtual Xbox 360 pad, each when offered): sorted in a Latin page, else
// appended, the pad's "ViGEmBus" before "vJoy".
void AddControllerTypeItems(HWND types, bool latin, bool titanOne, bool vjoy, bool x360, bool vigemBus);
INT_PTR CALLBACK CustomShortcutViewPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Every control of an editor page gets g_DialogFont (when the settings window
// made it): its check boxes are fitted to their texts in that font.
void SetEditorPageFont(HWND page);
int CALLBACK CustomShortcutSheetCallback(HWND sheet, UINT message, LPARAM lParam);
LRESULT CALLBACK CustomShortcutSheetSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
UINT_PTR CALLBACK ColorDialogHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
bool UpdateGeneralPageOkButton(HWND page);
bool UpdatePageChangedState(HWND page);
void RefreshShortcutButtonsText(int slot);
// The View page of the open editor, null when it was never shown.
extern HWND g_CustomViewPage;
// The preview of the View page after the system's or the accent colour
// changed: repainted (its icon made again) while its default face shows the
// accent colour.
void FollowAccentColourInPreview();
// The preview of the View page after the name or target changed.
void UpdateShortcutPreview(const wchar_t* name, bool iconSoon);
// The item text of a slot in the Shortcuts page's lists.
void ShortcutItemText(int param, wchar_t* out, int count, bool leadingBlank);
// "Name - Copy", then "Name - Copy (2)" ... the first name no custom shortcut has.
void MakeCopyName(const wchar_t* source, wchar_t out[65]);
// PSCB_PRECREATE of a modal sheet over the settings: the common step, and the
// sheet shows itself.
int ModalSheetPrecreate(HWND sheet, LPARAM lParam);
// Enter in an edit box whose auto-complete list is open: Escape goes to the
// edit to close the list, and true; false while no such list is shown.
bool CloseShownSuggestions(HWND edit);

// The device-type list (1154) of a controller-output dialog, with its label
// 1146 and the single-type text 1130.
void FillVirtualPadTypeList(HWND dialog, uint8_t kind, bool empty);

// ---- The Click page.
// One row of the action list 1115: the action (-1 to 9), its group (the click
// button 1 to 4) and whether it is in that button's list.
struct ClickRow {
    int action;
    int group;
    bool checked;
};
constexpr int kClickRowCapacity = 11;
// The rows in list order from the click lists: each list's actions checked in
// its group (an action once; tap only with touch injection; actions outside
// -1..9 left out), then the unlisted actions unchecked at the end of Button 1
// in the order 0, 1, 2, 3, 7, 6, 8, 9, 4, 5, -1. The number of rows.
int BuildClickRows(const int32_t counts[4], const int32_t lists[4][11], bool touch, ClickRow out[kClickRowCapacity]);
// The click lists of the checked rows in row order (at most 11 each, actions
// -1..9 only); false when list 1 would be empty (the caller keeps the old lists).
bool CollectClickLists(const ClickRow* rows, int count, int32_t lists[4][11], int32_t counts[4]);
// What happens to a list's current action when it changes from oldCount
// entries to entries[count].
enum ClickCurrentChange {
    CLICK_CURRENT_KEPT,       // still listed (or the list stays empty)
    CLICK_CURRENT_ADVANCED,   // gone from a list that still has entries: the next one
    CLICK_CURRENT_FIRST,      // the list was empty: its first entry, the button shows
    CLICK_CURRENT_CLEARED,    // the list went empty: the button goes
};
int ClickCurrentChangeOf(int oldCount, const int32_t* entries, int count, int current);
// The mapping dialog of a mouse button (key 1, 2, 4, 5 or 6); its result.
INT_PTR OpenMouseButtonMappingDialog(HWND owner, int key);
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
