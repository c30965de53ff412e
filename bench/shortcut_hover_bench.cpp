// Cost of one TrackShortcutWindowHover call, the pointer engine's per-hover
// work for separate shortcut windows, with 100 windows of which 10 are
// stacked transparent ones over one spot: microseconds per call, median of
// batches, for a point over the stack and over a lone window.
#include "actions/actions.h"
#include "frame/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double MedianMicroseconds(MainButtonSlot* slot, POINT point) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> perCall;
    for (int batch = 0; batch < 30; ++batch) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < 200; ++i) TrackShortcutWindowHover(slot, &point);
        QueryPerformanceCounter(&end);
        perCall.push_back((end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart / 200.0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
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
    std::printf("TrackShortcutWindowHover, %d shortcut windows (median of 30 x 200 calls)\n", created);
    RECT loneRect;
    GetWindowRect(lone->button, &loneRect);
    POINT overStack = {360, 360};
    POINT overLone = {(loneRect.left + loneRect.right) / 2, (loneRect.top + loneRect.bottom) / 2};
    std::printf("  over 10 stacked transparent windows: %.1f us per call\n", MedianMicroseconds(top, overStack));
    lone->hot = 1;
    std::printf("  over a lone window:                  %.1f us per call\n", MedianMicroseconds(lone, overLone));
    std::printf("  no shortcut window (null slot):      %.1f us per call\n", MedianMicroseconds(nullptr, overLone));
    return 0;
}
