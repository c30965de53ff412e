// The key lists of a program whose user interface is Estonian: the key combo
// and the Keyboard page's list put their letters in the Estonian alphabet's
// order (tests.cmake runs the program with an Estonian locale made for the
// test; Wine takes the UI language and the sorting from it).
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui.h"
#include "settingsui/settingsui_internal.h"
#include "frame/store/settings.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <string>
#include <vector>

namespace {

const wchar_t kEstonianLetters[] = L"ABCDEFGHIJKLMNOPQRSZTUVWXY";   // Z after S

// The letters A-Z in the order a list holds them, from each row's key code.
std::wstring Letters(const std::vector<LPARAM>& codes) {
    std::wstring letters;
    for (LPARAM code : codes)
        if (code >= 'A' && code <= 'Z') letters += static_cast<wchar_t>(code);
    return letters;
}

}  // namespace

TEST(EstonianKeyLists, LettersFollowTheEstonianAlphabet) {
    ASSERT_EQ(LANG_ESTONIAN, PRIMARYLANGID(GetThreadUILanguage())) << "the test's environment";
    ASSERT_LT(StrCmpLogicalW(L"Z", L"T"), 0) << "Z sorts before T in Estonian";
    HWND host = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);

    // A key combo.
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 0, 0,
                                 100, 200, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1135)), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    FillKeyCombo(host, 1135, -1, true, false);
    std::vector<LPARAM> codes;
    for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
        codes.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    EXPECT_EQ(kEstonianLetters, Letters(codes)) << "key combo";

    // The Keyboard page's list of keys (shown while a key is mapped).
    const uint8_t savedMap = g_VkJoy;
    g_VkJoy = 1;
    FreeKeyToPadMappings();
    KeyToPadMapping* mapped = TakeKeyToPadEntry('A');
    ASSERT_NE(mapped, nullptr);
    mapped->output.buttons = 1;
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, 1115);
    codes.clear();
    for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        codes.push_back(item.lParam);
    }
    EXPECT_EQ(kEstonianLetters, Letters(codes)) << "Keyboard page";
    DestroyWindow(page);
    FreeKeyToPadMappings();
    g_VkJoy = savedMap;
    DestroyWindow(host);
}
