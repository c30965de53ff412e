// Profiles: one complete settings file each (tq.ini is the default, tq_N.ini
// the others, all in one folder). A switch writes the selected profile into
// tq.ini and restarts the program, which then resolves tq_N.ini.
#include "frame/store/profiles.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include <commctrl.h>
#include <shlwapi.h>
#include <cwchar>
#include <cwctype>

namespace {

// Finds, names and orders the profiles, keeps their hot keys, and carries out a switch between
// them. The first part holds rules that work only on the rows, names and facts passed in; the
// later part reads and writes the files through GetSettingsFilePath. RequestProfileSwitch hands a
// request to a main window as WM_SWITCH_PROFILE or, when this process owns the instance mutex,
// selects the profile itself. SwitchProfile takes the number from lParam and runs
// StartProfileRestart. g_ProfileSwitchBegun and g_RestartCode together keep a second switch out
// while one is under way.
bool IsTrimmed(wchar_t c) { return c == L' ' || c == 0xA0 || c == 0x3000; }

}  // namespace

// ---- Rules ------------------------------------------------------------------

int ProfileNumberOfName(const wchar_t* name) {
    if (!name) return -1;
    if (_wcsicmp(name, L"tq.ini") == 0) return 0;
    size_t length = wcslen(name);
    // The shortest name is "tq_1.ini" with 8 characters. At most 16 leaves room for nine digits,
    // so the largest value, 999999999, still fits an int.
    if (length < 8 || length >= 17) return -1;
    if (_wcsnicmp(name, L"tq_", 3) != 0 || _wcsicmp(name + length - 4, L".ini") != 0) return -1;
    // No leading zero: "tq_0.ini" and "tq_01.ini" are refused, so each number has one spelling and
    // 0 stays with tq.ini.
    if (name[3] < L'1' || name[3] > L'9') return -1;
    int value = 0;
    for (size_t i = 3; i < length - 4; ++i) {
        if (name[i] < L'0' || name[i] > L'9') return -1;
        value = value * 10 + (name[i] - L'0');
    }
    return value;
}

bool IsProfileFileName(const WIN32_FIND_DATAW& entry) {
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) return false;
    return ProfileNumberOfName(entry.cFileName) >= 0;
}

void TrimProfileName(wchar_t* name) {
    if (!name) return;
    size_t start = 0, length = wcslen(name);
    while (start < length && IsTrimmed(name[start])) ++start;
    while (length > start && IsTrimmed(name[length - 1])) --length;
    // The ranges can overlap, hence wmemmove. For "  ab " start is 2 and length 4: two characters
    // move down and the end mark goes to index 2. A name of blanks only ends with start equal to
    // length and becomes empty.
    if (start) wmemmove(name, name + start, length - start);
    name[length - start] = 0;
}

bool IsProfileNameTaken(const ProfileRow* rows, int count, const wchar_t* name) {
    // Rows without a display name are skipped, and case is ignored, so "work" counts as taken
    // beside "Work".
    for (int i = 0; i < count; ++i)
        if (rows[i].displayName && _wcsicmp(rows[i].displayName, name) == 0) return true;
    return false;
}

// Gives the lowest number from 1 that no row carries and no file has: with rows 1 and 3 and no
// other file it is 2. Both are asked because a row may have no file yet and a file may have no
// row. A null fileExists leaves only the rows to check.
int NewProfileNumber(const ProfileRow* rows, int count, bool (*fileExists)(int, void*), void* context) {
    // Bounded: a folder holds few files; a number past a million is no use.
    for (int n = 1; n < 1000000; ++n) {
        bool carried = false;
        for (int i = 0; i < count && !carried; ++i) carried = rows[i].profile == n;
        if (carried || (fileExists && fileExists(n, context))) continue;
        return n;
    }
    return -1;
}

void MakeProfileNameUnique(const ProfileRow* rows, int count, wchar_t* name, const wchar_t* defaultName,
                           const wchar_t* copySuffix) {
    TrimProfileName(name);
    if (!name[0]) wcsncpy_s(name, kProfileNameLength + 1, defaultName, _TRUNCATE);
    if (!IsProfileNameTaken(rows, count, name)) return;
    wchar_t suffix[kProfileNameLength + 1];
    swprintf(suffix, kProfileNameLength + 1, L" %ls", copySuffix);
    size_t suffixLength = wcslen(suffix);
    wchar_t base[kProfileNameLength + 1];
    wcsncpy_s(base, name, _TRUNCATE);
    size_t baseLength = wcslen(base);
    // A name that already ends in the copy suffix loses it here and gets it back before the
    // number: with the suffix "copy", a taken "Work copy" becomes "Work copy (2)", while a taken
    // "Work" becomes "Work (2)".
    bool copy = baseLength >= suffixLength && _wcsicmp(base + baseLength - suffixLength, suffix) == 0;
    if (copy) base[baseLength - suffixLength] = 0;
    // At most count - 1 candidates can be taken: one of these is free.
    for (int i = 2; i <= 2 * count + 1; ++i) {
        wchar_t ending[kProfileNameLength + 1];
        swprintf(ending, kProfileNameLength + 1, L"%ls (%d)", copy ? suffix : L"", i);
        size_t endingLength = wcslen(ending);
        wchar_t candidate[kProfileNameLength + 1];
        wcsncpy_s(candidate, base, _TRUNCATE);
        // The base is shortened, not the ending: the number is what tells the candidates apart, so
        // cutting it off would make them all alike.
        if (wcslen(candidate) + endingLength > kProfileNameLength) candidate[kProfileNameLength - endingLength] = 0;
        wcscat_s(candidate, ending);
        if (!IsProfileNameTaken(rows, count, candidate)) {
            wcscpy_s(name, kProfileNameLength + 1, candidate);
            return;
        }
    }
}

void MakeCopyName(const wchar_t* displayName, const wchar_t* copySuffix, wchar_t* out) {
    // The one added is for the blank between name and suffix. A long name is cut so that the
    // suffix stays whole; whether the result is already taken is not checked here.
    size_t suffixLength = wcslen(copySuffix) + 1;
    wchar_t base[kProfileNameLength + 1];
    wcsncpy_s(base, displayName, _TRUNCATE);
    if (wcslen(base) + suffixLength > kProfileNameLength) base[kProfileNameLength - suffixLength] = 0;
    swprintf(out, kProfileNameLength + 1, L"%ls %ls", base, copySuffix);
}

int CompareProfileRows(int profileA, const wchar_t* textA, int profileB, const wchar_t* textB) {
    // The default profile sorts before all others, whatever its text.
    if (profileA == 0 && profileB != 0) return -1;
    if (profileB == 0 && profileA != 0) return 1;
    int order = StrCmpLogicalW(textA, textB);
    if (order) return order;
    // Breaks ties of the logical comparison. CompareStringW returns 1, 2 or 3, so subtracting
    // CSTR_EQUAL gives -1, 0 or 1; its failure value 0 is passed over and the profile numbers
    // decide, which keeps the order definite for equal texts.
    order = CompareStringW(LOCALE_USER_DEFAULT, NORM_LINGUISTIC_CASING | SORT_DIGITSASNUMBERS, textA, -1, textB, -1);
    if (order && order != CSTR_EQUAL) return order - CSTR_EQUAL;
    return profileA < profileB ? -1 : profileA > profileB ? 1 : 0;
}

void FormatProfileRowText(const wchar_t* name, const wchar_t* hotkeyText, bool rtl, LANGID uiLanguage, wchar_t* out,
                          size_t capacity) {
    if (!hotkeyText || !hotkeyText[0]) {
        wcsncpy_s(out, capacity, name, _TRUNCATE);
        return;
    }
    WORD primary = PRIMARYLANGID(uiLanguage);
    bool noBlank = (primary == LANG_CHINESE && SUBLANGID(uiLanguage) == SUBLANG_CHINESE_SIMPLIFIED) ||
                   primary == LANG_KOREAN;
    // "Work" with "Ctrl+F1" gives "Work (Ctrl+F1)", or "Work(Ctrl+F1)" in Korean and Simplified
    // Chinese. For right-to-left layouts the Arabic letter mark U+061C goes in front, so that the
    // bracketed part takes its direction from it. Text beyond the capacity is cut.
    _snwprintf_s(out, capacity, _TRUNCATE, L"%ls%ls%ls(%ls)", name, rtl ? L"\x061C" : L"", noBlank ? L"" : L" ",
                 hotkeyText);
}

// The result is -1 when the request cannot be met, 0 when a window takes it over, 1 when this
// process must select the profile, and 2 when it keeps the settings it has. The order of the tests
// matters: the current profile and the file's existence are filled in only by an owner of the
// mutex.
int DecideProfileSwitch(int profile, const ProfileSwitchFacts& facts) {
    if (profile < 0) return -1;
    if (facts.haveMainWindow) return 0;
    if (!facts.ownsMutex) {
        if (facts.mutexResult != ERROR_ALREADY_EXISTS) return -1;
        return facts.runningWindowFound ? 0 : -1;
    }
    // A profile without a file also gives 2, so PROFILE is never set to it on this path.
    if (profile == facts.currentProfile || !facts.profileFileExists) return 2;
    return 1;
}

// ---- Files ------------------------------------------------------------------

namespace {

bool ProfilePath(int profile, wchar_t out[MAX_PATH]) { return GetSettingsFilePath(false, profile, false, out); }

bool ProfileFileExists(int profile) {
    wchar_t path[MAX_PATH];
    return ProfilePath(profile, path) && FileExists(path);
}


}  // namespace

int GetCurrentProfileNumber() {
    // The number comes from the file in use, not from the stored PROFILE value, so it stays the
    // same after SetSelectedProfile until the path is resolved again. For "tq_12.ini" _wtoi stops
    // at the dot and gives 12; tq.ini and an empty path give 0.
    const wchar_t* slash = wcsrchr(g_SettingsPath, L'\\');
    const wchar_t* name = slash ? slash + 1 : g_SettingsPath;
    if (_wcsnicmp(name, L"tq_", 3) != 0) return 0;
    int profile = _wtoi(name + 3);
    return profile < 0 ? 0 : profile;
}

bool SetSelectedProfile(int profile) {
    if (profile < 0) return false;
    wchar_t path[MAX_PATH], value[16];
    // The selection is written to the file of profile 0, whichever profile is in use.
    if (!GetSettingsFilePath(false, 0, true, path)) return false;
    swprintf(value, 16, L"%d", profile);
    return WriteIniValueIfChanged(L"SETTINGS", L"PROFILE", value, path) != FALSE;
}

bool GetProfileDisplayName(int profile, wchar_t out[MAX_PATH]) {
    if (profile < 0) profile = GetCurrentProfileNumber();
    if (profile == 0) {
        // Two characters fewer than out, which leaves room for the brackets.
        wchar_t name[MAX_PATH - 2];
        LoadText(488, name, MAX_PATH - 2);
        swprintf(out, MAX_PATH, L"(%ls)", name);
        return true;
    }
    wchar_t path[MAX_PATH];
    out[0] = 0;
    if (ProfilePath(profile, path)) GetPrivateProfileStringW(L"SETTINGS", L"PROFILE_NAME", L"", out, kProfileNameLength + 1, path);
    // A missing file or an empty name falls back to the word and the number, for example "Profile
    // 3" if the loaded word is "Profile".
    if (!out[0]) {
        wchar_t word[MAX_PATH - 16];
        LoadText(485, word, MAX_PATH - 16);
        swprintf(out, MAX_PATH, L"%ls %d", word, profile);
    }
    return true;
}

bool ReadProfileHotkey(const wchar_t* file, int profile, int* modifiers, int* vk) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    // An existing file that is passed in wins over the profile number; otherwise the number must
    // lead to a file.
    if (file && file[0] && FileExists(file)) wcsncpy_s(path, file, _TRUNCATE);
    else if (profile < 0 || !ProfilePath(profile, path)) return false;
    if (!FileExists(path)) return false;
    wchar_t text[64];
    GetPrivateProfileStringW(L"SHORTCUTS", L"HOTKEY31.KEY", L"", text, 64, path);
    // "3,65" gives modifiers 3 and key 65. Without a comma both are 0, yet the result is true:
    // true means that the file could be read, not that a hot key is set, so callers test the
    // values as well.
    const wchar_t* comma = wcschr(text, L',');
    *modifiers = comma ? _wtoi(text) : 0;
    *vk = comma ? _wtoi(comma + 1) : 0;
    return true;
}

bool WriteProfileHotkey(int profile, int modifiers, int vk) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, profile, true, path)) return false;
    // Two zeros remove the entry, because a null value makes WritePrivateProfileStringW delete the
    // key; ReadProfileHotkey then reads it back as 0 and 0.
    if (modifiers == 0 && vk == 0)
        return WritePrivateProfileStringW(L"SHORTCUTS", L"HOTKEY31.KEY", nullptr, path) != FALSE;
    wchar_t value[32];
    swprintf(value, 32, L"%u,%u", static_cast<unsigned>(modifiers), static_cast<unsigned>(vk));
    return WriteIniValueIfChanged(L"SHORTCUTS", L"HOTKEY31.KEY", value, path) != FALSE;
}

bool GetProfileHotkeyText(int profile, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    int modifiers = 0, vk = 0;
    if (!ReadProfileHotkey(nullptr, profile, &modifiers, &vk) || (!modifiers && !vk)) return false;
    ShortcutSlot slot = {};
    slot.flags = static_cast<uint32_t>(modifiers);
    slot.vk = vk;
    slot.key2 = slot.key3 = slot.key4 = 0;   // no extra keys
    return FormatShortcutName(&slot, out, MAX_PATH) && out[0];
}

// Calls visit(N, path) for every profile file tq_N.ini of the settings folder.
template <typename F>
static void ForEachProfileFile(F visit) {
    wchar_t pattern[MAX_PATH];
    // The default file's path is fetched only for its folder; the name after the last backslash is
    // replaced by the search pattern.
    if (!GetSettingsFilePath(false, 0, false, pattern)) return;
    wchar_t* slash = wcsrchr(pattern, L'\\');
    if (!slash) return;
    size_t room = MAX_PATH - static_cast<size_t>(slash + 1 - pattern);
    wcsncpy_s(slash + 1, room, L"tq_*.ini", _TRUNCATE);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // The pattern also matches names such as "tq_a.ini", so each name is checked again.
        // Profile 0 is never visited, and callers deal with it themselves.
        int profile = IsProfileFileName(entry) ? ProfileNumberOfName(entry.cFileName) : -1;
        if (profile > 0) visit(profile, entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// With profile 2 in use, 2 gets id 30, 3 gets kProfileHotkeyBase + 3, and the default keeps
// kProfileHotkeyBase even when it is the current one. 0 means no id.
int ProfileHotkeyId(int profile, int current) {
    if (profile < 0) return 0;
    if (profile == current && profile > 0) return 30;
    return profile <= kLastProfileWithHotkey ? kProfileHotkeyBase + profile : 0;
}

bool RegisterProfileHotkeys(HWND mainWindow) {
    bool ok = true;
    int current = GetCurrentProfileNumber();
    int modifiers = 0, vk = 0;
    // Modifiers without a key are not registered. Here and below RegisterHotKey stands before "&&
    // ok", so one failure does not keep the remaining keys from being registered.
    if (ReadProfileHotkey(nullptr, 0, &modifiers, &vk) && vk)
        ok = RegisterHotKey(mainWindow, kProfileHotkeyBase, static_cast<UINT>(modifiers), static_cast<UINT>(vk)) && ok;
    ForEachProfileFile([&](int profile, const WIN32_FIND_DATAW&) {
        int mods = 0, key = 0;
        if (!ReadProfileHotkey(nullptr, profile, &mods, &key) || !key) return;
        // A profile numbered past the id range (a file made by hand) has no key.
        int id = ProfileHotkeyId(profile, current);
        if (!id) return;
        ok = RegisterHotKey(mainWindow, id, static_cast<UINT>(mods), static_cast<UINT>(key)) && ok;
        if (id == 30) g_Hotkeys[30] = {mods, key};
    });
    return ok;
}

bool UnregisterProfileHotkeys(HWND mainWindow) {
    bool ok = true;
    auto drop = [&](int id) {
        // Ids are dropped without looking whether the profile has a hot key, so one that was not
        // registered is no failure.
        if (!UnregisterHotKey(mainWindow, id) && GetLastError() != ERROR_HOTKEY_NOT_REGISTERED) ok = false;
    };
    drop(30);
    drop(kProfileHotkeyBase);
    ForEachProfileFile([&](int profile, const WIN32_FIND_DATAW&) {
        // With -1 as the current profile ProfileHotkeyId never answers 30, so this covers the
        // numbered ids whichever profile was current; id 30 is dropped separately above.
        if (int id = ProfileHotkeyId(profile, -1)) drop(id);
    });
    return ok;
}

// ---- Switching --------------------------------------------------------------

void EnableProfileSwitchButtons(bool enable) {
    int current = GetCurrentProfileNumber();
    for (int i = 0; i < kMainButtonSlotCount; ++i) {
        const MainButtonSlot& slot = g_MainButtonSlots[i];
        if (!slot.button || !IsWindow(slot.button) || !slot.shortcut) continue;
        const ShortcutSlot* shortcut = slot.shortcut;
        // Only shortcuts that lie in g_ShortcutSlots from kFirstProfileSlot on are profile
        // buttons; others keep their state.
        if (shortcut < g_ShortcutSlots + kFirstProfileSlot || shortcut >= g_ShortcutSlots + kShortcutSlotCount) continue;
        // In these slots key2 holds the profile number. The button of the current profile stays
        // disabled even when the others are enabled.
        EnableWindow(slot.button, enable && shortcut->key2 != current);
    }
    if (!g_SettingsSheet) return;
    HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_PROFILE);
    if (!page) return;
    HWND button = GetDlgItem(page, 1125);
    // Enabling needs a selected row that is not the current profile; the row carries its profile
    // number in lParam. Disabling needs no such test.
    if (enable) {
        HWND list = GetDlgItem(page, 1115);
        int selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (selected < 0) return;
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = selected;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (static_cast<int>(item.lParam) == current) return;
    }
    if (IsWindowVisible(button)) EnableWindow(button, enable);
}

namespace {
constexpr UINT kSwitchRequestTimeoutMs = 10000;
}  // namespace

int RequestProfileSwitch(int profile) {
    ProfileSwitchFacts facts = {};
    facts.haveMainWindow = g_MainWindow != nullptr;
    if (profile >= 0 && facts.haveMainWindow) {
        // Posted, not sent, so the caller returns before the switch begins, with its wait and
        // restart.
        PostMessageW(g_MainWindow, WM_SWITCH_PROFILE, 0, profile);
        return 0;
    }
    if (profile < 0) return -1;
    facts.mutexResult = CreateInstanceMutex(nullptr);
    facts.ownsMutex = g_InstanceMutex != nullptr;
    // The mutex belongs to another instance, so the request goes to that instance's window, found
    // by its class name. Finding the window is what counts for the decision; the answer is not
    // evaluated.
    if (!facts.ownsMutex && facts.mutexResult == ERROR_ALREADY_EXISTS) {
        HWND running = FindWindowW(kProductName, nullptr);
        facts.runningWindowFound = running != nullptr;
        // Bounded: a running instance that does not answer (hung, or held in a
        // wait that does not pump) must not keep this start waiting unseen.
        DWORD_PTR answer = 0;
        if (running)
            SendMessageTimeoutW(running, WM_SWITCH_PROFILE, 0, profile, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                kSwitchRequestTimeoutMs, &answer);
    }
    if (facts.ownsMutex) {
        // The path must be known first: with an empty one GetCurrentProfileNumber would give 0
        // whatever profile is selected.
        if (!g_SettingsPath[0]) ResolveSettingsPath();
        facts.currentProfile = GetCurrentProfileNumber();
        facts.profileFileExists = ProfileFileExists(profile);
    }
    int decision = DecideProfileSwitch(profile, facts);
    // PROFILE is written before the path is resolved again, so that this start goes on with the
    // newly selected profile.
    if (decision == 1) {
        SetSelectedProfile(profile);
        ResolveSettingsPath();
    }
    return decision;
}

// Whether the program's own virtual Xbox 360 pad is connected: a switch then
// restarts inside the process so that the pad stays.
bool OwnVirtualPadConnected() {
    if (g_VirtualX360Slot < 1 || g_VirtualX360Slot > 4) return false;
    return (g_ViGEmModule && g_ViGEmClient && g_ViGEmTarget) || g_VXboxModule;
}

namespace {

// A switch has begun in this run of the program and did not fail. Its wait
// keeps the window answering, so another request (a second hot key press, a
// key's repeat, a second start with "/PROFILE") can arrive in the middle of
// it, or after it while the program is closing: such a request would write
// another PROFILE over this one and start a second program.
bool g_ProfileSwitchBegun = false;

}  // namespace

// A restarted run holds the negated code, which lies below RESTART_NONE and therefore does not
// block a new switch.
bool IsProfileSwitchUnderWay() { return g_ProfileSwitchBegun || g_RestartCode > RESTART_NONE; }

bool StartProfileRestart(int profile, int inProcessCode, const wchar_t* parameters) {
    if (IsProfileSwitchUnderWay()) return false;
    g_ProfileSwitchBegun = true;
    // Read before anything changes, so that a failed restart can put the old selection back.
    int previous = GetCurrentProfileNumber();
    EnableProfileSwitchButtons(false);
    PumpingWait(200);
    SetSelectedProfile(profile);
    UpdateJumpList(false);
    if (OwnVirtualPadConnected()) {
        // From here on the restart code tells that this run is ending; the
        // next run inside the process starts without a switch under way.
        g_RestartCode = inProcessCode;
        // Cleared only after g_RestartCode is set, so IsProfileSwitchUnderWay stays true
        // throughout; this needs an inProcessCode above RESTART_NONE.
        g_ProfileSwitchBegun = false;
        PostMessageW(g_MainWindow, WM_CLOSE, 0, 0);
        return true;
    }
    // Values above 32 mean success, as with ShellExecute. g_ProfileSwitchBegun then stays set,
    // which refuses further requests while this process closes.
    if (RestartSelf(parameters) > 32) return true;
    // The new program did not start: the selection, jump list, flags and buttons go back, so that
    // this run continues and a later switch is accepted.
    SetSelectedProfile(previous);
    UpdateJumpList(false);
    g_RestartCode = RESTART_NONE;
    g_ProfileSwitchBegun = false;
    EnableProfileSwitchButtons(true);
    return false;
}

LRESULT SwitchProfile(HWND, WPARAM, LPARAM lParam) {
    int profile = static_cast<int>(lParam);
    // Returns 0 only when a restart has begun, and 1 for a negative number, the current profile, a
    // missing file or a switch already under way.
    if (profile < 0 || profile == GetCurrentProfileNumber() || !ProfileFileExists(profile)) return 1;
    if (IsProfileSwitchUnderWay()) return 1;
    return StartProfileRestart(profile, RESTART_IN_PROCESS, nullptr) ? 0 : 1;
}
