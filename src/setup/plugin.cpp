// The entry points makensis's scripts call as tqsetup::PrepareFolder,
// tqsetup::RemoveTree, tqsetup::RemoveUpdateCopy and tqsetup::DesktopUser:
// each takes its arguments from the NSIS stack and leaves its results there,
// and does nothing else.
#include "setup/setup.h"
#include "shared/shared.h"
#include <cwchar>

// An entry of the NSIS stack: allocated with GlobalAlloc, text of the
// script's string size.
struct NsisStackEntry {
    NsisStackEntry* next;
    wchar_t text[1];
};

namespace {

// The top entry into out; an empty text when the stack is empty. False when
// the text does not fit: a path cut short names another folder (a parent, or
// a sibling with the same start), which must never be made or removed.
bool Pop(NsisStackEntry** top, wchar_t* out, size_t capacity) {
    out[0] = 0;
    if (!top || !*top) return true;
    NsisStackEntry* entry = *top;
    const bool fits = wcsncpy_s(out, capacity, entry->text, _TRUNCATE) == 0;
    if (!fits) out[0] = 0;
    *top = entry->next;
    GlobalFree(entry);
    return fits;
}

void Push(NsisStackEntry** top, int stringSize, const wchar_t* text) {
    if (!top || stringSize <= 0) return;
    auto* entry = static_cast<NsisStackEntry*>(
        GlobalAlloc(GPTR, sizeof(NsisStackEntry) + static_cast<size_t>(stringSize) * sizeof(wchar_t)));
    if (!entry) return;
    wcsncpy_s(entry->text, static_cast<size_t>(stringSize), text, _TRUNCATE);
    entry->next = *top;
    *top = entry;
}

void PushCode(NsisStackEntry** top, int stringSize, DWORD code) {
    wchar_t text[16];
    swprintf_s(text, L"%lu", static_cast<unsigned long>(code));
    Push(top, stringSize, text);
}

}  // namespace

// tqsetup::PrepareFolder folder programFiles earlierLocation trustOwnUser
// ("1" only in a test installer) leaves the Win32 code on top and, below it,
// the folder it is about.
extern "C" void __cdecl NsisPrepareFolder(HWND, int stringSize, wchar_t*, NsisStackEntry** top, void*) {
    wchar_t folder[MAX_PATH], programFiles[MAX_PATH], earlier[MAX_PATH], concerned[MAX_PATH] = L"";
    const bool fits = Pop(top, folder, MAX_PATH);
    const bool programFilesFits = Pop(top, programFiles, MAX_PATH);
    const bool earlierFits = Pop(top, earlier, MAX_PATH);
    wchar_t trustOwnUser[4];
    const bool trustFits = Pop(top, trustOwnUser, 4);
    DWORD code = ERROR_FILENAME_EXCED_RANGE;
    if (fits && programFilesFits && earlierFits && trustFits)
        code = PrepareProgramFolder(folder, programFiles, earlier, wcscmp(trustOwnUser, L"1") == 0, concerned);
    Push(top, stringSize, concerned);
    PushCode(top, stringSize, code);
}

// tqsetup::RemoveTree path leaves the Win32 code.
extern "C" void __cdecl NsisRemoveTree(HWND, int stringSize, wchar_t*, NsisStackEntry** top, void*) {
    wchar_t path[MAX_PATH];
    PushCode(top, stringSize, Pop(top, path, MAX_PATH) ? RemoveTree(path) : ERROR_FILENAME_EXCED_RANGE);
}

// tqsetup::RemoveUpdateCopy folder removes the folder of an update's
// installer copy that the program's record names, and leaves the Win32
// code: ERROR_BAD_PATHNAME, with nothing removed, for any other folder.
extern "C" void __cdecl NsisRemoveUpdateCopy(HWND, int stringSize, wchar_t*, NsisStackEntry** top, void*) {
    wchar_t path[MAX_PATH];
    DWORD code = ERROR_FILENAME_EXCED_RANGE;
    if (Pop(top, path, MAX_PATH)) code = IsUpdateInstallerCopyFolder(path) ? RemoveTree(path) : ERROR_BAD_PATHNAME;
    PushCode(top, stringSize, code);
}

// tqsetup::DesktopUser leaves the Win32 code on top and, below it, the
// user's SID, roaming application data folder and Startup folder (empty
// texts on a failure).
extern "C" void __cdecl NsisDesktopUser(HWND, int stringSize, wchar_t*, NsisStackEntry** top, void*) {
    DesktopUser user = {};
    const DWORD code = FindDesktopUser(&user);
    Push(top, stringSize, user.startup);
    Push(top, stringSize, user.roamingAppData);
    Push(top, stringSize, user.sid);
    PushCode(top, stringSize, code);
}
