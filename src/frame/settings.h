// The settings store: the settings files, profiles, the machine-wide mirror and
// the process-wide settings values.
#pragma once
#include <windows.h>
#include <cstdint>

extern wchar_t g_SettingsPath[MAX_PATH];   // the current settings file

// Settings values that start-up itself reads.
extern bool g_RunAsAdmin;          // RUN_AS_ADMIN
extern uint32_t g_PauseFlags;      // why the program is paused
extern uint32_t g_PauseWhen;       // PAUSE_WHEN

int LoadSettings(bool fromMirror);
int SaveSettings(bool mirror, bool endSession);
void ResolveSettingsPath();
bool GetSettingsFilePath(bool mirror, int profile, bool create, wchar_t out[MAX_PATH]);
bool GetSettingsFilePathCreate(bool mirror, bool create, wchar_t out[MAX_PATH]);
BOOL WriteIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                            const wchar_t* file);
// Formats into a 520-character value buffer; the count written or -1.
int FormatValueString(wchar_t out[520], const wchar_t* format, ...);

// One entry of a whole-section rewrite; the caller owns both texts.
struct IniEntry {
    const wchar_t* key;
    const wchar_t* value;
};
// Replaces one whole section of a settings file through a temporary copy: the
// other sections stay as they are. Returns a Win32 error code (0 = done).
DWORD RewriteIniSection(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count);

// Makes sure a settings or request file exists and begins with the UTF-16
// byte-order mark, as every writer needs before its first write. Content in
// another encoding is converted in place; when that encoding can only be
// guessed, a byte-exact copy is kept first and its path given in backupOut
// (empty otherwise). grantUsers gives a newly made file the Users access
// entry. Returns a Win32 code (0 = ready); on failure the file is untouched.
DWORD PrepareIniFile(const wchar_t* file, bool grantUsers, wchar_t backupOut[MAX_PATH]);

// Profiles.
int RequestProfileSwitch(int profile);
bool IsElevatedTwinRunning();

// The supervisor thread's body.
void RunSupervisor();

// Update and download thread.
void JoinDownloadThread();
