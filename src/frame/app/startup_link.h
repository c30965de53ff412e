// The Start-up folder link that starts the program at sign-in, and the
// HIDE_POINTER_STARTUP setting.
#pragma once
#include <windows.h>

// True when an enabled Start-up link to the program exists; with remove,
// deletes every such link and its StartupApproved value.
bool FindStartupShortcut(bool remove);
// Creates the link (on) or removes every link to the program (off).
bool SetStartupShortcut(bool on);
// Writes HIDE_POINTER_STARTUP into the current settings file; false outside a
// normal instance.
bool SetHidePointerAtStartup(bool on);
// Whether a StartupApproved value marks its link disabled (bit 0 of the
// first byte).
bool IsStartupValueDisabled(const BYTE* data, DWORD size);
// The start-up mode of the current settings file: 0 normal, 1 simple, 2 minimised.
int ReadStartupMode();
