// Display texts of key combinations and shortcuts, the CommandLetter table
// and the settings text of a KeyCombo.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/frame_test_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// These are Windows language identifiers, primary language in the low ten bits and sublanguage
// above. The key table below also passes 0x0411 (Japanese) and 0x0412 (Korean) directly.
constexpr LANGID kEnglish = 0x0409, kGerman = 0x0407, kFinnish = 0x040B;

// Every slot built here carries SHORTCUT_CUSTOM besides its modifiers, and a key that is left out
// stays 0, which the formatter treats as absent: Keys(C, 'A', VK_ADD) has two keys and shows as
// "Ctrl+A +".
ShortcutSlot Keys(uint32_t mods, int vk, int key2 = 0, int key3 = 0, int key4 = 0) {
    ShortcutSlot slot = {};
    slot.flags = mods | SHORTCUT_CUSTOM;
    slot.vk = vk;
    slot.key2 = key2;
    slot.key3 = key3;
    slot.key4 = key4;
    return slot;
}

// A refusal comes back as the text "<false>", so that it fails the comparison with a readable
// value instead of handing on whatever the buffer holds.
std::wstring Name(const ShortcutSlot& slot, LANGID ui, LANGID layout) {
    wchar_t out[260] = L"untouched";
    if (!FormatKeyComboName(&slot, ui, layout, out, 260)) return L"<false>";
    return out;
}

// The order of the modifiers in the text is fixed and does not follow the order in which the flags
// are combined: Win, Ctrl, Alt, Shift, with AltGr adding a second "Alt". The keypad's plus and
// minus are joined with a blank, giving "Ctrl +" where the usual joining would give "Ctrl++".
TEST(ShortcutNames, KeyCombinationTexts) {
    constexpr uint32_t W = SHORTCUT_WIN, C = SHORTCUT_CTRL, A = SHORTCUT_ALT, S = SHORTCUT_SHIFT, G = SHORTCUT_ALTGR;
    // German UI with an English layout: every name comes from the program's
    // own table; the OEM keys always take the system's names.
    struct Row {
        ShortcutSlot slot;
        LANGID ui, layout;
        const wchar_t* text;
    } rows[] = {
        {Keys(C | S, 'A'), kGerman, kEnglish, L"Ctrl+Shift+A"},
        {Keys(W | C | S, VK_LEFT), kGerman, kEnglish, L"Win+Ctrl+Shift+Left Arrow"},
        {Keys(S | G | A | C | W, 'Q'), kGerman, kEnglish, L"Win+Ctrl+Alt+Alt+Shift+Q"},
        {Keys(C, VK_ADD), kGerman, kEnglish, L"Ctrl +"},
        {Keys(C, VK_SUBTRACT), kGerman, kEnglish, L"Ctrl -"},
        {Keys(C, 'A', VK_ADD), kGerman, kEnglish, L"Ctrl+A +"},
        {Keys(0, 'A', 'B', 'C', 'D'), kGerman, kEnglish, L"A+B+C+D"},
        {Keys(A, VK_F4), kGerman, kEnglish, L"Alt+F4"},
        {Keys(0, VK_NUMPAD7), kGerman, kEnglish, L"Num 7"},
        {Keys(0, 3), kGerman, kEnglish, L"Ctrl+Break"},
        {Keys(0, 5), kGerman, kEnglish, L"X1 button"},
        {Keys(0, 999), kGerman, kEnglish, L"Key 999"},
        {Keys(0, 256), kGerman, kEnglish, L"Brighten"},
        {Keys(0, kProfileSlotKey), kGerman, kEnglish, L"Switch profile"},
        // With a Finnish UI an arrow's name is lower-cased behind a modifier
        // only.
        {Keys(C, VK_LEFT), kFinnish, kEnglish, L"Ctrl+left arrow"},
        {Keys(0, VK_CONTROL, VK_UP), kFinnish, kEnglish, L"Ctrl+up arrow"},
        {Keys(0, 'A', VK_RIGHT), kFinnish, kEnglish, L"A+Right Arrow"},
        {Keys(0, VK_DOWN), kFinnish, kEnglish, L"Down Arrow"},
        {Keys(0, 21), kEnglish, kEnglish, L"Kana/Hangul"},
        {Keys(0, 21), 0x0412, kEnglish, L"Hangul"},
        // A Japanese UI names these keys from the system only with a Japanese
        // layout.
        {Keys(0, 21), 0x0411, kEnglish, L"Kana"},
        {Keys(0, 25), 0x0411, kEnglish, L"Kanji"},
        // Never taken from the system, whatever the layout.
        {Keys(0, VK_PRIOR), kEnglish, kEnglish, L"Page Up"},
        {Keys(0, VK_DELETE), kEnglish, kEnglish, L"Del"},
        {Keys(0, VK_NUMLOCK), kEnglish, kEnglish, L"Num Lock"},
        {Keys(0, VK_LWIN), kEnglish, kEnglish, L"Win"},
        {Keys(0, VK_MEDIA_PLAY_PAUSE), kEnglish, kEnglish, L"Play/Pause"},
        {Keys(S, VK_MULTIPLY), kEnglish, kEnglish, L"Shift+*"},
        // Taken from the system when the layout fits the UI (reshaped).
        {Keys(C, 'Z'), kEnglish, kEnglish, L"Ctrl+Z"},
        {Keys(0, VK_F5), kEnglish, kEnglish, L"F5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Name returns a std::wstring, so this compares the characters. Two plain wchar_t pointers
        // would be compared by address.
        EXPECT_EQ(Name(row.slot, row.ui, row.layout), row.text);
    }
}

// The rule depends on the UI language. English and German keep a capital at the start of each
// word, also after a blank, a parenthesis or a hyphen; French keeps only the first letter of the
// whole name, as in "Verr.maj-gauche"; the Italian name stays as it came. A single small letter is
// not raised.
TEST(ShortcutNames, SystemNamesAreReshaped) {
    constexpr LANGID kFrench = 0x040C, kItalian = 0x0410;
    struct Row {
        const wchar_t* system;
        LANGID ui;
        const wchar_t* shown;
    } rows[] = {
        {L"CAPS LOCK", kEnglish, L"Caps Lock"},
        {L"NUM (ENTER)", kEnglish, L"Num (Enter)"},
        {L"STRG-LINKS", kGerman, L"Strg-Links"},
        {L"VERR.MAJ-GAUCHE", kFrench, L"Verr.maj-gauche"},
        {L"BLOC MAIUSC", kItalian, L"BLOC MAIUSC"},
        {L"a", kEnglish, L"a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        wchar_t name[64];
        // The name is reshaped in place, so the literal is copied into a writable buffer first.
        wcscpy_s(name, row.system);
        ReshapeSystemKeyName(name, row.ui);
        EXPECT_STREQ(name, row.shown);
    }
}

// Gives each test empty slot and hot key tables plus a blank record for slot 100. Tests set the
// flags in g_ShortcutSlots[100] and the texts, path or controller output in record_; the formatter
// needs both halves to agree.
class ShortcutSlotNames : public testing::Test {
protected:
    void SetUp() override {
        ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
        ZeroMemory(g_Hotkeys, sizeof(g_Hotkeys));
        record_ = GetCustomShortcut(100, true);
        // A fatal failure in SetUp keeps the test body from running, so neither the clearing below
        // nor a test works with a null record.
        ASSERT_NE(record_, nullptr);
        ZeroMemory(record_, sizeof(*record_));
    }
    void TearDown() override { FreeCustomShortcuts(); }
    // Borrowed: the fixture does not delete it itself but leaves that to FreeCustomShortcuts, so
    // it must not be used after TearDown.
    CustomShortcut* record_ = nullptr;
};

TEST_F(ShortcutSlotNames, KindsOfSlots) {
    ShortcutSlot& custom = g_ShortcutSlots[100];
    // The layout direction is global and the expected texts are those of a left-to-right layout,
    // so it is set here and put back at the end.
    const bool rtl = g_RtlLayout;
    g_RtlLayout = false;
    VirtualPadOutput aButton = {};
    aButton.kind = PAD_KIND_X360;
    aButton.buttons = 1;
    struct Row {
        const char* what;
        uint32_t flags;
        const wchar_t* appPath;
        const wchar_t* text;
        VirtualPadOutput pad;
        const wchar_t* expected;   // null: false, nothing to show
    } rows[] = {
        {"web address", SHORTCUT_CUSTOM | SHORTCUT_RUN, L"https://www.example.org/a/b?c=d", L"", {}, L"www.example.org"},
        {"program path", SHORTCUT_CUSTOM | SHORTCUT_RUN, L"C:\\Tools\\Some App\\run it.exe", L"", {}, L"run it.exe"},
        {"no program", SHORTCUT_CUSTOM | SHORTCUT_RUN, L"", L"", {}, nullptr},
        {"typed text", SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT, L"", L"Hello\r\nthere", {}, L"Hello\r\nthere"},
        {"no typed text", SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT, L"", L"", {}, nullptr},
        {"spoken text", SHORTCUT_CUSTOM | SHORTCUT_READ_ALOUD, L"", L"Say this", {}, L"Say this"},
        {"no spoken text", SHORTCUT_CUSTOM | SHORTCUT_READ_ALOUD, L"", L"", {}, nullptr},
        {"controller output", SHORTCUT_CUSTOM | SHORTCUT_PAD, L"", L"", aButton, L"A button"},
        {"empty controller output", SHORTCUT_CUSTOM | SHORTCUT_PAD, L"", L"", {}, nullptr},
    };
    // All rows reuse slot 100 and its record, so each one overwrites the flags, path, text and
    // controller output. Otherwise a row that expects nothing could find the content of the row
    // before it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        custom.flags = row.flags;
        wcscpy_s(record_->appPath, row.appPath);
        wcscpy_s(record_->text, row.text);
        record_->pad = row.pad;
        wchar_t out[260] = L"untouched";
        // The null in expected stands for the return value too: a row without a text must be
        // refused, not answered with an empty string.
        EXPECT_EQ(FormatShortcutName(&custom, out, 260), row.expected != nullptr);
        if (row.expected) {
            EXPECT_STREQ(out, row.expected);
        }
    }

    // A Bluetooth switch shows its address, kept in the slot's keys.
    ShortcutSlot& button = g_ShortcutSlots[101];
    StoreSwitchShortcut(&button, 0xC1D2E3F40516ull, 0, 0);
    wchar_t out[260] = L"untouched";
    ASSERT_TRUE(FormatShortcutName(&button, out, 260));
    // The highest byte comes first, and each byte takes two lower-case hex digits, so 0x05 keeps
    // its leading zero.
    EXPECT_STREQ(out, L"c1:d2:e3:f4:05:16");
    g_RtlLayout = rtl;
}

// The text comes from g_Hotkeys and not from the slot's own key. With the table still empty the
// call is refused and the buffer keeps its content, although the slot holds 'E'. Once an entry is
// filled, the same slot gives "Ctrl+Alt+E", whose modifiers stand only in that entry.
TEST_F(ShortcutSlotNames, CommandsShowTheirHotKeyOrNothing) {
    ShortcutSlot& command = g_ShortcutSlots[0];
    command = {0, 304, SHORTCUT_COMMAND, 'E', 0, 0, 0, 0, 0, 0};
    wchar_t out[260] = L"untouched";
    EXPECT_FALSE(FormatShortcutName(&command, out, 260));
    EXPECT_STREQ(out, L"untouched");
    g_Hotkeys[5] = {static_cast<int32_t>(SHORTCUT_CTRL | SHORTCUT_ALT), 'E'};
    ASSERT_TRUE(FormatShortcutName(&command, out, 260));
    EXPECT_STREQ(out, L"Ctrl+Alt+E");
}

TEST_F(ShortcutSlotNames, BuiltInHoldAndRepeatRowsHaveNoKeyText) {
    ShortcutSlot& hold = g_ShortcutSlots[1];
    // The flags are 0, without the SHORTCUT_CUSTOM that Keys sets. A key in vk alone is therefore
    // not enough to get a text.
    hold = {0, 427, 0, VK_CONTROL, 0, 0, 0, 0, 255, 0};
    wchar_t out[260];
    EXPECT_FALSE(FormatShortcutName(&hold, out, 260));
    // The same slot now has a repeat count instead of a time, and the answer must not change.
    hold.sec = 0;
    hold.times = 5;
    EXPECT_FALSE(FormatShortcutName(&hold, out, 260));
    // A null slot and a null buffer are both answered with false.
    EXPECT_FALSE(FormatShortcutName(nullptr, out, 260));
    EXPECT_FALSE(FormatShortcutName(&hold, nullptr, 260));
}

// Shortening brings a long text to 20 characters with the dots counted in: of the 25 letters a to
// y, the 17 up to q remain, followed by "...". A text of exactly 20 letters stays whole.
TEST_F(ShortcutSlotNames, ParenthesizedTextAndShortening) {
    const bool rtl = g_RtlLayout;
    g_RtlLayout = false;
    struct Row {
        const wchar_t* label;
        const wchar_t* text;
        bool shorten;
        const wchar_t* expected;
    } rows[] = {
        {L"Copy", L"Ctrl+C", false, L"Copy (Ctrl+C)"},
        {L"Say", L"abcdefghijklmnopqrstuvwxy", true, L"Say (abcdefghijklmnopq...)"},
        {L"Say", L"abcdefghijklmnopqrstuvwxy", false, L"Say (abcdefghijklmnopqrstuvwxy)"},
        {L"Say", L"abcdefghijklmnopqrst", true, L"Say (abcdefghijklmnopqrst)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        wchar_t label[260];
        // The label is both input and output, so each row needs a fresh copy; otherwise the
        // parentheses would pile up.
        wcscpy_s(label, row.label);
        ASSERT_TRUE(AppendParenthesizedText(label, row.text, row.shorten));
        EXPECT_STREQ(label, row.expected);
    }
    wchar_t label[260] = L"x";
    EXPECT_FALSE(AppendParenthesizedText(label, L"", false));

    // A label equal to the shortcut's text gets nothing; lines become blanks.
    g_ShortcutSlots[100].flags = SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT;
    wcscpy_s(record_->text, L"same");
    wcscpy_s(label, L"same");
    EXPECT_FALSE(AppendShortcutKeyText(label, 100, true, false));
    EXPECT_STREQ(label, L"same");
    // The leading line break leaves no blank, the two in the middle become a single one, and the
    // tab disappears without a blank, which joins "two" and "three".
    wcscpy_s(record_->text, L"\none\n\ntwo\tthree");
    wcscpy_s(label, L"Text");
    ASSERT_TRUE(AppendShortcutKeyText(label, 100, true, false));
    EXPECT_STREQ(label, L"Text (one twothree)");
    g_RtlLayout = rtl;
}

// A profile shown on the bar sits in the first free pool entry, whatever its
// number: its tooltip names the hot key of the profile the entry holds, the
// one its caption names, not that of the profile numbered as the entry.
TEST_F(ShortcutSlotNames, ProfileButtonShowsTheHotKeyOfItsOwnProfile) {
    testfiles::TempFolder folder(L"tq_profile_keys");
    wchar_t savedPath[MAX_PATH];
    // The hot keys of profiles are read from files beside the settings file, so the global path
    // points into the temporary folder until the end of the test.
    wcscpy_s(savedPath, g_SettingsPath);
    wcscpy_s(g_SettingsPath, folder.File(L"tq.ini").c_str());
    const bool rtl = g_RtlLayout;
    g_RtlLayout = false;
    // Profile 0: Ctrl+Alt+P; profile 3: Ctrl+Shift+Q.
    ASSERT_TRUE(testfiles::WriteBytes(folder.File(L"tq.ini"), testfiles::Utf16(L"[SHORTCUTS]\r\nHOTKEY31.KEY=3,80\r\n")));
    // The first number holds the modifiers and the second the key. 3 is Ctrl+Alt and 6 is
    // Ctrl+Shift, so the shared bit 2 is Ctrl, 1 is Alt and 4 is Shift; 80 and 81 are P and Q.
    ASSERT_TRUE(
        testfiles::WriteBytes(folder.File(L"tq_3.ini"), testfiles::Utf16(L"[SHORTCUTS]\r\nHOTKEY31.KEY=6,81\r\n")));
    // The entries are crossed on purpose: the first one holds profile 3, so a lookup by entry
    // number would find profile 0 and show Ctrl+Alt+P.
    struct Row {
        int entry;
        int profile;               // -1: a free entry
        const wchar_t* expected;   // null: false, nothing appended
    } rows[] = {
        {kFirstProfileSlot, 3, L"Work (Ctrl+Shift+Q)"},
        {kFirstProfileSlot + 1, 0, L"Work (Ctrl+Alt+P)"},
        {kFirstProfileSlot + 2, -1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        ShortcutSlot& entry = g_ShortcutSlots[row.entry];
        entry.vk = kProfileSlotKey;
        // key2 carries the profile number. The free entry has the same vk as the others, so only
        // the -1 here tells it apart.
        entry.key2 = row.profile;
        wchar_t label[260] = L"Work";
        EXPECT_EQ(AppendShortcutKeyText(label, row.entry, true, false), row.expected != nullptr);
        EXPECT_STREQ(label, row.expected ? row.expected : L"Work");
    }
    g_RtlLayout = rtl;
    wcscpy_s(g_SettingsPath, savedPath);
}

// The arrow keys depend on the bar as well as on the key. Up gives 417 on a horizontal bar and 419
// on a vertical one; with a right-to-left layout the vertical pair 419 and 420 changes places. For
// 'P', the 0x8000 in key2 selects 562 instead of 308.
TEST(CommandLetter, LettersNameCommands) {
    const uint8_t vertical = g_Vertical;
    const bool rtl = g_RtlLayout;
    struct Row {
        int vk, key2;
        uint8_t vertical;
        bool rtl;
        int type;
    } rows[] = {
        {'E', 0, 0, false, 304}, {'B', 0, 0, false, 305}, {'M', 0, 0, false, 306}, {'H', 0, 0, false, 307},
        {'P', 0, 0, false, 308}, {'P', 0x8000, 0, false, 562}, {'X', 0, 0, false, 309}, {'O', 0, 0, false, 327},
        {VK_SCROLL, 0, 0, false, 395}, {VK_UP, 0, 0, false, 417}, {VK_DOWN, 0, 0, false, 418},
        {VK_UP, 0, 1, false, 419}, {VK_UP, 0, 1, true, 420}, {VK_DOWN, 0, 1, false, 420}, {VK_DOWN, 0, 1, true, 419},
        {'N', 0, 0, false, 483}, {'I', 0, 0, false, 502}, {'L', 0, 0, false, 666}, {'C', 0, 0, false, 680},
        {'Q', 0, 0, false, 0},
    };
    for (const Row& row : rows) {
        // The cast makes the trace show a number, since a uint8_t is streamed as a character.
        SCOPED_TRACE(testing::Message() << "vk " << row.vk << " vertical " << int(row.vertical) << " rtl " << row.rtl);
        g_Vertical = row.vertical;
        g_RtlLayout = row.rtl;
        KeyCombo keys = {static_cast<int32_t>(SHORTCUT_COMMAND), row.vk, row.key2, 0, 0};
        EXPECT_EQ(GetCommandLetterType(&keys), row.type);
    }
    // The letter counts only together with SHORTCUT_COMMAND: the same 'E' with Ctrl names no
    // command.
    KeyCombo notCommand = {static_cast<int32_t>(SHORTCUT_CTRL), 'E', 0, 0, 0};
    EXPECT_EQ(GetCommandLetterType(&notCommand), 0);
    g_Vertical = vertical;
    g_RtlLayout = rtl;
}

TEST(KeyComboText, ParserRoundTrip) {
    struct Row {
        const wchar_t* text;
        KeyCombo keys;
    } rows[] = {
        {L"6,65", {6, 65, 0, 0, 0}},
        {L"8,37", {8, 37, 0, 0, 0}},
        {L"262144,81,87", {0x40000, 81, 87, 0, 0}},
        {L"0,65,66,67,68", {0, 65, 66, 67, 68}},
        {L"65536,80", {0x10000, 80, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Filled with -1 so that the comparison also proves that the parser writes 0 to the keys
        // the text leaves out: "6,65" must clear the last three fields.
        KeyCombo parsed = {-1, -1, -1, -1, -1};
        ASSERT_TRUE(ParseKeyCombo(row.text, &parsed));
        EXPECT_EQ(0, memcmp(&parsed, &row.keys, sizeof(KeyCombo)));
        wchar_t text[64];
        // Writing back must drop the trailing zero keys but keep a leading 0 for no modifiers, as
        // in "0,65,66,67,68". Numbers are decimal, so 0x40000 reads 262144.
        FormatKeyCombo(text, 64, parsed);
        EXPECT_STREQ(text, row.text);
    }
    // One number alone is refused, since a combination needs at least modifiers and a key, and the
    // caller's vk keeps its value.
    KeyCombo untouched = {7, 7, 7, 7, 7};
    EXPECT_FALSE(ParseKeyCombo(L"65", &untouched));
    EXPECT_EQ(untouched.vk, 7);
}

}  // namespace
