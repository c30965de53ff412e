// tqjab's entry: its one argument is the Java home of the application the
// pointer rests on (it may be missing).
#include "jab/jab_internal.h"
#include "shared/dll_search.h"
#include <shellapi.h>
#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    RestrictDllSearch();
    wchar_t javaHome[MAX_PATH] = L"";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // A home too long for a path can hold no bridge: treat it as none rather
    // than search a cut-off folder.
    if (arguments && count > 1 && wcslen(arguments[1]) < MAX_PATH) wcscpy_s(javaHome, arguments[1]);
    if (arguments) LocalFree(arguments);
    return JabHelperMain(javaHome);
}
