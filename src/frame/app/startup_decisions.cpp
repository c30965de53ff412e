// The decisions of start-up that depend only on their inputs: the command-line
// walk, the mode on a desktop without taskbar and the edit of the AT list.
#include "frame/app/process.h"
#include <cwchar>
#include <cstdlib>

const wchar_t kAtName[] = L"kelmar-j_tavimo";
const wchar_t kAppUserModelId[] = L"kelmar-J.Tavimo";
const wchar_t kAtKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility\\ATs\\kelmar-j_tavimo";
const wchar_t kAccessibilityKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility";

CommandLineRequest WalkCommandLine(int argc, const wchar_t* const* argv, const wchar_t* startParams,
                                   int32_t restartCode) {
    CommandLineRequest request = {false, false, -1};
    if (!argv || argc < 2) return request;
    const wchar_t* atSwitch = (startParams && startParams[0]) ? startParams : L"/AT";
    for (int i = 1; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        if (!arg) continue;
        if (_wcsicmp(arg, atSwitch) == 0) {
            request.atMode = true;
        } else if (_wcsicmp(arg, L"/hardwarebuttonlaunch") == 0) {
            // Windows adds this after the AT switch when the hardware button
            // started us: that start is a normal one.
            request.atMode = false;
            break;
        } else if (_wcsicmp(arg, L"eyegaze:calibrate:") == 0) {
            request.calibrate = true;
        } else if (_wcsicmp(arg, L"/PROFILE") == 0 && i + 1 < argc) {
            // A restarted run already carries its profile in tq.ini.
            if (restartCode == 0) request.profile = _wtoi(argv[i + 1]);
            ++i;
        }
    }
    return request;
}

NoTaskbarOutcome DecideNoTaskbarMode(const NoTaskbarProbes& probes) {
    if (probes.normalInstanceExists) return NO_TASKBAR_COMPANION;
    if (probes.hardwareButtonLaunch) return NO_TASKBAR_ALONE;
    if (!probes.configurationReadable || !probes.configurationListsUs) return NO_TASKBAR_AT_PLACEHOLDER;
    if (!probes.waitForLogonScreen || !probes.waitForLogonScreen()) return NO_TASKBAR_AT_PLACEHOLDER;
    return NO_TASKBAR_ALONE;
}

bool EditAtList(wchar_t* list, size_t capacity, bool add) {
    if (!list || capacity == 0) return false;
    size_t length = wcsnlen(list, capacity);
    if (length == capacity) return false;   // not terminated: refuse to touch it
    const size_t nameLength = wcslen(kAtName);
    wchar_t* found = wcsstr(list, kAtName);
    if (add) {
        if (found) return true;
        size_t needed = length + (length ? 1 : 0) + nameLength + 1;
        if (needed > capacity) return false;
        if (length) list[length++] = L',';
        wmemcpy(list + length, kAtName, nameLength + 1);
        return true;
    }
    if (!found) return true;
    size_t at = static_cast<size_t>(found - list);
    wmemmove(list + at, list + at + nameLength, length - at - nameLength + 1);
    length -= nameLength;
    if (list[at] == L',' && (at == 0 || list[at - 1] == L',')) {
        wmemmove(list + at, list + at + 1, length - at);
        --length;
    }
    if (at == length && at > 0 && list[at - 1] == L',') list[at - 1] = 0;
    return true;
}
