// tqfault: a program that crashes on request, to show the crash watch.
//   tqfault crash   prints the offset of its faulting function in its image,
//                   then writes through a null pointer there
//   tqfault child   starts "tqfault crash" and waits for its end (a crash
//                   in a process that the test did not start itself)
//   tqfault throw   lets a C++ exception go unhandled (the runtime ends the
//                   program through std::terminate and abort)
//   tqfault heap    writes past a heap block and frees it twice, and ends
//                   normally (what Wine's heap checking reports)
//   tqfault wait    says so, then waits until it is ended
#include <windows.h>
#include <cstdio>
#include <cwchar>
#include <stdexcept>

namespace {
volatile int* g_nowhere = nullptr;

__attribute__((noinline)) void Fault() { *g_nowhere = 1; }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"crash") == 0) {
        const auto base = reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr));
        std::printf("fault at +0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(&Fault) - base));
        std::fflush(stdout);
        Fault();
        return 0;
    }
    if (argc > 1 && std::wcscmp(argv[1], L"child") == 0) {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        wchar_t commandLine[MAX_PATH + 16];
        swprintf(commandLine, MAX_PATH + 16, L"\"%ls\" crash", path);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(path, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return 3;
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 0;
    }
    if (argc > 1 && std::wcscmp(argv[1], L"throw") == 0) throw std::runtime_error("unhandled on request");
    if (argc > 1 && std::wcscmp(argv[1], L"heap") == 0) {
        HANDLE heap = GetProcessHeap();
        auto* block = static_cast<volatile char*>(HeapAlloc(heap, 0, 24));
        for (int i = 0; i < 40; ++i) block[i] = 'x';
        HeapFree(heap, 0, const_cast<char*>(block));
        HeapFree(heap, 0, const_cast<char*>(block));
        return 0;
    }
    if (argc > 1 && std::wcscmp(argv[1], L"wait") == 0) {
        std::puts("waiting until ended");
        std::fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    std::fputs("usage: tqfault crash|wait\n", stderr);
    return 2;
}
