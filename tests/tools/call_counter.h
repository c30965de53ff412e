// The system calls the test build of the program makes, counted per thread
// and by kind, so that a benchmark can tell what one pass of a loop asks the
// system for. The benchmark creates the mapping; the program counts only when
// it finds it at start. A pass is one Sleep call of the thread.
#pragma once
#include <windows.h>

#define TQ_CALL_COUNTS_NAME L"TavimoTestCallCounts"

enum CallKind {
    CALL_CURSOR,            // GetCursorPos, GetCursorInfo, GetPhysicalCursorPos
    CALL_WINDOW_FROM_POINT, // WindowFromPoint, ChildWindowFromPoint(Ex), RealChildWindowFromPoint
    CALL_CLASS_NAME,        // GetClassNameW, RealGetWindowClassW
    CALL_WINDOW_FACTS,      // ancestor, parent, process, rectangle, styles, text, visibility, foreground
    CALL_DISPLAY,           // system metrics, monitors, SystemParametersInfoW
    CALL_KEYS,              // GetAsyncKeyState, GetKeyState
    CALL_MESSAGES,          // SendMessage(Timeout)W, PostMessageW
    CALL_OTHER,             // LoadStringW, EnumWindows, GetTickCount64, ...
    CALL_UIA,               // UI Automation methods (the stand-in counts them)
    CALL_KIND_COUNT
};

inline const wchar_t* CallKindName(int kind) {
    static const wchar_t* const kNames[CALL_KIND_COUNT] = {
        L"cursor", L"window from point", L"class name", L"window facts", L"display and monitors",
        L"keys", L"messages", L"other", L"UI Automation"};
    return kind >= 0 && kind < CALL_KIND_COUNT ? kNames[kind] : L"?";
}

const int kPointTickCount = 64;
struct CallCountThread {
    volatile DWORD threadId;
    volatile LONG64 passes;   // Sleep calls
    volatile LONG64 counts[CALL_KIND_COUNT];
    // The ticks of the thread's last calls of the window-from-point kind (the
    // pointer watcher's looks), call n at n % kPointTickCount; and the longest
    // time between two of its passes since a test last set it to 0.
    volatile ULONGLONG pointTicks[kPointTickCount];
    volatile ULONGLONG lastPassTick;
    volatile ULONGLONG longestPassGap;
};

struct CallCountBlock {
    volatile LONG threads;
    CallCountThread thread[48];
};

// The calling thread's row: the one it claimed before, else a free one.
inline CallCountThread* CallCountRow(CallCountBlock* block, DWORD threadId) {
    const int rows = static_cast<int>(sizeof block->thread / sizeof block->thread[0]);
    for (int i = 0; i < rows; ++i)
        if (block->thread[i].threadId == threadId) return &block->thread[i];
    for (int i = 0; i < rows; ++i)
        if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&block->thread[i].threadId),
                                       static_cast<LONG>(threadId), 0) == 0) {
            InterlockedIncrement(&block->threads);
            return &block->thread[i];
        }
    return nullptr;
}

// Opens the benchmark's mapping; null when there is none.
inline CallCountBlock* OpenCallCountBlock() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_CALL_COUNTS_NAME);
    if (!mapping) return nullptr;
    // The view stays mapped for the life of the process.
    return static_cast<CallCountBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(CallCountBlock)));
}

// Counts the program's own calls (tq_hooked) when the benchmark's mapping
// exists; true when counting is on.
bool InstallCallCounter();
