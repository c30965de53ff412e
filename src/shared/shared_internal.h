// Seams of the shared code that tests fill: the device nodes and the service
// state, which a test machine cannot offer.
#pragma once
#include "shared/shared.h"

struct DeviceNode {
    const wchar_t* hardwareId;   // the first hardware id
    bool problemKnown;
    ULONG problem;               // configuration-manager problem code
    void* handle;                // what applyState needs to find the node again
};
// Returns false to stop the enumeration.
typedef bool (*DeviceNodeVisitor)(void* context, const DeviceNode& node);

struct DeviceNodeSeam {
    bool (*isAdministrator)();
    // Visits every present device node of every class.
    void (*enumerateNodes)(DeviceNodeVisitor visit, void* context);
    // The device installer's property change with a state code.
    bool (*applyState)(const DeviceNode& node, unsigned state);
    // EnsureServiceRunning(false).
    int (*isServiceRunning)();
};
// Filled with the system's functions; tests replace members.
extern DeviceNodeSeam g_DeviceNodeSeam;
const DeviceNodeSeam& SystemDeviceNodeSeam();

// Waits while keeping the calling thread's windows answering.
void WaitAnswering(DWORD ms);

// The owner of an open file is SYSTEM, the administrators or the installer
// (an unreadable owner counts as such). A test system that keeps no owners on
// files fills it with its own.
struct SharedFileSeam {
    bool (*isProtectedOwner)(HANDLE file);
};
extern SharedFileSeam g_SharedFileSeam;
bool SystemIsProtectedOwner(HANDLE file);

// A look at each entry of a tree RemoveTree removes, by its bare name, just
// before it is opened through its folder. Tests fill it to change what lies
// around the tree meanwhile; nothing otherwise. openRefused sees the whole
// access each of its opens asks for, and refuses it with its code where an
// access list would (Wine applies none); ERROR_SUCCESS lets the open go on.
struct RemoveTreeSeam {
    void (*beforeChild)(const wchar_t* name);
    DWORD (*openRefused)(DWORD access);
};
extern RemoveTreeSeam g_RemoveTreeSeam;
