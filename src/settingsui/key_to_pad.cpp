// The key-to-controller map: physical keys and mouse buttons mapped to
// controller outputs, and its settings section VK_JOY.
#include "settingsui/settingsui.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include <cstdlib>
#include <cwchar>

KeyToPadMapping* g_KeyToPadMappings[kKeyToPadCapacity] = {};

KeyToPadMapping* FindKeyToPadMapping(int key) {
    for (KeyToPadMapping* entry : g_KeyToPadMappings) {
        if (!entry) break;
        // The same physical key sends VK_CLEAR with Num Lock off.
        if (entry->key == key || (entry->key == VK_NUMPAD5 && key == VK_CLEAR)) return entry;
    }
    return nullptr;
}

void FreeKeyToPadMappings() {
    for (KeyToPadMapping*& entry : g_KeyToPadMappings) {
        free(entry);
        entry = nullptr;
    }
}

int LoadKeyToPadMap(const wchar_t* settingsPath) {
    if (!settingsPath || GetFileAttributesW(settingsPath) == INVALID_FILE_ATTRIBUTES ||
        g_InstanceMode != INSTANCE_NORMAL || g_SimpleMode)
        return -1;
    // A reload (in-process restart) starts from an empty table: entries past
    // the ones read now would otherwise keep mapping keys of the last run.
    for (KeyToPadMapping*& entry : g_KeyToPadMappings) {
        free(entry);
        entry = nullptr;
    }
    IniSection ini;
    ini.Load(settingsPath, L"VK_JOY");
    int loaded = 0;
    for (int n = 1; n <= kKeyToPadCapacity && loaded < kKeyToPadCapacity; ++n) {
        wchar_t name[32];
        swprintf(name, 32, L"VK_JOY%d.KEY", n);
        int key = ini.Int(name, 0);
        if (key < 1 || key > 255) continue;
        auto* entry = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
        if (!entry) break;
        entry->key = key;
        swprintf(name, 32, L"VK_JOY%d.VJOY", n);
        wchar_t text[260];
        ini.String(name, L"", text, 260);
        ParsePadElements(text, &entry->output);
        g_KeyToPadMappings[loaded++] = entry;
    }
    return loaded;
}

void SaveKeyToPadMap(const wchar_t* settingsPath) {
    if (!settingsPath || GetFileAttributesW(settingsPath) == INVALID_FILE_ATTRIBUTES ||
        g_InstanceMode != INSTANCE_NORMAL || g_SimpleMode)
        return;
    // Names and values of every entry, kept alive until the rewrite is done.
    static wchar_t names[2 * kKeyToPadCapacity][24];
    static wchar_t values[2 * kKeyToPadCapacity][260];
    IniEntry entries[2 + 2 * kKeyToPadCapacity];
    size_t count = 0;
    entries[count++] = {L"VK_JOY", g_VkJoy ? L"1" : L"0"};
    entries[count++] = {L"CLICK_JOY", g_ClickJoy ? L"1" : L"0"};
    int slot = 0;
    for (int i = 0; i < kKeyToPadCapacity && g_KeyToPadMappings[i]; ++i) {
        const KeyToPadMapping* entry = g_KeyToPadMappings[i];
        if (entry->key) {
            swprintf(names[slot], 24, L"VK_JOY%d.KEY", i + 1);
            swprintf(values[slot], 260, L"%u", static_cast<unsigned>(entry->key));
            entries[count++] = {names[slot], values[slot]};
            ++slot;
        }
        if (!IsPadOutputEmpty(&entry->output)) {
            swprintf(names[slot], 24, L"VK_JOY%d.VJOY", i + 1);
            FormatPadElements(&entry->output, values[slot], 260);
            entries[count++] = {names[slot], values[slot]};
            ++slot;
        }
    }
    if (!IniSectionHolds(settingsPath, L"VK_JOY", entries, count))
        RewriteIniSection(settingsPath, L"VK_JOY", entries, count);
}
