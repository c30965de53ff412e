// Where outside DLLs and programs come from: per-user install entries count
// only for an unelevated process, a copy planted in the current folder or on
// PATH is never loaded, and a folder swapped between the check and the load is
// refused. Every Wine process is elevated: the test sets the answer itself.
#include "actions/actions.h"
#include "frame/frame_test_files.h"
#include "frame/ui.h"
#include "support/e2e.h"
#include "trackers/trackers.h"
#include "voice/voice_internal.h"
#include <shlobj.h>
#include <gtest/gtest.h>
#include <string>

using testfiles::TempFolder;

namespace {

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TqOutsideTest";

// A stand-in DLL that loads in this process; its code is never called.
std::wstring StandInDll() { return e2e::BinPath(L"vJoyInterface.dll"); }

bool Plant(const std::wstring& folder, const wchar_t* relative) {
    std::wstring path = folder + L"\\" + relative;
    size_t slash = path.rfind(L'\\');
    SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    return CopyFileW(StandInDll().c_str(), path.c_str(), FALSE) != FALSE;
}

void AddUserEntry(const wchar_t* displayName, const std::wstring& location) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, kUninstall, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName),
                   static_cast<DWORD>((wcslen(displayName) + 1) * sizeof(wchar_t)));
    RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Frees every module of this process loaded from the folder; true when there was one.
bool UnloadFrom(const std::wstring& folder, const wchar_t* relative) {
    std::wstring path = folder + L"\\" + relative;
    bool any = false;
    while (HMODULE module = GetModuleHandleW(path.c_str())) {
        any = true;
        FreeLibrary(module);
    }
    return any;
}

struct Guard {
    ~Guard() {
        g_ElevatedOverride = -1;
        g_OutsideLibraryCheckedHook = nullptr;
        RegDeleteTreeW(HKEY_CURRENT_USER, kUninstall);
    }
};

// Looks the DLL up the way its back-end does and loads it through the
// program's one routine.
HMODULE LoadVJoyInterface() {
    wchar_t path[MAX_PATH];
    return FindVJoyInterfacePath(path) ? LoadOutsideLibraryAt(path, nullptr) : nullptr;
}
HMODULE LoadVGenInterface() {
    wchar_t path[MAX_PATH];
    if (!FindVJoyInterfacePath(path)) return nullptr;
    wcscpy(wcsrchr(path, L'\\') + 1, L"vGenInterface.dll");
    return LoadOutsideLibraryAt(path, nullptr);
}
HMODULE LoadTobiiEngine() {
    wchar_t folder[MAX_PATH];
    return GetTobiiEngineFolder(folder)
               ? LoadOutsideLibrary(folder, L"tobii_stream_engine.dll", nullptr, nullptr, nullptr)
               : nullptr;
}

}  // namespace

TEST(OutsideCode, PerUserInstallEntryCountsOnlyUnelevated) {
    Guard guard;
    struct Row {
        const char* what;
        const wchar_t* displayName;
        const wchar_t* planted;   // below the install folder
        HMODULE (*load)();
    };
    const Row rows[] = {
        {"vJoyInterface", L"vJoy Device Driver", L"x64\\vJoyInterface.dll", LoadVJoyInterface},
        {"vGenInterface", L"vJoy Device Driver", L"x64\\vGenInterface.dll", LoadVGenInterface},
        {"tobii_stream_engine", L"Tobii EyeX", L"tobii_stream_engine.dll", LoadTobiiEngine},
    };
    for (const Row& row : rows) {
        for (int elevated = 1; elevated >= 0; --elevated) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? " elevated" : " unelevated"));
            TempFolder user(L"tqplant");
            ASSERT_TRUE(Plant(user.Path(), row.planted));
            // vGen is found through the vJoy library beside it.
            if (wcsstr(row.planted, L"vGen")) {
                ASSERT_TRUE(Plant(user.Path(), L"x64\\vJoyInterface.dll"));
            }
            AddUserEntry(row.displayName, user.Path());
            g_ElevatedOverride = elevated;
            HMODULE module = row.load();
            EXPECT_EQ(!elevated, module != nullptr);
            EXPECT_EQ(!elevated, UnloadFrom(user.Path(), row.planted));
            RegDeleteTreeW(HKEY_CURRENT_USER, kUninstall);
        }
    }
    // The Tobii engine program is started from the same folder.
    TempFolder user(L"tqplant");
    AddUserEntry(L"Tobii EyeX", user.Path());
    wchar_t folder[MAX_PATH] = L"";
    g_ElevatedOverride = 1;
    GetTobiiEngineFolder(folder);
    EXPECT_EQ(std::wstring::npos, std::wstring(folder).find(user.Path()));
    g_ElevatedOverride = 0;
    ASSERT_TRUE(GetTobiiEngineFolder(folder));
    EXPECT_EQ(0u, std::wstring(folder).find(user.Path()));
}

TEST(OutsideCode, CopyInTheCurrentFolderOrOnPathIsNeverLoaded) {
    Guard guard;
    // A name the program's folder lacks, as ViGEmClient.dll or tqble.dll may be.
    const wchar_t kName[] = L"tqplanted_client.dll";
    TempFolder planted(L"tqplant");
    ASSERT_TRUE(Plant(planted.Path(), kName));
    wchar_t oldFolder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, oldFolder);
    std::wstring oldPath(32767, L'\0');
    oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), 32767));
    SetCurrentDirectoryW(planted.Path().c_str());
    SetEnvironmentVariableW(L"PATH", (planted.Path() + L";" + oldPath).c_str());
    for (int elevated = 1; elevated >= 0; --elevated) {
        SCOPED_TRACE(elevated ? "elevated" : "unelevated");
        g_ElevatedOverride = elevated;
        DWORD error = 0;
        EXPECT_EQ(nullptr, LoadOutsideLibrary(nullptr, kName, nullptr, nullptr, &error));
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), error);
        EXPECT_FALSE(UnloadFrom(planted.Path(), kName));
        // A relative folder would be the current one.
        EXPECT_EQ(nullptr, LoadOutsideLibrary(L".", kName, nullptr, nullptr, &error));
        EXPECT_FALSE(UnloadFrom(planted.Path(), kName));
    }
    SetCurrentDirectoryW(oldFolder);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    // The ViGEm client comes from the program's own folder, whatever PATH holds.
    ASSERT_TRUE(Plant(planted.Path(), L"ViGEmClient.dll"));
    SetEnvironmentVariableW(L"PATH", (planted.Path() + L";" + oldPath).c_str());
    HMODULE client = LoadOutsideLibrary(nullptr, L"ViGEmClient.dll", nullptr, nullptr, nullptr);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    ASSERT_NE(nullptr, client);
    wchar_t loaded[MAX_PATH];
    GetModuleFileNameW(client, loaded, MAX_PATH);
    EXPECT_EQ(0, _wcsicmp(loaded, e2e::BinPath(L"ViGEmClient.dll").c_str()));
    EXPECT_FALSE(UnloadFrom(planted.Path(), L"ViGEmClient.dll"));
    FreeLibrary(client);
}

namespace {

std::wstring g_SwapFolder;

// What another user does between the check and the load: the checked folder
// is renamed away and a folder of their own takes its name.
void SwapFolder(const wchar_t* folder) {
    std::wstring away = std::wstring(folder) + L".away";
    if (MoveFileW(folder, away.c_str())) {
        CreateDirectoryW(folder, nullptr);
        std::wstring vosk = std::wstring(folder) + L"\\libvosk.dll";
        CopyFileW(e2e::BinPath(L"tqvoskstandin.dll").c_str(), vosk.c_str(), FALSE);
        Plant(folder, L"tqcl2015_debug.dll");
        Plant(folder, L"tobii_stream_engine.dll");
        Plant(folder, L"vJoyInterface.dll");
        g_SwapFolder = away;
    }
}

bool TrustAll(HANDLE) { return true; }

}  // namespace

TEST(OutsideCode, FolderSwappedAfterTheCheckIsRefused) {
    Guard guard;
    struct Row {
        const char* what;
        const wchar_t* name;
    };
    const Row rows[] = {
        {"vJoyInterface", L"vJoyInterface.dll"},
        {"tobii_stream_engine", L"tobii_stream_engine.dll"},
        {"camera loader", L"tqcl2015_debug.dll"},
    };
    for (const Row& row : rows) {
        for (int elevated = 1; elevated >= 0; --elevated) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? " elevated" : " unelevated"));
            g_ElevatedOverride = elevated;
            TempFolder parent(L"tqswap");
            std::wstring folder = parent.File(L"lib");
            CreateDirectoryW(folder.c_str(), nullptr);
            ASSERT_TRUE(Plant(folder, row.name));
            g_SwapFolder.clear();
            g_OutsideLibraryCheckedHook = SwapFolder;
            DWORD error = 0;
            HMODULE module = LoadOutsideLibrary(folder.c_str(), row.name, nullptr, nullptr, &error);
            g_OutsideLibraryCheckedHook = nullptr;
            EXPECT_EQ(nullptr, module);
            EXPECT_FALSE(UnloadFrom(folder, row.name));
            // With the checked folder back in place the same load succeeds.
            if (!g_SwapFolder.empty()) {
                testfiles::RemoveTree(folder);
                MoveFileW(g_SwapFolder.c_str(), folder.c_str());
            }
            module = LoadOutsideLibrary(folder.c_str(), row.name, nullptr, nullptr, &error);
            EXPECT_NE(nullptr, module);
            if (module) FreeLibrary(module);
        }
    }
}

TEST(OutsideCode, VoskFolderSwappedAfterTheCheckIsRefused) {
    Guard guard;
    g_IsVoskFileTrusted = TrustAll;
    TempFolder parent(L"tqswap");
    std::wstring folder = parent.File(L"x64");
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqvoskstandin.dll").c_str(), (folder + L"\\libvosk.dll").c_str(), FALSE));
    g_SwapFolder.clear();
    g_OutsideLibraryCheckedHook = SwapFolder;
    EXPECT_FALSE(LoadVoskLibraryFrom(folder.c_str()));
    g_OutsideLibraryCheckedHook = nullptr;
    EXPECT_EQ(nullptr, g_VoskLibrary);
    EXPECT_FALSE(UnloadFrom(folder, L"libvosk.dll"));
    g_IsVoskFileTrusted = IsVoskFileTrusted;
}
