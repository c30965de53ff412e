// Restart as a new process: the verb choice and the test build's seam.
#pragma once
#include <windows.h>
#include <cstdint>

// "open" when RUN_AS_ADMIN is off or the process already is an administrator,
// else "runas" (the new process asks for elevation).
const wchar_t* ChooseRestartVerb(bool runAsAdmin, bool isAdministrator);

// Starts this program file anew with the verb ("open", "runas") and the
// parameters, in the program's folder or (inOwnFolder false) the current one.
// ShellExecuteW's result: above 32 when it started.
INT_PTR LaunchSelf(const wchar_t* verb, const wchar_t* parameters, bool inOwnFolder);

// A value a restart changed from before to madeByRestart, put back after a
// failed launch: the bits the restart set are cleared and those it cleared
// set again; every other bit keeps what now holds (another thread's change
// while the elevation prompt was open).
uint32_t UndoRestartBits(uint32_t now, uint32_t before, uint32_t madeByRestart);

// Lets go of the virtual pads (the Xbox pad of ViGEm or vXbox, the vJoy
// device), so that a new process of the program can take them.
void ReleaseVirtualPads();

// The test build fails, holds or records the launch; null: ShellExecuteW.
struct RestartSeams {
    INT_PTR (*launch)(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder);
};
extern RestartSeams g_RestartSeams;
