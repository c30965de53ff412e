// The click sound against the test rig's sound server: a 3 s sound played by
// the player thread (MCI, the whole sound) is heard whole, once, on the null
// sink, recorded from its monitor, the default capture device. What is heard
// is counted in the tone's own cycles, not in the span from its first to its
// last loud sample: a loaded machine feeds the server late now and then, and
// the server plays silence until the rest arrives, which stretches the span
// but adds no tone.
#include "pointer/click_sound_internal.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kRate = 44100;
const int kToneHz = 440;

// A 16-bit mono WAV file of a 440 Hz tone at about half of full scale.
bool WriteTone(const wchar_t* path, int ms) {
    const int samples = kRate * ms / 1000;
    std::vector<char> data(44 + samples * 2);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&data[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { memcpy(&data[at], &v, 2); };
    memcpy(&data[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(data.size() - 8));
    memcpy(&data[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(&data[36], "data", 4);
    put32(40, static_cast<uint32_t>(samples * 2));
    for (int i = 0; i < samples; ++i) {
        int16_t v = static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * kToneHz * i / kRate));
        memcpy(&data[44 + i * 2], &v, 2);
    }
    FILE* file = _wfopen(path, L"wb");
    if (!file) return false;
    const bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    fclose(file);
    return ok;
}

// Records the default capture device for `ms` in 100 ms pieces; `during`
// runs once the first piece is full, so that the capture is surely running
// when the sound starts. Gives the samples.
template <typename F>
std::vector<int16_t> Record(int ms, F during) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kRate * 2;
    HWAVEIN in = nullptr;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (waveInOpen(&in, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR) {
        CloseHandle(done);
        return {};
    }
    const size_t piece = kRate / 10;
    const size_t pieces = static_cast<size_t>(ms) / 100;
    std::vector<int16_t> samples(piece * pieces);
    std::vector<WAVEHDR> headers(pieces);
    for (size_t i = 0; i < pieces; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(samples.data() + i * piece);
        headers[i].dwBufferLength = static_cast<DWORD>(piece * 2);
        waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR));
        waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR));
    }
    waveInStart(in);
    const ULONGLONG end = GetTickCount64() + ms + 30000;
    while (!(headers[0].dwFlags & WHDR_DONE) && GetTickCount64() < end) WaitForSingleObject(done, 50);
    during();
    while (!(headers[pieces - 1].dwFlags & WHDR_DONE) && GetTickCount64() < end) WaitForSingleObject(done, 100);
    waveInReset(in);
    size_t recorded = 0;
    for (size_t i = 0; i < pieces; ++i) {
        waveInUnprepareHeader(in, &headers[i], sizeof(WAVEHDR));
        if (headers[i].dwBytesRecorded == piece * 2) recorded = (i + 1) * piece;
    }
    waveInClose(in);
    CloseHandle(done);
    samples.resize(recorded);
    return samples;
}

// The tone's cycles in the samples: a swing from below -4000 to above +4000
// counts once. Silence and the server's gaps count nothing.
size_t ToneCycles(const std::vector<int16_t>& samples) {
    size_t cycles = 0;
    bool low = false;
    for (int16_t v : samples) {
        if (v < -4000) low = true;
        if (v > 4000 && low) {
            ++cycles;
            low = false;
        }
    }
    return cycles;
}

TEST(ClickSoundSink, AThreeSecondSoundIsHeardForThreeSeconds) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    swprintf(path, MAX_PATH, L"%lstq_click_3s_%lu.wav", folder, GetCurrentProcessId());
    ASSERT_TRUE(WriteTone(path, 3000));
    wcscpy_s(g_ClickSoundPath, path);
    g_ClickSound = 1;
    ASSERT_TRUE(ReadWaveDuration());
    EXPECT_EQ(g_ClickSoundDuration, 3000);
    ASSERT_EQ(ClickSoundModeFor(g_ClickSoundDuration), SOUND_MCI_WHOLE);
    StartClickSoundThread();
    // The player opens its device before it waits for a click, so a click
    // that comes at once still plays.
    const int recordMs = 8000;
    const std::vector<int16_t> samples = Record(recordMs, [] { EXPECT_EQ(PlayClickSound(), 1); });
    EXPECT_TRUE(StopClickSoundThread());
    DeleteFileW(path);
    ASSERT_EQ(samples.size(), static_cast<size_t>(kRate) * recordMs / 1000) << "the sink's monitor records";
    // Heard whole and only once: the tone's cycles make 3 s of sound, give or
    // take what the sound server's buffering cuts at either end.
    const double heard = static_cast<double>(ToneCycles(samples)) / kToneHz;
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 4000) continue;
        if (first == samples.size()) first = i;
        last = i;
    }
    ASSERT_LT(first, samples.size()) << "the sound was heard";
    std::printf("click sound: %.3f s of tone heard over %.3f s\n", heard,
                static_cast<double>(last - first) / kRate);
    EXPECT_GT(heard, 2.7);
    EXPECT_LT(heard, 3.3);
    // And then it stopped: the recording ends in silence, so nothing of the
    // sound lay beyond it.
    EXPECT_LT(last, samples.size() - kRate / 2) << "the sound still played at the recording's end";
}

}  // namespace
