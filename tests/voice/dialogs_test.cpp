// The voice-command dialogs' rules that need no window: the phrase of a copy,
// the duplicate test over the working copy, the action column's text and
// whether the working copy differs from the live table.
#include "voice/voice_dialogs_internal.h"
#include <gtest/gtest.h>
#include <string>

namespace {

class VoiceDialogRules : public testing::Test {
protected:
    void TearDown() override {
        FreeVoiceCommandTable(g_VoiceCommandsEditCopy);
        FreeVoiceCommandTable(g_VoiceCommands);
    }
    static VoiceCommand* Add(VoiceCommand** table, int index, const wchar_t* phrase) {
        VoiceCommand* record = EnsureVoiceCommand(table, index);
        wcscpy_s(record->phrase, phrase);
        return record;
    }
};

TEST_F(VoiceDialogRules, CopyPhrasesCountUpAndStayWithin64Characters) {
    Add(g_VoiceCommandsEditCopy, 0, L"Drag");
    wchar_t phrase[65];
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 1, phrase));
    EXPECT_STREQ(L"Drag - Copy", phrase);
    Add(g_VoiceCommandsEditCopy, 1, phrase);
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 2, phrase));
    EXPECT_STREQ(L"Drag - Copy (2)", phrase);
    // A case-only variant of a taken name counts as taken.
    Add(g_VoiceCommandsEditCopy, 2, L"DRAG - COPY (2)");
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 3, phrase));
    EXPECT_STREQ(L"Drag - Copy (3)", phrase);

    const std::wstring long62(62, L'x');
    ASSERT_TRUE(MakeCopyPhrase(long62.c_str(), 3, phrase));
    EXPECT_EQ(std::wstring(57, L'x') + L" - Copy", phrase);
    EXPECT_EQ(64u, wcslen(phrase));
}

TEST_F(VoiceDialogRules, DuplicatesIgnoreCaseWidthAndSymbolsButNotTheOwnRecord) {
    Add(g_VoiceCommandsEditCopy, 0, L"Mango 9");
    Add(g_VoiceCommandsEditCopy, 1, L"");   // a free record says nothing
    Add(g_VoiceCommandsEditCopy, 2, L"Right-click");
    const struct {
        const wchar_t* phrase;
        int own;
        bool duplicate;
    } cases[] = {
        {L"mango 9", 1, true},        {L"MANGO \xFF19", 1, true},   // full-width digit
        {L"Mango 9", 0, false},       {L"Right click", 1, true},    // the hyphen is a symbol
        {L"Mango 10", 1, false},      {L"   ", 1, false},           {L"", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.duplicate, IsDuplicatePhrase(c.phrase, c.own)) << std::wstring(c.phrase).size();
}

TEST_F(VoiceDialogRules, RowTextsNameTheActionAndTheHold) {
    VoiceCommand record = {};
    wchar_t text[300];
    const struct {
        int action;
        KeyCombo keys;
        uint8_t releaseAfter;
        const wchar_t* expected;
    } cases[] = {
        {-2, {}, 0, L"Default"},
        {0, {}, 0, L"Click"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 0, L"Ctrl+C"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 15, L"Ctrl+C (Hold down the keys)"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 255, L"Ctrl+C (Hold down the keys)"},
        {-5, {0x10000, 'E', 0, 0, 0}, 0, nullptr},   // the command's own name, checked below
    };
    for (const auto& c : cases) {
        record.action = c.action;
        record.keys = c.keys;
        record.releaseAfter = c.releaseAfter;
        ASSERT_TRUE(VoiceCommandRowText(&record, text, 300));
        if (c.expected) EXPECT_STREQ(c.expected, text) << c.action;
        else EXPECT_NE(0, text[0]);
    }
}

TEST_F(VoiceDialogRules, TheWorkingCopyDiffersByWholeRecordsAndLength) {
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    Add(g_VoiceCommands, 0, L"Copy");
    Add(g_VoiceCommandsEditCopy, 0, L"Copy");
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->held = 1;   // run-time state is no change
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->releaseAfter = 20;
    EXPECT_TRUE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->releaseAfter = 0;
    Add(g_VoiceCommandsEditCopy, 1, L"");
    EXPECT_TRUE(VoiceCommandsEditCopyDiffers()) << "a table of another length";
}

}  // namespace
