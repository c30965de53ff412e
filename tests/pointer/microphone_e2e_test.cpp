// The microphone click in the real program: with INPUT_METHOD=512 (the
// microphone alone) the test build's trigger log shows a fire caused by the
// microphone (0x200) over the target application when a short tone plays on
// the rig's null sink, whose monitor is the default capture device; silence
// fires nothing.
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <shlobj.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const uint32_t kMicrophoneCause = 0x200;

// A 16-bit mono WAV file in memory: a 440 Hz tone at about half of full
// scale, or silence.
std::vector<char> Wave(int ms, bool tone) {
    const int rate = 44100, samples = rate * ms / 1000;
    std::vector<char> data(44 + samples * 2);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&data[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { memcpy(&data[at], &v, 2); };
    memcpy(&data[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(data.size() - 8));
    memcpy(&data[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(&data[36], "data", 4);
    put32(40, static_cast<uint32_t>(samples * 2));
    for (int i = 0; i < samples; ++i) {
        int16_t v = tone ? static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * 440 * i / rate)) : 0;
        memcpy(&data[44 + i * 2], &v, 2);
    }
    return data;
}

std::wstring SettingsPath() {
    wchar_t appData[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::wstring(appData) + L"\\Tavimo\\tq.ini";
}

class MicrophoneE2eTest : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        DeleteFileW(SettingsPath().c_str());
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TriggerLog),
                                      TQ_TRIGGER_LOG_NAME);
        ASSERT_NE(mapping_, nullptr);
        log_ = static_cast<TriggerLog*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(TriggerLog)));
        ASSERT_NE(log_, nullptr);
        ASSERT_EQ(registration_.Result(), 0u);
        wchar_t folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqm", 0, file);
        logPath_ = file;
        HWND targetWindow = e2e::StartTarget(target_, logPath_, 20000);
        ASSERT_NE(targetWindow, nullptr);
        HWND button = nullptr;
        e2e::WaitUntil([&] { return (button = FindWindowExW(targetWindow, nullptr, L"Button", nullptr)) != nullptr; },
                       10000);
        ASSERT_NE(button, nullptr);
        RECT rect;
        GetWindowRect(button, &rect);
        SetCursorPos(rect.left + 20, rect.top + 10);
        ASSERT_FALSE(e2e::ResetSettingsFile().empty());
        ASSERT_TRUE(WritePrivateProfileStringW(L"SETTINGS", L"INPUT_METHOD", L"512", SettingsPath().c_str()));
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main, nullptr);
        SetWindowPos(main, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The fires click nothing: only the log counts.
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE),
                                        TEST_SETTING_CLICK_ACTION, -1, SMTO_ABORTIFHUNG, 5000, &answer));
        // The capture runs once the sound state has been off for a while.
        Sleep(2000);
    }
    void TearDown() override {
        PlaySoundW(nullptr, nullptr, 0);
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
        if (log_) UnmapViewOfFile(log_);
        if (mapping_) CloseHandle(mapping_);
        DeleteFileW(SettingsPath().c_str());
        if (!logPath_.empty()) DeleteFileW(logPath_.c_str());
    }
    // Fires on the target caused by the microphone since the tick.
    int MicrophoneFires(ULONGLONG since) {
        int fires = 0;
        const LONG count = log_->count;
        for (LONG i = 0; i < count && i < kTriggerLogCapacity; ++i) {
            const TriggerLogEntry& entry = log_->entries[i];
            if (entry.tick >= since && entry.processId == target_.Id() && (entry.causes & kMicrophoneCause)) ++fires;
        }
        return fires;
    }

    UiaStandInRegistration registration_;
    e2e::Process target_;
    e2e::Process tq_;
    HANDLE mapping_ = nullptr;
    TriggerLog* log_ = nullptr;
    std::wstring logPath_;
};

TEST_F(MicrophoneE2eTest, AShortToneFiresOnceAndSilenceNever) {
    const std::vector<char> silence = Wave(2000, false);
    ULONGLONG since = GetTickCount64();
    ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(silence.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    Sleep(3000);
    EXPECT_EQ(MicrophoneFires(since), 0) << "silence";

    const std::vector<char> tone = Wave(300, true);
    since = GetTickCount64();
    ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(tone.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    EXPECT_TRUE(e2e::WaitUntil([&] { return MicrophoneFires(since) >= 1; }, 4000, 5)) << "a 300 ms tone";
    // The state stays on while the tone lasts: one fire for it.
    Sleep(1500);
    EXPECT_EQ(MicrophoneFires(since), 1);
}

}  // namespace
