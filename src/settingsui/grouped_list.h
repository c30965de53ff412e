// Grouped list views of the settings pages (the Shortcuts, Click, Keyboard
// and Profile pages and the voice-command list).
//
// Each grouped list keeps its own model: the item parameter and group of
// every row, in item order, and the collapsed state of every group. Rows are
// added, removed and moved only through the functions below, which change
// the control and the model together; a page asks the model, never the
// control, which group a row is in. The control only shows the groups (list
// views without group support simply show the rows in order).
//
// How a page uses it:
//   AttachGroupedList(list, 4);                 // once, after the list exists
//   SetListGroupHeader(list, 1, L"Main window");
//   int at = InsertGroupedItem(list, index, text, param, image, group);
//   KeepGroupOrder(list, group, at);            // where rows must stay in order
//   UpdateGroupPlaceholders(list, kShortcutsPlaceholder);
// and in its dialog procedure, before its own handling:
//   LRESULT answer;
//   if (HandleGroupedListMessage(page, message, wParam, lParam, &answer)) return answer;
#pragma once
#include <windows.h>
#include <climits>

// Group ids run from 1 to the list's group count.
constexpr int kMaxListGroups = 8;
// The item parameters of the "(None)" rows of empty groups.
constexpr LPARAM kShortcutsPlaceholder = -1;   // the Shortcuts page's current list (1116)
constexpr LPARAM kClickPlaceholder = -2;       // the Click page's action list (1115)
// The commands of the group menu, also accepted from the pages.
enum GroupCommand {
    GROUP_COMMAND_EXPAND = 40034,
    GROUP_COMMAND_COLLAPSE = 40035,
    GROUP_COMMAND_EXPAND_ALL = 40036,
    GROUP_COMMAND_COLLAPSE_ALL = 40037,
};

// ---- The model of one list (freed with the list).
// Makes the list's model with groups 1..groupCount, all expanded, and turns
// on the control's group view where it has one. The control shows its groups
// in the order they are inserted: shownOrder lists the groupCount ids in the
// order they show (none: by id). False for a bad count or when memory is
// short; true again for a list that has its model.
bool AttachGroupedList(HWND list, int groupCount, const int* shownOrder = nullptr);
bool IsGroupedList(HWND list);
int GetListGroupCount(HWND list);
// A group's header text (kept by the model, shown by the control).
bool SetListGroupHeader(HWND list, int group, const wchar_t* header);
bool GetListGroupHeader(HWND list, int group, wchar_t* out, int count);

// Inserts a row (text, item parameter, image index or kNoImage) into a group
// at an item index (clamped to the end); its index, or -1 when it failed.
constexpr int kNoImage = INT_MIN;
int InsertGroupedItem(HWND list, int index, const wchar_t* text, LPARAM param, int image, int group);
bool DeleteGroupedItem(HWND list, int index);
void DeleteAllGroupedItems(HWND list);
// Moves a row to another index, and group (0 keeps its group); it keeps its
// text, parameter, image, check state and selection. Its new index or -1.
int MoveGroupedItem(HWND list, int from, int to, int group);
int GetGroupedItemCount(HWND list);
// The group (0 when unknown) and item parameter (0 when unknown) of a row.
int GetItemGroup(HWND list, int index);
LPARAM GetGroupedItemParam(HWND list, int index);
// The first row with the item parameter, or -1.
int FindGroupedItem(HWND list, LPARAM param);
int CountGroupItems(HWND list, int group);
// Where a group's rows begin when the rows are kept in group order: the sum of
// the row counts of the groups before it (a group's next row goes at
// GroupStartIndex + CountGroupItems).
int GroupStartIndex(HWND list, int group);
// The group with the keyboard focus: the focused row's group; 0 for none.
int GetFocusedGroup(HWND list);
bool IsListGroupCollapsed(HWND list, int group);
// False when the group does not exist.
bool SetListGroupCollapsed(HWND list, int group, bool collapsed);

// ---- Rules shared by the grouped pages.
// After a row was inserted at index into group: re-inserts the following
// rows of that group, up to the first row of another group, keeping their
// check boxes' states (and rows without a box without one).
void KeepGroupOrder(HWND list, int group, int index);
// A system colour change before Windows 8: the list's background becomes
// the window colour and its group headers the window-text colour again.
void ResetListColors(HWND list);
// The first column as wide as the client area when the list shows label
// tips (their tip shows a cut text whole), else as wide as its texts.
void FitListColumnToClient(HWND list);
// While a list's size changes, whether a vertical scroll bar will show is not
// known yet: its first column leaves room for one (no horizontal scroll bar
// flashes up) until the list fits it to its new client width.
void NarrowListColumnForScrollBar(HWND list);
// A list subclass's DefSubclassProc for a list whose first column follows its
// size (when follow): narrowed for a scroll bar while the size really
// changes, fitted to the client area after each change of size or place.
LRESULT DefListProcKeepingColumn(HWND list, UINT message, WPARAM wParam, LPARAM lParam, bool follow);
// Adds a "(None)" row (parameter marker) to every empty group and drops it
// from groups with real rows, for lists 1115 (groups 1-4) and 1116 (groups
// 1-2); list 1116's headers become "Main window (n)" and "Separate windows (n)".
void UpdateGroupPlaceholders(HWND list, LPARAM marker);
// Type-ahead in lists whose texts begin with a blank (rows with images): the
// first row after selected (wrapping; selected itself last) whose text is a
// blank followed by search, ignoring case; -1 for none or an empty search.
int FindTypeAheadMatch(const wchar_t* const* texts, int count, int selected, const wchar_t* search);
// Applies it after the list handled a WM_CHAR: selects, focuses and shows
// the match of the list's incremental-search text; true when one was found.
bool SelectTypeAheadMatch(HWND list);

// Group keys and commands, the group menu, the keyboard's context menu of a
// row (sent to the page as an NM_RCLICK notification), the "(None)" text of
// an empty list and the glyph buttons of a page whose lists are 1115/1116.
// True when the message is finished: a dialog procedure returns *result (a
// notification's own answer is already in DWLP_MSGRESULT).
bool HandleGroupedListMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// A WM_MOUSEWHEEL of a page that holds the mouse capture for a drag: the
// wheel comes to the capture window, the program's own turn of the wheel
// too, and goes on here to the page's list 1115/1116 under the pointer. True
// when it went to a list; false leaves it to the page (no list there, or a
// wheel the list handed back up).
bool PassDragWheelToList(HWND page, WPARAM wParam, LPARAM lParam);

// ---- Row menus of lists that have their own buttons.
// Appends a menu item titled with the button's hidden label (its text with
// the mnemonic) and the suffix, greyed while the button is disabled.
void AppendButtonMenuItem(HMENU menu, HWND page, int id, const wchar_t* suffix);
// The menu of a row with Edit and Delete buttons: each item titled with its
// button's label, "..." and the key that does the same (Alt+Enter, Delete);
// Edit is the default item. It opens at the screen point only when one of the
// buttons is enabled; the chosen button's click is posted to the page.
void ShowEditDeleteRowMenu(HWND page, int editId, int deleteId, POINT screen);
