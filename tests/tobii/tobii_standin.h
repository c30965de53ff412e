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
};
