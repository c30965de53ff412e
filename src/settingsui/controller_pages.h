// The Controller and Keyboard pages and their per-input dialogs: the rules
// their tests check without windows.
#pragma once
#include <windows.h>
#include <cstdint>
#include "actions/actions.h"
#include "settingsui/settingsui.h"

// ---- The Controller page.
constexpr int kControllerListCount = 36;
// Item data of the action lists (a click action 0-9 is its own item data).
enum ControllerItem : int {
    CONTROLLER_ITEM_MOVE_POINTER = 192,
    CONTROLLER_ITEM_PICK_COMMAND = 208,
    CONTROLLER_ITEM_PICK_OUTPUT = 224,
    CONTROLLER_ITEM_PICK_KEYS = 240,
    CONTROLLER_ITEM_ONLY_OWN = 250,
    CONTROLLER_ITEM_COMMAND = 251,
    CONTROLLER_ITEM_OUTPUT = 252,
    CONTROLLER_ITEM_KEYS = 253,
    CONTROLLER_ITEM_DEFAULT = 254,
    CONTROLLER_ITEM_NONE = 255,
};
constexpr int kControllerItemCapacity = 20;
// The list id of input 0-35 (0 for others) and the input of a list id (-1).
int ControllerListId(int input);
int ControllerInputOfList(int id);
// The stored type of an item's data (-6..9); 0x100 for the items that are no type.
int ControllerTypeOfItem(int data);
// The item data of an input's list in order and the index selected.
struct ControllerListState {
    int32_t type;        // the stored type
    bool hasCommand;     // a program command is stored
    bool hasKeys;        // a key combination is stored
    bool hasOutput;      // a controller output is stored
    bool hatMoves;       // the stick and hat move the pointer
    bool touch;          // touch injection is available (Tap)
    bool padAvailable;   // vJoy, the ViGEm bus or the Titan One module is there
};
int BuildControllerItems(int input, const ControllerListState& state, int out[kControllerItemCapacity],
                         int* selected);
// Whether the row of a button (1-32) is shown for the controller's button count.
inline bool ControllerButtonShown(int button, int buttonCount) { return button <= 10 || button <= buttonCount; }
// What an input keeps when the page closes: its type with the hat that moves
// the pointer, its combination and its output.
void ApplyControllerDestructionRules(bool hatMoves, int32_t types[kControllerListCount],
                                     KeyCombo keys[kControllerListCount], VirtualPadOutput outputs[kControllerListCount]);
// The input is held down on the controller at this moment (buttons, stick halves).
bool IsControllerInputHeld(int input, uint32_t buttons, uint16_t stickX, uint16_t stickY);
// Before an input's binding is replaced: when the input is held down now, the
// old binding's release phase runs, since its keys or controller output would
// otherwise stay down for good.
void ReleaseHeldControllerInput(int input);
// The title of a hat direction's row (input 32-35) for a UI language.
void ControllerHatTitle(int input, LANGID ui, wchar_t* out, int count);
// Shows and fills, or hides, the Titan One row; 1 when shown.
int FillTitanOneOutputList(HWND page, bool vjoyShown);
// The Controller page when it is open (null otherwise); its button count seam
// for tests (-1: ask the controllers).
HWND FindControllerPage();
extern int g_ControllerPageButtonsOverride;

// ---- The per-input dialogs.
// The program commands the command dialog offers, in order (string ids); the
// current command is kept in simple mode.
constexpr int kButtonCommandCapacity = 16;
int BuildButtonCommandList(bool simple, bool vertical, bool rtl, int current, int out[kButtonCommandCapacity]);
// An output from element codes and strength positions for a device kind (0
// vJoy, 17 Xbox 360, 21 Titan One): the Titan One axis-half codes 353-368 set
// a full half, 369-383 add nothing, an axis half 1-16 takes the strength.
void BuildPadOutputFromCodes(uint8_t kind, const int codes[4], const int positions[4], VirtualPadOutput* out);
INT_PTR CALLBACK ButtonShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ButtonVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK KeyVirtualPadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MouseButtonMappingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern int g_MappingDialogKey;
// The key-to-controller map's entries: the free entry for a key (null with
// all 100 in use), and deleting one (the later entries move down).
KeyToPadMapping* TakeKeyToPadEntry(int key);
bool DeleteKeyToPadEntry(KeyToPadMapping* entry);
// The mouse buttons' codes 1, 2, 4, 5, 6 (the Click page's entries); every
// other code is a keyboard key (the Keyboard page's).
bool IsMouseButtonKey(int key);
// Any entry for a keyboard key.
bool HasKeyboardPadEntry();
// Releases the held outputs of the mouse buttons' entries, or of the keyboard
// keys' entries: a held output stays pressed on the controller until released.
void ReleaseHeldPadOutputs(bool mouseButtons);

// ---- The Keyboard page.
// The keys listed in the mapping list for a UI language, ascending.
constexpr int kKeyMappingCapacity = 128;
int BuildKeyMappingKeys(LANGID ui, int out[kKeyMappingCapacity]);
// The sort order of two rows' texts and keys: direction 1 up, -1 down.
int CompareKeyMappingTexts(const wchar_t* a, int keyA, const wchar_t* b, int keyB, int direction);
void RefreshKeyMappingRow(HWND dialog, int listId, int key);
