// A stand-in for the Tobii programs (engine, interaction, configuration,
// Eye Assist): it appends "<its file name>|<its arguments>" to the log named by
// TAVIMO_TOBII_APP_LOG and then stays running (a windowless GUI program, as
// they are: no console of its own), as those programs do, until the
// event "TavimoTestTobiiAppsQuit" is set (or ten minutes have passed).
#include <windows.h>
#include <shellapi.h>
#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    wchar_t log[MAX_PATH];
    const DWORD logLength = GetEnvironmentVariableW(L"TAVIMO_TOBII_APP_LOG", log, MAX_PATH);
    if (logLength > 0 && logLength < MAX_PATH) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const wchar_t* name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
        int count = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
        wchar_t line[1024];
        int used = swprintf(line, 1024, L"%ls|", name);
        for (int i = 1; argv && i < count && used > 0 && used < 900; ++i)
            used += swprintf(line + used, 1024 - used, i > 1 ? L" %ls" : L"%ls", argv[i]);
        if (argv) LocalFree(argv);
        char utf8[2048];
        int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof(utf8) - 2, nullptr, nullptr);
        if (bytes > 0) {
            utf8[bytes - 1] = '\r';
            utf8[bytes] = '\n';
            HANDLE mutex = CreateMutexW(nullptr, FALSE, L"TavimoTestTobiiAppLog");
            if (mutex) WaitForSingleObject(mutex, 5000);
            HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                WriteFile(file, utf8, static_cast<DWORD>(bytes + 1), &written, nullptr);
                CloseHandle(file);
            }
            if (mutex) {
                ReleaseMutex(mutex);
                CloseHandle(mutex);
            }
        }
    }
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, L"TavimoTestTobiiAppsQuit");
    if (quit) {
        WaitForSingleObject(quit, 600000);
        CloseHandle(quit);
    }
    return 0;
}
