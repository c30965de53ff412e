// The facetracker launcher's pieces, for tests.
#pragma once
#include <windows.h>
#include "trackers/trackers.h"

constexpr int kFaceTrackerCommandLineCapacity = 1024;

// At least 23 characters, ending in "\Binary\facetracker.exe" in any case,
// and the file exists.
bool IsValidFaceTrackerPath(const wchar_t* path);
bool FindFaceTrackerInConsentStore(wchar_t out[MAX_PATH]);
bool GetFaceTrackerPath(wchar_t out[MAX_PATH]);
// The facetracker's "N: name" lines; names (entries of 260 characters,
// allocated on first use) or null to count only.
int ParseCameraLines(const char* text, size_t length, wchar_t** names, int capacity);
int EnumVideoCaptureDevices(wchar_t** names, int capacity);
// -1 when the list could not be had, or a stop came while it was awaited.
int ListFaceTrackerCameras(wchar_t** names, int capacity, const wchar_t* path,
                           const FaceStartStops* stops = nullptr);
bool ComposeFaceTrackerCommandLine(const wchar_t* path, int camera, const wchar_t* cameraName,
                                   wchar_t out[kFaceTrackerCommandLineCapacity]);
int FindCameraIndex(wchar_t** names, int count, const wchar_t* camera);
