// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built: no virtual controller, no helper module, and a
// small built-in catalogue.
#include "actions/actions.h"
#include "frame/settings.h"
#include <cwchar>
#include <cwctype>

HMODULE g_BleModule = nullptr;
volatile long g_BleCallsInFlight = 0;
int g_VirtualX360Slot = 0;
HMODULE g_ViGEmModule = nullptr;
void* g_ViGEmClient = nullptr;
void* g_ViGEmTarget = nullptr;
HMODULE g_VXboxModule = nullptr;

int ConnectVJoyIfNeeded() { return -1; }
int ConnectVirtualX360IfNeeded() { return -1; }
bool UnloadViGEm(bool) { return false; }
bool UnloadVXbox(bool) { return false; }
bool ReleaseVJoyDevice() { return true; }
bool StopTitanOneHelper(bool) { return false; }

void AddPadElement(VirtualPadOutput* output, int code, int value) {
    if (!output || code == 0) return;
    if (code >= 1 && code <= 16) {
        int32_t& axis = output->axes[(code - 1) / 2];
        if (axis) return;
        if (code & 1)
            axis = value >= 16385 && value <= 32768 ? value : (value == 0 || value > 32768 ? 32768 : 16385);
        else
            axis = value >= 1 && value <= 16385 ? value : (value <= 0 ? 1 : 16385);
    } else if (code >= 256 && code <= 383) {
        uint32_t bit = 1u << (code & 31);
        int word = (code - 256) / 32;
        if (word == 0)
            output->buttons |= bit;
        else
            output->buttonsHigh[word - 1] |= bit;
    } else if (code >= 384) {
        int hat = code >> 16;
        if (hat >= 1 && hat <= 4 && !output->hats[hat - 1]) output->hats[hat - 1] = code & 0xFFFF;
    }
}

int FormatPadElements(const VirtualPadOutput* output, wchar_t* out, int count) {
    if (!out || count <= 0) return ERROR_INVALID_PARAMETER;
    out[0] = 0;
    if (!output) return 0;
    int items = 0;
    int written = 0;
    auto add = [&](int code, int value) {
        if (items >= 4 || written < 0) return;
        int n = value >= 2 && value <= 32767
                    ? swprintf(out + written, count - written, items ? L",%d|%d" : L"%d|%d", code, value)
                    : swprintf(out + written, count - written, items ? L",%d" : L"%d", code);
        written = n < 0 ? -1 : written + n;
        ++items;
    };
    for (int a = 0; a < 8; ++a) {
        int32_t v = output->axes[a];
        if (!v || v == 16385) continue;
        add(v > 16385 ? 2 * a + 1 : 2 * a + 2, v);
    }
    const uint32_t words[4] = {output->buttons, output->buttonsHigh[0], output->buttonsHigh[1], output->buttonsHigh[2]};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 32; ++b)
            if (words[w] & (1u << b)) add(256 + 32 * w + b, 0);
    for (int h = 0; h < 4; ++h)
        if (output->hats[h]) add(((h + 1) << 16) + static_cast<int>(output->hats[h]), 0);
    if (written < 0) {
        out[0] = 0;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (items && output->kind >= 17) {
        int n = swprintf(out + written, count - written, output->kind <= 20 ? L",X" : L",T");
        if (n < 0) return ERROR_INSUFFICIENT_BUFFER;
    }
    return 0;
}

bool ParsePadElements(const wchar_t* text, VirtualPadOutput* output) {
    if (!text || !output) return false;
    bool any = false;
    const wchar_t* p = text;
    for (int item = 0; item < 4 && *p; ++item) {
        wchar_t* end = nullptr;
        long code = wcstol(p, &end, 10);
        if (end == p) break;
        long value = 0;
        if (*end == L'|') value = wcstol(end + 1, &end, 10);
        if (code) {
            AddPadElement(output, static_cast<int>(code), static_cast<int>(value));
            any = true;
        }
        const wchar_t* comma = wcschr(p, L',');
        if (!comma) break;
        p = comma + 1;
    }
    size_t length = wcslen(text);
    if (length >= 2 && text[length - 2] == L',') {
        if (text[length - 1] == L'X') output->kind = 17;
        if (text[length - 1] == L'T') output->kind = 21;
        any = any || text[length - 1] == L'X' || text[length - 1] == L'T';
    }
    return any;
}

bool BuildBuiltinShortcuts(bool assignMainBar) {
    ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    struct Row {
        int32_t type;
        uint32_t flags;
        int32_t vk;
        uint8_t sec;
        uint16_t glyph;
        int32_t id;
    };
    static const Row kRows[] = {
        {235, 0, VK_LWIN, 0, 0xE71D, 1010}, {292, SHORTCUT_WIN, 'D', 0, 0xE90E, 0},
        {294, SHORTCUT_WIN, 'E', 0, 0xEC50, 0}, {236, SHORTCUT_WIN, VK_TAB, 0, 0xE7C4, 1011},
        {427, 0, VK_CONTROL, 255, 0xE92E, 0},   {308, SHORTCUT_COMMAND, 'P', 0, 0xE769, 1012},
    };
    int slot = 0;
    if (g_SimpleMode) {
        g_ShortcutSlots[0] = {assignMainBar ? 2001 : 0, 464, SHORTCUT_COMMAND, 'P', 0, 0, 0, 0, 0, 0xE769};
    } else {
        for (const Row& row : kRows) {
            ShortcutSlot& s = g_ShortcutSlots[slot++];
            s.type = row.type;
            s.flags = row.flags;
            s.vk = row.vk;
            s.sec = row.sec;
            s.glyph = row.glyph;
            s.id = assignMainBar ? row.id : 0;
        }
    }
    for (int i = kFirstProfileSlot; i < kShortcutSlotCount; ++i) ResetProfileShortcut(&g_ShortcutSlots[i], -1);
    return true;
}

void GetTabTipPath(wchar_t path[MAX_PATH]) {
    wchar_t common[MAX_PATH];
    if (!GetEnvironmentVariableW(L"CommonProgramFiles", common, MAX_PATH)) common[0] = 0;
    swprintf(path, MAX_PATH, L"%ls\\microsoft shared\\ink\\TabTip.exe", common);
}

bool GetGazeSelectionPath(wchar_t path[MAX_PATH]) {
    if (path) path[0] = 0;
    return false;
}
