// Code put where the program must not take code from. Each load is noted in
// the process's environment, so a test sees it even after the library was
// freed again (a back-end frees a library that lacks its functions). The
// copy built with TQ_PLANTED_CHECKED stands for the genuine library.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t seen[1024] = L"";
        GetEnvironmentVariableW(L"TQ_PLANTED_LOADS", seen, 1024);
#ifdef TQ_PLANTED_CHECKED
        wcsncat_s(seen, 1024, L"A", _TRUNCATE);
#else
        wcsncat_s(seen, 1024, L"B", _TRUNCATE);
#endif
        SetEnvironmentVariableW(L"TQ_PLANTED_LOADS", seen);
    }
    return TRUE;
}
