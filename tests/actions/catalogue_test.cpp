// The built-in catalogue per Windows version and UI language, and the default
// main-bar buttons it gives a settings file without a shortcut section.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Fills the shared table g_ShortcutSlots for a made-up Windows version and UI language, then
// checks which rows, glyphs, keys and ids it holds. Env describes the system, Fill clears and
// rebuilds the table, and FindType looks a row up by type in the rows Fill counted. The
// CatalogueFile tests go through a real settings file or simple mode instead, so the Windows they
// run on decides there, not an Env. Each fill overwrites the last one, so a slot pointer must be
// read before the next Fill.
CatalogueEnvironment Env(int major, int minor, int releaseId, int build, LANGID ui = 0x0409, bool rtl = false) {
    CatalogueEnvironment env = {};
    const int v = major << 8 | minor;
    env.windows8 = v >= 0x0602;
    env.windows81 = v >= 0x0603;
    env.windows10 = v >= 0x0A00;
    env.releaseId = releaseId;
    env.currentBuild = build;
    env.uiLanguage = ui;
    env.rtl = rtl;
    return env;
}

// Searches only the first rows slots, so pass the count Fill returned. The first match wins, and a
// type the catalogue leaves out gives null.
const ShortcutSlot* FindType(int type, int rows) {
    for (int i = 0; i < rows; ++i)
        if (g_ShortcutSlots[i].type == type) return &g_ShortcutSlots[i];
    return nullptr;
}

// The table is cleared first because a shorter catalogue would otherwise leave rows of the
// previous one behind its end, and the check for an empty slot after the last row would fail.
int Fill(const CatalogueEnvironment& env, bool assign = false) {
    ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    return FillBuiltinCatalogue(env, assign);
}

// The present and absent types pin down changes that the row count hides: builds 22621 and 26100
// both have 99 rows, but type 364 gives way to 675.
TEST(Catalogue, RowCountsAndVariantsPerWindows) {
    struct Row {
        const char* what;
        CatalogueEnvironment env;
        int rows;
        int present;        // a type that must be there
        int absent;         // a type that must not
        int narratorMods;   // flags of the Narrator row, -1 none
        uint16_t startGlyph;
    } rows[] = {
        {"Windows 7", Env(6, 1, 0, 7601), 85, 244, 236, -1, 0xE71D},
        {"Windows 8", Env(6, 2, 0, 9200), 89, 254, 323, SHORTCUT_WIN, 0xE71D},
        {"Windows 8.1", Env(6, 3, 0, 9600), 90, 323, 274, SHORTCUT_WIN, 0xE71D},
        {"Windows 10 1507", Env(10, 0, 0, 10240), 92, 253, 335, SHORTCUT_WIN, 0xE71D},
        {"Windows 10 1607", Env(10, 0, 1607, 14393), 94, 335, 325, SHORTCUT_WIN, 0xECA5},
        {"Windows 10 1703", Env(10, 0, 1703, 15063), 95, 325, 388, SHORTCUT_WIN | SHORTCUT_CTRL, 0xECA5},
        {"Windows 10 1709", Env(10, 0, 1709, 16299), 98, 480, 364, SHORTCUT_WIN | SHORTCUT_CTRL, 0xECA5},
        {"Windows 10 1803", Env(10, 0, 1803, 17134), 99, 364, 387, SHORTCUT_WIN | SHORTCUT_CTRL, 0xECA5},
        {"Windows 10 1809", Env(10, 0, 1809, 17763), 100, 387, 470, SHORTCUT_WIN | SHORTCUT_CTRL, 0xECA5},
        {"Windows 10 2009 (no ReleaseId kept)", Env(10, 0, 2009, 19045), 100, 296, 472, SHORTCUT_WIN | SHORTCUT_CTRL,
         0xECA5},
        {"Windows 11 22000", Env(10, 0, 0, 22000), 99, 470, 253, SHORTCUT_WIN | SHORTCUT_CTRL, 0xE71D},
        {"Windows 11 22621", Env(10, 0, 2009, 22621), 99, 364, 675, SHORTCUT_WIN | SHORTCUT_CTRL, 0xE71D},
        {"Windows 11 26100", Env(10, 0, 2009, 26100), 99, 675, 364, SHORTCUT_WIN | SHORTCUT_CTRL, 0xE71D},
        {"Windows 7 right-to-left", Env(6, 1, 0, 7601, 0x040D, true), 85, 244, 236, -1, 0xEA40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Fill(row.env), row.rows);
        EXPECT_NE(FindType(row.present, row.rows), nullptr);
        EXPECT_EQ(FindType(row.absent, row.rows), nullptr);
        // Type 295 is the Narrator row. Its modifiers gain Ctrl from release 1703 on, and Windows
        // 7 has no such row.
        const ShortcutSlot* narrator = FindType(295, row.rows);
        if (row.narratorMods < 0) {
            EXPECT_EQ(narrator, nullptr);
        } else {
            // A fatal check, because the next lines read through the pointer; its failure ends the
            // whole test, not just this row.
            ASSERT_NE(narrator, nullptr);
            EXPECT_EQ(narrator->flags, static_cast<uint32_t>(row.narratorMods));
            EXPECT_EQ(narrator->vk, VK_RETURN);
        }
        EXPECT_EQ(g_ShortcutSlots[0].type, 235);
        EXPECT_EQ(g_ShortcutSlots[0].glyph, row.startGlyph);
        // With 85 rows the slots 0 to 84 are in use, so index 85 is the first one that must still
        // be zero.
        EXPECT_EQ(g_ShortcutSlots[row.rows].type, 0);   // rows close up, nothing behind
        // Each command row carries the letter that names it.
        for (int i = 0; i < row.rows; ++i) {
            const ShortcutSlot& s = g_ShortcutSlots[i];
            if (!(s.flags & SHORTCUT_COMMAND)) continue;
            KeyCombo keys = {static_cast<int32_t>(SHORTCUT_COMMAND), s.vk, 0, 0, 0};
            // The letter has to lead back to the row's own type, so two command rows of different
            // types cannot share a letter and both pass.
            EXPECT_EQ(GetCommandLetterType(&keys), s.type) << "command row " << s.type;
        }
    }
}

TEST(Catalogue, GlyphVariantsPerWindowsAndLayout) {
    struct Row {
        const char* what;
        int type;
        // The two systems lie on either side of a change. For Back and Forward the Windows version
        // is the same and only language and direction differ.
        CatalogueEnvironment before, from;
        uint16_t glyphBefore, glyphFrom;
    } rows[] = {
        {"Cast", 471, Env(10, 0, 0, 22000), Env(10, 0, 2009, 22621), 0xEBDE, 0xF117},
        {"Lock", 326, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xE72E, 0xEE3F},
        {"Task View", 236, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xE7C4, 0xEE40},
        {"Task Manager", 389, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xEA6C, 0xE9D9},
        {"Turn Magnifier off", 359, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xE25B, 0xF140},
        {"Scroll", 395, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xE8CB, 0xEC8F},
        {"Lock separate windows", 666, Env(10, 0, 0, 10240), Env(10, 0, 1607, 14393), 0xE72E, 0xEE3F},
        {"High Contrast", 380, Env(10, 0, 2009, 19045), Env(10, 0, 0, 22000), 0xE706, 0xE793},
        {"Sticky Keys", 376, Env(10, 0, 2009, 19045), Env(10, 0, 0, 22000), 0xE92E, 0xE3BB},
        {"Filter Keys", 377, Env(10, 0, 2009, 19045), Env(10, 0, 0, 22000), 0xE92E, 0xE3BA},
        // The arrows of Back and Forward point the other way right to left.
        {"Back", 241, Env(10, 0, 1809, 17763), Env(10, 0, 1809, 17763, 0x040D, true), 0xE72B, 0xE72A},
        {"Forward", 242, Env(10, 0, 1809, 17763), Env(10, 0, 1809, 17763, 0x040D, true), 0xE72A, 0xE72B},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int count = Fill(row.before);
        const ShortcutSlot* slot = FindType(row.type, count);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->glyph, row.glyphBefore);
        count = Fill(row.from);
        // The row is looked up again because its index can move: build 10240 has 92 rows and 14393
        // has 94.
        slot = FindType(row.type, count);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->glyph, row.glyphFrom);
    }
}

// The two Portuguese rows share the primary language 0x16 and differ only in the sublanguage, so
// the choice of keys must look at the whole LANGID.
TEST(Catalogue, LanguageVariantsOfApplicationKeys) {
    struct Row {
        const char* what;
        LANGID ui;
        int selectAll, newKey, open, save;
    } rows[] = {
        {"English", 0x0409, 'A', 'N', 'O', 'S'},
        {"Spanish", 0x0C0A, 'E', 'N', 'A', 'G'},
        {"Portuguese (Portugal)", 0x0816, 'T', 'O', 'A', 'G'},
        {"Portuguese (Brazil)", 0x0416, 'A', 'N', 'O', 'S'},
        {"Italian", 0x0410, 'A', 'N', VK_F12, 'S'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int count = Fill(Env(10, 0, 1809, 17763, row.ui));
        EXPECT_EQ(FindType(239, count)->vk, row.selectAll);
        EXPECT_EQ(FindType(275, count)->vk, row.newKey);
        EXPECT_EQ(FindType(276, count)->vk, row.open);
        EXPECT_EQ(FindType(252, count)->vk, row.save);
        // Only the key varies with the language: Open in Italian is F12, still with Ctrl.
        EXPECT_EQ(FindType(276, count)->flags, static_cast<uint32_t>(SHORTCUT_CTRL));
    }
    // The direction flag stays false here, so the Arabic glyph must follow from the language
    // alone.
    int count = Fill(Env(10, 0, 1809, 17763, 0x0401));
    EXPECT_EQ(FindType(272, count)->glyph, 0xEA51);   // Help with an Arabic UI
}

TEST(Catalogue, MainBarIdsOnlyWhenAsked) {
    int count = Fill(Env(10, 0, 1809, 17763), true);
    int ids[20] = {};
    for (int i = 0; i < count; ++i) {
        int id = g_ShortcutSlots[i].id;
        if (id) {
            // The range is checked first because the id indexes the array below: 1010 gives 0 and
            // 1029 gives 19.
            ASSERT_GE(id, 1010);
            ASSERT_LE(id, 1029);
            // The count is compared before it goes up, so the first sighting reads 0 and a
            // repeated id reads 1 and fails.
            EXPECT_EQ(ids[id - 1010]++, 0) << "id " << id << " twice";
        }
    }
    // Together with the check for repeats, this shows that none of the twenty ids is left out.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ids[i], 1) << "id " << 1010 + i;
    count = Fill(Env(10, 0, 1809, 17763), false);
    for (int i = 0; i < count; ++i) EXPECT_EQ(g_ShortcutSlots[i].id, 0);
}

class CatalogueFile : public testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // The process id in the name keeps test processes that run at the same time off each
        // other's file.
        swprintf(path_, MAX_PATH, L"%lstq_catalogue_%lu.ini", folder, GetCurrentProcessId());
        DeleteFileW(path_);
        simple_ = g_SimpleMode;
        // Tests start in full mode whatever the global held before; TearDown puts the old value
        // back.
        g_SimpleMode = 0;
    }
    void TearDown() override {
        DeleteFileW(path_);
        g_SimpleMode = simple_;
        FreeCustomShortcuts();
    }
    // Takes raw bytes and an explicit size, since the UTF-16 text contains zero bytes. A failed
    // check in here leaves only this helper, and the calling test goes on.
    void WriteFile(const char* bytes, size_t size) {
        HANDLE file = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
        CloseHandle(file);
    }
    std::wstring Read(const wchar_t* key) {
        wchar_t value[260];
        // The default text tells a key that is missing from one that is there but empty.
        GetPrivateProfileStringW(L"SHORTCUTS", key, L"<none>", value, 260, path_);
        return value;
    }
    wchar_t path_[MAX_PATH] = {};
    uint8_t simple_ = 0;
};

TEST_F(CatalogueFile, FreshSettingsFileGetsTheDefaultMainBar) {
    // Just the UTF-16 little-endian byte order mark: the file exists but has no section at all.
    WriteFile("\xFF\xFE", 2);
    ASSERT_NE(LoadShortcutSettings(path_), 0);
    // Loading must come first, as it puts the defaults into the table that is written out here.
    // Success is 0 for saving but non-zero for loading.
    ASSERT_EQ(SaveShortcutSettings(path_), 0u);
    // The twenty defaults in id order: 1010 Settings ... 1029 Down Arrow.
    const KeyCombo ordered[20] = {
        {0x10000, 'E'}, {0x10000, 'P'}, {0, VK_LWIN}, {8, VK_TAB}, {2, 'X'}, {2, 'C'}, {2, 'V'},
        {0, VK_DELETE}, {2, 'Z'}, {2, 'Y'}, {2, 'O'}, {2, 'S'}, {0, VK_F5}, {0, VK_F3}, {1, VK_LEFT},
        {1, VK_RIGHT}, {0, VK_ESCAPE}, {0, VK_RETURN}, {0, VK_UP}, {0, VK_DOWN},
    };
    // Loading takes no CatalogueEnvironment, so the expected fourth button depends on the Windows
    // the test runs on.
    const bool win10 = GetWindowsVersionNumber() >= 0x0A00;
    for (int i = 0; i < 20; ++i) {
        wchar_t key[16], expected[64];
        swprintf(key, 16, L"KEY%d", i + 1);
        KeyCombo keys = ordered[i];
        if (i == 3 && !win10) keys.mods = 0xA;   // Recent apps / Flip 3D: Win+Ctrl+Tab
        // The expected text comes from the program's own formatter, so this checks which keys are
        // stored under which number, not how they are written.
        FormatKeyCombo(expected, 64, keys);
        SCOPED_TRACE(testing::Message() << "KEY" << i + 1);
        EXPECT_EQ(Read(key), expected);
    }
    EXPECT_EQ(Read(L"KEY21"), L"<none>");
}

TEST_F(CatalogueFile, ExistingEmptySectionAssignsNothing) {
    const char text[] = "\xFF\xFE[\0S\0H\0O\0R\0T\0C\0U\0T\0S\0]\0\r\0\n\0";
    // The size drops only the terminator the compiler adds. The last written zero is the high byte
    // of the line feed, which makes 28 bytes: 2 for the mark and 26 for 13 characters.
    WriteFile(text, sizeof(text) - 1);
    ASSERT_NE(LoadShortcutSettings(path_), 0);
    // A section that is present but empty counts as a choice of no buttons, unlike the missing
    // section above. Only the built-in rows, below the first custom slot, are looked at.
    for (int i = 0; i < kFirstCustomSlot; ++i) EXPECT_EQ(g_ShortcutSlots[i].id, 0) << "slot " << i;
}

TEST_F(CatalogueFile, SimpleModeHasOnlyThePauseCommand) {
    g_SimpleMode = 1;
    ASSERT_TRUE(BuildBuiltinShortcuts(true));
    EXPECT_EQ(g_ShortcutSlots[0].type, 464);
    // The one command gets the first id of the separate windows, not a main-bar id from 1010 on.
    EXPECT_EQ(g_ShortcutSlots[0].id, kFirstSeparateId);
    EXPECT_EQ(g_ShortcutSlots[1].type, 0);
    // The profile slots, up to the end of the table, are set up in simple mode too.
    for (int i = kFirstProfileSlot; i < kShortcutSlotCount; ++i) {
        EXPECT_EQ(g_ShortcutSlots[i].vk, kProfileSlotKey);
        EXPECT_EQ(g_ShortcutSlots[i].key2, -1);
        EXPECT_EQ(g_ShortcutSlots[i].glyph, kProfileGlyph);
    }
}

}  // namespace
