// Notices that the user interface under the point may have changed: the
// system's WinEvents for windows and objects that appear, go, change their
// name or state, take the focus or the foreground, and for menus, dialogs and
// scrolling. The pointer watcher looks up the window and the element under a
// resting point again only when one came (or its timeout is due), so the
// callback does nothing but count. Location changes are not asked for: the
// system raises one for every move of the pointer (up to a thousand a second
// with a head tracker), each a wake-up of the UI thread, while a window moved
// under a resting point is found by the look's timeout.
#include "pointer/pointer.h"
#include <atomic>

namespace {

std::atomic<uint32_t> g_UiChangeNotices{0};
std::atomic<uint32_t> g_UiChangeEvents{0};

// The events that can change what lies under a point that does not move.
struct EventRange {
    DWORD first;
    DWORD last;
};
const EventRange kNoticeEvents[] = {
    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
    {EVENT_SYSTEM_MENUSTART, EVENT_SYSTEM_MENUPOPUPEND},
    {EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_SCROLLINGEND},
    {EVENT_OBJECT_CREATE, EVENT_OBJECT_FOCUS},
    {EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_STATECHANGE},
    {EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE},
};
const int kNoticeHookCount = static_cast<int>(sizeof kNoticeEvents / sizeof kNoticeEvents[0]);

// Owned by the UI thread: set and cleared only there.
HWINEVENTHOOK g_NoticeHooks[kNoticeHookCount] = {};

void CALLBACK OnUiChangeEvent(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG, DWORD, DWORD) {
    g_UiChangeEvents.fetch_add(1, std::memory_order_relaxed);
    // The pointer's own moves and shape changes and the text caret's moves
    // change nothing under a resting point (a moved point is seen anyway).
    if (object == OBJID_CURSOR || object == OBJID_CARET) return;
    g_UiChangeNotices.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int StartUiChangeNotices() {
    int hooked = 0;
    for (int i = 0; i < kNoticeHookCount; ++i) {
        if (!g_NoticeHooks[i])
            g_NoticeHooks[i] = SetWinEventHook(kNoticeEvents[i].first, kNoticeEvents[i].last, nullptr,
                                               OnUiChangeEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
        if (g_NoticeHooks[i]) ++hooked;
    }
    return hooked;
}

void StopUiChangeNotices() {
    for (HWINEVENTHOOK& hook : g_NoticeHooks) {
        if (hook) UnhookWinEvent(hook);
        hook = nullptr;
    }
}

uint32_t UiChangeNoticeCount() { return g_UiChangeNotices.load(std::memory_order_relaxed); }

uint32_t UiChangeEventCount() { return g_UiChangeEvents.load(std::memory_order_relaxed); }
