// Voice commands and speech output.
#pragma once
#include <windows.h>
#include <cstdint>
#include "actions/actions.h"

extern bool g_SpeechRecognition;

// One voice command: a spoken phrase bound to a click type (0..9, -2 the
// current click), keys (-3), a controller output (-4) or a program command (-5).
struct VoiceCommand {
    wchar_t phrase[65];          // empty: a free record
    int32_t action;
    KeyCombo keys;
    VirtualPadOutput padOutput;
    uint8_t repeatCount;
    uint8_t releaseAfter;        // 0 at once, 1..254 tenths, 255 until spoken again
    uint8_t held;                // run time only
};
constexpr int kVoiceCommandCount = 100;
// The first null pointer ends the table.
extern VoiceCommand* g_VoiceCommands[kVoiceCommandCount];

HRESULT StartSpeechRecognition();
// The start-up thread's start, which may come late: only while voice commands
// and the microphone trigger are on, checked within the start's turn; S_FALSE
// when they are off.
HRESULT StartSpeechRecognitionIfOn();
// True once recognition has stopped; false when the stop failed or, asked
// while this thread's own start or stop waits for its turn, it only comes
// after that one.
bool StopSpeechRecognition();
// The voice-command dialog (templates 140/142), run modally by the Input page.
INT_PTR CALLBACK VoiceCommandsDlgProc(HWND, UINT, WPARAM, LPARAM);
bool ReleaseSpeechVoice();
void FreeVoiceCommands();

// Voice click commands, as the pointer engine's microphone trigger reads them.
bool WasVoiceClickRecent();
void ReleaseVoiceCommands(int index);
// The pointer engine's release of every held command on each pass while
// paused: a command whose turn another holder has (a send that may take tens
// of milliseconds) is left for a later pass, so the engine never waits.
void ReleaseVoiceCommandsIfFree();
// Voice commands of section SP_RECO: the number with a phrase, or -1.
int LoadVoiceCommands(const wchar_t* settingsPath);
void SaveVoiceCommands(const wchar_t* settingsPath);
bool IsEdgeInstalled();

// Program commands stored as a KeyCombo {0x10000, letter, key2} (the letter
// names the command); decoded into a slot {type = the command, flags 0x10000,
// vk = the letter}. A vertical main window turns the Up and Down letters into
// the sideways moves.
bool BuiltinCommandToStringId(const KeyCombo* command, ShortcutSlot* out);
bool StringIdToBuiltinCommand(int id, ShortcutSlot* out);
// Frames the row of a recognised command in the open voice-command dialog.
bool HighlightRecognizedCommand(int index);

// The timing of voice command index 0..99: repeat count, release time and
// whether it is held now; false when no such command exists.
bool GetVoiceCommandTiming(int index, int* repeat, int* releaseTime, bool* held);
bool ExecuteVoiceCommand(int index);
// The pending voice click's action, then cleared; -1 when none.
int TakeVoiceClickCommand();
// Speaks the text asynchronously, cutting off what is being spoken.
HRESULT SpeakText(const wchar_t* text);
// Recognition follows a change of the audio input devices.
void UpdateSpeechAudioInput();

// ---- Speech runtime and model installation.
// The working copy of the voice commands; its first entry is set while the
// voice-command dialog is open.
extern VoiceCommand* g_VoiceCommandsEditCopy[kVoiceCommandCount];
// The language the phrases are spoken in.
LANGID GetRecognizerLanguage();
bool IsSpeechLanguageSupported(LANGID language);
// 110, 102, 101 or 100 for the installed runtime of that bitness; 0 none.
int FindSpeechPlatformRuntime(bool x86);
bool DownloadSpeechPlatformRuntime(bool x86);
bool DownloadSpeechLanguagePack();
// %ProgramData%\Tavimo\x64 (or x86)\libvosk.dll: 0, 2 when no path results,
// 22 (EINVAL, as the C runtime's checked string functions say it) for a null
// buffer.
DWORD GetVoskLibraryPath(wchar_t path[MAX_PATH], bool x86);
bool IsVoskLibraryInstalled(bool x86);
// 0 no model of the UI language installed, 1 older, 2 the expected version,
// 3 newer; the best model's folder goes to path.
int FindVoskModel(wchar_t* path, unsigned capacity);
bool DownloadVoskLibrary(bool x86);
bool DownloadVoskModel();
// Whether the Vosk library of that bitness may be downloaded: a release is
// pinned to its digest. Without one the library is never fetched (it would be
// refused); an administrator places it where GetVoskLibraryPath names.
bool IsVoskLibraryDownloadable(bool x86);
// The string id of that notice (the 64-bit library's folder follows it), and
// the notice itself in a box owned by owner.
constexpr UINT kVoskLibraryNoticeId = 688;
// Its text when the library is there but others may change it, and when it is
// there but could not be checked (the system's reason follows).
constexpr UINT kVoskLibraryRefusedNoticeId = 689;
constexpr UINT kVoskLibraryUncheckedNoticeId = 690;
bool FormatVoskLibraryNotice(wchar_t* out, size_t count);
void ShowVoskLibraryNotice(HWND owner);
// The network watch of the online voices: the supervisor registers the
// IP-interface change callback (row and type taken as a pointer and an integer).
extern HANDLE g_NetworkChangeHandle;
void WINAPI OnNetworkInterfaceChange(void* context, void* row, int notificationType);
DWORD StopNetworkChangeWatch();

// ---- Speech output: installed voices and the online voices of the hidden
// Edge page (1 online, 0 offline, -1 before the first network notification).
struct ISpVoice;
struct IUIAutomation;
struct IUIAutomationTreeWalker;
struct IUIAutomationElement;
extern volatile int32_t g_InternetState;
// Speaks the product name and description with the chosen voice.
void SpeakVoiceTest();
// With ids null the number of usable installed voices; else up to capacity
// token ids copied, and their number.
int EnumerateVoices(wchar_t** ids, int capacity, int idLength);
HRESULT GetVoiceDisplayName(const wchar_t* tokenId, wchar_t name[MAX_PATH]);
HRESULT GetDefaultVoiceName(wchar_t name[MAX_PATH]);
HRESULT SetVoiceById(ISpVoice* voice, const wchar_t* tokenId);
// Selects the voice named g_Voice (else the default, else the first, whose
// name then goes to g_Voice).
HRESULT SelectSavedVoice();
// The string id of the character's spoken name, or 0.
int PunctuationNameId(wchar_t ch);
HRESULT StartEdgeSpeechPage(bool launch);
HWND FindEdgeSpeechWindow();
IUIAutomationElement* FindEdgeVoiceElement(IUIAutomation* automation, IUIAutomationTreeWalker* walker,
                                           IUIAutomationElement* root);
bool CloseEdgeSpeechPage();
int ListEdgeVoices(wchar_t** names, int capacity, int nameLength, bool restart);
HRESULT SelectEdgeVoice(const wchar_t* name, bool restart);
HRESULT SpeakViaEdge(const wchar_t* text, bool restart);
