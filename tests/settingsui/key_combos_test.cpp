// The rules behind the key-combination lists: which modifier entries and keys
// a language gets, reading a combination back, which combinations can never
// be a hot key, and the axis values of the strength positions.
#include "settingsui/settingsui_internal.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Reaches JoinNames through the untyped context pointer, so a test can try the key names of any
// keyboard layout without having it installed.
struct ModifierNames {
    const wchar_t* alt;
    const wchar_t* altGr;
};

// Names joined with "+" in the order Win, Ctrl, Alt or AltGr, Shift.
bool JoinNames(uint32_t bits, wchar_t* out, unsigned count, void* context) {
    // The cast is unchecked: whoever passes JoinNames must pass a ModifierNames as the context.
    const auto* names = static_cast<const ModifierNames*>(context);
    std::wstring text;
    // Puts the "+" only between names, so 0xA becomes "Win+Ctrl" and 0x8 just "Win".
    auto add = [&](const wchar_t* name) { text += (text.empty() ? L"" : L"+") + std::wstring(name); };
    if (!bits) text = L"(None)";
    if (bits & 0x8) add(L"Win");
    if (bits & 0x2) add(L"Ctrl");
    if (bits & 0x1) add(names->alt);
    if (bits & 0x40000) add(names->altGr);
    if (bits & 0x4) add(L"Shift");
    wcsncpy_s(out, count, text.c_str(), _TRUNCATE);
    return true;
}

}  // namespace

TEST(ModifierList, AltGrEntriesOnlyWhereTheirNameDiffers) {
    struct Case {
        ModifierNames names;
        int entries;
    } cases[] = {{{L"Alt", L"Alt"}, 16}, {{L"Alt", L"ALT"}, 16}, {{L"Alt", L"Alt Gr"}, 24}};
    // Win, Ctrl and Shift are each on or off, and Alt is too: 2 * 2 * 2 * 2 = 16 entries. A
    // separate AltGr makes that last choice none, Alt or AltGr: 2 * 2 * 2 * 3 = 24. "ALT" against
    // "Alt" still gives 16, so a difference in case alone does not count.
    for (Case& c : cases) {
        uint32_t bits[kModifierEntryCount];
        wchar_t texts[kModifierEntryCount][64];
        // Asserted, because the checks below use the count as an index.
        ASSERT_EQ(c.entries, BuildModifierList(JoinNames, &c.names, bits, texts)) << c.names.altGr;
        EXPECT_STREQ(L"(None)", texts[0]);
        EXPECT_EQ(0u, bits[0]);
        EXPECT_STREQ(L"Win", texts[1]);
        EXPECT_STREQ(L"Shift", texts[c.entries - 1]);
        EXPECT_EQ(0x4u, bits[c.entries - 1]);
    }
    ModifierNames english = {L"Alt", L"Alt"};
    uint32_t bits[kModifierEntryCount];
    wchar_t texts[kModifierEntryCount][64];
    BuildModifierList(JoinNames, &english, bits, texts);
    // Each combination is followed at once by those that add a later key to it: Win (0x8),
    // Win+Ctrl (0xA), Win+Ctrl+Alt (0xB), then with Shift (0xF), before the list steps back to
    // Win+Ctrl+Shift (0xE).
    const uint32_t order[16] = {0, 0x8, 0xA, 0xB, 0xF, 0xE, 0x9, 0xD, 0xC, 0x2, 0x3, 0x7, 0x6, 0x1, 0x5, 0x4};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(order[i], bits[i]) << i;
}

TEST(KeyList, KeysDependOnLanguageCueBannerAndModifierKeys) {
    // Builds the whole list for each question, so the ascending order of the codes is checked for
    // every language and option used below.
    auto has = [](LANGID language, bool cue, bool modifiers, int vk) {
        int codes[kKeyListCapacity];
        int count = BuildKeyList(language, cue, modifiers, codes);
        EXPECT_TRUE(std::is_sorted(codes, codes + count));
        return std::find(codes, codes + count, vk) != codes + count;
    };
    const LANGID en = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), ja = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
                 ko = MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);
    // The cue flag removes the empty entry, code 0. The modifiers flag adds Ctrl (17) and right
    // Alt (165) but not left Shift (160). F12 (123) is the last function key listed. Codes 21, 25
    // and 29 are checked as listed under Japanese or Korean, and 21 as missing under English.
    struct Case {
        LANGID language;
        bool cue, modifiers;
        int vk;
        bool listed;
    } cases[] = {
        {en, false, false, 0, true},    {en, true, false, 0, false},     {en, false, false, 'A', true},
        {en, false, false, 20, true},   {en, false, false, 12, false},   {en, false, false, 92, false},
        {en, false, false, 108, false}, {en, false, false, 124, false},  {en, false, false, 135, false},
        {en, false, false, 123, true},  {en, false, false, 17, false},   {en, false, true, 17, true},
        {en, false, true, 165, true},   {en, false, true, 160, false},   {en, false, false, 21, false},
        {ja, false, false, 21, true},   {ko, false, false, 25, true},    {ko, false, false, 28, false},
        {ja, false, false, 29, true},   {en, false, false, 222, true},   {en, false, false, 223, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.listed, has(c.language, c.cue, c.modifiers, c.vk)) << c.language << " " << c.vk;
}

TEST(HotkeyRules, ModifierKeysDropTheirOwnBitAndSomeCombinationsAreNeverTried) {
    EXPECT_EQ((17ull << 32) | 0x4, CombineHotkey(17, 0x6));   // Ctrl key with Ctrl+Shift reads as Shift
    // The key is in the upper 32 bits, the modifiers in the lower. Right Alt (165) loses the AltGr
    // bit 0x40000 and keeps the plain Alt bit 0x1.
    EXPECT_EQ((165ull << 32) | 0x1, CombineHotkey(165, 0x40001));
    EXPECT_EQ((77ull << 32) | 0x5, CombineHotkey(77, 0x5));
    // Key 0 and the modifier keys get 0. For codes 20, 25 and 29 the modifiers decide, and Win
    // makes no difference: 20 gets 1 with Shift (0x4) and with Win+Shift (0xC), but 0 with
    // Ctrl+Shift (0x6).
    struct Case {
        int vk;
        uint32_t mods;
        int verdict;
    } cases[] = {
        {0, 0x2, 0},  {16, 0x2, 0},  {17, 0, 0},     {18, 0x4, 0},  {21, 0, 0},    {91, 0, 0},  {165, 0, 0},
        {20, 0x4, 1}, {20, 0x6, 0},  {20, 0xC, 1},   {20, 0, 0},    {25, 0x1, 1},  {25, 0x5, 0}, {25, 0x9, 1},
        {29, 0x3, 0}, {29, 0x2, 1},  {29, 0xB, 0},   {'P', 0x3, 1},
    };
    // Widened before the shift, since shifting a 32-bit int by 32 is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, HotkeyRuleVerdict((static_cast<uint64_t>(c.vk) << 32) | c.mods)) << c.vk << " " << c.mods;
}

TEST(StrengthPositions, GiveTheirAxisValues) {
    // The lowest value is 1, not 0, and the steps around the middle are uneven: 16385 to 18022 is
    // 1637, 16385 to 14747 is 1638. Changed rounding would show here.
    const int positions[] = {10, 1, 0, -1, -10};
    const int values[] = {32768, 18022, 16385, 14747, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], AxisValueOfStrength(positions[i])) << positions[i];
}

TEST(PageScrolling, RequestsStopAtBothEnds) {
    // With range 0 to 500 and page 300 the last position is 500 - 300 = 200. A line is 16, so line
    // down from 190 would reach 206 and stops at 200, and line up from 10 stops at 0. SB_ENDSCROLL
    // keeps the position.
    struct Case {
        int code, thumb, position, expected;
    } cases[] = {
        {SB_BOTTOM, 0, 0, 200},     {SB_LINEDOWN, 0, 190, 200}, {SB_LINEDOWN, 0, 0, 16},  {SB_LINEUP, 0, 10, 0},
        {SB_PAGEDOWN, 0, 0, 200},   {SB_PAGEUP, 0, 150, 0},     {SB_THUMBTRACK, 120, 0, 120},
        {SB_THUMBPOSITION, 450, 0, 200}, {SB_TOP, 0, 150, 0},   {SB_ENDSCROLL, 0, 77, 77},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ClampedScrollPosition(c.code, c.thumb, 0, 500, 300, c.position, 16)) << c.code;
    // A range smaller than its page: SB_TOP goes to maximum - page unclamped.
    EXPECT_EQ(-50, ClampedScrollPosition(SB_TOP, 0, 0, 250, 300, 0, 16));
}

TEST(PageScrolling, WheelStepsAndEnds) {
    struct Case {
        // Only the sign of delta counts: -1 gives the same three lines as -120, and 240 still one
        // page. Twelve lines are cut to 9 steps, and at the end it is turning towards the wheel
        // gives 0. WHEEL_PAGESCROLL is an unsigned value, hence the casts.
        int delta, position, lines, steps, code;
    } cases[] = {
        {-120, 0, 3, 3, SB_LINEDOWN},   {-1, 0, 3, 3, SB_LINEDOWN},     {120, 100, 3, 3, SB_LINEUP},
        {-120, 200, 3, 0, 0},           {120, 0, 3, 0, 0},              {0, 100, 3, 0, 0},
        {-120, 0, 12, 9, SB_LINEDOWN},  {-120, 0, static_cast<int>(WHEEL_PAGESCROLL), 1, SB_PAGEDOWN},
        {240, 100, static_cast<int>(WHEEL_PAGESCROLL), 1, SB_PAGEUP},
    };
    for (const Case& c : cases) {
        int code = 0;
        EXPECT_EQ(c.steps, WheelScrollSteps(c.delta, 0, 500, 300, c.position, c.lines, &code)) << c.delta << " " << c.position;
        // In rows without steps the code column is a filler, so nothing is checked about it.
        if (c.steps) {
            EXPECT_EQ(c.code, code);
        }
    }
}

namespace {

// The Estonian alphabet's order of the letters A-Z: Z follows S; an
// unknown text (a digit's name) sorts before every letter.
int WINAPI EstonianOrder(const wchar_t* a, const wchar_t* b) {
    static const std::wstring kOrder = L"ABCDEFGHIJKLMNOPQRSZTUVWXY";
    // A character not found gives npos, which becomes -1 and so rank 0, below A with 1. Z gets 20
    // and T 21. Two digits compare as equal.
    auto rank = [](const wchar_t* text) { return static_cast<int>(kOrder.find(text[0])) + 1; };
    return rank(a) - rank(b);
}

// The key list's text order for a language: the codes placed one after the
// other as a key combo places them.
std::wstring PlacedOrder(LANGID language, const std::vector<int>& codes) {
    std::vector<int> listed;
    std::vector<std::wstring> texts;
    for (int vk : codes) {
        std::wstring text(1, static_cast<wchar_t>(vk));
        // Collected anew for each key: inserting into texts moves its strings, and pointers taken
        // earlier would dangle.
        std::vector<const wchar_t*> pointers;
        for (const std::wstring& t : texts) pointers.push_back(t.c_str());
        int at = KeyEntryPosition(language, listed.data(), pointers.data(), static_cast<int>(listed.size()), vk,
                                  text.c_str(), EstonianOrder);
        // Both vectors take the entry at the same index, since KeyEntryPosition reads them as
        // parallel arrays.
        listed.insert(listed.begin() + at, vk);
        texts.insert(texts.begin() + at, text);
    }
    std::wstring order;
    for (const std::wstring& t : texts) order += t;
    return order;
}

}  // namespace

// Under an Estonian UI the letters of a key list follow the Estonian
// alphabet (Z after S); digits stay before the letters; other languages
// keep the order of the codes.
TEST(KeyList, EstonianLettersFollowTheirAlphabet) {
    // Given in ascending order, so Z comes last and under Estonian has to be placed at index 21,
    // after two digits and the 19 letters A to S. EstonianOrder is passed for the other languages
    // too; their unchanged order shows that it is not applied there.
    std::vector<int> codes = {'0', '9'};
    for (int vk = 'A'; vk <= 'Z'; ++vk) codes.push_back(vk);
    const struct {
        LANGID language;
        const wchar_t* order;
    } cases[] = {
        {MAKELANGID(LANG_ESTONIAN, SUBLANG_DEFAULT), L"09ABCDEFGHIJKLMNOPQRSZTUVWXY"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"09ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {MAKELANGID(LANG_FINNISH, SUBLANG_DEFAULT), L"09ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(c.order, PlacedOrder(c.language, codes));
    }
}
