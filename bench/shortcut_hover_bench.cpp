// Cost of one TrackShortcutWindowHover call, the pointer engine's per-hover
// work for separate shortcut windows, with 100 windows of which 10 are
// stacked transparent ones over one spot: microseconds per call, median of
// batches, for a point over the stack and over a lone window.
//
// The calls come from a thread of their own, as the pointer engine makes
// them, while the windows' thread serves its messages; the pointer rests on
// the measured point. (Called on the windows' own thread with the pointer
// elsewhere, every call asks for leave tracking, which posts a mouse-leave
// at once: the batches then spent their time serving those.)
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Measure {
    MainButtonSlot* slot;
    POINT point;
    double median;
    int batches;
};

// Batches of 200 calls, at most 30 and for at most about 20 s, so that a
// loaded machine still gets a figure (from fewer batches).
DWORD WINAPI MeasureThread(void* context) {
    auto* m = static_cast<Measure*>(context);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> perCall;
    const ULONGLONG end = GetTickCount64() + 20000;
    for (int batch = 0; batch < 30 && (batch < 3 || GetTickCount64() < end); ++batch) {
        LARGE_INTEGER start, stop;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < 200; ++i) TrackShortcutWindowHover(m->slot, &m->point);
        QueryPerformanceCounter(&stop);
        perCall.push_back((stop.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / 200.0);
        Sleep(1);
    }
    std::sort(perCall.begin(), perCall.end());
    m->median = perCall[perCall.size() / 2];
    m->batches = static_cast<int>(perCall.size());
    return 0;
}

// Measures on a thread of its own while this (the windows') thread serves
// its messages.
void Report(const char* label, MainButtonSlot* slot, POINT point) {
    SetCursorPos(point.x, point.y);
    Measure m = {slot, point, 0, 0};
    HANDLE thread = CreateThread(nullptr, 0, MeasureThread, &m, 0, nullptr);
    if (!thread) return;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    CloseHandle(thread);
    std::printf("  %s %.1f us per call (median of %d x 200 calls)\n", label, m.median, m.batches);
    std::fflush(stdout);
}

}  // namespace

int wmain() {
    g_PointerVisible = 1;
    g_PauseFlags = 0;
    for (int k = 0; k < kCustomShortcutCount; ++k) {
        const int index = kFirstCustomSlot + k;
        CustomShortcut* custom = GetCustomShortcut(index, true);
        if (!custom) return 1;
        swprintf(custom->name, 65, L"S%d", k + 1);
        custom->transparent = k < 10 ? 1 : 0;
        ShortcutSlot& slot = g_ShortcutSlots[index];
        slot.type = -1;
        slot.flags = SHORTCUT_CUSTOM;
        slot.vk = 0x41 + k % 26;
        slot.id = kFirstSeparateId + k;
        // Ten stacked at 300,300; the others in a grid to the right.
        RECT rect = {300, 300, 430, 430};
        if (k >= 10) OffsetRect(&rect, 200 + (k % 10) * 40, (k / 10) * 40 - 200);
        g_SeparateRects[k] = rect;
    }
    int created = 0;
    for (int k = kCustomShortcutCount - 1; k >= 0; --k)
        created += CreateShortcutWindow(nullptr, false, kFirstCustomSlot + k, false) ? 1 : 0;
    MainButtonSlot* top = FindShortcutWindowSlot(nullptr);
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].shortcut == &g_ShortcutSlots[kFirstCustomSlot]) top = &g_MainButtonSlots[i];
    MainButtonSlot* lone = nullptr;
    for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
        if (g_MainButtonSlots[i].shortcut == &g_ShortcutSlots[kFirstCustomSlot + 50]) lone = &g_MainButtonSlots[i];
    if (!top || !lone) {
        std::printf("windows created: %d; the stack or the lone window is missing\n", created);
        return 2;
    }
    top->hot = 1;
    std::printf("TrackShortcutWindowHover, %d shortcut windows\n", created);
    std::fflush(stdout);
    RECT loneRect;
    GetWindowRect(lone->button, &loneRect);
    POINT overStack = {360, 360};
    POINT overLone = {(loneRect.left + loneRect.right) / 2, (loneRect.top + loneRect.bottom) / 2};
    Report("over 10 stacked transparent windows:", top, overStack);
    lone->hot = 1;
    Report("over a lone window:                 ", lone, overLone);
    Report("no shortcut window (null slot):     ", nullptr, overLone);
    return 0;
}
