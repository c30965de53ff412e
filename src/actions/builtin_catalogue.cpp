// The built-in catalogue of slots 0-99: Windows shortcuts, application keys,
// media and accessibility keys and the program's own commands, chosen by the
// running Windows, the UI language and the layout direction.
#include "actions/actions_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"



namespace {

// Short names keep a catalogue row on one line; they are joined with |, so W | C means Windows and
// Ctrl held together.
constexpr uint32_t W = SHORTCUT_WIN, C = SHORTCUT_CTRL, A = SHORTCUT_ALT, S = SHORTCUT_SHIFT;
constexpr uint32_t CMD = SHORTCUT_COMMAND;

// Rows go into the table in the order of the calls. A row left out for one Windows moves the later
// ones up, so a slot number means nothing by itself; the type identifies the shortcut.
struct Writer {
    int next = 0;
    bool assignMainBar = false;
    void Row(int type, uint32_t flags, int vk, uint16_t glyph, int id = 0, uint8_t times = 0, uint8_t sec = 0) {
        // Further rows are dropped once the built-in slots are full, so the custom slots behind
        // them are not overwritten and next stays at the limit.
        if (next >= kFirstCustomSlot) return;
        ShortcutSlot& s = g_ShortcutSlots[next++];
        // Fields without a parameter, such as key2 to key4, must be zero: SendKeys presses every
        // extra key that is not.
        s = {};
        s.type = type;
        s.flags = flags;
        s.vk = vk;
        s.times = times;
        s.sec = sec;
        s.glyph = glyph;
        s.id = assignMainBar ? id : 0;
    }
};

}  // namespace

// The version is major << 8 | minor, so 6.3 is 0x0603 and 10.0 is 0x0A00. An unknown version, 0,
// leaves the three flags false and gives the oldest catalogue.
CatalogueEnvironment ReadCatalogueEnvironment() {
    CatalogueEnvironment env = {};
    const DWORD version = GetWindowsVersionNumber();
    env.windows8 = version >= 0x0602;
    env.windows81 = version >= 0x0603;
    env.windows10 = version >= 0x0A00;
    // On older systems both numbers stay 0, which fails every release and build test below.
    if (env.windows10) {
        env.releaseId = ReadWindowsVersionValue(L"ReleaseId");
        env.currentBuild = ReadWindowsVersionValue(L"CurrentBuild");
    }
    env.uiLanguage = GetThreadUILanguage();
    env.rtl = g_RtlLayout;
    return env;
}

int FillBuiltinCatalogue(const CatalogueEnvironment& env, bool assignMainBar) {
    Writer w;
    w.assignMainBar = assignMainBar;
    // An environment filled by hand with windows10 alone still counts as 8 and 8.1.
    const bool win8 = env.windows8 || env.windows10;
    const bool win81 = env.windows81 || env.windows10;
    const bool win10 = env.windows10;
    // Windows 11 also reports version 10.0, so the build number has to tell it apart.
    const bool win11 = win10 && env.currentBuild >= 22000;
    // Windows 11 passes every release test whatever ReleaseId holds: build 22631 with release 0
    // sets r1607 to r1809. Release 1703 with build 15063 sets r1607 and r1703 alone.
    const bool r1607 = win10 && (env.releaseId >= 1607 || win11);
    const bool r1703 = win10 && (env.releaseId >= 1703 || win11);
    const bool r1709 = win10 && (env.releaseId >= 1709 || win11);
    const bool r1803 = win10 && (env.releaseId >= 1803 || win11);
    const bool r1809 = win10 && (env.releaseId >= 1809 || win11);
    const bool b22621 = win10 && env.currentBuild >= 22621;
    const bool b26100 = win10 && env.currentBuild >= 26100;
    // The primary language covers all regions of Spanish, while Portuguese needs sublanguage 2 as
    // well: 0x0816 (Portugal) matches, and 0x0416 (Brazil) keeps the default letters.
    const WORD primary = PRIMARYLANGID(env.uiLanguage);
    const bool spanish = primary == 0x0A;
    const bool portugal = primary == 0x16 && SUBLANGID(env.uiLanguage) == 2;
    const bool italian = primary == 0x10;
    const bool arabicHelp = primary == LANG_ARABIC || primary == LANG_URDU;
    const bool lockNewGlyph = r1607;

    uint16_t startGlyph = env.rtl ? 0xEA40 : 0xE71D;
    // Windows 10 from 1607 has its own start glyph for both layout directions, so this comes after
    // the choice by direction.
    if (r1607 && !win11) startGlyph = 0xECA5;
    w.Row(235, 0, VK_LWIN, startGlyph, 1012);
    // At most one of these three rows is written: 470 on Windows 11, 253 on Windows 10, 254 on 8
    // and 8.1, none before that.
    if (win11) w.Row(470, W, 'A', 0xE91C);
    if (win10 && !win11) w.Row(253, W, 'A', 0xE91C);
    if (win8 && !win10) w.Row(254, W, 'C', 0xE91C);
    w.Row(292, W, 'D', 0xE90E);
    w.Row(294, W, 'E', 0xEC50);
    if (win8) w.Row(224, W, 'I', 0xE713);
    if (win11) w.Row(471, W, 'K', b22621 ? 0xF117 : 0xEBDE);
    if (win8 && !win11) w.Row(298, W, 'K', 0xEBDE);
    w.Row(326, W, 'L', lockNewGlyph ? 0xEE3F : 0xE72E);
    if (win8) w.Row(297, W, 'O', 0xE755);
    w.Row(299, W, 'P', 0xEBC6);
    w.Row(375, W, 'R', 0xE8F3);
    if (win81) w.Row(323, W, 'S', 0xE773);
    if (r1809) w.Row(387, W, 'V', 0xE77F);
    if (win11) w.Row(472, W, 'W', 0xED35);
    if (r1607 && !win11) w.Row(335, W, 'W', 0xEDC6);
    if (r1709) w.Row(388, W, VK_OEM_PERIOD, 0xE76E);
    w.Row(324, W, VK_PAUSE, 0xE770);
    // The chain writes exactly one row with id 1013 on every Windows, so the main bar keeps that
    // entry. Types 243 and 244 send the same keys.
    if (win10) w.Row(236, W, VK_TAB, r1607 ? 0xEE40 : 0xE7C4, 1013);
    else if (win8) w.Row(243, W | C, VK_TAB, 0xEE40, 1013);
    else w.Row(244, W | C, VK_TAB, 0xEE40, 1013);
    w.Row(278, W, VK_UP, 0xE922);
    w.Row(277, W, VK_DOWN, 0xE921);
    w.Row(300, W, VK_LEFT, 0xE746);
    w.Row(301, W, VK_RIGHT, 0xEA61);
    // Type 675 has its own action in the executor (RunVoiceAccess), while 364 simply sends the
    // same keys.
    if (b26100) w.Row(675, W | C, 'S', 0xE66D);
    else if (r1803) w.Row(364, W | C, 'S', 0xE720);
    if (r1607 && !win11) w.Row(296, W | A, 'D', 0xEC92);
    if (r1703) w.Row(325, W | S, 'S', 0xE924);
    // A sec of 255 lies outside the 1 to 254 that start a button timer, so no timer ends this
    // hold.
    w.Row(427, 0, VK_CONTROL, 0xE92E, 0, 0, 255);
    w.Row(239, C, spanish ? 'E' : portugal ? 'T' : 'A', 0xE8B3);
    w.Row(232, C, 'C', 0xE8C8, 1015);
    w.Row(275, C, portugal ? 'O' : 'N', 0xE7C3);
    // The key differs by language but the id does not, so exactly one row takes main bar id 1020.
    if (italian) w.Row(276, C, VK_F12, 0xE8E5, 1020);
    else w.Row(276, C, (spanish || portugal) ? 'A' : 'O', 0xE8E5, 1020);
    w.Row(269, C, 'P', 0xE749);
    w.Row(252, C, (spanish || portugal) ? 'G' : 'S', 0xE74E, 1021);
    w.Row(233, C, 'V', 0xE77F, 1016);
    w.Row(231, C, 'X', 0xE8C6, 1014);
    w.Row(238, C, 'Y', 0xE7A6, 1019);
    w.Row(237, C, 'Z', 0xE7A7, 1018);
    w.Row(369, C, VK_ADD, 0xECC8);
    w.Row(370, C, VK_SUBTRACT, 0xECC9);
    // Left out on Windows 8 and 8.1 alone.
    if (!win8 || win10) w.Row(274, C | A, VK_TAB, 0xE8F9);
    w.Row(389, C | S, VK_ESCAPE, r1607 ? 0xE9D9 : 0xEA6C);
    w.Row(279, A, VK_F4, 0xE8BB);
    w.Row(271, A, VK_HOME, 0xE80F);
    // In a right-to-left layout the two arrow glyphs change places; the keys sent stay the same.
    w.Row(241, A, VK_LEFT, env.rtl ? 0xE72A : 0xE72B, 1024);
    w.Row(242, A, VK_RIGHT, env.rtl ? 0xE72B : 0xE72A, 1025);
    w.Row(428, 0, VK_SHIFT, 0xE92E, 0, 0, 255);
    w.Row(272, 0, VK_F1, arabicHelp ? 0xEA51 : 0xE897);
    w.Row(273, 0, VK_F2, 0xE8AC);
    w.Row(251, 0, VK_F3, 0xE721, 1023);
    w.Row(240, 0, VK_F5, 0xE72C, 1022);
    w.Row(261, 0, VK_F11, 0xE740);
    w.Row(262, 0, VK_BACK, 0xE750);
    w.Row(322, 0, VK_APPS, 0xE700);
    w.Row(234, 0, VK_DELETE, 0xE74D, 1017);
    w.Row(246, 0, VK_RETURN, 0xE751, 1027);
    w.Row(245, 0, VK_ESCAPE, 0xE711, 1026);
    w.Row(293, 0, VK_SNAPSHOT, 0xE722);
    w.Row(263, 0, VK_SPACE, 0xE75D);
    w.Row(264, 0, VK_TAB, 0xE7FD);
    w.Row(247, 0, VK_UP, 0xE70E, 1028);
    w.Row(248, 0, VK_DOWN, 0xE70D, 1029);
    w.Row(249, 0, VK_LEFT, 0xE76B);
    w.Row(250, 0, VK_RIGHT, 0xE76C);
    w.Row(321, 0, VK_LAUNCH_MAIL, 0xE715);
    w.Row(320, 0, VK_BROWSER_HOME, 0xE774);
    // Values from 256 up are no virtual keys. The types that carry them (346, 347, 365 and 480)
    // are handled in RunSpecial before keys would be sent.
    w.Row(346, 0, 256, 0xE706);
    w.Row(347, 0, 257, 0xEC8A);
    w.Row(265, 0, VK_MEDIA_PLAY_PAUSE, 0xE768);
    w.Row(266, 0, VK_MEDIA_STOP, 0xE71A);
    w.Row(268, 0, VK_MEDIA_PREV_TRACK, 0xE892);
    w.Row(267, 0, VK_MEDIA_NEXT_TRACK, 0xE893);
    w.Row(258, 0, VK_VOLUME_MUTE, 0xE74F);
    w.Row(259, 0, VK_VOLUME_UP, 0xE767);
    w.Row(260, 0, VK_VOLUME_DOWN, 0xE993);
    w.Row(365, 0, 258, 0xE7E8);
    w.Row(366, 0, VK_SLEEP, 0xE708);
    if (win11) w.Row(473, W, 'U', 0xE776);
    else w.Row(270, W, 'U', 0xE776);
    w.Row(357, W, VK_ADD, 0xE8A3);
    w.Row(358, W, VK_SUBTRACT, 0xE71F);
    w.Row(359, W, VK_ESCAPE, r1607 ? 0xF140 : 0xE25B);
    if (r1709) w.Row(386, W | C, 'C', 0xE790);
    if (win10) w.Row(371, W | C, 'O', 0xE92E);
    if (r1703) w.Row(295, W | C, VK_RETURN, 0xED4D);
    else if (win8) w.Row(295, W, VK_RETURN, r1607 ? 0xED4D : 0xE8BD);
    w.Row(379, A | S, VK_NUMLOCK, 0xE962);
    w.Row(380, A | S, VK_SNAPSHOT, win11 ? 0xE793 : 0xE706);
    // Here times and sec describe the gesture, such as Shift five times or Shift for eight
    // seconds. The executor toggles the feature by type and does not send these keys.
    w.Row(376, 0, VK_SHIFT, win11 ? 0xE3BB : 0xE92E, 0, 5, 0);
    w.Row(377, 0, VK_SHIFT, win11 ? 0xE3BA : 0xE92E, 0, 0, 8);
    w.Row(378, 0, VK_NUMLOCK, 0xE767, 0, 0, 5);
    if (r1709) w.Row(480, 0, 259, 0xF19D);
    // RunCommand chooses by type, so the letter of a command row is not sent as a key.
    w.Row(304, CMD, 'E', 0xE713, 1010);
    w.Row(305, CMD, 'B', 0xEB67);
    w.Row(306, CMD, 'M', 0xE759);
    w.Row(417, CMD, VK_UP, 0xE74A);
    w.Row(418, CMD, VK_DOWN, 0xE74B);
    w.Row(483, CMD, 'N', 0xE921);
    w.Row(307, CMD, 'H', 0xE727);
    w.Row(308, CMD, 'P', 0xE71A, 1011);
    w.Row(327, CMD, 'O', 0xE8B0);
    w.Row(502, CMD, 'I', 0xE8B0);
    w.Row(680, CMD, 'C', 0xEB67);
    w.Row(395, CMD, VK_SCROLL, r1607 ? 0xEC8F : 0xE8CB);
    w.Row(666, CMD, 'L', lockNewGlyph ? 0xEE3F : 0xE72E);
    w.Row(309, CMD, 'X', 0xE8BB);
    return w.next;
}

// The whole table is cleared, custom slots included, so those have to be filled after this call.
// Without the clearing, slots behind the last row written would keep older shortcuts.
bool BuildBuiltinShortcuts(bool assignMainBar) {
    ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    if (g_SimpleMode) {
        ShortcutSlot& s = g_ShortcutSlots[0];
        s.type = 464;
        s.flags = SHORTCUT_COMMAND;
        s.vk = 'P';
        s.glyph = 0xE769;
        s.id = assignMainBar ? kFirstSeparateId : 0;
    } else {
        FillBuiltinCatalogue(ReadCatalogueEnvironment(), assignMainBar);
    }
    // Runs in simple mode too, so the profile slots are in their reset state in both modes.
    for (int i = kFirstProfileSlot; i < kShortcutSlotCount; ++i) {
        g_ShortcutSlots[i] = {};
        ResetProfileShortcut(&g_ShortcutSlots[i], -1);
    }
    return true;
}
