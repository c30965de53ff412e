// tqjab, the Java Access Bridge module: what its program entry and its tests
// use of the bridge binding, the element description and the start rules.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "jab/access_bridge.h"

// The record of "Tavimo JAB Map" as this module writes it; the main program
// reads the same 2072 bytes (little-endian, no other padding).
#pragma pack(push, 1)
struct JabSharedBlock {
    wchar_t name[1024];      // zero-terminated, at most 1023 characters
    int32_t controlType;     // UI Automation control type id, 0 none
    int32_t left;            // screen pixels; right and bottom exclusive
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint8_t enabled;
    uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(JabSharedBlock) == 2072, "JabSharedBlock is 2072 bytes");
static_assert(offsetof(JabSharedBlock, controlType) == 2048 && offsetof(JabSharedBlock, enabled) == 2068,
              "JabSharedBlock field offsets");

extern const wchar_t kJabBridge64[];   // "windowsaccessbridge-64.dll"
extern const wchar_t kJabBridge32[];   // "windowsaccessbridge-32.dll"

// The seven bridge functions, bound all together or not at all.
struct AccessBridge {
    HMODULE library;
    Windows_runFP Windows_run;
    getAccessibleContextFromHWNDFP getAccessibleContextFromHWND;
    getAccessibleContextAtFP getAccessibleContextAt;
    getAccessibleParentFromContextFP getAccessibleParentFromContext;
    getAccessibleChildFromContextFP getAccessibleChildFromContext;
    getAccessibleContextInfoFP getAccessibleContextInfo;
    releaseJavaObjectFP releaseJavaObject;
};
extern AccessBridge g_Bridge;

// The first existing bridge library among: the system folder, then (each only
// when not empty) the Java home, JAVA_HOME and JRE_HOME followed by
// "\bin\". False (out untouched) when none exists.
bool FindAccessBridgeIn(const wchar_t* systemFolder, const wchar_t* javaHome, const wchar_t* fileName,
                        wchar_t* out, size_t outCount);
// The same search with the system folder of the 64-bit or the 32-bit library.
bool FindAccessBridge64(const wchar_t* javaHome, wchar_t* out, size_t outCount);
bool FindAccessBridge32(const wchar_t* javaHome, wchar_t* out, size_t outCount);
// Loads the bridge of this build's bitness into g_Bridge.
bool LoadAccessBridge(const wchar_t* javaHome);
void FreeAccessBridge();

// UI Automation control type of a bridge role (role_en_US, compared exactly);
// a "label" gives 50020 here, its ancestors decide the rest.
int32_t ControlTypeFromRole(const wchar_t* role, size_t roleLength);
// Fills the block (only on success) with the innermost Java element at the
// point whose rectangle contains it.
bool DescribeJavaElementAt(HWND window, POINT point, JabSharedBlock* block);

// The x86 build's path: the module path with " (X86)" after "\Program
// Files" (compared without case). False when the path lies elsewhere.
bool BuildX86RelaunchPath(const wchar_t* modulePath, wchar_t* out, size_t outCount);
// The x86 build's parameters: the Java home in double quotes, even when empty.
bool BuildRelaunchParameters(const wchar_t* javaHome, wchar_t* out, size_t outCount);

// The sampling loop: a pass every millisecond until stop is set.
void RunSamplingLoop(const std::atomic<bool>& stop);

// The program: argument, x86 relaunch, elevation test, single instance,
// bridge, window thread and the sampling loop. Returns the exit code.
int JabHelperMain(const wchar_t* javaHome);
