// Small routines shared across the program: installed programs and running
// processes, Windows version values, fonts, a wait that keeps windows alive,
// the temporary folder, our own dialogs and text helpers.
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <prsht.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <xmllite.h>
#include <cerrno>
#include <cstdarg>
#include <cwchar>

// Wraps Win32 and C runtime calls so that callers get a plain result: a yes or no, a number, or
// text in a buffer they own. The anonymous namespace holds the enumeration callbacks and the
// registry, message and XML steps that the public functions drive. Both waits sleep until their
// handle or a message wakes them, then let ServeQueuedMessages drain the queue through
// DispatchWaitingMessage, so the settings sheet keeps answering meanwhile. Shared state is small:
// g_SettingsSheet, the XmlLite binding, and the Windows 11 answer here, which starts at -1 for
// unknown and is filled through GetCachedInt.
int g_Windows11State = -1;

namespace {

// Starts with a backslash because FindInstallFolder puts "Software" or "Software\WOW6432Node"
// directly in front of it.
const wchar_t kUninstallKey[] = L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The terminating null is not blank, so a scan with this test stops at the end of the text.
bool IsBlankChar(wchar_t c) { return (c >= 0x0001 && c <= 0x0020) || c == 0x00A0 || c == 0x3000; }

// One uninstall subkey: its install folder, or the folder of its uninstaller.
bool FolderOfUninstallEntry(HKEY key, const wchar_t* pattern, size_t patternLength, wchar_t out[MAX_PATH]) {
    // One buffer serves all three registry reads. RegGetValueW overwrites the byte count with the
    // size it found, so the count must be set back to the full size before each further read.
    wchar_t value[260];
    DWORD bytes = sizeof(value);
    // Case-sensitive prefix match on the display name. A patternLength of 0 matches any entry that
    // has a readable name.
    if (RegGetValueW(key, nullptr, L"DisplayName", RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS ||
        wcsncmp(value, pattern, patternLength) != 0)
        return false;
    bytes = sizeof(value);
    if (RegGetValueW(key, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, value, &bytes) == ERROR_SUCCESS &&
        value[0])
        return wcscpy_s(out, MAX_PATH, value) == 0;
    bytes = sizeof(value);
    if (RegGetValueW(key, nullptr, L"UninstallString", RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS ||
        !value[0])
        return false;
    wchar_t path[260];
    if (value[0] == L'"') {
        const wchar_t* end = wcschr(value + 1, L'"');
        size_t length = end ? static_cast<size_t>(end - value - 1) : wcslen(value + 1);
        if (wcsncpy_s(path, value + 1, length) != 0) return false;
    } else if (wcscpy_s(path, value) != 0) {
        return false;
    }
    // A relative command, for example one naming only a program, says nothing about where the
    // product lives, so the entry counts as not found and the search moves on.
    if (PathIsRelativeW(path)) return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return false;
    *slash = 0;
    return wcscpy_s(out, MAX_PATH, path) == 0;
}

// Walks the subkeys by index and stops at the first one that yields a folder. A subkey that cannot
// be opened, or that has no usable folder, is passed over, so a matching name alone does not end
// the search.
bool SearchUninstallKeys(HKEY root, const wchar_t* keyName, const wchar_t* pattern, size_t patternLength,
                         wchar_t out[MAX_PATH]) {
    HKEY key;
    if (RegOpenKeyExW(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool found = false;
    wchar_t name[260];
    for (DWORD index = 0; !found; ++index) {
        // RegEnumKeyExW takes the capacity in characters and returns the name's length in the same
        // variable, hence the reset on each turn.
        DWORD length = 260;
        LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;
        HKEY entry;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
        found = FolderOfUninstallEntry(entry, pattern, patternLength, out);
        RegCloseKey(entry);
    }
    RegCloseKey(key);
    return found;
}

// Windows 11 still reports major version 10, so the build number has to decide: 22000 gives 1,
// 19045 gives 0. An unreadable build comes back as -1 and also gives 0, which keeps the result
// clear of the cache's -1 marker.
int ComputeWindows11(int*) {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 10;
    DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    if (!VerifyVersionInfoW(&version, VER_MAJORVERSION, mask)) return 0;
    return ReadWindowsVersionValue(L"CurrentBuild") >= 22000 ? 1 : 0;
}

// Being called at all means that the face exists; returning 0 ends the enumeration after that
// first hit.
int CALLBACK FontExistsProc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

struct DialogSearch {
    HWND parent;
    HWND found;
};

// Returning TRUE moves EnumWindows on to the next window, FALSE stops it at the match. With a null
// parent, any visible dialog of this process will do; otherwise the parent must be the dialog's
// owner or its parent.
BOOL CALLBACK FindDialogProc(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<DialogSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Room for 15 characters is enough: a longer class name is cut, and the cut name still differs
    // from the 6-character dialog class.
    wchar_t className[16];
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || !GetClassNameW(window, className, 16) ||
        wcscmp(className, L"#32770") != 0)
        return TRUE;
    if (search->parent && GetWindow(window, GW_OWNER) != search->parent && GetParent(window) != search->parent)
        return TRUE;
    search->found = window;
    return FALSE;
}

// Serves one dispatched message to the settings sheet or the window, and
// drops the sheet once it has been closed. Only the sheet's own thread (the
// UI thread) does either: another thread's messages are never the sheet's,
// and it cannot destroy the sheet (forgetting it would leave a closed sheet
// on screen for good).
void DispatchWaitingMessage(MSG& message) {
    HWND sheet = g_SettingsSheet;
    if (sheet && GetWindowThreadProcessId(sheet, nullptr) != GetCurrentThreadId()) sheet = nullptr;
    // The sheet gets the first look, so that keys such as Tab work in it. A message it reports as
    // handled must not be translated and dispatched a second time.
    if (!sheet || !SendMessageW(sheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&message))) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A modeless property sheet answers with no current page once the user has closed it, and it
    // then has to be destroyed by its creator. The global is compared again because the dispatch
    // above may have run code that changed it.
    if (sheet && g_SettingsSheet == sheet && !SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) {
        DestroyWindow(sheet);
        g_SettingsSheet = nullptr;
    }
}

// Serves the messages of this thread's queue (peeking also answers messages
// sent from other threads); false when a WM_QUIT is next, which is left in
// the queue for the caller's own loop.
bool ServeQueuedMessages() {
    MSG message;
    // Looking without removing is what allows a WM_QUIT to stay queued; only after that test does
    // GetMessageW take the message out.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (message.message == WM_QUIT) return false;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
        DispatchWaitingMessage(message);
    }
    return true;
}

typedef HRESULT(WINAPI* CreateXmlReaderFn)(REFIID, void**, IMalloc*);

// XmlLite is bound on first use; without it markup has no text.
CreateXmlReaderFn BindCreateXmlReader() {
    // The outcome of the first attempt is kept, including a failure, so a missing DLL is not
    // looked for on every call. The module is never freed, which keeps the stored pointer valid.
    static CreateXmlReaderFn bound = nullptr;
    static bool tried = false;
    if (!tried) {
        HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module)
            bound = reinterpret_cast<CreateXmlReaderFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, "CreateXmlReader")));
        tried = true;
    }
    return bound;
}

// Joins the text nodes of the whole input: "<b>a</b> and <i>b</i>" becomes "a and b". Capacity
// counts the terminating null and must be at least 1. Text beyond it is dropped without an error,
// and reading goes on, so broken markup further along still makes the call fail.
HRESULT ReadXmlTextNodes(IXmlReader* reader, wchar_t* out, size_t capacity) {
    size_t used = 0;
    out[0] = 0;
    XmlNodeType type;
    HRESULT result;
    while ((result = reader->Read(&type)) == S_OK) {
        if (type != XmlNodeType_Text) continue;
        const wchar_t* value = nullptr;
        UINT length = 0;
        if (FAILED(reader->GetValue(&value, &length)) || !value || !length) continue;
        // At most one line break is dropped at each end of a node. A node holding only a line
        // break is down to length 0 after the first step, and the length test before the second
        // keeps it from reading in front of the text.
        if (value[0] == L'\n') {
            ++value;
            --length;
        }
        if (length && value[length - 1] == L'\n') --length;
        // One place stays reserved for the null: with capacity 260 and 250 characters used, 9 more
        // fit.
        size_t room = capacity - 1 - used;
        size_t take = length < room ? length : room;
        wmemcpy(out + used, value, take);
        used += take;
        out[used] = 0;
    }
    // S_FALSE is the reader's normal end of input and becomes S_OK. A failure is passed on, with
    // the text gathered up to that point left in out.
    return result == S_FALSE ? S_OK : result;
}

}  // namespace

// A folder of that name gives false, as does a path whose attributes cannot be read.
bool FileExists(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ProgramFolderFile(const wchar_t* name, wchar_t out[MAX_PATH]) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to the buffer size means that the path was cut, and a cut path would point to
    // the wrong folder.
    if (!length || length >= MAX_PATH) return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return false;
    // Cuts behind the last backslash and keeps it, so the name can follow directly:
    // C:\App\main.exe and x.ini give C:\App\x.ini.
    slash[1] = 0;
    return swprintf(out, MAX_PATH, L"%ls%ls", path, name) > 0;
}

// Tries the machine-wide entries before those of the user, and in each the plain key before the
// WOW6432Node one; the first usable folder wins. out is meaningful only when the result is true.
bool FindInstallFolder(const wchar_t* pattern, wchar_t out[MAX_PATH]) {
    if (!pattern || !pattern[0] || !out) return false;
    size_t length = wcslen(pattern);
    // Only one trailing star is dropped, as the comparison is by prefix anyway: "App*" compares 3
    // characters. A star elsewhere is compared literally.
    if (pattern[length - 1] == L'*') --length;
    wchar_t keys[2][MAX_PATH];
    swprintf_s(keys[0], L"Software%s", kUninstallKey);
    swprintf_s(keys[1], L"Software\\WOW6432Node%s", kUninstallKey);
    const HKEY roots[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    // An elevated process reads HKEY_LOCAL_MACHINE alone, so a program registered only for the
    // current user is not found then.
    const int rootCount = RunsElevated() ? 1 : 2;
    for (int r = 0; r < rootCount; ++r)
        for (auto& key : keys)
            if (SearchUninstallKeys(roots[r], key, pattern, length, out)) return true;
    return false;
}

// Compares full image paths without regard to case, so a bare file name never matches. With
// terminate set, true means that one matching process was told to end; later matches are left
// running, and the call does not wait for the process to be gone.
bool IsProcessRunning(const wchar_t* imagePath, bool terminate) {
    if (!imagePath || !imagePath[0]) return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    // The terminate right is requested only when needed, because OpenProcess fails if any
    // requested right is refused. Processes that cannot be opened are skipped and therefore count
    // as not running.
    DWORD access = PROCESS_QUERY_LIMITED_INFORMATION | (terminate ? PROCESS_TERMINATE : 0);
    bool result = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(access, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[MAX_PATH];
        wchar_t longImage[MAX_PATH];
        DWORD length = MAX_PATH;
        bool match = false;
        if (QueryFullProcessImageNameW(process, 0, image, &length)) {
            // A process started through a short 8.3 path may report that form, so it is expanded
            // before comparing. If expansion fails or does not fit, the reported path is used as
            // it is.
            DWORD longLength = GetLongPathNameW(image, longImage, MAX_PATH);
            const wchar_t* compared = longLength && longLength < MAX_PATH ? longImage : image;
            match = _wcsicmp(compared, imagePath) == 0;
        }
        bool done = false;
        if (match) {
            if (!terminate) {
                result = done = true;
            } else if (TerminateProcess(process, 0)) {
                result = done = true;
            }
        }
        CloseHandle(process);
        if (done) break;
    }
    CloseHandle(snapshot);
    return result;
}

// Only string values are read; a value of another type, a missing one or an empty one gives -1.
// Text without leading digits gives 0, as _wtoi does.
int ReadWindowsVersionValue(const wchar_t* name) {
    if (!name || !name[0]) return -1;
    wchar_t text[64];
    DWORD bytes = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, text, &bytes) != ERROR_SUCCESS ||
        !text[0])
        return -1;
    return _wtoi(text);
}

// The real version, whatever the manifest makes GetVersionEx say.
DWORD GetWindowsVersionNumber() {
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    static const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersion || getVersion(&version) != 0) return 0;
    // Packing major above minor makes versions compare as plain numbers: 6.3 is 0x0603 and 10.0 is
    // 0x0A00, so 10.0 ranks higher although its minor part is lower.
    return version.dwMajorVersion << 8 | (version.dwMinorVersion & 0xFF);
}

// An unknown version is 0, so the answer is then false for any real version asked about.
bool IsWindowsVersionAtLeast(DWORD major, DWORD minor) {
    return GetWindowsVersionNumber() >= (major << 8 | (minor & 0xFF));
}

bool IsWindows81OrLater() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 3;
    // VerifyVersionInfoW looks at the minor version only when the major ones are equal, so 10.0
    // passes against 6.3. Unlike GetWindowsVersionNumber, its answer depends on the Windows
    // versions that the manifest declares support for.
    DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool IsWindows11() { return GetCachedInt(&g_Windows11State, ComputeWindows11) == 1; }

const wchar_t* GetIconFontName() { return IsWindows11() ? L"Segoe Fluent Icons" : L"Segoe MDL2 Assets"; }

// CreateFontW quietly substitutes another face for a missing one, so the face is looked up first
// and null tells the caller to choose something else. The caller owns the returned font and has to
// delete it.
HFONT CreateFontIfInstalled(int height, int weight, const wchar_t* faceName) {
    if (!faceName) return nullptr;
    LOGFONTW font = {};
    font.lfCharSet = DEFAULT_CHARSET;
    // A name longer than the 31 characters of lfFaceName is cut, which is not EINVAL and so goes
    // on to the lookup with the cut name.
    if (wcsncpy_s(font.lfFaceName, faceName, _TRUNCATE) == EINVAL) return nullptr;
    bool found = false;
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    EnumFontFamiliesExW(screen, &font, FontExistsProc, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    if (!found) return nullptr;
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, font.lfFaceName);
}

// Returns early when a WM_QUIT is waiting, leaving it for the outer loop. Handlers run during the
// wait, so callers must expect their state to have changed afterwards.
void PumpingWait(DWORD ms) {
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!timer) {
        // Without a timer the time is still waited out, but no messages are served meanwhile.
        Sleep(ms);
        return;
    }
    LARGE_INTEGER due;
    // Negative means relative to now, in units of 100 nanoseconds: 50 ms become -500000.
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        CloseHandle(timer);
        return;
    }
    bool quit = false;
    // The timer bounds the total time. The ms timeout alone would not, since it starts afresh
    // after every batch of messages. Any result other than "messages waiting" ends the loop.
    while (!quit &&
           MsgWaitForMultipleObjects(1, &timer, FALSE, ms, QS_ALLINPUT | QS_POINTER | QS_TOUCH) == WAIT_OBJECT_0 + 1)
        quit = !ServeQueuedMessages();
    CloseHandle(timer);
}

// True once the object is signalled, including a mutex abandoned by its owner, which the caller
// then holds just the same. False means that the wait itself failed. There is no time limit.
bool PumpingWaitFor(HANDLE object) {
    bool serving = true;
    for (;;) {
        // Messages already queued are served too, not only new ones.
        DWORD result = serving ? MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT | QS_POINTER | QS_TOUCH,
                                                             MWMO_INPUTAVAILABLE)
                               : MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_SENDMESSAGE, 0);
        // The object is tested before messages, so when it has been obtained nothing more is
        // dispatched before returning.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        if (serving) {
            // After a WM_QUIT only sent messages are answered: the quit is the
            // caller's loop's to see, once the object is had.
            serving = ServeQueuedMessages();
        } else {
            MSG message;
            // The peek itself delivers the sent messages to their window procedures; what it
            // stores in message is not needed. Leaving them unanswered would block the threads
            // that sent them.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

// With create false only the path is worked out, and the folder need not exist. out is written
// only on success.
bool GetTempFolder(wchar_t out[MAX_PATH], bool create) {
    if (!out) return false;
    wchar_t folder[MAX_PATH];
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length && length < MAX_PATH) {
        // GetTempPathW ends its path with a backslash, so the name is appended without one.
        if (swprintf_s(folder, L"%s%s", temp, kProductName) <= 0) return false;
    } else {
        // No temporary path at all (a locked-down session): beside the
        // settings file.
        // Without a settings path either, there is no folder to give.
        wchar_t settings[MAX_PATH] = L"";
        GetSettingsFilePath(g_InstanceMode != INSTANCE_NORMAL, -1, create, settings);
        wchar_t* slash = wcsrchr(settings, L'\\');
        if (!slash) return false;
        slash[1] = 0;
        if (swprintf_s(folder, L"%sTemp", settings) <= 0) return false;
    }
    // A folder left from an earlier call is fine, hence the exception for ERROR_ALREADY_EXISTS.
    if (create && !CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    wcscpy_s(out, MAX_PATH, folder);
    return true;
}

HWND FindOwnDialog(HWND parent) {
    DialogSearch search = {parent, nullptr};
    EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CloseOwnDialog(HWND parent) {
    HWND dialog = FindOwnDialog(parent);
    if (!dialog) return;
    // Asked before EndDialog, while the sheet still has a current page. An ordinary dialog
    // normally answers 0; a property sheet names its page and, being modeless, also needs
    // DestroyWindow.
    bool sheet = SendMessageW(dialog, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
    EndDialog(dialog, IDCANCEL);
    if (sheet) DestroyWindow(dialog);
}

// -1 in the slot means not yet computed, so compute should not return -1 as a real answer: it
// would be worked out again on every call.
int GetCachedInt(int* cache, int (*compute)(int* cache)) {
    if (!cache || !compute) return 0;
    if (*cache != -1) return *cache;
    int value = compute(cache);
    *cache = value;
    return value;
}

// Shares the -1 marker with GetCachedInt but stores just 0 or 1, so a false answer is cached as
// well.
bool GetCachedBool(int* cache, bool (*compute)(int* cache)) {
    if (!cache || !compute) return false;
    if (*cache != -1) return *cache != 0;
    bool value = compute(cache);
    *cache = value ? 1 : 0;
    return value;
}

// Doubles each ampersand so that a control shows it instead of underlining the next letter. The
// output can be longer than the input, so working in place is refused. Text that does not fit is
// cut, and the result is still true.
bool EscapeAmpersands(const wchar_t* source, wchar_t* destination, size_t count) {
    if (!source || !destination || source == destination || count == 0) return false;
    size_t used = 0;
    for (const wchar_t* c = source; *c; ++c) {
        size_t need = *c == L'&' ? 2 : 1;
        // Checks the whole pair before writing, so a pair is never split: "A&B" needs a count of 5
        // for "A&&B", gives "A&&" with 4 and "A" with 3.
        if (used + need >= count) break;
        destination[used++] = *c;
        if (*c == L'&') destination[used++] = L'&';
    }
    destination[used] = 0;
    return true;
}

void RemoveAmpersands(const wchar_t* source, wchar_t* destination, size_t count) {
    if (!source || !destination || count == 0) return;
    size_t used = 0;
    // Works in place too: the write position never passes the read position.
    for (const wchar_t* c = source; *c && used + 1 < count; ++c) {
        // A single ampersand is dropped and a doubled one becomes one: "Save && E&xit" turns into
        // "Save & Exit". At the end of the text the next character is the null, so a last lone
        // ampersand goes too.
        if (*c == L'&') {
            if (c[1] != L'&') continue;
            ++c;
        }
        destination[used++] = *c;
    }
    destination[used] = 0;
}

void StripMnemonic(const wchar_t* source, wchar_t destination[MAX_PATH]) {
    if (!source || !destination) return;
    size_t length = wcslen(source);
    // Removes a whole access-key suffix, as used where the label has no fitting letter: "File(&F)"
    // has length 8, keeps 4 and becomes "File". It must stand at the very end; "File(&F)..." takes
    // the other path and becomes "File(F)...".
    if (length > 3 && length >= 4 && source[length - 4] == L'(' && source[length - 3] == L'&' &&
        source[length - 1] == L')') {
        size_t keep = length - 4;
        if (keep >= MAX_PATH) keep = MAX_PATH - 1;
        if (destination != source) wmemmove(destination, source, keep);
        destination[keep] = 0;
        return;
    }
    RemoveAmpersands(source, destination, MAX_PATH);
}

// Null and empty texts count as blank.
bool IsBlankText(const wchar_t* text) {
    if (!text) return true;
    for (; *text; ++text)
        if (!IsBlankChar(*text)) return false;
    return true;
}

bool TrimBlanks(wchar_t* text) {
    if (!text) return false;
    bool removed = false;
    const wchar_t kinds[3] = {L' ', 0x00A0, 0x3000};
    // One pass for each kind of blank, both ends at once. For "  a " the end moves from 4 to 3 and
    // the start to 2, leaving "a". Tabs and line breaks stay, although IsBlankText treats them as
    // blank.
    for (wchar_t blank : kinds) {
        size_t length = wcslen(text);
        size_t end = length;
        while (end > 0 && text[end - 1] == blank) --end;
        size_t start = 0;
        while (start < end && text[start] == blank) ++start;
        if (start == 0 && end == length) continue;
        removed = true;
        wmemmove(text, text + start, end - start);
        text[end - start] = 0;
    }
    return removed;
}

// The result is built in a local buffer, so destination may be the source itself. It holds at most
// 1023 characters, and the copy back is cut again to count. Replacing "%1" by "disk" in "Copy %1
// to %1" gives "Copy disk to %1".
void ReplaceFirstSubstring(const wchar_t* source, wchar_t* destination, size_t count, const wchar_t* find,
                           const wchar_t* replace) {
    if (!source || !destination || !find || !replace || !find[0] || count == 0) return;
    wchar_t result[1024];
    const wchar_t* at = wcsstr(source, find);
    if (!at) {
        if (destination != source) wcsncpy_s(destination, count, source, _TRUNCATE);
        return;
    }
    size_t before = static_cast<size_t>(at - source);
    if (before >= 1024) before = 1023;
    wmemcpy(result, source, before);
    result[before] = 0;
    wcsncat_s(result, 1024, replace, _TRUNCATE);
    wcsncat_s(result, 1024, at + wcslen(find), _TRUNCATE);
    wcsncpy_s(destination, count, result, _TRUNCATE);
}

// The count limits only the copy; in place, the text must already end with a null.
void ReplaceChar(const wchar_t* source, wchar_t* destination, size_t count, wchar_t from, wchar_t to) {
    if (!source || !destination || count == 0 || from == to) return;
    if (destination != source) wcsncpy_s(destination, count, source, _TRUNCATE);
    for (wchar_t* c = destination; *c; ++c)
        if (*c == from) *c = to;
}

// Returns 0 or an error number. Text must leave room for up to 4 more characters, because wcscat_s
// treats an overflow as an invalid parameter instead of cutting.
int AppendEllipsis(wchar_t text[MAX_PATH]) {
    if (!text) return EINVAL;
    bool blank = PRIMARYLANGID(GetThreadUILanguage()) == 0x24;
    return wcscat_s(text, MAX_PATH, blank ? L" ..." : L"...");
}

int FormatLocalePercent(int value, wchar_t out[MAX_PATH], bool showPlus) {
    if (!out) return EINVAL;
    wchar_t sign[8] = L"";
    if (value < 0) {
        // The locale's own sign is preferred, with a plain one as the fallback. Zero gets no sign,
        // even with showPlus.
        if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNEGATIVESIGN, sign, 5) || !sign[0]) wcscpy_s(sign, L"-");
    } else if (value > 0 && showPlus) {
        if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SPOSITIVESIGN, sign, 5) || !sign[0]) wcscpy_s(sign, L"+");
    }
    wchar_t number[16];
    // Subtracting in unsigned arithmetic also handles the lowest int, whose magnitude has no
    // positive int: it prints 2147483648.
    swprintf_s(number, L"%u", value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value));
    bool arabic = PRIMARYLANGID(GetThreadUILanguage()) == LANG_ARABIC;
    const wchar_t* percent = arabic ? L"\x066A" : L"%";
    const wchar_t* space = L"\x00A0";
    // Stays 1, the number directly followed by the percent sign, if the locale query fails.
    DWORD pattern = 1;
    bool hasSign = sign[0] != 0;
    // With LOCALE_RETURN_NUMBER the value is written as a DWORD into the text buffer, so the size
    // is given as 2 wide characters. A shown plus uses the negative layouts, since the positive
    // ones have no place for a sign.
    GetLocaleInfoW(LOCALE_USER_DEFAULT, (hasSign ? LOCALE_INEGATIVEPERCENT : LOCALE_IPOSITIVEPERCENT) |
                                            LOCALE_RETURN_NUMBER,
                   reinterpret_cast<wchar_t*>(&pattern), sizeof(pattern) / sizeof(wchar_t));
    const wchar_t* s = sign;
    const wchar_t* n = number;
    const wchar_t* p = percent;
    wchar_t text[MAX_PATH];
    int written;
    if (!hasSign) {
        switch (pattern) {
        case 0: written = swprintf_s(text, L"%s%s%s", n, space, p); break;
        case 2: written = swprintf_s(text, L"%s%s", p, n); break;
        case 3: written = swprintf_s(text, L"%s%s%s", p, space, n); break;
        default: written = swprintf_s(text, L"%s%s", n, p); break;
        }
    } else {
        switch (pattern) {
        case 0:
            // No-break spaces keep number and percent sign on one line. For Arabic, U+206E asks
            // for national digit shapes.
            written = swprintf_s(text, L"%s%s%s%s%s", s, arabic ? L"\x206E" : L"", n, space, p);
            break;
        case 2: written = swprintf_s(text, L"%s%s%s", s, p, n); break;
        case 3: written = swprintf_s(text, L"%s%s%s", p, s, n); break;
        case 4: written = swprintf_s(text, L"%s%s%s", p, n, s); break;
        case 5: written = swprintf_s(text, L"%s%s%s", n, s, p); break;
        case 6: written = swprintf_s(text, L"%s%s%s", n, p, s); break;
        case 7: written = swprintf_s(text, L"%s%s%s%s", s, p, space, n); break;
        case 8: written = swprintf_s(text, L"%s%s%s%s", n, space, p, s); break;
        case 9: written = swprintf_s(text, L"%s%s%s%s", p, space, n, s); break;
        case 10: written = swprintf_s(text, L"%s%s%s%s", p, space, s, n); break;
        case 11: written = swprintf_s(text, L"%s%s%s%s", n, s, space, p); break;
        default:
            // The direction marks U+200E and U+200F keep the sign on the intended side of the
            // number when the surrounding text runs right to left. Otherwise -5 is simply "-5%".
            if (arabic)
                written = swprintf_s(text, L"%s\x200E\x206E%s%s\x200F", s, n, p);
            else if (g_RtlLayout)
                written = swprintf_s(text, L"%s\x200E%s%s\x200F", s, n, p);
            else
                written = swprintf_s(text, L"%s%s%s", s, n, p);
            break;
        }
    }
    if (written < 0) return EINVAL;
    return wcscpy_s(out, MAX_PATH, text);
}

// Text that is too long is cut to 1023 characters and left in out with its null, but the return
// value is then -1, so -1 does not mean that out is empty.
int FormatLongText(wchar_t out[1024], const wchar_t* format, ...) {
    if (!out || !format) return -1;
    va_list arguments;
    va_start(arguments, format);
    int count = _vsnwprintf_s(out, 1024, _TRUNCATE, format, arguments);
    va_end(arguments);
    return count;
}

// Skips leading blanks and asks for a "<" directly followed by a visible character: "  <b>x" gives
// a pointer to "<b>x", while "a < b" and "< b" give null.
const wchar_t* FindMarkupStart(const wchar_t* text) {
    if (!text) return nullptr;
    while (*text >= 0x0001 && *text <= 0x0020) ++text;
    return text[0] == L'<' && text[1] > 0x0020 ? text : nullptr;
}

HRESULT GetXmlText(const wchar_t* markup, wchar_t out[MAX_PATH]) { return GetXmlText(markup, out, MAX_PATH); }

// E_FAIL for missing or empty input and E_NOTIMPL without XmlLite leave out untouched. A parsing
// error can leave part of the text there, so callers must check the result before using it.
HRESULT GetXmlText(const wchar_t* markup, wchar_t* out, size_t capacity) {
    if (!markup || !out || !capacity || markup == out) return E_FAIL;
    if (const wchar_t* start = FindMarkupStart(markup)) markup = start;
    wchar_t copy[MAX_PATH];
    size_t length = wcslen(markup);
    // Trailing blanks are trimmed in a local copy because the caller's text is const. Markup of
    // MAX_PATH characters or more is parsed as it stands.
    if (length < MAX_PATH) {
        wcscpy_s(copy, markup);
        while (length > 0 && copy[length - 1] >= 0x0001 && copy[length - 1] <= 0x0020) copy[--length] = 0;
        markup = copy;
    }
    if (!markup[0]) return E_FAIL;
    CreateXmlReaderFn createReader = BindCreateXmlReader();
    if (!createReader) return E_NOTIMPL;
    // The stream holds its own copy of the characters, without the terminating null, which would
    // not be valid XML.
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(markup),
                                        static_cast<UINT>(wcslen(markup) * sizeof(wchar_t)));
    if (!stream) return E_FAIL;
    IXmlReader* reader = nullptr;
    HRESULT result = createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr);
    if (SUCCEEDED(result)) {
        // Fragments such as "<b>a</b> and <i>b</i>" have several roots.
        reader->SetProperty(XmlReaderProperty_ConformanceLevel, XmlConformanceLevel_Fragment);
        result = reader->SetInput(stream);
        if (SUCCEEDED(result)) result = ReadXmlTextNodes(reader, out, capacity);
        reader->Release();
    }
    stream->Release();
    return result;
}
