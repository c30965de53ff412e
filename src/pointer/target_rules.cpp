// Target rules: the chosen action corrected for the target under the point.
// The program's own buttons are pressed by posting, captions open the system
// menu, the screen edges become Windows' edge gestures, the on-screen and
// touch keyboards only get clicks, and while the pointer is hidden only some
// places accept a click. The rules are a pure function of what the watcher
// read at the fire, so that every row can be tried without those windows.
#include "pointer/watcher_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include <cwchar>

namespace {

// A null string matches nothing in these three helpers, so the rules can test a name without
// checking for null first.
bool Equal(const wchar_t* a, const wchar_t* b) { return a && wcscmp(a, b) == 0; }
bool Begins(const wchar_t* a, const wchar_t* prefix) { return a && wcsncmp(a, prefix, wcslen(prefix)) == 0; }
bool Contains(const wchar_t* a, const wchar_t* part) { return a && wcsstr(a, part) != nullptr; }

// Shared edges count as covered: a rectangle equal to the area passes, one a pixel short on any
// side does not.
bool CoversArea(const RECT& rect, const RECT& area) {
    return rect.left <= area.left && rect.top <= area.top && rect.right >= area.right && rect.bottom >= area.bottom;
}

// The touch keyboard: its keys are clicked, a few may double-click or drag.
int TouchKeyboardRules(const TargetRuleInputs& in, bool win10Form) {
    // The first step settles a base action: 2 while a mouse button is held, 4 left as it is, and
    // otherwise 0 unless the element's kind lets a 2 stand. The panel and key names below can only
    // raise that base.
    int a = in.action;
    const bool held = in.heldMouseButtons != 0;
    if (win10Form) {
        if (held)
            a = 2;
        else if (a == 2 && in.kind == UIA_WindowControlTypeId)
            a = 2;
        else if (a != 4)
            a = 0;
    } else {
        if (held)
            a = 2;
        else if (a == 2 && in.kind != UIA_ButtonControlTypeId)
            a = 2;
        else if (a != 4)
            a = 0;
        // Before Windows 8 the base action is final and the panel names are not looked at.
        if (in.windows < WINDOWS_8) return a;
    }
    if (!in.panelFound) return a;
    const wchar_t* k = in.panelId;
    bool listActionFits = in.clickListSelected && (in.listAction == 1 || in.listAction == 2);
    bool keyboardNamed = false;
    if (win10Form) {
        if (Equal(k, L"Handwriting_Text_Input_Canvas")) {
            if (in.kind == UIA_PaneControlTypeId && Equal(in.ownAutomationId, L"TEMPLATE_PART_HandwritingCanvas"))
                a = 2;
            return a;
        }
        // This panel goes on to the key test even when listActionFits is false; the other panels
        // stop there with the base action.
        if (Equal(k, L"Keyboard"))
            keyboardNamed = true;
        else if (Equal(k, L"Keyboard_Classic") || !listActionFits)
            return a;
    } else {
        if (Equal(k, L"HandwritingInkBox")) return 2;
        if (!Begins(k, L"Keyboard_") || Equal(k, L"Keyboard_Classic") || !listActionFits) return a;
    }
    // A button is known by its own id. In the Windows 10 form the point may also rest on the text
    // inside a key, and then the parent's id names the key.
    const wchar_t* key = nullptr;
    if (in.kind == UIA_ButtonControlTypeId)
        key = in.ownAutomationId;
    else if (win10Form && in.kind == UIA_TextControlTypeId)
        key = in.parentAutomationId;
    if (!key) return a;
    // The prefix has 7 characters, so a length of at least 8 demands something after it: "Button_"
    // alone does not match, "Button_A" does.
    if ((in.clickListSelected || keyboardNamed) && in.listAction == 2 && wcslen(key) >= 8 && Begins(key, L"Button_"))
        a = 2;
    if (in.clickListSelected && in.listAction == 1 &&
        (Equal(key, L"39") || Equal(key, L"switchShift") || Equal(key, L"switchRightShift")))
        a = 1;
    return a;
}

// The first matching rule wins, so the order matters. The edge strips and the rules that force 0
// or 2 stand before the test for -1, and so they replace even a -1.
int ForeignWindowRules(const TargetRuleInputs& in) {
    const int a = in.action;
    const int t = in.kind;
    // The result follows the reading direction, not the side alone: the left strip gives 100, or
    // 101 in a right-to-left layout, and the right strip the reverse.
    if (IsInEdgeStrip(in.point, in.screen, true) &&
        IsEdgeGestureAvailableFor(0, in.windows, in.rtl, in.taskbarCentred))
        return in.rtl ? 101 : 100;
    if (IsInEdgeStrip(in.point, in.screen, false) &&
        IsEdgeGestureAvailableFor(2, in.windows, in.rtl, in.taskbarCentred))
        return in.rtl ? 100 : 101;
    if ((t == UIA_ButtonControlTypeId || t == UIA_RadioButtonControlTypeId) &&
        Contains(in.rootClass, L"Tobii.EyeX.Interaction.TestEyeTracking.exe"))
        return 0;
    // The class names count only while the element covers the whole monitor area; a smaller
    // element of the same class falls through to the later rules.
    if (CoversArea(in.elementRect, in.monitorArea) &&
        (Begins(in.className, L"Microsoft-Windows-SnipperCaptureForm") ||
         Begins(in.className, L"ScreenClippingControl") || Equal(in.className, L"InkCanvas")))
        return 2;
    if (Equal(in.rootClass, L"LockAppContainer") || Equal(in.className, L"LockAppContainer")) return 0;
    if ((Equal(in.rootClass, L"MultitaskingViewFrame") || Equal(in.rootClass, L"XamlExplorerHostIslandWindow") ||
         in.fullScreenShellWindow || (in.windows < WINDOWS_8 && Equal(in.rootClass, L"Flip3D"))) &&
        in.aboveOwnWindows)
        return 0;
    if (a == 6 && !in.heldMouseButtons && (t == UIA_MenuControlTypeId || t == UIA_MenuItemControlTypeId)) return 0;
    if (a == -1) return -1;
    if (a == 5 && in.heldMouseButtons) return 2;
    if (in.windows < WINDOWS_8 && a == 0 && t == UIA_MenuItemControlTypeId && Equal(in.className, L"Button") &&
        Equal(in.rootClass, L"DV2ControlHost"))
        return -1;
    // The root class is not enough here, as other apps' windows share this frame class; the touch
    // keyboard must also have been found as its child.
    if (in.windows >= WINDOWS_10 && Equal(in.rootClass, L"ApplicationFrameWindow") && in.touchKeyboardChild)
        return TouchKeyboardRules(in, true);
    if (in.windows < WINDOWS_10 && Equal(in.rootClass, L"IPTip_Main_Window")) return TouchKeyboardRules(in, false);
    if (t == UIA_ButtonControlTypeId && Equal(in.rootClass, L"OSKMainClass")) {
        if (in.oskMode == 2) return -1;
        return a == 4 ? 4 : 0;
    }
    if (in.gazeSelectionKeyboard) return -1;
    if (a == 5 && in.aboveOwnWindows) return 0;
    return a;
}

int OwnWindowRules(const TargetRuleInputs& in) {
    const int a = in.action;
    const int t = in.kind;
    const bool sheet = in.own == OWN_SETTINGS_SHEET;
    // The 0 stands for any button that is in neither the shortcut window, the settings sheet nor
    // the main window.
    int r = 0;
    if (t == UIA_ButtonControlTypeId) {
        if (in.shortcutWindowButton) {
            if (a == 2)
                r = 2;
            else if (in.ncHitTest != HTCLIENT)
                r = -1;
            else if (in.heldGazeButton >= 0)
                r = in.heldGazeButton == in.buttonSlot && in.buttonSlot >= 34 && in.buttonSlot <= 133 ? -1 : 0;
            else
                r = in.hoveredPressesOnGaze ? 103 : 0;
        } else if (sheet) {
            if (a == 3 && Equal(in.className, L"SysListView32"))
                r = 3;
            else
                r = a == 4 ? 4 : 0;
        } else if (in.own == OWN_MAIN) {
            if (in.heldGazeButton >= 0)
                r = in.heldGazeButton == in.buttonSlot && in.buttonSlot >= 11 && in.buttonSlot <= 30 ? -1 : 0;
            else
                r = in.hoveredPressesOnGaze ? 103 : 0;
        }
    } else if (t == UIA_MenuItemControlTypeId) {
        r = in.windowIsMain ? 102 : 0;
    } else if (t == UIA_WindowControlTypeId) {
        const RECT& e = in.elementRect;
        const int inset = in.frameInset;
        // The hit-test codes from HTLEFT to HTBOTTOMRIGHT are consecutive and cover the sizing
        // borders and corners. This test must come first, or a 2 on the top border could become
        // 102 below.
        if (a == 2 && in.ncHitTest >= HTLEFT && in.ncHitTest <= HTBOTTOMRIGHT)
            r = 2;
        else if (in.windowIsMain && in.point.x >= e.left + inset && in.point.x <= e.right - inset - 1 &&
                 in.point.y <= e.bottom - inset - 1)
            r = 102;
        else
            r = sheet && a == 4 ? 4 : 0;
    } else if (t == UIA_TitleBarControlTypeId) {
        r = a == 2 ? 2 : (in.windowIsMain ? 102 : 3);
    } else if (!sheet) {
        r = a == 2 && t == UIA_ThumbControlTypeId ? 2 : 0;
    } else if (a == 4) {
        r = 4;
    } else {
        r = a == 2 && (t == UIA_ThumbControlTypeId || Equal(in.className, L"SysListView32")) ? 2 : 0;
    }
    // Done last so that it catches 3 and 102 from whichever branch set them.
    if (in.rootIsMovingWindow && (r == 3 || r == 102)) r = 0;
    return r;
}

}  // namespace

// The strip is 100 pixels wide, mostly outside the screen, and only in the middle third of the
// height. On a 1920 by 1080 screen at the origin, y runs from 361 to 719, and x from -99 to 0 on
// the left or 1919 to 2018 on the right.
bool IsInEdgeStrip(POINT point, const RECT& screen, bool left) {
    const int width = screen.right - screen.left;
    const int height = screen.bottom - screen.top;
    if (!(point.y > screen.top + height / 3 && point.y < screen.top + 2 * height / 3)) return false;
    if (left) return point.x > screen.left - 100 && point.x <= screen.left;
    return point.x >= screen.left + width - 1 && point.x < screen.left + width + 99;
}

// Edge 0 is the left and 2 the right; other edges have no gesture. The side opposite the taskbar's
// needs Windows 8 or later, while the taskbar's side has no lower limit.
bool IsEdgeGestureAvailableFor(int edge, int windows, bool rtl, bool taskbarCentred) {
    if (edge != 0 && edge != 2) return false;
    // The taskbar's side: on Windows 11 its widgets open from there only
    // while the taskbar is centred.
    const bool taskbarSide = rtl ? edge == 2 : edge == 0;
    if (taskbarSide) return windows < WINDOWS_11 || taskbarCentred;
    return windows >= WINDOWS_8;
}

int CurrentWindowsGeneration() {
    static int cached = 0;
    if (cached) return cached;
    // The larger of the two major versions is used, since either source may report less than the
    // real one. The version number holds the major above the low byte and the minor in it, so 6.2
    // is 0x0602 and counts as Windows 8.
    int major = ReadWindowsVersionValue(L"CurrentMajorVersionNumber");
    const DWORD version = GetWindowsVersionNumber();
    if (static_cast<int>(version >> 8) > major) major = static_cast<int>(version >> 8);
    int result = WINDOWS_7;
    if (major >= 10)
        result = IsWindows11() ? WINDOWS_11 : WINDOWS_10;
    else if (major > 6 || (major == 6 && (version & 0xFF) >= 2))
        result = WINDOWS_8;
    cached = result;
    return result;
}

bool IsEdgeGestureAvailable(int edge) {
    // A missing or unreadable setting counts as centred, which is the Windows 11 default.
    bool centred = true;
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                     L"TaskbarAl", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
        centred = value != 0;
    return IsEdgeGestureAvailableFor(edge, CurrentWindowsGeneration(), g_RtlLayout, centred);
}

// The stages run in order: window rules, popup, pause, hidden pointer, magnifier. A later stage
// can replace what an earlier one chose.
int ApplyTargetRules(const TargetRuleInputs& in) {
    int a = in.action;
    const bool ownButton = in.ownProcess && in.kind == UIA_ButtonControlTypeId;
    // The program's own buttons get their rules even while the pointer is hidden, and the
    // hidden-pointer stage skips them too, so that result stands.
    if (a != -3 && a != -4 && in.normalInstance && !in.popupShown && (in.pointerVisible || ownButton))
        a = in.ownProcess ? OwnWindowRules(in) : ForeignWindowRules(in);
    if (in.popupShown) return a;

    // Pause and hidden-pointer rules.
    if (in.mouseOnlyPause && a != -3 && a != -4 && (!in.ownProcess || in.hoverButtonIndex == -1)) return -1;
    // Here listAction takes the place of the action instead of correcting it. A non-button element
    // of the program itself keeps its action unless gestureMicOrMovePointer is set.
    if (!in.pointerVisible && !ownButton && !in.hiddenExempt) {
        if (in.gestureMicOrMovePointer) {
            a = in.listAction;
            if (a == 5 && !in.movePointer) a = 0;
        } else if (!in.ownProcess) {
            // Only the central tenth of the element accepts a click.
            const RECT& e = in.elementRect;
            // For an element from x 0 to 200, the margin is 90 on each side, so x from 90 to 110
            // is accepted. Doubles keep the margins of small elements from being rounded.
            const double w = e.right - e.left, h = e.bottom - e.top;
            const double x = in.point.x, y = in.point.y;
            if (e.left + 0.45 * w <= x && x <= e.right - 0.45 * w && e.top + 0.45 * h <= y && y <= e.bottom - 0.45 * h)
                a = in.listAction == 5 ? 0 : in.listAction;
            else
                a = -1;
        }
    }
    // This last rule overrides whatever was chosen, a -1 included; only the two windows named here
    // are exempt.
    if (in.pointerVisible && in.magnifierIdle &&
        !(in.kind == UIA_WindowControlTypeId && Contains(in.rootClass, L"Tobii.EyeX.Interaction.TestEyeTracking.exe")) &&
        !((in.kind == UIA_ImageControlTypeId || in.kind == UIA_CustomControlTypeId) &&
          Contains(in.rootClass, L"TobiiDynavox.EyeAssist.Smorgasbord.exe") && in.eyeAssistFullScreen))
        a = 12;
    return a;
}
