// The running program's error box in the user's preferred look: where the
// user prefers dark apps (and a visual style is active) its client area is
// painted dark with white text; where light apps are preferred it is not.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <cstdio>
#include <string>

namespace {

// Starts tq_hooked.exe twice, with the light-app preference at 0 and then at 1, and compares the
// colours of its error box on the screen. The fixture ends leftover processes, parks the pointer
// and resets the preference values and the ini file afterwards. In each round the settings are
// written before the process starts; a registered message then makes its main window open the box.
// Once the picture has settled it is measured, and box and program are closed so that the next
// round begins with a new process.
std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// Reads the composed screen instead of the window's own DC, so the result is what a user would
// see. A window lying over this one would be read in its place.
COLORREF ScreenPixel(HWND window, int x, int y) {
    POINT point = {x, y};
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return color;
}

int CountColor(HWND window, COLORREF color) {
    RECT r;
    GetClientRect(window, &r);
    int count = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            if (ScreenPixel(window, x, y) == color) ++count;
    return count;
}

class LookE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        CreateDirectoryW(UserFolder().c_str(), nullptr);
        GetCursorPos(&cursor_);
        SetCursorPos(1000, 900);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((UserFolder() + L"tq.ini").c_str());
        settings_test::SetReleaseId(nullptr);
        settings_test::SetAppsUseLightTheme(-1);
        SetCursorPos(cursor_.x, cursor_.y);
    }
    POINT cursor_ = {};
    UiaStandInRegistration registration_;
};

TEST_F(LookE2e, ErrorBoxFollowsTheUsersAppTheme) {
    ASSERT_TRUE(IsThemeActive()) << "the prefix's visual style is active";
    settings_test::SetReleaseId(L"2009");
    struct Row {
        const wchar_t* name;
        int lightTheme;
        bool dark;
    };
    const Row rows[] = {{L"error_box_dark.png", 0, true}, {L"error_box_light.png", 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dark ? "dark" : "light");
        settings_test::SetAppsUseLightTheme(row.lightTheme);
        settings_test::WriteIni(UserFolder() + L"tq.ini", L"[SETTINGS]\n");
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(main, nullptr);
        // Posted, not sent: the test goes on at once and polls for the box, which belongs to the
        // other process.
        PostMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_ERROR_BOX, 2);
        std::vector<HWND> boxes;
        ASSERT_TRUE(e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(tq.Id())).empty(); }, 15000));
        HWND box = boxes[0];
        // The colours come from the screen, so the box has to lie above other windows.
        // SWP_NOACTIVATE leaves the activation as it is.
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(box)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        // Saved ahead of the colour checks, so the picture is there even when they fail.
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + row.name).c_str(), box));
        COLORREF corner = ScreenPixel(box, 3, 3);
        HWND text = GetDlgItem(box, 0xFFFF);
        ASSERT_NE(text, nullptr);
        if (row.dark) {
            EXPECT_EQ(corner, 0x191919u) << "dark client area";
            // A line of white text leaves well over 30 white pixels.
            EXPECT_GT(CountColor(text, 0xFFFFFF), 30) << "white text";
        } else {
            EXPECT_NE(corner, 0x191919u);
        }
        // The box is dismissed before its main window is asked to close. The process has to be
        // gone before the next row writes its settings.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(10000));
    }
}

}  // namespace
