// The Bluetooth switch client's words and texts, and what the switch settings
// of a custom shortcut store in section SWITCHBOT.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// The returned length leaves out the terminator, while the size passed in must include it: 17
// characters need a buffer of 18, and the two direction marks raise that to 19 and 20.
TEST(SwitchAddress, FormatLowerCaseWithMarksOnlyRightToLeft) {
    wchar_t out[32];
    EXPECT_EQ(FormatBluetoothAddressIn(0xA1B2C3D4E5F6ull, false, out, 18), 17);
    EXPECT_STREQ(out, L"a1:b2:c3:d4:e5:f6");
    // Zero bytes at the front are still written as two digits, so a small address has the same
    // length as a large one.
    EXPECT_EQ(FormatBluetoothAddressIn(0x0000000000FFull, false, out, 32), 17);
    EXPECT_STREQ(out, L"00:00:00:00:00:ff");
    EXPECT_EQ(FormatBluetoothAddressIn(0xA1B2C3D4E5F6ull, true, out, 20), 19);
    EXPECT_STREQ(out, L"\u200Ea1:b2:c3:d4:e5:f6\u200F");
    // Too small for the whole text: nothing, never a cut address.
    wcscpy(out, L"untouched");
    // Each size here is too small. The last one, 18, would hold the bare address, but with marks
    // requested the call still refuses instead of dropping them.
    EXPECT_EQ(FormatBluetoothAddressIn(0xA1B2C3D4E5F6ull, false, out, 17), -1);
    EXPECT_EQ(FormatBluetoothAddressIn(0xA1B2C3D4E5F6ull, true, out, 19), -1);
    EXPECT_EQ(FormatBluetoothAddressIn(0xA1B2C3D4E5F6ull, true, out, 18), -1);
    EXPECT_EQ(FormatBluetoothAddressIn(1, false, nullptr, 32), -1);
}

// Each colon starts a new byte, and a byte without digits counts as zero, so "b2::d4" gives B2 00
// D4 and a final colon gives 00. Direction marks and letters that are not hex digits are skipped:
// "g6" reads as 06. With seven groups the last six remain, so the leading ff falls out at the top.
TEST(SwitchAddress, Parse) {
    struct Row {
        const wchar_t* text;
        uint64_t address;
    } rows[] = {
        {L"a1:b2:c3:d4:e5:f6", 0xA1B2C3D4E5F6ull},
        {L"A1:B2:C3:D4:E5:F6", 0xA1B2C3D4E5F6ull},
        {L"a:b:c:d:e:f", 0x0A0B0C0D0E0Full},
        {L"a1:b2:c3:d4:e5:", 0xA1B2C3D4E500ull},
        {L"a1:b2::d4:e5:f6", 0xA1B200D4E5F6ull},
        {L"\u200Ea1:b2:c3:d4:e5:f6\u200F", 0xA1B2C3D4E5F6ull},
        {L"\u061Ca1:b2:c3:d4:e5:f6", 0xA1B2C3D4E5F6ull},
        {L"a1:b2:c3:d4:e5:g6", 0xA1B2C3D4E506ull},
        {L"ff:a1:b2:c3:d4:e5:f6", 0xA1B2C3D4E5F6ull},
        {L"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.text);
        EXPECT_EQ(ParseBluetoothAddress(row.text), row.address);
    }
    // Null gives the same zero as the empty text, so callers can pass a missing text without a
    // check of their own.
    EXPECT_EQ(ParseBluetoothAddress(nullptr), 0u);
}

// The build limit is tested on both sides, 10585 and 10586. A false first argument refuses even a
// much later build.
TEST(SwitchClient, OsGateAndPlugRegion) {
    EXPECT_FALSE(IsBleSupportedOsFor(true, 10585));
    EXPECT_TRUE(IsBleSupportedOsFor(true, 10586));
    EXPECT_FALSE(IsBleSupportedOsFor(false, 22000));
    EXPECT_TRUE(IsPlugMiniNation(122));
    EXPECT_TRUE(IsPlugMiniNation(161832256));
    EXPECT_FALSE(IsPlugMiniNation(94));
}

// A command carries the device word in its upper 16 bits and the action in its lower 16: 0x4800
// pressed gives 0x48000100. Phase 17 presses and 18 releases. In a reply the status is the high
// byte, and for a Bot in switch mode the result may gain bit 0x80: on with status 1 turns 0x0100
// into 0x0180, off with status 5 turns 0x0500 into 0x0580.
TEST(SwitchClient, PressAndReleaseWords) {
    struct Row {
        const char* name;
        int deviceWord, phase;
        uint32_t command;
        int reply, result;
    } rows[] = {
        {"Bot push: press", 0x4800, 17, 0x48000100, 0x0100, 0x0100},
        {"Bot push: release sends nothing", 0x4800, 18, 0, 0, 0},
        {"Bot switch: on, status 1 marks on", 0x4880, 17, 0x48800101, 0x0100, 0x0180},
        {"Bot switch: on, other status as it is", 0x4880, 17, 0x48800101, 0x0300, 0x0300},
        {"Bot switch: off, status 1 as it is", 0x4880, 18, 0x48800102, 0x0100, 0x0100},
        {"Bot switch: off, other status marked", 0x4880, 18, 0x48800102, 0x0500, 0x0580},
        {"protected Bot switch: on", 0xC880, 17, 0xC8800101, 0x0100, 0x0180},
        {"Plug: on", 0x6700, 17, 0x67000180, 0x0180, 0x0180},
        {"Plug: off", 0x6700, 18, 0x67000100, 0x0100, 0x0100},
        {"other phase", 0x4800, 16, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A protected device's word sets the sign bit of the int, so the bit patterns are compared
        // as unsigned values.
        EXPECT_EQ(static_cast<uint32_t>(SwitchBotPressReleaseCommand(row.deviceWord, row.phase)), row.command);
        // A command of zero means nothing is sent, so there is no reply to interpret for that row.
        if (row.command) {
            EXPECT_EQ(SwitchBotPressReleaseResult(row.deviceWord, row.phase, row.reply), row.result);
        }
    }
}

// The filter returns true when it removed something. The caret goes in as a position in the typed
// text and comes back moved left by the characters removed before it: in the second case it stood
// at 2, after the dropped letter, and returns as 1.
TEST(SwitchSettings, PasswordFilterAndCheckValue) {
    wchar_t out[16];
    int caret = -1;
    EXPECT_TRUE(FilterSwitchBotPassword(L"12a!", out, 16, 4, &caret));
    EXPECT_STREQ(out, L"12a");
    EXPECT_EQ(caret, 3);
    EXPECT_TRUE(FilterSwitchBotPassword(L"1\u00E92a", out, 16, 2, &caret));
    EXPECT_STREQ(out, L"12a");
    EXPECT_EQ(caret, 1);
    // With nothing to remove the result is false, yet the output buffer is still filled and the
    // caret keeps its place.
    EXPECT_FALSE(FilterSwitchBotPassword(L"Ab9z", out, 16, 2, &caret));
    EXPECT_STREQ(out, L"Ab9z");
    EXPECT_EQ(caret, 2);
    // The check value is the CRC-32 of the password's characters. An empty password gives 0, which
    // is also what reading a missing check value returns.
    EXPECT_EQ(ComputeSwitchBotPasswordCheck(L"1234"), 2615402659u);
    EXPECT_EQ(ComputeSwitchBotPasswordCheck(L""), 0u);
}

// The kinds are the phases of the press and release words, 17 and 18. A device that can be on or
// off is tested by changing its state: a plug whose low byte is 0x80 is on and gets 18, one with
// 0x00 gets 17. A Bot in push mode is pushed whatever its status bits say.
TEST(SwitchSettings, TestKindAndMessages) {
    EXPECT_EQ(SwitchBotTestKind(0x48000041), 17) << "Bot in push mode is pushed";
    EXPECT_EQ(SwitchBotTestKind(0x488000C0), 17) << "switch mode, bit 6 set";
    EXPECT_EQ(SwitchBotTestKind(static_cast<int>(0xC8800080u)), 18) << "switch mode, bit 6 clear";
    EXPECT_EQ(SwitchBotTestKind(0x67000180), 18);
    EXPECT_EQ(SwitchBotTestKind(0x67000100), 17);
    // The high byte of the result is the status. Status 7 depends on the device word: 0x4800 has
    // its top bit clear, so the device is reported as needing protection and there is no error
    // yet; 0xC800 is already protected, so the same answer is access denied.
    struct Row {
        int result;
        uint32_t stateWord;
        DWORD error;
        bool protect;
    } rows[] = {
        {0x0100, 0x48000000, ERROR_SUCCESS, false}, {0x0000, 0x48000000, DWORD(321), false},
        {0x0600, 0x48000000, DWORD(639), false}, {0x0700, 0x48000000, ERROR_SUCCESS, true},
        {0x0700, 0xC8000000, ERROR_ACCESS_DENIED, false}, {0x0900, 0x48000000, 0x80090033, false},
        {0x0200, 0x48000000, ERROR_ACCESS_DENIED, false}, {0x0D00, 0x67000000, ERROR_ACCESS_DENIED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        // Starting from the opposite of the expected value makes the row fail if the call leaves
        // the flag unwritten.
        bool protect = !row.protect;
        EXPECT_EQ(SwitchBotTestError(row.result, static_cast<int>(row.stateWord), &protect), row.error);
        EXPECT_EQ(protect, row.protect);
    }
}

TEST(SwitchSettings, SlotFields) {
    ShortcutSlot slot = {};
    // The slot starts with flags and a key of another kind, so the checks below show that storing
    // replaces them instead of adding to them.
    slot.flags = SHORTCUT_TYPE_TEXT | SHORTCUT_PAD;
    slot.vk = 65;
    StoreSwitchShortcut(&slot, 0x0000C3D4E5F6ull, static_cast<int>(0xC8800080u), SHORTCUT_CTRL);
    EXPECT_EQ(slot.flags, SHORTCUT_CTRL | SHORTCUT_CUSTOM | SHORTCUT_SWITCH);
    EXPECT_EQ(slot.vk, 0);
    EXPECT_EQ(slot.key2, 0);
    // The 48-bit address is split: its top 16 bits go to key2, here 0, and its low 32 bits to
    // key3. key4 takes the upper half of the state word, so 0xC8800080 is kept as 0xC880 without
    // its status bits.
    EXPECT_EQ(static_cast<uint32_t>(slot.key3), 0xC3D4E5F6u);
    EXPECT_EQ(slot.key4, 0xC880);

    // An address with zero top bytes keeps its place in the settings text.
    KeyCombo keys = {static_cast<int32_t>(slot.flags), 0, slot.key2, slot.key3, slot.key4};
    wchar_t text[520];
    ASSERT_GT(FormatKeyCombo(text, 520, keys), 0);
    KeyCombo back = {};
    ASSERT_TRUE(ParseKeyCombo(text, &back));
    // If the zero in key2 were left out of the text, key3 would be read back into its place and
    // the address would be wrong.
    EXPECT_EQ(back.key2, 0);
    EXPECT_EQ(back.key3, slot.key3);
    EXPECT_EQ(back.key4, slot.key4);
    // Texts written so far stay as they were: trailing zeros are left out.
    ASSERT_GT(FormatKeyCombo(text, 520, KeyCombo{2, 65, 0, 0, 0}), 0);
    EXPECT_STREQ(text, L"2,65");
    ASSERT_GT(FormatKeyCombo(text, 520, KeyCombo{2, 65, 66, 0, 0}), 0);
    EXPECT_STREQ(text, L"2,65,66");
}

// Points the process-wide settings path at a temporary file, so these tests read and write their
// own SWITCHBOT section. The path and the instance mode are globals, hence the reset around each
// test.
class SwitchSectionTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        ini_ = std::wstring(temp) + L"tq_switch_test.ini";
        // A file left by an interrupted run would make keys appear that the test expects to be
        // absent.
        DeleteFileW(ini_.c_str());
        wcscpy(g_SettingsPath, ini_.c_str());
        g_InstanceMode = INSTANCE_NORMAL;
    }
    void TearDown() override {
        g_InstanceMode = INSTANCE_NORMAL;
        // Held check values live in process memory, not in the file, so deleting the file alone
        // would let them reach the next test.
        ForgetHeldSwitchBotPasswords();
        DeleteFileW(ini_.c_str());
    }
    // Reads through the Windows profile functions, not the code under test. The default text tells
    // a missing key from a key that holds an empty value.
    std::wstring Stored(const wchar_t* key, const wchar_t* file = nullptr) {
        wchar_t value[64];
        GetPrivateProfileStringW(L"SWITCHBOT", key, L"<absent>", value, 64, file ? file : ini_.c_str());
        return value;
    }
    std::wstring ini_;
};

// Each step works on the value the previous one left, so their order matters. 0xC8 is the top byte
// of a protected device's word, 0x48 the same without the password bit.
TEST_F(SwitchSectionTest, OkStoresKeepsAndDeletes) {
    const wchar_t* shown = L"\u200Ea1:b2:c3:d4:e5:f6\u200F";
    const wchar_t* key = L"a1:b2:c3:d4:e5:f6";
    EXPECT_TRUE(SaveSwitchBotPassword(shown, 0xC8, L"1234"));
    EXPECT_EQ(Stored(key), L"2615402659") << "the key carries no direction marks";
    EXPECT_TRUE(HasStoredSwitchBotPassword(shown));
    EXPECT_EQ(ReadSwitchBotCheckValue(0xA1B2C3D4E5F6ull), 2615402659u);
    EXPECT_TRUE(SaveSwitchBotPassword(key, 0xC8, L"****"));
    EXPECT_EQ(Stored(key), L"2615402659") << "\"****\" keeps the stored value";
    EXPECT_TRUE(SaveSwitchBotPassword(key, 0xC8, L""));
    EXPECT_EQ(Stored(key), L"") << "an empty password stores the empty text";
    EXPECT_FALSE(HasStoredSwitchBotPassword(key));
    // A value must be stored again first, or the deletion below would prove nothing.
    EXPECT_TRUE(SaveSwitchBotPassword(key, 0xC8, L"abcd"));
    EXPECT_NE(Stored(key), L"");
    EXPECT_TRUE(SaveSwitchBotPassword(key, 0x48, L"abcd"));
    EXPECT_EQ(Stored(key), L"<absent>") << "a device without password loses its key";
}

// In companion mode saving succeeds without touching either file: the check value is held in
// memory and found there by the later reads.
TEST_F(SwitchSectionTest, SecureDesktopKeepsCheckValuesOutOfTheMirror) {
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, false, mirror));
    // The mirror may already exist on this machine; the test deletes it at the end only if it was
    // absent at the start.
    const bool existed = GetFileAttributesW(mirror) != INVALID_FILE_ATTRIBUTES;
    const wchar_t* key = L"0a:0b:0c:0d:0e:0f";
    g_InstanceMode = INSTANCE_COMPANION;
    EXPECT_TRUE(SaveSwitchBotPassword(key, 0xC8, L"1234"));
    EXPECT_EQ(Stored(key, mirror), L"<absent>");
    EXPECT_EQ(Stored(key), L"<absent>");
    EXPECT_TRUE(HasStoredSwitchBotPassword(key));
    EXPECT_EQ(ReadSwitchBotCheckValue(0x0A0B0C0D0E0Full), 2615402659u);
    // Once the held values are dropped the read falls to 0, which shows that no file supplied the
    // earlier answer.
    ForgetHeldSwitchBotPasswords();
    EXPECT_EQ(ReadSwitchBotCheckValue(0x0A0B0C0D0E0Full), 0u);
    g_InstanceMode = INSTANCE_NORMAL;
    if (!existed) DeleteFileW(mirror);
}

}  // namespace

namespace {

// A stand-in custom-shortcut editor: a dialog owned by the settings sheet
// whose first page holds the switch list 1234 after its label.
struct EditorWindows {
    HWND sheet = nullptr, editor = nullptr, page = nullptr, label = nullptr, combo = nullptr;
    int selectionChanges = 0;
};
// The window procedure has no other way to reach the test's counter. It is set before the page
// exists and cleared after the windows are destroyed, since it points to a local of the test.
EditorWindows* g_Editor = nullptr;

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == 1234 && HIWORD(wParam) == CBN_SELCHANGE && g_Editor)
        ++g_Editor->selectionChanges;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Windows takes parent and owner through the same argument: with WS_CHILD it is the parent, with
// WS_POPUP the owner. Callers therefore pass one of the two and null for the other.
HWND CreateDialogClassWindow(DWORD style, HWND parent, HWND owner) {
    HWND window = CreateWindowExW(0, L"#32770", L"", style, 0, 0, 300, 200, parent ? parent : owner, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    return window;
}

TEST(SwitchList, FoundOnScreenAndDisabledWithoutBluetooth) {
    EditorWindows w;
    g_Editor = &w;
    w.sheet = CreateWindowExW(0, L"STATIC", L"sheet", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(w.sheet, nullptr);
    g_SettingsSheet = w.sheet;
    EXPECT_EQ(FindSwitchListCombo(), nullptr) << "no editor yet";
    w.editor = CreateDialogClassWindow(WS_POPUP | WS_VISIBLE, nullptr, w.sheet);
    ASSERT_NE(w.editor, nullptr);
    w.page = CreateDialogClassWindow(WS_CHILD | WS_VISIBLE, w.editor, nullptr);
    ASSERT_NE(w.page, nullptr);
    // From here the page counts the list's notifications; the combo is created afterwards, so none
    // can be missed.
    SetWindowLongPtrW(w.page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PageProc));
    w.label = CreateWindowExW(0, L"STATIC", L"Unique identifier:", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, w.page,
                              reinterpret_cast<HMENU>(1233), GetModuleHandleW(nullptr), nullptr);
    w.combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 90, 0, 150, 100,
                              w.page, reinterpret_cast<HMENU>(1234), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(w.combo, nullptr);
    EXPECT_EQ(FindSwitchListCombo(), w.combo);
    EXPECT_TRUE(NeedsActionTimers()) << "the editor's list keeps the timers";

    // Wine has no Bluetooth LE enumerator: the row is disabled and the page
    // told once, as for a selection change; nothing is scanned.
    EXPECT_EQ(FillSwitchBotCombo(w.combo), 0);
    EXPECT_FALSE(IsWindowEnabled(w.combo));
    EXPECT_FALSE(IsWindowEnabled(w.label));
    EXPECT_EQ(w.selectionChanges, 1);
    // The row is already disabled, so a second fill must leave the count at 1.
    EXPECT_EQ(FillSwitchBotCombo(w.combo), 0);
    EXPECT_EQ(w.selectionChanges, 1) << "no change, no notification";
    EXPECT_EQ(SendMessageW(w.combo, CB_GETCOUNT, 0, 0), 0);

    // Only the editor is hidden. The combo keeps its own visible style, so the search has to take
    // the windows above it into account.
    ShowWindow(w.editor, SW_HIDE);
    EXPECT_EQ(FindSwitchListCombo(), nullptr) << "a hidden editor is not on screen";
    // Destroying the editor also destroys its page, label and combo. The globals are cleared last,
    // as the page's procedure still runs during destruction.
    DestroyWindow(w.editor);
    DestroyWindow(w.sheet);
    g_SettingsSheet = nullptr;
    g_Editor = nullptr;
}

}  // namespace
