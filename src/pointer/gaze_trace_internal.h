// The gaze trace's pieces the tests reach.
#pragma once
#include <windows.h>

// The wait for the update thread at a hide: HungAppTimeout (a text number)
// when it lies in 1..5000, else 5000; at least 1000.
int GazeTraceStopTimeout(bool found, const wchar_t* text);
bool LoadGazeTraceLibrary();
bool IsGazeTraceLibraryLoaded();
// The library's Show or Hide and the overlay window's; false when neither exists.
bool SetGazeTraceVisible(bool show);
