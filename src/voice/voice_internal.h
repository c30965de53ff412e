// What the voice tests reach beyond voice.h: the table's text forms, the
// matcher and the executor's decisions as pure functions.
#pragma once
#include "voice/voice.h"
#include <string>
#include <vector>

// ---- The table and its settings section ---------------------------------------

// The working copy of the voice-command dialog; its first entry is non-null
// exactly while that dialog is open.
extern VoiceCommand* g_VoiceCommandsEditCopy[kVoiceCommandCount];

// A cleared record: all zero, action -2 (the default click).
void ClearVoiceCommand(VoiceCommand* command);
// Writes the phrase (at most 64 characters) and zeroes the rest of the field.
void SetVoiceCommandPhrase(VoiceCommand* command, const wchar_t* phrase);
// The record of table index, allocated (cleared) and published when missing;
// null when the allocation fails or index is out of range. Published records
// stay until the process ends: other threads read them without a lock.
VoiceCommand* EnsureVoiceCommand(VoiceCommand** table, int index);
// Allocates one record (new, nothrow); tests make it fail.
extern VoiceCommand* (*g_NewVoiceCommand)();
// Frees every record of a table (process end, or the dialog's working copy).
void FreeVoiceCommandTable(VoiceCommand** table);
// Makes table `to` hold the records of `from` up to its first null pointer,
// allocating records as needed and freeing those of `to` past that count;
// false when an allocation failed (the copy then ends at that record). Only
// for tables no other thread reads.
bool CopyVoiceCommandTable(VoiceCommand** to, VoiceCommand* const* from);

// Drops the commands an OK or Apply confirmed that still wait for their
// carry-over, and forgets the thread timer that retries it (a KillTimer from
// a thread other than the one that set it just fails); the end of each run.
void DropConfirmedVoiceCommands();

int CreateDefaultVoiceCommands();
// The default commands that a load made for a profile without a section are
// worded in the UI language until their phrases are first used; this rewords
// them in the recogniser's language then (once; nothing when none are).
void SettleDefaultVoicePhrases();
// The language the default phrases are settled in: the recogniser's (a test
// holds the settling there).
extern LANGID (*g_SettleLanguage)();
// The voice-command list has said, in this run, that the Vosk library it was
// to use is unusable; cleared with the live table at the end of each run.
extern bool g_VoskLibraryNoticeSaid;
// The default records into a table, with the phrases loaded in the given
// language; the buttons' swap is passed in.
int FillDefaultVoiceCommands(VoiceCommand** table, LANGID language, bool swapped);

// The values of section SP_RECO as the private-profile functions hand them
// out (outer quotes removed); null for an absent key.
struct VoiceSectionSource {
    const wchar_t* (*find)(void* context, const wchar_t* key);
    void* context;
};
// The records of the section into the table (cleared first, their actions
// from INPUT_TYPE, then each record's own keys); the number of records that
// got a phrase. touch: touch injection is available.
int ReadVoiceCommandSection(const VoiceSectionSource& source, VoiceCommand** table, bool touch);

// The section's entries in the order they are written.
struct VoiceSectionEntries {
    std::vector<std::wstring> keys;
    std::vector<std::wstring> values;
};
void BuildVoiceCommandSection(VoiceCommand* const* table, bool recognition, int voskMode, VoiceSectionEntries* out);

// Blanks, U+00A0 and U+3000 trimmed from both ends, in place.
void TrimSpeechBlanks(wchar_t* text);

// ---- Execution ----------------------------------------------------------------

// The outputs the executor drives; tests replace them.
struct VoiceOutputs {
    int (*runKeys)(const KeyCombo* keys, bool press, bool release);
    bool (*sendPad)(const VirtualPadOutput* output, bool press, bool release);
    bool (*keysReleased)(const ShortcutSlot* slot);
    bool (*schedule)(ActionTimerKind kind, int index, int ms);
    bool (*cancel)(ActionTimerKind kind, int index);
    bool (*overlap)(const VirtualPadOutput* output, const void* owner);
    bool (*shortcut)(const ShortcutSlot* slot, bool press, bool release);
    void (*pauseButton)();
    LRESULT (*sendToMain)(UINT message, WPARAM wParam, LPARAM lParam);
};
extern VoiceOutputs g_VoiceOutputs;
extern const VoiceOutputs kRealVoiceOutputs;

extern volatile uint64_t g_LastVoiceCommandTick;
extern volatile int32_t g_LastVoiceClickType;
// The tick a click type counts as recent against.
bool IsVoiceClickRecentAt(uint64_t now);

// ---- Matching -----------------------------------------------------------------

// The first record whose phrase the text says (case, width, kana, accents and
// symbols ignored); -1 when none.
int MatchVoiceCommand(const wchar_t* text);
// Whether a matched command may run now. decodedType: the program command's
// type (0 when it does not decode); eyeControl: Windows eye control is on.
bool MayRunVoiceCommand(int action, int decodedType, uint32_t pauseFlags, uint32_t pauseWhen, bool eyeControl);
// A recognised text of one utterance: matched, recorded and run once per
// stream. lastStream is the stream of the last match; the index matched or -1.
int HandleRecognizedText(const wchar_t* text, unsigned long stream, unsigned long* lastStream);

// ---- Vosk -----------------------------------------------------------------------

struct VoskFunctions {
    void* (*model_new)(const char* path);
    void (*model_free)(void* model);
    void* (*recognizer_new)(void* model, float sampleRate);
    void* (*recognizer_new_grm)(void* model, float sampleRate, const char* grammar);
    void (*recognizer_set_max_alternatives)(void* recognizer, int count);
    int (*recognizer_accept_waveform)(void* recognizer, const char* data, int length);
    const char* (*recognizer_final_result)(void* recognizer);
    void (*recognizer_free)(void* recognizer);
    void (*set_log_level)(int level);
};
extern HMODULE g_VoskLibrary;
extern VoskFunctions g_Vosk;
extern void* g_VoskModel;
extern void* g_VoskRecognizer;

// Loads libvosk.dll from the folder and binds the nine functions; false (and
// nothing loaded) when the folder or its DLLs may be changed by other users,
// or a function is missing.
bool LoadVoskLibraryFrom(const wchar_t* folder);
// The checks of that load without the load: ERROR_SUCCESS when it would take
// the folder's libvosk.dll, else why not (ERROR_MOD_NOT_FOUND: not there,
// ERROR_ACCESS_DENIED: others may change the folder or a DLL in it).
DWORD CheckVoskLibraryFolder(const wchar_t* folder);
int UnloadVosk(bool freeLibrary);
bool LoadVoskModel();
bool CreateVoskRecognizer();
// The same for a UI language given.
bool CreateVoskRecognizerFor(LANGID language);
HRESULT ParseVoskResultText(ISequentialStream* audio, wchar_t** text);

// A held Vosk folder or DLL passes that check: for the current user, or for
// nobody but Administrators and SYSTEM when the process runs elevated. Tests
// replace it (Wine gives every file to the user).
extern bool (*g_IsVoskFileTrusted)(HANDLE file);
bool IsVoskFileTrusted(HANDLE file);

// The grammar of the table: a JSON array of the lower-cased phrases and
// "[unk]", in UTF-8; empty when no record has a phrase.
std::string BuildVoskGrammar(VoiceCommand* const* table);
// The text of a final result ("text" : "..."), "[unk]" removed and trimmed;
// false when it holds none.
bool ExtractVoskText(const wchar_t* result, wchar_t* out, size_t count);

// ---- Recognition ---------------------------------------------------------------

// The phrase as the grammar takes it: leading "/" removed and blanks trimmed;
// false when nothing is left.
bool GrammarPhraseText(const wchar_t* phrase, wchar_t* out, size_t count);
// Whether a ";"-separated list of hexadecimal language ids holds the language
// (or, with samePrimary, one of the same primary language).
bool LocaleListMatches(const wchar_t* list, LANGID language, bool samePrimary);
// Waits for a thread to end while answering messages other threads send to
// this one; false when the wait failed.
bool JoinPumpingSentMessages(HANDLE thread);
// The same wait for any object (a mutex taken, even one left abandoned).
bool WaitPumpingSentMessages(HANDLE object);
// While this thread's own start or stop is under way further down its stack
// (a message served while it waits), a stop asked now only comes after it:
// step is then run once that outermost start or stop has ended, outside it
// (a later call replaces an earlier step not yet run), and the result is
// true. False, and nothing kept, when no such start or stop is under way.
bool RunAfterRecognitionTurn(void (*step)());
struct ISpObjectToken;
bool ParseSupportedLocales(ISpObjectToken* token, LANGID language, bool samePrimary);
HRESULT SelectRecognizerToken(ISpObjectToken** out);
