// Test tool: holds a file open with the given sharing ("read" or "readwrite")
// until the named event is set, the way another program might.
#include <windows.h>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    DWORD share = wcscmp(argv[2], L"readwrite") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    std::wstring marker = std::wstring(argv[1]) + L".held";
    HANDLE ready = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    WaitForSingleObject(release ? release : GetCurrentProcess(), 20000);
    DeleteFileW(marker.c_str());
    CloseHandle(file);
    return 0;
}
