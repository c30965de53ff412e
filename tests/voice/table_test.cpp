// The voice-command table: section SP_RECO read and written, the commands a
// new profile gets, and program commands stored as letters.
#include "voice/voice_internal.h"
#include "frame/frame_test_files.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "support/table_language.h"
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>

using testfiles::Bytes;
using testfiles::TempFolder;

namespace {

// The tests work on globals: the command table and the switches that alter how it is filled or
// decoded. Declared first in a test, the guard clears them on entry and again as the last local
// destroyed, so neither earlier tests nor a failed ASSERT, which returns early, leave state for
// the next one.
struct TableGuard {
    TableGuard() { Reset(); }
    ~TableGuard() { Reset(); }
    static void Reset() {
        FreeVoiceCommands();
        g_SwapButtons = false;
        g_Vertical = 0;
        g_RtlLayout = false;
        g_InstanceMode = INSTANCE_NORMAL;
        g_SpeechRecognition = false;
        g_VoskMode = 1;
        // With both pointers null there is no touch injection, and a stored tap (action 4) is
        // loaded as action 0.
        g_InitializeTouchInjection = nullptr;
        g_InjectTouchInput = nullptr;
    }
};

// Writes the text as UTF-16, with a byte order mark unless told otherwise, and returns the path. A
// failed write is reported with EXPECT because ASSERT returns without a value and cannot be used
// in a function that returns one.
std::wstring WriteIni(const TempFolder& folder, const std::wstring& text, bool mark = true) {
    std::wstring path = folder.File(L"tq.ini");
    EXPECT_TRUE(testfiles::WriteBytes(path, testfiles::Utf16(text, mark)));
    return path;
}

// Copies the phrases up to the first null slot, so the result stays valid when the table is
// reloaded or freed. A record with an empty phrase still adds an entry.
std::vector<std::wstring> Phrases() {
    std::vector<std::wstring> out;
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) out.push_back(g_VoiceCommands[i]->phrase);
    return out;
}

// 999 lies outside the actions a record can hold, so a missing record fails the comparison instead
// of crashing the test.
int ActionOf(int index) { return g_VoiceCommands[index] ? g_VoiceCommands[index]->action : 999; }

TEST(VoiceTable, DefaultsWithoutSectionFollowTheButtonSwap) {
    TableGuard guard;
    TempFolder folder;
    std::wstring path = WriteIni(folder, L"[SETTINGS]\r\nINPUT_METHOD=512\r\n");
    EXPECT_EQ(4, LoadVoiceCommands(path.c_str()));
    EXPECT_EQ((std::vector<std::wstring>{L"Left click", L"Double click", L"Drag", L"Right click"}), Phrases());
    // The default actions equal their index, with or without swapped buttons; the swap below
    // changes the words of records 0 and 3.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, ActionOf(i));

    g_SwapButtons = true;
    // The second load runs over a table that is already filled and has to replace its phrases, not
    // add to them.
    EXPECT_EQ(4, LoadVoiceCommands(path.c_str()));
    EXPECT_EQ((std::vector<std::wstring>{L"Click", L"Double click", L"Drag", L"Left click"}), Phrases());
    // The phrases are in the recogniser's language, whatever the UI's (here
    // English): Bulgarian, Catalan, Spanish, Finnish and Russian say the
    // primary click without its side.
    struct Row {
        WORD primary;
        const wchar_t* click;
        const wchar_t* leftClick;
        const wchar_t* rightClick;
        bool sideSaid;
    } rows[] = {
        {LANG_BULGARIAN, L"Щракване", L"Щракване с ляв бутон", L"Щракване с десен бутон", false},
        {LANG_CATALAN, L"Clic", L"Clic amb el botó esquerre", L"Clic amb el botó dret", false},
        {LANG_SPANISH, L"Clic", L"Clic izquierdo", L"Clic derecho", false},
        {LANG_FINNISH, L"Napsautus", L"Vasen napsautus", L"Oikea napsautus", false},
        {LANG_RUSSIAN, L"Щелчок", L"Щелчок левой кнопкой", L"Щелчок правой кнопкой", false},
        {LANG_ENGLISH, L"Click", L"Left click", L"Right click", true},
        {LANG_GERMAN, L"Klick", L"Linksklick", L"Rechtsklick", true},
        {LANG_FRENCH, L"Clic", L"Clic gauche", L"Clic droit", true},
        {LANG_CZECH, L"Kliknutí", L"Kliknutí levým", L"Kliknutí pravým", true},
    };
    // The last argument is the button swap and decides by itself: g_SwapButtons is still true
    // here, yet passing false gives the unswapped words. German goes from "Linksklick" and
    // "Rechtsklick" to "Klick" and "Linksklick". Spanish keeps "Clic" for the primary click and
    // changes the other from "Clic derecho" to "Clic izquierdo".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.primary);
        VoiceCommand* table[kVoiceCommandCount] = {};
        ASSERT_EQ(1, FillDefaultVoiceCommands(table, MAKELANGID(row.primary, SUBLANG_DEFAULT), false));
        EXPECT_STREQ(row.sideSaid ? row.leftClick : row.click, table[0]->phrase);
        EXPECT_STREQ(row.rightClick, table[3]->phrase);
        // This table is local, so the guard does not free it; each fill is paired with its own
        // release.
        FreeVoiceCommandTable(table);
        ASSERT_EQ(1, FillDefaultVoiceCommands(table, MAKELANGID(row.primary, SUBLANG_DEFAULT), true));
        EXPECT_STREQ(row.click, table[0]->phrase) << "swapped buttons";
        EXPECT_STREQ(row.leftClick, table[3]->phrase);
        FreeVoiceCommandTable(table);
    }
    // Under a Czech Windows the program reads its Czech table: the primary
    // click keeps its side there too, in the Czech words; an English
    // recogniser (a Czech Windows has none of its own) gets English words.
    const LANGID czech = MAKELANGID(LANG_CZECH, SUBLANG_DEFAULT);
    // Lasts to the end of the test. The assertion after it makes sure the switch took effect, as
    // the checks below would otherwise run under the English table.
    ScopedTableLanguage tableLanguage(czech);
    ASSERT_EQ(czech, g_UiTableLanguage);
    VoiceCommand* table[kVoiceCommandCount] = {};
    ASSERT_EQ(1, FillDefaultVoiceCommands(table, czech, false));
    EXPECT_STREQ(L"Kliknutí levým", table[0]->phrase);
    EXPECT_STREQ(L"Kliknutí pravým", table[3]->phrase);
    FreeVoiceCommandTable(table);
    ASSERT_EQ(1, FillDefaultVoiceCommands(table, czech, true));
    EXPECT_STREQ(L"Kliknutí", table[0]->phrase) << "swapped buttons";
    EXPECT_STREQ(L"Kliknutí levým", table[3]->phrase);
    FreeVoiceCommandTable(table);
    ASSERT_EQ(1, FillDefaultVoiceCommands(table, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), false));
    EXPECT_STREQ(L"Left click", table[0]->phrase) << "the English recogniser under the Czech table";
    EXPECT_STREQ(L"Right click", table[3]->phrase);
    FreeVoiceCommandTable(table);
}

TEST(VoiceTable, NewProfileGetsDefaultsThatSurviveItsFirstSave) {
    TableGuard guard;
    TempFolder folder;
    std::wstring path = folder.File(L"tq.ini");
    // The file does not exist yet, which counts the same as a file without the section: the four
    // defaults are filled in.
    EXPECT_EQ(4, LoadVoiceCommands(path.c_str()));
    // The first exit creates the file and writes the section.
    ASSERT_TRUE(testfiles::WriteBytes(path, testfiles::Utf16(L"")));
    SaveVoiceCommands(path.c_str());
    EXPECT_EQ(L"Left click", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO1.PHRASE"));
    // Emptying the table first means the phrases checked next come from the load and are not left
    // over from before the save.
    FreeVoiceCommands();
    EXPECT_EQ(4, LoadVoiceCommands(path.c_str()));
    EXPECT_EQ(L"Right click", Phrases().at(3));

    // A section the user emptied stays empty.
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) ClearVoiceCommand(g_VoiceCommands[i]);
    SaveVoiceCommands(path.c_str());
    // The result is 0 and not 4: the saved section is present, so the defaults are not filled in
    // again although no phrase is left.
    EXPECT_EQ(0, LoadVoiceCommands(path.c_str()));
    for (const std::wstring& phrase : Phrases()) EXPECT_EQ(L"", phrase);

    // Instances that may not touch the settings read and write nothing.
    g_InstanceMode = 1;
    // -1 means the load was refused, as opposed to 0 for a section without phrases. The refusal
    // comes before the path matters, so a null path gives the same answer.
    EXPECT_EQ(-1, LoadVoiceCommands(path.c_str()));
    EXPECT_EQ(-1, LoadVoiceCommands(nullptr));
}

// The settling of a new profile's default phrases, held in the middle (its
// recogniser's language asked for) while a save runs on another thread: the
// save writes the settled phrases, never the table half way.
HANDLE g_SettleInside = nullptr, g_SettleGo = nullptr;
// Called through g_SettleLanguage in the middle of the settling. It reports that the settling has
// got this far, then blocks until the test lets it go on, which fixes the order of the two threads
// without relying on luck.
LANGID HeldSpanishRecogniser() {
    SetEvent(g_SettleInside);
    WaitForSingleObject(g_SettleGo, INFINITE);
    return MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN);
}
DWORD WINAPI SettleOnAThread(void*) {
    SettleDefaultVoicePhrases();
    return 0;
}
// The path is borrowed, not copied: the caller's string has to outlive the thread, which is why
// the test waits for the save before it ends.
DWORD WINAPI SaveOnAThread(void* path) {
    SaveVoiceCommands(static_cast<const wchar_t*>(path));
    return 0;
}

TEST(VoiceTable, ASaveDuringTheSettlingWritesTheSettledPhrases) {
    TableGuard guard;
    TempFolder folder;
    // Without a section the load fills in default phrases, and those are what the settling later
    // rewrites.
    std::wstring path = WriteIni(folder, L"[SETTINGS]\r\nINPUT_SPEED=1\r\n");
    ASSERT_EQ(4, LoadVoiceCommands(path.c_str()));
    // Copied before the threads start, because the settling overwrites the phrase in the table.
    const std::wstring provisional = Phrases().at(0);
    // Both events are manual-reset and start unsignalled. Once set they stay set, so it does not
    // matter whether the waiting side arrives before or after the signal.
    g_SettleInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_SettleGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Puts the language function back and closes the events on every way out of the test, a failed
    // ASSERT included, so later tests do not call a function that waits on a closed handle.
    struct Put {
        ~Put() {
            g_SettleLanguage = GetRecognizerLanguage;
            CloseHandle(g_SettleInside);
            CloseHandle(g_SettleGo);
        }
    } put;
    // Set after the events exist and before the thread starts, since the function uses both events
    // as soon as it is called.
    g_SettleLanguage = HeldSpanishRecogniser;
    HANDLE settle = CreateThread(nullptr, 0, SettleOnAThread, nullptr, 0, nullptr);
    ASSERT_NE(settle, nullptr);
    // From here the settling is known to be half way. The limit of 30 seconds turns a settling
    // that does not ask for the language into a failure instead of a hang.
    ASSERT_EQ(WaitForSingleObject(g_SettleInside, 30000), WAIT_OBJECT_0);
    HANDLE save = CreateThread(nullptr, 0, SaveOnAThread, const_cast<wchar_t*>(path.c_str()), 0, nullptr);
    ASSERT_NE(save, nullptr);
    // The save has the moment to run past the settling, were it let.
    WaitForSingleObject(save, 500);
    SetEvent(g_SettleGo);
    ASSERT_EQ(WaitForSingleObject(settle, 30000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(save, 30000), WAIT_OBJECT_0);
    CloseHandle(settle);
    CloseHandle(save);
    // The Spanish recogniser's words, though the UI's table is English.
    ASSERT_EQ(provisional, L"Left click");
    // The table and the file are both checked: the table shows that the settling took effect, the
    // file that the save came after it.
    EXPECT_EQ(L"Clic", Phrases().at(0));
    EXPECT_EQ(L"Clic", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO1.PHRASE"));
    EXPECT_EQ(L"Arrastrar", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO3.PHRASE"));
}

// One section with a fault or a limit in almost every record. SP_RECO numbers start at 1 and table
// indexes at 0, so SP_RECO6 is checked as g_VoiceCommands[5].
TEST(VoiceTable, SectionEdgeCases) {
    TableGuard guard;
    TempFolder folder;
    // Longer than the 64 characters a phrase can hold; the load cuts it and does not reject the
    // record.
    std::wstring longPhrase(80, L'w');
    std::wstring path = WriteIni(folder, L"[SP_RECO]\r\n"
                                         L"INPUT_TYPE=-3,,0,x,4,-4,-5,-3,-3,-3,-3,-1,10\r\n"
                                         L"SP_RECO1.PHRASE=\"Copy it\"\r\n"
                                         L"SP_RECO1.KEY=2,67\r\nSP_RECO1.SEC=-1\r\n"
                                         L"SP_RECO2.PHRASE=\"" + longPhrase + L"\"\r\n"
                                         L"SP_RECO3.PHRASE=zero\r\n"
                                         L"SP_RECO5.PHRASE=tap\r\n"
                                         L"SP_RECO6.PHRASE=pad\r\nSP_RECO6.VJOY=1|20000,257,X\r\nSP_RECO6.SEC=20\r\n"
                                         L"SP_RECO7.PHRASE=settings\r\nSP_RECO7.KEY=65536,69\r\n"
                                         L"SP_RECO8.PHRASE=single\r\nSP_RECO8.KEY=17\r\nSP_RECO8.SEC=5\r\n"
                                         L"SP_RECO9.PHRASE=zero sec\r\nSP_RECO9.KEY=0,65\r\nSP_RECO9.SEC=0\r\n"
                                         L"SP_RECO10.PHRASE=big sec\r\nSP_RECO10.KEY=0,65\r\nSP_RECO10.SEC=300\r\n"
                                         L"SP_RECO11.PHRASE=keys\r\nSP_RECO11.KEY=3,65,66,67,68,69\r\n"
                                         L"SP_RECO11.VJOY=1|20000\r\n");
    // The result counts phrases, not records. INPUT_TYPE has 13 entries and so makes 13 records,
    // but numbers 4, 12 and 13 have no phrase, which leaves 10.
    EXPECT_EQ(10, LoadVoiceCommands(path.c_str()));
    // Entries that are empty, not a number or out of range (here -1 and 10) become -2 and keep
    // their place, so later entries still match their SP_RECO number. The 4 at index 4 becomes 0
    // because touch injection is missing.
    const int actions[] = {-3, -2, 0, -2, 0, -4, -5, -3, -3, -3, -3, -2, -2};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(actions[i], ActionOf(i)) << "record " << i;
    EXPECT_EQ(nullptr, g_VoiceCommands[13]);

    const VoiceCommand& copy = *g_VoiceCommands[0];
    EXPECT_EQ(2, copy.keys.mods);
    EXPECT_EQ(67, copy.keys.vk);
    // SEC=-1 is held as 255 in the one-byte field, and the save turns it back into -1.
    EXPECT_EQ(255, copy.releaseAfter);
    EXPECT_EQ(longPhrase.substr(0, 64), g_VoiceCommands[1]->phrase);

    const VirtualPadOutput& pad = g_VoiceCommands[5]->padOutput;
    // VJOY is a comma-separated list: "1|20000" is element 1 with the value 20000, "257" has no
    // value and counts as 0, and "X" selects the kind. Comparing the whole struct also catches a
    // field that was set by mistake.
    VirtualPadOutput expected = {};
    AddPadElement(&expected, 1, 20000);
    AddPadElement(&expected, 257, 0);
    expected.kind = PAD_KIND_X360;
    EXPECT_EQ(0, memcmp(&expected, &pad, sizeof(pad)));
    // Checked by value as well, because the comparison above builds its expectation with
    // AddPadElement and would still pass if that function set nothing.
    EXPECT_EQ(20000, pad.axes[PAD_X]);
    EXPECT_EQ(PAD_KIND_X360, pad.kind);
    EXPECT_NE(0u, pad.buttons);
    EXPECT_EQ(20, g_VoiceCommands[5]->releaseAfter);

    // 65536 is 0x10000, the flag that marks a program command, and 69 is the letter E.
    EXPECT_EQ(0x10000, g_VoiceCommands[6]->keys.mods);
    EXPECT_EQ('E', g_VoiceCommands[6]->keys.vk);
    // KEY without a comma: keys stay 0 and SEC is not read.
    EXPECT_EQ(0, g_VoiceCommands[7]->keys.mods);
    EXPECT_EQ(0, g_VoiceCommands[7]->keys.vk);
    EXPECT_EQ(0, g_VoiceCommands[7]->releaseAfter);
    EXPECT_EQ(0, g_VoiceCommands[8]->releaseAfter);
    // SEC=300 does not fit the byte and is dropped to 0; plain truncation would have left 300 -
    // 256 = 44.
    EXPECT_EQ(0, g_VoiceCommands[9]->releaseAfter);
    // KEY fills the five fields in order, so 3 goes to mods, 65 to vk and 68 to key4. The sixth
    // number, 69, has no field and is ignored.
    const KeyCombo keys = g_VoiceCommands[10]->keys;
    EXPECT_EQ(3, keys.mods);
    EXPECT_EQ(68, keys.key4);
    // VJOY is read only for controller commands.
    EXPECT_EQ(0, g_VoiceCommands[10]->padOutput.axes[PAD_X]);

    // With touch injection a tap stays a tap.
    g_InitializeTouchInjection = reinterpret_cast<InitializeTouchInjectionFn>(1);
    g_InjectTouchInput = reinterpret_cast<InjectTouchInputFn>(1);
    LoadVoiceCommands(path.c_str());
    EXPECT_EQ(4, ActionOf(4));
}

TEST(VoiceTable, SaveWritesWhatLoadReads) {
    TableGuard guard;
    TempFolder folder;
    std::wstring path = WriteIni(folder, L"[SETTINGS]\r\nA=1\r\n[SP_RECO]\r\nSP_RECO1.PHRASE=old\r\n[OTHER]\r\nB=2\r\n");
    // Each row is stored in the table, saved, checked as text and then loaded again, so the same
    // values serve both directions.
    struct Row {
        const wchar_t* phrase;
        int action;
        KeyCombo keys;
        uint8_t releaseAfter;
        const wchar_t* sec;   // the stored SEC, null when none
    } rows[] = {
        {L"Copy", -3, {2, 'C', 0, 0, 0}, 0, nullptr},
        {L"Hold copy", -3, {2, 'C', 0, 0, 0}, 15, L"15"},
        {L"Keep copy", -3, {2, 'C', 'V', 0, 0}, 255, L"-1"},
        {L"", -3, {4, 'A', 0, 0, 0}, 0, nullptr},   // free record with keys set
        {L"Stop", -5, {0x10000, 'P', 0x8000, 0, 0}, 0, nullptr},
    };
    for (int i = 0; i < 5; ++i) {
        VoiceCommand* command = EnsureVoiceCommand(g_VoiceCommands, i);
        wcscpy_s(command->phrase, rows[i].phrase);
        command->action = rows[i].action;
        command->keys = rows[i].keys;
        command->releaseAfter = rows[i].releaseAfter;
    }
    // Fills the rest of the table with unused records, to show that the save does not write them
    // out.
    for (int i = 5; i < kVoiceCommandCount; ++i) EnsureVoiceCommand(g_VoiceCommands, i);
    g_SpeechRecognition = true;
    g_VoskMode = 2;
    SaveVoiceCommands(path.c_str());

    EXPECT_EQ(L"1", testfiles::ReadIni(path, L"SETTINGS", L"A"));
    EXPECT_EQ(L"2", testfiles::ReadIni(path, L"OTHER", L"B"));
    EXPECT_EQ(L"1", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO"));
    EXPECT_EQ(L"2", testfiles::ReadIni(path, L"SP_RECO", L"VOSK"));
    // The list stops at the fifth record, the last one in use. The free fourth record keeps its
    // entry, otherwise "Stop" would move up to number 4.
    EXPECT_EQ(L"-3,-3,-3,-3,-5", testfiles::ReadIni(path, L"SP_RECO", L"INPUT_TYPE"));
    EXPECT_EQ(L"<absent>", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO4.PHRASE"));
    // An empty phrase leaves out the PHRASE key but not the keys, so the combination set in a free
    // record survives.
    EXPECT_EQ(L"4,65", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO4.KEY"));
    // Trailing zeros are dropped: {2, 'C', 'V', 0, 0} becomes 2,67,86.
    EXPECT_EQ(L"2,67,86", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO3.KEY"));
    EXPECT_EQ(L"65536,80,32768", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO5.KEY"));
    for (int i = 0; i < 3; ++i) {
        std::wstring key = L"SP_RECO" + std::to_wstring(i + 1) + L".SEC";
        // 0 means no SEC line at all, 15 is written as it stands and 255 as -1.
        EXPECT_EQ(rows[i].sec ? rows[i].sec : L"<absent>", testfiles::ReadIni(path, L"SP_RECO", key.c_str()));
    }

    // Unchanged: the file stays byte for byte.
    Bytes before = testfiles::ReadBytes(path);
    testfiles::AgeFile(path);
    // Equal bytes alone would not reveal a file that was rewritten with the same content, so the
    // write time is compared too.
    FILETIME aged = testfiles::WriteTime(path);
    SaveVoiceCommands(path.c_str());
    EXPECT_EQ(before, testfiles::ReadBytes(path));
    FILETIME after = testfiles::WriteTime(path);
    EXPECT_EQ(0, CompareFileTime(&aged, &after));

    FreeVoiceCommands();
    // Five records come back but one has no phrase, hence 4. The loop below checks the free one as
    // well, with its action and keys.
    EXPECT_EQ(4, LoadVoiceCommands(path.c_str()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(rows[i].phrase, g_VoiceCommands[i]->phrase);
        EXPECT_EQ(rows[i].action, g_VoiceCommands[i]->action);
        EXPECT_EQ(0, memcmp(&rows[i].keys, &g_VoiceCommands[i]->keys, sizeof(KeyCombo))) << i;
        EXPECT_EQ(rows[i].releaseAfter, g_VoiceCommands[i]->releaseAfter);
    }
}

TEST(VoiceTable, SaveIntoAFileWithoutMarkKeepsItReadable) {
    TableGuard guard;
    TempFolder folder;
    std::string ansi = "[SETTINGS]\r\nINPUT_METHOD=512\r\nNAME=abc\r\n";
    std::wstring path = folder.File(L"tq.ini");
    // Single-byte text without a mark, in contrast to the UTF-16 files WriteIni makes.
    ASSERT_TRUE(testfiles::WriteBytes(path, testfiles::Utf8(ansi)));
    ASSERT_TRUE(CreateDefaultVoiceCommands());
    SaveVoiceCommands(path.c_str());
    Bytes bytes = testfiles::ReadBytes(path);
    // An ASSERT, because the next lines index the first two bytes.
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the little-endian UTF-16 mark: the save converts the whole file, and the older keys
    // must still read the same afterwards.
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);
    EXPECT_EQ(L"abc", testfiles::ReadIni(path, L"SETTINGS", L"NAME"));
    EXPECT_EQ(L"512", testfiles::ReadIni(path, L"SETTINGS", L"INPUT_METHOD"));
    EXPECT_EQ(L"Drag", testfiles::ReadIni(path, L"SP_RECO", L"SP_RECO3.PHRASE"));
}

// A program command is kept as a letter plus the flag 0x10000 and is turned into a string id when
// used. For the arrow keys the id depends on the layout: VK_UP gives 417 in a horizontal layout,
// 419 in a vertical one and 420 in a vertical right-to-left one.
TEST(VoiceTable, CommandLettersBothWays) {
    TableGuard guard;
    struct Row {
        int32_t letter;
        int32_t key2;
        int horizontal, vertical, verticalRtl;
    } rows[] = {
        {'E', 0, 304, 304, 304},          {'B', 0, 305, 305, 305},       {'M', 0, 306, 306, 306},
        {'H', 0, 307, 307, 307},          {'P', 0, 308, 308, 308},       {'P', 0x8000, 562, 562, 562},
        {'X', 0, 309, 309, 309},          {'O', 0, 327, 327, 327},       {VK_SCROLL, 0, 395, 395, 395},
        {VK_UP, 0, 417, 419, 420},        {VK_DOWN, 0, 418, 420, 419},   {'N', 0, 483, 483, 483},
        {'I', 0, 502, 502, 502},          {'L', 0, 666, 666, 666},       {'C', 0, 680, 680, 680},
    };
    for (const Row& row : rows) {
        // Bit 0 of the counter is the vertical layout and bit 1 right-to-left, which covers the
        // four combinations. Right-to-left makes no difference while the layout is horizontal.
        for (int layout = 0; layout < 4; ++layout) {
            g_Vertical = layout & 1;
            g_RtlLayout = (layout & 2) != 0;
            int expected = !g_Vertical ? row.horizontal : g_RtlLayout ? row.verticalRtl : row.vertical;
            KeyCombo keys = {0x10000, row.letter, row.key2, 0, 0};
            ShortcutSlot slot;
            ASSERT_TRUE(BuiltinCommandToStringId(&keys, &slot)) << row.letter;
            EXPECT_EQ(expected, slot.type) << row.letter << " layout " << layout;
            EXPECT_EQ(0x10000u, slot.flags);
            EXPECT_EQ(row.letter, slot.vk);
            // The second key is absorbed into the id: 'P' alone is 308 and 'P' with 0x8000 is 562,
            // and in both cases the slot's key2 is 0.
            EXPECT_EQ(0, slot.key2);
            EXPECT_EQ(expected, GetCommandLetterType(&keys));
            // And back: the letter that gives the same command in this layout.
            ShortcutSlot back;
            ASSERT_TRUE(StringIdToBuiltinCommand(expected, &back));
            EXPECT_EQ(expected, back.type);
            // key2 is carried over because 308 and 562 share the letter P and differ in nothing
            // else. The ids are compared, not the letters, as the arrow for an id changes with the
            // layout: 419 is VK_UP in a vertical layout but VK_DOWN in a vertical right-to-left
            // one.
            KeyCombo again = {static_cast<int32_t>(back.flags), back.vk, back.key2, 0, 0};
            ShortcutSlot decoded;
            ASSERT_TRUE(BuiltinCommandToStringId(&again, &decoded));
            EXPECT_EQ(expected, decoded.type) << "round trip of " << expected << " layout " << layout;
        }
    }
    // The sideways moves asked for in a layout that has none.
    struct Move {
        int id;
        bool vertical, rtl;
        int type;
        int32_t letter;
    } moves[] = {
        {419, false, false, 417, VK_UP}, {419, false, true, 418, VK_DOWN}, {419, true, false, 419, VK_UP},
        {419, true, true, 419, VK_DOWN}, {420, false, false, 418, VK_DOWN}, {420, false, true, 417, VK_UP},
        {420, true, false, 420, VK_DOWN}, {420, true, true, 420, VK_UP},   {417, true, true, 417, VK_UP},
        {418, true, false, 418, VK_DOWN},
    };
    for (const Move& move : moves) {
        g_Vertical = move.vertical;
        g_RtlLayout = move.rtl;
        ShortcutSlot slot;
        ASSERT_TRUE(StringIdToBuiltinCommand(move.id, &slot));
        EXPECT_EQ(move.type, slot.type) << move.id << " v" << move.vertical << " r" << move.rtl;
        EXPECT_EQ(move.letter, slot.vk);
    }
    ShortcutSlot slot;
    // The pattern makes any write to the slot visible. The call without the flag has to come
    // first, because the unknown letter after it clears the slot.
    memset(&slot, 0x5A, sizeof(slot));
    KeyCombo noFlag = {0, 'E', 0, 0, 0};
    EXPECT_FALSE(BuiltinCommandToStringId(&noFlag, &slot));
    EXPECT_EQ(0x5A5A5A5A, slot.type);   // untouched
    KeyCombo unknown = {0x10000, 'Q', 0, 0, 0};
    EXPECT_FALSE(BuiltinCommandToStringId(&unknown, &slot));
    EXPECT_EQ(0, slot.type);   // zeroed
    EXPECT_FALSE(StringIdToBuiltinCommand(301, &slot));
    EXPECT_FALSE(StringIdToBuiltinCommand(304, nullptr));
    EXPECT_FALSE(BuiltinCommandToStringId(nullptr, &slot));
}

// Lookup for a VoiceSectionSource whose context is a map. A missing key gives null, which differs
// from a key with an empty value. The returned pointer belongs to the map and stays valid while
// that entry is unchanged.
const wchar_t* FindInMap(void* context, const wchar_t* key) {
    auto* map = static_cast<std::map<std::wstring, std::wstring>*>(context);
    auto it = map->find(key);
    return it == map->end() ? nullptr : it->second.c_str();
}

// Memory runs out part way through the records: the ones that exist keep
// their actions and phrases.
TEST(VoiceTable, AllocationFailureKeepsWhatWasRead) {
    std::map<std::wstring, std::wstring> values = {{L"INPUT_TYPE", L"1,3,-3,0"},
                                                   {L"SP_RECO1.PHRASE", L"one"},
                                                   {L"SP_RECO2.PHRASE", L"two"},
                                                   {L"SP_RECO3.PHRASE", L"three"}};
    // Static so that the lambda can use it without a capture; a lambda with a capture does not
    // convert to a plain function pointer. It is assigned separately because a static initialiser
    // runs once, even if the test is repeated.
    static int allowed;
    allowed = 2;
    VoiceCommand* (*const allocate)() = g_NewVoiceCommand;
    // Two allocations succeed, as the counter is 2 and then 1; the third finds 0 and gets null.
    // INPUT_TYPE asks for four records, so the failure falls in the middle.
    g_NewVoiceCommand = []() -> VoiceCommand* { return allowed-- > 0 ? new VoiceCommand : nullptr; };
    VoiceCommand* table[kVoiceCommandCount] = {};
    VoiceSectionSource source = {FindInMap, &values};
    const int phrases = ReadVoiceCommandSection(source, table, true);
    // Restored before the first ASSERT, which could leave the test early and keep the failing
    // allocator in place.
    g_NewVoiceCommand = allocate;
    // "three" has no record to go to and is not counted.
    EXPECT_EQ(2, phrases);
    ASSERT_NE(nullptr, table[1]);
    EXPECT_EQ(nullptr, table[2]);
    EXPECT_STREQ(L"one", table[0]->phrase);
    EXPECT_EQ(1, table[0]->action);
    EXPECT_STREQ(L"two", table[1]->phrase);
    EXPECT_EQ(3, table[1]->action);
    FreeVoiceCommandTable(table);
}

TEST(VoiceTable, ReaderFuzz) {
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 random(30);
    // Digits, signs and separators the parser looks for, mixed with letters, a quote and two
    // non-ASCII spaces, so that many inputs are nearly valid.
    const wchar_t alphabet[] = L"0123456789-+,| XTxt\"/\u00a0\u3000abc";
    auto text = [&](int maxLength) {
        std::wstring s;
        int length = static_cast<int>(random() % (maxLength + 1));
        // The - 1 leaves out the terminating zero of the array, which would otherwise be drawn as
        // a character.
        for (int i = 0; i < length; ++i) s += alphabet[random() % (sizeof(alphabet) / sizeof(wchar_t) - 1)];
        return s;
    };
    // Shared by all rounds: each read starts from the records of the one before, and a phrase left
    // behind would upset the count at the end of the round.
    VoiceCommand* table[kVoiceCommandCount] = {};
    for (int round = 0; round < 10000; ++round) {
        std::map<std::wstring, std::wstring> values;
        // Every fiftieth round is a list of 700 empty entries; of the others, every seventh may be
        // up to 600 characters long.
        values[L"INPUT_TYPE"] = round % 50 == 0 ? std::wstring(700, L',') : text(round % 7 == 0 ? 600 : 40);
        for (int n = 1; n <= 6; ++n) {
            // A number from 1 to 101. It may be drawn twice in a round, and then the later values
            // replace the earlier ones.
            std::wstring base = L"SP_RECO" + std::to_wstring(random() % 101 + 1);
            values[base + L".PHRASE"] = text(round % 3 == 0 ? 700 : 20);
            values[base + L".KEY"] = text(30);
            values[base + L".SEC"] = text(6);
            values[base + L".VJOY"] = text(60);
        }
        VoiceSectionSource source = {FindInMap, &values};
        // Odd rounds read with touch injection and even ones without; in the even ones a tap (4)
        // must not come out.
        int phrases = ReadVoiceCommandSection(source, table, round & 1);
        int counted = 0;
        for (int i = 0; i < kVoiceCommandCount && table[i]; ++i) {
            const VoiceCommand& c = *table[i];
            // The limit of 65 keeps the check itself from running on when the terminator is
            // missing; the result would then be 65 and fail.
            ASSERT_LE(wcsnlen(c.phrase, 65), 64u);
            // Whatever the text, an action ends up between -5 and 9, and -1 is not among them
            // because the reader turns it into -2.
            ASSERT_TRUE(c.action >= -5 && c.action <= 9 && c.action != -1);
            if (!(round & 1)) {
                ASSERT_NE(4, c.action);
            }
            if (c.phrase[0]) ++counted;
            ASSERT_EQ(0, c.held);
        }
        // The return value has to equal the number of non-empty phrases really in the table.
        ASSERT_EQ(counted, phrases);
    }
    FreeVoiceCommandTable(table);
}

}  // namespace
