// The XInput stand-in's shared block: the test scripts up to four pads and
// keystrokes; the stand-in (built as xinput1_4.dll, put into the prefix's
// system folder, loaded by tq.exe with WINEDLLOVERRIDES=xinput1_4=n) answers
// from it and records the vibrations it was given.
#pragma once
#include <windows.h>
#include <cstdint>

#define TQ_XINPUT_STANDIN_MAP L"TavimoTestXInputStandIn"

#pragma pack(push, 4)
struct XInputStandInPad {
    volatile LONG connected;
    volatile LONG packet;
    volatile LONG buttons;          // XINPUT_GAMEPAD wButtons
    volatile LONG thumbLX, thumbLY, thumbRX, thumbRY;
    volatile LONG vibrationLeft, vibrationRight;
    volatile LONG setStateCalls;
};
struct XInputStandInBlock {
    XInputStandInPad pads[4];
    volatile LONG keyWritten;       // keystrokes queued by the test
    volatile LONG keyRead;          // keystrokes handed out
    struct {
        LONG virtualKey;
        LONG userIndex;
    } keys[64];
    volatile LONG getStateCalls;
    volatile LONG getKeystrokeCalls;
};
#pragma pack(pop)
