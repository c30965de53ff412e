// The click sound's pieces that the tests reach: the WinMM calls it makes
// (replaceable, so a test can see every command, its string and its thread)
// and the choice of the play mode.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <cstdint>

struct SoundCalls {
    BOOL (*playSound)(const wchar_t* path, HMODULE module, DWORD flags);
    MCIERROR (*mciSendString)(const wchar_t* command, wchar_t* answer, UINT answerLength, HWND callback);
    UINT_PTR (*setTimer)(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc);
    BOOL (*killTimer)(HWND window, UINT_PTR id);
};
extern SoundCalls g_SoundCalls;

extern volatile int32_t g_ClickSoundDuration;   // ms from the WAVE header, 0 unknown
extern HANDLE volatile g_ClickSoundEvent;   // made once, never closed
extern HANDLE g_ClickSoundThread;

const UINT_PTR TIMER_CLICK_SOUND_PLAY = 17;
const UINT_PTR TIMER_CLICK_SOUND_CLOSE = 18;

enum ClickSoundMode {
    SOUND_PLAY_SOUND,    // 1..99 ms: PlaySoundW, synchronous
    SOUND_MCI_WHOLE,     // 100..5000 ms: MCI, the whole sound
    SOUND_MCI_CAPPED,    // unknown or longer: MCI, the first 5000 ms
};
ClickSoundMode ClickSoundModeFor(int duration);

// The path as it is opened: environment variables expanded, blanks and
// surrounding quotes removed. False when nothing is left or it cannot be
// put in an MCI command (a quote inside would end the quoted file name).
bool CleanClickSoundPath(const wchar_t* path, wchar_t out[MAX_PATH]);

void CALLBACK ClickSoundTimerProc(HWND window, UINT message, UINT_PTR id, DWORD tick);
