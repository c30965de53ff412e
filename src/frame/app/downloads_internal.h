// The update check and the download thread: the pieces tests reach directly.
#pragma once
#include <windows.h>
#include <cstdint>
#include "frame/app/download_sources.h"

#include "frame/app/process.h"
#include "shared/shared.h"

// ---- The one download thread (g_DownloadThread, frame/app/process.h).

// Starts the one download thread (the state then belongs to it) and stores it
// in g_DownloadThread before it runs; false when it could not be started.
bool StartDownloadThread(LPTHREAD_START_ROUTINE routine, void* state);
// A download thread that is about to post its status marks itself, so that
// the status's handler joins it and no other.
void MarkDownloadStatusReported();
// Joins the slot's thread when it has reported its status or ended.
void JoinReportedDownloadThread();
// Called with each new download thread before it is stored and runs (tests).
extern void (*g_DownloadThreadCreated)(HANDLE thread);
// The update check (owner window or none, manual) and the two download kinds.
bool StartUpdateCheck(HWND owner, bool manual);
bool StartZipDownload(void* ignored, int kind, const wchar_t* address, const wchar_t* targetFolder,
                      const wchar_t* filter);
bool StartMsiDownload(void* ignored, int kind, const wchar_t* address);
bool DeleteTempFolder();
// True when the folder exists and holds nothing.
bool FolderIsEmpty(const wchar_t* folder);
// The access list of a folder nobody but SYSTEM and the administrators may
// add to or change, made by a process that may not be elevated: the account
// and the folder's owner may only read and run what it holds, and, where the
// account must remove the folder itself (accountRemoves), the account may
// delete each entry; free with LocalFree.
DWORD MakeSealedFolderRights(bool accountRemoves, PSECURITY_DESCRIPTOR* rights);
// Gives an open file or folder (opened with WRITE_DAC) that sealed list.
DWORD SealEntry(HANDLE entry, bool accountRemoves);
LRESULT EnableUpdateProgress(bool on);

DWORD DownloadFileWinHttp(const wchar_t* address, const wchar_t* file, bool followHashRedirect);
DWORD DownloadFileWinInet(const wchar_t* address, const wchar_t* file);
HRESULT ExtractZip(const wchar_t* zipFile, const wchar_t* filter);
HRESULT CopyStorageTree(IStorage* storage, const wchar_t* folder, const wchar_t* filter);

// ---- The update manifest and versions.
constexpr size_t kManifestCapacity = 1024;
// A line may be as long as a path, MAX_PATH characters; each field keeps
// room for its closing zero beyond that.
constexpr size_t kManifestLineCapacity = MAX_PATH;
struct UpdateManifest {
    wchar_t version[kManifestLineCapacity + 1];
    wchar_t signature[kManifestLineCapacity + 1];   // line 2: base64 of the package's r||s signature
    wchar_t address[kManifestLineCapacity + 1];
};
// Splits the manifest bytes (at most 1024) into its lines; a Win32 or WinINet
// code, 0 when every line is usable. The output is written only on success.
DWORD ParseUpdateManifest(const char* bytes, size_t length, UpdateManifest* out);
DWORD FetchUpdateManifest(UpdateManifest* out);
// 1 newer than own, 0 the same, -1 older, -2 invalid (either side).
int CompareVersionText(const wchar_t* text, const WORD own[4]);
int CompareWithOwnVersion(const wchar_t* text);
int IsInternetConnected();
LSTATUS EnsureTls12Enabled();
// The SecureProtocols default of this Windows version.
DWORD DefaultSecureProtocols();

// UPDATE_CHECK: the stored text's flag and time, and the text to write.
bool ParseUpdateCheckValue(const wchar_t* stored, long long* lastCheck);
bool ComposeUpdateCheckValue(const wchar_t* stored, int enable, bool stamp, long long now, wchar_t out[520]);
bool GetUpdateCheckSetting(long long* lastCheck);
bool SetUpdateCheckSetting(int enable, bool stampNow);

// ---- What a downloaded file must prove.
// The package's ECDSA P-256 signature (base64 r||s over its SHA-256) checked
// with the key; 0 when it holds, TRUST_E_NOSIGNATURE when none is given,
// TRUST_E_BAD_DIGEST when it does not match.
// With a held handle (HoldProgramFile) the check reads through it, so it holds
// for whatever uses that same handle's file next.
DWORD VerifyPackageSignature(const wchar_t* file, const wchar_t* signatureBase64, const uint8_t key[64],
                             HANDLE held = INVALID_HANDLE_VALUE);
DWORD ComputeFileSha256(const wchar_t* file, uint8_t out[32], HANDLE held = INVALID_HANDLE_VALUE);
// An installer's Authenticode signature and its signer against the sources'
// vendor: 0 when both hold.
DWORD VerifyInstallerSigner(const wchar_t* file, const DownloadSources* sources, HANDLE held = INVALID_HANDLE_VALUE);
struct IStorage;
// The zip file as the shell's compressed-folder storage.
HRESULT OpenZipStorage(const wchar_t* zipFile, IStorage** out);
DWORD HresultToError(HRESULT hr);
// The SHA-256 of the file name in the sub-folder folder of a zip file, read
// through the shell's compressed folder.
DWORD HashZipEntry(const wchar_t* zipFile, const wchar_t* folder, const wchar_t* name, uint8_t out[32]);
// Test seam: called with the update's installer once the package is unpacked,
// before the installer is checked (null in the program).
extern void (*g_UpdateUnpackedHook)(const wchar_t* installer);
// Test seam: called with the folder of the update installer's copy as soon as
// it is made (with its sealed list), before the copy is put in it and the
// folder above is sealed (null in the program).
extern void (*g_InstallerCopyFolderMadeHook)(const wchar_t* folder);
// Test seam: makes the update installer copy's folder and the copy, each with
// the access list it has from its making (CreateChildItself in the program;
// Wine keeps no list a file is made with).
extern DWORD (*g_MakeInstallerCopyEntry)(HANDLE folder, const wchar_t* name, bool isFolder,
                                         PSECURITY_DESCRIPTOR rights, DWORD access, HANDLE* out);
// A zip entry's name is one plain name: no "..", no separator, no drive.
bool IsPlainEntryName(const wchar_t* name);

// ---- What follows a finished speech download.
struct SpeechProbes {
    bool (*isVoskLibraryInstalled)(bool x86);
    int (*findSpeechPlatformRuntime)(bool x86);
    bool (*isSpeechLanguageSupported)(LANGID language);
    LANGID (*getRecognizerLanguage)();
    bool (*isVoskLibraryDownloadable)(bool x86);
};
struct DownloadFollowUp {
    bool restartRecognition;
    int nextKind;      // the download to start next, 0 none
    UINT messageId;    // the string shown at the end, 0 none (kVoskLibraryNoticeId: where the
                       // library goes, since it is not downloaded)
};
// The step after a successful download of the kind; the restart is asked only
// when the recognition settings allow it.
DownloadFollowUp DecideDownloadFollowUp(int kind, LANGID uiLanguage, uint32_t inputMethod, bool speechOn,
                                        int voskMode, const SpeechProbes& probes);
// The probes OnDownloadFinished uses; tests swap them for fakes.
extern SpeechProbes g_SpeechProbes;
// The first visible dialog of this process owned by the settings sheet (the
// voice-command dialog while it is open), or null.
HWND FindSheetChildDialog();
// A file for a transfer that deletes itself on close unless kept.
HANDLE CreateDownloadFile(const wchar_t* file);
// A free name for a download in the temp folder (and for the folder it
// unpacks into); the file itself is made by the download.
bool NameDownloadFile(const wchar_t* folder, wchar_t file[MAX_PATH]);
// The temp folder while a download works in it: elevated, held against
// rename and replacement; at the end released and removed when empty.
class HeldTempFolder {
public:
    HeldTempFolder() = default;
    HeldTempFolder(const HeldTempFolder&) = delete;
    HeldTempFolder& operator=(const HeldTempFolder&) = delete;
    ~HeldTempFolder() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    DWORD Hold(const wchar_t* folder);
    void ReleaseAndTidy();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    wchar_t path_[MAX_PATH] = L"";
};
void CloseDownloadFile(HANDLE handle, bool keep);
