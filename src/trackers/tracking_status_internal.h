// The tracking status window's texts as pure rules, for its tests.
#pragma once
#include <windows.h>
#include <cstdint>

// "Ver. a.b", then ".c" when c is not 0 and ".d" when d is not 0 too.
void FormatVersionText(DWORD versionMs, DWORD versionLs, wchar_t* out, size_t count);

// What the window reads from the trackers, taken once per refresh.
struct TrackingStatusInput {
    bool trackerLost;
    int32_t trackerKind;
    int32_t vmcPort;
    int32_t messageType;      // ReadHeadTrackingMessageType
    bool leftEyeFound, rightEyeFound;
    bool smartNav4;           // the camera is a SmartNav 4
    bool headPoseAvailable;   // IsHeadPoseAvailable
    uint32_t inputMethod;
    uint32_t moveMethod;
    float eyebrowValue, mouthValue;
    int32_t eyebrowType;      // type of the eyebrow action
};
struct TrackingStatusTexts {
    const wchar_t* eyeTracker;
    const wchar_t* leftEye;
    const wchar_t* rightEye;
    const wchar_t* headTracker;
    const wchar_t* faceTracker;
    const wchar_t* eyebrows;
    const wchar_t* mouth;
};
TrackingStatusTexts ComputeTrackingStatus(const TrackingStatusInput& in);
