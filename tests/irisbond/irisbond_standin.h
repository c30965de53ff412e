// The control block that a test shares with the stand-in Irisbond library
// (named file mapping "TavimoTestIrisbondStandIn"): what the tracker plays and
// where the stand-in logs the calls it gets.
#pragma once
#include <windows.h>
#include <cstdint>

#define IRISBOND_STANDIN_MAPPING L"TavimoTestIrisbondStandIn"

struct IrisbondStandInControl {
    volatile LONG startResult;         // what start answers
    volatile LONG absent;              // 1: trackerIsPresent answers false
    volatile float x;                  // gaze point in pixels of width x height
    volatile float y;
    volatile LONG width;
    volatile LONG height;
    volatile LONG leftFound;
    volatile LONG rightFound;
    volatile LONG ageMs;               // age of every sample at delivery
    volatile LONG calibrationResult;   // what waitForCalibrationToEnd answers
    volatile LONG holdCalibration;     // 1: waitForCalibrationToEnd waits until it is 0
    volatile LONG calibrationWaiting;  // set by the stand-in while it holds a calibration
    volatile LONG holdStop;            // 1: stop waits until it is 0
    volatile LONG stopWaiting;         // set by the stand-in while it waits in stop
    char calibration[64];              // what getCalibrationChar gives
    wchar_t logPath[MAX_PATH];
    volatile DWORD reporterProcessId;  // non-zero: the SDK's crash reporter, whose state the log tells
};
