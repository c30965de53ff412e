// The caption suffix of every dialog title and the sheet's tab titles.
#include "settingsui/settingsui_internal.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <string>

// Checks two caption helpers on fixed buffers: one appends to the caller's buffer in place and
// returns 0 or an errno code, the other writes a tab title from a page number and a loaded text.
TEST(AppendProductToCaption, AppendsDashAndProduct) {
    wchar_t caption[kCaptionLength] = L"Settings";
    EXPECT_EQ(0, AppendProductToCaption(GetModuleHandleW(nullptr), caption));
    // The test program has no strings of its own: the product's English name stands in.
    EXPECT_STREQ(L"Settings - Tavimo", caption);
}

TEST(AppendProductToCaption, RefusesNullAndOverflowLeavingTheCaption) {
    wchar_t caption[kCaptionLength] = L"Keep";
    EXPECT_EQ(EINVAL, AppendProductToCaption(nullptr, caption));
    EXPECT_STREQ(L"Keep", caption);
    EXPECT_EQ(EINVAL, AppendProductToCaption(GetModuleHandleW(nullptr), nullptr));
    // The suffix " - Tavimo" takes nine characters, but after kCaptionLength - 5 characters only
    // four are free before the terminator, so the append has to report ERANGE without writing a
    // part of it.
    std::wstring full(kCaptionLength - 5, L'x');
    wcscpy_s(caption, full.c_str());
    EXPECT_EQ(ERANGE, AppendProductToCaption(GetModuleHandleW(nullptr), caption));
    EXPECT_EQ(full, caption);
}

TEST(MakeSettingsTabTitle, InputTitleLosesItsMnemonicOthersKeepTheirText) {
    struct Case {
        int page;
        const wchar_t* loaded;
        const wchar_t* shown;
    } cases[] = {
        {SETTINGS_PAGE_INPUT, L"\u5165\u529b(&I)", L"\u5165\u529b"},
        {SETTINGS_PAGE_INPUT, L"&Input", L"Input"},
        {SETTINGS_PAGE_INPUT, L"In && Out", L"In & Out"},
        {SETTINGS_PAGE_INPUT, L"(&I)", L""},
        {SETTINGS_PAGE_INPUT, L"&I)", L"I)"},
        {SETTINGS_PAGE_SPEED, L"&Speed", L"&Speed"},
    };
    // Brackets go only as a whole group: "(&I)" leaves an empty title, while "&I)" loses just its
    // ampersand.
    for (const Case& c : cases) {
        wchar_t out[kCaptionLength];
        MakeSettingsTabTitle(c.page, c.loaded, out);
        EXPECT_STREQ(c.shown, out) << c.loaded;
    }
}
