// The control block that a test shares with the stand-in camera loader
// (named file mapping "TavimoTestCameraStandIn"): what the camera plays, the
// frame counts, and where the stand-in logs the calls it gets.
#pragma once
#include <windows.h>
#include <cstdint>

#define CAMERA_STANDIN_MAPPING L"TavimoTestCameraStandIn"

struct CameraStandInObject {
    double x, y, area;
    int32_t width, height;
};

struct CameraStandInControl {
    volatile LONG present;          // GetCamera finds a camera
    volatile LONG revision;
    volatile LONG state;
    volatile LONG disconnected;
    volatile LONG objectCount;
    CameraStandInObject objects[4];
    volatile LONG frameWidth, frameHeight;
    volatile LONG staleFrames;      // frames are 2 s old on the camera clock
    volatile LONG noFrames;         // GetFrame hands out nothing
    volatile LONG markerCount;      // what the processing module reports
    double orientation[3];          // degrees
    volatile LONG framesHandedOut;
    volatile LONG framesReleased;
    volatile LONG switchState;      // what SwitchState answers (a SmartNav's switches)
    wchar_t logPath[MAX_PATH];
    volatile LONG failModules;      // the vector module cannot be made (out of memory)
    volatile LONG stopped;          // the camera is there but not running
};
