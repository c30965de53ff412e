// The button bar: the table of every owner-drawn button, their creation and
// destruction, the common button subclass, the layout and paging of the bar
// and the sizing of the main window around it.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <uxtheme.h>
#include <dwmapi.h>
#include <cwchar>
#include <string>
#include <vector>

// Each slot's address and index are handed to the button's subclass procedure, so the table must
// stay at a fixed place and a slot must keep its meaning while its button lives. A null button
// marks a free slot; DestroyMainButton returns a slot to that state by zeroing all of it, shortcut
// binding included. Slots 0 to 3 are the click buttons, the shortcuts of the bar run from
// SLOT_FIRST_SHORTCUT to 30, and separate windows start at SLOT_FIRST_SEPARATE.
MainButtonSlot g_MainButtonSlots[kMainButtonSlotCount] = {};
// One flag for the whole bar rather than one per button: it makes the fade timers of the main
// window start once on entry and once on leaving.
uint8_t g_MainBarHovered = 0;
// Index into the packed list that CollectBarShortcuts builds, not a control id. LayoutMainBar
// writes it together with the count below; RefreshMainWindowSize needs both to tell buttons of the
// page from hidden ones.
int g_FirstShownShortcut = 0;
int g_ShownShortcutCount = 0;
int g_MenuSourceSlot = -1;
HFONT g_KeyboardGlyphFont = nullptr;
// Created on first use by MakeAndPlaceExpandButton and then reused, so destroying the expand
// button does not invalidate it.
HFONT g_ExpandGlyphFont = nullptr;

namespace {

// Valid for pointers into g_MainButtonSlots alone, as it is plain pointer arithmetic.
int SlotIndex(const MainButtonSlot* slot) { return static_cast<int>(slot - g_MainButtonSlots); }

bool IsStopped() { return (g_PauseFlags & PAUSE_STOPPED) != 0; }

// A separate window whose custom shortcut stays at the inactive transparency.
bool KeepsTransparency(const MainButtonSlot* slot) {
    const CustomShortcut* custom = slot && slot->shortcut ? GetCustomShortcutOfSlot(slot->shortcut) : nullptr;
    return custom && custom->transparent;
}

void Repaint(const MainButtonSlot& slot) {
    if (slot.button) InvalidateRect(slot.button, nullptr, FALSE);
}

// The side of the fixed buttons: the width of the click button.
int ButtonSide() {
    // Before the click button exists, or while its width is zero, the default side is used.
    // PlaceFixedMainButton destroys the old button before asking, so a new click button comes out
    // at the default side and the later buttons then follow it.
    RECT rect;
    if (g_MainButtonSlots[SLOT_CLICK].button && GetWindowRect(g_MainButtonSlots[SLOT_CLICK].button, &rect) &&
        rect.right > rect.left)
        return rect.right - rect.left;
    return kMainButtonSide;
}

// Offset of the client area inside the window, and the frame's extent.
void MeasureFrame(HWND window, int* clientTop, int* frameWidth, int* frameHeight) {
    RECT windowRect = {};
    RECT client = {};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    // Mapping the client origin to the screen gives the height of caption and top border together.
    // The other two results cover both opposite edges at once, since a client rectangle starts at
    // zero.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    *clientTop = origin.y - windowRect.top;
    *frameWidth = (windowRect.right - windowRect.left) - client.right;
    *frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
}

// The work rectangle of the main window's monitor.
RECT BarWorkRect(HWND window) {
    // The stored work area is the answer on a single monitor and the fallback when the monitor
    // query fails.
    RECT work = g_WorkArea;
    if (GetSystemMetrics(SM_CMONITORS) > 1 && window) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        // A topmost window with UI access may use the whole monitor, taskbar area included;
        // without both conditions the bar has to stay within the work area.
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info))
            work = g_AlwaysOnTop && HasUiAccess() ? info.rcMonitor : info.rcWork;
    }
    return work;
}

// The tooltip of a shortcut button: the caption without mnemonics and soft
// hyphens, then the key text on one line.
void ShortcutTooltip(const ShortcutSlot* slot, const wchar_t* caption, wchar_t out[MAX_PATH]) {
    // The ampersands go first, so that the caption is cleaned as it is read. The slot must lie in
    // g_ShortcutSlots, because its index is found by subtraction.
    wchar_t plain[MAX_PATH];
    RemoveAmpersands(caption, plain, MAX_PATH);
    CleanCaption(plain, out, MAX_PATH);
    AppendShortcutKeyText(out, static_cast<int>(slot - g_ShortcutSlots), true, false);
}

}  // namespace

// The output is emptied first, so a null slot, an unknown category or a record that can't be found
// yields an empty caption instead of stale text. The caller's buffer must hold MAX_PATH
// characters.
void ShortcutButtonCaption(const ShortcutSlot* slot, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    if (!slot) return;
    int index = static_cast<int>(slot - g_ShortcutSlots);
    switch (GetShortcutCategory(index)) {
    case 0: LoadText(slot->type, out, MAX_PATH); break;
    case 1: {
        const CustomShortcut* record = GetCustomShortcut(index, false);
        // _TRUNCATE cuts a name that is too long; without it the secure copy would treat the
        // overflow as an invalid parameter.
        if (record) wcsncpy_s(out, MAX_PATH, record->name, _TRUNCATE);
        break;
    }
    case 2: {
        // A "&" in a profile's name is shown, not taken as a mnemonic.
        wchar_t name[MAX_PATH];
        if (GetProfileDisplayName(slot->key2, name)) EscapeAmpersands(name, out, MAX_PATH);
        break;
    }
    default: break;
    }
}

// ---- Small services -----------------------------------------------------------

int BuiltinTypeOf(const ShortcutSlot* slot) {
    // Built-in rows of the catalogue, program commands ("Move Tavimo") as
    // well as keys ("Flip 3D", Win+Ctrl+Tab): a type names one row either way.
    if (!slot || (slot->flags & SHORTCUT_CUSTOM) || GetShortcutCategory(static_cast<int>(slot - g_ShortcutSlots)) != 0)
        return -1;
    // Types are comparable between slots only after the custom and category tests above; -1 stands
    // for anything else, null included.
    return slot->type;
}

// Types 3, 6 and 7 depend on the mouse button, so their labels change with g_SwapButtons, and a
// button's text has to be set again when that setting changes. Unlisted values, among them the -1
// that NextClickTypeOf can return, share label 207.
int ClickTypeLabelId(int clickType) {
    switch (clickType) {
    case 0: return 202;
    case 1: return 203;
    case 2: return 204;
    case 3: return g_SwapButtons ? 209 : 205;
    case 4: return 206;
    case 5: return 214;
    case 6: return g_SwapButtons ? 397 : 396;
    case 7: return g_SwapButtons ? 434 : 433;
    case 8: return 435;
    case 9: return 436;
    default: return 207;
    }
}

int SubactionLabelId(int subType) {
    if (subType == -1) return 0;
    return subType == 11 ? 216 : 215;
}

// List 2 gives control id 1172; list 0 and out-of-range values give the first click button.
// GetNextClickType undoes this by subtracting 1170, so both must change together.
int ClickButtonControlId(int list) { return list >= 1 && list <= 3 ? 1170 + list : IDC_CLICK_BUTTON; }

// Translates a control id to an index into g_MainButtonSlots, or -1 if no main button has that id.
// Fixed ids are matched one by one, popups and shortcuts by their offset in a contiguous range:
// 1006 gives SLOT_FIRST_POPUP + 1.
int SlotOfControlId(int controlId) {
    switch (controlId) {
    case IDC_CLICK_BUTTON: return SLOT_CLICK;
    case IDC_CLICK_BUTTON_2: return 1;
    case IDC_CLICK_BUTTON_3: return 2;
    case IDC_CLICK_BUTTON_4: return 3;
    case IDC_SUBACTION_BUTTON: return SLOT_SUBACTION;
    case IDC_MAGNIFIER_BUTTON: return SLOT_MAGNIFIER;
    case IDC_KEYBOARD_BUTTON: return SLOT_KEYBOARD;
    case IDC_EXPAND_BUTTON: return SLOT_EXPAND;
    case IDC_PREVIOUS_SHORTCUTS: return SLOT_PREVIOUS;
    case IDC_NEXT_SHORTCUTS: return SLOT_NEXT;
    default: break;
    }
    if (controlId >= 1005 && controlId <= 1008) return SLOT_FIRST_POPUP + controlId - 1005;
    if (controlId >= IDC_MAIN_SHORTCUT_FIRST && controlId < IDC_MAIN_SHORTCUT_FIRST + kMainBarButtonCount)
        return SLOT_FIRST_SHORTCUT + controlId - IDC_MAIN_SHORTCUT_FIRST;
    return -1;
}

// Both entry points must have been found; having one without the other is of no use.
bool IsTouchInjectionAvailable() { return g_InitializeTouchInjection && g_InjectTouchInput; }

// The connect loop clears the lost flag once any back-end has started and
// every back-end's loss raises it again; the worker thread is no sign, as the
// face apps' receiver runs without one.
bool IsTrackerRunning() { return !g_TrackerLost; }

// Tells which action a press on the given button would select, without changing any state. Other
// controls than the click and subaction buttons get 0.
int GetNextClickType(int controlId) {
    int list = -1;
    if (controlId == IDC_CLICK_BUTTON) list = 0;
    if (controlId >= IDC_CLICK_BUTTON_2 && controlId <= IDC_CLICK_BUTTON_4) list = controlId - 1170;
    if (list >= 0) {
        // While a subaction is selected the list does not advance: the press first brings back the
        // click button's current action.
        return NextClickTypeOf(g_ClickLists[list], g_ClickListCounts[list], g_ClickListCurrent[list],
                               (g_UiFlags & UI_SUBACTION) != 0, IsTouchInjectionAvailable(), IsTrackerRunning());
    }
    if (controlId == IDC_SUBACTION_BUTTON) {
        // The subaction steps forward only if it is already selected; otherwise its present type
        // is chosen again. Types cycle between 10 and 11: from 11 the next would be 12, which
        // wraps to 10.
        int next = (g_UiFlags & UI_SUBACTION) ? g_SubType + 1 : g_SubType;
        return next >= 12 ? 10 : next;
    }
    return 0;
}

// Works on its arguments alone. It looks for the next usable entry after the current one, wraps
// round to the start, and includes the current entry last. With {0, 4, 2}, current 0 and no touch,
// entry 4 is skipped and the result is 2.
int NextClickTypeOf(const int32_t* list, int count, int current, bool subactionSelected, bool touch,
                    bool trackerRuns) {
    // The lists have a fixed capacity, so a larger stored count must not lead the loops past their
    // end.
    if (count > kClickListCapacity) count = kClickListCapacity;
    int result = current;
    if (!subactionSelected && count > 0) {
        int position = count;   // a current action absent from the list counts as past the end
        for (int i = 0; i < count; ++i) {
            if (list[i] == current) {
                position = i;
                break;
            }
        }
        // Type 4 needs touch injection and type 5 a running tracker; other types are accepted
        // unconditionally.
        auto allowed = [&](int type) { return !(type == 4 && !touch) && !(type == 5 && !trackerRuns); };
        int found = -1;
        for (int i = position + 1; i < count && found < 0; ++i)
            if (allowed(list[i])) found = i;
        // The wrapped half of the search. For an absent current action, position equals count, so
        // the first loop does nothing and this one covers the whole list.
        for (int i = 0; i <= position && i < count && found < 0; ++i)
            if (allowed(list[i])) found = i;
        if (found >= 0) result = list[found];
        else result = position + 1 < count ? list[position + 1] : list[0];
    }
    // Values from 10 up belong to the subaction range and are not click types, so they are
    // reported as -1.
    if (result >= 10) return -1;
    if (result == 4 && !touch) return 0;
    return result;
}

// Returns whether the text was set. For a click button the type is a click type, for the subaction
// button a subaction type; other controls are refused.
bool SetClickButtonLabel(HWND window, int controlId, int type) {
    int labelId;
    if (controlId == IDC_CLICK_BUTTON || (controlId >= IDC_CLICK_BUTTON_2 && controlId <= IDC_CLICK_BUTTON_4))
        labelId = ClickTypeLabelId(type);
    else if (controlId == IDC_SUBACTION_BUTTON)
        labelId = SubactionLabelId(type);
    else
        return false;
    wchar_t label[MAX_PATH];
    LoadText(labelId, label, MAX_PATH);
    // An empty text is treated as failure, so the button keeps the label it has.
    if (!label[0]) return false;
    HWND button = GetDlgItem(window, controlId);
    return button && SetWindowTextW(button, label);
}

// Begins a transition only from phase 0, so a running one is not restarted. Returns true if it
// began; the caller decides how long repeated starts are held back.
bool StartButtonTransition(MainButtonSlot* slot, DWORD throttleMs) {
    if (!slot || !g_ClientAreaAnimation || slot->phase != 0) return false;
    ULONGLONG now = GetTickCount64();
    // A tick of zero means no transition has run yet. The comparison with now comes first because
    // the unsigned difference would wrap if the stored tick were later. With a throttle of 1000, a
    // start 800 ms after the previous one is refused.
    if (slot->transitionTick && now >= slot->transitionTick && now - slot->transitionTick < throttleMs) return false;
    slot->transitionTick = now;
    slot->phase = 1;
    return true;
}

// For enable and active, 0 and 1 are applied and other values leave that property as it is, so a
// caller can change one without the other. Returns the last slot that matched, or -1 if there was
// none.
int SetButtonsOfTypeState(int builtinAction, int enable, int active) {
    int last = -1;
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        // Leaves two ranges to search: the shortcuts of the bar and those in separate windows. The
        // same shortcut can have a button in both, which is why the loop doesn't stop at the first
        // match.
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut || slot.shortcut->type != builtinAction) continue;
        if (enable == 0 || enable == 1) EnableWindow(slot.button, enable);
        if (active == 0 || active == 1) slot.active = static_cast<uint8_t>(active);
        Repaint(slot);
        last = i;
    }
    return last;
}

// Sets the flag first, then brings existing buttons in line with it. Buttons made later read the
// same flag in CreateMainButton and its callers, so a change to these rules has to be made in both
// places. The keyboard button is left out and stays usable while stopped.
void SetStopped(bool stopped) {
    if (stopped) g_PauseFlags |= PAUSE_STOPPED;
    else g_PauseFlags &= ~PAUSE_STOPPED;
    for (int i = SLOT_CLICK; i <= SLOT_MAGNIFIER; ++i) {
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button) continue;
        bool enable = !stopped;
        if (i == SLOT_MAGNIFIER) {
            BOOL composition = FALSE;
            // Before Windows 8.1 desktop composition can be switched off, and the magnifier button
            // is then kept disabled even when the program resumes.
            enable = enable && (IsWindows81OrLater() || (SUCCEEDED(DwmIsCompositionEnabled(&composition)) &&
                                                         composition));
        }
        // For the first four slots the slot index is also the click list index. A button with an
        // empty list has nothing to offer and stays disabled.
        if (i <= 3 && g_ClickListCounts[i] <= 0) enable = false;
        EnableWindow(slot.button, enable);
        Repaint(slot);
    }
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !slot.shortcut) continue;
        int type = slot.shortcut->type;
        // The pause button of every mode ("Pause" in simple mode included)
        // shows the stopped state.
        if (IsPauseButton(&slot) && IsWindowEnabled(slot.button)) {
            slot.active = stopped ? 1 : 0;
            Repaint(slot);
        }
        if (type == 502) {
            // Type 502 needs both a running program and a tracker, so resuming alone doesn't
            // enable it.
            EnableWindow(slot.button, !stopped && !g_TrackerLost);
            Repaint(slot);
        }
    }
}

// ---- Creation and destruction ------------------------------------------------

namespace {

// A tooltip window for the button of a slot, as every main button has one.
void AttachTooltip(HWND parent, MainButtonSlot* slot, const wchar_t* tooltip) {
    // The tooltip window is owned by the slot from here on and is destroyed with it. If creation
    // fails the button simply has no tooltip.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!tip) return;
    if (g_DarkMode) SetWindowTheme(tip, L"DarkMode_Explorer", nullptr);
    if (g_TooltipFont) SendMessageW(tip, WM_SETFONT, reinterpret_cast<WPARAM>(g_TooltipFont), FALSE);
    // Setting a maximum width also lets the control honour line breaks in the text; the large
    // value keeps it from wrapping lines by itself.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 10000);
    // The pointer has to rest for 30 seconds before the tip opens by itself.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 30000);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_RESHOW, 30000);
    TOOLINFOW info = {};
    info.cbSize = sizeof(info);
    // With TTF_IDISHWND the id is the button's handle, and TTF_SUBCLASS lets the tooltip watch the
    // button's mouse messages, so nothing has to be relayed by hand.
    info.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_SUBCLASS;
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(slot->button);
    // The cast only satisfies the field's type. The control keeps its own copy of the text, so
    // callers may pass a buffer on their stack.
    info.lpszText = const_cast<wchar_t*>(tooltip);
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    slot->tooltip = tip;
}

// While the bar is first built its tooltips wait: a tooltip window costs
// more than its button, and none is of use before the bar is on screen.
bool g_HoldingTooltips = false;
// Keeps its own copy of the text because the callers build it in local buffers that are gone by
// the time the tooltips are made.
struct HeldTooltip {
    int slot;
    std::wstring text;
};
std::vector<HeldTooltip> g_HeldTooltips;

// At most one entry per slot: a button made twice while tooltips are held keeps the later text.
void HoldTooltip(int slot, const wchar_t* text) {
    for (HeldTooltip& held : g_HeldTooltips)
        if (held.slot == slot) {
            held.text = text;
            return;
        }
    g_HeldTooltips.push_back({slot, text});
}

// Without this, a destroyed button's text could be attached later to another button made in the
// same slot.
void DropHeldTooltip(int slot) {
    for (size_t i = 0; i < g_HeldTooltips.size(); ++i)
        if (g_HeldTooltips[i].slot == slot) {
            g_HeldTooltips.erase(g_HeldTooltips.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

}  // namespace

void HoldMainButtonTooltips() { g_HoldingTooltips = true; }

// Ends the holding period and makes the waiting tooltips; returns how many windows were really
// created. The flag is cleared first, so buttons made from now on get theirs at once.
int ReleaseMainButtonTooltips() {
    g_HoldingTooltips = false;
    std::vector<HeldTooltip> held;
    // Swapping empties the shared list before the loop, so a second call finds nothing to do.
    held.swap(g_HeldTooltips);
    int made = 0;
    for (const HeldTooltip& tip : held) {
        MainButtonSlot& slot = g_MainButtonSlots[tip.slot];
        // The button may be gone or may already have a tooltip; making another would lose the
        // handle of the first.
        if (!slot.button || slot.tooltip) continue;
        AttachTooltip(GetParent(slot.button), &slot, tip.text.c_str());
        if (slot.tooltip) ++made;
    }
    return made;
}


// The slot must have no button yet, as an earlier handle would be overwritten, and its shortcut
// must already be bound, because the initial pressed and disabled states are derived from it. The
// tests run in order on one style value, so a later one can override an earlier one. Returns false
// for a null slot or a failed window.
bool CreateMainButton(HWND parent, MainButtonSlot* slot, const wchar_t* caption, DWORD style, int x, int y, int width,
                      int height, int controlId, HFONT font, SUBCLASSPROC subclass, const wchar_t* tooltip) {
    if (!slot) return false;
    const ShortcutSlot* shortcut = slot->shortcut;
    uint8_t active = 0;
    if (controlId == IDC_MAGNIFIER_BUTTON && (g_UiFlags & UI_MAGNIFIER) && !(style & WS_DISABLED)) active = 1;
    if (shortcut) {
        int type = shortcut->type;
        if ((type == 502 && g_MovePointer) || (type == 395 && g_Scroll) || (type == 666 && g_LockSeparate)) {
            active = 1;
            // A switched-on toggle has to remain clickable, or it could not be switched off. For
            // type 502 the tracker test further down can still disable it again.
            style &= ~WS_DISABLED;
        }
        if (type == 680) {
            // Usable only while an eye-close action presses keys or a
            // controller; pressed while those actions are suspended.
            int hasKeyAction = 0, suspended = 0;
            GetEyeCloseKeyActionState(&hasKeyAction, &suspended);
            if (hasKeyAction) {
                style &= ~WS_DISABLED;
                active = g_EyeCloseActionsSuspended ? 1 : 0;
            } else {
                style |= WS_DISABLED;
            }
        }
        if (type == 480 && g_SafeMode) style |= WS_DISABLED;
        // The pause buttons show a stopped program by looking pressed, except while Windows eye
        // control is on, when they are disabled.
        if ((type == 308 || type == 464 || type == 562) && (shortcut->flags & SHORTCUT_COMMAND) && IsStopped()) {
            if (IsWindowsEyeControlOn()) style |= WS_DISABLED;
            else active = 1;
        }
        if ((type == 305 || type == 480 || type == 502) && g_TrackerLost) style |= WS_DISABLED;
        int index = static_cast<int>(shortcut - g_ShortcutSlots);
        // The button for the profile already in use is disabled, since there is nothing to switch
        // to.
        if (index >= kFirstProfileSlot && index < kShortcutSlotCount && shortcut->key2 == GetCurrentProfileNumber())
            style |= WS_DISABLED;
    }
    style |= BS_OWNERDRAW | WS_CHILD | WS_CLIPSIBLINGS;
    HWND button = CreateWindowExW(0, L"Button", caption ? caption : L"", style, x, y, width, height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetModuleHandleW(nullptr),
                                  nullptr);
    if (!button) return false;
    // Blank theme names turn visual styles off for this button.
    SetWindowTheme(button, L" ", L" ");
    if (font) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // State is written only after the window exists, so a failed creation leaves the slot as it
    // was.
    slot->active = active;
    slot->hot = 0;
    slot->phase = 0;
    slot->button = button;
    // The index travels as the subclass id and the slot's address as its data, which saves
    // MainButtonSubclassProc a search by handle.
    if (subclass) SetWindowSubclass(button, subclass, static_cast<UINT_PTR>(SlotIndex(slot)),
                                    reinterpret_cast<DWORD_PTR>(slot));
    if (tooltip && tooltip[0]) {
        if (g_HoldingTooltips) HoldTooltip(SlotIndex(slot), tooltip);
        else AttachTooltip(parent, slot, tooltip);
    }
    // A switch button shows its device's state from the first poll on.
    if (shortcut && (shortcut->flags & SHORTCUT_SWITCH)) ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, SlotIndex(slot), 10);
    return true;
}

// Safe to call on an empty slot, where it just clears the record. It returns false for an index
// outside the table, and otherwise frees the button, tooltip and icon the slot owns.
bool DestroyMainButton(int slotIndex, bool repaintParent) {
    if (slotIndex < 0 || slotIndex >= kMainButtonSlotCount) return false;
    DropHeldTooltip(slotIndex);
    MainButtonSlot& slot = g_MainButtonSlots[slotIndex];
    if (slot.button) {
        HWND parent = GetParent(slot.button);
        RECT rect = {};
        // The rectangle must be taken before the window goes, and in the parent's coordinates,
        // because InvalidateRect expects those.
        GetWindowRect(slot.button, &rect);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
        // DestroyWindow runs the subclass procedure's WM_DESTROY branch before it returns, and
        // that branch still reads the slot's pressed state and shortcut. The slot must therefore
        // be cleared afterwards.
        DestroyWindow(slot.button);
        if (repaintParent && parent) InvalidateRect(parent, &rect, TRUE);
    }
    if (slot.tooltip) DestroyWindow(slot.tooltip);
    if (slot.icon) DestroyIcon(slot.icon);
    ZeroMemory(&slot, sizeof(slot));
    return true;
}

// Replaces the fixed button of a slot. Its place is counted from the buttons present in lower
// slots and later ones are not moved, so fixed buttons have to be created in ascending slot order.
void PlaceFixedMainButton(HWND mainWindow, int slotIndex, int controlId, int labelId, int tooltipId, bool visible,
                          bool enabled) {
    if (slotIndex < 0 || slotIndex > SLOT_KEYBOARD) return;
    DestroyMainButton(slotIndex, false);
    int s = ButtonSide();
    int n = 0;
    for (int i = 0; i < slotIndex; ++i)
        if (g_MainButtonSlots[i].button) ++n;
    int x = 0, y = 0, width = s, height = s;
    if (slotIndex > 0) FixedButtonRect(n, s, g_Vertical != 0, &x, &y, &width, &height);
    wchar_t label[MAX_PATH];
    wchar_t tooltip[MAX_PATH];
    LoadText(labelId, label, MAX_PATH);
    LoadText(tooltipId, tooltip, MAX_PATH);
    DWORD style = (visible ? WS_VISIBLE : 0) | (enabled ? 0 : WS_DISABLED);
    CreateMainButton(mainWindow, &g_MainButtonSlots[slotIndex], label, style, x, y, width, height, controlId,
                     g_ButtonFont, MainButtonSubclassProc, tooltip);
}

// Place of the fixed button that has n others before it. In a vertical bar the first is a full
// square and the rest are half height. With a side of 60 and n = 2, the horizontal result is x =
// 128, and the vertical one is y = 32 + 64 = 96 with height 28.
void FixedButtonRect(int n, int s, bool vertical, int* x, int* y, int* width, int* height) {
    if (!vertical) {
        *x = n * (s + 4);
        *y = 0;
        *width = s;
        *height = s;
    } else if (n == 0) {
        *x = 0;
        *y = 0;
        *width = s;
        *height = s;
    } else {
        *x = 0;
        *y = (n - 1) * (s / 2 + 2) + s + 4;
        *width = s;
        *height = s / 2 - 2;
    }
}

void CreateClickButton(HWND mainWindow, bool visible, int list) {
    if (list < 0 || list > 3) return;
    // Follows the rule SetStopped applies, so a button made while stopped starts out disabled.
    bool enabled = g_ClickListCounts[list] > 0 && !IsStopped();
    PlaceFixedMainButton(mainWindow, list, ClickButtonControlId(list), ClickTypeLabelId(g_ClickListCurrent[list]), 208,
                         visible, enabled);
}

void CreateMagnifierButton(HWND mainWindow, bool visible) {
    BOOL composition = FALSE;
    // The composition call is made only on systems before Windows 8.1, where its answer can be no.
    bool dwm = IsWindows81OrLater() || (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition);
    PlaceFixedMainButton(mainWindow, SLOT_MAGNIFIER, IDC_MAGNIFIER_BUTTON, 367, 217, visible,
                         g_MagnifierState != -1 && dwm && !IsStopped());
}

void CreateKeyboardButton(HWND mainWindow, bool visible) {
    // The font is created once and kept for later rebuilds. A negative height asks for a character
    // height of 68 pixels instead of a cell height.
    if (!g_KeyboardGlyphFont) g_KeyboardGlyphFont = CreateFontW(-68, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                                                0, 0, L"Segoe UI Symbol");
    // A keyboard type of -1 disables the button. Unlike the click and magnifier buttons it does
    // not look at the stopped state.
    PlaceFixedMainButton(mainWindow, SLOT_KEYBOARD, IDC_KEYBOARD_BUTTON, 210,
                         g_KeyboardType == 1 || g_KeyboardType == 2 ? 313 : 211, visible, g_KeyboardType != -1);
}

// ---- The button subclass ------------------------------------------------------

void OnMainButtonHover(HWND button, int slotIndex, MainButtonSlot* slot) {
    // WM_MOUSEMOVE arrives many times during one visit; the hot flag lets the first one do the
    // work and is cleared again in OnMainButtonLeave.
    if (slot->hot) return;
    slot->hot = 1;
    if (g_ClientAreaAnimation && slot->phase == 0) StartButtonTransition(slot, 1000);
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof(track);
    // Leave tracking is used up by one WM_MOUSELEAVE, so it has to be requested at each entry.
    // Without it the button would stay hot after the pointer has gone.
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = button;
    TrackMouseEvent(&track);
    InvalidateRect(button, nullptr, FALSE);
    if (!g_Transparent) return;
    if (slotIndex < SLOT_FIRST_SEPARATE) {
        if (!g_MainBarHovered && g_MainWindow) {
            g_MainBarHovered = 1;
            // A fade out still under way has to be cancelled, or both timers would change the
            // transparency against each other.
            KillTimer(g_MainWindow, TIMER_FADE_OUT);
            SetTimer(g_MainWindow, TIMER_FADE_IN, 20, nullptr);
        }
    } else if (!KeepsTransparency(slot)) {
        // A separate window turns opaque while it is pointed at, unless its
        // shortcut is one that stays transparent.
        HWND window = GetAncestor(button, GA_ROOT);
        KillTimer(window, TIMER_FADE_OUT);
        SetTimer(window, TIMER_FADE_IN, 20, nullptr);
    }
}

void OnMainButtonLeave(HWND button, int slotIndex, MainButtonSlot* slot) {
    // The mirror of the hover handler: a leave without a recorded entry is ignored, and the same
    // tests pick which window fades, so a window that didn't turn opaque is not faded out.
    if (!slot->hot) return;
    slot->hot = 0;
    InvalidateRect(button, nullptr, FALSE);
    if (!g_Transparent) return;
    if (slotIndex < SLOT_FIRST_SEPARATE) {
        if (g_MainBarHovered && g_MainWindow) {
            g_MainBarHovered = 0;
            StartFadeOut(g_MainWindow, g_SystemCursorsHidden);
        }
    } else if (!KeepsTransparency(slot)) {
        StartFadeOut(GetAncestor(button, GA_ROOT), g_SystemCursorsHidden);
    }
}

namespace {

// Polls whether the keys behind a pressed button are still down and, once they are not, clears its
// pressed look. It ends by itself when the button is no longer active, because the timer is then
// not set again.
void OnHoldRefresh(HWND button, int slotIndex, MainButtonSlot* slot) {
    if (!slot->active || !slot->shortcut) return;
    const ShortcutSlot* shortcut = slot->shortcut;
    bool released = false;
    // The high bit of the key state says that the key is down at this moment. Types 427 and 428
    // look at the left Ctrl and left Shift keys alone, so the right-hand keys don't keep them
    // pressed.
    if (shortcut->type == 427) released = !(GetAsyncKeyState(VK_LCONTROL) & 0x8000);
    else if (shortcut->type == 428) released = !(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
    else if ((shortcut->flags & 0xF80000) == 0 && (shortcut->flags & SHORTCUT_CUSTOM) && shortcut->sec) {
        const CustomShortcut* record = GetCustomShortcutOfSlot(shortcut);
        // Shortcuts pressed or released by gaze are exempt: their buttons are not cleared on
        // account of the key state.
        if (!(record && (record->pressWhenGaze || record->releaseWhenLookAway))) released = AreShortcutKeysReleased(shortcut);
    }
    if (released) {
        slot->active = 0;
        // Its automatic release has nothing left to do.
        if (shortcut->sec >= 1 && shortcut->sec <= 254) CancelActionTimer(TIMER_KIND_BUTTON, slotIndex);
        InvalidateRect(button, nullptr, FALSE);
    } else {
        // WM_TIMER kills the timer before calling this function, so the next check in half a
        // second has to be requested anew.
        SetTimer(button, TIMER_HOLD_REFRESH, 500, nullptr);
    }
}

}  // namespace

// Common window procedure of the main buttons. Messages not answered here go on to
// DefSubclassProc, so normal clicks and owner drawing keep working.
LRESULT CALLBACK MainButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data) {
    auto* slot = reinterpret_cast<MainButtonSlot*>(data);
    int slotIndex = static_cast<int>(id);
    switch (message) {
    // Claiming that the background is erased avoids flicker, as the owner-drawn button paints its
    // whole face.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: OnMainButtonHover(button, slotIndex, slot); break;
    case WM_MOUSELEAVE: OnMainButtonLeave(button, slotIndex, slot); break;
    case WM_RBUTTONUP:
        if (ShowMainButtonMenu(button, slotIndex)) return 0;
        break;
    case WM_TIMER:
        // Timers on a button are treated as one-shot: whichever fires is killed, and one that
        // should go on must be set again by its handler.
        KillTimer(button, wParam);
        if (wParam == TIMER_HOLD_REFRESH) OnHoldRefresh(button, slotIndex, slot);
        return 0;
    case WM_DESTROY:
        if (slot->active && slot->shortcut) {
            // A toggle's pressed look shows a state, not a held action: the
            // button going away (its window built again, the program
            // closing) must not flip that state. The pause button of simple
            // mode (464) is such a toggle: releasing it would resume the
            // program.
            int type = slot->shortcut->type;
            bool toggle = type == 308 || type == 395 || type == 464 || type == 502 || type == 562 || type == 666 ||
                          type == 680;
            // What remains are held actions, such as a key kept down. They are released now, since
            // no button would be left to release them.
            if (!toggle && !(slot->shortcut->flags & SHORTCUT_SWITCH)) ActivateShortcutButton(slot, false);
        }
        break;
    // The subclass must come off before the window is gone; the message itself is still passed on
    // below.
    case WM_NCDESTROY: RemoveWindowSubclass(button, MainButtonSubclassProc, id); break;
    default: break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// ---- Layout -------------------------------------------------------------------

int CountFittingButtons(int side) {
    // Measures against the full monitor, not the work area, starting from the stored screen size
    // if there is one monitor or the query fails.
    RECT screen = {0, 0, g_ScreenWidth, g_ScreenHeight};
    if (GetSystemMetrics(SM_CMONITORS) > 1 && g_MainWindow) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(g_MainWindow, MONITOR_DEFAULTTOPRIMARY), &info)) screen = info.rcMonitor;
    }
    bool present[7];
    for (int i = 0; i < 7; ++i) present[i] = g_MainButtonSlots[i].button != nullptr;
    return CountFittingOf(present, side, screen.right - screen.left, screen.bottom - screen.top, g_Vertical != 0);
}

// Counts how many of the present fixed buttons fit in a row or column. Absent ones take no room,
// the first is counted even on a tiny screen, and counting stops at the first that doesn't fit.
// Horizontally with side 60 and width 200, three need 3 * 64 - 4 = 188 and fit; a fourth would
// need 252.
int CountFittingOf(const bool present[7], int s, int width, int height, bool vertical) {
    int count = 0;
    for (int slot = 0; slot < 7; ++slot) {
        if (!present[slot]) continue;
        int i = count;
        if (i >= 1) {
            bool fits = vertical ? !(height - 1 < s + i * (s / 2 + 2)) : !(width - 1 < (i + 1) * (s + 4) - 4);
            if (!fits) break;
        }
        ++count;
    }
    return count;
}

int LeastUsefulBarExtent(const MainBarGeometry& g, int fitting) {
    const int h = g.s / 2, h2 = g.s / 2 - 2;
    // Below room for what fits on the screen, an expanded bar would page
    // shortcuts it has no room for and grow back to its full length.
    if (g.vertical) return g.fixedCount * (h + 2) + g.clientTop + h2 + g.s + 4 + (fitting >= 2 ? 2 * (h + 2) : 0);
    // Room for the fixed buttons, one column of shortcuts and the expand strip, plus one column
    // more if at least three shortcuts fit. With side 60, three fixed buttons and fitting 4 this
    // is 28 + 256 + 64 = 348.
    return h2 + (g.s + 4) * (g.fixedCount + 1) + (fitting >= 3 ? g.s + 4 : 0);
}

// Works out a page from k shortcuts: first how many fit on the screen, then how many the user's
// limit allows, then where the page starts. pageStep is the number of pages to move, negative for
// backwards and 0 to stay. The return value is the number that fit, which is larger than *count
// when room is given to paging buttons.
int MainBarPageOf(const MainBarGeometry& g, int k, int pageStep, int firstShown, int* first, int* count) {
    int p = 0;
    for (int j = 0; j < k; ++j) {
        // The sums include the expand button, so a shortcut that would push it off the work area
        // does not count as fitting. Horizontally j / 2 puts two shortcuts in a column.
        bool fits = g.vertical ? g.clientTop + (g.fixedCount - 1 + j) * (g.s / 2 + 2) + g.s / 2 + 6 + (g.s / 2 - 2) + g.s <=
                                     g.height - 1
                               : (g.s + 4) * (g.fixedCount + j / 2) + 4 + (g.s / 2 - 2) + g.s <= g.width - 1;
        if (fits) ++p;
    }
    if (g.limit > 0) {
        // The limit can't reduce the number below this: after two places go to the paging buttons,
        // one row or one column of shortcuts is left.
        int least = g.vertical ? 3 : 4;
        // With side 60, three fixed buttons, limit 500 and p = 8, the extent is 8 * 64 + 28 = 540.
        // At 7 it is unchanged, since the column is still needed, and at 6 it is 476, which fits.
        while (p > least) {
            int extent = g.vertical ? (g.fixedCount + p) * (g.s / 2 + 2) + g.s + g.clientTop
                                    : ((g.fixedCount + (p + 1) / 2) + 1) * (g.s + 4) + (g.s / 2 - 2);
            if (extent <= g.limit) break;
            --p;
        }
    }
    // If all shortcuts fit there are no paging buttons; otherwise two places are given up for
    // them. With 7 shortcuts and room for 4, a page shows 2.
    int c = p >= k ? k : p - 2;
    int f = c * pageStep + firstShown;
    // A horizontal page starts at an even index, so that the pairs sharing a column stay the same
    // from page to page.
    if (!g.vertical && (f & 1)) f -= 1;
    if (f < 0) f = 0;
    if (c > 0 && f + c > k) {
        f = k - c;
        if (!g.vertical && (f & 1)) f += 1;
    }
    // With room for two or fewer and more shortcuts than that, the paging buttons would take all
    // of it; no shortcuts are shown then.
    if (c <= 0) {
        c = 0;
        f = 0;
    }
    *first = f;
    *count = c;
    return p;
}

namespace {

// The expand button: after the fixed buttons while collapsed, else after the
// last column (horizontal) or row (vertical) of the shown page and its paging
// buttons; its glyph points the way the bar will go.
void PlaceExpandButton(bool collapsed) {
    HWND button = g_MainButtonSlots[SLOT_EXPAND].button;
    if (!button) return;
    const int s = ButtonSide();
    int fixedCount = CountFittingButtons(s);
    if (fixedCount < 1) fixedCount = 1;
    const bool vertical = g_Vertical != 0;
    // Paging is read from the existence of the previous button, and the page size from
    // g_ShownShortcutCount. Both must be up to date before this function runs, which is why
    // LayoutMainBar places the expand button after them.
    const bool paging = g_MainButtonSlots[SLOT_PREVIOUS].button != nullptr;
    RECT rect = ExpandButtonRect(s, fixedCount, g_ShownShortcutCount, paging, vertical, collapsed);
    SetWindowTextW(button, vertical ? (collapsed ? L"\xE011" : L"\xE010") : (collapsed ? L"\x276F" : L"\x276E"));
    SetWindowPos(button, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(button, nullptr, FALSE);
}

}  // namespace

// With side 60, three fixed buttons, four shortcuts and paging, the horizontal button stands at x
// = (3 + 2 + 1) * 64 = 384, or at 192 when collapsed. The vertical one has 9 rows before it, so y
// = 64 + 8 * 32 = 320.
RECT ExpandButtonRect(int s, int fixedCount, int shownShortcuts, bool paging, bool vertical, bool collapsed) {
    const int h = s / 2, h2 = s / 2 - 2;
    if (vertical) {
        // Rows: the fixed buttons, the previous-page button, the shortcuts, the next-page button.
        int rows = collapsed ? fixedCount : fixedCount + shownShortcuts + (paging ? 2 : 0);
        int y = s + 4 + (rows - 1) * (h + 2);
        return RECT{0, y, s, y + h2};
    }
    // Columns: the fixed buttons, the shortcuts two by two, the paging pair.
    int columns = collapsed ? fixedCount : fixedCount + (shownShortcuts + 1) / 2 + (paging ? 1 : 0);
    int x = columns * (s + 4);
    return RECT{x, 0, x + h2, s};
}

namespace {

// The shortcut buttons of the last layout: destroyed for a rebuild (or a
// layout that does not page), hidden while paging, where they are reused.
void ClearShortcutButtons(bool rebuild, int pageStep) {
    for (int i = SLOT_FIRST_SHORTCUT; i <= 30; ++i) {
        // Destroying a button also clears its slot's shortcut, so the bindings have to be made
        // again before the slots are used; PlacePageShortcuts does that for the whole list.
        if (rebuild || pageStep == 0) DestroyMainButton(i, false);
        else if (g_MainButtonSlots[i].button) ShowWindow(g_MainButtonSlots[i].button, SW_HIDE);
    }
}

// Bind the shortcuts with ids 1010, 1011, ... in id order; returns their count.
int CollectBarShortcuts(ShortcutSlot* (&bound)[kMainBarButtonCount]) {
    // The result is packed: if id 1011 is unused, the shortcut with id 1012 becomes entry 1. Slots
    // of type 0 are empty and passed over, and if an id occurs twice the first slot wins.
    int k = 0;
    for (int id = IDC_MAIN_SHORTCUT_FIRST; id < IDC_MAIN_SHORTCUT_FIRST + kMainBarButtonCount; ++id) {
        for (int j = 0; j < kShortcutSlotCount; ++j) {
            if (g_ShortcutSlots[j].id == id && g_ShortcutSlots[j].type != 0) {
                bound[k++] = &g_ShortcutSlots[j];
                break;
            }
        }
    }
    return k;
}

// After the user sized the window: its extent becomes the bar's limit when it
// is worth keeping expanded, else the bar collapses.
void FitBarLimitToWindow(HWND mainWindow, MainBarGeometry& g, int shortcutCount) {
    RECT windowRect;
    GetWindowRect(mainWindow, &windowRect);
    // The part of the frame outside the visible window is taken off, on both sides of a horizontal
    // bar but once for a vertical one, to match the limit used in MainBarPageOf.
    int extent = g.vertical ? windowRect.bottom - windowRect.top - g_FrameInset
                            : windowRect.right - windowRect.left - 2 * g_FrameInset;
    MainBarGeometry onScreen = g;
    // The old limit must not count here, or a bar that had been made short could influence how
    // much room is judged useful.
    onScreen.limit = 0;
    int ignoredFirst = 0, ignoredCount = 0;
    const int fitting = MainBarPageOf(onScreen, shortcutCount, 0, 0, &ignoredFirst, &ignoredCount);
    if (extent >= LeastUsefulBarExtent(g, fitting)) {
        if (g.vertical) g_WindowMaxHeight = extent;
        else g_WindowMaxWidth = extent;
        g.limit = extent;
        g_Collapse = 0;
    } else {
        // The previous limit is kept, so expanding the bar again brings back its former length.
        g_Collapse = 1;
    }
}

// A shortcut or paging button made in its place, shown unless the bar is collapsed.
void CreateBarButton(HWND mainWindow, MainButtonSlot& slot, const wchar_t* caption, const wchar_t* tooltip, int x,
                    int y, int s, int h2, int id, bool collapsed) {
    CreateMainButton(mainWindow, &slot, caption, collapsed ? 0 : WS_VISIBLE, x, y, s, h2, id, g_ButtonFont,
                     MainButtonSubclassProc, tooltip);
}

void MoveBarButton(const MainButtonSlot& slot, int x, int y, int s, int h2, bool collapsed) {
    SetWindowPos(slot.button, nullptr, x, y, s, h2, SWP_NOZORDER | SWP_NOACTIVATE);
    // SW_SHOWNA shows the button without activating it, leaving the focus with the window the user
    // works in.
    ShowWindow(slot.button, collapsed ? SW_HIDE : SW_SHOWNA);
}

// Bind every shortcut to its slot and place those of the page: one per row
// in the vertical bar, two per column in the horizontal one. *rows and
// *columns come in counting the fixed buttons and leave counting the page.
void PlacePageShortcuts(HWND mainWindow, const MainBarGeometry& g, ShortcutSlot* const* bound, int k, int first,
                        int count, bool collapsed, int* rows, int* columns) {
    const int s = g.s, h = s / 2, h2 = s / 2 - 2;
    // Shortcuts off the page are bound too, so that each slot has its shortcut when a later page
    // step creates its button.
    for (int j = 0; j < k; ++j) g_MainButtonSlots[SLOT_FIRST_SHORTCUT + j].shortcut = bound[j];
    int lastColumnEnd = g.fixedCount;
    for (int n = 0; n < count; ++n) {
        int j = first + n;
        MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT + j];
        int x, y;
        if (g.vertical) {
            x = 0;
            y = s + 4 + (*rows - 1) * (h + 2);
            ++*rows;
        } else {
            // Shortcuts 0 and 1 of the page share the first column after the fixed buttons, 2 and
            // 3 the next; odd ones take the lower half. With side 60 the lower half starts at y =
            // 32.
            int column = g.fixedCount + n / 2;
            x = column * (s + 4);
            y = (n & 1) ? (s + 1) / 2 + 2 : 0;
            lastColumnEnd = column + 1;
        }
        // When paging, a button made for an earlier visit to this page is moved and shown again,
        // with the caption and tooltip it already has.
        if (slot.button) {
            MoveBarButton(slot, x, y, s, h2, collapsed);
        } else {
            wchar_t caption[MAX_PATH];
            wchar_t tooltip[MAX_PATH];
            ShortcutButtonCaption(bound[j], caption);
            ShortcutTooltip(bound[j], caption, tooltip);
            slot.shortcut = bound[j];
            CreateBarButton(mainWindow, slot, caption, tooltip, x, y, s, h2, bound[j]->id, collapsed);
        }
    }
    // Tells PlacePagingButtons the first free column. An odd last shortcut still uses up a whole
    // column.
    if (!g.vertical) *columns = lastColumnEnd;
}

// The paging buttons: previous before the page (vertical) or above next
// after it (horizontal), each enabled while there is a page its way.
void PlacePagingButtons(HWND mainWindow, const MainBarGeometry& g, int first, int count, int k, bool collapsed,
                        int rows, int columns) {
    const int s = g.s, h = s / 2, h2 = s / 2 - 2;
    struct Pager {
        int slot, id, label, tip;
        bool enabled;
    };
    const Pager pagers[2] = {{SLOT_PREVIOUS, IDC_PREVIOUS_SHORTCUTS, 450, 373, first >= 1},
                             {SLOT_NEXT, IDC_NEXT_SHORTCUTS, 449, 372, first + count < k}};
    for (int i = 0; i < 2; ++i) {
        const Pager& pager = pagers[i];
        int x, y;
        if (g.vertical) {
            x = 0;
            // In the vertical bar the previous button takes the row right after the fixed buttons.
            // LayoutMainBar has counted that row before placing the page, so the shortcuts start
            // below it.
            y = i == 0 ? s + 4 + (g.fixedCount - 1) * (h + 2) : s + 4 + (rows - 1) * (h + 2);
        } else {
            x = columns * (s + 4);
            y = i == 0 ? 0 : (s + 1) / 2 + 2;
        }
        MainButtonSlot& slot = g_MainButtonSlots[pager.slot];
        if (!slot.button) {
            wchar_t label[MAX_PATH];
            wchar_t tip[MAX_PATH];
            LoadText(pager.label, label, MAX_PATH);
            LoadText(pager.tip, tip, MAX_PATH);
            CreateBarButton(mainWindow, slot, label, tip, x, y, s, h2, pager.id, collapsed);
        } else {
            MoveBarButton(slot, x, y, s, h2, collapsed);
        }
        // Set for new and reused buttons alike, since a step to another page can change whether
        // there is more in either direction.
        if (slot.button) EnableWindow(slot.button, pager.enabled);
    }
}

// The expand button, made on the first layout that shows a shortcut.
void MakeAndPlaceExpandButton(HWND mainWindow, bool collapsed) {
    if (!g_ExpandGlyphFont)
        g_ExpandGlyphFont = CreateFontW(-34, 0, 0, 0, FW_MEDIUM, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                        L"Segoe UI Symbol");
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_EXPAND];
    if (!slot.button) {
        wchar_t tip[MAX_PATH];
        LoadText(302, tip, MAX_PATH);
        // Created without a size because PlaceExpandButton gives it one right after. It is visible
        // in a collapsed bar as well, being the way to open it again.
        CreateMainButton(mainWindow, &slot, L"", WS_VISIBLE, 0, 0, 0, 0, IDC_EXPAND_BUTTON, g_ExpandGlyphFont,
                         MainButtonSubclassProc, tip);
    }
    PlaceExpandButton(collapsed);
}

// A bar with shortcuts can be sized by its frame; one without has a thin
// frame. The frame's measures are taken again when it changed.
void SetSizingFrame(HWND mainWindow, bool sizable, int* clientTop, int* frameWidth, int* frameHeight) {
    LONG_PTR style = GetWindowLongPtrW(mainWindow, GWL_STYLE);
    LONG_PTR wanted = sizable ? (style | WS_THICKFRAME) : (style & ~static_cast<LONG_PTR>(WS_THICKFRAME));
    // No change means the measures passed in are still right and a needless frame redraw is
    // avoided.
    if (wanted == style) return;
    SetWindowLongPtrW(mainWindow, GWL_STYLE, wanted);
    // A changed window style affects the frame only after SWP_FRAMECHANGED, so this must come
    // before measuring again.
    SetWindowPos(mainWindow, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    MeasureFrame(mainWindow, clientTop, frameWidth, frameHeight);
}

// A rebuilt bar: the window takes its new size and a horizontal bar is moved
// back inside the work area. Returns the window's extent.
int ResizeRebuiltBar(HWND mainWindow, bool collapsed, bool vertical, const RECT& work) {
    // Step -1 sets the full size in one move instead of in stages, so the position read below is
    // final.
    int extent = RefreshMainWindowSize(mainWindow, collapsed, -1, false);
    InvalidateRect(mainWindow, nullptr, TRUE);
    if (!vertical) {
        RECT rect;
        GetWindowRect(mainWindow, &rect);
        int dx = 0;
        // With the work area ending at 1920, a window edge at 2007 and an inset of 7, the bar
        // moves by 1920 - 2000 = -80.
        if (rect.right - g_FrameInset > work.right) dx = work.right - (rect.right - g_FrameInset);
        // Tested second, so for a bar wider than the work area the left edge wins and the fixed
        // buttons stay reachable.
        if (rect.left + g_FrameInset + dx < work.left) dx = work.left - rect.left - g_FrameInset;
        if (dx)
            SetWindowPos(mainWindow, nullptr, rect.left + dx, rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return extent;
}

}  // namespace

// Rebuilds or pages the bar. The order matters: old buttons are cleared before the slots are
// bound, the page is chosen before buttons are placed, and the expand button comes last because
// its place depends on both. A rebuild also resizes the window; otherwise an extent is returned
// and the window keeps its size. Returns 0 for a null window.
int LayoutMainBar(HWND mainWindow, bool rebuild, int pageStep, bool fitToWindow) {
    if (!mainWindow) return 0;
    RECT work = BarWorkRect(mainWindow);
    int s = ButtonSide();
    int fixedCount = CountFittingButtons(s);
    // The page arithmetic expects at least one fixed button, so one is assumed even when none
    // exists yet.
    if (fixedCount < 1) fixedCount = 1;
    int h = s / 2;
    int h2 = s / 2 - 2;
    int clientTop = 0, frameWidth = 0, frameHeight = 0;
    MeasureFrame(mainWindow, &clientTop, &frameWidth, &frameHeight);
    bool vertical = g_Vertical != 0;

    ClearShortcutButtons(rebuild, pageStep);
    ShortcutSlot* bound[kMainBarButtonCount] = {};
    const int k = CollectBarShortcuts(bound);

    MainBarGeometry g = {};
    g.s = s;
    g.fixedCount = fixedCount;
    g.clientTop = clientTop;
    g.width = work.right - work.left;
    g.height = work.bottom - work.top;
    g.vertical = vertical;
    g.limit = vertical ? g_WindowMaxHeight : g_WindowMaxWidth;
    // Must precede the page calculation, as it can change both the limit and g_Collapse.
    if (fitToWindow) FitBarLimitToWindow(mainWindow, g, k);
    int first = 0, count = 0;
    MainBarPageOf(g, k, pageStep, g_FirstShownShortcut, &first, &count);
    // Stored before placing, because PlaceExpandButton and RefreshMainWindowSize read these
    // globals instead of taking arguments.
    g_FirstShownShortcut = first;
    g_ShownShortcutCount = count;
    bool paging = count > 0 && count < k;
    bool collapsed = g_Collapse != 0;

    int rows = fixedCount;   // vertical: rows used so far (fixed buttons count as rows)
    int columns = fixedCount;
    // Reserves the row of the previous button, which stands above the shortcuts in a vertical bar.
    if (vertical && paging) ++rows;
    PlacePageShortcuts(mainWindow, g, bound, k, first, count, collapsed, &rows, &columns);

    if (paging) {
        PlacePagingButtons(mainWindow, g, first, count, k, collapsed, rows, columns);
        if (vertical) ++rows;
        else ++columns;
    } else {
        DestroyMainButton(SLOT_PREVIOUS, false);
        DestroyMainButton(SLOT_NEXT, false);
    }

    // False when there are no shortcuts and also when there is no room for a page; both give a bar
    // without expand button and sizing frame.
    bool anything = count > 0;
    if (anything) MakeAndPlaceExpandButton(mainWindow, collapsed);
    else DestroyMainButton(SLOT_EXPAND, false);
    // Comes before the extent is worked out, since switching the frame changes the frame measures
    // used there.
    SetSizingFrame(mainWindow, anything, &clientTop, &frameWidth, &frameHeight);

    if (rebuild) return ResizeRebuiltBar(mainWindow, collapsed, vertical, work);
    int used = vertical ? rows : columns;
    int extent = vertical ? used * (h + 2) + s + frameHeight : (used + 1) * s + used * 4 + frameWidth;
    if (anything) extent += h2 + 4;
    return extent;
}

namespace {
int g_SizeTarget = 0;
}

// Fits the window to the buttons of the current page, or to the fixed ones when collapsed. Steps 0
// and 1 move by at most 80 pixels per call and set a timer for the rest; other values go to the
// size at once. Returns the extent set by this call, which during a staged change is not yet the
// final one.
int RefreshMainWindowSize(HWND mainWindow, bool collapsed, int step, bool keepOnScreen) {
    if (!mainWindow) return 0;
    int s = ButtonSide();
    int clientTop = 0, frameWidth = 0, frameHeight = 0;
    MeasureFrame(mainWindow, &clientTop, &frameWidth, &frameHeight);
    bool vertical = g_Vertical != 0;
    int j = CountFittingButtons(s) - 1;
    if (!collapsed) {
        int extra = 0;
        for (int i = SLOT_FIRST_SHORTCUT; i <= SLOT_NEXT; ++i) {
            if (i == SLOT_EXPAND || !g_MainButtonSlots[i].button) continue;
            // Buttons of other pages exist but are hidden, so they must not add to the length.
            if (i <= 30 && (i - SLOT_FIRST_SHORTCUT < g_FirstShownShortcut ||
                            i - SLOT_FIRST_SHORTCUT >= g_FirstShownShortcut + g_ShownShortcutCount))
                continue;
            ++extra;
        }
        if (!vertical) {
            // Pairs share a column; the two paging buttons share one too.
            int shortcuts = 0;
            for (int i = SLOT_FIRST_SHORTCUT; i <= 30; ++i)
                if (g_MainButtonSlots[i].button && i - SLOT_FIRST_SHORTCUT >= g_FirstShownShortcut &&
                    i - SLOT_FIRST_SHORTCUT < g_FirstShownShortcut + g_ShownShortcutCount)
                    ++shortcuts;
            // Replaces the row count from above, which would take two buttons in one column for
            // two columns.
            extra = (shortcuts + 1) / 2 + (g_MainButtonSlots[SLOT_PREVIOUS].button ? 1 : 0);
        }
        j += extra;
    }
    // Horizontally with side 60, three fixed buttons, four shortcuts and paging, j is 5 and the
    // result 6 * 60 + 20 = 380 plus the frame. The expand strip adds 32, which ends where
    // ExpandButtonRect puts that button's right edge, at 412.
    int needed = vertical ? j * (s / 2 + 2) + s + frameHeight : (j + 1) * s + j * 4 + frameWidth;
    bool expand = g_MainButtonSlots[SLOT_EXPAND].button != nullptr;
    if (expand) needed += (s / 2 - 2) + 4;

    RECT rect;
    GetWindowRect(mainWindow, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int current = vertical ? height : width;
    int next = needed;
    bool pending = false;
    // From 400 to a needed 620 the window goes to 480, 560 and then 620; the last step is within
    // 80 and leaves nothing pending.
    if (step == 0 || step == 1) {
        if (next > current + 80) next = current + 80, pending = true;
        if (next < current - 80) next = current - 80, pending = true;
    }
    if (vertical) {
        width = s + frameWidth;
        height = next;
    } else {
        width = next;
        height = s + frameHeight;
    }
    // In a right-to-left layout the right edge stays put, so the horizontal bar grows to the left.
    int x = g_RtlLayout && !vertical ? rect.right - width : rect.left;
    int y = rect.top;
    if (keepOnScreen) {
        RECT work = BarWorkRect(mainWindow);
        if (x + width - g_FrameInset > work.right) x = work.right - width + g_FrameInset;
        // The left and top tests come after the right and bottom ones, so a window too large for
        // the work area keeps its beginning visible.
        if (x + g_FrameInset < work.left) x = work.left - g_FrameInset;
        if (y + height - g_FrameInset > work.bottom) y = work.bottom - height + g_FrameInset;
        if (y < work.top) y = work.top;
    }
    SetWindowPos(mainWindow, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    g_SizeTarget = needed;
    // Buttons are not shown or hidden until the final size is reached, so a growing bar shows its
    // shortcuts at the end and a shrinking one keeps them until then.
    if (pending) {
        SetTimer(mainWindow, TIMER_REFRESH_SIZE, 10, nullptr);
        return next;
    }
    for (int i = SLOT_FIRST_SHORTCUT; i <= SLOT_NEXT; ++i) {
        if (i == SLOT_EXPAND || !g_MainButtonSlots[i].button) continue;
        bool onPage = i > 30 || (i - SLOT_FIRST_SHORTCUT >= g_FirstShownShortcut &&
                                 i - SLOT_FIRST_SHORTCUT < g_FirstShownShortcut + g_ShownShortcutCount);
        ShowWindowAsync(g_MainButtonSlots[i].button, !collapsed && onPage ? SW_SHOWNA : SW_HIDE);
    }
    // Collapsed, the expand button follows the last fixed button; expanded
    // again, it goes back after the page's last column or row.
    if (expand) PlaceExpandButton(collapsed);
    // Needs the final client width, so it is left out of the intermediate steps.
    UpdateContextHelpButton(mainWindow);
    return next;
}

// Shows the question mark in the caption only if the client area is wide enough for it. Returns
// false for a null window and true otherwise, whether or not something changed.
bool UpdateContextHelpButton(HWND mainWindow) {
    if (!mainWindow) return false;
    RECT client;
    GetClientRect(mainWindow, &client);
    int s = ButtonSide();
    // The width needed grows with the text scale: 1.1 button sides at 100, 1.6 at 150. With a side
    // of 60 the latter asks for more than 96 pixels.
    double factor = (g_TextScaleFactor - 100) / 100.0 + 1.1;
    bool wanted = client.right > factor * s;
    LONG_PTR exStyle = GetWindowLongPtrW(mainWindow, GWL_EXSTYLE);
    bool has = (exStyle & WS_EX_CONTEXTHELP) != 0;
    // Leaving early avoids redrawing the frame each time the window is sized.
    if (wanted == has) return true;
    SetWindowLongPtrW(mainWindow, GWL_EXSTYLE,
                      wanted ? (exStyle | WS_EX_CONTEXTHELP) : (exStyle & ~static_cast<LONG_PTR>(WS_EX_CONTEXTHELP)));
    SetWindowPos(mainWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                                      SWP_NOACTIVATE);
    if (!wanted) UpdatePauseState(mainWindow);
    return true;
}
