// The injection primitives: every mouse button, wheel, touch contact and key
// stroke the program synthesises. Mouse, wheel and touch injection is
// serialised by g_InputInjectionMutex so that no pointer move of the hand-over
// falls between a button's down and up event.
#include "pointer/pointer.h"
#include "pointer/cursors_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"

// Turns logical primary and secondary buttons, wheel steps, touch contacts and keys into synthetic
// Windows input. A click or press is refused while the user holds a matching physical button;
// otherwise the swap setting maps it to event flags and it is injected with the program's
// signature as extra information. Clicks keep the injection lock from the down to the up event,
// while a drag takes it briefly for the press and again for the release, with the held-button mask
// linking the two. An SRW lock cannot be taken twice by one thread, so a caller already holding it
// must choose the unlocked variants.
SRWLOCK g_InputInjectionMutex = SRWLOCK_INIT;
// Bit 0x1 stands for the logical primary button and 0x2 for the secondary, both before the swap.
// PressButtons adds bits; ReleaseMouseButtons turns them into up events and clears the mask.
volatile uint32_t g_HeldMouseButtons = 0;

namespace {

constexpr DWORD kButtonHoldMs = 100;

// Holds the injection lock for a scope when asked to.
class InjectionLock {
public:
    explicit InjectionLock(bool take) : taken_(take) {
        if (taken_) AcquireSRWLockExclusive(&g_InputInjectionMutex);
    }
    ~InjectionLock() {
        if (taken_) ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    }
    InjectionLock(const InjectionLock&) = delete;
    InjectionLock& operator=(const InjectionLock&) = delete;

private:
    // Remembered so that the destructor releases only a lock this object took. A copy would
    // release it a second time, hence the deleted copy operations.
    bool taken_;
};

// The top bit tells whether the key is down now; masking drops the low bit, which reports an
// earlier press.
bool KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Logical buttons to the system's buttons, through the user's swap.
bool InjectsLeft(bool primary, bool secondary) { return g_SwapButtons ? secondary : primary; }
// With the swap on, a primary-only request gives left false and right true, so the right button is
// injected. A request for both buttons gives both either way.
bool InjectsRight(bool primary, bool secondary) { return g_SwapButtons ? primary : secondary; }

DWORD DownFlags(bool primary, bool secondary) {
    return (InjectsLeft(primary, secondary) ? MOUSEEVENTF_LEFTDOWN : 0) |
           (InjectsRight(primary, secondary) ? MOUSEEVENTF_RIGHTDOWN : 0);
}
DWORD UpFlags(bool primary, bool secondary) {
    return (InjectsLeft(primary, secondary) ? MOUSEEVENTF_LEFTUP : 0) |
           (InjectsRight(primary, secondary) ? MOUSEEVENTF_RIGHTUP : 0);
}

// True when a physical button that the primitive would inject is held: an
// injected click would then fight the user's own button.
bool PhysicalButtonHeld(bool primary, bool secondary) {
    // With bit 0x2 of g_PauseWhen set and g_ClickJoy off, the physical buttons are not consulted
    // and the injection goes ahead.
    if ((g_PauseWhen & 0x2) && !g_ClickJoy) return false;
    if (InjectsLeft(primary, secondary) && KeyDown(VK_LBUTTON)) return true;
    if (InjectsRight(primary, secondary) && KeyDown(VK_RBUTTON)) return true;
    return false;
}

// No move flag is added here, so a plain click acts where the pointer already stands; PressButtons
// passes MOUSEEVENTF_MOVE in flags when the pointer must go to x, y as well.
void InjectButtons(DWORD flags, int x, int y) {
    mouse_event(flags | MOUSEEVENTF_ABSOLUTE, static_cast<DWORD>(x), static_cast<DWORD>(y), 0, kOwnInputSignature);
}

// One guarded click without sound or lock.
void ClickOnce(int x, int y, bool primary, bool secondary) {
    if (!primary && !secondary) return;
    // Checked for each click, so a button the user takes hold of between the halves of a double
    // click stops the second half.
    if (PhysicalButtonHeld(primary, secondary)) return;
    InjectButtons(DownFlags(primary, secondary), x, y);
    Sleep(kButtonHoldMs);
    InjectButtons(UpFlags(primary, secondary), x, y);
}

// A drag shows the size-all pointer in place of the current system cursor.
void ShowDragCursor() {
    // Hidden for a calibration: the size-all pointer would show over it.
    if (g_CursorMirrorState < 0) return;
    CURSORINFO cursor = {};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || !cursor.hCursor) return;
    ICONINFOEXW icon = {};
    icon.cbSize = sizeof(icon);
    if (!GetIconInfoExW(cursor.hCursor, &icon)) return;
    // The resource id says which system cursor to replace. It is 0 for a cursor not loaded by a
    // numeric id, and then the pointer keeps its shape.
    if (icon.wResID) {
        // SetSystemCursor takes ownership of the cursor it is given.
        HCURSOR sizeAll = CopyCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        // The replacement applies to the whole system and outlives this call; ReleaseMouseButtons
        // undoes it by reloading the scheme's cursors.
        if (sizeAll && !SetSystemCursor(sizeAll, icon.wResID)) DestroyCursor(sizeAll);
    }
    // GetIconInfoExW creates these bitmaps for the caller, so each drag would leak them if they
    // were not deleted.
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
}

}  // namespace

void ClickMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound) {
    if (!primary && !secondary) return;
    if (PhysicalButtonHeld(primary, secondary)) return;
    if (sound) PlayClickSound();
    // Taken only after the refusals and the sound, so neither delays other injections. It then
    // covers the 100 ms hold, and the destructor frees it after the up event.
    InjectionLock guard(lock);
    InjectButtons(DownFlags(primary, secondary), x, y);
    Sleep(kButtonHoldMs);
    InjectButtons(UpFlags(primary, secondary), x, y);
}

void ClickPrimary(int x, int y, bool sound) { ClickMouseButtons(x, y, true, false, true, sound); }
void ClickPrimaryUnlocked(int x, int y) { ClickMouseButtons(x, y, true, false, false, false); }
void ClickSecondary(int x, int y, bool sound) { ClickMouseButtons(x, y, false, true, true, sound); }
void ClickSecondaryUnlocked(int x, int y) { ClickMouseButtons(x, y, false, true, false, false); }
void ClickBothButtons(int x, int y, bool sound) { ClickMouseButtons(x, y, true, true, true, sound); }

void DoubleClickMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound) {
    if (!primary && !secondary) return;
    if (sound) PlayClickSound();
    // One lock spans both clicks: 100 ms down, 100 ms between and 100 ms down keep other
    // injections out for about 300 ms.
    InjectionLock guard(lock);
    // Each click is guarded on its own: a refused first click still leaves
    // the pause before the second attempt.
    ClickOnce(x, y, primary, secondary);
    Sleep(kButtonHoldMs);
    ClickOnce(x, y, primary, secondary);
}

void DoubleClickPrimary(int x, int y, bool sound) { DoubleClickMouseButtons(x, y, true, false, true, sound); }
void DoubleClickPrimaryUnlocked(int x, int y) {
    ClickPrimaryUnlocked(x, y);
    Sleep(kButtonHoldMs);
    ClickPrimaryUnlocked(x, y);
}
void DoubleClickSecondary(int x, int y, bool sound) { DoubleClickMouseButtons(x, y, false, true, true, sound); }

// Posts the click straight to the window's message queue instead of injecting it, so the pointer
// stays where it is and the message reaches this window even if another one covers the point.
void PostClickToWindow(POINT screenPoint, HWND window, bool sound) {
    if (PhysicalButtonHeld(true, false)) return;
    if (sound) PlayClickSound();
    POINT client = screenPoint;
    MapWindowPoints(nullptr, window, &client, 1);
    // Button messages carry client coordinates as two 16-bit halves. The WORD casts keep a
    // negative value's low bits: -5 becomes 0xFFFB, which a receiver reading signed halves turns
    // back into -5.
    const LPARAM position = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    InjectionLock guard(true);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, position);
    Sleep(kButtonHoldMs);
    PostMessageW(window, WM_LBUTTONUP, 0, position);
}

namespace {

// move: the down event also moves the pointer to the point; without it the
// button goes down wherever the pointer stands.
void PressButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound, bool move) {
    if (!primary && !secondary) return;
    // Holding Escape or Enter refuses a drag before any sound, cursor change or mask update takes
    // place.
    if (KeyDown(VK_ESCAPE) || KeyDown(VK_RETURN)) return;
    if (PhysicalButtonHeld(primary, secondary)) return;
    if (sound) PlayClickSound();
    if (!g_SystemCursorsHidden) ShowDragCursor();
    {
        InjectionLock guard(lock);
        InjectButtons(DownFlags(primary, secondary) | (move ? MOUSEEVENTF_MOVE : 0), x, y);
    }
    // Logical buttons are recorded, not the injected ones. With the swap on, a secondary press
    // injects LEFTDOWN but stores 0x2, and the release maps 0x2 through the swap again to LEFTUP.
    g_HeldMouseButtons = g_HeldMouseButtons | (primary ? 0x1u : 0u) | (secondary ? 0x2u : 0u);
}

}  // namespace

void PressMouseButtons(int x, int y, bool primary, bool secondary, bool lock, bool sound) {
    PressButtons(x, y, primary, secondary, lock, sound, false);
}

void PressPrimary(int x, int y, bool sound) { PressMouseButtons(x, y, true, false, true, sound); }
void PressPrimaryUnlocked(int x, int y) { PressMouseButtons(x, y, true, false, false, false); }
// Takes no lock, so the caller must hold it if moves are to be kept out. The position is noted
// before the injected move, so that the move is already known as the program's own when it
// arrives.
void PressPrimaryAtUnlocked(POINT screenPoint) {
    int x, y;
    PointToInjectionCoordinates(screenPoint, &x, &y);
    // Moved there by the program itself: no physical movement to pause for.
    NoteOwnPointerPosition(screenPoint);
    PressButtons(x, y, true, false, false, false, true);
}
void PressSecondary(int x, int y, bool sound) { PressMouseButtons(x, y, false, true, true, sound); }
void PressBothButtons(int x, int y, bool sound) { PressMouseButtons(x, y, true, true, true, sound); }

// Sound and cursor reload happen even when no button is held; the up events depend on the mask
// alone. Unlike a press, a release is not refused for a held physical button, since that would
// leave the injected button down.
void ReleaseMouseButtons(int x, int y, bool atPoint, bool lock, bool sound) {
    if (sound) PlayClickSound();
    if (!g_SystemCursorsHidden) ReloadSchemeCursors();
    {
        InjectionLock guard(lock);
        const uint32_t held = g_HeldMouseButtons;
        const DWORD flags = UpFlags((held & 0x1) != 0, (held & 0x2) != 0);
        if (flags) {
            if (atPoint)
                InjectButtons(flags, x, y);
            else
                mouse_event(flags, 0, 0, 0, kOwnInputSignature);
        }
    }
    g_HeldMouseButtons = 0;
}

void ReleaseMouseButtonsAt(int x, int y, bool sound) { ReleaseMouseButtons(x, y, true, true, sound); }
void ReleaseMouseButtonsUnlocked(int x, int y) { ReleaseMouseButtons(x, y, true, false, false); }

namespace {

// Builds a contact covering 4 by 4 pixels around the point. Down, update and up reuse this one
// structure, so pointer id 0 ties them into a single touch.
POINTER_TOUCH_INFO MakeTouchContact(POINT screenPoint) {
    POINTER_TOUCH_INFO contact = {};
    contact.pointerInfo.pointerType = PT_TOUCH;
    contact.pointerInfo.pointerId = 0;
    contact.pointerInfo.ptPixelLocation = screenPoint;
    contact.touchFlags = TOUCH_FLAG_NONE;
    contact.touchMask = TOUCH_MASK_CONTACTAREA | TOUCH_MASK_ORIENTATION | TOUCH_MASK_PRESSURE;
    contact.rcContact = RECT{screenPoint.x - 2, screenPoint.y - 2, screenPoint.x + 2, screenPoint.y + 2};
    contact.orientation = 90;
    contact.pressure = 32000;
    return contact;
}

bool InjectContact(const POINTER_TOUCH_INFO& contact) { return g_InjectTouchInput(1, &contact) != FALSE; }

// First contact: a failure may only mean that touch injection was never
// initialised in this process.
bool InjectFirstContact(POINTER_TOUCH_INFO& contact) {
    contact.pointerInfo.pointerFlags = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    if (InjectContact(contact)) return true;
    // Initialised on demand for one contact, after which the same down event is tried once more. A
    // second failure is reported to the caller.
    if (!g_InitializeTouchInjection(1, TOUCH_FEEDBACK_DEFAULT)) return false;
    return InjectContact(contact);
}

// A touch contact moves the system pointer away: bring it back.
void RestorePointerAfterTouch(POINT screenPoint, int x, int y) {
    if (g_SystemCursorsHidden) return;
    POINT from = {};
    GetCursorPos(&from);
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, static_cast<DWORD>(x), static_cast<DWORD>(y), 0,
                NoteOwnPointerMove(from, screenPoint));
    SetOwnCursorPos(screenPoint.x, screenPoint.y);
}

}  // namespace

// The two touch functions are reached through pointers that may be null, which is tested before
// the sound. The up event is sent even if the down event failed, but success needs both.
bool TouchTap(POINT screenPoint, int x, int y, bool sound) {
    if (!g_InjectTouchInput || !g_InitializeTouchInjection) return false;
    if (sound) PlayClickSound();
    POINTER_TOUCH_INFO contact = MakeTouchContact(screenPoint);
    InjectionLock guard(true);
    const bool down = InjectFirstContact(contact);
    Sleep(kButtonHoldMs);
    contact.pointerInfo.pointerFlags = POINTER_FLAG_UP;
    const bool up = InjectContact(contact);
    Sleep(kButtonHoldMs);
    RestorePointerAfterTouch(screenPoint, x, y);
    return down && up;
}

bool TouchSwipe(POINT screenPoint, int x, int y, bool leftwards) {
    if (!g_InjectTouchInput || !g_InitializeTouchInjection) return false;
    POINTER_TOUCH_INFO contact = MakeTouchContact(screenPoint);
    InjectionLock guard(true);
    bool result = InjectFirstContact(contact);
    Sleep(kButtonHoldMs);
    contact.pointerInfo.pointerFlags = POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
    for (int step = 0; step < 6; ++step) {
        // Six steps of 15 pixels make a 90 pixel swipe: leftwards from x = 500 the contact passes
        // 485 and ends at 410, 30 ms apart.
        contact.pointerInfo.ptPixelLocation.x += leftwards ? -15 : 15;
        // The injection stands left of && so that it still runs after an earlier step has failed.
        result = InjectContact(contact) && result;
        Sleep(30);
    }
    contact.pointerInfo.pointerFlags = POINTER_FLAG_UP;
    result = InjectContact(contact) && result;
    RestorePointerAfterTouch(screenPoint, x, y);
    return result;
}

bool WheelScroll(bool up, bool lock) {
    // Many programs take a wheel turn with Ctrl as zoom and with Shift as sideways scrolling, so a
    // held modifier refuses the step.
    if (KeyDown(VK_CONTROL) || KeyDown(VK_SHIFT)) return false;
    InjectionLock guard(lock);
    // A full wheel notch is 120, so 40 is a third of one. The cast carries -40 through the
    // unsigned parameter bit for bit.
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(up ? 40 : -40), kOwnInputSignature);
    return true;
}

bool HorizontalWheelScroll(bool right) {
    if (KeyDown(VK_CONTROL) || KeyDown(VK_SHIFT)) return false;
    InjectionLock guard(true);
    mouse_event(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(right ? 40 : -40), kOwnInputSignature);
    return true;
}

// Sends five notches (600 / 120) between Ctrl down and Ctrl up. The lock keeps other locked mouse
// input from falling in between and being read as a Ctrl action.
void CtrlWheelZoom(int x, int y, bool zoomOut) {
    InjectionLock guard(true);
    SendKeyEvent(VK_LCONTROL, false);
    mouse_event(MOUSEEVENTF_WHEEL | MOUSEEVENTF_ABSOLUTE, static_cast<DWORD>(x), static_cast<DWORD>(y),
                static_cast<DWORD>(zoomOut ? -600 : 600), kOwnInputSignature);
    SendKeyEvent(VK_LCONTROL, true);
}

bool ZoomOutAtWindow(HWND target, int x, int y, bool sound) {
    if (sound) PlayClickSound();
    // Where the wheel does not go to the window under the pointer it follows the focus, so the
    // target is brought forward first.
    if (!g_WheelToWindowUnderPointer && target && GetForegroundWindow() != target) SetForegroundWindow(target);
    CtrlWheelZoom(x, y, true);
    return true;
}

void GetKeyEventScanCode(unsigned vk, BYTE* scanCode, bool* extended) {
    vk &= 0xFF;
    // Pause and Num Lock share scan code 0x45; the extended flag, false here and true for Num Lock
    // below, tells them apart.
    if (vk == VK_PAUSE) {
        *scanCode = 0x45;
        *extended = false;
        return;
    }
    if (vk == VK_SNAPSHOT) {
        *scanCode = 0x37;
        *extended = true;
        return;
    }
    const UINT mapped = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
    *scanCode = static_cast<BYTE>(mapped & 0xFF);
    // VK_PRIOR to VK_DOWN covers paging, End, Home and the arrows, which share scan codes with the
    // numeric pad and need the flag. Other keys get it from the prefix byte: 0xE05B yields scan
    // code 0x5B and extended true.
    const bool navigation = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_NUMLOCK;
    *extended = navigation || ((mapped >> 8) & 0xE0) != 0;
}

// Takes no lock itself, which lets CtrlWheelZoom call it while holding the injection lock.
void SendKeyEvent(unsigned vk, bool keyUp) {
    BYTE scanCode = 0;
    bool extended = false;
    GetKeyEventScanCode(vk, &scanCode, &extended);
    const DWORD flags = (keyUp ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    keybd_event(static_cast<BYTE>(vk & 0xFF), scanCode, flags, kOwnInputSignature);
}
