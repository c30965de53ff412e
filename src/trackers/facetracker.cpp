// The OpenSeeFace facetracker: finding it, listing its cameras and starting it
// hidden, sending to the loopback address.
#include "trackers/facetracker_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "trackers/face.h"
#include "trackers/trackers.h"
#include <dshow.h>
#include <cwchar>

namespace {

const wchar_t kConsentStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam\\NonPackaged";
const wchar_t kFaceTrackerTail[] = L"\\Binary\\facetracker.exe";
constexpr int kFaceTrackerPort = 11573;
constexpr DWORD kCameraListTimeout = 10000;
constexpr DWORD kCameraOutputCap = 520;

// SETTINGS key of profile 0's settings file, without surrounding quotes.
void ReadProfileZeroValue(const wchar_t* key, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    wchar_t file[MAX_PATH];
    if (!GetSettingsFilePath(false, 0, false, file)) return;
    GetPrivateProfileStringW(L"SETTINGS", key, L"", out, MAX_PATH, file);
    size_t length = wcslen(out);
    if (length >= 2 && out[0] == L'"' && out[length - 1] == L'"') {
        memmove(out, out + 1, (length - 2) * sizeof(wchar_t));
        out[length - 2] = 0;
    }
}

bool FolderOf(const wchar_t* path, wchar_t out[MAX_PATH]) {
    if (wcscpy_s(out, MAX_PATH, path) != 0) return false;
    wchar_t* slash = wcsrchr(out, L'\\');
    if (!slash) return false;
    *slash = 0;
    return true;
}

bool SearchConsentStore(HKEY root, wchar_t out[MAX_PATH]) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kConsentStore, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return false;
    bool found = false;
    wchar_t name[MAX_PATH];
    for (DWORD index = 0; !found; ++index) {
        DWORD length = MAX_PATH;
        LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        for (wchar_t* c = name; *c; ++c)
            if (*c == L'#') *c = L'\\';
        if (IsValidFaceTrackerPath(name)) {
            wcscpy_s(out, MAX_PATH, name);
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

bool StopCame(const FaceStartStops* stops) {
    return stops && stops->count && InterlockedCompareExchange(stops->count, 0, 0) != stops->atStart;
}

// Waits for the camera list to end, for at most the list's time; a stop ends
// the wait (the stop that waits for this start would wait as long).
bool WaitForCameraList(HANDLE process, const FaceStartStops* stops, bool* stopped) {
    *stopped = false;
    if (!stops) return WaitForSingleObject(process, kCameraListTimeout) == WAIT_OBJECT_0;
    const ULONGLONG end = GetTickCount64() + kCameraListTimeout;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD slice = now >= end ? 0 : static_cast<DWORD>(end - now < 50 ? end - now : 50);
        const DWORD waited = WaitForSingleObject(process, slice);
        if (waited != WAIT_TIMEOUT) return waited == WAIT_OBJECT_0;
        if (StopCame(stops)) {
            *stopped = true;
            return false;
        }
        if (now >= end) return false;
    }
}

wchar_t* CameraEntry(wchar_t** names, int index) {
    if (!names[index]) names[index] = new (std::nothrow) wchar_t[MAX_PATH]();
    return names[index];
}

// Both runs of the facetracker (its camera list and the tracker). Its usual
// place is a folder of the user (Downloads, Documents), where any program of
// the user may replace it or the libraries beside it: an elevated instance
// starts it as the desktop user, with the desktop shell's own token, or not at
// all. (A restriction of this process's token would keep the elevated logon
// and its default owner and rights: the child's own objects would be the
// administrators', and the user's code would run inside that logon.) Such a
// start hands the child only the standard handles of the start information.
bool StartFaceTrackerChild(const wchar_t* path, wchar_t* commandLine, bool inherit, DWORD flags,
                           const wchar_t* folder, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
    if (!RunsElevated())
        return CreateProcessW(path, commandLine, nullptr, nullptr, inherit, flags, nullptr, folder, startup,
                              process) != FALSE;
    HANDLE token = OpenDesktopUserToken();
    if (!token) return false;
    STARTUPINFOW plain = *startup;
    plain.cb = sizeof(plain);
    // The console such a start may give it stays hidden.
    plain.dwFlags |= STARTF_USESHOWWINDOW;
    plain.wShowWindow = SW_HIDE;
    DWORD tokenFlags = flags & ~static_cast<DWORD>(EXTENDED_STARTUPINFO_PRESENT);
    bool started = g_StartWithToken(token, 0, path, commandLine, tokenFlags, nullptr, folder, &plain, process) != FALSE;
    if (!started && GetLastError() == ERROR_INVALID_PARAMETER && (tokenFlags & CREATE_NO_WINDOW)) {
        // Not every system takes this flag for such a start.
        started = g_StartWithToken(token, 0, path, commandLine, tokenFlags & ~static_cast<DWORD>(CREATE_NO_WINDOW),
                                   nullptr, folder, &plain, process) != FALSE;
    }
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    CloseHandle(token);
    SetLastError(error);
    return started;
}

}  // namespace

bool IsValidFaceTrackerPath(const wchar_t* path) {
    if (!path) return false;
    size_t length = wcslen(path);
    size_t tail = wcslen(kFaceTrackerTail);
    if (length < 23 || length < tail) return false;
    if (_wcsicmp(path + length - tail, kFaceTrackerTail) != 0) return false;
    return FileExists(path);
}

bool FindFaceTrackerInConsentStore(wchar_t out[MAX_PATH]) {
    return SearchConsentStore(HKEY_LOCAL_MACHINE, out) || SearchConsentStore(HKEY_CURRENT_USER, out);
}

bool GetFaceTrackerPath(wchar_t out[MAX_PATH]) {
    // A secure-desktop instance would read the machine-wide mirror, which
    // every user may write: it never names a program to start.
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    // An elevated instance takes the same path as any other: it starts the
    // program with the desktop user's rights (StartFaceTrackerChild).
    wchar_t path[MAX_PATH] = L"";
    ReadProfileZeroValue(L"FACETRACKER_PATH", path);
    if (!path[0] && !FindFaceTrackerInConsentStore(path)) return false;
    if (!IsValidFaceTrackerPath(path)) return false;
    wcscpy_s(out, MAX_PATH, path);
    return true;
}

int ParseCameraLines(const char* text, size_t length, wchar_t** names, int capacity) {
    int count = 0;
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        size_t lineLength = end - start;
        if (lineLength > kCameraOutputCap) lineLength = kCameraOutputCap;
        wchar_t line[kCameraOutputCap + 1];
        int converted = lineLength ? MultiByteToWideChar(CP_ACP, 0, text + start, static_cast<int>(lineLength), line,
                                                         kCameraOutputCap)
                                   : 0;
        line[converted > 0 ? converted : 0] = 0;
        const wchar_t* colon = wcsstr(line, L": ");
        if (colon && colon[2]) {
            const wchar_t* name = colon + 2;
            if (!names) {
                ++count;
            } else {
                int index = _wtoi(line);
                if (index >= 0 && index < capacity) {
                    if (wchar_t* entry = CameraEntry(names, index)) {
                        wcsncpy_s(entry, MAX_PATH, name, _TRUNCATE);
                        ++count;
                    }
                }
            }
        }
        start = end;
        if (start < length && text[start] == '\r') ++start;
        if (start < length && text[start] == '\n') ++start;
    }
    return count;
}

int EnumVideoCaptureDevices(wchar_t** names, int capacity) {
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices))))
        return 0;
    IEnumMoniker* monikers = nullptr;
    int count = 0;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers) {
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
                VARIANT name;
                VariantInit(&name);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
                    bool software = false;
                    VARIANT clsid;
                    VariantInit(&clsid);
                    if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR) {
                        wchar_t keyPath[MAX_PATH];
                        wchar_t registered[MAX_PATH];
                        DWORD size = sizeof(registered);
                        if (swprintf_s(keyPath,
                                       L"Software\\Classes\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\%s",
                                       clsid.bstrVal) > 0 &&
                            RegGetValueW(HKEY_LOCAL_MACHINE, keyPath, L"FriendlyName", RRF_RT_REG_SZ, nullptr,
                                         registered, &size) == ERROR_SUCCESS)
                            software = wcscmp(registered, name.bstrVal) == 0;
                    }
                    VariantClear(&clsid);
                    if (!software) {
                        if (names && count < capacity)
                            if (wchar_t* entry = CameraEntry(names, count)) wcsncpy_s(entry, MAX_PATH, name.bstrVal, _TRUNCATE);
                        ++count;
                    }
                }
                VariantClear(&name);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return count;
}

int ListFaceTrackerCameras(wchar_t** names, int capacity, const wchar_t* path, const FaceStartStops* stops) {
    if (!IsValidFaceTrackerPath(path)) return EnumVideoCaptureDevices(names, capacity);
    // The file is held from here through the start, so what starts is what
    // was found.
    HANDLE held = HoldProgramFile(path, nullptr);
    if (held == INVALID_HANDLE_VALUE) return -1;
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        CloseHandle(held);
        return -1;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t folder[MAX_PATH];
    wchar_t commandLine[MAX_PATH + 16];
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    startup.StartupInfo.hStdInput = nullptr;
    // Only the pipe goes to the child, not every inheritable handle of this
    // process; where the system lacks the list the child gets them all.
    alignas(void*) unsigned char attributes[128];
    SIZE_T attributesSize = sizeof(attributes);
    DWORD flags = CREATE_NO_WINDOW;
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
    bool listed = InitializeProcThreadAttributeList(list, 1, 0, &attributesSize);
    if (listed) {
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd, sizeof(writeEnd), nullptr,
                                      nullptr)) {
            startup.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    PROCESS_INFORMATION process = {};
    bool started = FolderOf(path, folder) && swprintf_s(commandLine, L"\"%s\" -l 1", path) > 0 &&
                   StillHeldAt(held, path) &&
                   StartFaceTrackerChild(path, commandLine, true, flags, folder, &startup.StartupInfo, &process);
    if (listed) DeleteProcThreadAttributeList(list);
    CloseHandle(held);
    CloseHandle(writeEnd);
    int count = 0;
    if (started) {
        CloseHandle(process.hThread);
        bool stopped = false;
        if (!WaitForCameraList(process.hProcess, stops, &stopped)) TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        if (stopped) {
            CloseHandle(readEnd);
            return -1;
        }
        char text[kCameraOutputCap];
        DWORD total = 0;
        DWORD available = 0;
        while (total < kCameraOutputCap && PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) &&
               available) {
            DWORD read = 0;
            if (!ReadFile(readEnd, text + total, kCameraOutputCap - total, &read, nullptr) || !read) break;
            total += read;
        }
        count = ParseCameraLines(text, total, names, capacity);
    }
    CloseHandle(readEnd);
    return count;
}

bool ComposeFaceTrackerCommandLine(const wchar_t* path, int camera, const wchar_t* cameraName,
                                   wchar_t out[kFaceTrackerCommandLineCapacity]) {
    int written = swprintf_s(out, kFaceTrackerCommandLineCapacity,
                             L"\"%s\" --ip 127.0.0.1 --port %d --model-dir ..\\models\\ --capture %d --silent 1 -F 30 "
                             L"-D -1 --max-threads 1 --model 4 --gaze-tracking 0 --discard-after 0 --scan-every 0 "
                             L"--no-3d-adapt 1 --max-feature-updates 900%s",
                             path, kFaceTrackerPort, camera,
                             cameraName && wcsstr(cameraName, L"Blackmagic") ? L" --blackmagic 1" : L"");
    return written > 0;
}

namespace {
int StartHeldFaceTracker(HANDLE held, const wchar_t* path, const FaceStartStops* stops);
}  // namespace

int FindCameraIndex(wchar_t** names, int count, const wchar_t* camera) {
    for (int i = 0; i < count; ++i)
        if (names[i] && wcscmp(names[i], camera) == 0) return i;
    return -1;
}

int StartFaceTrackerProcess(const FaceStartStops* stops) {
    wchar_t path[MAX_PATH];
    if (!GetFaceTrackerPath(path)) return 0;
    if (IsProcessRunning(path, false)) return -1;
    // Held from the check through both starts: the camera list and the run
    // come from the file that was found.
    HANDLE held = HoldProgramFile(path, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 0;
    int result = StartHeldFaceTracker(held, path, stops);
    CloseHandle(held);
    return result;
}

namespace {

int StartHeldFaceTracker(HANDLE held, const wchar_t* path, const FaceStartStops* stops) {
    wchar_t camera[MAX_PATH];
    ReadProfileZeroValue(L"CAMERA", camera);
    int index = -1;
    if (camera[0]) {
        int count = ListFaceTrackerCameras(nullptr, 0, path, stops);
        if (count >= 1) {
            wchar_t** names = new (std::nothrow) wchar_t*[count]();
            if (names) {
                int listed = ListFaceTrackerCameras(names, count, path, stops);
                if (listed > 0) index = FindCameraIndex(names, count, camera);
                for (int i = 0; i < count; ++i) delete[] names[i];
                delete[] names;
            }
        }
    }
    static wchar_t commandLine[kFaceTrackerCommandLineCapacity];
    wchar_t folder[MAX_PATH];
    if (!FolderOf(path, folder) || !ComposeFaceTrackerCommandLine(path, index < 0 ? 0 : index, camera, commandLine))
        return 0;
    // A stop that came while the cameras were listed ends the start here.
    if (StopCame(stops)) return 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!StillHeldAt(held, path) ||
        !StartFaceTrackerChild(path, commandLine, false, CREATE_NO_WINDOW, folder, &startup, &process))
        return 0;
    CloseHandle(process.hThread);
    g_FaceTrackerProcess = process.hProcess;
    return 1;
}

}  // namespace
