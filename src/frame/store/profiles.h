// Profiles: the rules on names, numbers and order (free of system calls, so
// that tests can walk their tables), for the frame and the Profile page.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr int kProfileNameLength = 64;   // characters of a display name

// A directory entry is a profile file: tq.ini, or tq_N.ini with N of 1 to 9
// digits without a leading zero; never a hidden, system or folder entry.
bool IsProfileFileName(const WIN32_FIND_DATAW& entry);
// N of a profile file name (0 for tq.ini), -1 when the name is not one.
int ProfileNumberOfName(const wchar_t* name);

// One row of a profile list as the rules see it.
struct ProfileRow {
    int profile;
    const wchar_t* displayName;
};
// Trims blanks, U+00A0 and U+3000 from both ends, in place.
void TrimProfileName(wchar_t* name);
// A row with this display name exists (without regard to case).
bool IsProfileNameTaken(const ProfileRow* rows, int count, const wchar_t* name);
// The number of a new profile: the smallest from 1 that no row carries and
// whose file does not exist (a hidden or system tq_N.ini is never reused);
// -1 when none is free.
int NewProfileNumber(const ProfileRow* rows, int count, bool (*fileExists)(int profile, void* context),
                     void* context);
// Makes name (kProfileNameLength + 1 characters) unique among the rows:
// empty becomes defaultName, a taken name gets " (2)", " (3)", ... (kept
// after the copy suffix, cut to the length limit).
void MakeProfileNameUnique(const ProfileRow* rows, int count, wchar_t* name, const wchar_t* defaultName,
                           const wchar_t* copySuffix);
// The name of a copy: the display name, a blank and the suffix, the name cut
// so that the suffix stays within the length limit.
void MakeCopyName(const wchar_t* displayName, const wchar_t* copySuffix, wchar_t* out /* [65] */);
// Order of the profile list: the default profile first, then the texts as
// Explorer orders file names, then the numbers.
int CompareProfileRows(int profileA, const wchar_t* textA, int profileB, const wchar_t* textB);
// A row's text: the name and, when a hot key is set, "(hot key)" after a
// blank (none for Simplified Chinese and Korean) and, right to left, U+061C.
void FormatProfileRowText(const wchar_t* name, const wchar_t* hotkeyText, bool rtl, LANGID uiLanguage,
                          wchar_t* out, size_t capacity);

// The start-up side of a profile switch, with what it found out.
struct ProfileSwitchFacts {
    bool haveMainWindow;      // this process already runs its UI
    DWORD mutexResult;        // CreateInstanceMutex's code when not owned
    bool ownsMutex;
    bool runningWindowFound;  // another instance's window answered
    int currentProfile;
    bool profileFileExists;
};
// -1 refused, 0 handed to a running instance (this one ends), 1 switch here
// (PROFILE written), 2 nothing to switch.
int DecideProfileSwitch(int profile, const ProfileSwitchFacts& facts);
