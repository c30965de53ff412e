// The error box seen from outside: a topmost box titled with the product
// name, the system's text for the code (computed here, in the same prefix)
// or "Unexpected error: %u.", and no box at all outside a normal instance.
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The system's text for a code, the way the program asks for it.
std::wstring SystemText(DWORD code, const wchar_t* moduleName = nullptr) {
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = moduleName ? LoadLibraryW(moduleName) : nullptr;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    if (!FormatMessageW(flags, module, code, GetThreadUILanguage(), reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
        !FormatMessageW(flags, module, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                        reinterpret_cast<wchar_t*>(&text), 0, nullptr))
        return L"";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

std::vector<HWND> WaitBoxes(DWORD pid, size_t count) {
    std::vector<HWND> boxes;
    e2e::WaitUntil(
        [&] {
            boxes = e2e::DialogBoxes(pid);
            return boxes.size() >= count;
        },
        15000);
    return boxes;
}

std::wstring BoxText(HWND box) { return e2e::WindowText(GetDlgItem(box, 0xFFFF)); }

class ErrorBoxTest : public testing::Test {
protected:
    void TearDown() override { e2e::KillAllNamed(L"frame_error_box_host.exe"); }
    bool Start(e2e::Process& host, const std::wstring& args) {
        return host.Start(e2e::BinPath(L"frame_error_box_host.exe"), args);
    }
};

TEST_F(ErrorBoxTest, ShowsTheSystemTextOrTheUnexpectedErrorText) {
    struct Row {
        DWORD code;
        const wchar_t* args;
        std::wstring expected;
    };
    const Row rows[] = {
        {2, L"box 2", SystemText(2)},
        {5, L"box 5", SystemText(5)},
        // A failed COM call shows its own result.
        {0x8007000E, L"box 0x8007000E", SystemText(0x8007000E)},
        {305419896, L"box 305419896", L"Unexpected error: 305419896."},
        // A network error in the network library's own words.
        {12007, L"wininet 12007", SystemText(12007, L"wininet.dll")},
        {2, L"detail 2", SystemText(2) + L"\nlibrary.dll"},
        {305419896, L"detail 305419896", L"Unexpected error: 305419896.\nlibrary.dll"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.args));
        ASSERT_FALSE(row.expected.empty()) << "the prefix has a text for this code";
        e2e::Process host;
        ASSERT_TRUE(Start(host, row.args));
        std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
        ASSERT_EQ(boxes.size(), 1u);
        HWND box = boxes[0];
        EXPECT_EQ(e2e::WindowText(box), L"Tavimo");
        EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_EQ(BoxText(box), row.expected);
        if (&row == &rows[0]) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            DWORD exitCode = 99;
            ASSERT_TRUE(host.WaitExit(10000, &exitCode));
            EXPECT_EQ(exitCode, static_cast<DWORD>(IDOK)) << "the pressed button is returned";
        } else {
            host.Kill();   // closing a box costs this display seconds
        }
    }
}

TEST_F(ErrorBoxTest, AppInitFailureInsertsTheCode) {
    e2e::Process host;
    ASSERT_TRUE(Start(host, L"init 0xC0000135"));
    std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring text = BoxText(boxes[0]);
    std::wstring pattern = SystemText(575);
    if (pattern.empty()) pattern = L"Unexpected error: 3221225781.";
    size_t insert = pattern.find(L"%1");
    if (insert != std::wstring::npos) {
        // The message puts its insert behind "0x".
        pattern.replace(insert, 2, L"c0000135");
    }
    EXPECT_EQ(text, pattern + L"\nlibrary.dll") << Narrow(text);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(host.WaitExit(10000));
}

TEST_F(ErrorBoxTest, ASettingsFileThatWasNotTextIsReportedWithItsKeptCopy) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t file[MAX_PATH];
    swprintf_s(file, L"%stq_report_%lu.ini", temp, GetCurrentProcessId());
    std::wstring backup = std::wstring(file) + L".bak";
    DeleteFileW(backup.c_str());
    const unsigned char bytes[] = {0x80, 0xFF, 0x81, 0xC0, 'A', '=', '1', '\r', '\n'};
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(handle, bytes, sizeof(bytes), &done, nullptr);
    CloseHandle(handle);

    e2e::Process host;
    ASSERT_TRUE(Start(host, L"settings \"" + std::wstring(file) + L"\""));
    std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(BoxText(boxes[0]), SystemText(ERROR_INVALID_DATA) + L"\n" + backup);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    DWORD exitCode = 0;
    ASSERT_TRUE(host.WaitExit(10000, &exitCode));
    EXPECT_EQ(exitCode, 1u) << "the converted file is ready for writing";
    EXPECT_NE(GetFileAttributesW(backup.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(file);
    DeleteFileW(backup.c_str());
}

TEST_F(ErrorBoxTest, SilentOutsideANormalInstanceOrWhenQuieted) {
    const wchar_t* rows[] = {L"box 2 1", L"box 2 2", L"box 2 0 quiet", L"detail 2 1", L"init 2 2"};
    for (const wchar_t* args : rows) {
        SCOPED_TRACE(Narrow(args));
        e2e::Process host;
        ASSERT_TRUE(Start(host, args));
        DWORD exitCode = 99;
        ASSERT_TRUE(host.WaitExit(10000, &exitCode)) << "no box waits for a button";
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(e2e::DialogBoxes(host.Id()).empty());
    }
}

TEST_F(ErrorBoxTest, AnUnstyledBoxHasNoCancelButton) {
    // The control for the test below: the system's own box without Cancel.
    e2e::Process host;
    ASSERT_TRUE(Start(host, L"plain 0"));
    std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(GetDlgItem(boxes[0], IDCANCEL), nullptr);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(host.WaitExit(10000));
}

TEST_F(ErrorBoxTest, BoxesOnTwoThreadsAtOnceAreBothRestyledAndEndApart) {
    e2e::Process host;
    ASSERT_TRUE(Start(host, L"two 2 5"));
    std::vector<HWND> boxes = WaitBoxes(host.Id(), 2);
    ASSERT_EQ(boxes.size(), 2u);
    for (HWND box : boxes) {
        // Each box got its own thread's restyling: a box without a Cancel
        // button gets a hidden one so that Escape and Close end it.
        HWND cancel = GetDlgItem(box, IDCANCEL);
        ASSERT_NE(cancel, nullptr) << Narrow(BoxText(box));
        EXPECT_FALSE(IsWindowVisible(cancel));
    }
    // Close the second box first; the first stays up and answers.
    HWND first = BoxText(boxes[0]) == SystemText(2) ? boxes[0] : boxes[1];
    HWND second = first == boxes[0] ? boxes[1] : boxes[0];
    PostMessageW(second, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(second); }, 5000));
    EXPECT_TRUE(IsWindowVisible(first));
    PostMessageW(first, WM_COMMAND, IDOK, 0);
    DWORD exitCode = 0;
    ASSERT_TRUE(host.WaitExit(10000, &exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(IDOK * 16 + IDCANCEL));
}

// Restyled boxes draw their text and button on screen (read from the screen
// pixels, not from their child windows: the children existed while the box
// stayed blank).
TEST_F(ErrorBoxTest, RestyledBoxesDrawTheirTextAndButton) {
    for (const wchar_t* args : {L"box 2", L"detail 5", L"init 5"}) {
        SCOPED_TRACE(Narrow(args));
        e2e::Process host;
        ASSERT_TRUE(Start(host, args));
        std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
        ASSERT_EQ(boxes.size(), 1u);
        std::wstring why;
        EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::BoxDrawn(boxes[0], &why); }, 5000)) << Narrow(why);
        PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(host.WaitExit(10000));
    }
}

// The band behind the buttons: in the light look the menu colour over what
// the system paints; in the dark look the system's own painting, which draws
// a light band there, never runs and the box stays dark to its bottom edge.
TEST_F(ErrorBoxTest, TheBandBehindTheButtonsFollowsTheLook) {
    // The session's menu colour is one no look uses for a box (its default is
    // the dialog face colour, which the system's own band has too); the
    // session's own again however the test ends.
    const COLORREF kMenu = 0x2A6B3C;
    struct MenuColour {
        COLORREF saved = GetSysColor(COLOR_MENU);
        bool Set(COLORREF colour) {
            const INT element = COLOR_MENU;
            return SetSysColors(1, &element, &colour) != FALSE;
        }
        ~MenuColour() { Set(saved); }
    } menu;
    const struct {
        const wchar_t* look;
        COLORREF band;
    } rows[] = {{L"light", kMenu}, {L"dark", 0x191919}};
    ASSERT_TRUE(menu.Set(kMenu));
    ASSERT_EQ(GetSysColor(COLOR_MENU), kMenu);
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.look));
        e2e::Process host;
        ASSERT_TRUE(Start(host, std::wstring(L"band 2 ") + row.look));
        std::vector<HWND> boxes = WaitBoxes(host.Id(), 1);
        ASSERT_EQ(boxes.size(), 1u);
        HWND box = boxes[0];
        HWND button = GetDlgItem(box, IDOK);
        ASSERT_NE(button, nullptr);
        // Between the button and the bottom edge, left of every button; taken
        // anew each time, as the box is fitted to its text after it appears.
        COLORREF seen = CLR_INVALID;
        auto bandColor = [&] {
            RECT client, rect;
            GetClientRect(box, &client);
            GetWindowRect(button, &rect);
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
            POINT point = {3, (rect.bottom + client.bottom) / 2};
            ClientToScreen(box, &point);
            HDC screen = GetDC(nullptr);
            seen = GetPixel(screen, point.x, point.y);
            ReleaseDC(nullptr, screen);
            return seen == row.band;
        };
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitUntil(bandColor, 5000)) << std::hex << "0x" << seen;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(host.WaitExit(10000));
    }
}

}  // namespace

