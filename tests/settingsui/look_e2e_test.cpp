// The settings windows of the real program in the light and the dark look:
// the sheet with horizontal and vertical tabs, the hot-key dialog and the key
// dialog with its further rows, photographed for a person to look at, with
// the dark look's client colour checked on screen.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

void SetRegistryValue(const wchar_t* path, const wchar_t* name, const wchar_t* text, const DWORD* number, HKEY root) {
    HKEY key;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
    if (text)
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    else if (number)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(number), sizeof(*number));
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

const wchar_t kVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

COLORREF ScreenPixel(HWND window, int x, int y) {
    POINT point = {x, y};
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return color;
}

// The dark pixels (each channel below 100) over the left half of a combo
// box's field: the ink of its text, away from the arrow button.
int InkOverComboText(HWND combo) {
    RECT rect;
    GetWindowRect(combo, &rect);
    HDC screen = GetDC(nullptr);
    int ink = 0;
    for (LONG y = rect.top + 4; y < rect.bottom - 4; ++y)
        for (LONG x = rect.left + 4; x < (rect.left + rect.right) / 2; ++x) {
            COLORREF c = GetPixel(screen, x, y);
            if (c != CLR_INVALID && GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) ++ink;
        }
    ReleaseDC(nullptr, screen);
    return ink;
}

class SettingsLookE2e : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        // The dark look needs Windows 10 1809 or later and a dark app preference.
        SetRegistryValue(kVersionKey, L"ReleaseId", L"2009", nullptr, HKEY_LOCAL_MACHINE);
        DWORD light = GetParam() ? 0 : 1;
        SetRegistryValue(kThemeKey, L"AppsUseLightTheme", nullptr, &light, HKEY_CURRENT_USER);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        SetRegistryValue(kVersionKey, L"ReleaseId", nullptr, nullptr, HKEY_LOCAL_MACHINE);
        SetRegistryValue(kThemeKey, L"AppsUseLightTheme", nullptr, nullptr, HKEY_CURRENT_USER);
    }
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        e2e::KillAllNamed(L"tq_hooked.exe");
        settings_test::WriteIni(user_ + L"tq.ini", ini.c_str());
        tq_ = e2e::Process();
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), arguments));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main_, nullptr);
    }
    HWND WaitDialog(const wchar_t* caption) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), caption);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            20000);
        return dialog;
    }
    void Post(int what, LPARAM value) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), static_cast<WPARAM>(what), value);
    }
    // Saves the window's picture as name_light.png or name_dark.png, and checks
    // the dark look's client colour at a point of the client area.
    void Photograph(HWND window, const wchar_t* name, POINT client) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The paint reaches the screen in its own time, on a loaded machine
        // well after RedrawWindow returns: the picture is taken once the
        // point shows the look's client colour and nothing changes any more.
        const std::string what(name, name + wcslen(name));
        const bool dark = GetParam();
        EXPECT_TRUE(e2e::WaitUntil(
            [&] { return (ScreenPixel(window, client.x, client.y) == 0x191919u) == dark; }, e2e::kPaintMs))
            << (dark ? "dark" : "light") << " client area of " << what << ": "  << std::hex
            << ScreenPixel(window, client.x, client.y);
        EXPECT_TRUE(e2e::WaitScreenSettled(window, e2e::kPaintMs)) << "the picture of " << what << " keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        std::wstring file = folder + L"\\" + name + (GetParam() ? L"_dark.png" : L"_light.png");
        EXPECT_TRUE(e2e::SaveScreenshot(file.c_str(), window));
        COLORREF color = ScreenPixel(window, client.x, client.y);
        if (dark) {
            EXPECT_EQ(0x191919u, color) << "dark client area of " << what;
        } else {
            EXPECT_NE(0x191919u, color) << "light client area of " << what;
        }
    }
    static void Choose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
                return;
            }
    }
    static bool Closes(HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }

    std::wstring user_;
    e2e::Process tq_;
    HWND main_ = nullptr;
};

TEST_P(SettingsLookE2e, SheetAndDialogsInTheLook) {
    ASSERT_TRUE(IsThemeActive()) << "the prefix's visual style is active";
    // Horizontal tabs, opened at the Profile page.
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 12"));
    HWND sheet = WaitDialog(L"Settings - Tavimo");
    ASSERT_NE(sheet, nullptr);
    HWND page = FindWindowExW(sheet, nullptr, L"#32770", nullptr);
    ASSERT_NE(page, nullptr);
    RECT pageRect;
    GetWindowRect(page, &pageRect);
    // The page's margin: its middle holds the Profile page's list.
    POINT inside = {pageRect.left + 3, pageRect.top + 3};
    ScreenToClient(sheet, &inside);
    Photograph(sheet, L"settings_sheet", inside);
    ASSERT_TRUE(Closes(sheet));

    // The hot-key dialog of the pause key.
    Post(TEST_SETTING_HOTKEY_DIALOG, 0);
    HWND hotkey = WaitDialog(L"Shortcut key - Tavimo");
    ASSERT_NE(hotkey, nullptr);
    Photograph(hotkey, L"hotkey_dialog", POINT{4, 4});
    // Its combinations can be read: a system without a dark combo field
    // shows its light field, and then the text is dark too.
    EXPECT_GT(InkOverComboText(GetDlgItem(hotkey, 1134)), 0);
    EXPECT_GT(InkOverComboText(GetDlgItem(hotkey, 1135)), 0);
    ASSERT_TRUE(Closes(hotkey));

    // The key dialog of button 1 with its three further rows.
    Post(TEST_SETTING_KEY_DIALOG, 0);
    HWND keys = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(keys, nullptr);
    Choose(keys, 1135, 'A');
    for (int i = 0; i < 3; ++i)
        SendMessageW(keys, WM_COMMAND, MAKEWPARAM(1114, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(keys, 1114)));
    Choose(keys, 1163, 'B');
    Choose(keys, 1165, 'C');
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(keys, 1165)));
    Photograph(keys, L"key_dialog_rows", POINT{4, 4});
    ASSERT_TRUE(Closes(keys));

    // Vertical tabs.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"VERTICAL_TABS=1\n", L"/SETTINGS 2"));
    sheet = WaitDialog(L"Settings - Tavimo");
    ASSERT_NE(sheet, nullptr);
    page = FindWindowExW(sheet, nullptr, L"#32770", nullptr);
    ASSERT_NE(page, nullptr);
    GetWindowRect(page, &pageRect);
    inside = {pageRect.left + 3, pageRect.top + 3};
    ScreenToClient(sheet, &inside);
    Photograph(sheet, L"settings_sheet_vertical", inside);

    // The pages with controls, each photographed beside the last control row.
    const struct { const wchar_t* page; const wchar_t* name; } pages[] = {
        {L"/SETTINGS 0", L"speed_page"}, {L"/SETTINGS 3", L"pause_page"},
        {L"/SETTINGS 5", L"scroll_page"}, {L"/SETTINGS 10", L"window_page"},
        {L"/SETTINGS 6", L"click_page"},  {L"/SETTINGS 7", L"subaction_page"},
        {L"/SETTINGS 1", L"input_page"},
    };
    for (const auto& row : pages) {
        ASSERT_NO_FATAL_FAILURE(Start(kIni, row.page));
        sheet = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet, nullptr);
        GetWindowRect(sheet, &pageRect);
        // The page's empty lower left corner, above the Close button's row.
        HWND close = GetDlgItem(sheet, IDOK);
        RECT closeRect = {};
        if (close) GetWindowRect(close, &closeRect);
        POINT empty = {pageRect.left + 40, (close ? closeRect.top : pageRect.bottom - 40) - 30};
        ScreenToClient(sheet, &empty);
        Photograph(sheet, row.name, empty);
    }

    // The Input page's dialogs, opened by their "Advanced" buttons (the last
    // page started is the Input page), each photographed beside its OK button.
    page = nullptr;
    for (HWND child = FindWindowExW(sheet, nullptr, L"#32770", nullptr); child && !page;
         child = FindWindowExW(sheet, child, L"#32770", nullptr))
        if (IsWindowVisible(child) && GetDlgItem(child, 1125)) page = child;
    ASSERT_NE(page, nullptr);
    for (int button : {1125, 1112}) {
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, button)));
        HWND dialog = WaitDialog(L"Advanced - Tavimo");
        ASSERT_NE(dialog, nullptr);
        RECT ok = {};
        GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
        POINT beside = {ok.left - 6, (ok.top + ok.bottom) / 2};
        ScreenToClient(dialog, &beside);
        Photograph(dialog, button == 1125 ? L"dwell_click_dialog" : L"head_tracking_dialog", beside);
        EXPECT_TRUE(Closes(dialog));
    }
}

// The eye-close "Advanced" sheet with both eyes' rows and its key dialog.
TEST_P(SettingsLookE2e, EyeCloseSheetAndKeyDialogInTheLook) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_METHOD=1\nEYE_TO_USE=3\n", L""));
    Post(TEST_SETTING_EYE_CLOSE_SHEET, 0);
    HWND sheet = WaitDialog(L"Advanced - Tavimo");
    ASSERT_NE(sheet, nullptr);
    HWND page = FindWindowExW(sheet, nullptr, L"#32770", nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 1135))) << "both rows";
    RECT pageRect;
    GetWindowRect(page, &pageRect);
    POINT inside = {pageRect.left + 3, pageRect.bottom - 3};
    ScreenToClient(sheet, &inside);
    Photograph(sheet, L"eye_close_sheet", inside);
    EXPECT_GT(InkOverComboText(GetDlgItem(page, 1134)), 0);

    // "Select a key..." of the left eye opens the key dialog; the page
    // answers after it, so the choice is posted.
    HWND combo = GetDlgItem(page, 1134);
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 240) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            PostMessageW(page, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        }
    HWND keys = WaitDialog(L"Action - Tavimo");
    ASSERT_NE(keys, nullptr);
    Photograph(keys, L"eye_close_key_dialog", POINT{4, 4});
    ASSERT_TRUE(Closes(keys));
    ASSERT_TRUE(Closes(sheet));
}

std::string LookName(const testing::TestParamInfo<bool>& look) { return look.param ? "Dark" : "Light"; }

INSTANTIATE_TEST_SUITE_P(Looks, SettingsLookE2e, testing::Values(false, true), LookName);

}  // namespace
