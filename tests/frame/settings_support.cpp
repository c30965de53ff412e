/*
 * Puts the program's global settings into known states and turns them into bytes, so that a test
 * can tell whether a save and a load changed anything. FillFullProfile starts from ResetAll and
 * then writes the globals directly, so no load has to work first. Snapshot reads the globals in a
 * fixed order, together with the custom records and key mappings behind the two pointer tables,
 * which makes two snapshots comparable byte by byte. The filled values keep to forms that an INI
 * file can bring back, since the round-trip test demands equality.
 */
#include "frame/settings_support.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace settings_test {

// The path is emptied too, so a caller has to copy its file path into g_SettingsPath after this
// call and before a load or save.
void ResetAll() {
    g_InstanceMode = INSTANCE_NORMAL;
    ResetSettingsValues();
    FreeCustomShortcuts();
    FreeKeyToPadMappings();
    ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    g_UiFlags = 0;
    g_SettingsPath[0] = 0;
}

void FillFullProfile() {
    ResetAll();
    BuildBuiltinShortcuts(false);
    g_InputSpeed = -3;
    g_MoveSpeed = 4;
    g_Scroll = 0;
    g_InputMethod = 0x1E07;
    g_ChangeToNoClick = 1;
    g_MoveMethod = 4;
    g_EyeToUse = 2;
    g_TrackTarget = 1;
    g_VmcPort = 39539;
    g_PauseWhen = 0x8003;
    g_ClickVoice = 1;
    g_FlipPointer = 1;
    g_GazeTrace = 1;
    g_Collapse = 1;
    g_DragKey = 0x41;
    g_AlwaysOnTop = 0;
    g_Vertical = 1;
    g_WindowPos = 3;
    g_AutoHide = 0;
    g_WindowX = 321;
    g_WindowY = -45;
    g_WindowMaxWidth = 900;
    g_WindowMaxHeight = 700;
    g_MovePointer = 1;
    g_LockSeparate = 1;
    g_VerticalTabs = 1;
    g_QuitTobiiApp = 1;
    g_RunAsAdmin = true;
    g_KeyboardType = 1;
    g_ZoomIncrement = 100;
    g_CalibrationFlag = 1;
    g_CalibrationPoints = 16;
    g_Transparent = 1;
    g_TransparentAlpha = 200;
    g_ColorType = -1;
    g_ColorSelActionBorder = 0xFF112233;
    g_ColorShortcutHold = 0xFF445566;
    g_SubType = 10;
    g_MagnifierState = 12;
    g_UiFlags = 0x4 | 0x2;
    const int32_t lists[4][3] = {{0, 1, 2}, {3, 5, -1}, {6, 7, 0x7F}, {8, 9, 0x7F}};
    // 0x7F fills up the shorter lists and is skipped; -1 is a real action and is kept, so the
    // second list counts three entries and the third two. No action stands in two lists, because
    // loading drops one that an earlier list already holds.
    for (int n = 0; n < 4; ++n) {
        g_ClickListCounts[n] = 0;
        for (int32_t code : lists[n])
            if (code != 0x7F) g_ClickLists[n][g_ClickListCounts[n]++] = code;
        // Snapshot copies the arrays at full capacity, so leftovers in the unused tail would make
        // equal lists differ.
        for (int i = g_ClickListCounts[n]; i < kClickListCapacity; ++i) g_ClickLists[n][i] = 0;
        g_ClickListCurrent[n] = g_ClickLists[n][0];
    }
    wcscpy(g_ClickSoundPath, L"C:\\sounds\\click one.wav");
    wcscpy(g_Voice, L"Microsoft Anna");
    // The twelve types repeat over the inputs. Keys go with types -3 and -5 and controller outputs
    // with -4: index 1 gets -4, button code 257 and axis code 3 at 20000, while index 3 gets type
    // 0 and nothing else.
    for (int i = 0; i < kControllerInputCount; ++i) {
        static const int32_t kTypes[] = {-5, -4, -3, 0, 1, 2, 3, 5, 6, -6, -1, -2};
        g_JoyInputTypes[i] = kTypes[i % 12];
        if (g_JoyInputTypes[i] == -3 || g_JoyInputTypes[i] == -5) g_JoyKeys[i] = {2, 0x41 + i, i % 2 ? 0x42 : 0, 0, 0};
        if (g_JoyInputTypes[i] == -4) {
            AddPadElement(&g_JoyPadOutputs[i], 256 + i, 0);
            AddPadElement(&g_JoyPadOutputs[i], 3, 20000);
            if (i % 2) g_JoyPadOutputs[i].kind = 17;
        }
    }
    g_Hotkeys[0] = {3, 'P'};
    // Entries 1 to 4 get the values they have by default, because HOTKEY2 to HOTKEY5 are not read
    // from a file. Another value here would be lost in the round trip.
    for (int i = 1; i <= 4; ++i) g_Hotkeys[i] = {MOD_ALT | MOD_SHIFT, '0' + i};
    for (int i = 5; i < kHotkeyCount; ++i) g_Hotkeys[i] = {2, 'A' + i % 26};

    g_VkJoy = 1;
    g_ClickJoy = 1;
    // The table takes over these blocks and ResetAll frees them. Keys run from 1, since a stored
    // key 0 is dropped on loading. Index 15 gets key 16, button code 271, axis code 2 at 9000 and
    // kind 21.
    for (int i = 0; i < kKeyToPadCapacity; ++i) {
        auto* entry = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
        entry->key = i + 1;
        AddPadElement(&entry->output, 256 + i % 128, 0);
        if (i % 3 == 0) AddPadElement(&entry->output, 2, 9000);
        if (i % 5 == 0) entry->output.kind = i % 2 ? 21 : 17;
        g_KeyToPadMappings[i] = entry;
    }

    for (int k = 0; k < kCustomShortcutCount; ++k) {
        CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + k, true);
        ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot + k];
        swprintf(record->name, 65, L"Shortcut && number %d", k + 1);
        slot.type = -1;
        slot.flags = SHORTCUT_CUSTOM | SHORTCUT_CTRL;
        slot.vk = 'A' + k % 26;
        slot.key2 = k % 2 ? 'B' : 0;
        switch (k % 4) {
            case 0:
                slot.flags |= SHORTCUT_TYPE_TEXT;
                swprintf(record->text, 260, L"line\none\\two\tthree %d", k);
                break;
            case 1:
                slot.flags |= SHORTCUT_RUN;
                swprintf(record->appPath, 260, L"C:\\Program Files\\app %d.exe", k);
                wcscpy(record->appArgs, L"-x \"y z\"");
                wcscpy(record->appDir, L"C:\\work dir");
                break;
            case 2:
                slot.flags |= SHORTCUT_PAD;
                AddPadElement(&record->pad, 256 + k, 0);
                AddPadElement(&record->pad, 4, 5000);
                record->pad.kind = k % 3 ? 17 : 21;
                break;
            default:
                break;
        }
        slot.times = k % 5 == 0 ? 3 : 0;
        slot.sec = k % 7 == 0 ? 255 : k % 7 == 1 ? 15 : 0;
        // Release on look-away may be 0 just where gaze press meets a repeat or a hold: k = 30 has
        // times 3 and gets 0, whereas k = 6 has neither and gets 1.
        record->pressWhenGaze = (k % 4 >= 2) && k % 3 == 0;
        record->releaseWhenLookAway = record->pressWhenGaze && (slot.times > 1 || slot.sec) ? k % 2 : 1;
        record->color = k % 2 ? 0xFF000000u | static_cast<uint32_t>(k * 0x010203) : 0;
        if (k % 6 == 0) swprintf(record->iconPath, 260, L"C:\\icons\\icon %d.ico", k);
        record->iconOnly = (record->appPath[0] || record->iconPath[0]) && k % 2 == 0;
        record->transparent = k % 2;
        // A set speed is stored with 256 added: k = 1 gives 252 for -4, and k = 5 gives 256 for
        // speed 0, which stays distinct from the plain 0 of every third record.
        record->inputSpeed = k % 3 ? 256 + (k % 11) - 5 : 0;
    }
    for (int i = 0; i < kMainBarButtonCount; ++i) g_ShortcutSlots[kFirstCustomSlot + i].id = kFirstMainBarId + i;
    for (int i = 0; i < 80; ++i) g_ShortcutSlots[kFirstCustomSlot + 20 + i].id = kFirstSeparateId + i;
    for (int i = 0; i < 20; ++i) {
        ShortcutSlot& slot = g_ShortcutSlots[kFirstProfileSlot + i];
        // The id has to be there before ResetProfileShortcut, which gives a slot with id 0 the
        // number -1 instead of a profile.
        slot.id = kFirstSeparateId + 80 + i;
        ResetProfileShortcut(&slot, i + 1);
    }
    for (int i = 0; i < kSeparateCount; ++i) g_SeparateRects[i] = {i * 10, i * 5, i * 10 + 123, i * 5 + 130};
}

std::vector<unsigned char> Snapshot() {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    for (int i = 0; i < INT_SETTING_COUNT; ++i) {
        int32_t value = GetIntSetting(static_cast<IntSettingId>(i));
        add(&value, sizeof(value));
    }
    add(g_ClickLists, sizeof(g_ClickLists));
    add(g_ClickListCounts, sizeof(g_ClickListCounts));
    add(g_ClickListCurrent, sizeof(g_ClickListCurrent));
    add(&g_SubType, sizeof(g_SubType));
    add(&g_MagnifierState, sizeof(g_MagnifierState));
    add(&g_UiFlags, sizeof(g_UiFlags));
    add(&g_InputMethod, sizeof(g_InputMethod));
    add(&g_PreferredDevice, sizeof(g_PreferredDevice));
    add(g_JoyInputTypes, sizeof(g_JoyInputTypes));
    add(g_JoyKeys, sizeof(g_JoyKeys));
    add(g_JoyPadOutputs, sizeof(g_JoyPadOutputs));
    // Texts are added up to their terminator, so characters left behind it by a longer earlier
    // value do not count as a difference.
    add(g_ClickSoundPath, (wcslen(g_ClickSoundPath) + 1) * sizeof(wchar_t));
    add(g_Voice, (wcslen(g_Voice) + 1) * sizeof(wchar_t));
    add(g_EdgeVoice, (wcslen(g_EdgeVoice) + 1) * sizeof(wchar_t));
    add(&g_KeyboardType, sizeof(g_KeyboardType));
    add(&g_ZoomIncrement, sizeof(g_ZoomIncrement));
    add(&g_WindowX, sizeof(g_WindowX));
    add(&g_WindowY, sizeof(g_WindowY));
    add(&g_CalibrationFlag, 1);
    add(&g_CalibrationPoints, sizeof(g_CalibrationPoints));
    add(&g_Transparent, 1);
    add(&g_TransparentAlpha, 1);
    add(&g_ColorType, sizeof(g_ColorType));
    add(&g_ColorSelActionBorder, 4);
    add(&g_ColorShortcutHold, 4);
    add(&g_RunAsAdmin, sizeof(g_RunAsAdmin));
    add(&g_VkJoy, 1);
    add(&g_ClickJoy, 1);
    add(g_Hotkeys, sizeof(g_Hotkeys));
    add(g_SeparateRects, sizeof(g_SeparateRects));
    add(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    for (const CustomShortcut* record : g_CustomShortcuts) {
        // A record without a name counts as missing, because loading can leave an allocated record
        // with an empty name.
        bool present = record && record->name[0];
        add(&present, 1);
        if (present) add(record, sizeof(CustomShortcut));
    }
    for (const KeyToPadMapping* entry : g_KeyToPadMappings) {
        bool present = entry != nullptr;
        add(&present, 1);
        if (present) add(entry, sizeof(KeyToPadMapping));
    }
    return bytes;
}

}  // namespace settings_test
