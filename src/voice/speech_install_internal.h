// The speech installation's tables and addresses, for tests.
#pragma once
#include <windows.h>
#include "voice/voice.h"

const wchar_t* VoskModelName(LANGID language);
// The Speech Platform language pack's locale for the UI language; 0 none.
LCID SpeechLanguagePackLocale(LANGID language, bool runtime100);
int ChooseSpeechRuntimeVersion(int installedRequested, int installedOther, bool windows8);
bool ComposeSpeechRuntimeAddress(int version, bool x86, wchar_t out[MAX_PATH]);
bool ComposeLanguagePackAddress(int version, const wchar_t* localeName, wchar_t out[MAX_PATH]);
bool ComposeVoskLibraryAddress(bool x86, wchar_t out[MAX_PATH], wchar_t filter[MAX_PATH]);
bool ComposeVoskModelAddress(const wchar_t* model, wchar_t out[MAX_PATH]);
// The search pattern of a model name and its expected version.
bool MakeVoskModelPattern(const wchar_t* name, wchar_t pattern[MAX_PATH], double* expected);
// Gives the library folder its access: administrators, SYSTEM and, in an
// unelevated run, the current user may change it; users may read it. An
// elevated run also makes Administrators its owner.
DWORD SecureVoskLibraryFolder(const wchar_t* folder);
// The owner and rights that gives (unelevated, the owner is the user who made
// the folder); free with LocalFree.
DWORD MakeVoskLibraryFolderRights(bool elevated, PSECURITY_DESCRIPTOR* rights);
// Makes the folder with those rights, or gives them to the folder that is
// there (never through a link in its place).
DWORD MakeSecuredSpeechFolder(const wchar_t* folder);
// %ProgramData%\Tavimo\vosk: where an elevated program keeps its models.
bool GetMachineVoskModelFolder(wchar_t path[MAX_PATH]);
// Opens the folder itself (no link there or on the way), held against
// rename, with read-control and the access asked; INVALID_HANDLE_VALUE with
// the last error set when it can't be or is no such folder.
HANDLE HoldSpeechFolder(const wchar_t* folder, DWORD access);
// The folder, held that way, passes the Vosk library's trust check; *held
// (when asked) keeps it held.
bool IsTrustedSpeechFolder(const wchar_t* folder, HANDLE* held);
