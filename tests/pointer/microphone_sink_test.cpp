// The microphone click against the test rig's sound server: what is played
// goes to its null sink, whose monitor is the default capture device. A short
// tone switches the sound state on once; silence never does.
#include "pointer/triggers_internal.h"
#include "frame/store/settings.h"
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A 16-bit mono WAV file in memory: a 440 Hz tone of the given length at
// about half of full scale, or silence.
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

// Plays the sound and counts how often the state turns on while it plays and
// for settleMs after.
int RisingEdges(const std::vector<char>& sound, DWORD settleMs) {
    int edges = 0;
    uint8_t last = g_MicrophoneSoundOn;
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(sound.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    const ULONGLONG end = GetTickCount64() + settleMs;
    while (GetTickCount64() < end) {
        uint8_t now = g_MicrophoneSoundOn;
        if (now && !last) ++edges;
        last = now;
        Sleep(1);
    }
    PlaySoundW(nullptr, nullptr, 0);
    return edges;
}

}  // namespace

TEST(MicrophoneSink, AShortToneSwitchesOnOnceAndSilenceNever) {
    g_InputSpeed = 0;
    ASSERT_TRUE(StartMicrophoneThread());
    // The capture runs once the state has been off for a while.
    Sleep(1500);
    EXPECT_EQ(RisingEdges(Wave(2000, false), 3000), 0) << "silence";
    EXPECT_EQ(RisingEdges(Wave(300, true), 3000), 1) << "a 300 ms tone";
    EXPECT_EQ(RisingEdges(Wave(300, true), 3000), 1) << "and again";
    EXPECT_EQ(StopMicrophoneThread(), 1);
    EXPECT_EQ(g_MicrophoneSoundOn, 0);
}
