// A stand-in windowsaccessbridge-64.dll (tests only): answers the seven bridge
// functions from the element tree scripted in JAB_STANDIN_STATE, hands out a
// distinct value for every context and counts hand-outs and releases. Built a
// second time without getAccessibleChildFromContext (JAB_STANDIN_LACKING).
#include "jab/access_bridge.h"
#include "jab/access_bridge_standin.h"
#include <cstring>

namespace {

JabStandinState* g_State = nullptr;
// The window of the latest getAccessibleContextFromHWND call; getAccessibleContextInfo places the
// nodes relative to its client area.
HWND g_Window = nullptr;
volatile LONG g_Serial = 0;

JabStandinState* State() {
    // A failed open is not remembered, so a script created later is still found by the next call.
    if (!g_State) {
        HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, JAB_STANDIN_STATE);
        if (!map) return nullptr;
        g_State = static_cast<JabStandinState*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(JabStandinState)));
        // The mapped view keeps the mapping alive without this handle.
        CloseHandle(map);
    }
    return g_State;
}

// A context: a serial number above the node's index plus one.
AccessibleContext Hand(JabStandinState* s, int index) {
    InterlockedIncrement(&s->handedOut);
    // The third hand-out, for node 2, gives (3 << 16) | 3 = 196611. A second context for the same
    // node gets another serial, so each has to be released by itself.
    return (static_cast<AccessibleContext>(InterlockedIncrement(&g_Serial)) << 16) | (index + 1);
}

// Element calls belong on another thread than Windows_run, and after it.
void NoteCall(JabStandinState* s) {
    if (!s->runReturned) InterlockedIncrement(&s->callsBeforeRun);
    if (s->runThread == GetCurrentThreadId()) InterlockedIncrement(&s->callsOnRunThread);
}

int NodeOf(JabStandinState* s, AccessibleContext context) {
    int index = static_cast<int>(context & 0xFFFF) - 1;
    // A value up to 0xFFFF carries no serial and so was never handed out. 196611 gives (196611 &
    // 0xFFFF) - 1 = 2. The array bound is checked besides nodeCount, which is whatever the test
    // wrote.
    if (context <= 0xFFFF || index < 0 || index >= s->nodeCount || index >= kJabStandinNodes) return -1;
    return index;
}

}  // namespace

extern "C" {

__declspec(dllexport) void Windows_run() {
    JabStandinState* s = State();
    if (!s) return;
    InterlockedIncrement(&s->runCalls);
    // Stored before the delay and runReturned after it, so calls that come in while Windows_run
    // sleeps count as too early.
    s->runThread = GetCurrentThreadId();
    if (s->runDelayMs > 0) Sleep(static_cast<DWORD>(s->runDelayMs));
    s->runReturned = 1;
}

__declspec(dllexport) BOOL getAccessibleContextFromHWND(HWND window, long* vmID, AccessibleContext* context) {
    JabStandinState* s = State();
    if (!s) return FALSE;
    NoteCall(s);
    if (s->fromWindowFails || s->nodeCount < 1) return FALSE;
    g_Window = window;
    *vmID = 7;
    *context = Hand(s, 0);
    return TRUE;
}

// The point is ignored: atNode is the answer wherever the caller asks, which lets a test return an
// element that misses the point.
__declspec(dllexport) BOOL getAccessibleContextAt(long, AccessibleContext parent, int32_t, int32_t,
                                                  AccessibleContext* context) {
    JabStandinState* s = State();
    if (!s) return FALSE;
    InterlockedIncrement(&s->atCalls);
    NoteCall(s);
    if (NodeOf(s, parent) < 0 || s->atNode < 0 || s->atNode >= s->nodeCount) return FALSE;
    *context = Hand(s, s->atNode);
    return TRUE;
}

__declspec(dllexport) AccessibleContext getAccessibleParentFromContext(long, AccessibleContext context) {
    JabStandinState* s = State();
    if (!s) return 0;
    InterlockedIncrement(&s->parentCalls);
    NoteCall(s);
    int index = NodeOf(s, context);
    if (index < 0) return 0;
    int parent = s->nodes[index].parent;
    // The top of the tree answers 0 without a hand-out, so the caller has nothing to release for
    // it.
    if (parent < 0 || parent >= s->nodeCount) return 0;
    return Hand(s, parent);
}

#ifndef JAB_STANDIN_LACKING
__declspec(dllexport) AccessibleContext getAccessibleChildFromContext(long, AccessibleContext, int32_t) {
    // No node is ever given as a child; what matters is that the export exists in this build and
    // is absent from the other.
    return 0;
}
#endif

__declspec(dllexport) BOOL getAccessibleContextInfo(long, AccessibleContext context, AccessibleContextInfo* info) {
    JabStandinState* s = State();
    if (!s) return FALSE;
    InterlockedIncrement(&s->infoCalls);
    NoteCall(s);
    int index = NodeOf(s, context);
    if (index < 0 || s->nodes[index].infoFails) return FALSE;
    const JabStandinNode& node = s->nodes[index];
    memset(info, 0, sizeof(*info));
    // These copies need fields of equal size in both structures, and they carry a missing closing
    // zero over to the caller.
    memcpy(info->name, node.name, sizeof(info->name));
    memcpy(info->description, node.description, sizeof(info->description));
    memcpy(info->role, node.role, sizeof(info->role));
    memcpy(info->role_en_US, node.role, sizeof(info->role_en_US));
    memcpy(info->states, node.states, sizeof(info->states));
    memcpy(info->states_en_US, node.states, sizeof(info->states_en_US));
    POINT origin = {0, 0};
    // For a client area that starts at (100, 100) on the screen, a node at (10, 10) is reported at
    // (110, 110).
    ClientToScreen(g_Window, &origin);
    info->x = origin.x + node.x;
    info->y = origin.y + node.y;
    info->width = node.width;
    info->height = node.height;
    info->accessibleComponent = TRUE;
    return TRUE;
}

__declspec(dllexport) void releaseJavaObject(long, JOBJECT64 object) {
    JabStandinState* s = State();
    if (!s) return;
    InterlockedIncrement(&s->released);
    // A bad value is counted in released as well, so equal totals alone prove nothing. A context
    // released twice is not bad here, but it makes released exceed handedOut.
    if (NodeOf(s, object) < 0) InterlockedIncrement(&s->badReleases);
}

}  // extern "C"
