// The Tobii software around the Tobii back-end: where its programs live,
// starting and ending the engine on demand, calibration with the right
// program and arguments, its calibration windows, the eye-tracking switch,
// Eye Assist's gaze activation, and the two settings the eye-tracker choices
// change.
#include "frame/store/outside_code.h"
#include "trackers/trackers.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <shlobj.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Finds the Tobii programs on the machine, starts and ends the Tobii engine on demand and runs the
// calibration program that fits the installed software. The folder functions try the machine's
// install entries before a Program Files default, and starting and stopping build on the paths
// they return. g_TobiiEngineStarted marks an engine that this program started;
// StopStartedTobiiEngine does nothing without it, so an engine that was already running is left
// alone. Windows are recognised by a program's file name inside their class name. The remaining
// functions switch eye tracking on, read Eye Assist's activation method and store two tracker
// settings.
volatile uint8_t g_TobiiEngineStarted = 0;

namespace {

const wchar_t kEyeXConfigKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";

// Folder strings end with a backslash by convention here, because PathIn and the other joins put
// folder and file name together without adding a separator.
bool EndWithBackslash(wchar_t path[MAX_PATH]) {
    const size_t length = wcslen(path);
    if (length && path[length - 1] == L'\\') return true;
    return wcscat_s(path, MAX_PATH, L"\\") == 0;
}

// The text in rest is used as given, so a caller that wants a folder must end it with a backslash.
// The result says that the path was built and fitted, not that it exists on disk.
bool ProgramFilesX86Folder(const wchar_t* rest, wchar_t out[MAX_PATH]) {
    wchar_t base[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, base))) return false;
    return swprintf(out, MAX_PATH, L"%ls\\%ls", base, rest) > 0;
}

// An empty value counts as missing. Unless the result is true, out keeps its old content, so
// callers can try one key after another on the same buffer.
bool ReadHklmText(const wchar_t* key, const wchar_t* value, wchar_t out[MAX_PATH]) {
    // RegGetValueW counts the buffer in bytes. A value too long for it makes the call fail instead
    // of being cut.
    DWORD size = MAX_PATH * sizeof(wchar_t);
    wchar_t text[MAX_PATH];
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return false;
    if (!text[0]) return false;
    wcsncpy_s(out, MAX_PATH, text, _TRUNCATE);
    return true;
}

// InstallFolder of the EyeX key, 64-bit view first.
bool ReadEyeXInstallFolder(wchar_t out[MAX_PATH]) {
    return ReadHklmText(L"Software\\Tobii\\EyeX", L"InstallFolder", out) ||
           ReadHklmText(L"Software\\WOW6432Node\\Tobii\\EyeX", L"InstallFolder", out);
}

// The folder named sibling beside folder (its last component replaced).
bool SiblingFolder(const wchar_t* folder, const wchar_t* sibling, wchar_t out[MAX_PATH]) {
    wchar_t path[MAX_PATH];
    wcsncpy_s(path, folder, _TRUNCATE);
    size_t length = wcslen(path);
    while (length && path[length - 1] == L'\\') path[--length] = 0;
    wchar_t* slash = wcsrchr(path, L'\\');
    // Without a backslash there is no parent folder in which a sibling could lie.
    if (!slash) return false;
    slash[1] = 0;
    return swprintf(out, MAX_PATH, L"%ls%ls\\", path, sibling) > 0;
}


bool PathIn(bool (*folder)(wchar_t[MAX_PATH]), const wchar_t* name, wchar_t out[MAX_PATH]) {
    wchar_t base[MAX_PATH];
    return folder(base) && swprintf(out, MAX_PATH, L"%ls%ls", base, name) > 0;
}

// The path is written to out even when the file is missing, so a caller that later judges by out
// being empty has to clear it after false, as StartTobiiCalibration does.
bool ExistsIn(bool (*folder)(wchar_t[MAX_PATH]), const wchar_t* name, wchar_t out[MAX_PATH]) {
    return PathIn(folder, name, out) && FileExists(out);
}


// The Tobii profile in use is named by a value of the EyeXConfig key, and its own data lies under
// UserProfiles by that name. The profile name has at most 259 characters, so the joined key fits
// well within 520.
bool CurrentProfileKey(wchar_t out[520]) {
    wchar_t profile[MAX_PATH];
    if (!ReadHklmText(kEyeXConfigKey, L"CurrentUserProfile", profile)) return false;
    return swprintf(out, 520, L"%ls\\UserProfiles\\%ls", kEyeXConfigKey, profile) > 0;
}

// The Eye Assist engine is restarted with "-x" after the Tobii engine changed.
void RestartEyeAssistEngine() {
    wchar_t path[MAX_PATH];
    // An Eye Assist engine that is not running stays that way: this renews a running one and
    // starts nothing new.
    if (PathIn(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Engine.exe", path) && IsProcessRunning(path, false))
        StartOutsideProgram(path, L"-x");
}

// Travels through EnumWindows as its LPARAM: program and close are the request, found and
// lastClose the answer.
struct WindowSearch {
    const wchar_t* program;
    bool close;
    bool found;
    bool lastClose;
};

// Returning FALSE ends the enumeration, so the first window that matches by class and title is the
// one that counts. TRUE means go on searching.
BOOL CALLBACK FindInteractionWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    wchar_t className[MAX_PATH], title[MAX_PATH];
    if (!GetClassNameW(window, className, MAX_PATH) || !wcsstr(className, search->program)) return TRUE;
    GetWindowTextW(window, title, MAX_PATH);
    if (wcscmp(title, L"Main Application Window") != 0) return TRUE;
    search->found = true;
    // PostMessageW does not wait for the window, so lastClose tells that the request was queued,
    // not that the window has closed.
    if (search->close) search->lastClose = PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    return FALSE;
}

// Both fields can end up true: hidden is set by a window passed on the way to a visible one.
struct SmorgasbordSearch {
    bool visible;
    bool hidden;
};

// Looks for windows of the Smorgasbord program that have no title. A visible one settles the
// question and ends the enumeration, while a hidden one is noted and the search goes on, since a
// visible one may still follow.
BOOL CALLBACK FindSmorgasbordWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<SmorgasbordSearch*>(lParam);
    if (GetWindowTextLengthW(window) != 0) return TRUE;
    wchar_t className[MAX_PATH];
    if (!GetClassNameW(window, className, MAX_PATH) || !wcsstr(className, L"TobiiDynavox.EyeAssist.Smorgasbord.exe"))
        return TRUE;
    if (IsWindowVisible(window)) {
        search->visible = true;
        return FALSE;
    }
    search->hidden = true;
    return TRUE;
}

// Writes one SETTINGS key into the current settings file and the mirror.
void SaveTrackerSetting(const wchar_t* key, int value) {
    wchar_t text[520];
    if (FormatValueString(text, L"%d", value) < 0) return;
    wchar_t file[MAX_PATH];
    // The two files are written independently: if one path cannot be resolved, the other file
    // still gets the value.
    if (GetSettingsFilePath(false, -1, true, file)) WriteIniValueIfChanged(L"SETTINGS", key, text, file);
    // The service reads EYE_TO_USE from the mirror.
    if (GetSettingsFilePath(true, 0, true, file)) WriteIniValueIfChanged(L"SETTINGS", key, text, file);
}

}  // namespace

// Sources are tried in order: the two installer names, the folder beside the EyeX install folder,
// then the default under Program Files. That last one is not tested for existence, so true does
// not prove that the engine is installed. On false, path is empty.
bool GetTobiiEngineFolder(wchar_t path[MAX_PATH]) {
    wchar_t found[MAX_PATH];
    if (FindInstallFolder(L"Tobii Interaction Engine Installer", found) || FindInstallFolder(L"Tobii EyeX", found)) {
        wcsncpy_s(path, MAX_PATH, found, _TRUNCATE);
        return EndWithBackslash(path);
    }
    wchar_t install[MAX_PATH];
    if (ReadEyeXInstallFolder(install) && SiblingFolder(install, L"Tobii EyeX", path)) return true;
    if (ProgramFilesX86Folder(L"Tobii\\Tobii EyeX\\", path)) return true;
    path[0] = 0;
    return false;
}

// Differs from the engine's lookup in that the EyeX InstallFolder is itself the interaction folder
// here, while the engine is looked for in the folder beside it.
bool GetTobiiInteractionFolder(wchar_t path[MAX_PATH]) {
    wchar_t found[MAX_PATH];
    if (FindInstallFolder(L"Tobii Windows Interactions", found) ||
        FindInstallFolder(L"Tobii EyeX Interaction", found) || ReadEyeXInstallFolder(found)) {
        wcsncpy_s(path, MAX_PATH, found, _TRUNCATE);
        return EndWithBackslash(path);
    }
    if (ProgramFilesX86Folder(L"Tobii\\Tobii EyeX Interaction\\", path)) return true;
    path[0] = 0;
    return false;
}

bool GetEyeAssistFolder(wchar_t path[MAX_PATH]) {
    wchar_t executable[MAX_PATH];
    if (ReadHklmText(L"Software\\Tobii\\EyeAssist", L"ExecutablePath", executable) ||
        ReadHklmText(L"Software\\WOW6432Node\\Tobii\\EyeAssist", L"ExecutablePath", executable)) {
        // The registry holds the path of a program, so the file name is cut off after the last
        // backslash. A value without one names no folder and falls through to the default.
        wchar_t* slash = wcsrchr(executable, L'\\');
        if (slash) {
            slash[1] = 0;
            wcsncpy_s(path, MAX_PATH, executable, _TRUNCATE);
            return true;
        }
    }
    if (ProgramFilesX86Folder(L"Tobii Dynavox\\Eye Assist\\", path)) return true;
    path[0] = 0;
    return false;
}

// Unlike the folder functions, this one also checks that the program exists, so true means that
// there is a file to start.
bool FindTobiiEyeXConfiguration(wchar_t path[MAX_PATH]) {
    wchar_t interaction[MAX_PATH], folder[MAX_PATH];
    if (!GetTobiiInteractionFolder(interaction) || !SiblingFolder(interaction, L"Tobii EyeX Config", folder))
        return false;
    return swprintf(path, MAX_PATH, L"%lsTobii.EyeX.Configuration.exe", folder) > 0 && FileExists(path);
}

bool FindTobiiConfiguration(wchar_t path[MAX_PATH]) {
    wchar_t interaction[MAX_PATH], folder[MAX_PATH];
    if (!GetTobiiInteractionFolder(interaction)) return false;
    // The program may lie in the interaction folder itself or in a Tobii Configuration folder
    // beside it; the first one found wins.
    if (swprintf(path, MAX_PATH, L"%lsTobii.Configuration.exe", interaction) > 0 && FileExists(path)) return true;
    return SiblingFolder(interaction, L"Tobii Configuration", folder) &&
           swprintf(path, MAX_PATH, L"%lsTobii.Configuration.exe", folder) > 0 && FileExists(path);
}

// The existence of the Calibrations key under the current profile counts as a calibration; its
// content is not read. Without a current profile the answer is false.
bool HasTobiiCalibration() {
    wchar_t key[520], calibrations[560];
    if (!CurrentProfileKey(key) || swprintf(calibrations, 560, L"%ls\\Calibrations", key) < 0) return false;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, calibrations, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Returns 1 when the engine was started by this call, -1 when it was already running and 0 when it
// could not be found or started. Callers need the difference between 1 and -1 to know whether the
// engine is theirs to end.
int StartTobiiEngine() {
    wchar_t engine[MAX_PATH];
    if (!PathIn(GetTobiiEngineFolder, L"Tobii.EyeX.Engine.exe", engine)) return 0;
    if (IsProcessRunning(engine, false)) return -1;
    // The switch is set before the launch, so the engine finds eye tracking turned on when it
    // starts. A failure here does not prevent the start.
    EnableTobiiEyeTracking();
    return StartOutsideProgram(engine, nullptr) > 32 ? 1 : 0;
}

// First makes sure that the engine runs, then picks program and arguments, launches, and for an
// engine started here waits for the calibration window. program stays empty when nothing suitable
// is installed, and the result is then false. PumpingWait is called repeatedly, so this can take
// many seconds.
bool StartTobiiCalibration(bool recalibrate, bool useEyeAssist) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    // The result -1 passes this test: an engine that already runs is good enough to calibrate
    // with, but startedHere stays false and the engine is not claimed.
    const int engine = StartTobiiEngine();
    if (engine == 0) return false;
    const bool startedHere = engine == 1;
    const bool calibrated = HasTobiiCalibration();

    wchar_t program[MAX_PATH] = L"";
    const wchar_t* arguments = nullptr;
    DWORD waitFirst = 0;
    if (useEyeAssist) {
        if (ExistsIn(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Smorgasbord.exe", program)) {
            wchar_t assistEngine[MAX_PATH];
            PathIn(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Engine.exe", assistEngine);
            if (startedHere) {
                // Eye Assist must see the engine that was started just now.
                if (IsProcessRunning(assistEngine, false)) StartOutsideProgram(assistEngine, L"-x");
                PumpingWait(3000);
            }
            // Covers both an Eye Assist engine that was not running before and one that is gone
            // after the restart above. The wait is spent only when the launch succeeded.
            if (!IsProcessRunning(assistEngine, false) && StartOutsideProgram(assistEngine, nullptr) > 32)
                PumpingWait(3000);
            // A user without a calibration gets a new profile whatever recalibrate says; with one,
            // recalibrate chooses between calibrating again and testing.
            arguments = !calibrated   ? L"--startcreateprofileandcalibrate"
                        : recalibrate ? L"--startrecalibration"
                                      : L"--starttestcalibration";
        } else {
            program[0] = 0;
        }
    } else {
        const wchar_t* argument = calibrated ? L"-C" : L"-R";
        // Testing needs an existing calibration, so an uncalibrated user goes on to the
        // configuration programs even when recalibrate is false. The test program takes no
        // arguments and needs no extra wait.
        if (!recalibrate && calibrated) {
            if (ExistsIn(GetTobiiInteractionFolder, L"Tobii.EyeX.Interaction.TestEyeTracking.exe", program)) {
                arguments = nullptr;
            } else if (FindTobiiConfiguration(program)) {
                arguments = argument;
                waitFirst = 10000;
            } else {
                program[0] = 0;
            }
        } else if (FindTobiiEyeXConfiguration(program)) {
            arguments = argument;
            waitFirst = 3000;
        } else if (FindTobiiConfiguration(program)) {
            arguments = argument;
            waitFirst = 10000;
        } else {
            program[0] = 0;
        }
        // A freshly started engine needs time before a configuration program can use it.
        if (program[0] && startedHere && waitFirst) PumpingWait(waitFirst);
    }
    bool started = false;
    if (program[0]) started = StartOutsideProgram(program, arguments) > 32;
    PumpingWait(1000);
    // An engine that was running before is not marked as started here, so StopStartedTobiiEngine
    // will not end it.
    if (!startedHere) return started;
    // At 500 ms a try this allows up to 10 seconds for Eye Assist and 5 seconds for the other
    // programs, and it ends early once a calibration window shows.
    const int tries = useEyeAssist ? 20 : 10;
    for (int attempt = 0; attempt < tries && !IsTobiiCalibrationWindowOpen(); ++attempt) PumpingWait(500);
    // Set after the wait and also when the calibration program failed to start, because the engine
    // was started here either way and has to be ended later.
    g_TobiiEngineStarted = 1;
    return started;
}

// Walks down the z-order from the foreground window. The test program is known by its class name
// alone, the configuration programs also need one of four titles, and Eye Assist counts only while
// a full-screen program is in front.
bool IsTobiiCalibrationWindowOpen() {
    for (HWND window = GetForegroundWindow(); window; window = GetWindow(window, GW_HWNDNEXT)) {
        wchar_t className[MAX_PATH];
        if (!GetClassNameW(window, className, MAX_PATH) || !wcsstr(className, L"Tobii")) continue;
        if (wcsstr(className, L"Tobii.EyeX.Interaction.TestEyeTracking.exe")) return true;
        wchar_t title[MAX_PATH] = L"";
        GetWindowTextW(window, title, MAX_PATH);
        const bool calibrationTitle = wcscmp(title, L"CalibrationWindow") == 0 || wcscmp(title, L"Calibration") == 0 ||
                                      wcscmp(title, L"MonitorMappingWindow") == 0 ||
                                      wcscmp(title, L"Monitor Mapping") == 0;
        if (calibrationTitle &&
            (wcsstr(className, L"Tobii.EyeX.Configuration.exe") || wcsstr(className, L"Tobii.Configuration.exe")))
            return true;
        if (wcsstr(className, L"TobiiDynavox.EyeAssist.Smorgasbord.exe") && IsFullScreenAppInFront()) return true;
    }
    return false;
}

// Returns 1 when there was nothing to end or the engine was ended. It returns 0 when something
// still needs the engine, when ending it failed, or when it had already gone by itself. In the
// first two of these cases the flag stays set, so a later call can try again.
int StopStartedTobiiEngine() {
    if (!g_TobiiEngineStarted) return 1;
    wchar_t path[MAX_PATH];
    bool toolFound = ExistsIn(GetTobiiInteractionFolder, L"Tobii.EyeX.Interaction.TestEyeTracking.exe", path);
    if (!toolFound) toolFound = FindTobiiConfiguration(path);
    if (toolFound && IsProcessRunning(path, false)) return 0;
    if (FindTobiiEyeXConfiguration(path) && IsProcessRunning(path, false)) return 0;
    if (ExistsIn(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Smorgasbord.exe", path) &&
        IsProcessRunning(path, false) && IsFullScreenAppInFront())
        return 0;
    // The gaze trace keeps the engine alive even while the program quits, whereas keyboard type 2
    // does so only until then.
    if (g_GazeTraceShown || (!g_QuitFlag && g_KeyboardType == 2)) return 0;
    bool ended = false;
    if (PathIn(GetTobiiEngineFolder, L"Tobii.EyeX.Engine.exe", path) && IsProcessRunning(path, false)) {
        ended = IsProcessRunning(path, true);
        if (!ended) return 0;
    }
    // Cleared before Eye Assist is renewed, and also when the engine was no longer running, so
    // later calls return at once.
    g_TobiiEngineStarted = 0;
    RestartEyeAssistEngine();
    return ended ? 1 : 0;
}

// With close false this only asks whether such a window exists and stops at the first one. With
// close true it posts a close request to a window of each program.
bool CloseTobiiInteractionWindow(bool close) {
    static const wchar_t* const kPrograms[] = {L"Tobii.EyeX.Interaction.exe", L"Tobii.EyeX.Tray.exe"};
    bool result = false;
    for (const wchar_t* program : kPrograms) {
        WindowSearch search = {program, close, false, false};
        EnumWindows(FindInteractionWindow, reinterpret_cast<LPARAM>(&search));
        if (!close && search.found) return true;
        // A program without a window leaves the earlier result alone. When both have one, the
        // second program's request decides.
        if (search.found) result = search.lastClose;
    }
    return result;
}

bool IsEyeAssistInstalled() {
    wchar_t path[MAX_PATH];
    return ExistsIn(GetEyeAssistFolder, L"TobiiDynavox.EyeAssist.Engine.exe", path);
}

namespace {

// Turns eye tracking on in the Tobii Interaction settings file; false when
// the file cannot be opened.
bool EnableEyeTrackingInSettingsFile() {
    wchar_t programData[MAX_PATH], path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData)) ||
        swprintf(path, MAX_PATH, L"%ls\\Tobii\\Tobii Interaction\\settings.txt", programData) < 0)
        return false;
    FILE* file = nullptr;
    // Binary mode for reading and writing keeps the line ends as two bytes, and the seek below
    // counts on that.
    if (_wfopen_s(&file, path, L"r+b") != 0 || !file) return false;
    static const char kSwitchedOff[] = "\"eyeTrackingEnabled\": 0\r\n";
    char line[MAX_PATH];
    size_t used = 0;
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        // Characters past the buffer's 259 are dropped but still read, so the file position stays
        // right behind the line's end.
        if (used < MAX_PATH - 1) line[used++] = static_cast<char>(c);
        line[used] = 0;
        if (c != '\n') continue;
        // Just behind the line feed, three bytes back lies the 0: the line ends in 0, carriage
        // return, line feed. The pattern includes the line end, which guarantees that distance.
        if (strstr(line, kSwitchedOff)) {
            // Over the 0 only: the rest of the file stays byte for byte.
            if (fseek(file, -3, SEEK_CUR) == 0) {
                fputc('1', file);
                fflush(file);
            }
            break;
        }
        used = 0;
    }
    fclose(file);
    return true;
}

}  // namespace

bool EnableTobiiEyeTracking() {
    // The registry's switch is the other half, wanted also without the file.
    bool ok = EnableEyeTrackingInSettingsFile();
    wchar_t enabled[MAX_PATH];
    // Writing under HKEY_LOCAL_MACHINE needs administrator rights. Without them the value is left
    // as it is and the result depends on the settings file alone.
    if (ReadHklmText(L"Software\\WOW6432Node\\Tobii\\EyeX\\PerUser", L"EyeTrackingEnabled", enabled) &&
        _wcsicmp(enabled, L"FALSE") == 0 && IsUserAdministrator()) {
        static const wchar_t kTrue[] = L"True";
        // The write stands left of the && so that it runs even if the settings file failed; the
        // size includes the closing null, as REG_SZ data must.
        ok = RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeX\\PerUser", L"EyeTrackingEnabled",
                             REG_SZ, kTrue, sizeof(kTrue)) == ERROR_SUCCESS &&
             ok;
    }
    return ok;
}

// True when Eye Assist's activation method is not Switch and its Smorgasbord window exists but is
// hidden. A visible window, or none at all, gives false.
bool IsEyeAssistGazeActivationOn() {
    // Private to the pointer engine's thread, which is the only caller.
    static uint8_t s_flag = 1;
    static FILETIME s_modified = {};
    wchar_t appData[MAX_PATH], path[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)) &&
        swprintf(path, MAX_PATH, L"%ls\\Tobii Dynavox\\EyeAssist\\EyeAssist.Settings.xml", appData) > 0) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        FILETIME modified = {};
        if (GetFileAttributesExW(path, GetFileExInfoStandard, &data)) modified = data.ftLastWriteTime;
        // The file is read again only when its time stamp changes. A missing file has the time
        // zero, so one that disappears also counts as a change and puts the flag back to 1.
        if (CompareFileTime(&modified, &s_modified) != 0) {
            s_modified = modified;
            s_flag = 1;
            FILE* file = nullptr;
            if (_wfopen_s(&file, path, L"rt") == 0 && file) {
                char line[MAX_PATH];
                while (fgets(line, MAX_PATH, file)) {
                    if (!strstr(line, "<GlobalActivationMethod>")) continue;
                    s_flag = strstr(line, "<GlobalActivationMethod>Switch</GlobalActivationMethod>") ? 0 : 1;
                    break;
                }
                fclose(file);
            }
        }
    }
    if (!s_flag) return false;
    SmorgasbordSearch search = {false, false};
    EnumWindows(FindSmorgasbordWindow, reinterpret_cast<LPARAM>(&search));
    if (search.visible) return false;
    return search.hidden;
}

void SaveEyeToUse(int eyeMode) {
    if (eyeMode < 0 || eyeMode > 3) return;
    if (g_InstanceMode != INSTANCE_NORMAL) return;
    SaveTrackerSetting(L"EYE_TO_USE", eyeMode);
}

// Values 0 to 6 are accepted. When the device offers no head pose the two low bits are removed: 6
// becomes 4 and 3 becomes 0.
bool SaveMoveMethod(int value) {
    if (value < 0 || value > 6) return false;
    // Only a device that says no drops the head bits: during a restart of
    // the tracker (the head check box starts one) there is none to ask, and
    // the next start asks its device again (ReadTobiiMoveMethod).
    if ((value & 0x3) && HeadPoseAnswer() == 0) value &= ~0x3;
    g_MoveMethod = static_cast<uint32_t>(value);
    // Outside the normal instance the choice holds for this process but is not written to the
    // settings.
    if (g_InstanceMode != INSTANCE_NORMAL) return true;
    SaveTrackerSetting(L"MOVE_METHOD", value);
    return true;
}
