// The back-ends in this process with stand-in libraries beside it (the test
// copies itself into a folder of its own with them and runs there): a stop
// with unload while a calibration runs in the library leaves the library to
// the calibration's end, and the camera hands back every frame, the paused
// ones included, which move nothing.
#include "trackers/backends_internal.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "frame/store/frame_internal.h"
#include "frame/app/downloads_internal.h"
#include "shared/shared_internal.h"
#include "service/host_link_race.h"
#include "frame/frame_test_files.h"
#include "support/program_copy.h"
#include "support/standin_script.h"
#include "irisbond/irisbond_standin.h"
#include "quicklink/quicklink_standin.h"
#include "camera/camera_standin.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

bool InChild() { return GetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", nullptr, 0) > 0; }

// The copy tells the test that it got this far.
void MarkRan() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wcscpy(wcsrchr(path, L'\\') + 1, L"ran");
    e2e::TouchFile(path);
}

std::wstring LogPath(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"tavimo_unload_" + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    return lines.size();
}

// Runs this test again in a copy of this program with the stand-ins beside it.
void RunInCopy(const char* testName) {
    const std::wstring folder = L"C:\\tavimo_unload_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::vector<std::pair<std::wstring, std::wstring>> files = {
        {self, folder + L"\\backend_unload.exe"},
        {e2e::BinPath(L"irisbond_standin.dll"), folder + L"\\IrisbondAPI.dll"},
        {e2e::BinPath(L"quicklink_standin.dll"), folder + L"\\QuickLink2.dll"},
        {e2e::BinPath(L"frame_file_holder.exe"), folder + L"\\frame_file_holder.exe"},
    };
    // The camera's loader is taken only from the Camera SDK's lib folder.
    const std::wstring optiTrack = e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\OptiTrack";
    const std::vector<std::wstring> sdkFolders = {optiTrack, optiTrack + L"\\Camera SDK",
                                                  optiTrack + L"\\Camera SDK\\lib"};
    const std::vector<std::pair<std::wstring, std::wstring>> sdkFiles = {
        {e2e::BinPath(L"camera_loader_standin.dll"), sdkFolders[2] + L"\\tqcl2015_debug.dll"},
        {e2e::BinPath(L"CameraLibrary2015x64S.dll"), sdkFolders[2] + L"\\CameraLibrary2015x64S.dll"},
    };
    for (const auto& sdkFolder : sdkFolders) CreateDirectoryW(sdkFolder.c_str(), nullptr);
    DeleteFileW((folder + L"\\ran").c_str());
    for (const auto& file : files) ASSERT_TRUE(CopyFileW(file.first.c_str(), file.second.c_str(), FALSE));
    for (const auto& file : sdkFiles) ASSERT_TRUE(CopyFileW(file.first.c_str(), file.second.c_str(), FALSE));
    SetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", L"1");
    e2e::Process child;
    const std::wstring filter = L"--gtest_filter=BackendUnload." + std::wstring(testName, testName + strlen(testName));
    ASSERT_TRUE(child.Start(folder + L"\\backend_unload.exe", filter));
    DWORD code = 99;
    // A copy that crashed waits for a debugger: end it, so that its files can go.
    if (!child.WaitExit(120000, &code)) {
        ADD_FAILURE() << "the run beside the stand-ins did not end";
        child.Kill();
    }
    EXPECT_EQ(code, 0u) << "the run beside the stand-ins passed";
    EXPECT_NE(GetFileAttributesW((folder + L"\\ran").c_str()), INVALID_FILE_ATTRIBUTES) << "the test ran there";
    SetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", nullptr);
    e2e::WaitUntil(
        [&] {
            for (const auto& file : files) DeleteFileW(file.second.c_str());
            for (const auto& file : sdkFiles) DeleteFileW(file.second.c_str());
            for (auto sdkFolder = sdkFolders.rbegin(); sdkFolder != sdkFolders.rend(); ++sdkFolder)
                RemoveDirectoryW(sdkFolder->c_str());
            DeleteFileW((folder + L"\\ran").c_str());
            return RemoveDirectoryW(folder.c_str()) != 0 &&
                   GetFileAttributesW(optiTrack.c_str()) == INVALID_FILE_ATTRIBUTES;
        },
        10000, 200);
}

std::atomic<int> g_GazeCalls{0};
void CountGaze(float, float, bool, bool) { ++g_GazeCalls; }

// The QuickLink2 calibration that completed was saved beside the settings and in the mirror's folder.
void RemoveSavedQuickLinkCalibration() {
    wchar_t path[MAX_PATH];
    for (bool mirror : {false, true}) {
        if (!GetSettingsFilePath(mirror, 0, false, path)) continue;
        wcscpy(wcsrchr(path, L'\\') + 1, L"QLCalibration.CAL");
        DeleteFileW(path);
    }
}

TEST(BackendUnload, IrisbondStaysUntilItsCalibrationEnds) {
    if (!InChild()) return RunInCopy("IrisbondStaysUntilItsCalibrationEnds");
    HANDLE mapping = nullptr;
    auto* control = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    const std::wstring log = LogPath(L"irisbond");
    wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
    control->width = 1000;
    control->height = 800;
    control->holdCalibration = 1;
    control->calibrationResult = 2;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    ASSERT_EQ(StartIrisbondTracker(false, REPORT_NONE), 1);
    ASSERT_EQ(StartIrisbondCalibration(9, true), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->calibrationWaiting != 0; }, 10000));
    EXPECT_TRUE(StopIrisbondTracker(true));
    EXPECT_TRUE(IsIrisbondLibraryLoaded()) << "the calibration still runs in it";
    EXPECT_NE(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr);
    control->holdCalibration = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetModuleHandleW(L"IrisbondAPI.dll") == nullptr; }, 5000))
        << "freed once the calibration ended";
    EXPECT_FALSE(IsIrisbondLibraryLoaded());
    const std::vector<std::string> lines = e2e::ReadLines(log);
    EXPECT_LT(IndexOf(lines, "stop"), IndexOf(lines, "calibration ended"));
    EXPECT_LT(IndexOf(lines, "calibration ended"), IndexOf(lines, "unloaded"));
    EXPECT_LT(IndexOf(lines, "unloaded"), lines.size());
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

TEST(BackendUnload, QuickLinkStaysUntilItsCalibrationWindowCloses) {
    if (!InChild()) return RunInCopy("QuickLinkStaysUntilItsCalibrationWindowCloses");
    HANDLE mapping = nullptr;
    auto* control = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    const std::wstring log = LogPath(L"quicklink");
    wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
    control->deviceCount = 1;
    control->targetCount = 2;
    control->measuring = 1;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
    int shown = -1;
    std::thread window([&] { shown = StartQuickLinkCalibration(9); });
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Calibrate") > 0; },
                               20000));
    EXPECT_TRUE(StopQuickLinkTracker(true));
    EXPECT_TRUE(IsQuickLinkLibraryLoaded()) << "the calibration window still uses it";
    // The window ends by the Escape rule's sibling: a target given up after
    // its measurement never finishes is cancelled; here the measurement ends.
    control->measuring = 0;
    window.join();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(IsQuickLinkLibraryLoaded());
    EXPECT_EQ(GetModuleHandleW(L"QuickLink2.dll"), nullptr) << "freed once the window closed";
    const std::vector<std::string> lines = e2e::ReadLines(log);
    EXPECT_LT(IndexOf(lines, "QLDevice_Stop"), IndexOf(lines, "QLCalibration_Finalize"));
    EXPECT_LT(IndexOf(lines, "QLCalibration_Finalize"), IndexOf(lines, "unloaded"));
    EXPECT_LT(IndexOf(lines, "unloaded"), lines.size());
    if (HasFailure())
        for (const std::string& line : lines) printf("%s\n", line.c_str());
    RemoveSavedQuickLinkCalibration();
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

// Elevated, the machine-wide QLCalibration.CAL lies in a folder every user
// may add to: the calibration is written into it, and granted to Users, only
// through a handle checked as every shared file is. Another program of the
// account makes the file a second name of an administrators' file, or the
// folder a link: the file it names keeps its bytes and gets no grant. The
// test's owner check calls the victim an administrators' file and its grant
// records what it is given: Wine keeps neither owners nor access lists.
std::vector<std::wstring> g_Granted;
DWORD RecordGrant(HANDLE file, const wchar_t*) {
    wchar_t path[MAX_PATH * 2] = L"";
    GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    g_Granted.push_back(path);
    return ERROR_SUCCESS;
}
bool OwnedByAdministrators(HANDLE) { return true; }

// The stand-in's device of two targets and the grants recorded; elevated,
// the instance also takes its shared folder for the administrators'. The
// calibration file's path in that folder. Ends as it found the seams.
struct ElevatedQuickLink {
    HANDLE mapping = nullptr;
    QuickLinkStandInControl* control = nullptr;
    std::wstring log, mirror, calibration;
    decltype(g_GrantSharedFileAccess) savedGrant = g_GrantSharedFileAccess;
    SharedFileSeam savedSeam = g_SharedFileSeam;

    void Start(const wchar_t* logName, bool elevated = true) {
        control = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &mapping);
        ASSERT_NE(control, nullptr);
        log = LogPath(logName);
        wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
        control->deviceCount = 1;
        control->targetCount = 2;
        control->measuring = 0;
        g_ScreenWidth = 800;
        g_ScreenHeight = 600;
        if (elevated) {
            g_ElevatedOverride = 1;
            g_SharedFileSeam.isProtectedOwner = OwnedByAdministrators;
        }
        g_GrantSharedFileAccess = RecordGrant;
        wchar_t ini[MAX_PATH];
        ASSERT_TRUE(GetSettingsFilePath(true, 0, false, ini));
        mirror = std::wstring(ini).substr(0, wcsrchr(ini, L'\\') - ini);
        calibration = mirror + L"\\QLCalibration.CAL";
    }
    ~ElevatedQuickLink() {
        g_GrantSharedFileAccess = savedGrant;
        g_SharedFileSeam = savedSeam;
        g_ElevatedOverride = -1;
        RemoveSavedQuickLinkCalibration();
        if (!log.empty()) DeleteFileW(log.c_str());
        if (control) UnmapViewOfFile(control);
        if (mapping) CloseHandle(mapping);
    }
};
std::string FileText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char bytes[256];
    DWORD read = 0;
    ReadFile(file, bytes, sizeof(bytes), &read, nullptr);
    CloseHandle(file);
    return std::string(bytes, read);
}

TEST(BackendUnload, TheSharedQuickLinkCalibrationIsWrittenAndGrantedOnlyThroughItsCheckedHandle) {
    if (!InChild()) return RunInCopy("TheSharedQuickLinkCalibrationIsWrittenAndGrantedOnlyThroughItsCheckedHandle");
    ElevatedQuickLink quickLink;
    ASSERT_NO_FATAL_FAILURE(quickLink.Start(L"quicklink_shared"));
    const std::wstring& log = quickLink.log;
    const std::wstring& mirror = quickLink.mirror;
    const std::wstring& calibration = quickLink.calibration;
    enum Plant { kNothing, kHardLink, kFolderLink };
    const struct {
        const char* what;
        Plant plant;
    } rows[] = {{"a plain folder", kNothing}, {"the file a second name of an administrators' file", kHardLink},
                {"the folder a link", kFolderLink}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testfiles::TempFolder victims(L"tq_victims");
        const std::wstring victim = victims.File(L"victim.dll");
        {
            HANDLE file = CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, "victim", 6, &written, nullptr);
            CloseHandle(file);
        }
        DeleteFileW(calibration.c_str());
        bool setAside = false;
        if (row.plant == kFolderLink) {
            setAside = MoveFileExW(mirror.c_str(), (mirror + L".aside").c_str(), 0) != FALSE;
            ASSERT_TRUE(MakeHostLink(victims.Path(), mirror));
        } else {
            CreateDirectoryW(mirror.c_str(), nullptr);
            if (row.plant == kHardLink) {
                ASSERT_TRUE(CreateHardLinkW(calibration.c_str(), victim.c_str(), nullptr));
            }
        }
        g_Granted.clear();
        DeleteFileW(log.c_str());
        ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
        EXPECT_EQ(StartQuickLinkCalibration(9), 1);
        EXPECT_TRUE(StopQuickLinkTracker(true));
        EXPECT_GE(e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Save"), 1) << "the calibration completed";
        EXPECT_EQ(FileText(victim), "victim") << "the victim keeps its bytes";
        EXPECT_EQ(GetFileAttributesW(victims.File(L"QLCalibration.CAL").c_str()), INVALID_FILE_ATTRIBUTES);
        for (const std::wstring& granted : g_Granted) {
            EXPECT_EQ(granted.find(victims.Path().substr(2)), std::wstring::npos) << "granted the victim";
        }
        if (row.plant == kNothing) {
            EXPECT_EQ(FileText(calibration), "standin-calibration");
            EXPECT_EQ(g_Granted.size(), 1u) << "granted through its handle";
        }
        DeleteFileW(calibration.c_str());
        if (row.plant == kFolderLink) {
            EXPECT_TRUE(RemoveHostLink(mirror));
            if (setAside) MoveFileExW((mirror + L".aside").c_str(), mirror.c_str(), 0);
        }
    }
    MarkRan();
}

// Elevated, the library writes and reads the machine-wide calibration only as
// a private copy in a folder of this process inside %TEMP%\Tavimo, which is
// held meanwhile: with %TEMP%\Tavimo a link to another folder, the library
// saves nothing and reads nothing through it, and the folder it names stays
// empty. Either way nothing of the copy is left at the end; the secure
// desktop's instance reads the shared file's own bytes.
bool HasTavimoScratch(const std::wstring& temp) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((temp + L"\\tq*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

TEST(BackendUnload, TheSharedQuickLinkCalibrationGoesThroughAPrivateCopyInAHeldTempFolder) {
    if (!InChild()) return RunInCopy("TheSharedQuickLinkCalibrationGoesThroughAPrivateCopyInAHeldTempFolder");
    ElevatedQuickLink quickLink;
    ASSERT_NO_FATAL_FAILURE(quickLink.Start(L"quicklink_scratch"));
    QuickLinkStandInControl* control = quickLink.control;
    const std::wstring& log = quickLink.log;
    const std::wstring& mirror = quickLink.mirror;
    const std::wstring& calibration = quickLink.calibration;
    CreateDirectoryW(mirror.c_str(), nullptr);
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "%TEMP%\\Tavimo a link" : "%TEMP%\\Tavimo a folder");
        testfiles::TempFolder victims(L"tq_victims");
        testfiles::PrivateTempPath privateTemp;
        wchar_t tempFolder[MAX_PATH];
        ASSERT_TRUE(GetTempFolder(tempFolder, false));
        const std::wstring temp = tempFolder;
        if (linked) {
            ASSERT_TRUE(MakeHostLink(victims.Path(), temp));
        }

        // The calibration window's save.
        DeleteFileW(calibration.c_str());
        DeleteFileW(log.c_str());
        ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
        EXPECT_EQ(StartQuickLinkCalibration(9), 1);
        EXPECT_TRUE(StopQuickLinkTracker(true));
        std::vector<std::string> lines = e2e::ReadLines(log);
        EXPECT_GE(e2e::CountPrefix(lines, "QLCalibration_Save"), 1) << "the calibration completed";
        const std::string tempText(temp.begin(), temp.end());
        const size_t throughTemp = e2e::CountPrefix(lines, "QLCalibration_Save " + tempText + "\\");
        EXPECT_EQ(throughTemp, linked ? 0u : 1u) << "saved by the library into its private copy";
        EXPECT_TRUE(FolderIsEmpty(victims.Path().c_str()));
        EXPECT_FALSE(HasTavimoScratch(temp)) << "the private copy is removed after the save";
        EXPECT_EQ(FileText(calibration), linked ? "" : "standin-calibration");

        // The secure desktop's start reads the shared file.
        {
            HANDLE file = CreateFileW(calibration.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, "shared-calibration", 18, &written, nullptr);
            CloseHandle(file);
        }
        control->loadedPath[0] = 0;
        control->loadedText[0] = 0;
        DeleteFileW(log.c_str());
        g_InstanceMode = INSTANCE_ALONE;
        ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
        EXPECT_TRUE(StopQuickLinkTracker(true));
        g_InstanceMode = INSTANCE_NORMAL;
        lines = e2e::ReadLines(log);
        const std::string loadedPath = const_cast<const char*>(control->loadedPath);
        if (linked) {
            EXPECT_EQ(loadedPath, "") << "nothing read through the link";
            EXPECT_EQ(e2e::CountPrefix(lines, "QLDevice_ApplyCalibration"), 0u);
        } else {
            EXPECT_EQ(std::string(const_cast<const char*>(control->loadedText)), "shared-calibration");
            EXPECT_EQ(loadedPath.compare(0, tempText.size() + 1, tempText + "\\"), 0) << loadedPath;
            EXPECT_EQ(e2e::CountPrefix(lines, "QLDevice_ApplyCalibration 7 900"), 1u);
            EXPECT_EQ(GetFileAttributesA(loadedPath.c_str()), INVALID_FILE_ATTRIBUTES);
        }
        EXPECT_TRUE(FolderIsEmpty(victims.Path().c_str()));
        EXPECT_FALSE(HasTavimoScratch(temp)) << "the private copy is removed after the load";
        if (HasFailure())
            for (const std::string& line : lines) printf("%s\n", line.c_str());
        DeleteFileW(calibration.c_str());
        if (linked) {
            EXPECT_TRUE(RemoveHostLink(temp));
        }
    }
    MarkRan();
}

// A save whose copy into the machine-wide file fails midway (here: the
// library wrote more than any calibration file holds) leaves the previous
// calibration whole and ungranted, and removes a file it had just made.
TEST(BackendUnload, AFailedSaveLeavesTheSharedQuickLinkCalibrationAsItWas) {
    if (!InChild()) return RunInCopy("AFailedSaveLeavesTheSharedQuickLinkCalibrationAsItWas");
    ElevatedQuickLink quickLink;
    ASSERT_NO_FATAL_FAILURE(quickLink.Start(L"quicklink_failed_save", false));
    QuickLinkStandInControl* control = quickLink.control;
    const std::wstring& log = quickLink.log;
    const std::wstring& mirror = quickLink.mirror;
    const std::wstring& calibration = quickLink.calibration;
    control->saveBytes = (16 << 20) + 1;
    CreateDirectoryW(mirror.c_str(), nullptr);
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "a calibration saved before" : "none before");
        DeleteFileW(calibration.c_str());
        if (before) {
            HANDLE file = CreateFileW(calibration.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, "good-calibration", 16, &written, nullptr);
            CloseHandle(file);
        }
        g_Granted.clear();
        DeleteFileW(log.c_str());
        ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
        EXPECT_EQ(StartQuickLinkCalibration(9), 1);
        EXPECT_TRUE(StopQuickLinkTracker(true));
        EXPECT_EQ(e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Save"), 2u) << "beside the settings and shared";
        if (before) {
            EXPECT_EQ(FileText(calibration), "good-calibration");
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            EXPECT_TRUE(GetFileAttributesExW(calibration.c_str(), GetFileExInfoStandard, &data));
            EXPECT_EQ(data.nFileSizeLow, 16u) << "nothing of the failed copy is left at its end";
        } else {
            EXPECT_EQ(GetFileAttributesW(calibration.c_str()), INVALID_FILE_ATTRIBUTES) << "no empty file is left";
        }
        EXPECT_TRUE(g_Granted.empty());
    }
    control->saveBytes = 0;
    DeleteFileW(calibration.c_str());
    MarkRan();
}

// A stop makes its own calls into the library (QuickLink2's second without
// infrared light, Irisbond's stop) while an unload waits for a calibration:
// a calibration that ends in that moment leaves the library to the stop,
// which frees it once, after its last call.
TEST(BackendUnload, ACalibrationEndingDuringAStopLeavesTheLibraryToTheStop) {
    if (!InChild()) return RunInCopy("ACalibrationEndingDuringAStopLeavesTheLibraryToTheStop");
    HANDLE irisbondMapping = nullptr, quickLinkMapping = nullptr;
    auto* iris = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &irisbondMapping);
    auto* ql = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &quickLinkMapping);
    ASSERT_NE(iris, nullptr);
    ASSERT_NE(ql, nullptr);
    const std::wstring irisLog = LogPath(L"stop_irisbond"), qlLog = LogPath(L"stop_quicklink");
    wcsncpy(iris->logPath, irisLog.c_str(), MAX_PATH - 1);
    wcsncpy(ql->logPath, qlLog.c_str(), MAX_PATH - 1);
    iris->width = 1000;
    iris->height = 800;
    iris->calibrationResult = 2;
    ql->deviceCount = 1;
    ql->targetCount = 2;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;

    std::thread window;
    int shown = -1;
    struct Backend {
        const char* name;
        const wchar_t* dll;
        std::wstring log;
        int (*start)(bool, int32_t);
        bool (*stop)(bool);
        std::function<bool()> beginCalibration;   // true once it runs in the library
        std::function<void(bool)> holdStop;       // the stop's call into the library waits
        std::function<bool()> stopWaits;
        std::function<bool()> endCalibration;     // true once it has ended
    };
    const Backend backends[] = {
        {"QuickLink2", L"QuickLink2.dll", qlLog, StartQuickLinkTracker, StopQuickLinkTracker,
         [&] {
             ql->measuring = 1;
             window = std::thread([&] { shown = StartQuickLinkCalibration(9); });
             return e2e::WaitUntil(
                 [&] { return e2e::CountPrefix(e2e::ReadLines(qlLog), "QLCalibration_Calibrate") > 0; }, 20000);
         },
         [&](bool hold) { ql->holdIrLightOff = hold ? 1 : 0; }, [&] { return ql->irLightOffWaiting != 0; },
         [&] {
             ql->measuring = 0;
             window.join();
             return shown == 1 && !IsQuickLinkCalibrationRunning();
         }},
        {"Irisbond", L"IrisbondAPI.dll", irisLog, StartIrisbondTracker, StopIrisbondTracker,
         [&] {
             iris->holdCalibration = 1;
             return StartIrisbondCalibration(9, true) == 1 &&
                    e2e::WaitUntil([&] { return iris->calibrationWaiting != 0; }, 10000);
         },
         [&](bool hold) { iris->holdStop = hold ? 1 : 0; }, [&] { return iris->stopWaiting != 0; },
         [&] {
             iris->holdCalibration = 0;
             return e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000);
         }},
    };
    for (const Backend& b : backends) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(b.start(false, REPORT_NONE), 1);
        ASSERT_TRUE(b.beginCalibration());
        EXPECT_TRUE(b.stop(true)) << "the unload waits for the calibration";
        ASSERT_NE(GetModuleHandleW(b.dll), nullptr);
        b.holdStop(true);
        bool stopped = false;
        std::thread stop([&] { stopped = b.stop(true); });
        ASSERT_TRUE(e2e::WaitUntil(b.stopWaits, 10000)) << "the second stop is in the library";
        EXPECT_TRUE(b.endCalibration());
        EXPECT_NE(GetModuleHandleW(b.dll), nullptr) << "the stop still uses the library";
        b.holdStop(false);
        stop.join();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(GetModuleHandleW(b.dll), nullptr) << "freed once the stop is done";
        const std::vector<std::string> lines = e2e::ReadLines(b.log);
        EXPECT_EQ(e2e::CountPrefix(lines, "unloaded"), 1u);
        if (HasFailure())
            for (const std::string& line : lines) printf("%s\n", line.c_str());
    }
    RemoveSavedQuickLinkCalibration();
    g_BackendSinks = saved;
    DeleteFileW(irisLog.c_str());
    DeleteFileW(qlLog.c_str());
    MarkRan();
    UnmapViewOfFile(iris);
    UnmapViewOfFile(ql);
    CloseHandle(irisbondMapping);
    CloseHandle(quickLinkMapping);
}

// A stop without unload (the secure desktop's) that frees the library for an
// unload a calibration postponed ends the SDK's crash reporter first, as a
// stop with unload does.
TEST(BackendUnload, AStopThatFreesAPendingIrisbondUnloadEndsTheCrashReporterFirst) {
    if (!InChild()) return RunInCopy("AStopThatFreesAPendingIrisbondUnloadEndsTheCrashReporterFirst");
    HANDLE mapping = nullptr;
    auto* iris = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &mapping);
    ASSERT_NE(iris, nullptr);
    const std::wstring log = LogPath(L"crash_reporter");
    wcsncpy(iris->logPath, log.c_str(), MAX_PATH - 1);
    iris->width = 1000;
    iris->height = 800;
    iris->calibrationResult = 2;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;

    ASSERT_EQ(StartIrisbondTracker(false, REPORT_NONE), 1);
    iris->holdCalibration = 1;
    ASSERT_EQ(StartIrisbondCalibration(9, true), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return iris->calibrationWaiting != 0; }, 10000));
    EXPECT_TRUE(StopIrisbondTracker(true)) << "the unload waits for the calibration";

    // The reporter runs (a stand-in that waits), in its folder beside the library's.
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(IrisbondLibraryFolder(folder));
    std::wstring reporterFolder = folder;
    reporterFolder = reporterFolder.substr(0, reporterFolder.rfind(L'\\') + 1) + L"Irisbond Duo API Crash Reporting";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, reporterFolder.c_str(), nullptr) == ERROR_SUCCESS ||
                  GetFileAttributesW(reporterFolder.c_str()) != INVALID_FILE_ATTRIBUTES,
              true);
    const std::wstring reporter = reporterFolder + L"\\crashpad_handler_x64.exe";
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"frame_file_holder.exe").c_str(), reporter.c_str(), FALSE));
    e2e::Process handler;
    ASSERT_TRUE(handler.Start(reporter, L"\"" + reporter + L"\" read tavimo_no_such_event"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsProcessRunning(reporter.c_str(), false); }, 10000));

    // A stop while the calibration still holds the unload off leaves the
    // calibration its reporter and the library.
    EXPECT_TRUE(StopIrisbondTracker(false));
    EXPECT_TRUE(handler.Running()) << "a stop that frees nothing ended the calibration's crash reporter";
    EXPECT_NE(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr);

    iris->holdStop = 1;
    bool stopped = false;
    std::thread stop([&] { stopped = StopIrisbondTracker(false); });
    ASSERT_TRUE(e2e::WaitUntil([&] { return iris->stopWaiting != 0; }, 10000));
    iris->holdCalibration = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000));
    iris->holdStop = 0;
    stop.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr) << "the pending unload was done";
    EXPECT_FALSE(handler.Running()) << "the crash reporter was ended before the library was freed";

    handler.Kill();
    handler.WaitExit(5000);
    DeleteFileW(reporter.c_str());
    RemoveDirectoryW(reporterFolder.c_str());
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(iris);
    CloseHandle(mapping);
}

// The SDK's crash reporter watches the library for as long as anything runs
// in it, and ends before the library is freed, in whichever order the stops
// and the calibration end: the stand-in notes at the calibration's end and at
// its unload whether the reporter still runs.
TEST(BackendUnload, TheIrisbondCrashReporterEndsJustBeforeTheLibraryGoes) {
    if (!InChild()) return RunInCopy("TheIrisbondCrashReporterEndsJustBeforeTheLibraryGoes");
    HANDLE mapping = nullptr;
    auto* iris = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &mapping);
    ASSERT_NE(iris, nullptr);
    const std::wstring log = LogPath(L"reporter_order");
    wcsncpy(iris->logPath, log.c_str(), MAX_PATH - 1);
    iris->width = 1000;
    iris->height = 800;
    iris->calibrationResult = 2;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(IrisbondLibraryFolder(folder));
    std::wstring reporterFolder = folder;
    reporterFolder = reporterFolder.substr(0, reporterFolder.rfind(L'\\') + 1) + L"Irisbond Duo API Crash Reporting";
    SHCreateDirectoryExW(nullptr, reporterFolder.c_str(), nullptr);
    const std::wstring reporter = reporterFolder + L"\\crashpad_handler_x64.exe";
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"frame_file_holder.exe").c_str(), reporter.c_str(), FALSE));

    auto beginCalibration = [&] {
        iris->holdCalibration = 1;
        return StartIrisbondCalibration(9, true) == 1 &&
               e2e::WaitUntil([&] { return iris->calibrationWaiting != 0; }, 10000);
    };
    auto endCalibration = [&] {
        iris->holdCalibration = 0;
        return e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000);
    };
    e2e::Process handler;
    auto startReporter = [&] {
        ASSERT_TRUE(handler.Start(reporter, L"\"" + reporter + L"\" read tavimo_no_such_event"));
        ASSERT_TRUE(e2e::WaitUntil([&] { return IsProcessRunning(reporter.c_str(), false); }, 10000));
        iris->reporterProcessId = handler.Id();
    };
    struct Row {
        const char* name;
        bool calibrates;
        bool reporterLater;           // the row starts the reporter itself
        std::function<void()> play;   // from a started tracker (with its reporter) to the library's end
    } rows[] = {
        {"a stop with unload", false, false, [&] { EXPECT_TRUE(StopIrisbondTracker(true)); }},
        {"a stop with unload during a calibration, which ends later", true, false,
         [&] {
             ASSERT_TRUE(beginCalibration());
             EXPECT_TRUE(StopIrisbondTracker(true));
             EXPECT_NE(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr) << "the calibration still runs in it";
             EXPECT_TRUE(IsProcessRunning(reporter.c_str(), false)) << "the calibration keeps its reporter";
             EXPECT_TRUE(endCalibration());
         }},
        {"a calibration that ends during a second stop", true, false,
         [&] {
             ASSERT_TRUE(beginCalibration());
             EXPECT_TRUE(StopIrisbondTracker(true));
             iris->holdStop = 1;
             bool stopped = false;
             std::thread stop([&] { stopped = StopIrisbondTracker(true); });
             EXPECT_TRUE(e2e::WaitUntil([&] { return iris->stopWaiting != 0; }, 10000));
             EXPECT_TRUE(endCalibration());
             EXPECT_NE(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr) << "the stop still uses the library";
             EXPECT_TRUE(IsProcessRunning(reporter.c_str(), false)) << "and its reporter";
             iris->holdStop = 0;
             stop.join();
             EXPECT_TRUE(stopped);
         }},
        {"a reporter the SDK starts after a stop with unload, before the calibration ends", true, true,
         [&] {
             ASSERT_TRUE(beginCalibration());
             EXPECT_TRUE(StopIrisbondTracker(true));
             startReporter();
             EXPECT_TRUE(endCalibration());
         }},
        {"a stop without unload during a calibration, which ends later", true, false,
         [&] {
             ASSERT_TRUE(beginCalibration());
             EXPECT_TRUE(StopIrisbondTracker(true));
             EXPECT_TRUE(StopIrisbondTracker(false));
             EXPECT_TRUE(IsProcessRunning(reporter.c_str(), false)) << "the calibration keeps its reporter";
             EXPECT_TRUE(endCalibration());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW(log.c_str());
        ASSERT_EQ(StartIrisbondTracker(false, REPORT_NONE), 1);
        if (!row.reporterLater) startReporter();
        row.play();
        EXPECT_TRUE(e2e::WaitUntil([&] { return GetModuleHandleW(L"IrisbondAPI.dll") == nullptr; }, 10000))
            << "the library is freed at the end";
        const std::vector<std::string> lines = e2e::ReadLines(log);
        EXPECT_EQ(e2e::CountPrefix(lines, "unloaded"), 1u);
        EXPECT_LT(IndexOf(lines, "unloaded reporter=gone"), lines.size()) << "the reporter ended before the free";
        if (row.calibrates) {
            EXPECT_LT(IndexOf(lines, "calibration ended 2 reporter=running"), lines.size())
                << "the calibration had its reporter to its end";
        }
        if (HasFailure())
            for (const std::string& line : lines) printf("%s\n", line.c_str());
        iris->reporterProcessId = 0;
        handler.Kill();
        handler.WaitExit(5000);
    }
    DeleteFileW(reporter.c_str());
    RemoveDirectoryW(reporterFolder.c_str());
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(iris);
    CloseHandle(mapping);
}

// A measurement whose status never leaves "measuring" holds the UI thread
// no longer than the target's minute: the window then closes by itself,
// cancelled, and keeps nothing. The window's clock runs a second a call.
ULONGLONG g_FastNow = 0;
ULONGLONG WINAPI FastTicks() { return g_FastNow += 1000; }

TEST(BackendUnload, AQuickLinkMeasurementThatNeverEndsGivesUpAfterItsMinute) {
    if (!InChild()) return RunInCopy("AQuickLinkMeasurementThatNeverEndsGivesUpAfterItsMinute");
    HANDLE mapping = nullptr;
    auto* control = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    const std::wstring log = LogPath(L"measure");
    wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
    control->deviceCount = 1;
    control->targetCount = 2;
    control->measuring = 1;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
    g_QuickLinkTicks = FastTicks;
    std::atomic<int> shown{-1};
    std::thread window([&] { shown = StartQuickLinkCalibration(9); });
    const bool ended = e2e::WaitUntil([&] { return shown != -1; }, 60000);
    EXPECT_TRUE(ended) << "the window gave up by itself";
    // Lets a window that never gave up go on, so that this run can end.
    if (!ended) control->measuring = 0;
    window.join();
    g_QuickLinkTicks = GetTickCount64;
    EXPECT_EQ(shown.load(), 1);
    const std::vector<std::string> lines = e2e::ReadLines(log);
    EXPECT_EQ(e2e::CountPrefix(lines, "QLCalibration_Calibrate"), 1u) << "the first target never finished";
    EXPECT_EQ(e2e::CountPrefix(lines, "QLCalibration_Cancel"), 1u);
    EXPECT_EQ(e2e::CountPrefix(lines, "QLCalibration_Finalize"), 0u);
    if (HasFailure())
        for (const std::string& line : lines) printf("%s\n", line.c_str());
    EXPECT_TRUE(StopQuickLinkTracker(true));
    RemoveSavedQuickLinkCalibration();
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

// A calibration postpones the unload of a stop; a tracker that starts in the
// library before the calibration ends takes it over: the calibration's end
// leaves the library to it, its worker goes on delivering, and its own stop
// with unload frees it. Each back-end is stopped by a failed probe (after the
// connect loop's stop) and by the secure desktop, then started again while
// its calibration still runs. The secure desktop stops Irisbond without
// unload; an unload asked for while away (the connect loop's stop once its
// watcher ends) waits for the calibration, and the return's start takes the
// library over from it as well.
TEST(BackendUnload, ARestartDuringACalibrationKeepsTheLibraryForTheTracker) {
    if (!InChild()) return RunInCopy("ARestartDuringACalibrationKeepsTheLibraryForTheTracker");
    HANDLE irisbondMapping = nullptr, quickLinkMapping = nullptr;
    auto* iris = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &irisbondMapping);
    auto* ql = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &quickLinkMapping);
    ASSERT_NE(iris, nullptr);
    ASSERT_NE(ql, nullptr);
    iris->width = 1000;
    iris->height = 800;
    iris->x = 500.0f;
    iris->y = 400.0f;
    iris->leftFound = 1;
    iris->rightFound = 1;
    iris->calibrationResult = 2;   // not completed: nothing is saved
    const std::wstring log = LogPath(L"restart");
    wcsncpy(ql->logPath, log.c_str(), MAX_PATH - 1);
    ql->deviceCount = 1;
    ql->targetCount = 2;
    ql->weightedValid = 1;
    ql->weightedX = 50.0f;
    ql->weightedY = 50.0f;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    g_PauseFlags = 0;
    // Tracking: the secure desktop restarts only a back-end that is not lost.
    g_TrackerLost = 0;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;

    std::thread window;
    int shown = -1;
    struct Backend {
        const char* name;
        const wchar_t* dll;
        int (*start)(bool, int32_t);
        bool (*stop)(bool);
        bool (*loaded)();
        std::function<void(bool)> setMissing;
        std::function<bool()> beginCalibration;   // true once it runs in the library
        std::function<bool()> endCalibration;     // true once it has ended
    };
    const Backend backends[] = {
        {"Irisbond", L"IrisbondAPI.dll", StartIrisbondTracker, StopIrisbondTracker, IsIrisbondLibraryLoaded,
         [&](bool missing) { iris->startResult = missing ? 1 : 0; },
         [&] {
             iris->holdCalibration = 1;
             return StartIrisbondCalibration(9, true) == 1 &&
                    e2e::WaitUntil([&] { return iris->calibrationWaiting != 0; }, 10000);
         },
         [&] {
             iris->holdCalibration = 0;
             return e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000);
         }},
        {"QuickLink2", L"QuickLink2.dll", StartQuickLinkTracker, StopQuickLinkTracker, IsQuickLinkLibraryLoaded,
         [&](bool missing) { ql->deviceCount = missing ? 0 : 1; },
         [&] {
             ql->measuring = 1;
             const size_t measured = e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Calibrate");
             window = std::thread([&] { shown = StartQuickLinkCalibration(9); });
             return e2e::WaitUntil(
                 [&] { return e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Calibrate") > measured; }, 20000);
         },
         [&] {
             ql->measuring = 0;
             window.join();
             return shown == 1 && !IsQuickLinkCalibrationRunning();
         }},
    };
    struct Source {
        const char* name;
        // Stops the running back-end with unload (or as that source stops
        // it) and starts it again; false when the start failed.
        std::function<bool(const Backend&)> stopAndRestart;
    };
    const Source sources[] = {
        {"a failed probe",
         [](const Backend& b) {
             EXPECT_TRUE(b.stop(true)) << "the connect loop's stop after a loss";
             b.setMissing(true);
             EXPECT_EQ(b.start(false, REPORT_NONE), 0) << "the failed probe stops with unload";
             b.setMissing(false);
             return b.start(false, REPORT_NONE) == 1;
         }},
        {"the secure desktop",
         [](const Backend& b) {
             EXPECT_FALSE(UpdateTrackersForInputDesktop(false));
             EXPECT_NE(g_PauseFlags & 0x20u, 0u);
             EXPECT_TRUE(b.stop(true)) << "an unload asked for while away";
             EXPECT_TRUE(b.loaded()) << "the calibration holds the unload off";
             const LONG raises = g_TrackerLostRaises;
             EXPECT_FALSE(UpdateTrackersForInputDesktop(true));
             EXPECT_EQ(g_PauseFlags & 0x20u, 0u);
             return g_TrackerLostRaises == raises;
         }},
    };
    for (const Backend& backend : backends) {
        for (const Source& source : sources) {
            SCOPED_TRACE(std::string(backend.name) + ", stopped by " + source.name);
            ASSERT_EQ(backend.start(false, REPORT_NONE), 1);
            ASSERT_TRUE(backend.beginCalibration());
            ASSERT_TRUE(source.stopAndRestart(backend)) << "started again while the calibration runs";
            ASSERT_TRUE(backend.endCalibration());
            EXPECT_TRUE(backend.loaded()) << "the running tracker keeps its library";
            EXPECT_NE(GetModuleHandleW(backend.dll), nullptr);
            const int before = g_GazeCalls;
            EXPECT_TRUE(e2e::WaitUntil([&] { return g_GazeCalls > before + 5; }, 10000))
                << "the worker still hands over samples";
            EXPECT_TRUE(backend.stop(true));
            EXPECT_FALSE(backend.loaded());
            EXPECT_TRUE(e2e::WaitUntil([&] { return GetModuleHandleW(backend.dll) == nullptr; }, 5000))
                << "the tracker's own stop frees it";
        }
    }
    RemoveSavedQuickLinkCalibration();
    DeleteFileW(log.c_str());
    g_BackendSinks = saved;
    MarkRan();
    UnmapViewOfFile(iris);
    UnmapViewOfFile(ql);
    CloseHandle(irisbondMapping);
    CloseHandle(quickLinkMapping);
}

// The stand-in camera with one marker in the middle of its image, followed
// as a marker on an 800 x 600 screen. The camera takes its target from the
// settings file when it names one, and an earlier test's file may name
// another: it names the marker. Null when the script cannot be made.
CameraStandInControl* ScriptOneMarker(HANDLE* mapping) {
    auto* control = MapControl<CameraStandInControl>(CAMERA_STANDIN_MAPPING, mapping);
    if (!control) return nullptr;
    control->present = 1;
    control->revision = 16;
    control->frameWidth = 640;
    control->frameHeight = 480;
    control->objectCount = 1;
    control->objects[0] = {320.0, 240.0, 30.0, 4, 4};
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    if (!g_SettingsPath[0]) return nullptr;
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", g_SettingsPath);
    return control;
}

// A stop asked for on the camera's own frame loop cannot join that loop: it
// answers false and leaves the library, in which the loop still runs; the
// stop from outside then ends the loop and frees it.
std::atomic<int> g_StopFromLoop{-1};
void StopFromTheLoop(float, float, bool, bool) {
    if (g_StopFromLoop == -1) g_StopFromLoop = StopCameraTracker(true) ? 1 : 0;
}

TEST(BackendUnload, AStopFromTheCameraLoopItselfFailsAndKeepsTheLibrary) {
    if (!InChild()) return RunInCopy("AStopFromTheCameraLoopItselfFailsAndKeepsTheLibrary");
    HANDLE mapping = nullptr;
    CameraStandInControl* control = ScriptOneMarker(&mapping);
    ASSERT_NE(control, nullptr);
    g_PauseFlags = 0;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = StopFromTheLoop;
    ASSERT_EQ(StartCameraTracker(false, REPORT_NONE), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return g_StopFromLoop != -1; }, 10000));
    EXPECT_EQ(g_StopFromLoop.load(), 0) << "the loop cannot wait for its own end";
    EXPECT_NE(GetModuleHandleW(L"tqcl2015_debug.dll"), nullptr) << "the loop still runs in it";
    EXPECT_TRUE(StopCameraTracker(true));
    EXPECT_EQ(GetModuleHandleW(L"tqcl2015_debug.dll"), nullptr);
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", nullptr, g_SettingsPath);
    g_BackendSinks = saved;
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

TEST(BackendUnload, TheCameraHandsBackEveryFrameAndPausedOnesMoveNothing) {
    if (!InChild()) return RunInCopy("TheCameraHandsBackEveryFrameAndPausedOnesMoveNothing");
    HANDLE mapping = nullptr;
    CameraStandInControl* control = ScriptOneMarker(&mapping);
    ASSERT_NE(control, nullptr);
    g_TrackTarget = 2;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    g_GazeCalls = 0;
    g_PauseFlags = PAUSE_BY_USER;
    ASSERT_EQ(StartCameraTracker(false, REPORT_NONE), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->framesHandedOut > 20; }, 10000));
    EXPECT_EQ(g_GazeCalls.load(), 0) << "paused frames move nothing";
    control->staleFrames = 1;
    g_PauseFlags = 0;
    const LONG before = control->framesHandedOut;
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->framesHandedOut > before + 20; }, 10000));
    EXPECT_EQ(g_GazeCalls.load(), 0) << "stale frames move nothing";
    control->staleFrames = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return g_GazeCalls > 0; }, 10000))
        << "target " << g_TrackTarget << ", pause " << g_PauseFlags << ", tracking " << int(g_TrackingValid);
    EXPECT_TRUE(StopCameraTracker(true));
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", nullptr, g_SettingsPath);
    EXPECT_EQ(control->framesHandedOut, control->framesReleased);
    g_BackendSinks = saved;
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

// A SmartNav 4 that is there but stopped running is searched for again: its
// loss is raised as every loss is, so that the connect loop, should a start
// be under way, does not wipe it out with its own reset.
TEST(BackendUnload, AStoppedSmartNavRaisesItsLoss) {
    if (!InChild()) return RunInCopy("AStoppedSmartNavRaisesItsLoss");
    HANDLE mapping = nullptr;
    CameraStandInControl* control = ScriptOneMarker(&mapping);
    ASSERT_NE(control, nullptr);
    control->revision = 8;
    g_PauseFlags = 0;
    ASSERT_EQ(StartCameraTracker(false, REPORT_NONE), 1);
    g_TrackerRetryStart = 1;
    const LONG raises = g_TrackerLostRaises;
    control->noFrames = 1;
    control->stopped = 1;
    EXPECT_TRUE(e2e::WaitUntil([&] { return g_TrackerLostRaises != raises; }, 10000)) << "the loss is raised";
    EXPECT_EQ(static_cast<uint64_t>(g_TrackerRetryStart), 0u) << "the slow probes may run again";
    EXPECT_TRUE(StopCameraTracker(true));
    control->noFrames = 0;
    control->stopped = 0;
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", nullptr, g_SettingsPath);
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

}  // namespace
