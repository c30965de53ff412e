// tqcrash: the debugger that a test prefix starts for a process that took an
// unhandled exception (its AeDebug entry):
//   tqcrash FALLBACK_LOG PID EVENT
// It attaches to the process, waits for the exception's last chance, appends
// one line naming the process, the exception, its address and the module with
// the offset there to the file in %TQ_CRASH_LOG% of the crashed process's own
// environment (which it inherits from the test that started its tree; Wine
// does not hand it on to the debugger), else to FALLBACK_LOG, the session's,
// and only then ends the process with the exception's code. So whoever waits for the crashed process finds the line
// already written. A process ended on purpose (TerminateProcess) never comes
// here.
#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

const char* ExceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "non-continuable exception";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun (fail fast)";
    case 0xC0000008: return "invalid handle";
    case 0x20474343: return "C++ exception";
    case 0xE06D7363: return "C++ exception";
    default: return "exception";
    }
}

std::string Narrow(const wchar_t* text) {
    char buffer[MAX_PATH * 3] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), nullptr, nullptr);
    return buffer;
}

// "module+0xOFFSET" of the module holding the address, from the process's
// module list; "no loaded module" when none holds it (code of a module that
// was freed, a wild jump).
std::string ModuleAt(DWORD pid, ULONG_PTR address) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return "module unknown (no module list)";
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    std::string found = "no loaded module";
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(entry.modBaseAddr);
        if (address >= base && address - base < entry.modBaseSize) {
            char offset[32];
            std::snprintf(offset, sizeof(offset), "+0x%llx", static_cast<unsigned long long>(address - base));
            found = Narrow(entry.szModule) + offset;
            break;
        }
    }
    CloseHandle(snapshot);
    return found;
}

std::string ProcessName(DWORD pid) {
    std::string name = "process";
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[MAX_PATH];
        DWORD length = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &length)) {
            const wchar_t* slash = std::wcsrchr(path, L'\\');
            name = Narrow(slash ? slash + 1 : path);
        }
        CloseHandle(process);
    }
    return name;
}

std::string Describe(const std::string& name, DWORD pid, DWORD tid, const EXCEPTION_RECORD& record) {
    char text[512];
    const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    std::string detail;
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        const char* access = kind == 0 ? "read" : kind == 1 ? "write" : kind == 8 ? "execute" : "access";
        char what[96];
        std::snprintf(what, sizeof(what), ", %s of 0x%llx", access,
                      static_cast<unsigned long long>(record.ExceptionInformation[1]));
        detail = what;
    }
    std::snprintf(text, sizeof(text), "%s (pid %lu, thread %lu) crashed: exception 0x%08lx (%s%s) at 0x%llx in %s",
                  name.c_str(), pid, tid, record.ExceptionCode, ExceptionName(record.ExceptionCode), detail.c_str(),
                  static_cast<unsigned long long>(address), ModuleAt(pid, address).c_str());
    return text;
}

// One write per line, appended: two recorders (two crashes at once) never mix
// their lines.
void Append(const wchar_t* logPath, const std::string& line) {
    HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string text = line + "\n";
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::fputs(text.c_str(), stderr);
}

// %TQ_CRASH_LOG% of the process's environment block, read through its
// process parameters (x64 layout); false when it has none.
bool CrashLogOf(DWORD pid, wchar_t* path, size_t capacity) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return false;
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    char* parameters = nullptr;
    char* environment = nullptr;
    bool found = false;
    if (query && query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) == 0 &&
        ReadProcessMemory(process, reinterpret_cast<char*>(basic.PebBaseAddress) + 0x20, &parameters,
                          sizeof(parameters), nullptr) &&
        ReadProcessMemory(process, parameters + 0x80, &environment, sizeof(environment), nullptr)) {
        // The block, a page at a time (never across the end of its pages)
        // up to 256 kB, until its closing empty entry.
        static wchar_t block[128 * 1024 + 1];
        size_t have = 0;  // characters read
        for (;;) {
            const auto at = reinterpret_cast<ULONG_PTR>(environment) + have * sizeof(wchar_t);
            const size_t bytes = 4096 - at % 4096;
            if (have + bytes / sizeof(wchar_t) > 128 * 1024 ||
                !ReadProcessMemory(process, reinterpret_cast<void*>(at), block + have, bytes, nullptr))
                break;
            const size_t from = have ? have - 1 : 0;
            have += bytes / sizeof(wchar_t);
            block[have] = L'\0';
            bool ended = false;
            for (size_t i = from; i + 1 < have && !ended; ++i) ended = block[i] == L'\0' && block[i + 1] == L'\0';
            if (ended) break;
        }
        static const wchar_t kName[] = L"TQ_CRASH_LOG=";
        for (const wchar_t* entry = block; entry < block + have && *entry; entry += wcslen(entry) + 1) {
            if (_wcsnicmp(entry, kName, wcslen(kName)) == 0 && wcslen(entry + wcslen(kName)) < capacity) {
                wcscpy_s(path, capacity, entry + wcslen(kName));
                found = path[0] != L'\0';
                break;
            }
        }
    }
    CloseHandle(process);
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fputs("usage: tqcrash FALLBACK_LOG PID EVENT\n", stderr);
        return 2;
    }
    const DWORD pid = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    wchar_t logPath[MAX_PATH];
    if (!CrashLogOf(pid, logPath, MAX_PATH)) {
        const DWORD length = GetEnvironmentVariableW(L"TQ_CRASH_LOG", logPath, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) wcsncpy_s(logPath, argv[1], _TRUNCATE);
    }
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[3], nullptr, 10)));
    const std::string name = ProcessName(pid);

    if (!DebugActiveProcess(pid)) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s (pid %lu) crashed: exception unknown (the recorder could not attach: %lu)",
                      name.c_str(), pid, GetLastError());
        Append(logPath, text);
        if (event) SetEvent(event);
        return 1;
    }
    HANDLE process = nullptr;
    bool attached = false, recorded = false;
    DEBUG_EVENT debugEvent;
    // The exception comes back within a moment of the attachment; a process
    // that never gets there is ended after the bound, its crash recorded.
    while (WaitForDebugEvent(&debugEvent, 60000)) {
        DWORD status = DBG_CONTINUE;
        switch (debugEvent.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (debugEvent.u.CreateProcessInfo.hFile) CloseHandle(debugEvent.u.CreateProcessInfo.hFile);
            process = debugEvent.u.CreateProcessInfo.hProcess;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (debugEvent.u.LoadDll.hFile) CloseHandle(debugEvent.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = debugEvent.u.Exception.ExceptionRecord;
            if (!attached && record.ExceptionCode == EXCEPTION_BREAKPOINT) {
                // The attachment's own break-in: let the crashed thread go on
                // to hand its exception over.
                attached = true;
                if (event) SetEvent(event);
            } else if (debugEvent.u.Exception.dwFirstChance) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else {
                Append(logPath, Describe(name, pid, debugEvent.dwThreadId, record));
                recorded = true;
                if (process) TerminateProcess(process, record.ExceptionCode);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (!recorded) {
                char text[160];
                std::snprintf(text, sizeof(text),
                              "%s (pid %lu) crashed: exception unknown (the process ended, exit code 0x%lx, before "
                              "its exception was handed over)",
                              name.c_str(), pid, debugEvent.u.ExitProcess.dwExitCode);
                Append(logPath, text);
            }
            ContinueDebugEvent(debugEvent.dwProcessId, debugEvent.dwThreadId, DBG_CONTINUE);
            return 0;
        default:
            break;
        }
        ContinueDebugEvent(debugEvent.dwProcessId, debugEvent.dwThreadId, status);
    }
    if (!recorded) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s (pid %lu) crashed: exception unknown (not handed over within 60 s)",
                      name.c_str(), pid);
        Append(logPath, text);
    }
    if (process) TerminateProcess(process, 0xC0000005);
    return 1;
}
