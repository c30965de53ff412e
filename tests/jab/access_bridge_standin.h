// The script of the stand-in Java Access Bridge (tests only): a small element
// tree that the test writes into shared memory, and what the stand-in counts.
#pragma once
#include <windows.h>
#include <cstdint>

#define JAB_STANDIN_STATE L"Tavimo JAB Standin"

const int kJabStandinNodes = 16;

struct JabStandinNode {
    wchar_t role[256];          // copied whole into role and role_en_US
    wchar_t name[1024];         // copied whole: a full field has no closing zero
    wchar_t description[1024];
    wchar_t states[256];        // copied whole into states and states_en_US
    int32_t x, y, width, height;   // relative to the window's client area
    int32_t parent;             // index, -1 for none
    int32_t infoFails;          // getAccessibleContextInfo answers false
};

struct JabStandinState {
    int32_t nodeCount;          // node 0 is the window's own context
    int32_t atNode;             // what getAccessibleContextAt answers; -1 false
    int32_t fromWindowFails;    // getAccessibleContextFromHWND answers false
    volatile LONG handedOut;    // contexts handed out
    volatile LONG released;     // releaseJavaObject calls
    volatile LONG badReleases;  // releases of a value never handed out
    volatile LONG runCalls;     // Windows_run
    volatile LONG infoCalls;
    volatile LONG parentCalls;
    volatile LONG atCalls;
    DWORD runThread;            // the thread that called Windows_run
    int32_t runDelayMs;         // Windows_run takes this long
    volatile LONG runReturned;
    volatile LONG callsBeforeRun;      // element calls before Windows_run returned
    volatile LONG callsOnRunThread;    // element calls on the thread of Windows_run
    JabStandinNode nodes[kJabStandinNodes];
};
