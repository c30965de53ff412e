// Voice commands end to end: the real program recognises through the test
// SAPI stand-in and types a spoken key command into tqtarget once per
// utterance, ignoring case and a leading "/"; a spoken click type clicks at
// the pointer within half a second, and "Settings of Tavimo" opens the
// settings.
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "voice/sapi_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring SettingsFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

void WriteIni(const std::wstring& path, const std::wstring& text) {
    std::wstring body;
    for (wchar_t c : text) {
        if (c == L'\n') body += L'\r';
        body += c;
    }
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, file);
    fwrite(body.data(), sizeof(wchar_t), body.size(), file);
    fclose(file);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

int CountKey(const std::wstring& log, const char* name, unsigned vk) {
    int count = 0;
    for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log))
        if (m.name == name && m.wParam == vk) ++count;
    return count;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// When the stand-in recogniser delivered the utterance of the stream, on the
// clock of tqtarget's log; -1 when it did not.
double DeliveredAt(const std::wstring& sapiLog, int stream) {
    const std::string log = ReadFile(sapiLog), mark = "clock " + std::to_string(stream) + " ";
    const size_t at = log.find(mark);
    return at == std::string::npos ? -1 : atof(log.c_str() + at + mark.size());
}

TEST(VoiceE2e, SpokenKeyCommandTypesOncePerUtterance) {
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tqtarget.exe");
    Registration registration;
    // Without UI Automation the program reports it in a box, which would take
    // the keys from the target when it comes up late.
    UiaStandInRegistration automation;
    ASSERT_EQ(automation.Result(), 0u);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"tqvoicee2e_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring sapiLog = base + L"_sapi.log", script = base + L"_script.txt", keys = base + L"_keys.log";
    // The program writes what set each pause of its own to this file: a
    // pause drops the spoken click.
    const std::wstring pauseTrace = base + L"_pause.log";
    DeleteFileW(pauseTrace.c_str());
    {
        // The first utterance comes once the target is in front; the second
        // event of stream 1 is the same utterance's recognition.
        std::ofstream out(script.c_str());
        out << "6000\t39\t1\tcopy\n"
            << "300\t38\t1\tcopy\n"
            << "1500\t38\t2\t/COPY\n"
            << "1500\t38\t3\tkeep\n"     // B held until said again
            << "1500\t38\t4\tkeep\n"
            << "1500\t38\t5\tbrief\n"    // C held for 2 s
            << "4000\t38\t6\tleft click\n"
            << "2000\t38\t7\tsettings of tavimo\n";
    }
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", sapiLog.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", script.c_str());
    SetEnvironmentVariableW(L"TQ_PAUSE_TRACE", pauseTrace.c_str());
    const std::wstring settings = SettingsFolder();
    CreateDirectoryW(settings.c_str(), nullptr);
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    WriteIni(settings + L"tq.ini",
             L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=700\nWINDOW_Y=600\nTRANSPARENT=0\nINPUT_METHOD=512\n"
             L"[SP_RECO]\nSP_RECO=1\nVOSK=0\nINPUT_TYPE=-3,-5,-3,-3,0\nSP_RECO1.PHRASE=\"Copy\"\nSP_RECO1.KEY=0,65\n"
             L"SP_RECO2.PHRASE=\"Settings of Tavimo\"\nSP_RECO2.KEY=65536,69\n"
             L"SP_RECO3.PHRASE=keep\nSP_RECO3.KEY=0,66\nSP_RECO3.SEC=-1\n"
             L"SP_RECO4.PHRASE=brief\nSP_RECO4.KEY=0,67\nSP_RECO4.SEC=20\nSP_RECO5.PHRASE=Left click\n");

    e2e::Process target, tq;
    HWND targetWindow = e2e::StartTarget(target, keys, 20000);
    ASSERT_NE(targetWindow, nullptr);
    // The spoken click lands where the pointer rests: on the target's button.
    // The pointer is put there before the program starts: under Wine a move
    // the program did not make reaches it as a hand on the mouse, at times
    // seconds late, and the pause that follows would drop the spoken click.
    HWND button = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return (button = FindWindowExW(targetWindow, nullptr, L"Button", nullptr)) != nullptr; }, 10000));
    RECT buttonRect;
    GetWindowRect(button, &buttonRect);
    SetCursorPos(buttonRect.left + 20, buttonRect.top + 10);
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(mainWindow, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));

    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(keys, "WM_KEYUP", 'A') >= 2; }, 30000, 20))
        << "the spoken key command types A\n" << ReadFile(sapiLog) << "caption: " << e2e::WindowText(mainWindow);
    // "keep" holds B from its first utterance to its second (1.5 s apart);
    // "brief" releases C about 2 s after pressing it.
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKey(keys, "WM_KEYUP", 'C') >= 1; }, 30000, 20)) << ReadFile(sapiLog);
    const e2e::TargetMessage none = {-1};
    e2e::TargetMessage bDown = none, bUp = none, cDown = none, cUp = none;
    for (const e2e::TargetMessage& m : e2e::ReadTargetLog(keys)) {
        if (m.wParam == 'B' && m.name == "WM_KEYDOWN" && bDown.ms < 0) bDown = m;
        if (m.wParam == 'B' && m.name == "WM_KEYUP") bUp = m;
        if (m.wParam == 'C' && m.name == "WM_KEYDOWN" && cDown.ms < 0) cDown = m;
        if (m.wParam == 'C' && m.name == "WM_KEYUP") cUp = m;
    }
    // B goes down at the first "keep" and up only once the second is heard;
    // C is held for its 2 s, as the keys were made (a busy target reads them
    // late, which only the receipt times would show).
    EXPECT_GT(bDown.ms, DeliveredAt(sapiLog, 3)) << ReadFile(sapiLog);
    EXPECT_GT(bUp.ms, DeliveredAt(sapiLog, 4)) << "B held until said again\n" << ReadFile(sapiLog);
    EXPECT_GE(static_cast<long>(cUp.sent - cDown.sent), 1900) << "C held for its 2 s";
    EXPECT_EQ(1, CountKey(keys, "WM_KEYUP", 'B'));
    // Nothing more arrives: each utterance typed once.
    Sleep(1000);
    EXPECT_EQ(2, CountKey(keys, "WM_KEYDOWN", 'A'));
    EXPECT_EQ(2, CountKey(keys, "WM_KEYUP", 'A'));
    std::string log = ReadFile(sapiLog);
    EXPECT_NE(std::string::npos, log.find("grammar rule 1 Copy\ngrammar rule 2 Settings of Tavimo\n")) << log;

    // "left click": the button gets one click, after the recogniser delivered
    // the phrase. (The pointer engine takes a click type recognised in the
    // last half second only; how soon the click follows is measured, not
    // bounded: a busy target reads it late.)
    auto buttonDowns = [&] {
        std::vector<double> downs;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(keys))
            if (m.where == "button" && m.name == "WM_LBUTTONDOWN") downs.push_back(m.ms);
        return downs;
    };
    // The bar's captions while waiting (a pause shows there), each with when
    // it was first seen, on the recogniser's clock and on the tick count the
    // pause trace uses.
    auto clockNow = [] {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return std::to_string(static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart)) +
               " (tick " + std::to_string(GetTickCount()) + ")";
    };
    std::wstring lastCaption = e2e::WindowText(mainWindow);
    std::string captions = std::string(lastCaption.begin(), lastCaption.end()) + " at " + clockNow();
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            const std::wstring caption = e2e::WindowText(mainWindow);
            if (caption != lastCaption) {
                lastCaption = caption;
                captions += " / " + std::string(caption.begin(), caption.end()) + " at " + clockNow();
            }
            return !buttonDowns().empty();
        },
        30000, 20))
        << ReadFile(sapiLog) << e2e::DescribeInputTargets(tq.Id()) << "; the bar's captions meanwhile: "
        << captions << "\nwhat paused the program:\n" << ReadFile(pauseTrace);
    const double delivered = DeliveredAt(sapiLog, 6);
    ASSERT_GE(delivered, 0) << ReadFile(sapiLog);
    std::vector<double> downs = buttonDowns();
    ASSERT_EQ(1u, downs.size());
    printf("the click came %.0f ms after the phrase\n", downs[0] - delivered);
    EXPECT_GT(downs[0], delivered);

    // "settings of tavimo" opens the settings sheet.
    HWND sheet = nullptr;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            std::vector<HWND> found = e2e::DialogBoxes(tq.Id(), L"Settings - Tavimo");
            sheet = found.empty() ? nullptr : found[0];
            return sheet && IsWindowVisible(sheet);
        },
        30000))
        << ReadFile(sapiLog);
    EXPECT_NE(std::string::npos, ReadFile(sapiLog).find("delivered 38 7 settings of tavimo"));
    if (sheet) {
        PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(sheet); }, 10000));
    }

    HWND main = e2e::FindTopWindow(L"Tavimo", tq.Id());
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq.WaitExit(15000, &code));
    EXPECT_EQ(0u, code);
    e2e::KillAllNamed(L"tq.exe");
    e2e::KillAllNamed(L"tqtarget.exe");
    EXPECT_NE(std::string::npos, ReadFile(sapiLog).find("recognizer released")) << "recognition stopped at exit";
    DeleteFileW((settings + L"tq.ini").c_str());
    DeleteFileW(sapiLog.c_str());
    DeleteFileW(script.c_str());
    DeleteFileW(keys.c_str());
    DeleteFileW(pauseTrace.c_str());
    SetEnvironmentVariableW(L"TQ_PAUSE_TRACE", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
}

}  // namespace
