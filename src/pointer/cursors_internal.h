// The system cursors: hiding them behind the transparent cursor, putting the
// user's back, and the edge mirroring's decisions. The calls that change
// system-wide state go through a table the tests replace.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

struct CursorCalls {
    BOOL (*setSystemCursor)(HCURSOR cursor, DWORD id);
    BOOL (*reloadSystemCursors)();   // SystemParametersInfoW(SPI_SETCURSORS)
    // The console user's SID as text, from the session's token; false when
    // there is no such user or no right to ask.
    bool (*consoleUserSid)(wchar_t* out, size_t capacity);
    // The console user's token (the caller closes it); false when none.
    bool (*consoleUserToken)(HANDLE* token);
};
extern CursorCalls g_CursorCalls;

// The user's cursor files are that user's: in a secure-desktop instance they
// are read, written and deleted as the console user, and only when the
// mirror names that user (else not at all). In a normal instance it does
// nothing and allows. Scopes may nest; only the outermost impersonates.
class ConsoleUserScope {
public:
    ConsoleUserScope();
    ~ConsoleUserScope();
    ConsoleUserScope(const ConsoleUserScope&) = delete;
    ConsoleUserScope& operator=(const ConsoleUserScope&) = delete;
    bool allowed() const { return allowed_; }
    HANDLE token() const { return token_; }   // null in a normal instance

private:
    bool allowed_ = false;
    bool impersonating_ = false;
    bool counted_ = false;
    HANDLE token_ = nullptr;
};

// Hiding, restoring and mirroring change the same system cursors from the UI
// thread, the supervisor and the calibration threads: each change runs
// inside this scope, so that they follow one another whole. Scopes nest on
// one thread (mirroring reloads the scheme inside its change).
class SystemCursorScope {
public:
    SystemCursorScope();
    ~SystemCursorScope();
    SystemCursorScope(const SystemCursorScope&) = delete;
    SystemCursorScope& operator=(const SystemCursorScope&) = delete;
};

// -1 hidden behind the transparent cursor, 0 the user's, 1..3 mirrored
// (1 horizontally, 2 vertically, 3 both).
extern volatile int32_t g_CursorMirrorState;
// The interactive user's SID as the settings mirror names it; a secure-desktop
// instance trusts it only when it is the console user's.
extern wchar_t g_SettingsMirrorSid[184];

// Set by EndSystemCursorHiding, cleared by BeginSystemCursorHiding.
extern volatile bool g_SystemCursorHidingEnded;

const int kTransparentCursorId = 154;
extern const DWORD kHiddenCursorIds[16];

bool IsCursorInvisible(HICON cursor);
bool GetCursorsRegistryKey(wchar_t subKey[260], HKEY* root);
bool ReapplyHiddenCursor(DWORD id);
// 0 found, 2 not found, 22 bad arguments.
int GetDefaultCursorFile(const wchar_t* valueName, wchar_t out[260]);
// The mirror state the point needs: distances to the right and bottom edges,
// the cursor size and the current state.
int WantedMirrorState(int toRight, int toBottom, int cursorWidth, int cursorHeight, int state);

// Mirrors 32-bit pixels: type 1 horizontally, 2 vertically, 3 both, other
// types copy. With stackedMasks (a monochrome cursor: AND mask above the XOR
// mask) a vertical flip turns each half within itself.
void MirrorPixels(const uint32_t* in, uint32_t* out, int width, int height, int type, bool stackedMasks);
HBITMAP MirrorBitmap(HBITMAP bitmap, int type);
// The scheme route: points the user's scheme value at the mirrored copy of
// its Ease of Access file (type 0: back at the file); false when the value is
// no Ease of Access file, and the caller mirrors in memory.
bool ApplyMirroredCursor(const wchar_t* name, DWORD id, int type);
// A mirrored monochrome cursor drawn from a cursor without bitmaps of its own.
HCURSOR MirrorMaskCursor(HICON cursor, bool icon, DWORD hotspotX, DWORD hotspotY, int w, int h, int type);
// The current cursor's resource id, 0 when the pointer is not showing.
WORD ShownCursorIdNow();
// Writes a scheme value (REG_EXPAND_SZ) in the user's scheme key.
bool SetCursorSchemeValue(const wchar_t* name, const wchar_t* path);

// ---- Mirrored cursor files.
// The copy of a source cursor file for a mirror type (1..4) in the cursor
// folder: 0, or 22 for missing or identical buffers.
int GetMirroredCursorPath(const wchar_t* source, wchar_t out[260], int type);
// The mirrored copy of a cursor file held in memory; false (out untouched)
// when the file is not a cursor file this writer understands or any entry
// lies outside it.
bool BuildMirroredCursor(const uint8_t* file, size_t size, int type, std::vector<uint8_t>* out);
// Writes the copy; on any failure no target file is left.
bool WriteMirroredCursorFile(const wchar_t* source, const wchar_t* target, int type);
// The folder of the copies (created when missing); tests point it elsewhere.
extern bool (*g_GetCursorFolder)(wchar_t out[260]);

// ---- The cursor-scheme watcher.
int GetEaseOfAccessCursorPath(const wchar_t* copy, wchar_t out[260]);
bool IsEaseOfAccessFile(const wchar_t* path);     // ends "_eoa.cur"
bool IsOwnEaseOfAccessCopy(const wchar_t* path);  // ends "_eoa_tq" + 1..4 + ".cur"
// The user's scheme value for a cursor, expanded; empty for a Windows default.
void ReadCursorSchemeValue(const wchar_t* name, wchar_t out[MAX_PATH]);
bool CreateMirroredCursorFiles();
bool DeleteMirroredCursorFiles();
// The regeneration the watcher runs on a scheme change; tests replace it.
extern bool (*g_RegenerateCursorFiles)();
// Set while the watcher rewrites the copies: the edge mirroring holds off
// (the user's FLIP_POINTER switch is never touched by the watcher).
extern volatile bool g_RegeneratingCursorFiles;
// The watcher's registry notification calls. Windows signals the event of a
// notification still pending when its key is closed; Wine 8 does not, so the
// tests put in a close that does.
struct KeyWatchCalls {
    LSTATUS (*notify)(HKEY key, HANDLE event);   // value and name changes of this key only
    LSTATUS (*close)(HKEY key);
};
extern KeyWatchCalls g_KeyWatchCalls;
// The waits for a change the watcher has begun (tests see it sleep).
extern volatile LONG g_CursorWatcherWaits;

struct RegenerationInputs {
    bool typeOneCopyExists;
    bool oldWasOwnEaseOfAccessCopy;
    bool oldWasEaseOfAccessFile;
    bool newIsEaseOfAccessFile;
    bool sourceTimeChanged;
    bool sizeDiffers;        // the new value's file against its own type-1 copy (none: differs)
    bool sourceNewer;        // the new value's file written after its own type-1 copy
};
bool ShouldRegenerateCursorFiles(const RegenerationInputs& in);
