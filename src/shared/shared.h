// Code built into both the main program and the service: the administrator
// test and the access entry that lets every local user use a shared object.
#pragma once
#include <windows.h>

// The process is an enabled member of BUILTIN\Administrators (elevated under
// User Account Control).
bool IsUserAdministrator();

// Adds an entry granting BUILTIN\Users read, write and execute to a file, or to
// a kernel object when the name begins with "Global\". Returns a Win32 code.
DWORD GrantUsersAccess(const wchar_t* objectName);

#include <cstddef>
#include <cstdint>

// ---- The service and what it shares with the program.

extern const wchar_t kServiceName[];          // "Tavimo": the service's name
extern const wchar_t kServiceGazeMapName[];   // "Global\Tavimo SVC Map"

#pragma pack(push, 1)
// One gaze point handed to Windows eye control: written by the program into
// the service's shared memory, forwarded unchanged by the service.
struct ServiceGazeRecord {
    uint64_t timestamp;   // microseconds of the writer's performance counter; 0 = nothing yet
    int32_t x;            // micrometres from the monitor's left edge
    int32_t y;            // micrometres from the monitor's top edge
    uint8_t zero[48];
};
// The monitor the gaze is calibrated for, built from the monitor's EDID.
struct EyeGazeConfiguration {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t serialNumber;
    uint16_t manufactureDate;
    int32_t screenWidth;    // micrometres
    int32_t screenHeight;   // micrometres
};
// What the eye-gaze device is told about the tracker.
struct EyeGazeCapabilities {
    uint8_t trackerQuality;
    int32_t minimumTrackingDistance;   // micrometres
    int32_t optimumTrackingDistance;
    int32_t maximumTrackingDistance;
    int32_t maximumScreenPlaneWidth;
    int32_t maximumScreenPlaneHeight;
};
#pragma pack(pop)
static_assert(sizeof(ServiceGazeRecord) == 64);
static_assert(sizeof(EyeGazeConfiguration) == 18);
static_assert(sizeof(EyeGazeCapabilities) == 21);

// Sizes used when the monitor tells none.
constexpr int32_t kDefaultScreenWidthMicrometres = 575600;
constexpr int32_t kDefaultScreenHeightMicrometres = 323800;

// Decodes the EDID block (at least 128 bytes) into the record; sizes of 0 get
// the defaults. False (record untouched) when the block is too short.
bool DecodeEdid(const uint8_t* edid, size_t size, EyeGazeConfiguration* out);
// The record of the first present monitor with a readable EDID; the defaults
// when there is none.
void ReadMonitorConfiguration(EyeGazeConfiguration* out);

// ---- Tracker device nodes.

enum TrackerDeviceRow : int {
    DEVICE_ROW_EYE_GAZE = 0,    // root\EyeGazeIoctl, the service's virtual eye-gaze device
    DEVICE_ROW_TOBII_HID = 1,   // TOBII\EYETRACKER_HID
    DEVICE_ROW_TOBII_SWC = 2,   // SWC\TobiiHidDriver
    DEVICE_ROW_EYETECH = 3,     // \VID_2E9F
    DEVICE_ROW_IRISGO = 4,      // root\IrisGoHID
    TRACKER_DEVICE_ROW_COUNT = 5,
};

// The device installer's state-change codes; 0 only asks whether a node exists.
enum DeviceStateRequest : unsigned {
    DEVICE_STATE_QUERY = 0,
    DEVICE_STATE_ENABLE = 1,
    DEVICE_STATE_DISABLE = 2,
    DEVICE_STATE_START = 4,
    DEVICE_STATE_STOP = 5,
};

// Whether the first hardware id of a node belongs to the row.
bool MatchTrackerDeviceRow(int row, const wchar_t* hardwareId);
// Whether a request names a row of the table and a state the service applies.
bool IsValidDeviceRequest(int row, unsigned state);

// State 0: 1 when a node of the row is present. Elevated: the result of the
// last change applied to the row's nodes. Otherwise the request goes to the
// service through the request file: 1 when it answered (or nothing had to
// change), 0 otherwise.
int ChangeTrackerDeviceState(int row, unsigned state);

// Non-zero when the service runs, or was started when start is asked.
int EnsureServiceRunning(bool start);

// %ProgramData%\Tavimo (created). False when the folder cannot be found.
bool GetCommonDataFolder(wchar_t out[MAX_PATH]);
// %ProgramData%\Tavimo\tqsvc.ini (folder created); with create, the file is
// made to begin with the UTF-16LE mark and opened to every user.
bool GetServiceIniPath(bool create, wchar_t out[MAX_PATH]);

// ---- The request file as the service reads it.

// Larger request files are never read: the program writes a few dozen bytes.
constexpr DWORD kMaxRequestFileBytes = 16384;

enum RequestReadResult {
    REQUEST_NONE,      // TIMESTAMP unchanged: nothing asked
    REQUEST_VALID,     // a new request naming a row and a state of the table
    REQUEST_REFUSED,   // a new request that is malformed or names something else
};
struct ServiceRequest {
    wchar_t stamp[MAX_PATH];   // the TIMESTAMP text read
    int row;
    unsigned state;
};
// Reads the request file; lastStamp is the TIMESTAMP text last handled. Never
// acts; outputs are written for every result but REQUEST_NONE.
RequestReadResult ReadServiceRequest(const wchar_t* path, const wchar_t* lastStamp, ServiceRequest* out);
// A whole, plain decimal number (digits only) no larger than max.
bool ParseDecimal(const wchar_t* text, uint64_t max, uint64_t* value);

// ---- Files of the machine-wide folder, which every local user may change.
// Each is opened once, without following links, checked through the handle,
// and read and written only through it.

// The most that is ever read of such a file; the program writes a few KB.
constexpr DWORD kMaxSharedFileBytes = 65536;
constexpr size_t kMaxSharedTextChars = kMaxSharedFileBytes;   // ANSI: one character a byte
constexpr size_t kMaxSharedPath = 2 * MAX_PATH;

struct SharedText {
    BYTE bytes[kMaxSharedFileBytes + 1];
    wchar_t text[kMaxSharedTextChars + 1];
    size_t length;   // characters in text, without the terminator
};

// SYSTEM, BUILTIN\Administrators or NT SERVICE\TrustedInstaller: the owners
// and holders of rights an ordinary user cannot be.
bool IsProtectedSid(PSID sid);
// The handle names exactly the path asked for: no junction, symbolic link or
// mount point anywhere on the way, and not renamed since it was opened.
bool IsAtExpectedPath(HANDLE handle, const wchar_t* path);
// The handle is the entry the path's last name gives in its folder, as that
// folder resolves now: no junction, symbolic link or mount point in the
// entry's place, and not renamed since it was opened. The folders on the way
// may be reached through links or another drive (a user's temp folder under
// a moved profile); a caller that needs them fixed holds them.
bool IsOwnEntryOfItsFolder(HANDLE handle, const wchar_t* path);
// Opens the entry itself, never what a link in its place names (where the
// system honours that), sharing reading and writing but not deleting, with
// its attributes read from the handle. ERROR_SUCCESS or a Win32 code.
DWORD OpenEntryItself(const wchar_t* path, DWORD access, HANDLE* out, DWORD* attributes);
// Makes the entry name (a bare name; a folder when isFolder) in the held
// folder, never one already there, with the access list rights from its first
// moment, and hands back its handle, sharing reading and writing but not
// deleting. The handle has the access asked for whatever rights grants (the
// system gives its maker that), and so a file that nobody but the
// administrators may write can still be written through it. Adding to a
// folder is another matter: the file system checks that against the folder's
// own list, not the handle it is made through, so a folder made with a list
// that refuses the caller's adding is not filled by that caller.
DWORD CreateChildItself(HANDLE folder, const wchar_t* name, bool isFolder, PSECURITY_DESCRIPTOR rights, DWORD access,
                        HANDLE* out);
// folder\\name in a MAX_PATH buffer; false, with nothing written, when it
// does not fit (any program of the user can put a long name in a folder the
// user can write).
bool JoinPath(wchar_t out[MAX_PATH], const wchar_t* folder, const wchar_t* name);
// Removes the file or folder and all in it, each entry through its own handle
// and deleted through it, each folder listed through its handle while held
// without delete sharing: a junction or symbolic link is removed itself,
// never what it names, and nothing is taken by a name someone could swap
// meanwhile. ERROR_SUCCESS when all is gone (or was), else the first
// failure (what could be removed still is). A caller that must keep others
// out of the folder while its entries go, but not for the whole removal,
// gives holdEach: called with true before each entry right in the folder (and
// the folder itself) goes and with false once it has.
DWORD RemoveTree(const wchar_t* path, void (*holdEach)(bool held) = nullptr);
// The folder (opened with FILE_LIST_DIRECTORY) holds the one entry name and
// nothing else, as its handle lists it: the answer is about that folder,
// wherever its path may lead meanwhile. False also when it cannot be listed.
bool FolderHoldsOnly(HANDLE folder, const wchar_t* name);
inline bool DeleteTree(const wchar_t* folder) { return RemoveTree(folder) == ERROR_SUCCESS; }
// The folder is one the program makes for an elevated update's installer
// copy: a folder "tq..." right in the Windows folder's Temp, which only
// administrators can add to, and no other (its name is read back from the
// registry before the folder is removed).
bool IsUpdateInstallerCopyFolder(const wchar_t* folder);
// Opens the folder itself (no junction or other link in its place or on the
// way) and holds it: while the handle is open it cannot be renamed, deleted
// or replaced. ERROR_SUCCESS or a Win32 code.
DWORD OpenSharedFolder(const wchar_t* folder, HANDLE* out);
// Opens (with create, makes when no name exists) a file of such a folder with
// the access asked for, and checks that handle: no reparse point, no folder,
// exactly the path asked for, and no second name of a file that only SYSTEM,
// the administrators or the installer may change. While the handle is open
// the name keeps naming this file. ERROR_SUCCESS or a Win32 code.
// Rights on shared files the system refuses this process, as it refuses an
// account that does not own the file WRITE_DAC; a test build sets it, since
// Wine checks no file rights. 0 in the program.
extern DWORD g_SharedFileRefusedAccess;
DWORD OpenSharedFile(const wchar_t* path, DWORD access, bool create, HANDLE* out, bool* created = nullptr);
// Reads the whole file through the handle: UTF-16LE after its mark, else the
// ANSI code page. ERROR_FILE_TOO_LARGE (nothing read) above maxBytes.
DWORD ReadSharedText(HANDLE file, DWORD maxBytes, SharedText* out);
// Replaces the whole content through the handle by UTF-16LE with the mark.
DWORD WriteSharedText(HANDLE file, const wchar_t* text, size_t length);
// Where the value of key lies in the text (from after "=" to the line's end),
// found as the private-profile functions find it (names without regard to case).
bool FindIniValue(const wchar_t* text, size_t length, const wchar_t* section, const wchar_t* key, size_t* start,
                  size_t* end);
// The value as GetPrivateProfileStringW gives it (blanks and outer quotes
// taken off), cut to the capacity. False when the key is absent.
bool GetIniText(const SharedText& text, const wchar_t* section, const wchar_t* key, wchar_t* out, size_t capacity);
// The value as GetPrivateProfileIntW reads it; fallback when absent.
int GetIniInt(const SharedText& text, const wchar_t* section, const wchar_t* key, int fallback);

// Identity of a folder (volume and file index), to tell when the folder at a
// path was replaced. False when the path is no plain folder.
struct FolderIdentity {
    DWORD volume;
    uint64_t index;
};
bool GetFolderIdentity(const wchar_t* folder, FolderIdentity* out);

// Adds the BUILTIN\Users entry of GrantUsersAccess to the file of an open
// handle, so that the object granted is the one that was checked. The handle
// needs no WRITE_DAC: a second handle to the same file asks for it here only,
// since only the file's owner has it and every other writer must still write.
DWORD GrantUsersAccessToHandle(HANDLE file);

// Reads the request file through one checked handle.
RequestReadResult ReadServiceRequestText(const SharedText& text, const wchar_t* lastStamp, ServiceRequest* out);
