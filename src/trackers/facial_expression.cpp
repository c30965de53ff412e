// The FACIAL_EXPRESSION section: the mouth and eyebrow actions of a face app,
// stored in the profile's settings file only (the machine-wide mirror never
// carries them), and the eye selection read back at every tracker start.
#include "trackers/trackers.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include <cstdio>
#include <cstring>

// Keeps two gesture actions, index 0 for the mouth and 1 for the eyebrows, and writes both to an
// ini file as parallel sets of prefixed keys. A setting at its empty value is passed to the ini
// writer as null instead of text. The eye selection takes a separate path: it is read on demand
// and returned, with no state kept here.
GestureAction g_FacialActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
GestureAction g_FacialActionsEditCopy[2] = {};

void SaveFacialExpressionSettings(const wchar_t* path) {
    // The file must already exist: saving updates a settings file but does not create one.
    if (!path || !path[0] || g_InstanceMode != 0 || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    const wchar_t* const section = L"FACIAL_EXPRESSION";
    static const wchar_t* const kType[2] = {L"MOUTH_INPUT_TYPE", L"EYEBROWS_INPUT_TYPE"};
    static const wchar_t* const kPrefix[2] = {L"MOUTH.", L"EYEBROWS."};
    static const wchar_t* const kRelease[2] = {L"RELEASE_WHEN_OPEN", L"RELEASE_WHEN_LOWER"};
    wchar_t value[520];
    wchar_t key[64];
    for (int i = 0; i < 2; ++i) {
        const GestureAction& a = g_FacialActions[i];
        FormatValueString(value, L"%d", a.type);
        WriteIniValueIfChanged(section, kType[i], value, path);
        const wchar_t* v = nullptr;
        if (a.keys.mods || a.keys.vk) {
            int n = swprintf(value, 520, L"%u,%u", static_cast<unsigned>(a.keys.mods), static_cast<unsigned>(a.keys.vk));
            const int32_t more[3] = {a.keys.key2, a.keys.key3, a.keys.key4};
            // Zero keys are skipped, so later ones move up: mods 2, vk 65, key2 0, key3 67 gives
            // "2,65,67".
            for (int32_t k : more)
                if (k && n > 0 && n < 500) n += swprintf(value + n, 520 - n, L",%u", static_cast<unsigned>(k));
            v = value;
        }
        swprintf(key, 64, L"%lsKEY", kPrefix[i]);
        WriteIniValueIfChanged(section, key, v, path);
        v = nullptr;
        // 255 is stored as -1 and 0 as null; other values are stored as they are, so 3 becomes
        // "3".
        if (a.hold == 255) v = L"-1";
        else if (a.hold) v = (swprintf(value, 520, L"%u", a.hold), value);
        swprintf(key, 64, L"%lsSEC", kPrefix[i]);
        WriteIniValueIfChanged(section, key, v, path);
        swprintf(key, 64, L"%ls%ls", kPrefix[i], kRelease[i]);
        WriteIniValueIfChanged(section, key, a.releaseWhenOpen ? L"1" : nullptr, path);
        static const VirtualPadOutput kEmpty = {};
        v = nullptr;
        // FormatPadElements signals success with 0; on another result the key gets null.
        if (memcmp(&a.pad, &kEmpty, sizeof kEmpty) != 0 && FormatPadElements(&a.pad, value, 520) == 0) v = value;
        swprintf(key, 64, L"%lsVJOY", kPrefix[i]);
        WriteIniValueIfChanged(section, key, v, path);
    }
}

int ReadEyeToUse() {
    // A secure-desktop instance reads the mirror: the profile file is not its own.
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePathCreate(g_InstanceMode != 0, false, path)) return 0;
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"EYE_TO_USE", 0, path));
    // A stored value outside 0 to 3, such as 7, counts as 0.
    return value >= 0 && value <= 3 ? value : 0;
}
