// Where the back-ends take outside DLLs and programs from: per-user install
// entries count only for an unelevated process, a copy planted in the current
// folder or on PATH is never loaded, and a folder swapped between the check
// and the load never lends its code. Each back-end is driven through its own
// entry point; the planted code notes every load of itself, so a load the
// back-end undoes again is still seen. Every Wine process is elevated: the
// test sets the answer itself.
#include "actions/actions.h"
#include "actions/actions_internal.h"
#include "frame/frame_test_files.h"
#include "frame/store/outside_code.h"
#include "frame/look/ui.h"
#include "support/desktop_user.h"
#include "support/e2e.h"
#include "trackers/face.h"
#include "trackers/trackers.h"
#include "voice/voice_internal.h"
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <gtest/gtest.h>
#include <string>

using testfiles::TempFolder;

namespace {

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TqOutsideTest";
const wchar_t kConsentStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam\\NonPackaged";
const wchar_t kLoads[] = L"TQ_PLANTED_LOADS";
// The planted copy notes "B", the copy standing for the checked library "A".
const wchar_t kPlanted[] = L"tqplanted_code.dll";
const wchar_t kChecked[] = L"tqchecked_code.dll";
const wchar_t kProgram[] = L"tqplanted_program.exe";
const wchar_t kPlantedViGEm[] = L"tqplanted_vigemclient.dll";

std::wstring Loads() {
    wchar_t seen[1024] = L"";
    GetEnvironmentVariableW(kLoads, seen, 1024);
    return seen;
}
void ClearLoads() { SetEnvironmentVariableW(kLoads, nullptr); }
bool PlantedLoaded() { return Loads().find(L'B') != std::wstring::npos; }
bool CheckedLoaded() { return Loads().find(L'A') != std::wstring::npos; }

bool Place(const std::wstring& folder, const wchar_t* relative, const wchar_t* source) {
    std::wstring path = folder + L"\\" + relative;
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    return CopyFileW(e2e::BinPath(source).c_str(), path.c_str(), FALSE) != FALSE;
}

void SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void AddEntry(HKEY root, const wchar_t* displayName, const std::wstring& location) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, kUninstall, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    SetText(key, L"DisplayName", displayName);
    SetText(key, L"InstallLocation", location);
    RegCloseKey(key);
}

// The consent store names a program by its path with '#' for '\'.
std::wstring ConsentKey(const std::wstring& program) {
    std::wstring name = program;
    for (wchar_t& c : name)
        if (c == L'\\') c = L'#';
    return std::wstring(kConsentStore) + L"\\" + name;
}

void AddConsent(const std::wstring& program) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, ConsentKey(program).c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    RegCloseKey(key);
}

void RemoveEntries() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstall);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstall);
}

bool TrustAll(HANDLE) { return true; }

// Whatever a row changed goes back, also when an assertion ends the test.
struct Guard {
    std::wstring consent;
    bool (*trusted)(HANDLE) = g_IsPlaceTrustedWhenElevated;
    HANDLE shell = nullptr;
    ~Guard() {
        g_DesktopShellProcessOverride = 0;
        g_StartWithToken = CreateProcessWithTokenW;
        if (shell) {
            TerminateProcess(shell, 0);
            WaitForSingleObject(shell, 5000);
            CloseHandle(shell);
        }
        g_ElevatedOverride = -1;
        g_OutsideLibraryCheckedHook = nullptr;
        g_IsVoskFileTrusted = IsVoskFileTrusted;
        g_ViGEmClientName = L"ViGEmClient.dll";
        g_IsPlaceTrustedWhenElevated = trusted;
        RemoveEntries();
        if (!consent.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, ConsentKey(consent).c_str());
        ClearLoads();
    }
};

// Each back-end's own way in; what it loaded is let go again.
void RunVJoy() {
    LoadVJoy();
    UnloadVJoy();
}
void RunVGen() {
    LoadVXbox(false);
    UnloadVXbox(true);
}
void RunTobii() {
    if (StartTobiiTracker(false, REPORT_NONE)) StopTobiiTracker(true);
}
void RunCamera() {
    if (StartCameraTracker(false, REPORT_NONE)) StopCameraTracker(true);
}
void RunVosk() {
    // The library is looked up by name only in its folder.
    LoadVoskLibraryFrom(L"");
    UnloadVosk(true);
}
void RunViGEm() {
    g_ViGEmClientName = kPlantedViGEm;
    LoadViGEm();
    UnloadViGEm(true);
    g_ViGEmClientName = L"ViGEmClient.dll";
}

bool WaitForFile(const std::wstring& path) {
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

TEST(OutsideCode, PerUserInstallEntryCountsOnlyUnelevated) {
    Guard guard;
    struct Row {
        const char* what;
        const wchar_t* displayName;
        const wchar_t* planted;   // below the install folder
        void (*run)();
    };
    const Row rows[] = {
        {"vJoyInterface", L"vJoy Device Driver", L"x64\\vJoyInterface.dll", RunVJoy},
        {"vGenInterface", L"vJoy Device Driver", L"x64\\vGenInterface.dll", RunVGen},
        {"tobii_stream_engine", L"Tobii EyeX", L"tobii_stream_engine.dll", RunTobii},
        {"camera loader", L"OptiTrack Camera SDK", L"lib\\tqcl2015_debug.dll", RunCamera},
    };
    for (const Row& row : rows) {
        for (int elevated = 1; elevated >= 0; --elevated) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? " elevated" : " unelevated"));
            TempFolder user(L"tqplant");
            ASSERT_TRUE(Place(user.Path(), row.planted, kPlanted));
            // vGen is found through the vJoy library beside it.
            ASSERT_TRUE(Place(user.Path(), L"x64\\vJoyInterface.dll", kPlanted));
            AddEntry(HKEY_CURRENT_USER, row.displayName, user.Path());
            g_ElevatedOverride = elevated;
            ClearLoads();
            row.run();
            EXPECT_EQ(!elevated, PlantedLoaded());
            RemoveEntries();
        }
    }
}

// A program of another vendor in a folder of the user starts as an
// administrator never: an elevated instance leaves it, or (the facetracker,
// which the user chose) starts it with the desktop user's rights.
TEST(OutsideCode, PerUserProgramNeverStartsAsAnAdministrator) {
    Guard guard;
    // The desktop user's shell, whose token an elevated start takes: Wine's
    // own shell runs as an administrator, as every Wine process does.
    guard.shell = desktop_user::StartStandInShell(e2e::BinPath(kProgram), L"--shell");
    ASSERT_NE(guard.shell, nullptr);
    g_DesktopShellProcessOverride = GetProcessId(guard.shell);
    g_StartWithToken = desktop_user::StartWithToken;
    struct Row {
        const char* what;
        const wchar_t* planted;   // below the folder the user names
        bool consent;             // named in the consent store, else by an install entry
        int (*start)();
        bool startsAsTheUser;     // elevated: started with the desktop user's rights
    };
    const Row rows[] = {
        {"Tobii engine", L"Tobii.EyeX.Engine.exe", false, StartTobiiEngine, false},
        {"facetracker", L"Binary\\facetracker.exe", true, [] { return StartFaceTrackerProcess(); }, true},
    };
    for (const Row& row : rows) {
        for (int elevated = 1; elevated >= 0; --elevated) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? " elevated" : " unelevated"));
            TempFolder user(L"tqplant");
            ASSERT_TRUE(Place(user.Path(), row.planted, kProgram));
            std::wstring program = user.Path() + L"\\" + row.planted;
            if (row.consent) {
                guard.consent = program;
                AddConsent(program);
            } else {
                AddEntry(HKEY_CURRENT_USER, L"Tobii EyeX", user.Path());
            }
            g_ElevatedOverride = elevated;
            int started = row.start();
            if (elevated && !row.startsAsTheUser) {
                EXPECT_NE(1, started);
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((program + L".ran").c_str()));
            } else {
                EXPECT_EQ(1, started);
                EXPECT_TRUE(WaitForFile(program + L".ran"));
                if (elevated) {
                    // The program has written its file once it has ended.
                    if (g_FaceTrackerProcess) WaitForSingleObject(g_FaceTrackerProcess, 30000);
                    EXPECT_EQ(e2e::ReadLines(program + L".ran"), std::vector<std::string>{"0"})
                        << "no administrator's rights";
                }
            }
            if (g_FaceTrackerProcess) {
                WaitForSingleObject(g_FaceTrackerProcess, 30000);
                CloseHandle(g_FaceTrackerProcess);
                g_FaceTrackerProcess = nullptr;
            }
            // The started program has ended once its file is there; its image may still be held a moment.
            IsProcessRunning(program.c_str(), true);
            RemoveEntries();
            if (row.consent) RegDeleteTreeW(HKEY_CURRENT_USER, ConsentKey(program).c_str());
            guard.consent.clear();
        }
    }
}

TEST(OutsideCode, CopyInTheCurrentFolderOrOnPathIsNeverLoaded) {
    Guard guard;
    struct Row {
        const char* what;
        const wchar_t* name;
        void (*run)();
    };
    // No install entry names any folder: each back-end falls back on its own places.
    const Row rows[] = {
        {"vJoyInterface", L"vJoyInterface.dll", RunVJoy},
        {"vGenInterface", L"vGenInterface.dll", RunVGen},
        {"tobii_stream_engine", L"tobii_stream_engine.dll", RunTobii},
        {"camera loader", L"tqcl2015_debug.dll", RunCamera},
        {"libvosk", L"libvosk.dll", RunVosk},
        // The client's name is one the program's folder lacks, as it lacks
        // ViGEmClient.dll when that was not installed beside it.
        {"ViGEmClient", kPlantedViGEm, RunViGEm},
    };
    TempFolder planted(L"tqplant");
    for (const Row& row : rows) ASSERT_TRUE(Place(planted.Path(), row.name, kPlanted));
    wchar_t oldFolder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, oldFolder);
    std::wstring oldPath(32767, L'\0');
    oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), 32767));
    for (int place = 0; place < 2; ++place) {
        const bool onPath = place == 1;
        if (onPath) {
            SetCurrentDirectoryW(oldFolder);
            SetEnvironmentVariableW(L"PATH", (planted.Path() + L";" + oldPath).c_str());
        } else {
            SetCurrentDirectoryW(planted.Path().c_str());
        }
        for (const Row& row : rows) {
            // Where the program's folder lacks the name, a search by name
            // reaches the planted copy: the row can fail.
            bool reachable = GetFileAttributesW(e2e::BinPath(row.name).c_str()) == INVALID_FILE_ATTRIBUTES;
            for (int elevated = 1; elevated >= 0; --elevated) {
                SCOPED_TRACE(std::string(row.what) + (onPath ? " on PATH" : " in the current folder") +
                             (elevated ? " elevated" : " unelevated"));
                g_ElevatedOverride = elevated;
                ClearLoads();
                row.run();
                EXPECT_FALSE(PlantedLoaded());
                if (reachable) {
                    ClearLoads();
                    HMODULE byName = LoadLibraryW(row.name);
                    EXPECT_TRUE(PlantedLoaded());
                    if (byName) FreeLibrary(byName);
                }
            }
        }
    }
    SetCurrentDirectoryW(oldFolder);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
}

namespace {

std::wstring g_SwapFolder;
bool g_SwapTried = false;
DWORD g_SwapRefused = 0;   // the rename's error when it was refused

// What another user does between the check and the load: the checked folder
// is renamed away and a folder of their own takes its name.
void SwapFolder(const wchar_t* folder) {
    g_SwapTried = true;
    std::wstring away = std::wstring(folder) + L".away";
    if (!MoveFileW(folder, away.c_str())) {
        g_SwapRefused = GetLastError();
    } else {
        CreateDirectoryW(folder, nullptr);
        for (const wchar_t* name : {L"vJoyInterface.dll", L"vGenInterface.dll", L"tobii_stream_engine.dll",
                                    L"tqcl2015_debug.dll", L"libvosk.dll"})
            CopyFileW(e2e::BinPath(kPlanted).c_str(), (std::wstring(folder) + L"\\" + name).c_str(), FALSE);
        g_SwapFolder = away;
    }
}

struct SwapRow {
    const char* what;
    const wchar_t* displayName;   // of the machine-wide install entry; none for libvosk
    const wchar_t* library;       // below the install folder
    void (*run)(const std::wstring& install);
};

void SwapVJoy(const std::wstring&) { RunVJoy(); }
void SwapVGen(const std::wstring&) { RunVGen(); }
void SwapTobii(const std::wstring&) { RunTobii(); }
void SwapCamera(const std::wstring&) { RunCamera(); }
void SwapVosk(const std::wstring& install) {
    LoadVoskLibraryFrom((install + L"\\x64").c_str());
    UnloadVosk(true);
}

}  // namespace

TEST(OutsideCode, FolderSwappedAfterTheCheckNeverLendsItsCode) {
    Guard guard;
    g_IsVoskFileTrusted = TrustAll;
    const SwapRow rows[] = {
        {"vJoyInterface", L"vJoy Device Driver", L"x64\\vJoyInterface.dll", SwapVJoy},
        {"vGenInterface", L"vJoy Device Driver", L"x64\\vGenInterface.dll", SwapVGen},
        {"tobii_stream_engine", L"Tobii EyeX", L"tobii_stream_engine.dll", SwapTobii},
        {"camera loader", L"OptiTrack Camera SDK", L"lib\\tqcl2015_debug.dll", SwapCamera},
        {"libvosk", nullptr, L"x64\\libvosk.dll", SwapVosk},
    };
    for (const SwapRow& row : rows) {
        for (int elevated = 1; elevated >= 0; --elevated) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? " elevated" : " unelevated"));
            g_ElevatedOverride = elevated;
            TempFolder install(L"tqswap");
            ASSERT_TRUE(Place(install.Path(), row.library, kChecked));
            ASSERT_TRUE(Place(install.Path(), L"x64\\vJoyInterface.dll", kChecked));
            if (row.displayName) AddEntry(HKEY_LOCAL_MACHINE, row.displayName, install.Path());
            std::wstring library = install.Path() + L"\\" + row.library;
            std::wstring folder = library.substr(0, library.rfind(L'\\'));

            // The place as it was checked: its own library loads.
            ClearLoads();
            row.run(install.Path());
            EXPECT_TRUE(CheckedLoaded());

            g_SwapFolder.clear();
            g_SwapTried = false;
            g_SwapRefused = 0;
            g_OutsideLibraryCheckedHook = SwapFolder;
            ClearLoads();
            row.run(install.Path());
            g_OutsideLibraryCheckedHook = nullptr;
            bool swapped = !g_SwapFolder.empty();
            RecordProperty(std::string(row.what) + (elevated ? "_elevated" : "_unelevated") + "_swapped",
                           swapped ? 1 : 0);
            ASSERT_TRUE(g_SwapTried) << "the swap comes between the check and the load";
            EXPECT_FALSE(PlantedLoaded());
            if (e2e::RunsUnderWine()) {
                // Wine lets a held folder be renamed: the path no longer leads
                // to what was checked, and nothing loads.
                EXPECT_TRUE(swapped);
                EXPECT_FALSE(CheckedLoaded());
            } else {
                // Windows refuses to rename a folder that is held without
                // delete sharing: the checked library is what loads.
                EXPECT_FALSE(swapped) << "the held folder was renamed";
                EXPECT_TRUE(g_SwapRefused == ERROR_SHARING_VIOLATION || g_SwapRefused == ERROR_ACCESS_DENIED)
                    << "the rename failed with " << g_SwapRefused;
                EXPECT_TRUE(CheckedLoaded());
            }
            if (swapped) {
                testfiles::RemoveTree(folder);
                MoveFileW(g_SwapFolder.c_str(), folder.c_str());
            }
            RemoveEntries();
        }
    }
}

namespace {

// The rule the shipped program asks of a place when elevated: nobody but
// SYSTEM and the administrators may change it (under Wine every file belongs
// to the account, so no place passes it).
bool ShippedRule(HANDLE held) { return IsHeldPlaceTrusted(held, false); }

// Adds an entry that lets everyone change the folder (Wine shows it, as it
// keeps folders' rights as the file modes).
bool LetEveryoneChange(const std::wstring& folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    unsigned char buffer[256];
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) != FALSE;
    CloseHandle(token);
    wchar_t* user = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user)) return false;
    std::wstring sddl = std::wstring(L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;WD)";
    LocalFree(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    ok = SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    // The rights as read back: others may change the folder.
    HANDLE held = CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    ok = ok && !IsHeldPlaceTrusted(held, true);
    CloseHandle(held);
    return ok;
}

}  // namespace

TEST(OutsideCode, ElevatedTakesAnInstallFolderOnlyWhenNobodyElseMayChangeIt) {
    Guard guard;
    struct Row {
        const char* what;
        const wchar_t* displayName;   // of the machine-wide install entry
        const wchar_t* placed;        // below the install folder: the checked code, or the program
        void (*run)();                // a library's back-end; null: the program is started
    };
    const Row rows[] = {
        {"vJoyInterface", L"vJoy Device Driver", L"x64\\vJoyInterface.dll", RunVJoy},
        {"vGenInterface", L"vJoy Device Driver", L"x64\\vGenInterface.dll", RunVGen},
        {"tobii_stream_engine", L"Tobii EyeX", L"tobii_stream_engine.dll", RunTobii},
        {"camera loader", L"OptiTrack Camera SDK", L"lib\\tqcl2015_debug.dll", RunCamera},
        {"Tobii engine", L"Tobii EyeX", L"Tobii.EyeX.Engine.exe", nullptr},
    };
    struct Case {
        const char* what;
        int elevated;
        bool shippedRule;       // else the account counts as trusted, as in every test
        bool everyoneChanges;   // the folder's rights let everyone change it
        bool used;
    };
    const Case cases[] = {
        {"elevated, everyone may change the folder", 1, false, true, false},
        {"elevated, the account's own folder", 1, true, false, false},
        {"elevated, nobody else may change the folder", 1, false, false, true},
        {"unelevated, everyone may change the folder", 0, true, true, true},
    };
    for (const Row& row : rows) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(row.what) + ", " + c.what);
            TempFolder install(L"tqtrust");
            ASSERT_TRUE(Place(install.Path(), row.placed, row.run ? kChecked : kProgram));
            ASSERT_TRUE(Place(install.Path(), L"x64\\vJoyInterface.dll", kChecked));
            std::wstring placed = install.Path() + L"\\" + row.placed;
            if (c.everyoneChanges) {
                ASSERT_TRUE(LetEveryoneChange(placed.substr(0, placed.rfind(L'\\'))));
            }
            AddEntry(HKEY_LOCAL_MACHINE, row.displayName, install.Path());
            g_ElevatedOverride = c.elevated;
            if (c.shippedRule) g_IsPlaceTrustedWhenElevated = ShippedRule;
            ClearLoads();
            if (row.run) {
                row.run();
                EXPECT_EQ(c.used, CheckedLoaded());
            } else {
                int started = StartTobiiEngine();
                if (c.used) {
                    EXPECT_EQ(1, started);
                    EXPECT_TRUE(WaitForFile(placed + L".ran"));
                } else {
                    EXPECT_NE(1, started);
                    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((placed + L".ran").c_str()));
                }
                IsProcessRunning(placed.c_str(), true);
            }
            g_IsPlaceTrustedWhenElevated = guard.trusted;
            RemoveEntries();
        }
    }
}
