// Section EYE_CLOSE through the real program: what a start reads and a clean
// exit writes back.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

using settings_test::ReadValue;
using settings_test::WriteIni;

namespace {

// Runs tq.exe against a prepared ini file and checks which keys its exit leaves there. RunWith
// writes the section, starts the program, closes its window and waits for the exit; Value reads
// the same file through folder_, so it has to follow RunWith. Instances are killed before and
// after a test, since one still running could write the file at its own exit.
class EyeCloseSettingsE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        wchar_t path[MAX_PATH];
        SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
        folder_ = std::wstring(path) + L"\\Tavimo\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        DeleteFileW((folder_ + L"tq.ini").c_str());
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        DeleteFileW((folder_ + L"tq.ini").c_str());
    }
    // A failed ASSERT here returns from RunWith alone; the calling test goes on to its Value
    // checks.
    void RunWith(const std::wstring& section) {
        WriteIni(folder_ + L"tq.ini", L"[EYE_CLOSE]\n" + section);
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        // 99 is a starting value other than success, so the check for 0 shows a code that WaitExit
        // filled in.
        DWORD code = 99;
        ASSERT_TRUE(tq.WaitExit(10000, &code));
        EXPECT_EQ(code, 0u);
    }
    std::wstring Value(const wchar_t* key) { return ReadValue(folder_ + L"tq.ini", L"EYE_CLOSE", key); }
    std::wstring folder_;
};

TEST_F(EyeCloseSettingsE2eTest, ClicksAndOutOfRangeValues) {
    // All four keys are written before the start, so an absent one was removed by the run.
    RunWith(L"INPUT_TYPE=x,0\nINPUT_SPEED=9\nCHANGE_TO_NO_CLICK=1\nLEFT.SEC=300\n");
    EXPECT_EQ(Value(L"INPUT_TYPE"), L"-2,0") << "an item that is no number keeps -2; a written 0 is taken";
    EXPECT_EQ(Value(L"INPUT_SPEED"), L"<absent>");
    EXPECT_EQ(Value(L"CHANGE_TO_NO_CLICK"), L"<absent>") << "only the left record (-2) carries it";
    EXPECT_EQ(Value(L"LEFT.SEC"), L"<absent>");
}

TEST_F(EyeCloseSettingsE2eTest, KeyAndControllerActions) {
    // The left record keeps its release flag because LEFT.SEC=-1 survives as a hold. On the right,
    // 300 is out of range and becomes 0, which drops the release flag with it.
    RunWith(L"INPUT_TYPE=-3,-4\nLEFT.KEY=2,67\nLEFT.SEC=-1\nLEFT.RELEASE_WHEN_OPEN=1\n"
            L"RIGHT.SEC=300\nRIGHT.RELEASE_WHEN_OPEN=1\nRIGHT.VJOY=3|20000,257,X\nINPUT_SPEED=-5\n");
    EXPECT_EQ(Value(L"INPUT_TYPE"), L"-3,-4");
    EXPECT_EQ(Value(L"LEFT.KEY"), L"2,67");
    EXPECT_EQ(Value(L"LEFT.SEC"), L"-1");
    EXPECT_EQ(Value(L"LEFT.RELEASE_WHEN_OPEN"), L"1");
    EXPECT_EQ(Value(L"RIGHT.SEC"), L"<absent>") << "300 reads as 0";
    EXPECT_EQ(Value(L"RIGHT.RELEASE_WHEN_OPEN"), L"<absent>") << "not read without a hold";
    EXPECT_EQ(Value(L"RIGHT.VJOY"), L"3|20000,257,X");
    EXPECT_EQ(Value(L"INPUT_SPEED"), L"-5");
}

TEST_F(EyeCloseSettingsE2eTest, NoClickOfBothAndTapWithoutTouch) {
    RunWith(L"INPUT_TYPE=-2,-2\nCHANGE_TO_NO_CLICK=1\n");
    EXPECT_EQ(Value(L"CHANGE_TO_NO_CLICK"), L"1") << "both records carry it";
    RunWith(L"INPUT_TYPE=4,4\n");
    // Wine exports no touch injection: the tap becomes the left click.
    EXPECT_EQ(Value(L"INPUT_TYPE"), L"0,0");
}

}  // namespace
