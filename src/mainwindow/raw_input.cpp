// Raw input delivered to the main window: a real mouse, touchpad, pen or
// touch screen pauses the gaze control for a while, a real key can be the
// drag key, and real keys and mouse buttons can press controller outputs.
// Input injected by software (the program's own included) has no device
// handle and is ignored. Where the system hands the program's own input back
// with a device handle (Wine does), it is recognised by its signature and by
// where it moved the pointer, and ignored too.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "actions/held_flag.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <windowsx.h>
#include <cstdlib>

HANDLE(WINAPI* g_OpenProcessForPause)(DWORD, BOOL, DWORD) = OpenProcess;

namespace {

const uint32_t kMouseControlOnly = 0x8000;
const USHORT kButtonDownBits = 0x155;   // RI_MOUSE_BUTTON_1_DOWN ... RI_MOUSE_BUTTON_5_DOWN

bool IsNormalInstance() { return g_InstanceMode == INSTANCE_NORMAL; }

// Request records of the release fan-out: each carries only the released output.
CustomShortcut g_ButtonRequest;
GestureAction g_GestureRequest;
VoiceCommand g_VoiceRequest;

bool SameDragKey(int dragKey, USHORT vk) { return vk == dragKey || (dragKey == VK_NUMPAD5 && vk == VK_CLEAR); }

}  // namespace

bool MappedInputAllowed(uint32_t flags, uint32_t pauseWhen, bool eyeControlOn) {
    if (flags == 0) return true;
    return (pauseWhen & kMouseControlOnly) && !(flags & ~0xBu) && !eyeControlOn;
}

void ReleasePadFanOut(const VirtualPadOutput& output) {
    g_ButtonRequest.pad = output;
    ReleaseOverlappingButtonOutputs(&g_ButtonRequest);
    g_GestureRequest.pad = output;
    if ((g_InputMethod & 0x1) && (!(g_TrackerKind & 0x200) || g_VmcPort >= 1024))
        ReleaseOverlappingEyeCloseOutputs(&g_GestureRequest);
    if ((g_InputMethod & 0x200) && g_SpeechRecognition) {
        g_VoiceRequest.padOutput = output;
        ReleaseOverlappingVoiceOutputs(&g_VoiceRequest);
    }
    if (g_VmcPort >= 1024 && (g_InputMethod & 0x1C00)) ReleaseOverlappingExpressionOutputs(&g_GestureRequest);
}

// A mapped key or mouse button: down presses once (repeats are ignored),
// up releases what it pressed.
void PressOrReleaseMapped(int key, bool down, bool up) {
    KeyToPadMapping* mapping = FindKeyToPadMapping(key);
    if (!mapping) return;
    if (!mapping->held && down) {
        mapping->held = 1;
        // A failed press is tried again at the next key-down.
        if (!SendVirtualPadOutput(&mapping->output, true, false)) mapping->held = 0;
    } else if (mapping->held && up) {
        mapping->held = 0;
        HeldOutputTurn turn;
        if (SendVirtualPadOutput(&mapping->output, false, true)) ReleasePadFanOut(mapping->output);
    }
}

int32_t NextDragKeyState(int32_t dragKey, uint32_t flags, bool keyUp) {
    const int32_t key = dragKey & 0xFF;
    if (flags & PAUSE_BY_USER) return key;
    if (dragKey & 0x100) return keyUp ? key : dragKey;
    return keyUp ? dragKey : (key | 0x100);
}

void HandleKeyboardRecord(const RAWKEYBOARD& keyboard) {
    const int dragKey = g_DragKey & 0xFF;
    const bool keyUp = (keyboard.Flags & RI_KEY_BREAK) != 0;
    if (dragKey && SameDragKey(dragKey, keyboard.VKey)) {
        g_DragKey = NextDragKeyState(g_DragKey, g_PauseFlags, keyUp);
        return;   // the drag key never reaches the controller map
    }
    if (!g_VkJoy || !MappedInputAllowed(g_PauseFlags, g_PauseWhen, g_PauseFlags && IsWindowsEyeControlOn())) return;
    PressOrReleaseMapped(keyboard.VKey, !keyUp, keyUp);
}

void HandleMouseRecord(HWND main, const RAWMOUSE& mouse) {
    const USHORT f = mouse.usButtonFlags;
    const bool down = (f & kButtonDownBits) != 0;
    if (!(g_PauseFlags & PAUSE_BY_USER)) {
        if (f == 0) {
            if (g_PauseWhen & 0x1) PauseOnPhysicalMouse(main, false);
        } else if ((g_PauseWhen & 0x2) && !g_ClickJoy) {
            PauseOnPhysicalMouse(main, down);
        }
    }
    if (!g_ClickJoy || f == 0) return;
    if (!MappedInputAllowed(g_PauseFlags, g_PauseWhen, g_PauseFlags && IsWindowsEyeControlOn())) return;
    struct ButtonBits {
        int code;
        USHORT down, up;
    };
    static const ButtonBits kButtons[] = {
        {1, RI_MOUSE_BUTTON_1_DOWN, RI_MOUSE_BUTTON_1_UP}, {2, RI_MOUSE_BUTTON_2_DOWN, RI_MOUSE_BUTTON_2_UP},
        {4, RI_MOUSE_BUTTON_3_DOWN, RI_MOUSE_BUTTON_3_UP}, {5, RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP},
        {6, RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP},
    };
    for (const ButtonBits& b : kButtons)
        if (f & (b.down | b.up)) PressOrReleaseMapped(b.code, (f & b.down) != 0, (f & b.up) != 0);
}

void HandleHidRecord(HWND main, HANDLE device) {
    if (g_PauseFlags & PAUSE_BY_USER) return;
    if (!((g_PauseWhen & 0x1) || ((g_PauseWhen & 0x2) && !g_ClickJoy))) return;
    RID_DEVICE_INFO info = {};
    info.cbSize = sizeof(info);
    UINT size = sizeof(info);
    if (GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1)) return;
    // A virtual digitizer (vendor 0) is software, not a hand on a pen.
    if (info.dwType == RIM_TYPEHID && info.hid.dwVendorId != 0) PauseOnPhysicalMouse(main, false);
}

namespace {

// Where the last moves of the program that came back to raw input began and
// ended, in the order they came. Raw input may fall far behind the moves
// (the UI thread busy while the pointer follows a head): the X server's late
// report of a move comes soon after the move's own record in this stream,
// however many moves the program made since, when the notes of its landing
// may already be gone. Only on the UI thread.
constexpr uint32_t kHandedBackPoints = 32;
POINT g_HandedBack[kHandedBackPoints];
uint32_t g_HandedBackCount = 0;

void NoteHandedBack(POINT at) { g_HandedBack[g_HandedBackCount++ % kHandedBackPoints] = at; }

bool WasHandedBack(POINT at) {
    const uint32_t count = g_HandedBackCount < kHandedBackPoints ? g_HandedBackCount : kHandedBackPoints;
    for (uint32_t i = 0; i < count; ++i)
        if (g_HandedBack[i].x == at.x && g_HandedBack[i].y == at.y) return true;
    return false;
}

}  // namespace

bool IsOwnMouseRecord(const RAWMOUSE& mouse, POINT messagePos) {
    if (mouse.ulExtraInformation == kOwnInputSignature) return true;
    // Wine stamps a movement with the pointer position before it: the sum is
    // where it put the pointer.
    const bool relative = !(mouse.usFlags & MOUSE_MOVE_ABSOLUTE);
    const POINT ended = {messagePos.x + mouse.lLastX, messagePos.y + mouse.lLastY};
    if (ConfirmOwnPointerMove(mouse.ulExtraInformation)) {
        if (relative && mouse.usButtonFlags == 0) {
            NoteHandedBack(messagePos);
            NoteHandedBack(ended);
        }
        return true;
    }
    if (mouse.usButtonFlags != 0 || !relative) return false;
    // A movement of nothing is no hand on the mouse: Wine reports one when a
    // window appears under a pointer that nobody moves.
    if (mouse.lLastX == 0 && mouse.lLastY == 0) return true;
    // The X server's reports of the program's own moves end where those moves
    // began or ended; a hand's movement ends elsewhere.
    return IsOwnPointerMovement(messagePos, ended) || WasHandedBack(ended);
}

void HandleRawInputRecord(HWND main, const RAWINPUT& record, POINT messagePos) {
    if (!record.header.hDevice) return;
    switch (record.header.dwType) {
    case RIM_TYPEKEYBOARD:
        if (record.data.keyboard.ExtraInformation != kOwnInputSignature) HandleKeyboardRecord(record.data.keyboard);
        break;
    case RIM_TYPEMOUSE: {
        const bool own = IsOwnMouseRecord(record.data.mouse, messagePos);
        TraceMouseRecord(record, messagePos, own);
        if (!own) HandleMouseRecord(main, record.data.mouse);
        break;
    }
    case RIM_TYPEHID: HandleHidRecord(main, record.header.hDevice); break;
    default: break;
    }
}

LRESULT OnRawInput(HWND main, WPARAM wParam, LPARAM lParam) {
    alignas(RAWINPUT) unsigned char buffer[96];
    UINT size = sizeof(buffer);
    HRAWINPUT input = reinterpret_cast<HRAWINPUT>(lParam);
    const DWORD pos = GetMessagePos();
    const POINT messagePos = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    if (GetRawInputData(input, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1)) {
        HandleRawInputRecord(main, *reinterpret_cast<const RAWINPUT*>(buffer), messagePos);
    } else {
        // A large HID report: ask for its size and read it again.
        size = 0;
        if (GetRawInputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) == 0 && size >= sizeof(RAWINPUTHEADER)) {
            void* large = calloc(1, size);
            if (large && GetRawInputData(input, RID_INPUT, large, &size, sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1))
                HandleRawInputRecord(main, *static_cast<const RAWINPUT*>(large), messagePos);
            free(large);
        }
    }
    return DefWindowProcW(main, WM_INPUT, wParam, lParam);
}

void PauseOnPhysicalMouse(HWND main, bool buttonDown) {
    if (!(g_PauseFlags & PAUSE_PHYSICAL_INPUT)) {
        const uint32_t before = g_PauseFlags.fetch_or(PAUSE_PHYSICAL_INPUT);
        if (!(before & ~static_cast<uint32_t>(PAUSE_CALIBRATING))) UpdatePauseState(main);
        TracePauseSet();
        // The user sees the real mouse again.
        if (g_SystemCursorsHidden) RestoreSystemCursors();
    }
    if (!buttonDown) {
        // Setting the timer again replaces the running one: the 5 s start
        // over without a kill, which halves the cost of every mouse record.
        SetTimer(main, TIMER_RESUME_AFTER_INPUT, 5000, nullptr);
        return;
    }
    // A held button keeps the pause until its release.
    KillTimer(main, TIMER_RESUME_AFTER_INPUT);
    // A click into an elevated or protected program cannot be followed by
    // the gaze control: the pause then ends by itself.
    POINT p;
    GetCursorPos(&p);
    HWND under = WindowFromPoint(p);
    DWORD pid = 0;
    if (under) GetWindowThreadProcessId(under, &pid);
    HANDLE process = g_OpenProcessForPause(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process) {
        // Only the answer matters: the handle is not kept.
        CloseHandle(process);
        return;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) SetTimer(main, TIMER_RESUME_AFTER_INPUT, 5000, nullptr);
}

bool RegisterRawInput(HWND main) {
    const bool normal = IsNormalInstance();
    const bool wantMouse = (g_PauseWhen & 0x3) || (g_ClickJoy && normal);
    const bool wantKeyboard = (g_DragKey & 0xFF) || (g_VkJoy && normal);
    RAWINPUTDEVICE devices[3] = {};
    devices[0] = {0x01, 0x02, wantMouse ? static_cast<DWORD>(RIDEV_INPUTSINK) : static_cast<DWORD>(RIDEV_REMOVE),
                  wantMouse ? main : nullptr};
    devices[1] = {0x0D, 0x00,
                  wantMouse ? static_cast<DWORD>(RIDEV_INPUTSINK | RIDEV_PAGEONLY)
                            : static_cast<DWORD>(RIDEV_REMOVE | RIDEV_PAGEONLY),
                  wantMouse ? main : nullptr};
    devices[2] = {0x01, 0x06, wantKeyboard ? static_cast<DWORD>(RIDEV_INPUTSINK) : static_cast<DWORD>(RIDEV_REMOVE),
                  wantKeyboard ? main : nullptr};
    // Each device alone: a refusal of one (a digitizer page the system
    // lacks, a removal of what was never added) leaves the others.
    bool all = true;
    for (RAWINPUTDEVICE& device : devices)
        if (!RegisterRawInputDevices(&device, 1, sizeof(device))) all = false;
    return all;
}
