// The click sound: durations read from WAVE files written here, and which
// WinMM command each play sends, with what string and on which thread.
#include "pointer/click_sound_internal.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A RIFF WAVE file: a format chunk of the given tag and average rate, and a
// data chunk header claiming dataSize bytes (the bytes themselves are zeros
// of a sparse file).
std::wstring WriteWave(const wchar_t* name, WORD tag, DWORD averageBytes, DWORD dataSize, bool riff = true) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends the folder with a backslash, so the name is appended as it is.
    std::wstring path = std::wstring(folder) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
#pragma pack(push, 1)
    // Packed to match the file byte for byte: 44 bytes in all, so riffSize, which leaves out the
    // first 8, is 36 + dataSize. One channel of 16 bits makes 2 bytes per sample, hence a rate of
    // half the average: 88200 bytes per second give 44100.
    struct {
        char riffId[4];
        DWORD riffSize;
        char wave[4];
        char fmtId[4];
        DWORD fmtSize;
        WORD tag, channels;
        DWORD rate, average;
        WORD align, bits;
        char dataId[4];
        DWORD dataSize;
    } header = {{'R', 'I', 'F', 'F'}, 36 + dataSize, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, 16, tag, 1,
                averageBytes / 2, averageBytes, 2, 16, {'d', 'a', 't', 'a'}, dataSize};
#pragma pack(pop)
    if (!riff) memcpy(header.riffId, "RIFX", 4);
    DWORD written = 0;
    WriteFile(file, &header, sizeof(header), &written, nullptr);
    LARGE_INTEGER end;
    // The size is summed in 64 bits. Moving the file pointer to it and setting the end there
    // stretches the file to its claimed length, so the 30 MB case writes only the header.
    end.QuadPart = static_cast<LONGLONG>(sizeof(header)) + dataSize;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    return path;
}

// A path too long for the buffer is cut by _TRUNCATE; without it wcsncpy_s would call the invalid
// parameter handler.
void SetPath(const std::wstring& path) { wcsncpy_s(g_ClickSoundPath, path.c_str(), _TRUNCATE); }

// The expected duration is data bytes x 1000 / average bytes per second, rounded down: 5292 x 1000
// / 88200 = 60. For 30000000 bytes the product is 30000000000, beyond 32 bits, and the result
// 340136. An average of 0 must give duration 0 and still count as read.
TEST(ClickSound, DurationsFromWaveHeaders) {
    struct Case {
        const wchar_t* name;
        WORD tag;
        DWORD average, data;
        bool riff;
        bool ok;
        int duration;
    } cases[] = {
        {L"tq_click_60ms.wav", 1, 88200, 5292, true, true, 60},
        {L"tq_click_3s.wav", 1, 88200, 264600, true, true, 3000},
        {L"tq_click_20s.wav", 1, 88200, 1764000, true, true, 20000},
        {L"tq_click_30mb.wav", 1, 88200, 30000000, true, true, 340136},   // no overflow of size x 1000
        {L"tq_click_avg0.wav", 1, 0, 5292, true, true, 0},
        {L"tq_click_adpcm.wav", 2, 88200, 5292, true, false, 0},
        {L"tq_click_rifx.wav", 1, 88200, 5292, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        std::wstring path = WriteWave(c.name, c.tag, c.average, c.data, c.riff);
        ASSERT_FALSE(path.empty());
        SetPath(path);
        g_ClickSound = 1;
        // A value no case expects: the rows that end in 0 pass only if ReadWaveDuration writes the
        // 0 itself, also when it returns false.
        g_ClickSoundDuration = 12345;
        EXPECT_EQ(ReadWaveDuration(), c.ok);
        EXPECT_EQ(g_ClickSoundDuration, c.duration);
        // Holds for the tag 2 and RIFX rows too, where ReadWaveDuration returns false: a file that
        // opens but can't be measured keeps its sound. The next test has the cases that switch it
        // off.
        EXPECT_EQ(g_ClickSound, 1) << "a readable file leaves the sound on";
        DeleteFileW(path.c_str());
    }
}

TEST(ClickSound, MissingFileSwitchesTheSoundOffAndPathsAreCleaned) {
    // The spaces in the name show that trimming touches only the ends of the path. The %TEMP% case
    // finds this file only while that variable names the folder GetTempPathW returns.
    std::wstring path = WriteWave(L"tq click 3s.wav", 1, 88200, 264600);
    ASSERT_FALSE(path.empty());
    struct Case {
        std::wstring value;
        bool ok;
    } cases[] = {
        {L"  \"  " + path + L"  \"  ", true},
        {L"\"" + path + L"\"", true},
        {L"%TEMP%\\tq click 3s.wav", true},
        {path + L".missing", false},
        {L"", false},
        {L"\"" + path + L"\" alias X", false},   // a quote inside would change the MCI command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        SetPath(c.value);
        // Set again for each case, since a failing one leaves 0 behind.
        g_ClickSound = 1;
        EXPECT_EQ(ReadWaveDuration(), c.ok);
        EXPECT_EQ(g_ClickSound, c.ok ? 1 : 0);
        // 264600 bytes at 88200 per second are 3000 ms. After a failure the duration isn't
        // checked.
        if (c.ok) {
            EXPECT_EQ(g_ClickSoundDuration, 3000);
        }
    }
    DeleteFileW(path.c_str());
}

// Both sides of each limit: 1 to 99 ms go to PlaySound, 100 to 5000 are played whole through MCI,
// and everything else is capped, including 0 for an unknown length and negative values.
TEST(ClickSound, ModesByDuration) {
    struct Case {
        int d;
        ClickSoundMode mode;
    } cases[] = {{0, SOUND_MCI_CAPPED},   {1, SOUND_PLAY_SOUND}, {99, SOUND_PLAY_SOUND}, {100, SOUND_MCI_WHOLE},
                 {5000, SOUND_MCI_WHOLE}, {5001, SOUND_MCI_CAPPED}, {-3, SOUND_MCI_CAPPED}};
    for (const Case& c : cases) EXPECT_EQ(ClickSoundModeFor(c.d), c.mode) << c.d;
}

// ---- The dispatch, through the WinMM seam.
struct Call {
    std::wstring what;    // "play <path> <flags>", an MCI string, "timer <id> <ms>", "kill <id>"
    // The thread that made the call, taken inside the fake; the tests compare it with their own id
    // or with the player's.
    DWORD thread;
};
// Guards g_Calls, which the player thread fills while the test thread empties it.
std::mutex g_CallsLock;
std::vector<Call> g_Calls;

void Record(const std::wstring& what) {
    std::lock_guard<std::mutex> hold(g_CallsLock);
    g_Calls.push_back({what, GetCurrentThreadId()});
}
BOOL FakePlay(const wchar_t* path, HMODULE, DWORD flags) {
    Record(L"play " + std::wstring(path) + L" " + std::to_wstring(flags));
    return TRUE;
}
MCIERROR FakeMci(const wchar_t* command, wchar_t*, UINT, HWND) {
    Record(command);
    return 0;
}
// Starts no real timer, so nothing fires by itself: a test that wants the timer's work calls
// ClickSoundTimerProc directly. Returning the id reports success.
UINT_PTR FakeSetTimer(HWND, UINT_PTR id, UINT ms, TIMERPROC) {
    Record(L"timer " + std::to_wstring(id) + L" " + std::to_wstring(ms));
    return id;
}
BOOL FakeKillTimer(HWND, UINT_PTR id) {
    Record(L"kill " + std::to_wstring(id));
    return TRUE;
}

class ClickSoundDispatch : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SoundCalls;
        g_SoundCalls = {FakePlay, FakeMci, FakeSetTimer, FakeKillTimer};
        main_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        g_MainWindow = main_;
        wcscpy_s(g_ClickSoundPath, L"C:\\media\\click.wav");
        g_ClickSound = 1;
        g_QuitFlag = 0;
        // Drops whatever an earlier test left in the list, so that counts start from zero.
        Take();
    }
    void TearDown() override {
        // The player must have ended before the real WinMM functions come back, or it could still
        // call through g_SoundCalls while it is being changed. Without a player the call just
        // returns false.
        StopClickSoundThread();
        g_SoundCalls = saved_;
        g_MainWindow = nullptr;
        DestroyWindow(main_);
    }
    // Empties the list as it reads it, so each call returns only what was recorded since the one
    // before.
    std::vector<Call> Take() {
        std::lock_guard<std::mutex> hold(g_CallsLock);
        std::vector<Call> calls;
        calls.swap(g_Calls);
        return calls;
    }
    std::vector<std::wstring> Strings(const std::vector<Call>& calls) {
        std::vector<std::wstring> out;
        for (const Call& c : calls) out.push_back(c.what);
        return out;
    }
    // Starts the player and waits until it listens.
    void StartPlayer() {
        StartClickSoundThread();
        // A failed ASSERT here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(e2e::WaitUntil([] { return g_ClickSoundEvent != nullptr; }, 5000, 1));
    }
    // Gathers calls until there are at least count of them or five seconds have passed. After a
    // timeout it returns what came, so the caller's comparison shows what is absent; surplus calls
    // are returned as well.
    std::vector<Call> WaitCalls(size_t count) {
        std::vector<Call> all;
        e2e::WaitUntil(
            [&] {
                std::vector<Call> more = Take();
                all.insert(all.end(), more.begin(), more.end());
                return all.size() >= count;
            },
            5000, 1);
        return all;
    }

    SoundCalls saved_ = {};
    HWND main_ = nullptr;
    // The quotes keep a path with spaces together as one MCI argument.
    const std::wstring open_ = L"open \"C:\\media\\click.wav\" alias MEDIAFILE";
    // The flags are compared as an exact number, so one flag more, such as SND_ASYNC, fails the
    // test.
    const std::wstring playFlags_ = std::to_wstring(SND_FILENAME | SND_NODEFAULT);
};

// StartPlayer isn't called here, so PlayClickSound has to do the work, or set the timer for it, on
// the calling thread.
TEST_F(ClickSoundDispatch, WithoutThePlayerThread) {
    const DWORD self = GetCurrentThreadId();
    g_ClickSoundDuration = 60;
    EXPECT_EQ(PlayClickSound(), 1);
    std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, L"play C:\\media\\click.wav " + playFlags_);
    EXPECT_EQ(calls[0].thread, self);

    g_ClickSoundDuration = 3000;
    EXPECT_EQ(PlayClickSound(), 1);
    calls = Take();
    // The close comes first because an MCI alias can be open only once: a device left from the
    // previous click would make the open fail.
    EXPECT_EQ(Strings(calls), (std::vector<std::wstring>{L"close MEDIAFILE", open_, L"play MEDIAFILE"}));
    for (const Call& c : calls) EXPECT_EQ(c.thread, self);

    // Unknown and long sounds go to the main window's timer, which plays
    // the first five seconds and then closes the device.
    for (int d : {0, 20000}) {
        g_ClickSoundDuration = d;
        EXPECT_EQ(PlayClickSound(), 1);
        EXPECT_EQ(Strings(Take()), (std::vector<std::wstring>{L"timer 17 10"}));
    }
    // Called by hand in place of the faked timer. The kill is expected first, since a Windows
    // timer repeats until it is killed.
    ClickSoundTimerProc(main_, WM_TIMER, TIMER_CLICK_SOUND_PLAY, 0);
    EXPECT_EQ(Strings(Take()), (std::vector<std::wstring>{L"kill 17", L"close MEDIAFILE", open_, L"play MEDIAFILE",
                                                          L"timer 18 5000"}));
    ClickSoundTimerProc(main_, WM_TIMER, TIMER_CLICK_SOUND_CLOSE, 0);
    EXPECT_EQ(Strings(Take()), (std::vector<std::wstring>{L"kill 18", L"close MEDIAFILE"}));

    // Stopping from elsewhere than the main window defers the close to it.
    EXPECT_EQ(StopClickSound(nullptr), 1);
    EXPECT_EQ(Strings(Take()), (std::vector<std::wstring>{L"timer 18 10"}));
    EXPECT_EQ(StopClickSound(main_), 1);
    EXPECT_EQ(Strings(Take()), (std::vector<std::wstring>{L"close MEDIAFILE"}));
    g_ClickSoundPath[0] = 0;
    EXPECT_EQ(PlayClickSound(), 0);
    EXPECT_TRUE(Take().empty());
}

// With the player the device is opened once at the start and each click only rewinds it with "from
// 0". The cap is part of the play command, so no timer appears in the lists. A 60 ms sound uses
// PlaySound and has nothing to open or close.
TEST_F(ClickSoundDispatch, ThePlayerThreadOpensPlaysAndClosesOnItsOwnThread) {
    struct Case {
        int d;
        std::vector<std::wstring> start, play, stop;
    } cases[] = {
        {3000, {L"close MEDIAFILE", open_}, {L"play MEDIAFILE from 0"}, {L"close MEDIAFILE"}},
        {20000, {L"close MEDIAFILE", open_}, {L"play MEDIAFILE from 0 to 5000"}, {L"close MEDIAFILE"}},
        {0, {L"close MEDIAFILE", open_}, {L"play MEDIAFILE from 0 to 5000"}, {L"close MEDIAFILE"}},
        {60, {}, {L"play C:\\media\\click.wav " + playFlags_}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        g_ClickSoundDuration = c.d;
        StartPlayer();
        std::vector<Call> calls = WaitCalls(c.start.size());
        EXPECT_EQ(Strings(calls), c.start);
        // The second round shows that the device stays open between clicks: another close or open
        // would appear in its list.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(PlayClickSound(), 1);
            std::vector<Call> played = WaitCalls(c.play.size());
            EXPECT_EQ(Strings(played), c.play);
            calls.insert(calls.end(), played.begin(), played.end());
            // The player resets its event after playing; the next signal must
            // find it reset.
            ASSERT_TRUE(e2e::WaitUntil([] { return WaitForSingleObject(g_ClickSoundEvent, 0) == WAIT_TIMEOUT; },
                                       5000, 1));
        }
        // Read only after the rounds, because the 60 ms case records nothing at the start; its
        // first call is a play.
        const DWORD player = calls.empty() ? 0 : calls[0].thread;
        EXPECT_TRUE(StopClickSoundThread());
        // Taken without waiting: the stop must return only after the player has made its last
        // call.
        std::vector<Call> stopped = Take();
        EXPECT_EQ(Strings(stopped), c.stop);
        calls.insert(calls.end(), stopped.begin(), stopped.end());
        // An MCI device belongs to the thread that opened it, so open, play and close must all
        // carry the player's id.
        for (const Call& call : calls) {
            EXPECT_NE(call.thread, GetCurrentThreadId());
            EXPECT_EQ(call.thread, player);
        }
        EXPECT_EQ(g_ClickSound, 1) << "the stop restores the switch";
        EXPECT_FALSE(StopClickSoundThread()) << "none runs";
    }
}

// A click takes the player's event and signals it without a lock, so a stop
// may end the player between the two: the event the click took is still one
// to signal, and the next player plays nothing for that signal.
TEST_F(ClickSoundDispatch, AClickDuringAStopSignalsALiveEvent) {
    g_ClickSoundDuration = 60;
    StartPlayer();
    // The handle is copied before the stop, as a click that has read it but not yet signalled
    // would hold it.
    const HANDLE taken = g_ClickSoundEvent;
    EXPECT_TRUE(StopClickSoundThread());
    EXPECT_TRUE(SetEvent(taken)) << "error " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(taken, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    StartPlayer();
    EXPECT_EQ(WaitForSingleObject(g_ClickSoundEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the old signal is gone";
    EXPECT_EQ(PlayClickSound(), 1);
    EXPECT_EQ(Strings(WaitCalls(1)), (std::vector<std::wstring>{L"play C:\\media\\click.wav " + playFlags_}));
}

// A stop right after the start (the player not yet waiting) still ends it.
TEST_F(ClickSoundDispatch, StopRightAfterStartReturns) {
    g_ClickSoundDuration = 3000;
    // Without StartPlayer's wait the stop can meet the player at any point of its start; twenty
    // rounds vary the timing.
    for (int round = 0; round < 20; ++round) {
        StartClickSoundThread();
        EXPECT_TRUE(StopClickSoundThread());
        EXPECT_EQ(g_ClickSound, 1);
    }
}

}  // namespace
