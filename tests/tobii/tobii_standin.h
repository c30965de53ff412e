// The control block that a test shares with the stand-in Tobii stream engine
// (named file mapping "TavimoTestTobiiStandIn"): what the device plays and
// where the stand-in logs the calls it gets.
#pragma once
#include <windows.h>
#include <cstdint>

#define TOBII_STANDIN_MAPPING L"TavimoTestTobiiStandIn"

struct TobiiStandInControl {
    volatile LONG unplugged;           // 1: the device is gone (process and reconnect fail, none enumerated)
    volatile LONG reconnectResult;     // what a failing reconnect answers: 5 or 20
    volatile LONG deviceCount;         // devices enumerated while plugged
    volatile LONG gazeValid;
    volatile float gazeX;
    volatile float gazeY;
    volatile LONG leftValid;
    volatile LONG rightValid;
    volatile LONG64 ageUs;             // age of every sample at delivery
    volatile LONG headPoseSupported;
    volatile LONG headValid;
    volatile float pitch;              // radians
    volatile float yaw;
    volatile float roll;
    char generation[16];
    wchar_t logPath[MAX_PATH];
    // A question to the device (stream supported, enabled eye) waits inside
    // the library while holdCalls is 1, and a device destroy while
    // holdDestroy is 1; each tells that it waits.
    volatile LONG holdCalls;
    volatile LONG callWaiting;
    volatile LONG holdDestroy;
    volatile LONG destroyWaiting;
    // Questions that ran while their device was being destroyed or was gone,
    // and destroys that came while a question still ran. Either pins the
    // library, so that the program fails the test instead of crashing in it.
    volatile LONG deviceMisuses;
    // A device creation waits inside the library while holdCreate is 1 (a
    // start that takes its time), and tells that it waits.
    volatile LONG holdCreate;
    volatile LONG createWaiting;
};
