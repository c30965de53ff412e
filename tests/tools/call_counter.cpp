// Counts the system calls of the test build by kind and thread: the entries
// of the program's import table for the functions below are pointed at
// counting wrappers that then call the system's function.
#include "call_counter.h"
#include <cstring>

namespace {

// Set once by InstallCallCounter before an import slot is changed, because a wrapper may run as
// soon as its slot points to it and Row uses this pointer unchecked.
CallCountBlock* g_Block = nullptr;

// Caches the thread's row, so the search through the shared block is normally made once per
// thread. When no row is free the result stays null, and each later call searches again.
CallCountThread* Row() {
    static thread_local CallCountThread* row = nullptr;
    if (!row) row = CallCountRow(g_Block, GetCurrentThreadId());
    return row;
}

// The increment needs no interlocked operation because a thread counts only in its own row.
// Threads without a row go uncounted, but their system calls still go through.
void Count(int kind) {
    CallCountThread* row = Row();
    if (!row) return;
    // Uses the count before it is raised as the call's number: call 0 goes to slot 0, and call 65
    // to slot 1, over the tick of call 1.
    if (kind == CALL_WINDOW_FROM_POINT) row->pointTicks[row->counts[kind] % kPointTickCount] = GetTickCount64();
    row->counts[kind] = row->counts[kind] + 1;
}

struct HookEntry {
    const char* name;
    void* wrapper;
    void** real;
};

// Id gives each function its own static real pointer. GetAsyncKeyState and GetKeyState share kind
// and signature, so without it they would be one wrapper with one target.
template <int Id, int Kind, typename R, typename... A>
struct Wrapper {
    static inline R(WINAPI* real)(A...) = nullptr;
    static R WINAPI Call(A... a) {
        Count(Kind);
        return real(a...);
    }
};

// The function argument only lets the compiler deduce the return and parameter types; the address
// to call is taken from the import slot later.
template <int Id, int Kind, typename R, typename... A>
HookEntry MakeHook(const char* name, R(WINAPI*)(A...)) {
    using W = Wrapper<Id, Kind, R, A...>;
    return {name, reinterpret_cast<void*>(&W::Call), reinterpret_cast<void**>(&W::real)};
}

// The line number serves as Id, so each hook must stand on a line of its own.
#define TQ_HOOK(name, kind) MakeHook<__LINE__, kind>(#name, &::name)

// Sleep has its own wrapper because it marks a pass instead of adding to a call kind.
struct SleepWrapper {
    static inline void(WINAPI* real)(DWORD) = nullptr;
    static void WINAPI Call(DWORD ms) {
        if (CallCountThread* row = Row()) {
            const ULONGLONG now = GetTickCount64();
            // Gaps run from the start of one Sleep to the start of the next, sleep included:
            // starts at 1000, 1015 and 1065 give 15 and 50, so 50 is kept. A zero lastPassTick
            // means there is no earlier pass to measure from.
            if (row->lastPassTick && now - row->lastPassTick > row->longestPassGap)
                row->longestPassGap = now - row->lastPassTick;
            row->lastPassTick = now;
            row->passes = row->passes + 1;
        }
        real(ms);
    }
};

const HookEntry* Hooks(size_t* count) {
    static const HookEntry kHooks[] = {
        {"Sleep", reinterpret_cast<void*>(&SleepWrapper::Call), reinterpret_cast<void**>(&SleepWrapper::real)},
        TQ_HOOK(GetCursorPos, CALL_CURSOR),
        TQ_HOOK(GetCursorInfo, CALL_CURSOR),
        TQ_HOOK(GetPhysicalCursorPos, CALL_CURSOR),
        TQ_HOOK(WindowFromPoint, CALL_WINDOW_FROM_POINT),
        TQ_HOOK(ChildWindowFromPointEx, CALL_WINDOW_FROM_POINT),
        TQ_HOOK(RealChildWindowFromPoint, CALL_WINDOW_FROM_POINT),
        TQ_HOOK(GetClassNameW, CALL_CLASS_NAME),
        TQ_HOOK(RealGetWindowClassW, CALL_CLASS_NAME),
        TQ_HOOK(GetAncestor, CALL_WINDOW_FACTS),
        TQ_HOOK(GetParent, CALL_WINDOW_FACTS),
        TQ_HOOK(GetWindow, CALL_WINDOW_FACTS),
        TQ_HOOK(GetWindowThreadProcessId, CALL_WINDOW_FACTS),
        TQ_HOOK(GetWindowRect, CALL_WINDOW_FACTS),
        TQ_HOOK(GetClientRect, CALL_WINDOW_FACTS),
        TQ_HOOK(GetWindowLongW, CALL_WINDOW_FACTS),
#ifdef _WIN64
        TQ_HOOK(GetWindowLongPtrW, CALL_WINDOW_FACTS),
#endif
        TQ_HOOK(GetWindowTextW, CALL_WINDOW_FACTS),
        TQ_HOOK(IsWindowVisible, CALL_WINDOW_FACTS),
        TQ_HOOK(IsWindowEnabled, CALL_WINDOW_FACTS),
        TQ_HOOK(IsWindow, CALL_WINDOW_FACTS),
        TQ_HOOK(GetForegroundWindow, CALL_WINDOW_FACTS),
        TQ_HOOK(GetDlgCtrlID, CALL_WINDOW_FACTS),
        TQ_HOOK(GetSystemMetrics, CALL_DISPLAY),
        TQ_HOOK(MonitorFromWindow, CALL_DISPLAY),
        TQ_HOOK(MonitorFromPoint, CALL_DISPLAY),
        TQ_HOOK(MonitorFromRect, CALL_DISPLAY),
        TQ_HOOK(GetMonitorInfoW, CALL_DISPLAY),
        TQ_HOOK(EnumDisplayMonitors, CALL_DISPLAY),
        TQ_HOOK(SystemParametersInfoW, CALL_DISPLAY),
        TQ_HOOK(GetAsyncKeyState, CALL_KEYS),
        TQ_HOOK(GetKeyState, CALL_KEYS),
        TQ_HOOK(SendMessageTimeoutW, CALL_MESSAGES),
        TQ_HOOK(SendMessageW, CALL_MESSAGES),
        TQ_HOOK(PostMessageW, CALL_MESSAGES),
        TQ_HOOK(LoadStringW, CALL_OTHER),
        TQ_HOOK(EnumWindows, CALL_OTHER),
        TQ_HOOK(EnumChildWindows, CALL_OTHER),
        TQ_HOOK(OpenInputDesktop, CALL_OTHER),
        TQ_HOOK(RegGetValueW, CALL_OTHER),
        TQ_HOOK(OpenProcess, CALL_OTHER),
    };
    *count = sizeof kHooks / sizeof kHooks[0];
    return kHooks;
}

// Changes only the given module's import slots, so calls made by other DLLs or through
// GetProcAddress are not counted.
void PatchImports(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress) return;
    size_t hookCount = 0;
    const HookEntry* hooks = Hooks(&hookCount);
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
         ++import) {
        // The loader overwrites the FirstThunk entries with addresses, so names can be matched
        // only through this separate table, which runs parallel to the slots.
        if (!import->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (size_t h = 0; h < hookCount; ++h) {
                if (strcmp(reinterpret_cast<const char*>(byName->Name), hooks[h].name) != 0) continue;
                DWORD old = 0;
                // The slots may lie in read-only memory; if the protection can't be changed, this
                // import stays uncounted.
                if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) break;
                // Saved before the slot changes, so the wrapper always has a target. An address
                // already saved is kept: on a second patch the slot would hold the wrapper itself,
                // which would then call itself without end.
                if (!*hooks[h].real) *hooks[h].real = reinterpret_cast<void*>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hooks[h].wrapper);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                break;
            }
        }
    }
}

}  // namespace

bool InstallCallCounter() {
    g_Block = OpenCallCountBlock();
    // Without the mapping no import is touched, and the program calls the system directly.
    if (!g_Block) return false;
    PatchImports(GetModuleHandleW(nullptr));
    return true;
}
