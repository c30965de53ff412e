// FLIP_POINTER end to end: the real program keeps mirrored copies of the
// user's Arrow file in the cursor folder beside its settings, writes them
// anew for a new Arrow value, and at exit (with a plain Arrow value) deletes
// only the copies of Ease of Access files. With an Ease of Access scheme the
// scheme itself names the mirrored copy near the edge, and names the user's
// file again after the exit, whatever was hidden meanwhile.
#include "pointer/small_cursor.h"
#include "support/e2e.h"
#include "support/program_copy.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

namespace {

const wchar_t kCursorsKey[] = L"Control Panel\\Cursors";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void SetArrow(const std::wstring& value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow", REG_EXPAND_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring ArrowValue() {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

bool SameFile(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The point rests at the right edge, so the scheme names the horizontal
// copy; then "hide pointer" (and, in the second row, "show pointer") and the
// exit. A copy left in the scheme would show a flipped arrow in mid-screen
// from then on, across logons.
TEST(FlipPointerE2e, EaseOfAccessSchemeNamesTheUsersFileAfterHidingAndTheExit) {
    e2e::KillAllNamed(L"tq.exe");
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    const std::wstring saved = ArrowValue();
    POINT before = {};
    GetCursorPos(&before);
    struct Row {
        const char* name;
        int hideCommands;   // IDM_HIDE_POINTER toggles
    };
    const Row rows[] = {{"hidden at the exit", 1}, {"hidden and shown again before the exit", 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring settings = e2e::FreshSettingsFile();
        WritePrivateProfileStringW(L"SETTINGS", L"FLIP_POINTER", L"1", settings.c_str());
        const std::wstring copy = settings.substr(0, settings.rfind(L'\\')) + L"\\Cursors\\arrow_eoa_tq1.cur";
        SetArrow(source);
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 4, GetSystemMetrics(SM_CYSCREEN) / 2);

        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), false, 30000);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return SameFile(ArrowValue(), copy); }, 20000))
            << "at the edge the scheme names the copy: " << testing::PrintToString(ArrowValue());
        for (int i = 0; i < r.hideCommands; ++i) PostMessageW(main, WM_COMMAND, 40010, 0);
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(30000));
        EXPECT_TRUE(SameFile(ArrowValue(), source)) << "after the exit: " << testing::PrintToString(ArrowValue());
        if (!tq.WaitExit(0)) e2e::KillAllNamed(L"tq.exe");
    }
    SetCursorPos(before.x, before.y);
    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow");
    else
        SetArrow(saved);
    DeleteFileW(source.c_str());
}

// The end of the session sends no WM_DESTROY, and a crash sends nothing: the
// scheme must not keep naming the mirrored copy into the next logon. The end
// of the session puts the user's file back; a start finding the copy named
// (nothing mirrored yet) does.
TEST(FlipPointerE2e, TheSchemeNamesTheUsersFileAfterTheSessionEndsOrAtTheNextStart) {
    e2e::KillAllNamed(L"tq.exe");
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    const std::wstring saved = ArrowValue();
    POINT before = {};
    GetCursorPos(&before);
    struct Row {
        const char* name;
        bool sessionEnds;   // mirrored at the right edge, then WM_ENDSESSION; else a start with the copy named
    };
    const Row rows[] = {{"the session ends while mirrored", true}, {"a start after a run that left the copy", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring settings = e2e::FreshSettingsFile();
        WritePrivateProfileStringW(L"SETTINGS", L"FLIP_POINTER", L"1", settings.c_str());
        const std::wstring cursors = settings.substr(0, settings.rfind(L'\\')) + L"\\Cursors";
        const std::wstring copy = cursors + L"\\arrow_eoa_tq1.cur";
        if (r.sessionEnds) {
            SetArrow(source);
            SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 4, GetSystemMetrics(SM_CYSCREEN) / 2);
        } else {
            SHCreateDirectoryExW(nullptr, cursors.c_str(), nullptr);
            ASSERT_TRUE(smallcursor::Write(copy));
            SetArrow(copy);
            SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        }
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), false, 30000);
        ASSERT_NE(main, nullptr);
        if (r.sessionEnds) {
            ASSERT_TRUE(e2e::WaitUntil([&] { return SameFile(ArrowValue(), copy); }, 20000))
                << "at the edge the scheme names the copy: " << testing::PrintToString(ArrowValue());
            DWORD_PTR answer = 0;
            ASSERT_NE(SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 20000, &answer), 0);
            EXPECT_TRUE(SameFile(ArrowValue(), source)) << "after the session's end: "
                                                        << testing::PrintToString(ArrowValue());
            tq.Kill();
        } else {
            EXPECT_TRUE(e2e::WaitUntil([&] { return SameFile(ArrowValue(), source); }, 20000))
                << "after the start: " << testing::PrintToString(ArrowValue());
            PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_TRUE(tq.WaitExit(30000));
        }
        if (!tq.WaitExit(0)) e2e::KillAllNamed(L"tq.exe");
    }
    SetCursorPos(before.x, before.y);
    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow");
    else
        SetArrow(saved);
    DeleteFileW(source.c_str());
}

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPage(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

// Turned off on the Subaction page (check box 1139) while the point rests at
// the right edge, the mirroring ends at once: the scheme names the user's
// Ease of Access file again and keeps naming it while the point stays at
// the edge, and FLIP_POINTER=0 is saved.
TEST(FlipPointerE2e, TurnedOffOnItsPageTheSchemeNamesTheUsersFileAtOnce) {
    e2e::KillAllNamed(L"tq_hooked.exe");
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    const std::wstring saved = ArrowValue();
    POINT before = {};
    GetCursorPos(&before);
    const std::wstring settings = e2e::FreshSettingsFile();
    WritePrivateProfileStringW(L"SETTINGS", L"FLIP_POINTER", L"1", settings.c_str());
    const std::wstring copy = settings.substr(0, settings.rfind(L'\\')) + L"\\Cursors\\arrow_eoa_tq1.cur";
    SetArrow(source);
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 4, GetSystemMetrics(SM_CYSCREEN) / 2);

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), false, 30000);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SameFile(ArrowValue(), copy); }, 20000))
        << "at the edge the scheme names the copy: " << testing::PrintToString(ArrowValue());

    PostMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, 7);
    PageSearch search = {1139, nullptr};
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND sheet : e2e::DialogBoxes(tq.Id(), L"Settings - Tavimo"))
                EnumChildWindows(sheet, FindPage, reinterpret_cast<LPARAM>(&search));
            return search.page != nullptr;
        },
        20000));
    HWND box = GetDlgItem(search.page, 1139);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 4, GetSystemMetrics(SM_CYSCREEN) / 2);
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(search.page, WM_COMMAND, MAKEWPARAM(1139, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    EXPECT_TRUE(SameFile(ArrowValue(), source)) << "once unticked: " << testing::PrintToString(ArrowValue());
    // The point still rests at the edge: nothing mirrors it again.
    Sleep(2000);
    EXPECT_TRUE(SameFile(ArrowValue(), source)) << "two seconds on: " << testing::PrintToString(ArrowValue());

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(30000));
    if (!tq.WaitExit(0)) e2e::KillAllNamed(L"tq_hooked.exe");
    wchar_t flip[8] = L"";
    GetPrivateProfileStringW(L"SETTINGS", L"FLIP_POINTER", L"", flip, 8, settings.c_str());
    EXPECT_STREQ(flip, L"0");
    EXPECT_TRUE(SameFile(ArrowValue(), source)) << "after the exit: " << testing::PrintToString(ArrowValue());
    SetCursorPos(before.x, before.y);
    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow");
    else
        SetArrow(saved);
    DeleteFileW(source.c_str());
}

TEST(FlipPointerE2e, CopiesFollowTheArrowValueAndOnlyEaseOfAccessCopiesGoAtExit) {
    e2e::KillAllNamed(L"tq.exe");
    const std::wstring settings = e2e::FreshSettingsFile();
    WritePrivateProfileStringW(L"SETTINGS", L"FLIP_POINTER", L"1", settings.c_str());
    const std::wstring cursors = settings.substr(0, settings.rfind(L'\\')) + L"\\Cursors";
    CreateDirectoryW(cursors.c_str(), nullptr);
    // A copy of an Ease of Access file left from an earlier run.
    const std::wstring leftover = cursors + L"\\arrow_eoa_tq1.cur";
    ASSERT_TRUE(smallcursor::Write(leftover));

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring first = std::wstring(temp) + L"tqflipa.cur", second = std::wstring(temp) + L"tqflipb.cur";
    ASSERT_TRUE(smallcursor::Write(first));
    ASSERT_TRUE(smallcursor::Write(second));
    wchar_t saved[MAX_PATH] = L"";
    DWORD size = sizeof(saved) - sizeof(wchar_t);
    const bool hadArrow = RegGetValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow",
                                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, saved,
                                       &size) == ERROR_SUCCESS;
    SetArrow(first);

    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    const ULONGLONG started = GetTickCount64();
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 30000);
    ASSERT_NE(main, nullptr);
    const std::wstring firstCopy = cursors + L"\\tqflipa_tq1.cur";
    EXPECT_TRUE(e2e::WaitUntil([&] { return Exists(firstCopy); }, 20000));
    const ULONGLONG took = GetTickCount64() - started;
    std::printf("the first copy existed %llu ms after the start\n", took);
    // The four copies are written one after the other.
    for (int type = 2; type <= 4; ++type)
        EXPECT_TRUE(e2e::WaitUntil([&] { return Exists(cursors + L"\\tqflipa_tq" + std::to_wstring(type) + L".cur"); },
                                   20000))
            << type;

    // A new Arrow value: its copies are written.
    const std::wstring secondCopy = cursors + L"\\tqflipb_tq1.cur";
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            SetArrow(second);   // again, should the watch not have been armed yet
            return Exists(secondCopy);
        },
        20000, 500));

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(30000));
    EXPECT_FALSE(Exists(leftover)) << "Ease of Access copies go at exit";
    EXPECT_TRUE(Exists(secondCopy)) << "copies of plain files stay";

    if (hadArrow)
        SetArrow(saved);
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kCursorsKey, L"Arrow");
    for (const wchar_t* stem : {L"tqflipa", L"tqflipb"})
        for (int type = 1; type <= 4; ++type)
            DeleteFileW((cursors + L"\\" + stem + L"_tq" + std::to_wstring(type) + L".cur").c_str());
    DeleteFileW(leftover.c_str());
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
}

}  // namespace
