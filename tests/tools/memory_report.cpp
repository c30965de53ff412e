// The memory figures the benchmark asks a program for. The working-set query
// is bound from kernel32 at run time, so that the bare window program loads
// no library for it that it would not load anyway.
#include "memory_report.h"
#include "trigger_log.h"
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using QueryWorkingSetExFn = BOOL(WINAPI*)(HANDLE, void*, DWORD);
using GetProcessMemoryInfoFn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);

template <typename T>
T Kernel32Function(const char* name) {
    // The cast goes through a plain function pointer because compilers may warn on a direct cast
    // between unlike function types. The result is null when kernel32 does not export the name, so
    // callers test it before the first call.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Resident bytes of [base, base + size) as the working-set query reports
// them; -1 when the query is not answered.
long long ResidentBytes(HANDLE process, const BYTE* base, SIZE_T size) {
    // Looked up on the first call and kept, since the walk calls this function once for every
    // committed region.
    static const auto queryWorkingSetEx = Kernel32Function<QueryWorkingSetExFn>("K32QueryWorkingSetEx");
    if (!queryWorkingSetEx) return -1;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    long long resident = 0;
    PSAPI_WORKING_SET_EX_INFORMATION pages[256];
    for (SIZE_T offset = 0; offset < size;) {
        // The inner loop moves offset on as it fills the array, which is why the outer loop has no
        // step of its own. With 4 kB pages, a region of 300 pages takes two queries, one of 256
        // entries and one of 44.
        DWORD count = 0;
        for (; count < 256 && offset < size; ++count, offset += page) pages[count].VirtualAddress =
            const_cast<BYTE*>(base + offset);
        // One failed batch discards what was added up so far, so a partial sum is not taken for
        // the region's figure.
        if (!queryWorkingSetEx(process, pages, count * sizeof(pages[0]))) return -1;
        for (DWORD i = 0; i < count; ++i)
            if (pages[i].VirtualAttributes.Valid) resident += static_cast<long long>(page);
    }
    return resident;
}

// Both figures are in bytes and are divided by 1024 only when a line is written, so that small
// regions are not rounded away one by one. The guarded flag is set only in the totals kept per
// private allocation.
struct RegionTotals {
    long long committed = 0;
    long long resident = 0;
    bool guarded = false;   // holds a guard page: a thread's stack
};

// Adds one formatted line at *used, the number of characters already written without the
// terminating null. When a line does not fit, _TRUNCATE stores what does and returns -1; *used
// then becomes kMemoryReportChars - 1, and the first test turns away every later line. The order
// of the calls therefore decides which lines survive a full buffer.
void AppendLine(MemoryReport* report, size_t* used, const wchar_t* format, ...) {
    if (*used >= kMemoryReportChars - 1) return;
    va_list arguments;
    va_start(arguments, format);
    int written = _vsnwprintf_s(report->text + *used, kMemoryReportChars - *used, _TRUNCATE, format, arguments);
    va_end(arguments);
    *used = written < 0 ? kMemoryReportChars - 1 : *used + static_cast<size_t>(written);
}

using QueryThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// Where each thread of the process started: "threadstart <module>+<offset>".
void ListThreadStarts(MemoryReport* report, size_t* used) {
    const auto query = reinterpret_cast<QueryThreadFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (!query || snapshot == INVALID_HANDLE_VALUE) return;
    const int kThreadStartAddress = 9;   // ThreadQuerySetWin32StartAddress
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id it is given, so the owner
        // has to be compared here.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        void* start = nullptr;
        if (thread) {
            query(thread, kThreadStartAddress, &start, sizeof(start), nullptr);
            CloseHandle(thread);
        }
        HMODULE module = nullptr;
        // The first flag makes the call take an address inside a module instead of a name. The
        // second leaves the module's reference count alone, so there is no handle to release
        // afterwards.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(start), &module);
        wchar_t path[MAX_PATH] = L"?";
        if (module) GetModuleFileNameW(module, path, MAX_PATH);
        const wchar_t* name = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
        // A thread that starts at 0x180001500 in a module loaded at 0x180000000 is written as
        // +1500, in hexadecimal. If no module holds the address, the name stays "?" and the offset
        // is the whole address. The two zeros give the line the same two figures as a module line.
        AppendLine(report, used, L"threadstart %ls+%llx 0 0\n", name,
                   static_cast<unsigned long long>(static_cast<BYTE*>(start) - reinterpret_cast<BYTE*>(module)));
    }
    CloseHandle(snapshot);
}


}  // namespace

DWORD CountOwnThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    // Zero can only mean that the snapshot failed, because a successful count includes the calling
    // thread.
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// Walks the address space: committed and resident bytes of every module, of
// mapped views and of private memory, the latter split into thread stacks
// (allocations holding a guard page), heaps (allocations a heap handle
// starts) and the rest, with the largest private allocations by resident
// bytes; and each heap's allocated bytes. Lines "module <name> <committed KB>
// <resident KB>", "private ...", "mapped ...", "private-stacks <count> ...",
// "private-heaps ...", "private-other ...", "block <kind>@<address>
// <committed KB> <resident KB>", "heap <n> <allocated KB> <blocks>",
// "threads - <count> 0", "threadstart <module>+<offset> 0 0" and "process <working set KB> <private KB>".
void WriteMemoryReport() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_MEMORY_REPORT_MESSAGE);
    if (!mapping) return;
    auto* report = static_cast<MemoryReport*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(MemoryReport)));
    if (!report) {
        CloseHandle(mapping);
        return;
    }
    size_t used = 0;
    HANDLE self = GetCurrentProcess();
    HANDLE heaps[64];
    // GetProcessHeaps returns how many heaps there are, which may be more than the array holds.
    // With 70 heaps the cap gives 64 and keeps the later loops inside the array.
    const DWORD heapCount = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    std::map<std::wstring, RegionTotals> modules;
    std::map<const void*, RegionTotals> privateBlocks;   // by allocation base
    RegionTotals privateMemory, mappedMemory;
    MEMORY_BASIC_INFORMATION info;
    // Each step goes to the end of the region just described, also after the continue below for
    // free or reserved ones. The walk ends when VirtualQuery fails past the last user address.
    for (const BYTE* at = nullptr; VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
         at = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize) {
        if (info.State != MEM_COMMIT) continue;
        long long resident = ResidentBytes(self, static_cast<const BYTE*>(info.BaseAddress), info.RegionSize);
        // An unanswered query counts as nothing resident, so the -1 does not lower the totals.
        if (resident < 0) resident = 0;
        RegionTotals* totals = &privateMemory;
        if (info.Type == MEM_MAPPED) totals = &mappedMemory;
        if (info.Type == MEM_IMAGE) {
            wchar_t path[MAX_PATH] = L"?";
            // The allocation base of a loaded image is its module handle. Modules with the same
            // file name in different folders share one entry.
            GetModuleFileNameW(static_cast<HMODULE>(info.AllocationBase), path, MAX_PATH);
            const wchar_t* name = wcsrchr(path, L'\\');
            totals = &modules[name ? name + 1 : path];
        }
        totals->committed += static_cast<long long>(info.RegionSize);
        totals->resident += resident;
        if (info.Type == MEM_PRIVATE) {
            // One allocation can span several regions with different protection. A stack with 60
            // kB in use and a 4 kB guard page becomes one block of 64 kB, and the guard page marks
            // all of it.
            RegionTotals& block = privateBlocks[info.AllocationBase];
            block.committed += static_cast<long long>(info.RegionSize);
            block.resident += resident;
            if (info.Protect & PAGE_GUARD) block.guarded = true;
        }
    }
    for (const auto& [name, totals] : modules)
        AppendLine(report, &used, L"module %ls %lld %lld\n", name.c_str(), totals.committed / 1024,
                   totals.resident / 1024);
    AppendLine(report, &used, L"private - %lld %lld\n", privateMemory.committed / 1024, privateMemory.resident / 1024);
    AppendLine(report, &used, L"mapped - %lld %lld\n", mappedMemory.committed / 1024, mappedMemory.resident / 1024);

    // A heap is known only by the allocation its handle points to; further allocations the heap
    // made have another base and count as other.
    auto kindOf = [&](const void* base, const RegionTotals& block) {
        if (block.guarded) return L"stack";
        for (DWORD h = 0; h < heapCount; ++h)
            if (heaps[h] == base) return L"heap";
        return L"other";
    };
    std::map<std::wstring, RegionTotals> kinds;
    std::map<std::wstring, int> kindCounts;
    std::vector<std::pair<long long, const void*>> byResident;
    for (const auto& [base, block] : privateBlocks) {
        RegionTotals& kind = kinds[kindOf(base, block)];
        kind.committed += block.committed;
        kind.resident += block.resident;
        ++kindCounts[kindOf(base, block)];
        byResident.push_back({block.resident, base});
    }
    // The s after the kind forms the plural, as in private-stacks and private-others.
    for (const auto& [kind, totals] : kinds)
        AppendLine(report, &used, L"private-%lss %d %lld %lld\n", kind.c_str(), kindCounts[kind],
                   totals.committed / 1024, totals.resident / 1024);
    // Sorting the reversed range puts the largest resident figure first.
    std::sort(byResident.rbegin(), byResident.rend());
    for (size_t i = 0; i < byResident.size() && i < 16; ++i) {
        const RegionTotals& block = privateBlocks[byResident[i].second];
        AppendLine(report, &used, L"block %ls@%p %lld %lld\n", kindOf(byResident[i].second, block),
                   byResident[i].second, block.committed / 1024, block.resident / 1024);
    }

    for (DWORD h = 0; h < heapCount; ++h) {
        long long allocated = 0, blocks = 0;
        // The lock keeps other threads from changing the heap during the walk. If it fails, the
        // heap's line shows zeros. The zeroed entry makes HeapWalk start at the first block, and
        // the totals include the memory this report's own maps use.
        if (HeapLock(heaps[h])) {
            PROCESS_HEAP_ENTRY entry = {};
            while (HeapWalk(heaps[h], &entry))
                if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                    allocated += entry.cbData;
                    ++blocks;
                }
            HeapUnlock(heaps[h]);
        }
        AppendLine(report, &used, L"heap %lu %lld %lld\n", static_cast<unsigned long>(h), allocated / 1024, blocks);
    }
    AppendLine(report, &used, L"threads - %lu 0\n", static_cast<unsigned long>(CountOwnThreads()));
    ListThreadStarts(report, &used);
    static const auto getProcessMemoryInfo = Kernel32Function<GetProcessMemoryInfoFn>("K32GetProcessMemoryInfo");
    // The extended structure is needed for PrivateUsage; the size passed tells the call which of
    // the two layouts it has to fill.
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (getProcessMemoryInfo &&
        getProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters)))
        AppendLine(report, &used, L"process %llu %llu\n",
                   static_cast<unsigned long long>(counters.WorkingSetSize / 1024),
                   static_cast<unsigned long long>(counters.PrivateUsage / 1024));
    // Keeps the writes of the text ahead of the write to done, which must come last: it marks the
    // report as complete for whoever else has the mapping open.
    MemoryBarrier();
    report->done = 1;
    UnmapViewOfFile(report);
    CloseHandle(mapping);
}
