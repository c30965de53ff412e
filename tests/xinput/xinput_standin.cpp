// A stand-in of xinput1_4.dll for the tests: the pads and keystrokes that the
// test writes into the shared block. Never shipped.
#include "xinput/xinput_standin.h"

namespace {

// The view is mapped on the first successful call and reused afterwards. A failed open leaves the
// pointer null, so the next call tries again and the test may create the mapping late.
XInputStandInBlock* Block() {
    static XInputStandInBlock* block = nullptr;
    if (!block) {
        HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, TQ_XINPUT_STANDIN_MAP);
        if (!map) return nullptr;
        block = static_cast<XInputStandInBlock*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(XInputStandInBlock)));
    }
    return block;
}

// Callers pass their own XInput structures, so field order and widths here must match
// XINPUT_GAMEPAD: 12 bytes, or 16 with the packet number in front.
struct GamepadRecord {
    WORD buttons;
    BYTE leftTrigger;
    BYTE rightTrigger;
    SHORT thumbLX, thumbLY, thumbRX, thumbRY;
};
struct StateRecord {
    DWORD packet;
    GamepadRecord pad;
};
struct KeystrokeRecord {
    WORD virtualKey;
    WCHAR unicode;
    WORD flags;
    BYTE userIndex;
    BYTE hidCode;
};
struct VibrationRecord {
    WORD left;
    WORD right;
};

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD user, StateRecord* state) {
    XInputStandInBlock* b = Block();
    if (!b || user > 3 || !state) return ERROR_DEVICE_NOT_CONNECTED;
    // Counted before the connection check, so polls of an unplugged pad count too.
    InterlockedIncrement(&b->getStateCalls);
    const XInputStandInPad& p = b->pads[user];
    if (!p.connected) return ERROR_DEVICE_NOT_CONNECTED;
    state->packet = static_cast<DWORD>(p.packet);
    state->pad.buttons = static_cast<WORD>(p.buttons);
    state->pad.leftTrigger = 0;
    state->pad.rightTrigger = 0;
    state->pad.thumbLX = static_cast<SHORT>(p.thumbLX);
    state->pad.thumbLY = static_cast<SHORT>(p.thumbLY);
    state->pad.thumbRX = static_cast<SHORT>(p.thumbRX);
    state->pad.thumbRY = static_cast<SHORT>(p.thumbRY);
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI XInputSetState(DWORD user, VibrationRecord* vibration) {
    XInputStandInBlock* b = Block();
    if (!b || user > 3 || !vibration) return ERROR_DEVICE_NOT_CONNECTED;
    XInputStandInPad& p = b->pads[user];
    if (!p.connected) return ERROR_DEVICE_NOT_CONNECTED;
    p.vibrationLeft = vibration->left;
    p.vibrationRight = vibration->right;
    // Raised after both motor values are stored, so a test that sees the count change can then
    // read them.
    InterlockedIncrement(&p.setStateCalls);
    return ERROR_SUCCESS;
}

// The user argument is ignored: keystrokes come out in queue order for any caller, and userIndex
// names the pad.
__declspec(dllexport) DWORD WINAPI XInputGetKeystroke(DWORD, DWORD, KeystrokeRecord* key) {
    XInputStandInBlock* b = Block();
    if (!b || !key) return ERROR_DEVICE_NOT_CONNECTED;
    InterlockedIncrement(&b->getKeystrokeCalls);
    const LONG read = b->keyRead;
    // With keyWritten at 2, two calls return entries 0 and 1 and the third gets ERROR_EMPTY. The
    // index does not wrap, so nothing is read past entry 63.
    if (read >= b->keyWritten || read >= 64) return ERROR_EMPTY;
    *key = {};
    key->virtualKey = static_cast<WORD>(b->keys[read].virtualKey);
    key->userIndex = static_cast<BYTE>(b->keys[read].userIndex);
    key->flags = 1;   // key down
    InterlockedIncrement(&b->keyRead);
    return ERROR_SUCCESS;
}

// Disabling has no effect; XInputGetState keeps reporting the scripted pads.
__declspec(dllexport) void WINAPI XInputEnable(BOOL) {}

}  // extern "C"
