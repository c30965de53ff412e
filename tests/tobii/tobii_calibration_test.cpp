// Calibration launch: with stand-in Tobii programs installed where the Tobii
// keys point, each case starts the expected program with the expected
// arguments. The Tobii engine already runs, so no start-up waits apply.
#include "trackers/trackers.h"
#include "frame/app/process.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

// Points the Tobii registry values at a temporary folder tree, fills it with copies of one logging
// program under Tobii file names, and judges StartTobiiCalibration by the line a started copy
// writes. SetUp must start both engines, wait for their two lines and delete the log, so that
// later lines come only from the launch under test. Launch then clears the log, makes the call and
// polls for the result. The copies all wait on one named event, which TearDown sets before
// deleting their files.
const wchar_t kEyeXKey[] = L"Software\\Tobii\\EyeX";
const wchar_t kEyeAssistKey[] = L"Software\\Tobii\\EyeAssist";
const wchar_t kEyeXConfigKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";
// The TavimoTest part must match the CurrentUserProfile value SetUp writes. The bare key, without
// values, is enough to count as a calibration.
const wchar_t kCalibrationsKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TavimoTest\\Calibrations";

class TobiiCalibrationTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH], longTemp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The temp path can come in 8.3 short form; the long form gives root_ one spelling for the
        // registry values and the string comparisons of folders.
        GetLongPathNameW(temp, longTemp, MAX_PATH);
        root_ = std::wstring(longTemp) + L"tavimo_tobii_" + std::to_wstring(GetCurrentProcessId());
        // The empty entry is the root itself and comes first, because CreateDirectoryW creates
        // only the last level of a path.
        for (const wchar_t* folder : {L"", L"\\Tobii EyeX", L"\\Tobii EyeX Interaction", L"\\Tobii EyeX Config",
                                      L"\\Tobii Configuration", L"\\Eye Assist"})
            CreateDirectoryW((root_ + folder).c_str(), nullptr);
        log_ = root_ + L"\\apps.log";
        // Child processes inherit the environment, so this has to precede the first start.
        SetEnvironmentVariableW(L"TAVIMO_TOBII_APP_LOG", log_.c_str());
        quit_ = CreateEventW(nullptr, TRUE, FALSE, L"TavimoTestTobiiAppsQuit");
        ResetEvent(quit_);
        // This value names a folder and the next one a file. The engine folder has no value of its
        // own here: it is expected beside the interaction folder.
        SetHklm(kEyeXKey, L"InstallFolder", root_ + L"\\Tobii EyeX Interaction\\");
        SetHklm(kEyeAssistKey, L"ExecutablePath", root_ + L"\\Eye Assist\\TobiiDynavox.EyeAssist.Engine.exe");
        SetHklm(kEyeXConfigKey, L"CurrentUserProfile", L"TavimoTest");
        // The engine and the Eye Assist engine run already.
        Install(L"\\Tobii EyeX\\Tobii.EyeX.Engine.exe");
        Install(L"\\Eye Assist\\TobiiDynavox.EyeAssist.Engine.exe");
        ASSERT_TRUE(engine_.Start(root_ + L"\\Tobii EyeX\\Tobii.EyeX.Engine.exe", L""));
        ASSERT_TRUE(assist_.Start(root_ + L"\\Eye Assist\\TobiiDynavox.EyeAssist.Engine.exe", L""));
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ReadLines(log_).size() == 2; }, 10000));
        DeleteFileW(log_.c_str());
        g_InstanceMode = INSTANCE_NORMAL;
    }
    void TearDown() override {
        // The stand-ins end on the event; their files are removed once they have.
        SetEvent(quit_);
        engine_.WaitExit(10000);
        assist_.WaitExit(10000);
        engine_.Kill();
        assist_.Kill();
        for (const std::wstring& file : installed_) DeleteFileW(file.c_str());
        DeleteFileW(log_.c_str());
        // The root goes last, since RemoveDirectoryW removes only empty folders.
        for (const wchar_t* folder : {L"\\Tobii EyeX", L"\\Tobii EyeX Interaction", L"\\Tobii EyeX Config",
                                      L"\\Tobii Configuration", L"\\Eye Assist", L""})
            RemoveDirectoryW((root_ + folder).c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tobii");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Tobii");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
        if (quit_) CloseHandle(quit_);
        SetEnvironmentVariableW(L"TAVIMO_TOBII_APP_LOG", nullptr);
    }
    static void SetHklm(const wchar_t* key, const wchar_t* value, const std::wstring& text) {
        // The size is in bytes and includes the terminator: "TavimoTest" has 10 characters, so (10
        // + 1) * 2 = 22. A missing key is created.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, value, REG_SZ, text.c_str(),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void Install(const wchar_t* relative) {
        const std::wstring target = root_ + relative;
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqtobiiapp.exe").c_str(), target.c_str(), FALSE));
        installed_.push_back(target);
    }
    static void SetCalibrated(bool calibrated) {
        if (calibrated) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCalibrationsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        } else {
            // The result is ignored because the key may not exist yet; the check below confirms
            // the state either way.
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kCalibrationsKey);
        }
        ASSERT_EQ(HasTobiiCalibration(), calibrated);
    }
    // Runs one calibration launch; the launched program's log line, or "" when none.
    std::string Launch(bool recalibrate, bool eyeAssist, bool expectStarted) {
        DeleteFileW(log_.c_str());
        EXPECT_EQ(StartTobiiCalibration(recalibrate, eyeAssist), expectStarted);
        if (!expectStarted) {
            // A launch that should not happen gives nothing to wait for, so an unexpected program
            // gets a fixed time to log; its line would then differ from the expected "".
            Sleep(300);
            std::vector<std::string> lines = e2e::ReadLines(log_);
            return lines.empty() ? std::string() : lines.back();
        }
        e2e::WaitUntil([&] { return !e2e::ReadLines(log_).empty(); }, 10000);
        std::vector<std::string> lines = e2e::ReadLines(log_);
        // ASSERT macros need a void function, so this is an EXPECT, and the empty log is handled
        // separately before back(). A timeout above shows up here as size 0.
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.back();
    }

    std::wstring root_, log_;
    HANDLE quit_ = nullptr;
    e2e::Process engine_, assist_;
    std::vector<std::wstring> installed_;
};

TEST_F(TobiiCalibrationTest, EachCaseStartsTheRightProgramWithItsArguments) {
    // The rows build on each other: an installed program stays for all later rows, so their order
    // matters. Calibrated without recalibrate gives Tobii.Configuration.exe with -C in row 8, but
    // the test program in row 9, which has just installed it.
    struct Step {
        const wchar_t* install;   // a program added before the rows that follow
        bool calibrated;
        bool recalibrate;
        bool eyeAssist;
        bool started;
        // File name, a bar, then the arguments; a program started without arguments leaves the bar
        // at the end.
        const char* logged;
    } steps[] = {
        // Nothing to calibrate with.
        {nullptr, false, true, false, false, ""},
        {nullptr, true, false, false, false, ""},
        // The newer configuration program, beside the interaction folder.
        {L"\\Tobii Configuration\\Tobii.Configuration.exe", false, true, false, true, "Tobii.Configuration.exe|-R"},
        {nullptr, true, false, false, true, "Tobii.Configuration.exe|-C"},
        {nullptr, true, true, false, true, "Tobii.Configuration.exe|-C"},
        // The EyeX configuration program comes first for a (re)calibration.
        {L"\\Tobii EyeX Config\\Tobii.EyeX.Configuration.exe", false, true, false, true,
         "Tobii.EyeX.Configuration.exe|-R"},
        {nullptr, false, false, false, true, "Tobii.EyeX.Configuration.exe|-R"},
        {nullptr, true, true, false, true, "Tobii.EyeX.Configuration.exe|-C"},
        {nullptr, true, false, false, true, "Tobii.Configuration.exe|-C"},
        // The test program checks an existing calibration, without arguments.
        {L"\\Tobii EyeX Interaction\\Tobii.EyeX.Interaction.TestEyeTracking.exe", true, false, false, true,
         "Tobii.EyeX.Interaction.TestEyeTracking.exe|"},
        {nullptr, true, true, false, true, "Tobii.EyeX.Configuration.exe|-C"},
        // Eye Assist: only its Smorgasbord program calibrates.
        {nullptr, false, true, true, false, ""},
        {L"\\Eye Assist\\TobiiDynavox.EyeAssist.Smorgasbord.exe", false, true, true, true,
         "TobiiDynavox.EyeAssist.Smorgasbord.exe|--startcreateprofileandcalibrate"},
        {nullptr, false, false, true, true, "TobiiDynavox.EyeAssist.Smorgasbord.exe|--startcreateprofileandcalibrate"},
        {nullptr, true, true, true, true, "TobiiDynavox.EyeAssist.Smorgasbord.exe|--startrecalibration"},
        {nullptr, true, false, true, true, "TobiiDynavox.EyeAssist.Smorgasbord.exe|--starttestcalibration"},
    };
    int row = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << " calibrated " << step.calibrated << " recalibrate "
                                        << step.recalibrate << " eye assist " << step.eyeAssist);
        if (step.install) Install(step.install);
        SetCalibrated(step.calibrated);
        EXPECT_EQ(Launch(step.recalibrate, step.eyeAssist, step.started), step.logged);
    }
    EXPECT_EQ(g_TobiiEngineStarted, 0) << "the engine ran already: nothing to end later";
    // Stopping reports 1 even though there is no started engine to end.
    EXPECT_EQ(StopStartedTobiiEngine(), 1);
}

TEST_F(TobiiCalibrationTest, NeverFromASecureDesktopInstance) {
    // The table above launches this program for a recalibration, so a refusal here comes from the
    // instance mode.
    Install(L"\\Tobii EyeX Config\\Tobii.EyeX.Configuration.exe");
    g_InstanceMode = INSTANCE_ALONE;
    EXPECT_FALSE(StartTobiiCalibration(true, false));
    g_InstanceMode = INSTANCE_NORMAL;
    Sleep(300);
    EXPECT_TRUE(e2e::ReadLines(log_).empty());
}

TEST_F(TobiiCalibrationTest, FoldersFollowTheTobiiKeys) {
    wchar_t path[MAX_PATH];
    // The buffer is reused, so each getter is asserted first, lest a failed call leave the
    // previous path to be compared.
    ASSERT_TRUE(GetTobiiEngineFolder(path));
    EXPECT_EQ(std::wstring(path), root_ + L"\\Tobii EyeX\\");
    ASSERT_TRUE(GetTobiiInteractionFolder(path));
    EXPECT_EQ(std::wstring(path), root_ + L"\\Tobii EyeX Interaction\\");
    ASSERT_TRUE(GetEyeAssistFolder(path));
    EXPECT_EQ(std::wstring(path), root_ + L"\\Eye Assist\\");
    EXPECT_TRUE(IsEyeAssistInstalled());
    EXPECT_EQ(StartTobiiEngine(), -1) << "the engine runs";
    // Without the keys: the standard folders under Program Files (x86).
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tobii");
    // The system supplies the location, as it can differ between installations.
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    ASSERT_TRUE(GetTobiiEngineFolder(path));
    EXPECT_EQ(std::wstring(path), std::wstring(programFiles) + L"\\Tobii\\Tobii EyeX\\");
    ASSERT_TRUE(GetTobiiInteractionFolder(path));
    EXPECT_EQ(std::wstring(path), std::wstring(programFiles) + L"\\Tobii\\Tobii EyeX Interaction\\");
    ASSERT_TRUE(GetEyeAssistFolder(path));
    // Eye Assist falls back to a different parent folder, Tobii Dynavox, than the two EyeX
    // folders.
    EXPECT_EQ(std::wstring(path), std::wstring(programFiles) + L"\\Tobii Dynavox\\Eye Assist\\");
}

}  // namespace
