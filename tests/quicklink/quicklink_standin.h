// The control block that a test shares with the stand-in QuickLink2 library
// (named file mapping "TavimoTestQuickLinkStandIn"): what the device plays and
// where the stand-in logs the calls it gets.
#pragma once
#include <windows.h>
#include <cstdint>

#define QUICKLINK_STANDIN_MAPPING L"TavimoTestQuickLinkStandIn"

struct QuickLinkStandInControl {
    volatile LONG deviceCount;
    volatile LONG enumerateResult;
    volatile LONG frameResult;         // non-zero: GetFrame fails (the device is gone)
    volatile LONG leftFound;
    volatile LONG rightFound;
    volatile LONG weightedValid;
    volatile float leftX, leftY, rightX, rightY, weightedX, weightedY;   // percent of the screen
    volatile LONG ageMs;
    volatile LONG targetCount;         // calibration targets handed out (up to 20)
    volatile LONG measuring;           // 1: GetStatus answers 1 (still measuring) until cleared
    volatile LONG framesHandedOut;
    volatile LONG holdIrLightOff;      // 1: setting DeviceIRLightMode 0 waits until it is 0
    volatile LONG irLightOffWaiting;   // set by the stand-in while it waits there
    wchar_t logPath[MAX_PATH];
    volatile LONG saveBytes;           // non-zero: Save writes that many bytes ("x") in place of its text
    char loadedPath[MAX_PATH];         // the file the last Load read, and the start of what it held
    char loadedText[64];
};
