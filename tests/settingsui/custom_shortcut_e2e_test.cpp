// The custom-shortcut editor and the Shortcuts page of the real program,
// driven from outside: Add opens "Custom - Tavimo" with OK off and no Apply,
// records typed in the editor reach tq.ini at a clean exit, come back in the
// editor after a restart and are written again unchanged; >> gives a custom
// shortcut a main-bar button. Screenshots of the pages, light and dark.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using settings_test::ReadValue;

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// How long a change the program makes on a click, a key or an answer may take
// to show: each look at a list starts tqprobe, and on a machine loaded by
// other Wine sessions (load 35-40) a delete answered in its box had renumbered
// the lists only after 10 s. The wait only ends a change that never comes.
constexpr DWORD kUiChangeMs = 60000;

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";
const wchar_t kVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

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

// A small picture file for a custom icon.
bool WriteBmp(const std::wstring& path) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = 16;
    info.biHeight = 16;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string pixels(16 * 16 * 3, '\x40');
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return false;
    fwrite(&file, sizeof(file), 1, out);
    fwrite(&info, sizeof(info), 1, out);
    fwrite(pixels.data(), 1, pixels.size(), out);
    return fclose(out) == 0;
}

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}
HWND FindPage(HWND sheet, int controlId) {
    PageSearch search = {controlId, nullptr};
    e2e::WaitUntil(
        [&] {
            EnumChildWindows(sheet, FindPageProc, reinterpret_cast<LPARAM>(&search));
            return search.page != nullptr;
        },
        10000);
    return search.page;
}

// One record typed into the editor and what tq.ini then holds.
struct Record {
    const wchar_t* name;   // as typed
    int type;              // 310 keys, 399 text, 457 program
    const wchar_t* text;
    const wchar_t* target;
    const wchar_t* arguments;
    const wchar_t* folder;
    // What the file holds under CUSTOMn (as the profile reader gives it back:
    // without the quotes around a text).
    const wchar_t* storedName;
    const wchar_t* storedKey;
    const wchar_t* storedText;
    const wchar_t* storedPath;
};

const std::wstring kLongName = std::wstring(30, L'&') + L"\u00E9\u00E8\u00EA\u00EB";   // 64 once stored
const Record kRecords[] = {
    {L"Say \"hi\"", 399, L"Line 1\r\n\tC:\\dir\\ \"quoted\"", nullptr, nullptr, nullptr, L"Say \"hi\"", L"524288,0",
     L"Line 1\\r\\n\\tC:\\\\dir\\\\ \"quoted\"", nullptr},
    {L"Keys & more \u00FC", 310, nullptr, nullptr, nullptr, nullptr, L"Keys & more \u00FC", L"6,75,76", nullptr,
     nullptr},
    {L"Run it", 457, nullptr, L"  \"C:\\Program Files\\x y.exe\" ", L"-a \"b c\"", L"\"C:\\temp\"", L"Run it",
     L"2097152,0", nullptr, L"C:\\Program Files\\x y.exe"},
};

class CustomShortcutE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        // These tests drive the pages from outside and leave the program's
        // clicking off, as a prefix without UI Automation has it. A
        // registration an earlier test left behind would turn the dwell clicks
        // on, and they would land wherever that test left the pointer: on a
        // list row (another row selected) or on a control of the editor.
        UnregisterUiaStandIn();
        // The test build stamps its start-up steps here (tools/trigger_log.h):
        // a start that brings no bar then says how far it came.
        steps_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StepLog),
                                    TQ_STARTUP_LOG_NAME);
        stepLog_ = steps_ ? static_cast<StepLog*>(MapViewOfFile(steps_, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)))
                          : nullptr;
    }
    void TearDown() override {
        if (stepLog_) UnmapViewOfFile(stepLog_);
        if (steps_) CloseHandle(steps_);
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW((user_ + L"look.bmp").c_str());
    }
    void Start(const std::wstring* ini, bool withSheet = true) {
        if (ini) settings_test::WriteIni(user_ + L"tq.ini", *ini);
        tq_ = e2e::Process();
        if (stepLog_) ZeroMemory(stepLog_, sizeof(StepLog));
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), withSheet ? L"/SETTINGS 9" : L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 60000);
        ASSERT_NE(main_, nullptr) << StartDescription();
        // The box that says so comes when a loaded machine lets the pointer
        // engine start, and takes the front: it is closed before anything else.
        ASSERT_TRUE(CloseAutomationBox(tq_.Id()));
        if (!withSheet) return;
        sheet_ = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet_, nullptr);
        page_ = FindPage(sheet_, 1115);
        ASSERT_NE(page_, nullptr);
    }
    // How far a start came: whether the process still runs (else its exit
    // code), whether the instance mutex exists (an instance that finds it
    // ends at once) and the start-up steps it stamped.
    std::string StartDescription() {
        DWORD code = 0;
        const bool ended = tq_.WaitExit(0, &code);
        std::string text = ended ? "the program ended with " + std::to_string(code) : "the program runs";
        text += e2e::MutexExists(L"Tavimo") ? "; the mutex \"Tavimo\" exists" : "; no mutex \"Tavimo\"";
        text += "; " + e2e::DescribeInputTargets(tq_.Id()) + "; start-up steps:";
        const LONG count = stepLog_ ? stepLog_->count : 0;
        for (LONG i = 0; i < count && i < kStepLogCapacity; ++i) text += std::string(" [") + stepLog_->entries[i].step + "]";
        return text;
    }
    void Exit() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        ASSERT_TRUE(tq_.WaitExit(20000, &code));
    }
    HWND WaitDialog(const wchar_t* caption) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), caption);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            60000);
        return dialog;
    }
    // Clicks a page button that opens the editor; the editor's sheet.
    HWND OpenEditor(int button) {
        PostMessageW(page_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, button)));
        return WaitDialog(L"Custom - Tavimo");
    }
    static bool Choose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
                return true;
            }
        return false;
    }
    static LRESULT SelectedData(HWND dialog, int id) {
        HWND combo = GetDlgItem(dialog, id);
        LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        return index < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    }
    static void Type(HWND page, int id, const wchar_t* text) {
        HWND edit = GetDlgItem(page, id);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        // A multi-line edit reports no change of a set text.
        if (GetWindowLongW(edit, GWL_STYLE) & ES_MULTILINE)
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
    }
    static void Click(HWND page, int id) {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }
    static void Check(HWND page, int id, bool on) {
        SendDlgItemMessageW(page, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        if (on) Click(page, id);
    }
    static bool IsChecked(HWND page, int id) { return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // The page of the editor's tab (1 View, 2 Speed).
    HWND EditorTab(HWND editor, int tab, int controlId) {
        e2e::Probe(L"tabselect " + e2e::HandleText(PropSheet_GetTabControl(editor)) + L" " + std::to_wstring(tab));
        return FindPage(editor, controlId);
    }
    static bool OkEnabled(HWND editor) { return IsWindowEnabled(GetDlgItem(editor, IDOK)) != FALSE; }
    testing::AssertionResult Closes(HWND editor, int button) {
        PostMessageW(editor, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
        if (e2e::WaitUntil([&] { return !IsWindow(editor); }, 30000)) return testing::AssertionSuccess();
        // What kept it: a box of the program in front of it, or a program
        // that no longer answers.
        testing::AssertionResult result = testing::AssertionFailure();
        result << "the editor stays open; " << e2e::DescribeInputTargets(tq_.Id()) << "; dialogs of the program:";
        for (HWND dialog : e2e::DialogBoxes(tq_.Id())) {
            std::wstring text = e2e::WindowText(dialog) + L": " + e2e::ChildTexts(dialog);
            result << " [" << std::string(text.begin(), text.end()) << "]";
        }
        return result;
    }
    // Index and parameter of every row of a list, by tqprobe.
    std::vector<std::pair<int, long long>> Rows(HWND list) {
        std::string out = e2e::Probe(L"list " + e2e::HandleText(list));
        std::vector<std::pair<int, long long>> rows;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            long long index = 0, param = 0;
            if (line.size() > 1 && sscanf(line.c_str() + 1, "%lld %lld", &index, &param) == 2)
                rows.emplace_back(static_cast<int>(index), param);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return rows;
    }
    int RowOf(HWND list, long long param) {
        for (const auto& row : Rows(list))
            if (row.second == param) return row.first;
        return -1;
    }
    bool SelectRow(HWND list, long long param) {
        int index = RowOf(list, param);
        DWORD code = 1;
        if (index >= 0) e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(index), &code);
        return index >= 0 && code == 0;
    }
    void Fill(HWND general, const Record& record) {
        Type(general, 1133, record.name);
        ASSERT_TRUE(Choose(general, 1154, record.type));
        if (record.type == 310) {
            ASSERT_TRUE(Choose(general, 1134, MOD_CONTROL | MOD_SHIFT));
            ASSERT_TRUE(Choose(general, 1135, 'K'));
            Click(general, 1114);
            ASSERT_TRUE(IsWindowVisible(GetDlgItem(general, 1163)));
            ASSERT_TRUE(Choose(general, 1163, 'L'));
            ASSERT_TRUE(Choose(general, 1191, 431));   // hold
        } else if (record.type == 399) {
            Type(general, 1143, record.text);
        } else {
            Type(general, 1155, record.target);
            Type(general, 1156, record.arguments);
            Type(general, 1157, record.folder);
        }
    }
    // The program's shortcut windows (each shows one button 2001-2100).
    std::vector<HWND> ShortcutWindows() {
        struct Search {
            DWORD pid;
            std::vector<HWND> found;
        } search = {tq_.Id(), {}};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                if (pid != s->pid || !IsWindowVisible(window)) return TRUE;
                for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    int id = GetDlgCtrlID(child);
                    if (id >= 2001 && id <= 2100) {
                        s->found.push_back(window);
                        break;
                    }
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // A drag with the X pointer: press on from, move in steps, release on to.
    static bool Drag(POINT from, POINT to) {
        wchar_t arguments[400];
        swprintf_s(arguments,
                   L"mousemove %ld %ld sleep 0.3 mousedown 1 sleep 0.3 mousemove %ld %ld sleep 0.2 mousemove %ld %ld "
                   L"sleep 0.2 mousemove %ld %ld sleep 0.3 mousemove %ld %ld sleep 0.5 mouseup 1",
                   from.x, from.y, from.x + 6, from.y + 6, from.x + 30, from.y + 20, (from.x + to.x) / 2,
                   (from.y + to.y) / 2, to.x, to.y);
        std::wstring command = std::wstring(L"Z:\\usr\\bin\\xdotool ") + arguments;
        // Wine gives no handle of a Unix process: the pointer reaching the drop
        // point, then the button going up, tell that the drag is over.
        if (!e2e::StartUnixProgram(command)) return false;
        bool arrived = e2e::WaitUntil(
            [&] {
                POINT at;
                return GetCursorPos(&at) && at.x == to.x && at.y == to.y;
            },
            15000);
        return arrived && e2e::WaitUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; }, 5000);
    }
    // The middle of a list's first row, shown at the top of the list.
    POINT FirstRow(HWND list) {
        e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 0");
        RECT rect;
        GetWindowRect(list, &rect);
        return POINT{rect.left + 40, rect.top + 9};
    }
    // A point of the desktop right of the sheet, where no window of the program
    // lies; the sheet is moved clear of the bar first.
    POINT DesktopPoint() {
        SetWindowPos(sheet_, nullptr, 300, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        e2e::WaitUntil([&] {
            RECT moved;
            return GetWindowRect(sheet_, &moved) && moved.left == 300;
        }, 5000);
        RECT sheet;
        GetWindowRect(sheet_, &sheet);
        POINT point = {sheet.right + (GetSystemMetrics(SM_CXSCREEN) - sheet.right) / 2, GetSystemMetrics(SM_CYSCREEN) / 3};
        return point;
    }
    void Photograph(HWND window, const wchar_t* name, bool dark) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The paint reaches the screen in its own time, on a loaded machine
        // well after RedrawWindow returns.
        EXPECT_TRUE(e2e::WaitScreenSettled(window)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + (dark ? L"_dark.png" : L"_light.png")).c_str(), window));
    }

    std::wstring user_;
    e2e::Process tq_;
    HWND main_ = nullptr, sheet_ = nullptr, page_ = nullptr;
    HANDLE steps_ = nullptr;
    StepLog* stepLog_ = nullptr;
};

TEST_F(CustomShortcutE2e, TypedRecordsAreWrittenShownAgainAndKeptUnchanged) {
    const std::wstring ini = kIni;
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND available = GetDlgItem(page_, 1115), current = GetDlgItem(page_, 1116);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1125)));

    // Cancel writes nothing.
    HWND editor = OpenEditor(1125);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(OkEnabled(editor));
    HWND apply = GetDlgItem(editor, 12321);
    EXPECT_TRUE(!apply || !IsWindowVisible(apply)) << "no Apply for a new shortcut";
    HWND general = FindPage(editor, 1154);
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(Choose(general, 1154, 399));
    Type(general, 1143, L"x");
    Type(general, 1133, L"\u3000\u00A0");
    EXPECT_FALSE(OkEnabled(editor)) << "a name of blanks only";
    Type(general, 1133, L"Dropped");
    EXPECT_TRUE(OkEnabled(editor));
    ASSERT_TRUE(Closes(editor, PSBTN_CANCEL));
    EXPECT_EQ(-1, RowOf(available, 100));

    for (const Record& record : kRecords) {
        editor = OpenEditor(1125);
        ASSERT_NE(editor, nullptr);
        general = FindPage(editor, 1154);
        ASSERT_NE(general, nullptr);
        ASSERT_NO_FATAL_FAILURE(Fill(general, record));
        EXPECT_TRUE(OkEnabled(editor)) << (&record - kRecords);
        ASSERT_TRUE(Closes(editor, PSBTN_OK));
    }
    // The name edit refuses what the file could not keep: 30 "&" and four
    // letters take the 64 stored characters, a fifth letter is refused.
    editor = OpenEditor(1125);
    ASSERT_NE(editor, nullptr);
    general = FindPage(editor, 1154);
    Type(general, 1133, (kLongName + L"x").c_str());
    EXPECT_EQ(L"", e2e::WindowText(GetDlgItem(general, 1133))) << "the whole new text was over the limit";
    Type(general, 1133, kLongName.c_str());
    EXPECT_EQ(kLongName, e2e::WindowText(GetDlgItem(general, 1133)));
    ASSERT_TRUE(Choose(general, 1154, 399));
    Type(general, 1143, L"long");
    ASSERT_TRUE(Closes(editor, PSBTN_OK));
    // The View and Speed pages: own colour, icon shown alone, transparent, speed +3.
    const std::wstring icon = user_ + L"look.bmp";
    ASSERT_TRUE(WriteBmp(icon));
    editor = OpenEditor(1125);
    ASSERT_NE(editor, nullptr);
    general = FindPage(editor, 1154);
    Type(general, 1133, L"Look");
    ASSERT_TRUE(Choose(general, 1154, 399));
    Type(general, 1143, L"v");
    HWND view = EditorTab(editor, 1, 1149);
    ASSERT_NE(view, nullptr);
    SendDlgItemMessageW(view, 1120, BM_SETCHECK, BST_UNCHECKED, 0);
    Check(view, 1121, true);
    Type(view, 1133, icon.c_str());
    SendMessageW(view, WM_COMMAND, MAKEWPARAM(1133, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(view, 1133)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(view, 1109)) != FALSE; }, 5000));
    Check(view, 1109, true);
    Check(view, 1108, true);
    HWND speed = EditorTab(editor, 2, 1106);
    ASSERT_NE(speed, nullptr);
    SendDlgItemMessageW(speed, 1120, BM_SETCHECK, BST_UNCHECKED, 0);
    Check(speed, 1121, true);
    SendDlgItemMessageW(speed, 1102, TBM_SETPOS, TRUE, 3);
    ASSERT_TRUE(Closes(editor, PSBTN_OK));

    for (long long slot = 100; slot < 105; ++slot)
        EXPECT_GE(RowOf(available, slot), 0) << slot << e2e::Probe(L"list " + e2e::HandleText(available));
    // >> puts the text shortcut on the main bar.
    ASSERT_TRUE(SelectRow(available, 100));
    Click(page_, 1111);
    EXPECT_GE(RowOf(current, 100), 0);
    EXPECT_EQ(-1, RowOf(available, 100));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ChildTexts(main_).find(L"Say \"hi\"") != std::wstring::npos; }, kUiChangeMs))
        << "main-bar button of the new shortcut";
    Photograph(sheet_, L"shortcuts_page", false);
    ASSERT_NO_FATAL_FAILURE(Exit());

    const std::wstring file = user_ + L"tq.ini";
    for (int n = 1; n <= 3; ++n) {
        const Record& record = kRecords[n - 1];
        std::wstring base = L"CUSTOM" + std::to_wstring(n);
        EXPECT_EQ(record.storedName, ReadValue(file, L"SHORTCUTS", (base + L".NAME").c_str())) << n;
        EXPECT_EQ(record.storedKey, ReadValue(file, L"SHORTCUTS", (base + L".KEY").c_str())) << n;
        if (record.storedText) {
            EXPECT_EQ(record.storedText, ReadValue(file, L"SHORTCUTS", (base + L".TEXT").c_str()));
        }
        if (record.storedPath) {
            EXPECT_EQ(record.storedPath, ReadValue(file, L"SHORTCUTS", (base + L".APP_PATH").c_str()));
        }
    }
    EXPECT_EQ(L"-a \"b c\"", ReadValue(file, L"SHORTCUTS", L"CUSTOM3.APP_ARGS"));
    EXPECT_EQ(L"C:\\temp", ReadValue(file, L"SHORTCUTS", L"CUSTOM3.APP_DIR"));
    EXPECT_EQ(L"-1", ReadValue(file, L"SHORTCUTS", L"CUSTOM2.SEC")) << "held until pressed again";
    EXPECT_EQ(L"Look", ReadValue(file, L"SHORTCUTS", L"CUSTOM5.NAME"));
    EXPECT_EQ(icon, ReadValue(file, L"SHORTCUTS", L"CUSTOM5.ICON_PATH"));
    EXPECT_EQ(L"1", ReadValue(file, L"SHORTCUTS", L"CUSTOM5.ICON_ONLY"));
    EXPECT_EQ(L"1", ReadValue(file, L"SHORTCUTS", L"CUSTOM5.TRANSPARENT"));
    EXPECT_EQ(L"3", ReadValue(file, L"SHORTCUTS", L"CUSTOM5.INPUT_SPEED"));
    unsigned red = 999, green = 999, blue = 999;
    const std::wstring colour = ReadValue(file, L"SHORTCUTS", L"CUSTOM5.COLOR");
    EXPECT_EQ(3, swscanf(colour.c_str(), L"%u,%u,%u", &red, &green, &blue)) << colour;
    EXPECT_TRUE(red < 256 && green < 256 && blue < 256) << colour;
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"CUSTOM1.COLOR")) << "no colour chosen";
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"CUSTOM1.TRANSPARENT"));
    wchar_t section[32768];
    DWORD length = GetPrivateProfileSectionW(L"SHORTCUTS", section, 32768, file.c_str());
    std::wstring first(section, length);
    EXPECT_NE(std::wstring::npos, first.find(L".CUSTOM=1")) << "a main-bar entry names the text shortcut";

    // After a restart the editor shows each record as typed.
    ASSERT_NO_FATAL_FAILURE(Start(nullptr));
    available = GetDlgItem(page_, 1115);
    current = GetDlgItem(page_, 1116);
    for (int n = 1; n < 3; ++n) {
        const Record& record = kRecords[n];
        ASSERT_TRUE(SelectRow(available, 100 + n)) << n;
        editor = OpenEditor(1126);
        ASSERT_NE(editor, nullptr);
        general = FindPage(editor, 1154);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(record.name, e2e::WindowText(GetDlgItem(general, 1133)));
        EXPECT_EQ(record.type, SelectedData(general, 1154));
        if (record.type == 310) {
            EXPECT_EQ(MOD_CONTROL | MOD_SHIFT, SelectedData(general, 1134));
            EXPECT_EQ('K', SelectedData(general, 1135));
            EXPECT_EQ('L', SelectedData(general, 1163));
            EXPECT_EQ(431, SelectedData(general, 1191));
        } else {
            EXPECT_EQ(L"C:\\Program Files\\x y.exe", e2e::WindowText(GetDlgItem(general, 1155)));
            EXPECT_EQ(record.arguments, e2e::WindowText(GetDlgItem(general, 1156)));
            EXPECT_EQ(L"C:\\temp", e2e::WindowText(GetDlgItem(general, 1157)));
        }
        EXPECT_TRUE(OkEnabled(editor));
        ASSERT_TRUE(Closes(editor, PSBTN_OK));
    }
    ASSERT_TRUE(SelectRow(available, 104));
    editor = OpenEditor(1126);
    ASSERT_NE(editor, nullptr);
    view = EditorTab(editor, 1, 1149);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(IsChecked(view, 1121));
    EXPECT_EQ(icon, e2e::WindowText(GetDlgItem(view, 1133)));
    EXPECT_TRUE(IsChecked(view, 1109));
    EXPECT_TRUE(IsChecked(view, 1108));
    speed = EditorTab(editor, 2, 1106);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(IsChecked(speed, 1121));
    EXPECT_EQ(3, SendDlgItemMessageW(speed, 1102, TBM_GETPOS, 0, 0));
    ASSERT_TRUE(Closes(editor, PSBTN_OK));
    ASSERT_TRUE(SelectRow(current, 100));
    editor = OpenEditor(1128);
    ASSERT_NE(editor, nullptr);
    HWND applyNow = GetDlgItem(editor, 12321);
    EXPECT_TRUE(applyNow && IsWindowVisible(applyNow)) << "Apply for an editor opened from the current list";
    general = FindPage(editor, 1154);
    EXPECT_EQ(kRecords[0].text, e2e::WindowText(GetDlgItem(general, 1143)));
    ASSERT_TRUE(Closes(editor, PSBTN_OK));
    ASSERT_NO_FATAL_FAILURE(Exit());
    length = GetPrivateProfileSectionW(L"SHORTCUTS", section, 32768, file.c_str());
    EXPECT_EQ(first, std::wstring(section, length)) << "a second start and exit keeps [SHORTCUTS]";
}

// Copy, >>, << and Delete on the Shortcuts page: names of copies, the
// main-bar buttons that follow, and the renumbered custom shortcuts on disk.
TEST_F(CustomShortcutE2e, CopyMoveAndDeleteKeepButtonsAndFileInStep) {
    const std::wstring ini = std::wstring(kIni) +
                             L"[SHORTCUTS]\nKEY1=0,0\nCUSTOM1.NAME=Mail\nCUSTOM1.KEY=524288,0\nCUSTOM1.TEXT=\"m\"\n"
                             L"CUSTOM2.NAME=Zed\nCUSTOM2.KEY=524288,0\nCUSTOM2.TEXT=\"z\"\n";
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND available = GetDlgItem(page_, 1115), current = GetDlgItem(page_, 1116);
    ASSERT_GE(RowOf(available, 100), 0);
    ASSERT_GE(RowOf(available, 101), 0);
    // Copy twice: each copy starts in rename mode.
    for (long long copy : {102, 103}) {
        ASSERT_TRUE(SelectRow(available, 100));
        Click(page_, 1169);
        ASSERT_GE(RowOf(available, copy), 0) << copy;
        EXPECT_NE(nullptr, reinterpret_cast<HWND>(SendMessageW(available, LVM_GETEDITCONTROL, 0, 0))) << "rename mode";
        SendMessageW(available, LVM_CANCELEDITLABEL, 0, 0);
    }
    std::string rows = e2e::Probe(L"list " + e2e::HandleText(available));
    EXPECT_NE(std::string::npos, rows.find("102 check=-1 \" Mail - Copy (m)\"")) << rows;
    EXPECT_NE(std::string::npos, rows.find("103 check=-1 \" Mail - Copy (2) (m)\"")) << rows;
    // >> gives "Mail - Copy" and "Zed" main-bar buttons; << takes "Zed" back.
    for (long long slot : {102, 101}) {
        ASSERT_TRUE(SelectRow(available, slot));
        Click(page_, 1111);
        EXPECT_GE(RowOf(current, slot), 0);
    }
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ChildTexts(main_).find(L"Zed") != std::wstring::npos; }, kUiChangeMs));
    ASSERT_TRUE(SelectRow(current, 101));
    Click(page_, 1112);
    EXPECT_GE(RowOf(available, 101), 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ChildTexts(main_).find(L"Zed") == std::wstring::npos; }, kUiChangeMs));
    // "Mail - Copy (2)" joins the bar after "Mail - Copy", and Up puts it first.
    ASSERT_TRUE(SelectRow(current, 102));
    ASSERT_TRUE(SelectRow(available, 103));
    Click(page_, 1111);
    ASSERT_EQ(RowOf(current, 102) + 1, RowOf(current, 103));
    ASSERT_TRUE(SelectRow(current, 103));
    Click(page_, 1113);
    EXPECT_EQ(RowOf(current, 103) + 1, RowOf(current, 102)) << "Up swaps the two buttons";
    // Delete "Mail", answered from outside: the later custom shortcuts move down
    // one place and the button of "Mail - Copy" stays bound to it.
    ASSERT_TRUE(SelectRow(available, 100));
    PostMessageW(page_, WM_COMMAND, MAKEWPARAM(1127, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, 1127)));
    // Start-up may show a box of its own with the same title: the question is the one.
    HWND box = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND candidate : e2e::ErrorBoxes(tq_.Id()))
                if (e2e::ChildTexts(candidate).find(L"delete this shortcut") != std::wstring::npos) box = candidate;
            return box != nullptr;
        },
        15000));
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return RowOf(current, 101) >= 0; }, kUiChangeMs)) << e2e::Probe(L"list " + e2e::HandleText(current));
    EXPECT_GE(RowOf(available, 100), 0) << "Zed moved down to slot 100";
    EXPECT_GE(RowOf(current, 102), 0) << "Mail - Copy (2) moved down to slot 102";
    EXPECT_EQ(-1, RowOf(current, 103));
    EXPECT_NE(std::wstring::npos, e2e::ChildTexts(main_).find(L"Mail - Copy"));
    ASSERT_NO_FATAL_FAILURE(Exit());
    const std::wstring file = user_ + L"tq.ini";
    EXPECT_EQ(L"Zed", ReadValue(file, L"SHORTCUTS", L"CUSTOM1.NAME"));
    EXPECT_EQ(L"Mail - Copy", ReadValue(file, L"SHORTCUTS", L"CUSTOM2.NAME"));
    EXPECT_EQ(L"Mail - Copy (2)", ReadValue(file, L"SHORTCUTS", L"CUSTOM3.NAME"));
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"CUSTOM4.NAME"));
    wchar_t section[32768];
    DWORD length = GetPrivateProfileSectionW(L"SHORTCUTS", section, 32768, file.c_str());
    std::wstring all(section, length);
    EXPECT_NE(std::wstring::npos, all.find(L".CUSTOM=2")) << "the main-bar button names Mail - Copy";
    EXPECT_EQ(std::wstring::npos, all.find(L".CUSTOM=1")) << "Zed has no button";
    EXPECT_EQ(L"3", ReadValue(file, L"SHORTCUTS", L"KEY1.CUSTOM")) << "the first button: Mail - Copy (2)";
    EXPECT_EQ(L"2", ReadValue(file, L"SHORTCUTS", L"KEY2.CUSTOM"));
}

// Copy under the current list makes the copy where its source is shown: a
// main-bar button's copy joins "Main window" and the bar, a shortcut
// window's copy joins "Separate windows" with a window of its own; buttons,
// windows and the file stay in step.
TEST_F(CustomShortcutE2e, CopyInTheCurrentListKeepsTheSourcesPlace) {
    const std::wstring ini = std::wstring(kIni) +
                             L"[SHORTCUTS]\nKEY1=655360,0\nKEY1.CUSTOM=1\nCUSTOM1.NAME=Bar\nCUSTOM1.KEY=524288,0\n"
                             L"CUSTOM1.TEXT=\"b\"\nCUSTOM2.NAME=Alone\nCUSTOM2.KEY=524288,0\nCUSTOM2.TEXT=\"a\"\n"
                             L"SEPARATE1.KEY=655360,0\nSEPARATE1.CUSTOM=2\nSEPARATE1.X=700\nSEPARATE1.Y=500\n"
                             L"SEPARATE1.WIDTH=80\nSEPARATE1.HEIGHT=80\n";
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND current = GetDlgItem(page_, 1116);
    // The main bar's shortcut buttons (ids 1010-1029), by their texts.
    auto barButtons = [&] {
        std::vector<std::wstring> texts;
        for (int id = 1010; id < 1030; ++id)
            if (HWND button = GetDlgItem(main_, id)) texts.push_back(e2e::WindowText(button));
        return texts;
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return barButtons().size() == 1 && ShortcutWindows().size() == 1; }, kUiChangeMs));
    const struct {
        const char* name;
        long long source, copy;
        size_t buttons, windows;   // afterwards
        bool inWindow;             // the copy is listed under "Separate windows"
    } cases[] = {
        {"main-bar button", 100, 102, 2, 1, false},
        {"shortcut window", 101, 103, 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SelectRow(current, c.source));
        Click(page_, 1170);
        ASSERT_GE(RowOf(current, c.copy), 0);
        SendMessageW(current, LVM_CANCELEDITLABEL, 0, 0);
        // "Separate windows" begins after "Alone", the first window's row.
        EXPECT_EQ(c.inWindow, RowOf(current, c.copy) > RowOf(current, 101)) << e2e::Probe(L"list " + e2e::HandleText(current));
        EXPECT_TRUE(e2e::WaitUntil(
            [&] { return barButtons().size() == c.buttons && ShortcutWindows().size() == c.windows; }, kUiChangeMs))
            << barButtons().size() << " buttons, " << ShortcutWindows().size() << " windows";
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Bar", L"Bar - Copy"}), barButtons());
    bool copyShown = false;
    for (HWND window : ShortcutWindows())
        for (int id = 2001; id <= 2100; ++id)
            if (HWND button = GetDlgItem(window, id)) copyShown = copyShown || e2e::WindowText(button) == L"Alone - Copy";
    EXPECT_TRUE(copyShown) << "the window's copy has a window of its own";
    ASSERT_NO_FATAL_FAILURE(Exit());
    const std::wstring file = user_ + L"tq.ini";
    EXPECT_EQ(L"Bar - Copy", ReadValue(file, L"SHORTCUTS", L"CUSTOM3.NAME"));
    EXPECT_EQ(L"Alone - Copy", ReadValue(file, L"SHORTCUTS", L"CUSTOM4.NAME"));
    EXPECT_EQ(L"1", ReadValue(file, L"SHORTCUTS", L"KEY1.CUSTOM"));
    EXPECT_EQ(L"3", ReadValue(file, L"SHORTCUTS", L"KEY2.CUSTOM"));
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"KEY3"));
    EXPECT_EQ(L"2", ReadValue(file, L"SHORTCUTS", L"SEPARATE1.CUSTOM"));
    EXPECT_EQ(L"4", ReadValue(file, L"SHORTCUTS", L"SEPARATE2.CUSTOM"));
}

// Dragging an available shortcut onto the desktop (a window of another
// process) opens its shortcut window, of the click button's size, centred on
// the drop point; a dragged main-bar button becomes such a window too; with
// 100 shortcut windows open the same drop does nothing.
TEST_F(CustomShortcutE2e, DragOntoTheDesktopOpensTheWindowAtTheDropPoint) {
    const std::wstring ini = std::wstring(kIni) +
                             L"[SHORTCUTS]\nKEY1=655360,0\nKEY1.CUSTOM=1\nCUSTOM1.NAME=Bar\nCUSTOM1.KEY=524288,0\n"
                             L"CUSTOM1.TEXT=\"b\"\n";
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND available = GetDlgItem(page_, 1115), current = GetDlgItem(page_, 1116);
    ASSERT_TRUE(ShortcutWindows().empty());
    POINT drop = DesktopPoint();
    ASSERT_GT(drop.x, 0) << "the sheet leaves room on its right";
    DWORD owner = 0;
    GetWindowThreadProcessId(WindowFromPoint(drop), &owner);
    ASSERT_NE(owner, tq_.Id()) << "the drop point lies outside the program";
    long long dragged = Rows(available).at(0).second;
    ASSERT_TRUE(Drag(FirstRow(available), drop));
    std::vector<HWND> windows;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (windows = ShortcutWindows()).size() == 1; }, kUiChangeMs));
    RECT rect;
    GetWindowRect(windows[0], &rect);
    EXPECT_NEAR((rect.left + rect.right) / 2, drop.x, 2);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, drop.y, 2);
    RECT click;
    GetWindowRect(GetDlgItem(main_, 1001), &click);
    EXPECT_EQ(click.right - click.left, rect.right - rect.left) << "the click button's size";
    EXPECT_GE(RowOf(current, dragged), 0) << "now under Separate windows";
    EXPECT_EQ(-1, RowOf(available, dragged));

    // The main-bar button "Bar" (the current list's first row) dragged out.
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ChildTexts(main_).find(L"Bar") != std::wstring::npos; }, kUiChangeMs));
    ASSERT_EQ(0, RowOf(current, 100));
    const POINT second = {drop.x, drop.y + 200};
    ASSERT_TRUE(Drag(FirstRow(current), second));
    HWND bar = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND window : ShortcutWindows())
                if (e2e::WindowText(GetDlgItem(window, 2002)) == L"Bar") bar = window;
            return bar != nullptr;
        },
        kUiChangeMs));
    GetWindowRect(bar, &rect);
    EXPECT_NEAR((rect.left + rect.right) / 2, second.x, 2);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, second.y, 2);
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ChildTexts(main_).find(L"Bar") == std::wstring::npos; }, kUiChangeMs))
        << "no longer on the bar";
    EXPECT_EQ(2u, ShortcutWindows().size());
}

TEST_F(CustomShortcutE2e, DragOntoTheDesktopWithAHundredWindowsDoesNothing) {
    std::wstring ini = std::wstring(kIni) + L"[SHORTCUTS]\nKEY1=0,0\n";
    for (int n = 1; n <= 100; ++n) {
        std::wstring c = L"CUSTOM" + std::to_wstring(n), w = L"SEPARATE" + std::to_wstring(n);
        ini += c + L".NAME=W" + std::to_wstring(n) + L"\n" + c + L".KEY=524288,0\n" + c + L".TEXT=\"t\"\n";
        ini += w + L".KEY=655360,0\n" + w + L".CUSTOM=" + std::to_wstring(n) + L"\n" + w + L".X=0\n" + w + L".Y=0\n" + w +
               L".WIDTH=60\n" + w + L".HEIGHT=60\n";
    }
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND available = GetDlgItem(page_, 1115), current = GetDlgItem(page_, 1116);
    ASSERT_TRUE(e2e::WaitUntil([&] { return ShortcutWindows().size() == 100; }, 30000)) << ShortcutWindows().size();
    POINT drop = DesktopPoint();
    long long dragged = Rows(available).at(0).second;
    ASSERT_TRUE(Drag(FirstRow(available), drop));
    EXPECT_FALSE(e2e::WaitUntil([&] { return ShortcutWindows().size() > 100 || RowOf(current, dragged) >= 0; }, 3000));
    EXPECT_GE(RowOf(available, dragged), 0);
    // The same drag onto the current list moves it there: the drag itself works.
    RECT list;
    GetWindowRect(current, &list);
    ASSERT_TRUE(Drag(FirstRow(available), POINT{list.left + 40, list.top + 9}));
    EXPECT_TRUE(e2e::WaitUntil([&] { return RowOf(current, dragged) >= 0; }, kUiChangeMs));
}

// The Shortcuts page's other edges, one start: 25 "Main window" items give 20
// buttons and Down moves a button on; Down across the groups opens a window;
// the search is applied after its timer; the current profile can't be added;
// empty groups show "(None)"; a blank rename keeps the name.
TEST_F(CustomShortcutE2e, PageEdgeCases) {
    std::wstring ini = std::wstring(kIni) + L"[SHORTCUTS]\n";
    for (int n = 1; n <= 25; ++n) {
        std::wstring c = L"CUSTOM" + std::to_wstring(n);
        wchar_t name[8];
        swprintf_s(name, L"M%02d", n);
        ini += c + L".NAME=" + name + L"\n" + c + L".KEY=524288,0\n" + c + L".TEXT=\"t\"\n";
        if (n <= 20) ini += L"KEY" + std::to_wstring(n) + L"=655360,0\nKEY" + std::to_wstring(n) + L".CUSTOM=" + std::to_wstring(n) + L"\n";
    }
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    HWND available = GetDlgItem(page_, 1115), current = GetDlgItem(page_, 1116);
    auto text = [&](HWND list) { return e2e::Probe(L"list " + e2e::HandleText(list)); };
    // The empty "Separate windows" shows its placeholder.
    EXPECT_NE(std::string::npos, text(current).find(" -1 check=-1 \" (None)\"")) << text(current);
    // M21-M25 join "Main window" after M20: listed, but without a button.
    for (long long slot = 120; slot < 125; ++slot) {
        ASSERT_TRUE(SelectRow(current, slot - 1));
        ASSERT_TRUE(SelectRow(available, slot));
        Click(page_, 1111);
        ASSERT_EQ(RowOf(current, slot - 1) + 1, RowOf(current, slot)) << slot;
    }
    EXPECT_NE(std::string::npos, text(current).find(" -1 check=-1 \" (None)\"")) << "still empty: Separate windows";
    // Down on M20 gives M21 its button (the main-bar entries are checked in
    // the file at the end: a long bar pages its buttons).
    ASSERT_TRUE(SelectRow(current, 119));
    Click(page_, 1114);
    EXPECT_EQ(RowOf(current, 120) + 1, RowOf(current, 119));
    // Down on the last main item puts it into "Separate windows" with its window.
    ASSERT_TRUE(SelectRow(current, 124));
    Click(page_, 1114);
    std::vector<HWND> windows;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (windows = ShortcutWindows()).size() == 1; }, kUiChangeMs));
    EXPECT_EQ(L"M25", e2e::WindowText(GetDlgItem(windows[0], 2001)));
    EXPECT_EQ(std::string::npos, text(current).find("(None)")) << "Separate windows has a real row";

    // Search (blanks and U+3000 trimmed): after its timer the rows holding
    // "cop" in any case come first, the first of them selected; clearing the
    // search restores the list.
    auto lines = [](const std::string& all) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    };
    auto matches = [](std::string line) {
        for (char& c : line) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return line.find("cop") != std::string::npos;
    };
    auto filtered = [&](const std::string& all) {
        std::vector<std::string> rows = lines(all);
        size_t k = 0;
        while (k < rows.size() && matches(rows[k])) ++k;
        for (size_t j = k; j < rows.size(); ++j)
            if (matches(rows[j])) return false;
        return k > 0 && rows[0][0] == '*';
    };
    const std::string before = text(available);
    ASSERT_FALSE(filtered(before)) << before;
    SendMessageW(GetDlgItem(page_, 1133), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\u3000cOp "));
    EXPECT_TRUE(e2e::WaitUntil([&] { return filtered(text(available)); }, 30000)) << text(available);
    EXPECT_LT(lines(text(available)).size(), lines(before).size()) << "the other rows are hidden";
    SendMessageW(GetDlgItem(page_, 1133), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_TRUE(e2e::WaitUntil([&] { return text(available) == before; }, 30000)) << text(available);

    // The profile in use (tq.ini, parameter 200) can't be added.
    ASSERT_TRUE(SelectRow(available, 200));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1111)));
    ASSERT_TRUE(SelectRow(available, 0));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1111)));

    // Renaming M25 to blanks keeps its name; a real name is taken.
    for (const wchar_t* typed : {L" \u3000 ", L"Renamed"}) {
        ASSERT_TRUE(SelectRow(current, 124));
        PostMessageW(current, WM_KEYDOWN, VK_F2, 0);
        HWND edit = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] {
            return (edit = reinterpret_cast<HWND>(SendMessageW(current, LVM_GETEDITCONTROL, 0, 0))) != nullptr;
        }, kUiChangeMs));
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed));
        PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(edit); }, kUiChangeMs));
        if (typed[0] == L' ') {
            EXPECT_NE(std::string::npos, text(current).find(" 124 check=-1 \" M25 (t)\"")) << text(current);
        }
    }
    const std::string renamed = text(current);
    EXPECT_NE(std::string::npos, renamed.find(" 124 check=-1 \" Renamed (t)\"")) << renamed;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(GetDlgItem(windows[0], 2001)) == L"Renamed"; }, kUiChangeMs));
    ASSERT_NO_FATAL_FAILURE(Exit());
    const std::wstring file = user_ + L"tq.ini";
    EXPECT_EQ(L"Renamed", ReadValue(file, L"SHORTCUTS", L"CUSTOM25.NAME"));
    // Twenty buttons: M01-M19 and M21; M20 and M22-M24 have none; M25 a window.
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(std::to_wstring(n < 20 ? n : 21), ReadValue(file, L"SHORTCUTS", (L"KEY" + std::to_wstring(n) + L".CUSTOM").c_str())) << n;
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"KEY21"));
    EXPECT_EQ(L"25", ReadValue(file, L"SHORTCUTS", L"SEPARATE1.CUSTOM"));
    EXPECT_EQ(L"<absent>", ReadValue(file, L"SHORTCUTS", L"SEPARATE2.KEY"));
}

// The menu window ("#32768") of the program, or null.
HWND ProgramMenu(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search = {pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && IsWindowVisible(window) && e2e::WindowClass(window) == L"#32768") s->found = window;
            return s->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// "Settings" in the menu of a main-bar button or of a shortcut window opens
// the Shortcuts page with that button's shortcut selected in the current
// list, and its editor open.
TEST_F(CustomShortcutE2e, SettingsFromAButtonsMenuOpensItsShortcutsEditor) {
    const std::wstring ini = std::wstring(kIni) +
                             L"[SHORTCUTS]\nKEY1=655360,0\nKEY1.CUSTOM=1\nCUSTOM1.NAME=Bar\nCUSTOM1.KEY=524288,0\n"
                             L"CUSTOM1.TEXT=\"b\"\nCUSTOM2.NAME=Alone\nCUSTOM2.KEY=524288,0\nCUSTOM2.TEXT=\"a\"\n"
                             L"SEPARATE1.KEY=655360,0\nSEPARATE1.CUSTOM=2\nSEPARATE1.X=700\nSEPARATE1.Y=500\n"
                             L"SEPARATE1.WIDTH=80\nSEPARATE1.HEIGHT=80\n";
    ASSERT_NO_FATAL_FAILURE(Start(&ini, false));
    HWND window = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !ShortcutWindows().empty() && (window = ShortcutWindows()[0]); }, 15000));
    HWND bar = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (bar = GetDlgItem(main_, 1010)) != nullptr; }, 15000));
    ASSERT_EQ(L"Bar", e2e::WindowText(bar));
    const struct {
        const char* name;
        HWND button;
        HWND owner;   // the window the menu's command goes to
        long long param;
        const wchar_t* title;
    } cases[] = {
        {"main-bar button", bar, main_, 100, L"Bar"},
        {"shortcut window", GetDlgItem(window, 2001), window, 101, L"Alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.button, nullptr);
        RECT rect;
        GetWindowRect(c.button, &rect);
        SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        PostMessageW(c.button, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
        HWND menu = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (menu = ProgramMenu(tq_.Id())) != nullptr; }, kUiChangeMs)) << "its menu";
        // The menu closes; its Settings command reaches the window as a chosen item's does.
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return ProgramMenu(tq_.Id()) == nullptr; }, kUiChangeMs));
        PostMessageW(c.owner, WM_COMMAND, 40001, 0);
        HWND editor = WaitDialog(L"Custom - Tavimo");
        ASSERT_NE(editor, nullptr) << "the shortcut's editor";
        HWND general = FindPage(editor, 1154);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(c.title, e2e::WindowText(GetDlgItem(general, 1133)));
        sheet_ = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet_, nullptr);
        page_ = FindPage(sheet_, 1115);
        ASSERT_NE(page_, nullptr);
        HWND current = GetDlgItem(page_, 1116);
        char selected[64];
        snprintf(selected, sizeof(selected), "*%d %lld ", RowOf(current, c.param), c.param);
        std::string rows = e2e::Probe(L"list " + e2e::HandleText(current));
        EXPECT_NE(std::string::npos, rows.find(selected)) << rows;
        ASSERT_TRUE(Closes(editor, PSBTN_CANCEL));
    }
}

// Unchecking "Always show as transparent" of a shortcut whose window has
// faded brings its window back to full opacity once the editor stores it.
TEST_F(CustomShortcutE2e, EditedTransparencyFadesTheWindowAgain) {
    const std::wstring ini = std::wstring(kIni) +
                             L"[SHORTCUTS]\nKEY1=0,0\nCUSTOM1.NAME=Faded\nCUSTOM1.KEY=524288,0\nCUSTOM1.TEXT=\"f\"\n"
                             L"CUSTOM1.TRANSPARENT=1\nSEPARATE1.KEY=655360,0\nSEPARATE1.CUSTOM=1\nSEPARATE1.X=700\n"
                             L"SEPARATE1.Y=500\nSEPARATE1.WIDTH=80\nSEPARATE1.HEIGHT=80\n";
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    // The pointer rests where no window of the program lies.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    HWND window = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !ShortcutWindows().empty() && (window = ShortcutWindows()[0]); }, 15000));
    auto alpha = [&] {
        BYTE value = 255;
        DWORD flags = 0;
        if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return 255;
        if (!GetLayeredWindowAttributes(window, nullptr, &value, &flags) || !(flags & LWA_ALPHA)) return 255;
        return static_cast<int>(value);
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return alpha() < 255; }, 15000)) << "the transparent shortcut's window fades";
    HWND current = GetDlgItem(page_, 1116);
    ASSERT_TRUE(SelectRow(current, 100));
    HWND editor = OpenEditor(1128);
    ASSERT_NE(editor, nullptr);
    HWND view = EditorTab(editor, 1, 1149);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(IsChecked(view, 1108));
    SendDlgItemMessageW(view, 1108, BM_SETCHECK, BST_UNCHECKED, 0);
    Click(view, 1108);
    ASSERT_TRUE(Closes(editor, PSBTN_OK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return alpha() == 255; }, 15000)) << "faded in again: " << alpha();
}

// The editor's pages and the Shortcuts page in the light and the dark look.
class CustomShortcutLookE2e : public CustomShortcutE2e, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CustomShortcutE2e::SetUp();
        SetRegistryValue(kVersionKey, L"ReleaseId", L"2009", nullptr, HKEY_LOCAL_MACHINE);
        DWORD light = GetParam() ? 0 : 1;
        SetRegistryValue(kThemeKey, L"AppsUseLightTheme", nullptr, &light, HKEY_CURRENT_USER);
        // The vJoy stand-in where the program looks for vJoy: the editor offers
        // the controller type.
        wchar_t programs[MAX_PATH];
        SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programs);
        vjoy_ = std::wstring(programs) + L"\\vJoy\\x64";
        SHCreateDirectoryExW(nullptr, vjoy_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (vjoy_ + L"\\vJoyInterface.dll").c_str(), FALSE));
    }
    void TearDown() override {
        CustomShortcutE2e::TearDown();
        SetRegistryValue(kVersionKey, L"ReleaseId", nullptr, nullptr, HKEY_LOCAL_MACHINE);
        SetRegistryValue(kThemeKey, L"AppsUseLightTheme", nullptr, nullptr, HKEY_CURRENT_USER);
        DeleteFileW((vjoy_ + L"\\vJoyInterface.dll").c_str());
        RemoveDirectoryW(vjoy_.c_str());
        RemoveDirectoryW(vjoy_.substr(0, vjoy_.rfind(L'\\')).c_str());
    }
    std::wstring vjoy_;
};

// Each page's background and the text of one of its labels as drawn on the
// screen: a dark background (the dark look's 0x191919) with light text, or a
// light background with dark text.
void ExpectLook(HWND page, int labelId, bool dark) {
    auto pixel = [](int x, int y) {
        HDC screen = GetDC(nullptr);
        COLORREF color = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return color;
    };
    auto bright = [](COLORREF c) { return GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160; };
    auto darkInk = [](COLORREF c) { return GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96; };
    POINT corner = {2, 2};
    ClientToScreen(page, &corner);
    EXPECT_TRUE(e2e::WaitUntil([&] { return dark ? pixel(corner.x, corner.y) == 0x191919 : bright(pixel(corner.x, corner.y)); },
                               10000))
        << "background " << std::hex << pixel(corner.x, corner.y);
    HWND label = GetDlgItem(page, labelId);
    ASSERT_NE(label, nullptr);
    RECT rect;
    GetClientRect(label, &rect);
    MapWindowPoints(label, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    auto ink = [&] {
        int count = 0;
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) {
                COLORREF c = pixel(x, y);
                count += dark ? bright(c) : darkInk(c);
            }
        return count;
    };
    EXPECT_TRUE(e2e::WaitUntil([&] { return ink() > 5; }, 10000)) << "the text of label " << labelId;
}

TEST_P(CustomShortcutLookE2e, PagesArePhotographed) {
    const std::wstring ini = kIni;
    ASSERT_NO_FATAL_FAILURE(Start(&ini));
    // Each picture is taken once the page shows the look.
    ExpectLook(page_, 1117, GetParam());
    Photograph(sheet_, L"shortcuts_page", GetParam());
    HWND editor = OpenEditor(1125);
    ASSERT_NE(editor, nullptr);
    HWND general = FindPage(editor, 1154);
    ASSERT_NE(general, nullptr);
    Type(general, 1133, L"Mail");
    const struct { int type; const wchar_t* name; } types[] = {
        {310, L"editor_keys"}, {399, L"editor_text"}, {457, L"editor_program"}, {0x10000, L"editor_controller"}};
    for (const auto& row : types) {
        ASSERT_TRUE(Choose(general, 1154, row.type));
        if (row.type == 310) {
            ASSERT_TRUE(Choose(general, 1135, 'M'));
            Click(general, 1114);
        } else if (row.type == 0x10000) {
            // X upper half and Y lower half, each with its strength.
            ASSERT_TRUE(Choose(general, 1166, 1));
            Click(general, 1128);
            ASSERT_TRUE(Choose(general, 1167, 4));
        }
        ExpectLook(general, 1130, GetParam());
        Photograph(editor, row.name, GetParam());
    }
    HWND tabs = PropSheet_GetTabControl(editor);
    for (int tab = 1; tab < 3; ++tab) {
        e2e::Probe(L"tabselect " + e2e::HandleText(tabs) + L" " + std::to_wstring(tab));
        HWND shown = FindPage(editor, tab == 1 ? 1149 : 1106);
        ASSERT_NE(shown, nullptr);
        ExpectLook(shown, tab == 1 ? 1148 : 1103, GetParam());
        Photograph(editor, tab == 1 ? L"editor_view" : L"editor_speed", GetParam());
    }
    HWND view = FindPage(editor, 1149);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(L"Mail", e2e::WindowText(GetDlgItem(view, 1149))) << "the preview shows the name";
    ASSERT_TRUE(Closes(editor, PSBTN_CANCEL));
}

std::string LookName(const testing::TestParamInfo<bool>& look) { return look.param ? "Dark" : "Light"; }
INSTANTIATE_TEST_SUITE_P(Looks, CustomShortcutLookE2e, testing::Values(false, true), LookName);

}  // namespace
