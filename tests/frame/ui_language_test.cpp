// The choice of the string table from the UI language, and the loader that
// takes every UI text from it with English for what a table lacks.
#include "frame/look/ui.h"
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Two steps are checked against tables of rows: ChooseUiTableLanguage turns the UI language into
// the id of a string table, and LoadUiStringIn reads a text from that table in the test program's
// own resources. Each row carries its input, the expected result and the reason, which is printed
// on a failure. Load wraps the loader so that the returned length is checked with each text. The
// last test goes through the global g_UiTableLanguage that LoadUiString reads, and puts it back.
struct ChoiceRow {
    LANGID ui;
    LANGID table;
    const char* why;
};

// A LANGID holds the primary language in its low ten bits and the sublanguage above them: 0x0C07
// is primary 0x07 with sublanguage 3. The primary part alone cannot decide: 0x041A, 0x241A and
// 0x281A share 0x1A yet read three tables.
const ChoiceRow kChoices[] = {
    {0x0407, 0x0407, "German (Germany) has its own table"},
    {0x0C07, 0x0407, "German (Austria) reads German"},
    {0x0C01, 0x0401, "Arabic (Egypt) reads Arabic"},
    {0x0C0C, 0x040C, "French (Canada) reads French"},
    {0x080A, 0x0C0A, "Spanish (Mexico) reads the table of Spain"},
    {0x040A, 0x0C0A, "Spanish with the traditional sort reads the same"},
    {0x0814, 0x0414, "Norwegian Nynorsk reads Bokmal"},
    {0x0416, 0x0416, "Portuguese (Brazil)"},
    {0x0816, 0x0816, "Portuguese (Portugal)"},
    {0x0804, 0x0804, "Chinese (PRC) reads Simplified"},
    {0x1004, 0x0804, "Chinese (Singapore) reads Simplified"},
    {0x0404, 0x0404, "Chinese (Taiwan) reads Traditional"},
    {0x0C04, 0x0404, "Chinese (Hong Kong) reads Traditional"},
    {0x1404, 0x0404, "Chinese (Macao) reads Traditional"},
    {0x7C04, 0x0404, "Chinese (Traditional)"},
    {0x041A, 0x041A, "Croatian"},
    {0x101A, 0x041A, "Croatian (Bosnia and Herzegovina)"},
    {0x141A, 0x041A, "Bosnian in Latin reads Croatian"},
    {0x241A, 0x241A, "Serbian (Latin, Serbia)"},
    {0x081A, 0x241A, "Serbian (Latin) of the older id"},
    {0x2C1A, 0x241A, "Serbian (Latin, Montenegro)"},
    {0x281A, 0x281A, "Serbian (Cyrillic, Serbia)"},
    {0x0C1A, 0x281A, "Serbian (Cyrillic) of the older id"},
    {0x201A, 0x281A, "Bosnian in Cyrillic reads Serbian Cyrillic"},
    {0x0427, 0x0427, "Lithuanian"},
    {0x0424, 0x0424, "Slovenian"},
    {0x0445, 0x0445, "Bengali (India)"},
    {0x0845, 0x0445, "Bengali (Bangladesh) reads Bengali"},
    {0x0809, 0x0409, "English (United Kingdom) reads English"},
    {0x0443, 0x0409, "Uzbek has no table: English"},
    {0x0000, 0x0409, "no language: English"},
};

TEST(UiTableChoice, EachUiLanguageReadsItsNearestTable) {
    for (const ChoiceRow& row : kChoices)
        EXPECT_EQ(ChooseUiTableLanguage(row.ui), row.table) << row.why << " (0x" << std::hex << row.ui << ")";
}

TEST(UiTableChoice, TheLanguagesAreFiftySixDistinctOnesEachChosenForItself) {
    std::set<LANGID> ids;
    std::set<std::wstring> tags;
    // A repeated id or tag collapses in its set, so among 56 entries one duplicate would leave 55.
    for (const UiTableLanguage& language : kUiTableLanguages) {
        ids.insert(language.id);
        tags.insert(language.tag);
        EXPECT_EQ(ChooseUiTableLanguage(language.id), language.id) << std::hex << language.id;
    }
    EXPECT_EQ(ids.size(), 56u);
    EXPECT_EQ(tags.size(), 56u);
    EXPECT_EQ(kUiTableLanguages[0].id, kEnglishTableLanguage);
}

// The count must not exceed 260, the size of the local buffer. The initial "unchanged" exposes a
// loader that leaves the buffer unwritten.
std::wstring Load(LANGID table, UINT id, int count = 260) {
    wchar_t text[260] = L"unchanged";
    int length = LoadUiStringIn(GetModuleHandleW(nullptr), table, id, text, count);
    EXPECT_EQ(length, static_cast<int>(wcslen(text)));
    return text;
}

struct LoadRow {
    LANGID table;
    UINT id;
    const wchar_t* text;
    const char* why;
};

// The Uzbek rows pass 0x0443 directly, since the choice above sends Uzbek to English and would not
// reach its partial table.
const LoadRow kLoads[] = {
    {0x0409, 224, L"Settings", "English"},
    {0x0407, 224, L"Einstellungen", "the German table built from its translation"},
    {0x0401, 224, L"الإعدادات", "the Arabic table built from its translation"},
    {0x0443, 224, L"Sozlamalar", "a string of a partial table"},
    {0x0443, 225, L"&Close", "a string the partial table lacks comes in English"},
    {0x0442, 224, L"Settings", "a language without a table reads English"},
    {0x0407, 201, L"Tavimo", "the product name stays"},
    {0x0407, 664, L"\\", "a backslash"},
    {0x0407, 479, L"Sie müssen Tavimo neu starten, um den Modus zu wechseln.\nMöchten Sie jetzt neu starten?", "a line break"},
    {0x0401, 665, L"ت&غيير الإجراء إلى \"بلا نقر\" بعد النقر", "quotation marks"},
    {0x0427, 605, L"arba", "the Lithuanian word the preferred-device list joins two quoted trackers with"},
    {0x0424, 475, L"&Spremeni", "the Slovenian text the Pause page sets its ellipsis apart from"},
    {0x0445, 491, L"&নতুন", "the Bengali text of a profile button narrowed for Bengali"},
};

TEST(UiStringLoader, TakesTheTableOfTheLanguageAndEnglishForWhatItLacks) {
    for (const LoadRow& row : kLoads) EXPECT_EQ(Load(row.table, row.id), row.text) << row.why;
}

// The English fallback has neither id, so the result is an empty text of length 0.
TEST(UiStringLoader, AnIdNoTableHasGivesAnEmptyText) {
    EXPECT_EQ(Load(0x0407, 226), L"");
    EXPECT_EQ(Load(0x0407, 60000), L"");
}

// The count includes the terminator: 5 leaves room for four letters, and 1 for the terminator
// alone.
TEST(UiStringLoader, TruncatesToTheBufferAsLoadStringDoes) {
    EXPECT_EQ(Load(0x0407, 224, 5), L"Eins");
    EXPECT_EQ(Load(0x0407, 224, 1), L"");
}

TEST(UiStringLoader, LoadUiStringReadsTheChosenTable) {
    // The global outlives this test, so it is restored; the checks before that are EXPECTs, which
    // do not return early.
    LANGID kept = g_UiTableLanguage;
    wchar_t text[64];
    g_UiTableLanguage = 0x0407;
    EXPECT_GT(LoadUiString(224, text, 64), 0);
    EXPECT_STREQ(text, L"Einstellungen");
    g_UiTableLanguage = kept;
}

}  // namespace
