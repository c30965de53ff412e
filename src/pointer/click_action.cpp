// Performing the click action: when the dwell or an armed trigger fires, the
// watcher chooses the action from the selected click list and the trigger,
// lets the target rules correct it, performs it through the injection
// primitives and starts the next dwell with a lockout that depends on the
// action and the target.
#include "pointer/watcher_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/held_flag.h"
#include "mainwindow/mainwindow.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <cmath>
#include <cwchar>

namespace {

// The high bit of GetAsyncKeyState says the key is down at this moment. The low bit, which tells
// of an earlier press, is masked off so that a past tap does not count.
bool KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The flags are tested in order, so the lowest list wins if several are set. With none set the
// answer is 0, the first list, which keeps the result a usable index into g_ClickListCurrent.
int SelectedList() {
    if (g_UiFlags & UI_CLICK_LIST_2) return 1;
    if (g_UiFlags & UI_CLICK_LIST_3) return 2;
    if (g_UiFlags & UI_CLICK_LIST_4) return 3;
    return 0;
}

int SelectedListAction() { return g_ClickListCurrent[SelectedList()]; }

// The touch keyboard's panel: the first ancestor (the element included) of
// the panel's kind; its AutomationId, and the parent's for a key label.
bool ReadTouchKeyboardIds(const FireContext& fire, bool win10Form, wchar_t panel[260], wchar_t parentId[260]) {
    // Both buffers are emptied before the first early return, so a caller that ignores the result
    // still reads terminated strings.
    panel[0] = parentId[0] = 0;
    IUIAutomationTreeWalker* walker = fire.uia ? fire.uia->rawViewWalker : nullptr;
    IUIAutomationElement* current = fire.element ? fire.element->element : nullptr;
    if (!walker || !current) return false;
    // The loop releases each element as it climbs, but the starting one belongs to the fire
    // context. The extra reference pays for that release; without it the context's element would
    // lose a reference it still needs.
    current->AddRef();
    bool found = false;
    // At most 32 elements are looked at, so a very deep tree cannot hold up the watcher.
    for (int depth = 0; current && depth < 32; ++depth) {
        int kind = ReadCachedInt(current, UIA_ControlTypePropertyId, 0);
        bool fits = win10Form ? kind == UIA_WindowControlTypeId
                              : kind == UIA_CustomControlTypeId || kind == UIA_PaneControlTypeId;
        if (fits) {
            // found tells that an element of the right kind was met, not that its id could be
            // read. The id may still be empty.
            ReadCachedText(current, UIA_AutomationIdPropertyId, panel);
            found = true;
            break;
        }
        IUIAutomationElement* parent = nullptr;
        if (FAILED(walker->GetParentElementBuildCache(current, fire.uia->cacheRequest, &parent))) parent = nullptr;
        // Only the direct parent of the starting element is recorded. If the starting element is
        // itself the panel, the loop has already ended and parentId stays empty.
        if (depth == 0 && parent) ReadCachedText(parent, UIA_AutomationIdPropertyId, parentId);
        current->Release();
        current = parent;
    }
    // After a match, or when the depth limit ends the walk, current still holds a reference. It is
    // null only when the walk ran out of parents.
    if (current) current->Release();
    return found;
}

struct ChildTitleSearch {
    const wchar_t* title;
    bool found;
};

// The enumeration covers descendants at every depth, not just direct children. The comparison is
// exact and case-sensitive, and text is cut to 63 characters, so a longer title could not match.
bool HasChildTitled(HWND root, const wchar_t* title) {
    ChildTitleSearch search = {title, false};
    EnumChildWindows(
        root,
        [](HWND child, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<ChildTitleSearch*>(context);
            wchar_t text[64] = L"";
            GetWindowTextW(child, text, 64);
            if (wcscmp(text, s->title) == 0) {
                // The result travels through the struct, because returning FALSE only stops the
                // enumeration and the return value of EnumChildWindows is not used.
                s->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A missing value, or one that is not a DWORD, counts as mode 1, the same value the rules get for
// windows that are not the on-screen keyboard.
int ReadOskMode() {
    DWORD value = 1, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Osk", L"Mode", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return 1;
    return static_cast<int>(value);
}

// The cursor is recognised by its resource number, not its picture. Any failure on the way counts
// as not shown, so the caller carries on as with an ordinary cursor.
bool IsHelpCursorShown() {
    CURSORINFO cursor = {};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || !cursor.hCursor) return false;
    ICONINFOEXW icon = {};
    icon.cbSize = sizeof(icon);
    if (!GetIconInfoExW(cursor.hCursor, &icon)) return false;
    // GetIconInfoExW creates both bitmaps for the caller, who has to delete them; otherwise each
    // check would leak GDI objects. A monochrome cursor has no colour bitmap. The cursor handle is
    // not ours to destroy.
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
    return icon.wResID == 32651;
}

// The null test on root matters while there is no main window: two null handles would otherwise
// compare equal and give OWN_MAIN.
OwnWindowKind OwnKindOf(HWND root) {
    if (root && root == g_MainWindow) return OWN_MAIN;
    if (IsSettingsSheetWindow(root)) return OWN_SETTINGS_SHEET;
    return OWN_OTHER;
}

// Presses the keys in order, holds them 50 ms and lets them go in reverse, so the modifier
// encloses the letter. On Windows 11, action 100 gives Win down, W down, W up, Win up.
void SendEdgeGesture(int action) {
    unsigned keys[3] = {};
    int count = EdgeGestureKeys(action, CurrentWindowsGeneration(), keys);
    for (int i = 0; i < count; ++i) SendKeyEvent(keys[i], false);
    Sleep(50);
    for (int i = count - 1; i >= 0; --i) SendKeyEvent(keys[i], true);
}


// From Windows 10 on, the frame class is shared by many store apps, so the class alone proves
// nothing and a child's title decides. The class is compared first, which spares other windows the
// enumeration.
bool IsTouchKeyboardRoot(HWND root, const wchar_t* rootClass, int windows) {
    if (windows >= WINDOWS_10) return wcscmp(rootClass, L"ApplicationFrameWindow") == 0 &&
                                      HasChildTitled(root, L"Microsoft Text Input Application");
    return wcscmp(rootClass, L"IPTip_Main_Window") == 0;
}

}  // namespace

// Maps a pixel onto the 0 to 65535 scale of absolute mouse input, rounding to nearest: pixel 960
// of 1920 gives 32767.5, hence 32768. The product is formed in double because in int it would
// overflow from pixel 32769 on. An extent of zero or less gives 0 instead of a division by zero.
int ToAbsolute(int pixel, int extent) {
    if (extent <= 0) return 0;
    return static_cast<int>(std::lround(static_cast<double>(pixel) * 65535.0 / extent));
}

// Returns how many entries of keys were written; those beyond the count are left untouched, so
// callers must go by the count. Newer Windows generations are tested first because each comparison
// also accepts everything above it. Any action but 100 and 101 gives 0.
int EdgeGestureKeys(int action, int windows, unsigned keys[3]) {
    if (action == 100) {
        if (windows >= WINDOWS_11) {
            keys[0] = VK_LWIN, keys[1] = 'W';
            return 2;
        }
        if (windows >= WINDOWS_10) {
            keys[0] = VK_LWIN, keys[1] = VK_TAB;
            return 2;
        }
        keys[0] = VK_LCONTROL, keys[1] = VK_LWIN, keys[2] = VK_TAB;
        return 3;
    }
    if (action == 101) {
        keys[0] = VK_LWIN;
        keys[1] = windows >= WINDOWS_11 ? 'N' : (windows >= WINDOWS_10 ? 'A' : 'C');
        return 2;
    }
    return 0;
}

// Starts from the selected list or the sub-action, then lets open popups and finally the trigger
// override it. Pure logic over its inputs, so it can be run without windows. scope tells
// PerformFire how many of the target rules may still change the result.
int ChooseClickAction(const ActionChoiceInputs& in, RuleScope* scope) {
    // The magnifier flag is masked off first, so a sub-action is still recognised while the lens
    // is switched on. Any other flag set beside it makes the list action apply.
    int a = (in.uiFlags & ~UI_MAGNIFIER) == UI_SUBACTION ? in.subType : in.listAction;
    *scope = RULES_ALL;
    // Outside a normal instance the triggers' own actions are ignored. Only the selected action,
    // or 5 while the popups are open, gets through.
    if (!in.normalInstance) {
        if (in.popupShown) a = 5;
        *scope = RULES_PAUSE_ONLY;
        return a;
    }
    // While the popups are open every trigger means action 5. RULES_NONE makes PerformFire skip
    // the target rules, so nothing can correct it away.
    if (in.popupShown) {
        *scope = RULES_NONE;
        return 5;
    }
    bool overridden = true;
    int o = a;
    // The first matching cause wins, so an eye-close beats a mouth trigger in the same fire.
    // Controller action -6 becomes 0 over an own window and -1 elsewhere. The drag key gives 2
    // only when no button is held. Both navigation keys down with nothing held give 9, the first
    // alone 2, the second alone 6. With bit 0x1 already held and both keys down, the second still
    // gives 6.
    if (in.causes & INPUT_EYE_CLOSE)
        o = in.eyeAction;
    else if (in.causes & INPUT_CONTROLLER)
        o = in.controllerAction == -6 ? (in.ownProcess ? 0 : -1) : in.controllerAction;
    else if (in.voiceClick)
        o = in.voiceAction;
    else if (in.causes & INPUT_MOUTH)
        o = in.mouthAction;
    else if (in.causes & INPUT_EYEBROWS)
        o = in.eyebrowAction;
    else if (in.dragKeyDown && !in.heldMouseButtons)
        o = 2;
    else if (in.smartNavFirstDown && !(in.heldMouseButtons & 0x1))
        o = in.smartNavSecondDown && !(in.heldMouseButtons & 0x2) ? 9 : 2;
    else if (in.smartNavSecondDown && !(in.heldMouseButtons & 0x2))
        o = 6;
    else
        overridden = false;
    // -2 means the selected action. With the pointer hidden and not being moved, it takes the list
    // action, but 5 turns into 0: a list set to 5 yields 0. An explicit 5 from a trigger is
    // changed in the same way. A plain dwell does not pass through here, so its 5 is kept.
    if (overridden) {
        if (o == -2) {
            if (!in.pointerVisible && !in.movePointer) o = in.listAction == 5 ? 0 : in.listAction;
            else o = a;
        } else if (o == 5 && !in.pointerVisible && !in.movePointer) {
            o = 0;
        }
        a = o;
    }
    // These two are carried out as the trigger's own press in PerformClickAction rather than as a
    // click at the point, so they meet just the pause and hidden-pointer rules.
    if (a == -3 || a == -4) *scope = RULES_PAUSE_ONLY;
    return a;
}

// The tests run from special to general and the first match decides, so their order is part of the
// result. An element of class Start gives 3000 although it is foreign, because it is tested before
// the foreign case's 1000. Action 5 gives 500 with the popups shown, but 1000 over a foreign
// window without them.
Lockout ComputeLockout(const LockoutInputs& in) {
    const int a = in.action;
    if (a == -1) return {0, false, false};
    if (a == 10 || a == 11 || a == 12 || (a == 5 && in.popupShown)) return {500, false, false};
    if (in.className && wcscmp(in.className, L"Start") == 0) return {3000, true, false};
    if (in.kind == UIA_TabItemControlTypeId && in.dwellOn && (a == 0 || a == 1 || a == 4 || a == 8))
        return {0, false, true};
    if (in.foreign) return {1000, false, false};
    // Tested before the button ids, so with the help cursor even the click buttons, which
    // otherwise give 0, get 2000.
    if (in.helpCursorOverOwn) return {2000, true, false};
    const int id = in.mainChildId;
    if (id == IDC_CLICK_BUTTON || id == IDC_SUBACTION_BUTTON || (id >= IDC_CLICK_BUTTON_2 && id <= IDC_CLICK_BUTTON_4))
        return {0, false, false};
    if (id == IDC_KEYBOARD_BUTTON) return {2000, true, false};
    if (in.settingsFirstPage) return {0, false, false};
    return {1000, false, false};
}

// SendMessageW waits for the window's thread. If that thread wanted the injection lock while this
// one held it, both would wait forever, so the lock is given up for the call. lockHeld must be
// true exactly when the caller owns the lock. Whatever the lock guards may have changed on return.
LRESULT SendToUiFromEngine(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool lockHeld) {
    if (!window) return 0;
    if (lockHeld) ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    LRESULT result = SendMessageW(window, message, wParam, lParam);
    if (lockHeld) AcquireSRWLockExclusive(&g_InputInjectionMutex);
    return result;
}

// Walks upward in the z-order from the window. Meeting the reference on the way means it lies
// above, so the answer is false; reaching the top without it means true. A minimised main window
// covers nothing, hence true at once.
bool IsAboveOwnWindows(HWND window) {
    if (g_MainWindow && IsIconic(g_MainWindow)) return true;
    HWND popup = g_MainButtonSlots[7].button ? GetAncestor(g_MainButtonSlots[7].button, GA_ROOT) : nullptr;
    // Without always-on-top, the window that carries the button of slot 7 is the reference. The
    // main window stands in when that slot has no button.
    HWND reference = !g_AlwaysOnTop && popup ? popup : g_MainWindow;
    if (!window || !reference || window == reference) return false;
    for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV))
        if (above == reference) return false;
    return true;
}

// Codes without a case, -1 among them, do nothing. The point p serves calls that need screen
// pixels, while x and y serve the injected input. Locks taken here are released before returning,
// which the later steps of PerformFire rely on, since the lens step takes the same lock.
void PerformClickAction(int a, const FireContext& fire, bool helpCursor, int* heldGazeButton) {
    const POINT p = fire.point;
    RECT area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
    }
    const int x = ToAbsolute(p.x, area.right - area.left);
    const int y = ToAbsolute(p.y, area.bottom - area.top);
    const bool sound = g_ClickSound != 0;
    // Holding Escape suppresses actions 5, 12, 100 and 101. The others go ahead regardless.
    const bool escape = KeyDown(VK_ESCAPE);
    switch (a) {
    case 0:
        // A child of the main window gets the click posted to it instead of injected. While the
        // help cursor is shown this branch is passed over.
        if (fire.window && fire.window != fire.root && fire.root == g_MainWindow && !helpCursor) {
            PostClickToWindow(p, fire.window, sound);
        } else if (fire.ownProcess && IsShortcutWindowButton(fire.root, fire.window) && fire.root != g_MovingWindow) {
            PostClickToWindow(p, fire.window, sound);
            // The index is copied once, so the range check and the array access use the same value
            // even if the global changes in between.
            int hovered = g_HoverButtonIndex;
            if (hovered >= 0 && hovered < kMainButtonSlotCount && IsPauseButton(&g_MainButtonSlots[hovered])) {
                PostMessageW(fire.window, WM_MOUSELEAVE, 0, 0);
                // A third of the dwell time: 900 ms gives a wait of 300 ms.
                Sleep(static_cast<DWORD>(fire.dwellTime / 3));
            }
        } else {
            ClickPrimary(x, y, sound);
        }
        break;
    case 1: DoubleClickPrimary(x, y, sound); break;
    // Actions 2, 6 and 9 are toggles: the first fire presses, the next releases whatever is held.
    // A drag begun with 2 can therefore be ended by 6. This is why EndDragBeforeAction lets these
    // three through untouched.
    case 2:
        if (g_HeldMouseButtons)
            ReleaseMouseButtonsAt(x, y, sound);
        else
            PressPrimary(x, y, sound);
        break;
    case 3: ClickSecondary(x, y, sound); break;
    case 4: TouchTap(p, x, y, sound); break;
    case 5:
        if (!escape) {
            // The lock is not recursive, so code reached from here must not take it again.
            AcquireSRWLockExclusive(&g_InputInjectionMutex);
            ShowClickTypePopups(p, sound);
            ReleaseSRWLockExclusive(&g_InputInjectionMutex);
        }
        break;
    case 6:
        if (g_HeldMouseButtons)
            ReleaseMouseButtonsAt(x, y, sound);
        else
            PressSecondary(x, y, sound);
        break;
    case 7: DoubleClickSecondary(x, y, sound); break;
    case 8: ClickBothButtons(x, y, sound); break;
    case 9:
        if (g_HeldMouseButtons)
            ReleaseMouseButtonsAt(x, y, sound);
        else
            PressBothButtons(x, y, sound);
        break;
    case 10:
        if (sound) PlayClickSound();
        // When the wheel does not follow the pointer, Windows sends it to the focused window, so
        // the target has to come to the front before the zoom.
        if (!g_WheelToWindowUnderPointer && fire.root && GetForegroundWindow() != fire.root)
            SetForegroundWindow(fire.root);
        CtrlWheelZoom(x, y, false);
        break;
    case 11: ZoomOutAtWindow(fire.root, x, y, sound); break;
    case 12:
        if (!escape) ZoomLensIn(StepMagnifierZoom, sound, fire.dwellTime);
        break;
    case 100:
    case 101:
        if (!escape) {
            if (sound) PlayClickSound();
            SendEdgeGesture(a);
        }
        break;
    case 102:
        // #32768 is the class of Windows menus. If a menu is open and it is not this program's own
        // loop, an ordinary secondary click is made instead of posting caption messages.
        if (!FindWindowW(L"#32768", nullptr) || g_InMenuLoop) {
            if (sound) PlayClickSound();
            HWND target = fire.ownProcess && IsShortcutWindowButton(fire.root, fire.window) ? fire.root : fire.window;
            POINT client = p;
            // Non-client mouse messages carry screen coordinates, so the point goes in
            // unconverted. The WORD casts keep the low 16 bits, which the receiver reads as
            // signed: -10 on a monitor left of the primary travels as 0xFFF6 and comes back as
            // -10.
            const LPARAM position = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
            AcquireSRWLockExclusive(&g_InputInjectionMutex);
            if (g_InMenuLoop) {
                PostMessageW(target, WM_NCRBUTTONDOWN, HTCAPTION, position);
                Sleep(100);
            }
            PostMessageW(target, WM_NCRBUTTONUP, HTCAPTION, position);
            ReleaseSRWLockExclusive(&g_InputInjectionMutex);
        } else {
            ClickSecondary(x, y, sound);
        }
        break;
    case 103: PressHoveredGazeButton(fire.window, sound, heldGazeButton); break;
    case -3:
    case -4:
        // A negative latch marks an eye-close trigger, and adding 2 turns it into the record
        // index: -2 gives 0 and -1 gives 1. If no branch applies, neither a sound nor a press
        // follows.
        if (fire.latches->eyeClose < 0) {
            if (sound) PlayClickSound();
            PressEyeCloseAction(fire.latches->eyeClose + 2);
        } else if (fire.causes & INPUT_MOUTH) {
            if (sound) PlayClickSound();
            ApplyExpressionAction(0);
        } else if (fire.causes & INPUT_EYEBROWS) {
            if (sound) PlayClickSound();
            ApplyExpressionAction(1);
        }
        break;
    default: break;
    }
}

namespace {

// What the steps of a fire read once at its start.
struct FireFacts {
    bool normal;
    bool pointerVisible;
    int listAction;
    int windows;
    // Points into a buffer local to PerformFire and is set only after the action was chosen.
    // ActionChoiceInputsOf runs earlier and must not read it.
    const wchar_t* rootClass;
};

ActionChoiceInputs ActionChoiceInputsOf(const FireContext& fire, const FireFacts& facts) {
    const TriggerInputs& in = *fire.in;
    ActionChoiceInputs choice = {};
    choice.uiFlags = g_UiFlags;
    choice.subType = g_SubType;
    choice.listAction = facts.listAction;
    choice.normalInstance = facts.normal;
    choice.popupShown = fire.popupShown;
    choice.causes = fire.causes;
    choice.eyeAction = fire.latches->eyeClose < 0 ? GetEyeCloseActionType(fire.latches->eyeClose + 2) : -2;
    choice.controllerAction = in.controllerAction;
    choice.ownProcess = fire.ownProcess;
    choice.voiceClick = (fire.causes & INPUT_MICROPHONE) && g_SpeechRecognition;
    // The voice command is asked for only when speech caused this fire. Otherwise the -1 is never
    // looked at, because voiceClick is false.
    choice.voiceAction = choice.voiceClick ? TakeVoiceClickCommand() : -1;
    choice.mouthAction = in.mouthRecordAction;
    choice.eyebrowAction = in.eyebrowRecordAction;
    choice.dragKeyDown = in.dragKeyDown;
    choice.smartNavFirstDown = in.smartNavFirstDown;
    choice.smartNavSecondDown = in.smartNavSecondDown;
    choice.heldMouseButtons = in.heldMouseButtons;
    choice.pointerVisible = facts.pointerVisible;
    choice.movePointer = g_MovePointer != 0;
    return choice;
}

// The monitor of the target window; the screen on a single monitor.
RECT MonitorAreaOf(HWND root) {
    // The monitor is chosen by the window, not by the point as in PerformClickAction: a window
    // across two monitors gets the one it overlaps most. If the query fails, the screen rectangle
    // remains.
    RECT area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(root, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
    }
    return area;
}

// A missing value counts as centred. The registry is read at each call, so a changed taskbar
// setting takes effect at the next fire.
bool IsTaskbarCentred() {
    DWORD al = 1, size = sizeof(al);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                     L"TaskbarAl", RRF_RT_REG_DWORD, nullptr, &al, &size) != ERROR_SUCCESS)
        al = 1;
    return al != 0;
}

// What the rules ask of another program's window: the shell's and the
// keyboards' windows. The automation ids are written into the buffers given.
void ReadForeignWindowRuleInputs(TargetRuleInputs& rules, const FireContext& fire, const wchar_t* rootClass,
                                 int windows, wchar_t panel[260], wchar_t own[260], wchar_t parent[260]) {
    rules.aboveOwnWindows = IsAboveOwnWindows(fire.root);
    rules.fullScreenShellWindow = IsFullScreenShellWindow(fire.root, rootClass);
    rules.touchKeyboardChild = windows >= WINDOWS_10 && wcscmp(rootClass, L"ApplicationFrameWindow") == 0 &&
                               HasChildTitled(fire.root, L"Microsoft Text Input Application");
    // The registry is read only for the on-screen keyboard's own window; every other window gets
    // 1.
    rules.oskMode = wcscmp(rootClass, L"OSKMainClass") == 0 ? ReadOskMode() : 1;
    // The cheap comparisons come first, so the search for the keyboard window runs only for a root
    // whose class already fits.
    rules.gazeSelectionKeyboard = g_TrackerKind < 256 && wcsstr(rootClass, L"GazeSelection.exe") &&
                                  fire.root == FindGazeSelectionKeyboard() && IsEyeAssistGazeActivationOn();
    // Climbing the automation tree is costly, so the ids are read only when the root is a touch
    // keyboard of the running Windows generation.
    if (rules.touchKeyboardChild || (windows < WINDOWS_10 && wcscmp(rootClass, L"IPTip_Main_Window") == 0)) {
        rules.panelFound = ReadTouchKeyboardIds(fire, windows >= WINDOWS_10, panel, parent);
        ReadCachedText(fire.element->element, UIA_AutomationIdPropertyId, own);
    }
}

// What the rules ask of the program's own window under the point: where on
// it the point is and which of its buttons.
void ReadOwnWindowRuleInputs(TargetRuleInputs& rules, const FireContext& fire) {
    DWORD_PTR hit = HTCLIENT;
    // The wait is limited to 100 ms and given up early for a hung window, so a busy interface
    // cannot stall the watcher. hit starts as HTCLIENT for the case that no answer arrives.
    SendMessageTimeoutW(fire.window, WM_NCHITTEST, 0, MAKELPARAM(fire.point.x, fire.point.y), SMTO_ABORTIFHUNG, 100,
                        &hit);
    rules.ncHitTest = static_cast<LRESULT>(hit);
    MainButtonSlot* slot = FindOwnButtonAt(fire.root, fire.window, false);
    // The pointer difference is the slot's index, which holds because the slot lies in
    // g_MainButtonSlots. -1 stands for no button.
    rules.buttonSlot = slot ? static_cast<int>(slot - g_MainButtonSlots) : -1;
    int hovered = g_HoverButtonIndex;
    rules.hoveredPressesOnGaze = hovered >= 0 && hovered < kMainButtonSlotCount &&
                                 g_MainButtonSlots[hovered].shortcut &&
                                 IsGazePressShortcut(g_MainButtonSlots[hovered].shortcut);
}

// The chosen action corrected by the rules of the target under the point.
int ApplyTargetRulesToAction(int a, RuleScope scope, const FireContext& fire, const ActionChoiceInputs& choice,
                             const FireFacts& facts, int heldGazeButton) {
    const TriggerInputs& in = *fire.in;
    const ElementUnderPoint& element = *fire.element;
    // Zeroed first, because the foreign and own-window readers each fill only their part and the
    // other fields must hold defined values.
    TargetRuleInputs rules = {};
    rules.action = a;
    rules.point = fire.point;
    rules.kind = element.kind;
    rules.className = element.className;
    rules.rootClass = facts.rootClass;
    rules.elementRect = g_TargetElementRect;
    rules.monitorArea = MonitorAreaOf(fire.root);
    rules.screen = RECT{g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    rules.windows = facts.windows;
    rules.rtl = g_RtlLayout;
    rules.taskbarCentred = IsTaskbarCentred();
    rules.normalInstance = facts.normal;
    rules.popupShown = fire.popupShown;
    rules.pointerVisible = facts.pointerVisible;
    rules.ownProcess = fire.ownProcess;
    rules.own = fire.ownProcess ? OwnKindOf(fire.root) : OWN_NONE;
    // Set after OwnKindOf, which knows nothing of shortcut windows and would leave them as
    // OWN_OTHER.
    if (fire.ownProcess && IsShortcutWindowButton(fire.root, fire.window)) rules.own = OWN_SHORTCUT_WINDOW;
    rules.windowIsMain = fire.window && fire.window == g_MainWindow;
    rules.shortcutWindowButton = fire.ownProcess && IsShortcutWindowButton(fire.root, fire.window);
    rules.heldMouseButtons = g_HeldMouseButtons;
    rules.listAction = facts.listAction;
    rules.clickListSelected = IsClickListActive();
    // The rules keep only pointers to these buffers, so they have to live in this function until
    // ApplyTargetRules has returned.
    wchar_t panel[260] = L"", own[260] = L"", parent[260] = L"";
    if (!fire.ownProcess && scope == RULES_ALL)
        ReadForeignWindowRuleInputs(rules, fire, facts.rootClass, facts.windows, panel, own, parent);
    rules.panelId = panel;
    rules.ownAutomationId = own;
    rules.parentAutomationId = parent;
    if (fire.ownProcess && fire.window) ReadOwnWindowRuleInputs(rules, fire);
    rules.heldGazeButton = heldGazeButton;
    rules.frameInset = g_FrameInset;
    rules.rootIsMovingWindow = fire.root && fire.root == g_MovingWindow;
    rules.mouseOnlyPause = in.mouseOnlyPause;
    rules.hoverButtonIndex = g_HoverButtonIndex;
    // True for the triggers that can bring their own action in ChooseClickAction, and false for a
    // plain dwell.
    rules.hiddenExempt = (fire.causes & (INPUT_EYE_CLOSE | INPUT_CONTROLLER | INPUT_MOUTH | INPUT_EYEBROWS)) ||
                         choice.voiceClick || (in.dragKeyDown && !in.heldMouseButtons) || in.smartNavFirstDown ||
                         in.smartNavSecondDown;
    rules.gestureMicOrMovePointer = (fire.causes & INPUT_HEAD_GESTURES) || fire.in->headGestureOn ||
                                    ((fire.causes & INPUT_MICROPHONE) && !g_SpeechRecognition) || g_MovePointer != 0;
    rules.movePointer = g_MovePointer != 0;
    // State 12 is the lens at rest: ZoomLensIn moves it from 12 to 13 and ZoomLensOutAfterAction
    // back to 12.
    rules.magnifierIdle = (g_UiFlags & UI_MAGNIFIER) && g_MagnifierState == 12;
    rules.eyeAssistFullScreen = wcsstr(facts.rootClass, L"TobiiDynavox.EyeAssist.Smorgasbord.exe") &&
                                IsFullScreenAppInFront();
    // Key and controller actions, and every action outside a normal
    // instance, meet only the pause and hidden-pointer rules.
    if (scope == RULES_PAUSE_ONLY) rules.normalInstance = false;
    return ApplyTargetRules(rules);
}

// A drag in progress ends before any action but a drag or the lens. Returns
// the action, -1 when ending the drag of a moved window was the action.
int EndDragBeforeAction(int a, const FireContext& fire) {
    // Actions 2, 6 and 9 end the drag themselves, and 12 zooms while the drag goes on. Everything
    // else releases first, even -1, so a fire without an action still ends the drag.
    if (!g_HeldMouseButtons || a == 2 || a == 6 || a == 9 || a == 12) return a;
    RECT area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    int x = ToAbsolute(fire.point.x, area.right - area.left);
    int y = ToAbsolute(fire.point.y, area.bottom - area.top);
    // Dropping a moved window is the whole action: the release makes the click sound, and -1 keeps
    // a further click from landing on the window just dropped.
    if (fire.root && fire.root == g_MovingWindow) {
        ReleaseMouseButtonsAt(x, y, g_ClickSound != 0);
        return -1;
    }
    // Silent, because the action that follows makes its own sound.
    ReleaseMouseButtonsAt(x, y, false);
    return a;
}

// CHANGE_TO_NO_CLICK: the flag of the eye-close record or of dwelling.
void ChangeToNoClickAfterAction(int a, const FireContext& fire, const FireFacts& facts) {
    bool flag = false;
    if (fire.causes & INPUT_EYE_CLOSE) {
        int eye = fire.latches->eyeClose + 2;
        // Only an eye-close record set to -2, the selected action, may reset the selection. One
        // with its own action leaves the list alone.
        if (eye >= 0 && eye <= 1 && GetEyeCloseActionType(eye) == -2) flag = g_EyeCloseActions[eye].changeToNoClick != 0;
    } else if (fire.causes == INPUT_DWELL && !fire.in->smartNavSecondDown) {
        flag = g_ChangeToNoClick != 0;
    }
    const bool subSelected = (g_UiFlags & ~UI_MAGNIFIER) == UI_SUBACTION;
    // Runs after the action and looks at the state it left. A press that began a drag keeps the
    // button held, so the reset waits for the release. Action 5 that has just opened the popups
    // does not count, but the later fire with popupShown does. The keyboards are excluded, or the
    // click type would be lost after each typed key.
    if (a >= 0 && a <= 11 && facts.normal && flag && (facts.pointerVisible || g_MovePointer) && !g_HeldMouseButtons &&
        ((a != 5 && !fire.ownProcess) || fire.popupShown) && (subSelected || facts.listAction != -1) &&
        !IsTouchKeyboardRoot(fire.root, facts.rootClass, facts.windows) &&
        wcscmp(facts.rootClass, L"OSKMainClass") != 0 && !(fire.root && fire.root == FindGazeSelectionKeyboard())) {
        if (g_SimpleMode) {
            // The stop command is sent only while the program is not already stopped.
            if (!(g_PauseFlags & PAUSE_STOPPED)) SendToUiFromEngine(g_MainWindow, WM_COMMAND, IDM_STOP, 0, false);
        } else {
            SendToUiFromEngine(g_MainWindow, WM_COMMAND, IDM_NO_CLICK, 0, false);
        }
    }
}

// The lockout that delays the next dwell on the same target.
Lockout LockoutAfterAction(int a, const FireContext& fire, bool helpCursor) {
    const ElementUnderPoint& element = *fire.element;
    LockoutInputs lockout = {};
    lockout.action = a;
    lockout.popupShown = fire.popupShown;
    lockout.className = element.className;
    lockout.kind = element.kind;
    lockout.dwellOn = (g_InputMethod & INPUT_DWELL) != 0;
    lockout.foreign = !fire.ownProcess;
    lockout.helpCursorOverOwn = helpCursor;
    // For anything but a child of the main window the id stays 0, and ComputeLockout goes on to
    // its later cases.
    if (fire.window && fire.root == g_MainWindow && fire.window != fire.root)
        lockout.mainChildId = GetDlgCtrlID(fire.window);
    if (g_SettingsSheet && fire.root == g_SettingsSheet) {
        HWND firstPage = GetSettingsPageWindow(g_SettingsSheet, 0);
        // Only direct children of the first settings page count; the page itself and controls
        // nested deeper do not.
        lockout.settingsFirstPage = firstPage && GetParent(fire.window) == firstPage;
    }
    return ComputeLockout(lockout);
}

}  // namespace

// Carries one fire through in a fixed order: choose, correct by the target, end a drag, speak,
// act, then reset the click type, the lens and the hover. A dwell with list action 0 over a
// foreign window, left unchanged by the rules, clicks once and usually returns a lockout of 1000.
// heldGazeButton belongs to the caller and is -1 when nothing is held.
Lockout PerformFire(const FireContext& fire, int* heldGazeButton) {
    FireFacts facts = {};
    facts.normal = g_InstanceMode == INSTANCE_NORMAL;
    facts.pointerVisible = g_PointerVisible != 0;
    facts.listAction = SelectedListAction();
    facts.windows = CurrentWindowsGeneration();

    const ActionChoiceInputs choice = ActionChoiceInputsOf(fire, facts);
    RuleScope scope = RULES_ALL;
    int a = ChooseClickAction(choice, &scope);

    wchar_t rootClass[260] = L"";
    if (fire.root) RealGetWindowClassW(fire.root, rootClass, 260);
    facts.rootClass = rootClass;
    bool helpCursor = false;
    if (scope != RULES_NONE) {
        a = ApplyTargetRulesToAction(a, scope, fire, choice, facts, *heldGazeButton);
        // Looked at before the click, which may change the cursor. It is asked only for own
        // windows and stays false when the popups are open.
        helpCursor = fire.ownProcess && IsHelpCursorShown();
    }

    // Comes after the rules, which are given the held buttons as they were before this release.
    a = EndDragBeforeAction(a, fire);

    // Spoken before the action, since the click may close or change the target that is being
    // named.
    if (g_ClickVoice && (facts.pointerVisible || g_MovePointer || g_HoverButtonIndex >= 0) &&
        ((a >= 0 && a <= 9) || a == 103))
        SpeakTarget(fire, rootClass);
    PerformClickAction(a, fire, helpCursor, heldGazeButton);

    ChangeToNoClickAfterAction(a, fire, facts);

    ZoomLensOutAfterAction(StepMagnifierZoom, a, fire, *heldGazeButton);
    RestartHoverAfterAction(!facts.pointerVisible, fire.in->mouseOnlyPause, fire.point);

    return LockoutAfterAction(a, fire, helpCursor);
}

// Returns whether the step zoomed. The state moves to 13 only from 12; in any other state a
// further step leaves it as it is.
bool ZoomLensIn(MagnifierStepFn step, bool sound, int dwellTime) {
    bool zoomed = false;
    // No pointer move may fall between the step and the wait.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    if (step(false, sound)) {
        if (g_MagnifierState == 12) g_MagnifierState = 13;
        zoomed = true;
        // A third of the dwell time, 400 ms for 1200. The guard keeps a negative time from
        // becoming an enormous unsigned wait.
        Sleep(static_cast<DWORD>(dwellTime > 0 ? dwellTime / 3 : 0));
    }
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    return zoomed;
}

// Returns true only when the state went back from 13 to 12. The check for 13 comes after the step
// has run. It also runs for action -1, so a fire without a click returns the lens too.
bool ZoomLensOutAfterAction(MagnifierStepFn step, int action, const FireContext& fire, int heldGazeButton) {
    // The popups as the action left them, not as the pass found them: the
    // choose action has just opened them over the zoomed view, which stays
    // until the choice is taken from them.
    if (!(g_UiFlags & UI_MAGNIFIER) || action == 12 || g_ClickTypePopupShown || heldGazeButton >= 0) return false;
    const int dwellTime = fire.dwellTime;
    bool zoomedOut = false;
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    // The click lands on the magnified view first; the lens returns after.
    Sleep(static_cast<DWORD>(dwellTime > 0 ? dwellTime / 3 : 0));
    if (g_MagnifierState != 12 && step(true, false) && g_MagnifierState == 13) {
        g_MagnifierState = 12;
        zoomedOut = true;
    }
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    return zoomedOut;
}

void PressHoveredGazeButton(HWND window, bool sound, int* heldGazeButton) {
    // One button at a time: while one is held, further fires do nothing until
    // HeldGazeButtonOnNewElement lets go of it.
    if (*heldGazeButton >= 0) return;
    const int hovered = g_HoverButtonIndex;
    if (hovered < 0 || hovered >= kMainButtonSlotCount) return;
    MainButtonSlot& button = g_MainButtonSlots[hovered];
    const ShortcutSlot* slot = button.shortcut;
    if (!IsGazePressShortcut(slot)) return;
    // A separate window's button pressed by its own hover is already held.
    if (hovered >= SLOT_FIRST_SEPARATE && GetGazeButtonHeldState(hovered)) {
        *heldGazeButton = hovered;
        return;
    }
    if (sound) PlayClickSound();
    // BM_SETSTATE only makes the button look pressed and clicks nothing. It is posted, so the
    // watcher does not wait for the interface, and it is undone after 100 ms. That wait lies
    // outside the turn above it, so a tracker's thread is not kept waiting for it.
    if (window) PostMessageW(window, BM_SETSTATE, 1, 0);
    {
        // The press and its held mark in one turn: a lost tracker lets go of
        // the held buttons from its own thread, and a press it found not yet
        // marked would stay down with nothing to let it go.
        HeldOutputTurn turn;
        bool holds = PressGazeShortcutButton(hovered);
        if (!holds && button.active) {
            // Pressed already: one that lets go when the gaze leaves stays held;
            // any other is let go now and counts as held until the gaze leaves.
            const CustomShortcut* custom = GetCustomShortcutOfSlot(slot);
            holds = (custom && custom->releaseWhenLookAway) || ReleaseGazeShortcutButton(hovered);
        }
        // If neither the press nor the release reports success, nothing is marked and the next
        // fire may try again.
        if (holds) {
            *heldGazeButton = hovered;
            SetGazeButtonHeldState(hovered, 1);
        }
    }
    Sleep(100);
    if (window) PostMessageW(window, BM_SETSTATE, 0, 0);
}

// Called with the button held so far and the one hovered now. The held one stays if it is the
// hovered one or lies in its chain of overlapping buttons. The result concerns the hovered button:
// its index if it is a gaze-press button marked as held, else -1.
int HeldGazeButtonOnNewElement(int held, int hovered, POINT point) {
    if (held >= 0 && held < kMainButtonSlotCount) {
        bool stays = false;
        MainButtonSlot* slot = hovered >= 0 && hovered < kMainButtonSlotCount ? &g_MainButtonSlots[hovered] : nullptr;
        // The count limits the walk, so a chain that led back to itself would still end.
        for (int n = 0; slot && n < kMainButtonSlotCount && !stays; ++n) {
            stays = slot == &g_MainButtonSlots[held];
            slot = NextOverlappingShortcutButton(slot, &point);
        }
        if (!stays) {
            const CustomShortcut* custom = GetCustomShortcutOfSlot(g_MainButtonSlots[held].shortcut);
            if (custom && custom->releaseWhenLookAway) ReleaseGazeShortcutButton(held);
            // The mark is cleared even when nothing is released here: a button already let go at
            // its press was marked only until the gaze left it.
            SetGazeButtonHeldState(held, 0);
        }
    }
    if (hovered < 0 || hovered >= kMainButtonSlotCount) return -1;
    return IsGazePressShortcut(g_MainButtonSlots[hovered].shortcut) && GetGazeButtonHeldState(hovered) ? hovered : -1;
}

// Works from the held marks alone and does not touch the watcher's own index.
// HeldGazeButtonOnNewElement later sees the cleared marks and no longer reports such a button.
void ReleaseAllGazeHeldButtons() {
    // In the watcher's turn for its presses: this runs on a tracker's thread
    // too, and each held mark is looked at, let go and cleared before a
    // press can come between, or a second sweep let go of it again.
    HeldOutputTurn turn;
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        // Slots 31 up to the one before SLOT_FIRST_SEPARATE are passed over; the sweep resumes
        // with the separate windows' buttons.
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        if (!GetGazeButtonHeldState(i)) continue;
        ReleaseGazeShortcutButton(i);
        SetGazeButtonHeldState(i, 0);
    }
}

// Acts only while the pointer is hidden or just the mouse is paused. A slot that is already hot,
// or has no button window, is left alone, so a running hover is not started twice.
void RestartHoverAfterAction(bool pointerHidden, bool mouseOnlyPause, POINT point) {
    if (!pointerHidden && !mouseOnlyPause) return;
    const int hovered = g_HoverButtonIndex;
    if (hovered < 0 || hovered >= kMainButtonSlotCount) return;
    MainButtonSlot* slot = &g_MainButtonSlots[hovered];
    if (slot->hot || !slot->button) return;
    StartButtonHover(GetAncestor(slot->button, GA_ROOT), slot);
    TrackShortcutWindowHover(slot, &point);
}
