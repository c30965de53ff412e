// What tqprobe hang-report prints when a test runs out of time: the
// processes alive, the threads of those that are not Wine's own with where
// each stands (its instruction and the stack words that point into a
// module, innermost first: likely its callers), and the top-level windows
// with their owners and whether they answer. Nothing here sends a message
// that could block: window texts are read without one, and the answer check
// gives up after a fifth of a second. Given the test program's name, only it
// and the processes it started are looked into; the rest of the shared
// session is listed by name. Each line is written out at once, so that a
// report cut short by the test's time-out still says what it found.
#include "tools/hang_report.h"
#include <tlhelp32.h>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Module {
    ULONG_PTR base;
    ULONG_PTR size;
    std::wstring name;
};

std::vector<Module> ModulesOf(DWORD pid) {
    std::vector<Module> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return modules;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        modules.push_back({reinterpret_cast<ULONG_PTR>(entry.modBaseAddr), entry.modBaseSize, entry.szModule});
    CloseHandle(snapshot);
    return modules;
}

const Module* ModuleAt(const std::vector<Module>& modules, ULONG_PTR address) {
    for (const Module& m : modules)
        if (address >= m.base && address - m.base < m.size) return &m;
    return nullptr;
}

std::wstring Where(const std::vector<Module>& modules, ULONG_PTR address) {
    wchar_t text[320];
    if (const Module* m = ModuleAt(modules, address))
        swprintf(text, 320, L"%ls+0x%llx", m->name.c_str(), static_cast<unsigned long long>(address - m->base));
    else
        swprintf(text, 320, L"0x%llx", static_cast<unsigned long long>(address));
    return text;
}

// Wine's own processes (services, the desktop, device hosts) are listed but
// not looked into.
bool IsSystemProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return true;
    wchar_t path[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
    CloseHandle(process);
    wchar_t system[MAX_PATH] = L"";
    const UINT systemLength = GetSystemWindowsDirectoryW(system, MAX_PATH);
    return !named || (systemLength && _wcsnicmp(path, system, systemLength) == 0);
}

void PrintThread(HANDLE process, DWORD tid, const std::vector<Module>& modules) {
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid);
    if (!thread) {
        wprintf(L"    thread %lu: cannot be opened (%lu)\n", tid, GetLastError());
        return;
    }
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
    const bool read = suspended && GetThreadContext(thread, &context);
    std::wstring callers;
    if (read) {
        // Up to 16 kB of its stack, within the stack's region.
        MEMORY_BASIC_INFORMATION region = {};
        SIZE_T bytes = 16384;
        if (VirtualQueryEx(process, reinterpret_cast<void*>(context.Rsp), &region, sizeof(region))) {
            const auto end = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize;
            if (end - context.Rsp < bytes) bytes = end - context.Rsp;
        }
        std::vector<ULONG_PTR> words(bytes / sizeof(ULONG_PTR));
        SIZE_T got = 0;
        ReadProcessMemory(process, reinterpret_cast<void*>(context.Rsp), words.data(), bytes, &got);
        int shown = 0;
        for (size_t i = 0; i < got / sizeof(ULONG_PTR) && shown < 12; ++i) {
            if (!ModuleAt(modules, words[i])) continue;
            callers += L" < " + Where(modules, words[i]);
            ++shown;
        }
    }
    if (suspended) ResumeThread(thread);
    if (read)
        wprintf(L"    thread %lu at %ls%ls\n", tid, Where(modules, context.Rip).c_str(), callers.c_str());
    else
        wprintf(L"    thread %lu: its state cannot be read (%lu)\n", tid, GetLastError());
    CloseHandle(thread);
    std::fflush(stdout);
}

// The test program and every process it started, from the parents the
// snapshot gives (a process Wine started from Unix has parent 0).
std::vector<DWORD> TestProcesses(const std::vector<PROCESSENTRY32W>& processes, const wchar_t* testProgram) {
    std::vector<DWORD> ours;
    for (const PROCESSENTRY32W& p : processes)
        if (!_wcsicmp(p.szExeFile, testProgram)) ours.push_back(p.th32ProcessID);
    for (size_t added = ours.size(); added;) {
        added = 0;
        for (const PROCESSENTRY32W& p : processes) {
            bool parentOurs = false, known = false;
            for (DWORD pid : ours) {
                parentOurs = parentOurs || pid == p.th32ParentProcessID;
                known = known || pid == p.th32ProcessID;
            }
            if (parentOurs && !known) {
                ours.push_back(p.th32ProcessID);
                ++added;
            }
        }
    }
    return ours;
}

std::vector<DWORD> g_Ours;
bool g_OnlyOurs = false;

bool IsOurs(DWORD pid) {
    if (!g_OnlyOurs) return true;
    for (DWORD p : g_Ours)
        if (p == pid) return true;
    return false;
}

void PrintProcesses(const wchar_t* testProgram) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        wprintf(L"  (no process list: %lu)\n", GetLastError());
        return;
    }
    std::vector<PROCESSENTRY32W> processes;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        processes.push_back(entry);
    std::vector<THREADENTRY32> threads;
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        threads.push_back(thread);
    CloseHandle(snapshot);
    if (testProgram) {
        g_Ours = TestProcesses(processes, testProgram);
        g_OnlyOurs = true;
    }
    wprintf(L"processes alive:\n");
    for (const PROCESSENTRY32W& p : processes) {
        wprintf(L"  %ls pid %lu (parent %lu), %lu threads\n", p.szExeFile, p.th32ProcessID, p.th32ParentProcessID,
                p.cntThreads);
        std::fflush(stdout);
        if (p.th32ProcessID == GetCurrentProcessId() || !IsOurs(p.th32ProcessID) || IsSystemProcess(p.th32ProcessID))
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, p.th32ProcessID);
        if (!process) continue;
        const std::vector<Module> modules = ModulesOf(p.th32ProcessID);
        for (const THREADENTRY32& t : threads)
            if (t.th32OwnerProcessID == p.th32ProcessID) PrintThread(process, t.th32ThreadID, modules);
        CloseHandle(process);
    }
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM) {
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(window, &pid);
    wchar_t className[128] = L"", text[128] = L"";
    GetClassNameW(window, className, 128);
    InternalGetWindowText(window, text, 128);
    // Whether a window answers is asked only of the test's own processes:
    // each window that is slow to answer costs the report its wait.
    const wchar_t* answer = L"";
    if (IsOurs(pid)) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &result))
            answer = L", does not answer";
    }
    wprintf(L"  0x%llx pid %lu thread %lu %ls%ls \"%ls\" class %ls\n",
            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), pid, tid,
            IsWindowVisible(window) ? L"visible" : L"hidden", answer, text, className);
    std::fflush(stdout);
    return TRUE;
}

}  // namespace

int PrintHangReport(const wchar_t* testProgram) {
    PrintProcesses(testProgram);
    wprintf(L"top-level windows:\n");
    EnumWindows(PrintWindow, 0);
    std::fflush(stdout);
    return 0;
}
