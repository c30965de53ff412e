// The facetracker launcher: paths, camera lines and the start, with a stand-in
// facetracker.exe under ...\Binary\.
#include "trackers/facetracker_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "trackers/face.h"
#include "trackers/trackers.h"
#include "support/desktop_user.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

TEST(FaceTracker, CameraLines) {
    const char text[] = "Available cameras:\n0: Integrated Camera\r\n1: Blackmagic Card\r2: USB Cam\nnoise\n3: \n";
    EXPECT_EQ(ParseCameraLines(text, sizeof(text) - 1, nullptr, 0), 3);
    wchar_t* names[2] = {};
    // Camera number 2 does not fit in two entries: counted only when counting.
    EXPECT_EQ(ParseCameraLines(text, sizeof(text) - 1, names, 2), 2);
    ASSERT_NE(names[0], nullptr);
    ASSERT_NE(names[1], nullptr);
    EXPECT_STREQ(names[0], L"Integrated Camera");
    EXPECT_STREQ(names[1], L"Blackmagic Card");
    EXPECT_EQ(FindCameraIndex(names, 2, L"Blackmagic Card"), 1);
    EXPECT_EQ(FindCameraIndex(names, 2, L"blackmagic card"), -1);
    for (wchar_t* name : names) delete[] name;
}

TEST(FaceTracker, CommandLines) {
    wchar_t line[kFaceTrackerCommandLineCapacity];
    ASSERT_TRUE(ComposeFaceTrackerCommandLine(L"C:\\OSF\\Binary\\facetracker.exe", 2, L"USB Cam", line));
    EXPECT_STREQ(line, L"\"C:\\OSF\\Binary\\facetracker.exe\" --ip 127.0.0.1 --port 11573 --model-dir ..\\models\\ "
                       L"--capture 2 --silent 1 -F 30 -D -1 --max-threads 1 --model 4 --gaze-tracking 0 "
                       L"--discard-after 0 --scan-every 0 --no-3d-adapt 1 --max-feature-updates 900");
    ASSERT_TRUE(ComposeFaceTrackerCommandLine(L"C:\\OSF\\Binary\\facetracker.exe", 0, L"Blackmagic Missing", line));
    std::wstring text = line;
    EXPECT_EQ(text.substr(text.size() - 15), L" --blackmagic 1");
    EXPECT_NE(text.find(L"--capture 0 "), std::wstring::npos);
}

class FaceTrackerStart : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"tq_osf_" + std::to_wstring(GetCurrentProcessId());
        binary_ = root_ + L"\\OpenSeeFace\\BINARY";
        SHCreateDirectoryExW(nullptr, binary_.c_str(), nullptr);
        exe_ = binary_ + L"\\FaceTracker.exe";
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"facetracker_standin.exe").c_str(), exe_.c_str(), FALSE));
        settings_ = root_ + L"\\tq.ini";
        wcscpy_s(g_SettingsPath, settings_.c_str());
        g_InstanceMode = INSTANCE_NORMAL;
        // Every Wine process is elevated; the rows that are about it say so.
        g_ElevatedOverride = 0;
        // The desktop user's shell, whose token an elevated start takes: a
        // copy of its own, so that the tests' copies of the stand-in are
        // made from a file no process runs.
        const std::wstring shell = root_ + L"\\shell.exe";
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"facetracker_standin.exe").c_str(), shell.c_str(), FALSE));
        shell_ = desktop_user::StartStandInShell(shell, L"--shell");
        ASSERT_NE(shell_, nullptr);
        g_DesktopShellProcessOverride = GetProcessId(shell_);
        g_StartWithToken = desktop_user::StartWithToken;
    }
    void TearDown() override {
        if (g_FaceTrackerProcess) EndTracker();
        g_InstanceMode = INSTANCE_NORMAL;
        g_ElevatedOverride = -1;
        g_OutsideLibraryCheckedHook = nullptr;
        g_DesktopShellProcessOverride = 0;
        g_StartWithToken = CreateProcessWithTokenW;
        if (shell_) {
            TerminateProcess(shell_, 0);
            WaitForSingleObject(shell_, 5000);
            CloseHandle(shell_);
        }
        std::wstring from = root_ + L'\0';
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        SHFileOperationW(&op);
        RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
        if (machineEntry_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, kStoreKey);
    }
    // Ends the started tracker and waits until it is gone: one still ending
    // (a loaded machine takes its time) would count as running for the next
    // start, and as its working folder it would keep the folder from being
    // renamed.
    void EndTracker() {
        TerminateProcess(g_FaceTrackerProcess, 0);
        const DWORD ended = WaitForSingleObject(g_FaceTrackerProcess, 60000);
        CloseHandle(g_FaceTrackerProcess);
        g_FaceTrackerProcess = nullptr;
        ASSERT_EQ(ended, WAIT_OBJECT_0) << "the tracker ends";
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsProcessRunning(exe_.c_str(), false); }, 60000))
            << "the tracker is gone from the process list";
    }
    // Records the stand-in as a program Windows saw using the camera.
    void RecordInConsentStore(HKEY root) {
        std::wstring recorded = exe_;
        for (wchar_t& c : recorded)
            if (c == L'\\') c = L'#';
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root, (std::wstring(kStoreKey) + L"\\" + recorded).c_str(), 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &key, nullptr), 0);
        RegCloseKey(key);
        if (root == HKEY_LOCAL_MACHINE) machineEntry_ = true;
    }
    bool machineEntry_ = false;
    static constexpr const wchar_t* kStoreKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam\\NonPackaged";
    std::wstring root_, binary_, exe_, settings_;
    HANDLE shell_ = nullptr;
};

TEST_F(FaceTrackerStart, PathsAndConsentStore) {
    EXPECT_TRUE(IsValidFaceTrackerPath(exe_.c_str())) << "letter case of the last parts differs";
    EXPECT_FALSE(IsValidFaceTrackerPath((binary_ + L"\\other.exe").c_str()));
    EXPECT_FALSE(IsValidFaceTrackerPath(L"C:\\x\\Binary\\facetracker.exe")) << "no such file";
    EXPECT_FALSE(IsValidFaceTrackerPath(L"\\Binary\\facetracker.exe"));
    // The path Windows recorded for the camera, "#" for "\".
    std::wstring recorded = exe_;
    for (wchar_t& c : recorded)
        if (c == L'\\') c = L'#';
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kStoreKey) + L"\\C:#elsewhere#app.exe").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kStoreKey) + L"\\" + recorded).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    wchar_t found[MAX_PATH] = L"";
    ASSERT_TRUE(FindFaceTrackerInConsentStore(found));
    EXPECT_EQ(_wcsicmp(found, exe_.c_str()), 0) << found;
    // Without FACETRACKER_PATH the consent store's path is taken.
    found[0] = 0;
    ASSERT_TRUE(GetFaceTrackerPath(found));
    EXPECT_EQ(_wcsicmp(found, exe_.c_str()), 0) << found;
}

TEST_F(FaceTrackerStart, StartsHiddenWithTheListedCameraAndItsFolder) {
    WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", (L"\"" + exe_ + L"\"").c_str(), settings_.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", L"USB Cam", settings_.c_str());
    wchar_t* names[3] = {};
    EXPECT_EQ(ListFaceTrackerCameras(nullptr, 0, exe_.c_str()), 3);
    EXPECT_EQ(ListFaceTrackerCameras(names, 3, exe_.c_str()), 3);
    for (wchar_t* name : names) delete[] name;

    ASSERT_EQ(StartFaceTrackerProcess(), 1);
    HANDLE first = g_FaceTrackerProcess;
    ASSERT_NE(first, nullptr);
    std::vector<std::string> log;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(binary_ + L"\\facetracker.log")).size() >= 3; },
                               15000));
    std::string exeNarrow(exe_.begin(), exe_.end());
    EXPECT_EQ(log[0], "\"" + exeNarrow + "\" --ip 127.0.0.1 --port 11573 --model-dir ..\\models\\ --capture 2 "
                      "--silent 1 -F 30 -D -1 --max-threads 1 --model 4 --gaze-tracking 0 --discard-after 0 "
                      "--scan-every 0 --no-3d-adapt 1 --max-feature-updates 900");
    EXPECT_EQ(_stricmp(log[1].c_str(), std::string(binary_.begin(), binary_.end()).c_str()), 0) << log[1];
    EXPECT_EQ(log[2], "window 0") << "started without a console window";
    EXPECT_TRUE(IsProcessRunning(exe_.c_str(), false)) << "seen running from its path";
    // One already runs from that path: -1, and it is not adopted.
    g_FaceTrackerProcess = nullptr;
    EXPECT_EQ(StartFaceTrackerProcess(), -1);
    EXPECT_EQ(g_FaceTrackerProcess, nullptr);
    g_FaceTrackerProcess = first;
}

// A CAMERA that names no camera (absent, empty, or quotes around nothing)
// starts the facetracker on the first camera without listing them first: a
// list runs the facetracker once more and can take 10 s.
TEST_F(FaceTrackerStart, AnEmptyCameraStartsOnTheFirstWithoutAList) {
    WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", exe_.c_str(), settings_.c_str());
    const struct {
        const char* what;
        const wchar_t* value;   // null: no CAMERA line
    } rows[] = {{"absent", nullptr}, {"empty", L""}, {"quotes around nothing", L"\"\""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", row.value, settings_.c_str());
        DeleteFileW((binary_ + L"\\facetracker.log").c_str());
        DeleteFileW((binary_ + L"\\facetracker_list.log").c_str());
        ASSERT_EQ(StartFaceTrackerProcess(), 1);
        std::vector<std::string> log;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(binary_ + L"\\facetracker.log")).size() >= 3; },
                                   15000));
        EXPECT_NE(log[0].find(" --capture 0 "), std::string::npos) << log[0];
        EXPECT_EQ(GetFileAttributesW((binary_ + L"\\facetracker_list.log").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the cameras were listed";
        EndTracker();
    }
}

TEST_F(FaceTrackerStart, SecureDesktopInstanceStartsNothing) {
    WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", exe_.c_str(), settings_.c_str());
    g_InstanceMode = INSTANCE_ALONE;
    wchar_t found[MAX_PATH];
    EXPECT_FALSE(GetFaceTrackerPath(found));
    EXPECT_EQ(StartFaceTrackerProcess(), 0);
    EXPECT_EQ(g_FaceTrackerProcess, nullptr);
    // A start would have made the process before the call returned.
    EXPECT_FALSE(IsProcessRunning(exe_.c_str(), false)) << "no facetracker runs";
}

namespace swap {
std::wstring g_Target;   // the file or folder put aside for another
std::wstring g_Substitute;
bool g_Tried = false;
bool g_Swapped = false;
std::string g_Failure;   // the step that failed and its code

// Between the check and the start, another facetracker is put where the
// checked one was: the file itself, or the folder it sits in.
void PutAnotherInItsPlace(const wchar_t*) {
    if (g_Tried) return;
    g_Tried = true;
    g_Failure.clear();
    if (!MoveFileExW(g_Target.c_str(), (g_Target + L".checked").c_str(), 0)) {
        g_Failure = "rename " + std::to_string(GetLastError());
        return;
    }
    const DWORD attributes = GetFileAttributesW((g_Target + L".checked").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        CreateDirectoryW(g_Target.c_str(), nullptr);
    g_Swapped = CopyFileW(e2e::BinPath(L"facetracker_standin.exe").c_str(), g_Substitute.c_str(), FALSE) != FALSE;
    if (!g_Swapped) g_Failure = "copy " + std::to_string(GetLastError());
}
}  // namespace swap

// The facetracker usually sits in a folder of the user, which any program of
// the user may write. Wherever its path comes from, an elevated instance
// starts both runs (the camera list and the tracker) as the desktop user,
// with the desktop shell's own token (not a restriction of its own, which
// would keep the elevated logon and make the child's objects the
// administrators'), never as an administrator; the camera list still comes
// through its pipe. An unelevated one starts them as itself.
TEST_F(FaceTrackerStart, ElevatedStartsTheFoundFaceTrackerOnlyAsTheDesktopUser) {
    enum Source { SETTINGS, USER_STORE, MACHINE_STORE };
    struct Row {
        const char* name;
        Source source;
        int elevated;
    } rows[] = {
        {"machine-wide consent store, elevated", MACHINE_STORE, 1},
        {"settings file only, elevated", SETTINGS, 1},
        {"per-user consent store only, elevated", USER_STORE, 1},
        {"settings file, unelevated", SETTINGS, 0},
        {"per-user consent store, unelevated", USER_STORE, 0},
    };
    // Every Wine process is an administrator: the unelevated rows see one too.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW(settings_.c_str());
        DeleteFileW((binary_ + L"\\facetracker.log").c_str());
        DeleteFileW((binary_ + L"\\facetracker_list.log").c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
        if (machineEntry_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, kStoreKey);
        if (row.source == SETTINGS)
            WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", exe_.c_str(), settings_.c_str());
        else
            RecordInConsentStore(row.source == USER_STORE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
        // A chosen camera: the camera list runs before the tracker.
        WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", L"USB Cam", settings_.c_str());
        g_ElevatedOverride = row.elevated;
        ASSERT_EQ(StartFaceTrackerProcess(), 1);
        std::vector<std::string> log;
        ASSERT_TRUE(
            e2e::WaitUntil([&] { return (log = e2e::ReadLines(binary_ + L"\\facetracker.log")).size() >= 5; }, 15000));
        EXPECT_NE(log[0].find("--capture 2 "), std::string::npos) << "the listed camera: " << log[0];
        const std::vector<std::string> listed = e2e::ReadLines(binary_ + L"\\facetracker_list.log");
        ASSERT_EQ(listed.size(), 2u) << "the camera list ran twice (count, names)";
        if (row.elevated) {
            EXPECT_EQ(log[3], "admin 0") << "the tracker";
            EXPECT_EQ(log[4], "users 0") << "the tracker has the shell's token";
            EXPECT_EQ(listed[0], "admin 0 users 0") << "the camera list has the shell's token";
            EXPECT_EQ(listed[1], "admin 0 users 0") << "the camera list has the shell's token";
        }
        ASSERT_NO_FATAL_FAILURE(EndTracker());
    }
}

// The saved facetracker is held from its check through both runs. The held
// file cannot be renamed away, so the checked one runs; its folder can be
// (this system lets a folder be renamed while a file in it is open), and then
// nothing runs: neither the camera list nor the tracker, from either folder.
TEST_F(FaceTrackerStart, AFacetrackerSwappedAfterTheCheckIsNeverStarted) {
    struct Row {
        const char* name;
        bool folder;
    } rows[] = {{"the file", false}, {"its folder", true}};
    const std::wstring aside = binary_ + L".checked";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW((binary_ + L"\\facetracker_list.log").c_str());
        DeleteFileW((binary_ + L"\\facetracker.log").c_str());
        WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", exe_.c_str(), settings_.c_str());
        WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", L"USB Cam", settings_.c_str());
        swap::g_Target = row.folder ? binary_ : exe_;
        swap::g_Substitute = exe_;
        swap::g_Tried = swap::g_Swapped = false;
        g_OutsideLibraryCheckedHook = swap::PutAnotherInItsPlace;
        const int result = StartFaceTrackerProcess();
        g_OutsideLibraryCheckedHook = nullptr;
        ASSERT_TRUE(swap::g_Tried) << "the start never reached the point between check and start";
        if (!row.folder) {
            EXPECT_FALSE(swap::g_Swapped) << "the held file was renamed away";
            EXPECT_EQ(1, result) << "the checked file runs";
            EXPECT_EQ(e2e::ReadLines(binary_ + L"\\facetracker_list.log").size(), 2u) << "its camera list ran";
            EXPECT_TRUE(
                e2e::WaitUntil([&] { return e2e::ReadLines(binary_ + L"\\facetracker.log").size() >= 3; }, 15000));
            ASSERT_NO_FATAL_FAILURE(EndTracker());
            continue;
        }
        ASSERT_TRUE(swap::g_Swapped) << "the folder could not be swapped: " << swap::g_Failure;
        EXPECT_EQ(0, result);
        EXPECT_EQ(g_FaceTrackerProcess, nullptr);
        // A start would have made the process before the call returned.
        for (const std::wstring& folder : {binary_, aside}) {
            EXPECT_TRUE(e2e::ReadLines(folder + L"\\facetracker_list.log").empty()) << "no camera list ran";
            EXPECT_TRUE(e2e::ReadLines(folder + L"\\facetracker.log").empty()) << "no tracker ran";
        }
        EXPECT_FALSE(IsProcessRunning(exe_.c_str(), false));
        DeleteFileW(exe_.c_str());
        RemoveDirectoryW(binary_.c_str());
        ASSERT_TRUE(MoveFileExW(aside.c_str(), binary_.c_str(), 0));
    }
}

}  // namespace
