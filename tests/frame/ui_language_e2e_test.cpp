// The real program under a German, an Arabic, a Japanese, a Russian or a
// Simplified Chinese Windows. Wine gives a process the UI language of its
// Linux locale and a started program that of the process starting it, so CTest
// runs this test once under each language (see tests.cmake) and the test takes
// the row of the language it runs under. The settings sheet, the page titles,
// a question and the tray menu come in that language; Arabic lays the bar, the
// sheet and its dialogs (the right-to-left templates) out from the right.
// Screenshots of the bar, two pages, a dialog and the tray menu go to
// build/x64/screenshots for a look.
#include "frame/settings_support.h"
#include "frame/look/ui.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

struct LanguageRow {
    LANGID language;           // the UI language Wine gives the test for its locale
    const wchar_t* tag;        // names the screenshots
    bool rtl;
    const wchar_t* sheetCaption;
    const wchar_t* speedTab;   // the first page's title
    const wchar_t* startupTab;
    const wchar_t* question;   // the first line of the restart question
    const wchar_t* advanced;   // the colours dialog's title begins with it
};

const LanguageRow kRows[] = {
    {0x0407, L"de", false, L"Einstellungen - Tavimo", L"Geschwindigkeit", L"Autostart",
     L"Sie müssen Tavimo neu starten, um den Modus zu wechseln.", L"Erweitert"},
    {0x0C01, L"ar", true, L"الإعدادات - Tavimo", L"السرعة", L"بدء التشغيل",
     L"يجب إعادة تشغيل Tavimo لتغيير الوضع.", L"خيارات متقدمة"},
    {0x0411, L"ja", false, L"設定 - Tavimo", L"速度", L"スタートアップ",
     L"モードを変更するには Tavimo を再起動する必要があります。", L"詳細設定"},
    {0x0419, L"ru", false, L"Параметры — Tavimo", L"Скорость", L"Автозагрузка",
     L"Чтобы сменить режим, необходимо перезапустить Tavimo.", L"Дополнительно"},
    {0x0804, L"zh-Hans", false, L"设置 - Tavimo", L"速度", L"启动",
     L"必须重新启动 Tavimo 才能更改模式。", L"高级"},
};

constexpr int kStartupPage = 11;
constexpr int kWindowPage = 10;

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

bool RightToLeft(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0; }

// Memory in the program's process for the tab control's item texts.
std::vector<std::wstring> TabTitles(HWND tab, DWORD pid) {
    std::vector<std::wstring> titles;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return titles;
    const SIZE_T bytes = sizeof(TCITEMW) + 520;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
    int count = remote ? static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TCITEMW));
        item.cchTextMax = 260;
        wchar_t text[260] = {};
        SIZE_T done = 0;
        WriteProcessMemory(process, remote, &item, sizeof(item), &done);
        WriteProcessMemory(process, remote + sizeof(TCITEMW), text, sizeof(text), &done);
        SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote + sizeof(TCITEMW), text, sizeof(text), &done);
        text[259] = 0;
        titles.push_back(text);
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return titles;
}

// The row of the language this test runs under; null under another.
const LanguageRow* RowOfThisProcess() {
    for (const LanguageRow& row : kRows)
        if (row.language == GetThreadUILanguage()) return &row;
    return nullptr;
}

class UiLanguageE2e : public testing::Test {
protected:
    void SetUp() override {
        row_ = RowOfThisProcess();
        ASSERT_NE(row_, nullptr) << "UI language 0x" << std::hex << GetThreadUILanguage()
                                 << ": run under LC_ALL=de_DE.UTF-8, ar_EG.UTF-8, ja_JP.UTF-8, ru_RU.UTF-8 or zh_CN.UTF-8 with their locales (tests.cmake)";
        KillAll();
        GetCursorPos(&cursor_);
        SetCursorPos(1270, 400);   // where none of the program's windows lies: it clicks where the pointer rests
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        shots_ = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(shots_.c_str(), nullptr);
    }
    void TearDown() override {
        KillAll();
        DeleteFileW((user_ + L"tq.ini").c_str());
        SetCursorPos(cursor_.x, cursor_.y);
    }
    static void KillAll() { e2e::KillAllNamed(L"tq_hooked.exe"); }

    // The program with its sheet open at the page (its bar shown, opaque and at a known place).
    bool Start(int page) {
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\n");
        return tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L"/SETTINGS " + std::to_wstring(page));
    }
    HWND WaitSheet() {
        HWND sheet = nullptr;
        e2e::WaitUntil(
            [&] {
                for (HWND box : e2e::DialogBoxes(tq_.Id()))
                    if (FindWindowExW(box, nullptr, WC_TABCONTROLW, nullptr)) sheet = box;
                return sheet != nullptr;
            },
            30000);
        return sheet;
    }
    // The one box of the program other than the sheet.
    HWND WaitOtherBox(HWND sheet) {
        HWND found = nullptr;
        e2e::WaitUntil(
            [&] {
                for (HWND box : e2e::DialogBoxes(tq_.Id()))
                    if (box != sheet) found = box;
                return found != nullptr;
            },
            10000);
        return found;
    }
    void Photograph(const LanguageRow& row, const wchar_t* what, HWND window) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // What the program paints after the redraw request reaches the screen
        // once the window has answered a message behind it.
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
        std::wstring path = shots_ + L"\\language_" + row.tag + L"_" + what + L".png";
        EXPECT_TRUE(e2e::SaveScreenshot(path.c_str(), window)) << testing::PrintToString(path);
    }

    const LanguageRow* row_ = nullptr;
    std::wstring user_, shots_;
    POINT cursor_ = {};
    e2e::Process tq_;
    UiaStandInRegistration registration_;
};

TEST_F(UiLanguageE2e, TheSheetItsPagesAndAQuestionComeInTheUiLanguage) {
    const LanguageRow& row = *row_;
    {
        ASSERT_TRUE(Start(kStartupPage));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 30000);
        ASSERT_NE(main, nullptr);
        HWND sheet = WaitSheet();
        ASSERT_NE(sheet, nullptr);

        // The product name stays; the bar is mirrored where the language reads from the right.
        EXPECT_EQ(e2e::WindowText(main), L"Tavimo");
        EXPECT_EQ(RightToLeft(main), row.rtl) << "the bar's layout";
        EXPECT_EQ(e2e::WindowText(sheet), row.sheetCaption);
        EXPECT_EQ(RightToLeft(sheet), row.rtl) << "the sheet's layout";
        std::vector<std::wstring> tabs = TabTitles(FindWindowExW(sheet, nullptr, WC_TABCONTROLW, nullptr), tq_.Id());
        ASSERT_EQ(tabs.size(), 13u);
        EXPECT_EQ(tabs[0], row.speedTab);
        EXPECT_EQ(tabs[kStartupPage], row.startupTab);
        Photograph(row, L"bar", main);
        Photograph(row, L"startup_page", sheet);

        // The Simple mode's question.
        HWND page = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                HWND child = nullptr;
                while ((child = FindWindowExW(sheet, child, L"#32770", nullptr)))
                    if (IsWindowVisible(child) && GetDlgItem(child, 1121)) page = child;
                return page != nullptr;
            },
            10000));
        PostMessageW(GetDlgItem(page, 1121), BM_CLICK, 0, 0);
        HWND box = WaitOtherBox(sheet);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(e2e::WindowText(box), L"Tavimo");
        std::wstring text = e2e::ChildTexts(box);
        EXPECT_NE(text.find(row.question), std::wstring::npos) << testing::PrintToString(text);
        PostMessageW(box, WM_COMMAND, IDNO, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));

        // The Window page, and its colours dialog from the template of the layout.
        PostMessageW(sheet, PSM_SETCURSEL, kWindowPage, 0);
        HWND windowPage = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                HWND child = nullptr;
                while ((child = FindWindowExW(sheet, child, L"#32770", nullptr)))
                    if (IsWindowVisible(child) && GetDlgItem(child, 1175)) windowPage = child;
                return windowPage != nullptr;
            },
            10000));
        Photograph(row, L"window_page", sheet);
        PostMessageW(GetDlgItem(windowPage, 1112), BM_CLICK, 0, 0);
        HWND colors = WaitOtherBox(sheet);
        ASSERT_NE(colors, nullptr);
        EXPECT_EQ(e2e::WindowText(colors).rfind(row.advanced, 0), 0u) << testing::PrintToString(e2e::WindowText(colors));
        EXPECT_EQ(RightToLeft(colors), row.rtl) << "the colours dialog's template";
        Photograph(row, L"colors_dialog", colors);
        PostMessageW(colors, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(colors); }, 10000));
    }
}

// In the simple mode the tray menu is the program's whole interface: every
// item shows the text of its command in the language's table, read here from
// the program file (the Stop item of the simple mode reads "Pause", 464; the
// calibration submenu 2003), followed by its hot key after a tab.
TEST_F(UiLanguageE2e, TheTrayMenuComesInTheUiLanguage) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kMenuTextsLength * sizeof(wchar_t), TQ_MENU_TEXTS_NAME);
    ASSERT_NE(mapping, nullptr);
    const wchar_t* texts =
        static_cast<const wchar_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMenuTextsLength * sizeof(wchar_t)));
    ASSERT_NE(texts, nullptr);
    const LanguageRow& row = *row_;
    {
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nSTARTUP_MODE=1\n");
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 30000);
        ASSERT_NE(main, nullptr);
        HWND menu = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                if (!menu) PostMessageW(main, 0x8064 /* WM_TRAY_NOTIFY */, 1, WM_RBUTTONDOWN);
                return e2e::WaitUntil([&] { return (menu = e2e::FindTopWindow(L"#32768", tq_.Id(), true)) != nullptr; },
                                      3000);
            },
            30000));
        const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        DWORD_PTR count = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main, setting, TEST_SETTING_MENU_TEXTS, 0, SMTO_BLOCK, 10000, &count));
        ASSERT_GT(static_cast<LONG_PTR>(count), 0);
        HMODULE program = LoadLibraryExW(e2e::BinPath(L"tq_hooked.exe").c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(program, nullptr);
        const LANGID table = ChooseUiTableLanguage(row.language);
        ASSERT_NE(table, kEnglishTableLanguage);
        int lines = 0, checked = 0;
        for (const wchar_t* line = texts; *line;) {
            const wchar_t* end = wcschr(line, L'\n');
            ASSERT_NE(end, nullptr) << testing::PrintToString(std::wstring(texts));
            wchar_t* rest = nullptr;
            const UINT command = static_cast<UINT>(wcstoul(line, &rest, 10));
            std::wstring text(static_cast<const wchar_t*>(rest + 1), end);
            line = end + 1;
            ++lines;
            if (command == 0 && text.empty()) continue;   // a separator
            const int string = command == 0 ? 2003 : command == 40009 ? 464 : MenuItemStringId(command);
            ASSERT_NE(string, 0) << "command " << command;
            wchar_t expected[260] = L"";
            ASSERT_GT(LoadUiStringIn(program, table, static_cast<UINT>(string), expected, 260), 0) << string;
            EXPECT_EQ(text.substr(0, text.find(L'\t')), expected) << "command " << command;
            ++checked;
        }
        FreeLibrary(program);
        EXPECT_EQ(lines, static_cast<int>(count));
        EXPECT_GE(checked, 4) << testing::PrintToString(std::wstring(texts));
        Photograph(row, L"tray_menu", menu);
    }
    UnmapViewOfFile(texts);
    CloseHandle(mapping);
}

}  // namespace
