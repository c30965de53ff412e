// The click sound: its length read once from the WAVE header decides how it
// plays. Very short sounds go through PlaySoundW, others through one MCI
// device (alias MEDIAFILE) that a player thread keeps open, so that a click
// only signals an event.
#include "pointer/click_sound_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <cwchar>
#include <cwctype>

namespace {

// Turns the configured sound file into an audible click by one of three routes, chosen from its
// length in milliseconds. ReadWaveDuration leaves that length in g_ClickSoundDuration, and the
// player thread picks its route from it once, so the measurement has to come before
// StartClickSoundThread. PlayClickSound signals the player when there is one, and otherwise plays
// by itself or through a timer on the main window. StopClickSoundThread ends the player by
// lowering g_ClickSound and signalling the same event a click uses. The playing and timer calls go
// through the g_SoundCalls table.
BOOL PlaySoundCall(const wchar_t* path, HMODULE module, DWORD flags) { return PlaySoundW(path, module, flags); }
MCIERROR MciCall(const wchar_t* command, wchar_t* answer, UINT length, HWND callback) {
    return mciSendStringW(command, answer, length, callback);
}

DWORD g_ClickSoundThreadId = 0;

bool Mci(const wchar_t* command) { return g_SoundCalls.mciSendString(command, nullptr, 0, nullptr) == 0; }

void CloseDevice() { Mci(L"close MEDIAFILE"); }

bool OpenDevice(const wchar_t* path) {
    wchar_t command[MAX_PATH + 32];
    // The fixed words take 23 characters, so a path of 259 makes 282 plus the terminator, within
    // the 292 available. swprintf answers a command that does not fit with a negative value.
    if (swprintf(command, MAX_PATH + 32, L"open \"%ls\" alias MEDIAFILE", path) < 0) return false;
    return Mci(command);
}

bool PlayShort(const wchar_t* path) {
    return g_SoundCalls.playSound(path, nullptr, SND_FILENAME | SND_NODEFAULT) != FALSE;
}

void TrimSpaces(wchar_t* text) {
    size_t start = 0, end = wcslen(text);
    while (start < end && iswspace(text[start])) ++start;
    while (end > start && iswspace(text[end - 1])) --end;
    // Source and target overlap, hence a move and not a copy. For a text of blanks alone start has
    // reached end, and the result is empty.
    wmemmove(text, text + start, end - start);
    text[end - start] = 0;
}

// The player's wake-up event, made once and kept for the process's life: a
// click takes the handle and signals it from any thread, without a lock, and
// may do so while a stop ends the player; a handle closed meanwhile could by
// then name another object.
HANDLE ClickSoundEvent() {
    if (!g_ClickSoundEvent) {
        // Manual reset: the signal stays up until the player lowers it, so clicks that arrive
        // before that reset merge into the one being played.
        HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Two threads may both find no event. The exchange lets one handle in and the loser closes
        // its own, so both return the same event.
        if (made && InterlockedCompareExchangePointer(&g_ClickSoundEvent, made, nullptr) != nullptr) CloseHandle(made);
    }
    return g_ClickSoundEvent;
}

// Path and mode are taken once at the start, so a changed setting or a new measurement reaches the
// player only through a stop and another start.
DWORD WINAPI ClickSoundThread(void*) {
    wchar_t path[MAX_PATH];
    if (!CleanClickSoundPath(g_ClickSoundPath, path)) path[0] = 0;
    const int d = g_ClickSoundDuration;
    const ClickSoundMode mode = ClickSoundModeFor(d);
    if (mode != SOUND_PLAY_SOUND) {
        // An alias still in use would make the open fail. Opening, playing and closing all happen
        // on this thread, because an MCI device belongs to the thread that opened it.
        CloseDevice();
        OpenDevice(path);
    }
    while (!g_QuitFlag && g_ClickSound) {
        if (!ClickSoundEvent()) {
            // Without an event the loop retries about once a second, but looks at the flags every
            // 100 ms so that a stop does not wait long for the join.
            for (int i = 0; i < 10 && !g_QuitFlag && g_ClickSound; ++i) Sleep(100);
            continue;
        }
        if (WaitForSingleObject(g_ClickSoundEvent, INFINITE) != WAIT_OBJECT_0) continue;
        // A stop wakes the player with the same event as a click; only the flags tell the two
        // apart.
        if (g_QuitFlag || !g_ClickSound) break;
        switch (mode) {
        case SOUND_PLAY_SOUND: PlayShort(path); break;
        // The device stays open between clicks and stands where the last play ended, so each play
        // has to go back to 0.
        case SOUND_MCI_WHOLE: Mci(L"play MEDIAFILE from 0"); break;
        case SOUND_MCI_CAPPED: Mci(L"play MEDIAFILE from 0 to 5000"); break;
        }
        ResetEvent(g_ClickSoundEvent);
    }
    if (mode != SOUND_PLAY_SOUND) CloseDevice();
    return 0;
}

}  // namespace

SoundCalls g_SoundCalls = {PlaySoundCall, MciCall, SetTimer, KillTimer};
volatile int32_t g_ClickSoundDuration = 0;
HANDLE volatile g_ClickSoundEvent = nullptr;
HANDLE g_ClickSoundThread = nullptr;

ClickSoundMode ClickSoundModeFor(int duration) {
    if (duration >= 1 && duration <= 99) return SOUND_PLAY_SOUND;
    if (duration >= 100 && duration <= 5000) return SOUND_MCI_WHOLE;
    return SOUND_MCI_CAPPED;
}

bool CleanClickSoundPath(const wchar_t* path, wchar_t out[MAX_PATH]) {
    wchar_t expanded[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(path ? path : L"", expanded, MAX_PATH);
    // On success the count includes the terminator; a count above MAX_PATH means that the buffer
    // was too small and its content is not usable.
    if (n == 0 || n > MAX_PATH) return false;
    TrimSpaces(expanded);
    size_t length = wcslen(expanded);
    if (length >= 2 && expanded[0] == L'"' && expanded[length - 1] == L'"') {
        expanded[length - 1] = 0;
        // The length - 1 characters moved include the new terminator: a quoted text of five
        // characters keeps its inner three and the zero.
        wmemmove(expanded, expanded + 1, length - 1);
        TrimSpaces(expanded);
    }
    if (!expanded[0] || wcschr(expanded, L'"')) return false;
    wcscpy_s(out, MAX_PATH, expanded);
    return true;
}

// A file that cannot be opened switches the sound off through g_ClickSound. One that opens but is
// not a PCM WAVE also returns false, yet leaves the sound on with length 0, which selects the
// capped mode.
bool ReadWaveDuration() {
    g_ClickSoundDuration = 0;
    wchar_t path[MAX_PATH];
    HMMIO file = CleanClickSoundPath(g_ClickSoundPath, path) ? mmioOpenW(path, nullptr, MMIO_READ) : nullptr;
    if (!file) {
        g_ClickSound = 0;
        return false;
    }
    MMCKINFO riff = {};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk = {};
    // The fields up to the extra-size word; PCM needs the first 16.
    struct {
        WORD formatTag, channels;
        DWORD samplesPerSecond, averageBytesPerSecond;
        WORD blockAlign, bitsPerSample, extraSize;
    } format = {};
    static_assert(sizeof(format) >= 18, "the format record holds 18 bytes");
    bool ok = mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR;
    if (ok) {
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        ok = mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && chunk.cksize >= 16;
    }
    if (ok) {
        LONG want = chunk.cksize < 18 ? static_cast<LONG>(chunk.cksize) : 18;
        ok = mmioRead(file, reinterpret_cast<HPSTR>(&format), want) == want && format.formatTag == WAVE_FORMAT_PCM;
    }
    // Leaves the format chunk, so that the search for the data chunk starts at the next chunk and
    // not inside this one.
    if (ok) ok = mmioAscend(file, &chunk, 0) == MMSYSERR_NOERROR;
    MMCKINFO data = {};
    if (ok) {
        data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        ok = mmioDescend(file, &data, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR;
    }
    mmioClose(file, 0);
    if (!ok) return false;
    if (format.averageBytesPerSecond) {
        // Example: 88200 bytes at 176400 bytes per second give 500 ms. The product needs 64 bits,
        // as 32 would overflow from about 4.3 million bytes on.
        unsigned long long ms = static_cast<unsigned long long>(data.cksize) * 1000ull / format.averageBytesPerSecond;
        g_ClickSoundDuration = ms > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(ms);
    }
    return true;
}

void StartClickSoundThread() {
    if (g_ClickSoundThread) return;
    // Made before the thread, so that a stop right after the start finds
    // an event to wake the player with; the signal of an earlier stop, or of
    // a click meanwhile, plays nothing.
    HANDLE event = ClickSoundEvent();
    if (event) ResetEvent(event);
    g_ClickSoundThread = CreateThread(nullptr, 0, ClickSoundThread, nullptr, 0, &g_ClickSoundThreadId);
}

bool StopClickSoundThread() {
    if (!g_ClickSoundThread) return false;
    const uint8_t wasOn = g_ClickSound;
    // The player cannot wait for its own end; the join below would never return.
    if (GetCurrentThreadId() == g_ClickSoundThreadId) return false;
    // Lowered before the signal, so that the woken player finds it at 0 and leaves its loop. The
    // former value returns after the join, so a stop does not change the setting.
    g_ClickSound = 0;
    if (g_ClickSoundEvent) SetEvent(g_ClickSoundEvent);
    const bool joined = WaitForSingleObject(g_ClickSoundThread, INFINITE) == WAIT_OBJECT_0;
    if (joined) {
        CloseHandle(g_ClickSoundThread);
        // Cleared only after a successful join, since StartClickSoundThread takes a null handle as
        // leave to create another player.
        g_ClickSoundThread = nullptr;
        g_ClickSoundThreadId = 0;
    }
    g_ClickSound = wasOn;
    return joined;
}

int PlayClickSound() {
    if (!g_ClickSoundPath[0]) return 0;
    HANDLE event = g_ClickSoundEvent;
    if (g_ClickSoundThread && event) return SetEvent(event) ? 1 : 0;
    wchar_t path[MAX_PATH];
    if (!CleanClickSoundPath(g_ClickSoundPath, path)) return 0;
    switch (ClickSoundModeFor(g_ClickSoundDuration)) {
    case SOUND_PLAY_SOUND: return PlayShort(path) ? 1 : 0;
    case SOUND_MCI_WHOLE:
        CloseDevice();
        OpenDevice(path);
        return Mci(L"play MEDIAFILE") ? 1 : 0;
    case SOUND_MCI_CAPPED:
        // Played and closed on the main window's thread, which opened it.
        return g_MainWindow && g_SoundCalls.setTimer(g_MainWindow, TIMER_CLICK_SOUND_PLAY, 10, ClickSoundTimerProc) ? 1 : 0;
    }
    return 0;
}

// Serves both timers. Each tick ends its timer, which would otherwise repeat, and closes the
// device; the play timer then opens it again and arms the close timer, whose 5000 ms cap the
// sound.
void CALLBACK ClickSoundTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
    g_SoundCalls.killTimer(window, id);
    CloseDevice();
    if (id != TIMER_CLICK_SOUND_PLAY) return;
    wchar_t path[MAX_PATH];
    if (!CleanClickSoundPath(g_ClickSoundPath, path)) return;
    OpenDevice(path);
    Mci(L"play MEDIAFILE");
    // Setting a running timer again restarts it, so after a second click the five seconds count
    // from that click.
    g_SoundCalls.setTimer(window, TIMER_CLICK_SOUND_CLOSE, 5000, ClickSoundTimerProc);
}

int StopClickSound(HWND caller) {
    StopClickSoundThread();
    const ClickSoundMode mode = ClickSoundModeFor(g_ClickSoundDuration);
    if (mode == SOUND_PLAY_SOUND) return 0;
    // The capped device was opened on the main window's thread, so a call for another window
    // leaves the close to a timer there and returns 1 without waiting for it.
    if (mode == SOUND_MCI_CAPPED && caller != g_MainWindow) {
        if (g_MainWindow) g_SoundCalls.setTimer(g_MainWindow, TIMER_CLICK_SOUND_CLOSE, 10, ClickSoundTimerProc);
        return 1;
    }
    return Mci(L"close MEDIAFILE") ? 1 : 0;
}
