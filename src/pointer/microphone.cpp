// Microphone click: a thread captures the default recording device in shared
// mode and keeps g_MicrophoneSoundOn, whether the latest analysed packet was
// loud; the pointer watcher reads it as a click trigger. A change of the
// default recording device moves the capture to the new device.
#include "pointer/triggers_internal.h"
#include "frame/store/settings.h"
#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <cstdlib>
#include <new>

// A background thread polls the default recording device, rates each recent packet as loud or
// quiet and publishes the result in a flag that only this thread writes. The thread opens one
// capture after another: a capture ends on an error, on a device change reported by the
// notification client or on the stop flag, and unless stopping, the thread pauses and opens the
// next. Each change of state is held for a time derived from the input speed, and packets that
// grew old meanwhile are skipped. Starting clears the stop flag before creating the thread;
// stopping sets it and waits for the thread to end.
volatile uint8_t g_MicrophoneSoundOn = 0;
volatile LONG g_MicrophoneStop = 0;
HANDLE g_MicrophoneThread = nullptr;

namespace {

constexpr int kLoudThreshold = 3276;   // a tenth of full scale

// Core Audio's notification client: it only asks the capture loop to begin
// again on the new default recording device.
class CMMNotificationClient : public IMMNotificationClient {
public:
    // Set from Core Audio's callback and polled by the capture loop, hence the interlocked writes.
    // CaptureOnce clears it when it begins.
    volatile LONG restartRequested = 0;
    // Starts at 1 for the creator, who must call Release once; the object deletes itself when the
    // count reaches 0.
    volatile LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMNotificationClient))) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = InterlockedDecrement(&references);
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows reports a default change separately for each role. Reacting only to the console
        // role, the one CaptureOnce opens, avoids repeated restarts for one switch.
        if (flow == eCapture && role == eConsole) InterlockedExchange(&restartRequested, 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    virtual ~CMMNotificationClient() = default;
};

template <typename T>
void SafeRelease(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

bool Stopping() { return InterlockedCompareExchange(&g_MicrophoneStop, 0, 0) != 0; }

// One capture on the then default device, until it fails, the device
// changes or the thread is asked to stop.
void CaptureOnce(IMMDeviceEnumerator* enumerator, CMMNotificationClient* client) {
    // Cleared before the default device is looked up: a change arriving after the lookup sets it
    // again and ends this capture, while clearing it later could lose that change.
    InterlockedExchange(&client->restartRequested, 0);
    IMMDevice* device = nullptr;
    IAudioClient* audio = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device))) return;
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audio));
    SafeRelease(&device);
    if (FAILED(hr) || !audio) return;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    WAVEFORMATEX* mix = nullptr;
    // Only channel count and rate are taken from the mix format, falling back to 2 channels at
    // 44100 Hz. The sample type stays 16-bit PCM because the analysis reads int16_t values.
    if (SUCCEEDED(audio->GetMixFormat(&mix)) && mix) {
        format.nChannels = mix->nChannels;
        format.nSamplesPerSec = mix->nSamplesPerSec;
        CoTaskMemFree(mix);
    }
    format.wBitsPerSample = 16;
    // Two bytes per sample: 2 channels give 4 bytes per frame, and at 48000 Hz 192000 bytes per
    // second.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    IAudioClock* clock = nullptr;
    IAudioCaptureClient* capture = nullptr;
    // The buffer duration is in 100 ns units, so 10000 asks for 1 ms. If this or a service request
    // fails, the pointers stay null and the code falls through to the releases.
    if (SUCCEEDED(audio->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_NOPERSIST, 10000, 0, &format,
                                    nullptr))) {
        audio->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock));
        audio->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture));
    }
    if (capture && clock && SUCCEEDED(audio->Start())) {
        // Read once per capture, so a changed input speed takes effect only when the next capture
        // begins.
        const int hold = MicrophoneHoldMs(g_InputSpeed);
        bool failed = false;
        while (!failed && !Stopping() && !InterlockedCompareExchange(&client->restartRequested, 0, 0)) {
            Sleep(1);
            UINT32 packet = 0;
            if (FAILED(capture->GetNextPacketSize(&packet))) break;
            while (packet && !Stopping()) {
                BYTE* data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                UINT64 devicePosition = 0, packetTime = 0;
                if (FAILED(capture->GetBuffer(&data, &frames, &flags, &devicePosition, &packetTime))) {
                    failed = true;
                    break;
                }
                UINT64 position = 0, now = 0;
                // The second value is the time of the reading in 100 ns units, on the same scale
                // as packetTime, so their difference is the packet's age.
                clock->GetPosition(&position, &now);
                const int loud = AnalyseMicrophonePacket(reinterpret_cast<const int16_t*>(data),
                                                         frames * format.nChannels,
                                                         (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0,
                                                         static_cast<int64_t>(now), static_cast<int64_t>(packetTime), hold);
                // The sample data is valid only until this call, so the analysis must come first.
                capture->ReleaseBuffer(frames);
                // A result of -1 leaves the published state alone; an unchanged result skips the
                // hold as well.
                if (loud >= 0 && static_cast<uint8_t>(loud) != g_MicrophoneSoundOn) {
                    g_MicrophoneSoundOn = static_cast<uint8_t>(loud);
                    // Each state lasts at least the hold time, so that the
                    // watcher sees a short sound as one click.
                    Sleep(static_cast<DWORD>(hold));
                }
                if (FAILED(capture->GetNextPacketSize(&packet))) {
                    failed = true;
                    break;
                }
            }
        }
        // Without this reset, a capture that ends during a loud sound would leave the trigger on
        // until the next one.
        g_MicrophoneSoundOn = 0;
        audio->Stop();
    }
    SafeRelease(&capture);
    SafeRelease(&clock);
    SafeRelease(&audio);
}

DWORD WINAPI MicrophoneCaptureThread(void*) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator))) &&
        enumerator) {
        CMMNotificationClient* client = new (std::nothrow) CMMNotificationClient();
        if (client) {
            const bool registered = SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(client));
            // The pause also follows a device change, so the new device is opened about a second
            // later. It is cut into 100 ms pieces to let a stop request through quickly.
            while (!Stopping()) {
                CaptureOnce(enumerator, client);
                // A capture that could not be opened or ended is tried again
                // once a second, quietly.
                for (int step = 0; step < 10 && !Stopping(); ++step) Sleep(100);
            }
            // Unregistered before the release, so that Core Audio makes no call into a deleted
            // client.
            if (registered) enumerator->UnregisterEndpointNotificationCallback(client);
            client->Release();
        }
        enumerator->Release();
    }
    g_MicrophoneSoundOn = 0;
    // Balances only a successful initialisation, and comes after the COM objects have been
    // released.
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace

// Maps speed to hold time, clamping it to -5..5 first: -5 gives 750 ms, 0 gives 500 ms and 5 gives
// 250 ms.
int MicrophoneHoldMs(int inputSpeed) {
    if (inputSpeed < -5) inputSpeed = -5;
    if (inputSpeed > 5) inputSpeed = 5;
    return (10 - inputSpeed) * 50;
}

// Returns 1 for loud, 0 for quiet and -1 for a packet whose time rules it out. One sample beyond
// the threshold in any channel is enough for loud.
int AnalyseMicrophonePacket(const int16_t* samples, unsigned count, bool silentFlag, int64_t now100ns,
                            int64_t packet100ns, int holdMs) {
    if (packet100ns > now100ns) return -1;
    // Dividing by 10000 turns 100 ns units into milliseconds. With a hold of 500 the limit is 450:
    // a packet 4600000 units old is 460 ms old and is skipped. This drops the oldest of what
    // queued up during the hold sleep.
    if ((now100ns - packet100ns) / 10000 >= holdMs - 50) return -1;
    if (silentFlag || !samples) return 0;
    for (unsigned i = 0; i < count; ++i)
        if (std::abs(static_cast<int>(samples[i])) > kLoudThreshold) return 1;
    return 0;
}

// The caller owns the one reference, or receives null when memory runs out.
IMMNotificationClient* CreateMicrophoneNotificationClient() { return new (std::nothrow) CMMNotificationClient(); }

bool IsMicrophoneRestartRequested(IMMNotificationClient* client) {
    return client && static_cast<CMMNotificationClient*>(client)->restartRequested != 0;
}

bool StartMicrophoneThread() {
    if (g_MicrophoneThread) {
        // A timeout means the thread still runs, so no second one is started and false is
        // returned. A thread that ended by itself only has its handle closed.
        if (WaitForSingleObject(g_MicrophoneThread, 0) == WAIT_TIMEOUT) return false;
        CloseHandle(g_MicrophoneThread);
        g_MicrophoneThread = nullptr;
    }
    // Must precede CreateThread, or the new thread could see the old stop request and end at once.
    InterlockedExchange(&g_MicrophoneStop, 0);
    g_MicrophoneThread = CreateThread(nullptr, 0, MicrophoneCaptureThread, nullptr, 0, nullptr);
    return g_MicrophoneThread != nullptr;
}

int StopMicrophoneThread() {
    InterlockedExchange(&g_MicrophoneStop, 1);
    if (!g_MicrophoneThread) return 0;
    // Waits without limit, so it must not be called from the capture thread itself. A hold in
    // progress can delay the return by up to 750 ms.
    WaitForSingleObject(g_MicrophoneThread, INFINITE);
    CloseHandle(g_MicrophoneThread);
    g_MicrophoneThread = nullptr;
    return 1;
}
