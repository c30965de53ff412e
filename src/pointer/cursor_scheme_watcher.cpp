// The cursor-scheme watcher: while FLIP_POINTER is on, the mirrored copies
// of the user's Arrow, Help and AppStarting files are kept in step with the
// scheme (and with the Ease of Access pointer settings, which rewrite their
// files), and the Ease of Access copies are deleted when no longer needed.
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <shlobj.h>
#include <cwchar>

namespace {

HANDLE g_CursorWatcherThread = nullptr;
HANDLE g_CursorWatchEvent = nullptr;

const wchar_t* const kMirroredNames[] = {L"Arrow", L"Help", L"AppStarting"};

bool EndsWithNoCase(const wchar_t* text, const wchar_t* tail) {
    const size_t n = wcslen(text), m = wcslen(tail);
    return n >= m && _wcsicmp(text + n - m, tail) == 0;
}


bool ReadFileFacts(const wchar_t* path, FILETIME* written, ULONGLONG* size) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    if (written) *written = data.ftLastWriteTime;
    if (size) *size = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// The source of a scheme value: the value, or the file a program copy came from.
bool SourceOf(const wchar_t* value, wchar_t out[260]) {
    if (IsOwnEaseOfAccessCopy(value)) return GetEaseOfAccessCursorPath(value, out) == 0;
    if (wcslen(value) >= 260) return false;
    wcscpy_s(out, 260, value);
    return true;
}

void ReadArrow(wchar_t value[MAX_PATH]) {
    ReadCursorSchemeValue(L"Arrow", value);
    if (!value[0] && GetDefaultCursorFile(L"Arrow", value) != 0) value[0] = 0;
}

void Regenerate() {
    g_RegeneratingCursorFiles = true;
    g_RegenerateCursorFiles();
    g_RegeneratingCursorFiles = false;
}

// Decides on a change of the scheme; `old` and the noted source time are
// updated to the new value.
void OnSchemeChanged(wchar_t old[MAX_PATH], FILETIME* sourceTime) {
    wchar_t value[MAX_PATH];
    ReadArrow(value);
    if (!value[0] || IsOwnEaseOfAccessCopy(value) || !FileExists(value)) return;
    wchar_t oldSource[260] = L"", copy[260] = L"";
    if (!SourceOf(old, oldSource)) oldSource[0] = 0;
    RegenerationInputs in = {};
    in.typeOneCopyExists = oldSource[0] && GetMirroredCursorPath(oldSource, copy, 1) == 0 && FileExists(copy);
    in.oldWasOwnEaseOfAccessCopy = IsOwnEaseOfAccessCopy(old);
    in.oldWasEaseOfAccessFile = IsEaseOfAccessFile(old);
    in.newIsEaseOfAccessFile = IsEaseOfAccessFile(value);
    FILETIME now = {};
    in.sourceTimeChanged = ReadFileFacts(value, &now, nullptr) && CompareFileTime(&now, sourceTime) != 0;
    // The new value's file against its own type-1 copy; without a copy it
    // differs. A colour change in the Ease of Access settings rewrites the
    // file in place, mostly at the same size: only its write time tells.
    ULONGLONG sourceSize = 0, copySize = 0;
    FILETIME sourceWritten = {}, copyWritten = {};
    wchar_t ownCopy[260];
    const bool compared = GetMirroredCursorPath(value, ownCopy, 1) == 0 &&
                          ReadFileFacts(value, &sourceWritten, &sourceSize) &&
                          ReadFileFacts(ownCopy, &copyWritten, &copySize);
    in.sizeDiffers = !(compared && sourceSize == copySize);
    in.sourceNewer = compared && CompareFileTime(&sourceWritten, &copyWritten) > 0;
    if (ShouldRegenerateCursorFiles(in)) Regenerate();
    wcscpy_s(old, MAX_PATH, value);
    *sourceTime = now;
}

void WaitASecond() {
    for (int i = 0; i < 10 && !g_QuitFlag; ++i) Sleep(100);
}

// A key whose change notification is armed on an event. Each notification
// fires once; it is armed again on the same key, never on a fresh handle:
// closing a key signals the event of its pending notification, and a
// manual-reset event left signalled would end every later wait at once.
struct WatchedKey {
    HKEY key = nullptr;
    bool armed = false;
};

bool ArmKey(WatchedKey& watched, HKEY root, const wchar_t* subKey, HANDLE event) {
    if (watched.armed) return true;
    if (!watched.key && RegOpenKeyExW(root, subKey, 0, KEY_NOTIFY, &watched.key) != ERROR_SUCCESS) {
        watched.key = nullptr;
        return false;
    }
    ResetEvent(event);
    watched.armed = g_KeyWatchCalls.notify(watched.key, event) == ERROR_SUCCESS;
    if (!watched.armed) {
        g_KeyWatchCalls.close(watched.key);
        watched.key = nullptr;
    }
    return watched.armed;
}

// True when the key's notification fired; it then needs arming again.
bool TakeChange(WatchedKey& watched, HANDLE event) {
    if (!watched.armed || WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(event);
    watched.armed = false;
    return true;
}

void CloseWatchedKey(WatchedKey& watched) {
    if (watched.key) g_KeyWatchCalls.close(watched.key);
    watched = {};
}

DWORD WINAPI CursorSchemeWatcherThread(void*) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    HANDLE accessibilityEvent = nullptr;
    WatchedKey scheme, accessibility;
    wchar_t schemeKey[260] = L"";
    HKEY schemeRoot = nullptr;
    while (!g_QuitFlag && g_FlipPointer) {
        if (!g_CursorWatchEvent) g_CursorWatchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!accessibilityEvent) accessibilityEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!g_CursorWatchEvent || !accessibilityEvent) {
            WaitASecond();
            continue;
        }
        wchar_t old[MAX_PATH];
        ReadArrow(old);
        wchar_t source[260];
        FILETIME sourceTime = {};
        if (!old[0] || !SourceOf(old, source)) {
            WaitASecond();
            continue;
        }
        ReadFileFacts(source, &sourceTime, nullptr);
        if (!scheme.key && !GetCursorsRegistryKey(schemeKey, &schemeRoot)) {
            WaitASecond();
            continue;
        }
        // The stop clears the switch before it signals g_CursorWatchEvent: a
        // signal that an arming reset swallowed is made up for by the test of
        // the switch below, which follows every reset.
        if (!ArmKey(scheme, schemeRoot, schemeKey, g_CursorWatchEvent)) {
            WaitASecond();
            continue;
        }
        ArmKey(accessibility, HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", accessibilityEvent);
        if (g_QuitFlag || !g_FlipPointer) break;
        HANDLE events[2] = {g_CursorWatchEvent, accessibilityEvent};
        InterlockedIncrement(&g_CursorWatcherWaits);
        WaitForMultipleObjects(accessibility.armed ? 2 : 1, events, FALSE, INFINITE);
        if (g_QuitFlag || !g_FlipPointer) break;
        const bool schemeChanged = TakeChange(scheme, g_CursorWatchEvent);
        const bool accessibilityChanged = TakeChange(accessibility, accessibilityEvent);
        if (schemeChanged || accessibilityChanged) OnSchemeChanged(old, &sourceTime);
    }
    CloseWatchedKey(accessibility);
    CloseWatchedKey(scheme);
    if (accessibilityEvent) CloseHandle(accessibilityEvent);
    return 0;
}

}  // namespace

bool (*g_RegenerateCursorFiles)() = CreateMirroredCursorFiles;
volatile bool g_RegeneratingCursorFiles = false;
volatile LONG g_CursorWatcherWaits = 0;
KeyWatchCalls g_KeyWatchCalls = {
    [](HKEY key, HANDLE event) {
        return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, event, TRUE);
    },
    RegCloseKey};

bool IsEaseOfAccessFile(const wchar_t* path) { return path && wcslen(path) >= 9 && EndsWithNoCase(path, L"_eoa.cur"); }

bool IsOwnEaseOfAccessCopy(const wchar_t* path) {
    if (!path) return false;
    const size_t n = wcslen(path);
    return n >= 13 && _wcsnicmp(path + n - 12, L"_eoa_tq", 7) == 0 && path[n - 5] >= L'1' && path[n - 5] <= L'4' &&
           _wcsicmp(path + n - 4, L".cur") == 0;
}

int GetEaseOfAccessCursorPath(const wchar_t* copy, wchar_t out[260]) {
    if (!copy || !out || copy == out) return 22;   // EINVAL, as the callers expect
    const wchar_t* name = wcsrchr(copy, L'\\');
    name = name ? name + 1 : copy;
    const wchar_t* cut = wcsrchr(name, L'_');
    const wchar_t* dot = wcsrchr(name, L'.');
    if (!cut) return 22;
    wchar_t folder[MAX_PATH] = L"";
    if (IsOwnEaseOfAccessCopy(copy)) {
        ConsoleUserScope user;
        if (!user.allowed()) return 2;
        wchar_t* local = nullptr;
        if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, user.token(), &local)) || !local) return 2;
        const bool fits = swprintf(folder, MAX_PATH, L"%ls\\Microsoft\\Windows\\Cursors", local) > 0;
        CoTaskMemFree(local);
        if (!fits) return 2;
    } else {
        wchar_t windows[MAX_PATH];
        const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || swprintf(folder, MAX_PATH, L"%ls\\Cursors", windows) < 0) return 2;
    }
    wchar_t path[600];
    if (swprintf(path, 600, L"%ls\\%.*ls%ls", folder, static_cast<int>(cut - name), name,
                 dot && dot > cut ? dot : L"") < 0 ||
        wcslen(path) >= 260)
        return 22;
    wcscpy_s(out, 260, path);
    return 0;
}

bool ShouldRegenerateCursorFiles(const RegenerationInputs& in) {
    if (!in.typeOneCopyExists) return true;
    if (in.oldWasOwnEaseOfAccessCopy && in.newIsEaseOfAccessFile) return in.sourceTimeChanged;
    if (!in.oldWasEaseOfAccessFile && in.newIsEaseOfAccessFile) return true;
    return in.sizeDiffers || in.sourceNewer;
}

bool CreateMirroredCursorFiles() {
    bool ok = true;
    for (const wchar_t* name : kMirroredNames) {
        wchar_t subKey[260];
        HKEY root = nullptr;
        if (!GetCursorsRegistryKey(subKey, &root)) return false;
        wchar_t value[MAX_PATH];
        ReadCursorSchemeValue(name, value);
        if (IsOwnEaseOfAccessCopy(value)) continue;
        if (!value[0] && GetDefaultCursorFile(name, value) != 0) continue;
        for (int type = 1; type <= 4; ++type) {
            wchar_t target[260];
            ok = GetMirroredCursorPath(value, target, type) == 0 && WriteMirroredCursorFile(value, target, type) && ok;
        }
    }
    return ok;
}

bool DeleteMirroredCursorFiles() {
    wchar_t arrow[MAX_PATH];
    ReadCursorSchemeValue(L"Arrow", arrow);
    if (IsEaseOfAccessFile(arrow) || IsOwnEaseOfAccessCopy(arrow)) return false;
    ConsoleUserScope user;
    if (!user.allowed()) return false;
    wchar_t folder[260], pattern[300];
    if (!g_GetCursorFolder(folder) || swprintf(pattern, 300, L"%ls\\*_eoa_tq*.cur", folder) < 0) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool ok = true;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        wchar_t path[600];
        ok = swprintf(path, 600, L"%ls\\%ls", folder, found.cFileName) > 0 && DeleteFileW(path) && ok;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

void StartCursorSchemeWatcher() {
    if (g_CursorWatcherThread) return;
    g_RegenerateCursorFiles();
    // Made here, so that a stop right after the start always finds it.
    if (!g_CursorWatchEvent) g_CursorWatchEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_CursorWatcherThread = CreateThread(nullptr, 0, CursorSchemeWatcherThread, nullptr, 0, nullptr);
}

bool StopCursorSchemeWatcher() {
    if (g_CursorWatcherThread) {
        if (g_CursorWatchEvent) SetEvent(g_CursorWatchEvent);
        WaitForSingleObject(g_CursorWatcherThread, INFINITE);
        CloseHandle(g_CursorWatcherThread);
        g_CursorWatcherThread = nullptr;
    }
    // Closed here, after the join: the thread may end on its own (the switch
    // went off) while a stop is about to signal the event.
    if (g_CursorWatchEvent) {
        CloseHandle(g_CursorWatchEvent);
        g_CursorWatchEvent = nullptr;
    }
    DeleteMirroredCursorFiles();
    return true;
}
