// Private pieces of the actions folder that its tests also need.
#pragma once
#include "actions/actions.h"
#include <powrprof.h>

// The text of a key combination slot in a given UI language and with a given
// keyboard layout language (the system names are taken only where they fit).
bool FormatKeyComboName(const ShortcutSlot* slot, LANGID uiLanguage, LANGID layoutLanguage, wchar_t* out,
                        unsigned count);
// A key name the system gave, in place: all but the first letter lower-cased,
// then capitals after a blank, a "(" and (but with a French UI) a "-";
// unchanged with an Italian UI.
void ReshapeSystemKeyName(wchar_t* name, LANGID uiLanguage);

// The readable text of a controller output for a given UI language and layout
// direction (the Arabic axis letters, the right-to-left mark, the blank before
// a bracket).
bool DescribeVirtualPadOutputIn(const VirtualPadOutput* output, wchar_t* out, int count, bool withValues, LANGID ui,
                                bool rtl);

// What the catalogue depends on besides simple mode.
struct CatalogueEnvironment {
    bool windows8;       // 6.2 and later
    bool windows81;      // 6.3 and later
    bool windows10;      // 10.0 and later
    int releaseId;       // ReleaseId, 0 when absent
    int currentBuild;    // CurrentBuild
    LANGID uiLanguage;
    bool rtl;
};
CatalogueEnvironment ReadCatalogueEnvironment();
// Major version << 8 | minor version of the running Windows; 0 unknown.
// Fills slots 0-99 for the environment (the table is not cleared); returns the
// number of rows written.
int FillBuiltinCatalogue(const CatalogueEnvironment& env, bool assignMainBar);

// The start folder of a program shortcut: appDir, else the program's folder,
// else (empty or inside the Windows folder) the user's profile folder.
void GetProgramStartFolder(const CustomShortcut* record, wchar_t out[MAX_PATH]);
// Whether this instance may start the program of a custom shortcut: a
// secure-desktop instance reads its shortcuts from the machine-wide mirror,
// which every user can write, and so never starts programs.
bool MayStartProgram(uint32_t instanceMode);

// "Web browser" and "Email": the protocol argument ("microsoft-edge:",
// "outlookmail:", "mailto:", ... or ":" alone) for the Windows version
// (major << 8 | minor) and the protocols that have a handler, and the
// arguments the handler's program (its file name) is started with; null none.
void BrowserMailProtocolArgument(bool mail, DWORD windowsVersion, bool (*hasProgId)(const wchar_t*), wchar_t out[64]);
const wchar_t* BrowserMailProgramArguments(const wchar_t* file, const wchar_t* protocolArgument);
// The sethc.exe argument that toggles feature type (376-380) with the given
// flags word ("2n1" asks to confirm, "2n0" not); false when the feature's hot
// key is off and nothing is toggled. privileged: UI access or administrator.
bool AccessibilityToggleArgument(int type, DWORD flags, bool privileged, wchar_t out[8]);
// The power policy's action for the sleep or the power button on battery
// (line status 0) or mains (1); null for an unknown line status.
const POWER_ACTION_POLICY* PowerButtonPolicy(const GLOBAL_POWER_POLICY& policy, BYTE acLineStatus, bool sleepButton);
// Runs that action (PerformPowerButtonAction after reading the policy and
// the line status).
bool PerformPowerPolicyAction(const GLOBAL_POWER_POLICY& policy, BYTE acLineStatus, bool sleepButton);
// SetSuspendState; tests put a stand-in here, since a real call would suspend
// the machine.
extern BOOLEAN(WINAPI* g_SuspendSystem)(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);

// Brightness: 1 with the new level in percent from the WMI values, 0 at the
// end of the range, -1 when the values are unusable (nothing is set).
int ComputeBrightnessStep(long current, const long* levels, long levelCount, bool up, int* newLevel);

// The work of a fired action timer, without the timer (the tests race it
// against the user's own release).
void RunActionTimer(ActionTimerKind kind, int index);
// Releases a held button (active cleared in the same step as it is tested):
// false when it was not held any more, or the release failed.
bool ReleaseShortcutButton(MainButtonSlot* button);

// Action timers, counted for the tests.
int CountActionTimerSlots();
bool SweepActionTimers(bool atExit);

// The long path of a file in the system folder (and that folder); false when
// the folder can't be read.
bool GetSystemPath(const wchar_t* name, wchar_t out[MAX_PATH], wchar_t folder[MAX_PATH]);

// The Bluetooth switch client's pure parts.
bool IsBleSupportedOsFor(bool windows10, int currentBuild);
bool IsPlugMiniNation(int nation);
int FormatBluetoothAddressIn(uint64_t address, bool rtl, wchar_t* out, unsigned count);
// The command word of a press or release of a device word; 0 for none.
int SwitchBotPressReleaseCommand(int deviceWord, int phase);
// The reply as the action timers read it (bit 0x80 marks "on" for a Bot in
// switch mode).
int SwitchBotPressReleaseResult(int deviceWord, int phase, int reply);

// ---- Magnifier and keyboards (the rules the tests read).
// The next Magnification value: one step, within 100..1600.
int NextMagnification(int current, int increment, bool zoomOut);
// Whether the Gaze Selection keyboard shows at the top (" -d TOP").
bool GazeKeyboardAtTop(bool haveRect, int buttonCenterY, int screenHeight, int windowPos, int taskbarEdge, bool rtl);

// The ViGEm client library looked for beside the program; tests whose folder
// holds the stand-in name one that is missing.
extern const wchar_t* g_ViGEmClientName;
// Marks the client library as one that cannot drive the bus (its Xbox 360
// outputs go to vGen until the next run, StartVirtualControllers), or clears
// the mark.
void SetViGEmClientFailed(bool failed);
// Whether Xbox 360 outputs go to ViGEm (IsViGEmUsable, with its target
// attached, or the bus and the client library installed and an XInput slot
// free), with the installation looked up only when connecting and the answer
// kept for the sends that follow.
bool IsViGEmUsableForOutput(bool connecting);
// The bus look-up (tests count it) and whether the bus and the client library
// were there at the last connect of the Xbox 360 pad.
extern bool (*g_LookUpViGEmBus)();
extern volatile bool g_ViGEmInstalledAtConnect;
