// SaveSettings: the settings values back into the current settings file (every
// section) or into the machine-wide mirror (the subset a secure-desktop
// instance, the service and the cursor code need). Only a normal instance writes.
#include "frame/store/settings.h"
#include "frame/store/settings_internal.h"
#include "frame/store/frame_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <cwchar>

namespace {
const wchar_t kSettings[] = L"SETTINGS";


// Within the save's session (IniWriteSession) a value that equals its
// stored text is skipped without asking the file again, which a profile of
// thousands of keys would make slow.
void WriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file) {
    WriteIniValueIfChanged(section, key, value, file);
}

void WriteInt(const wchar_t* key, int value, const wchar_t* file) {
    wchar_t text[520];
    FormatValueString(text, L"%d", value);
    WriteValue(kSettings, key, text, file);
}

void WriteSetting(IntSettingId id, const wchar_t* file) {
    const IntSettingInfo& info = g_IntSettings[id];
    int32_t value = GetIntSetting(id);
    if (info.rule == SETTING_SWITCH1 || info.rule == SETTING_SWITCH0)
        WriteValue(kSettings, info.key, value ? L"1" : L"0", file);
    else
        WriteInt(info.key, value, file);
}

void WriteQuoted(const wchar_t* key, const wchar_t* text, bool deleteWhenEmpty, const wchar_t* file) {
    wchar_t value[520];
    if (!text[0]) {
        WriteValue(kSettings, key, deleteWhenEmpty ? nullptr : L"", file);
        return;
    }
    FormatValueString(value, L"\"%ls\"", text);
    WriteValue(kSettings, key, value, file);
}

void WriteColor(const wchar_t* key, uint32_t color, const wchar_t* file) {
    if (!(color >> 24)) {
        WriteValue(kSettings, key, nullptr, file);
        return;
    }
    wchar_t value[520];
    FormatValueString(value, L"%u,%u,%u", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    WriteValue(kSettings, key, value, file);
}

void WriteHotkey1(const wchar_t* file) {
    wchar_t value[520];
    FormatValueString(value, L"%u,%u", static_cast<unsigned>(g_Hotkeys[HOTKEY_PAUSE].modifiers),
                      static_cast<unsigned>(g_Hotkeys[HOTKEY_PAUSE].vk));
    WriteValue(L"SHORTCUTS", L"HOTKEY1.KEY", value, file);
}

void WriteClickLists(const wchar_t* file) {
    int list = g_UiFlags & 0x4 ? 1 : g_UiFlags & 0x8 ? 2 : g_UiFlags & 0x10 ? 3 : 0;
    WriteInt(L"INPUT_TYPE", g_ClickListCurrent[list], file);
    static const wchar_t* const kKeys[kClickListCount] = {L"INPUT_LIST", L"INPUT_LIST2", L"INPUT_LIST3", L"INPUT_LIST4"};
    for (int n = 0; n < kClickListCount; ++n) {
        wchar_t value[520] = L"";
        int length = 0;
        int count = g_ClickListCounts[n] < kClickListCapacity ? g_ClickListCounts[n] : kClickListCapacity;
        for (int i = 0; i < count && length >= 0; ++i) {
            int more = swprintf(value + length, 520 - length, i ? L",%d" : L"%d", g_ClickLists[n][i]);
            length = more < 0 ? -1 : length + more;
        }
        WriteValue(kSettings, kKeys[n], value, file);
    }
    WriteInt(L"SUB_TYPE", g_SubType == -1 ? -1 : g_SubType - 10, file);
    WriteInt(L"MAGNIFIER", g_MagnifierState == -1 ? -1 : (g_UiFlags & 0x2) ? 1 : 0, file);
    WriteSetting(SETTING_ID_g_GazeTrace, file);
    WriteSetting(SETTING_ID_g_Collapse, file);
}

void WriteControllerInputs(const wchar_t* file) {
    wchar_t value[520] = L"";
    int length = 0;
    for (int i = 0; i < kControllerInputCount && length >= 0; ++i) {
        int more = swprintf(value + length, 520 - length, i ? L",%d" : L"%d", g_JoyInputTypes[i]);
        length = more < 0 ? -1 : length + more;
    }
    WriteValue(kSettings, L"JOY_INPUT_TYPE", value, file);
    for (int i = 0; i < kControllerInputCount; ++i) {
        wchar_t key[32];
        swprintf(key, 32, L"BUTTON%d.KEY", i + 1);
        if (g_JoyKeys[i].mods || g_JoyKeys[i].vk) {
            FormatKeyCombo(value, 520, g_JoyKeys[i]);
            WriteValue(L"JOY_KEYS", key, value, file);
        } else {
            WriteValue(L"JOY_KEYS", key, nullptr, file);
        }
        swprintf(key, 32, L"BUTTON%d.VJOY", i + 1);
        if (!IsPadOutputEmpty(&g_JoyPadOutputs[i]) && FormatPadElements(&g_JoyPadOutputs[i], value, 520) == 0)
            WriteValue(L"JOY_KEYS", key, value, file);
        else
            WriteValue(L"JOY_KEYS", key, nullptr, file);
    }
}
}  // namespace

int SaveSettings(bool mirror, bool endSession) {
    if (g_InstanceMode != INSTANCE_NORMAL) return 0;
    wchar_t file[MAX_PATH];
    // The mirror is made, converted and checked by the session's one opening
    // of it; the settings file is prepared here.
    if (!GetSettingsFilePath(mirror, -1, !mirror, file)) return 0;
    // The session flushes the system's cache of the file before it first
    // writes (at once when it cannot be opened).
    IniWriteSession session(file);
    if (session.Status() != ERROR_SUCCESS) return 0;

    // 3. Click lists and the main window's own buttons.
    if (!mirror && !g_SimpleMode) WriteClickLists(file);

    // 4. Drag key and the key-to-controller map.
    if (!g_SimpleMode) {
        WriteInt(L"VK_DRAG", g_DragKey & 0xFF, file);
        SaveKeyToPadMap(file);
    }

    // 5.-7. Speeds, triggers, tracker, controller inputs, pause rule, sounds.
    WriteSetting(SETTING_ID_g_InputSpeed, file);
    WriteSetting(SETTING_ID_g_MoveSpeed, file);
    WriteSetting(SETTING_ID_g_Scroll, file);
    WriteInt(L"INPUT_METHOD", static_cast<int>(InputMethodToSave()), file);
    if (!mirror) WriteSetting(SETTING_ID_g_ChangeToNoClick, file);
    // Only the chosen bits are the setting; both files and the secure desktop
    // read back 0..6 and would take any other value for 0.
    WriteInt(L"MOVE_METHOD", static_cast<int>(g_MoveMethod & 0x7), file);
    WriteSetting(SETTING_ID_g_EyeToUse, file);
    WriteSetting(SETTING_ID_g_TrackTarget, file);
    WriteSetting(SETTING_ID_g_VmcPort, file);
    WriteControllerInputs(file);
    WriteSetting(SETTING_ID_g_PauseWhen, file);
    WriteSetting(SETTING_ID_g_ClickSound, file);
    WriteQuoted(L"CLICK_SOUND_PATH", g_ClickSoundPath, false, file);
    WriteQuoted(L"VOICE", g_Voice, false, file);
    if (IsWindowsVersionAtLeast(10, 0)) WriteQuoted(L"MSEDGE_VOICE", g_EdgeVoice, true, file);
    WriteSetting(SETTING_ID_g_ClickVoice, file);
    if (!g_SimpleMode) WriteSetting(SETTING_ID_g_FlipPointer, file);

    // 8. The mirror's own keys.
    if (mirror) {
        if (endSession) {
            WriteValue(kSettings, L"PAUSED", nullptr, file);
            WriteValue(kSettings, L"SID", nullptr, file);
        } else {
            uint32_t paused = g_PauseFlags & 0x1;
            if ((g_PauseFlags & 0x8) && !IsWindowsEyeControlOn()) paused |= 0x8;
            WriteInt(L"PAUSED", static_cast<int>(paused), file);
            wchar_t sid[520] = L"";
            if (g_FlipPointer && !GetCurrentUserSidString(sid)) sid[0] = 0;
            WriteValue(kSettings, L"SID", sid, file);
        }
        WriteHotkey1(file);
        return 1;
    }

    if (g_SimpleMode) {
        // 9. Simple mode keeps the normal mode's window keys as they are.
        WriteHotkey1(file);
    } else {
        // 10. The main window's look and place.
        WriteInt(L"KEYBOARD_TYPE", g_KeyboardType, file);
        if (IsWindows81OrLater()) WriteInt(L"ZOOM_INCREMENT", g_ZoomIncrement, file);
        WriteSetting(SETTING_ID_g_AlwaysOnTop, file);
        WriteSetting(SETTING_ID_g_Vertical, file);
        WriteSetting(SETTING_ID_g_WindowPos, file);
        if (g_AutoHide) {
            WriteValue(kSettings, L"AUTO_HIDE", L"1", file);
            WriteValue(kSettings, L"WINDOW_X", nullptr, file);
            WriteValue(kSettings, L"WINDOW_Y", nullptr, file);
        } else {
            WriteValue(kSettings, L"AUTO_HIDE", L"0", file);
            WriteInt(L"WINDOW_X", g_WindowX, file);
            WriteInt(L"WINDOW_Y", g_WindowY, file);
        }
        WriteSetting(SETTING_ID_g_WindowMaxWidth, file);
        WriteSetting(SETTING_ID_g_WindowMaxHeight, file);
        WriteSetting(SETTING_ID_g_MovePointer, file);
    }

    // 11. The rest of SETTINGS.
    WriteSetting(SETTING_ID_g_LockSeparate, file);
    wchar_t value[520];
    FormatValueString(value, L"%d,%d", g_CalibrationFlag ? 1 : 0, g_CalibrationPoints);
    WriteValue(kSettings, L"CALIBRATION_TYPE", value, file);
    FormatValueString(value, L"%d,%d", g_Transparent ? 1 : 0, g_TransparentAlpha);
    WriteValue(kSettings, L"TRANSPARENT", value, file);
    WriteInt(L"COLOR_TYPE", g_ColorType, file);
    WriteColor(L"COLOR_SEL_ACTION_BORDER", g_ColorSelActionBorder, file);
    WriteColor(L"COLOR_SHORTCUT_HOLD", g_ColorShortcutHold, file);
    WriteSetting(SETTING_ID_g_VerticalTabs, file);
    WriteValue(kSettings, L"RUN_AS_ADMIN", g_RunAsAdmin ? L"1" : nullptr, file);
    WriteSetting(SETTING_ID_g_QuitTobiiApp, file);

    // 12. Sections of their own owners.
    SaveEyeCloseSettings(file);
    SaveVoiceCommands(file);
    if (g_VmcPort > 1023 && (g_InputMethod & 0x1C00)) SaveFacialExpressionSettings(file);

    // 13. The shortcut section, rewritten whole.
    SaveShortcutSettings(file);
    return 1;
}

int SaveSettingsMirror(bool endSession) { return SaveSettings(true, endSession); }
