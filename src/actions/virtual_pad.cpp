// Controller outputs: the element codes, their settings text, the dispatch to
// the three back-ends and the take-over rule of held outputs.
#include "actions/actions.h"
#include "actions/actions_internal.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cwctype>

uint32_t* PadButtonWord(VirtualPadOutput* output, int index) {
    return index == 0 ? &output->buttons : &output->buttonsHigh[index - 1];
}

uint32_t PadButtonWord(const VirtualPadOutput* output, int index) {
    return index == 0 ? output->buttons : output->buttonsHigh[index - 1];
}

int PadFamily(uint8_t kind) {
    if (kind >= PAD_KIND_TITANONE) return 2;
    if (kind >= PAD_KIND_X360) return 1;
    return 0;
}

void AddPadElement(VirtualPadOutput* output, int code, int value) {
    if (!output) return;
    if (code >= 1 && code <= 16) {
        int32_t& axis = output->axes[(code - 1) / 2];
        if (axis != 0) return;   // the first item that names an axis wins
        if (code & 1) {
            if (value >= PAD_AXIS_CENTRE && value <= PAD_AXIS_MAX) axis = value;
            else if (value == 0 || value > PAD_AXIS_MAX) axis = PAD_AXIS_MAX;
            else axis = PAD_AXIS_CENTRE;
        } else {
            if (value >= 1 && value <= PAD_AXIS_CENTRE) axis = value;
            else if (value <= 0) axis = 1;
            else axis = PAD_AXIS_CENTRE;
        }
        return;
    }
    if (code >= 256 && code <= 383) {
        *PadButtonWord(output, (code - 256) / 32) |= 1u << (code & 31);
        return;
    }
    if (code >= 384) {
        // The hat number comes from text anyone may edit (also the machine-wide
        // mirror): only hats 1 to 4 exist in the record.
        int hat = code >> 16;
        uint32_t hatValue = static_cast<uint32_t>(code) & 0xFFFF;
        if (hat < 1 || hat > 4 || hatValue == 0) return;
        if (output->hats[hat - 1] == 0) output->hats[hat - 1] = hatValue;
    }
}

int FormatPadElements(const VirtualPadOutput* output, wchar_t* out, int count) {
    if (!output || !out || count <= 0) return EINVAL;
    wchar_t text[260] = L"";
    size_t length = 0;
    int items = 0;
    auto add = [&](const wchar_t* format, int a, int b) {
        if (items >= 4) return;
        int written = _snwprintf(text + length, 259 - length, format, items ? L"," : L"", a, b);
        if (written > 0) length += written;
        ++items;
    };
    for (int axis = PAD_X; axis <= PAD_DIAL && items < 4; ++axis) {
        int32_t value = output->axes[axis];
        if (value == 0 || value == PAD_AXIS_CENTRE) continue;
        int code = axis * 2 + (value > PAD_AXIS_CENTRE ? 1 : 2);
        if (value >= 2 && value <= 32767) add(L"%ls%d|%d", code, value);
        else add(L"%ls%d", code, 0);
    }
    for (int word = 0; word < 4 && items < 4; ++word) {
        uint32_t bits = PadButtonWord(output, word);
        for (int bit = 0; bit < 32 && items < 4; ++bit)
            if (bits & (1u << bit)) add(L"%ls%d", 256 + word * 32 + bit, 0);
    }
    for (int hat = 0; hat < 4 && items < 4; ++hat)
        if (output->hats[hat]) add(L"%ls%d", static_cast<int>(((hat + 1) << 16) + output->hats[hat]), 0);
    if (output->kind >= PAD_KIND_X360) {
        const wchar_t* suffix = output->kind >= PAD_KIND_TITANONE ? L"T" : L"X";
        length += _snwprintf(text + length, 259 - length, L",%ls", suffix);
    }
    text[259] = 0;
    size_t need = wcslen(text);
    if (need >= static_cast<size_t>(count)) {
        out[0] = 0;
        return ERANGE;
    }
    wmemcpy(out, text, need + 1);
    return 0;
}

bool ParsePadElements(const wchar_t* text, VirtualPadOutput* output) {
    if (!text || !output) return false;
    bool any = false;
    // Every item is read, whatever the one before held: an item that does
    // not start with a number has the code 0, which names nothing.
    const wchar_t* p = text;
    for (int items = 0; items < 4 && p; ++items) {
        wchar_t* end = nullptr;
        long code = wcstol(p, &end, 10);
        long value = 0;
        if (end != p && *end == L'|') value = wcstol(end + 1, nullptr, 10);
        if (code != 0 && code >= INT32_MIN && code <= INT32_MAX && value >= INT32_MIN && value <= INT32_MAX) {
            AddPadElement(output, static_cast<int>(code), static_cast<int>(value));
            any = true;
        }
        p = wcschr(p, L',');
        if (p) ++p;
    }
    // The device family is the last item, after a comma. Older files wrote it
    // alone, without the comma, when there was no element.
    size_t length = wcslen(text);
    if (length >= 1) {
        wchar_t last = text[length - 1];
        bool marked = length == 1 || text[length - 2] == L',';
        if (marked && last == L'X') { output->kind = PAD_KIND_X360; any = true; }
        if (marked && last == L'T') { output->kind = PAD_KIND_TITANONE; any = true; }
    }
    return any;
}

bool IsPadOutputContained(const VirtualPadOutput* held, const VirtualPadOutput* next) {
    if (!held || !next || PadFamily(held->kind) != PadFamily(next->kind)) return false;
    for (int axis = 0; axis < PAD_AXIS_COUNT; ++axis)
        if (held->axes[axis] > 0 && next->axes[axis] == 0) return false;
    for (int word = 0; word < 4; ++word)
        if (PadButtonWord(held, word) & ~PadButtonWord(next, word)) return false;
    for (int hat = 0; hat < 4; ++hat)
        if (held->hats[hat] && !next->hats[hat]) return false;
    return true;
}

bool IsTakenOver(const HeldPadOutput& held, const VirtualPadOutput* next) {
    return held.held && held.isPadOutput && held.time != 0 && !held.isGiven && !held.pressOnGaze &&
           IsPadOutputContained(held.pad, next);
}

bool SendVirtualPadOutput(const VirtualPadOutput* output, bool press, bool release) {
    if (!output) return false;
    if (output->kind >= PAD_KIND_TITANONE) return WriteJoyMapRecord(output, press, release);
    if (!press && !release) return false;
    if (output->kind >= PAD_KIND_X360)
        return IsViGEmUsableForOutput(false) ? SendViGEmOutput(output, press, release)
                                             : SendVXboxOutput(output, press, release);
    return SendVJoyOutput(output, press, release);
}

int ConnectVJoyIfNeeded() {
    if (AnyActionUsesPadKind(0, PAD_KIND_X360 - 1)) {
        if (g_VJoyModule) return IsVJoyAcquired() ? 1 : AcquireVJoyDevice(17);
        return LoadVJoy();
    }
    if (g_VJoyModule) {
        // The controller input thread must not read the device while it is
        // being given back.
        const uint32_t controller = g_InputMethod & INPUT_CONTROLLER;
        g_InputMethod &= ~INPUT_CONTROLLER;
        ReleaseVJoyDevice();
        g_InputMethod |= controller;
    }
    return -1;
}

int ConnectVirtualX360IfNeeded() {
    if (AnyActionUsesPadKind(PAD_KIND_X360, PAD_KIND_TITANONE - 1)) {
        if (IsViGEmUsableForOutput(true)) {
            if (g_VXboxModule) UnloadVXbox(false);   // a vGen pad still held goes first
            bool connected = true;
            if (!g_ViGEmClient || !g_ViGEmTarget) connected = LoadViGEm();
            else if (!g_VirtualX360Slot) connected = AddViGEmTarget();
            if (connected) return 1;
            // A client that does not load, or a bus that does not answer
            // (a reboot pending, a driver half removed), will not do better
            // on the next output: the pad goes to vGen now and stays there.
            SetViGEmClientFailed(true);
            UnloadViGEm(true);
        }
        if (!g_VXboxModule) return LoadVXbox(true);
        if (!g_VirtualX360Slot) return PlugInVXbox();
        return 1;
    }
    if (g_ViGEmModule) UnloadViGEm(false);
    if (g_VXboxModule) UnloadVXbox(false);
    return -1;
}

void GiveBackUnneededVirtualPads() {
    if (g_VirtualX360Slot >= 1) ConnectVirtualX360IfNeeded();
    if (g_VJoyDevice >= 1 && g_VJoyDevice <= 16) ConnectVJoyIfNeeded();
}

void StartVirtualControllers() {
    // A ViGEm failure of the last run is not taken for good: a driver that
    // was still starting, or XInput slots taken for a moment, may have passed.
    // A vGen pad an in-process restart kept stays connected, though: asking
    // the bus again would unplug it from the game and plug it in again. A
    // vGen library that stays loaded without a pad keeps nothing a game sees.
    if (g_VirtualX360Slot == 0 || !g_VXboxModule) SetViGEmClientFailed(false);
    ConnectVJoyIfNeeded();
    ConnectVirtualX360IfNeeded();
}

void ResetVirtualX360Pad() {
    if (g_ViGEmModule) ClearViGEmOutput();
    if (g_VXboxModule) ClearVXboxOutput();
}
