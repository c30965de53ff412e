// The voice-command dialogs of the real program, driven from outside through
// the test build's seam: the sorted list, Copy, rename in place, Delete, Add
// and Edit through the editor, what OK and Apply write into the settings file
// (nothing when nothing changed; a file without the UTF-16 mark keeps its
// sections), the restart of recognition seen in the SAPI stand-in's log, and
// the frame of a recognised row. Photographed light and dark.
#include "frame/settings_support.h"
#include "jab/restricted_start.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include "voice/sapi_registration.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

void SetThemeValue(const DWORD* light) {
    HKEY key;
    const wchar_t* path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
    if (light) RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(light), sizeof(*light));
    else RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
    HKEY version;
    const wchar_t* versionPath = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, versionPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &version, nullptr))
        return;
    const wchar_t release[] = L"2009";
    if (light) RegSetValueExW(version, L"ReleaseId", 0, REG_SZ, reinterpret_cast<const BYTE*>(release), sizeof(release));
    else RegDeleteValueW(version, L"ReleaseId");
    RegCloseKey(version);
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

BOOL CALLBACK PrintWindowOf(HWND window, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid) && IsWindowVisible(window))
        wprintf(L"window %ls \"%ls\" %ls\n", e2e::WindowClass(window).c_str(), e2e::WindowText(window).c_str(),
                e2e::ChildTexts(window).c_str());
    return TRUE;
}

struct Row {
    std::string text;
    long long index;
    bool selected;
};

class VoiceDialogsE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base_ = std::wstring(temp) + L"tqvoicedialogs_" + std::to_wstring(GetCurrentProcessId());
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", (base_ + L"_sapi.log").c_str());
        SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", (base_ + L"_script.txt").c_str());
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        if (unelevated_.hProcess) {
            CloseHandle(unelevated_.hProcess);
            CloseHandle(unelevated_.hThread);
        }
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW((base_ + L"_sapi.log").c_str());
        DeleteFileW((base_ + L"_script.txt").c_str());
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
        SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
        SetThemeValue(nullptr);
    }
    void Script(const char* lines) {
        std::ofstream out((base_ + L"_script.txt").c_str());
        out << lines;
    }
    std::string SapiLog() { return ReadFile(base_ + L"_sapi.log"); }
    void Start() {
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        pid_ = tq_.Id();
        main_ = e2e::WaitTopWindow(L"Tavimo", pid_, true, 20000);
        ASSERT_NE(main_, nullptr);
    }
    // As an ordinary user starts it: the Administrators group deny-only.
    void StartUnelevated() {
        if (unelevated_.hProcess) {
            CloseHandle(unelevated_.hProcess);
            CloseHandle(unelevated_.hThread);
        }
        unelevated_ = {};
        ASSERT_TRUE(StartRestricted(e2e::BinPath(L"tq_hooked.exe"), L"", &unelevated_));
        pid_ = unelevated_.dwProcessId;
        main_ = e2e::WaitTopWindow(L"Tavimo", pid_, true, 20000);
        ASSERT_NE(main_, nullptr);
    }
    // Recognition starts after the start-up's service checks, which take a
    // while under Wine.
    void WaitRecognition() {
        ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(e2e::WaitUntil([&] { return Count(SapiLog(), "grammar commit") >= 1; }, 120000, 100)) << SapiLog();
        printf("recognition started after %llu ms\n", GetTickCount64() - start);
    }
    HWND WaitDialog(const wchar_t* caption, HWND other = nullptr) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                for (HWND found : e2e::DialogBoxes(pid_, caption))
                    if (found != other && IsWindowVisible(found)) dialog = found;
                return dialog != nullptr;
            },
            20000);
        if (!dialog) {
            printf("program running: %d\n", tq_.Running() ? 1 : 0);
            EnumWindows(PrintWindowOf, static_cast<LPARAM>(pid_));
            fflush(stdout);
        }
        return dialog;
    }
    HWND OpenList() {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_VOICE_DIALOG, 0);
        return WaitDialog(L"Advanced - Tavimo");
    }
    static std::vector<Row> Rows(HWND list) {
        std::vector<Row> rows;
        std::string out = e2e::Probe(L"list " + e2e::HandleText(list));
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            std::string line = out.substr(at, end - at);
            at = end + 1;
            size_t quote = line.find('"');
            if (quote == std::string::npos || line.size() < 2) continue;
            Row row;
            row.selected = line[0] == '*';
            long long number = 0, index = 0;
            sscanf(line.c_str() + 1, "%lld %lld", &number, &index);
            row.index = index;
            row.text = line.substr(quote + 1, line.rfind('"') - quote - 1);
            rows.push_back(row);
        }
        return rows;
    }
    static std::vector<std::string> Texts(HWND list) {
        std::vector<std::string> texts;
        for (const Row& row : Rows(list)) texts.push_back(row.text);
        return texts;
    }
    static int RowOf(HWND list, const std::string& text) {
        std::vector<Row> rows = Rows(list);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == text) return static_cast<int>(i);
        return -1;
    }
    static void Click(HWND dialog, int id) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static bool Choose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    // Types a new name into the open in-place editor and presses Enter.
    static bool Rename(HWND list, const wchar_t* text) {
        HWND edit = nullptr;
        if (!e2e::WaitUntil([&] { return (edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0))) != nullptr; }, 5000))
            return false;
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
        return e2e::WaitUntil([&] { return SendMessageW(list, LVM_GETEDITCONTROL, 0, 0) == 0; }, 5000);
    }
    void Photograph(HWND window, const wchar_t* name) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(window)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), window));
    }

    Registration registration_;
    std::wstring user_, base_;
    e2e::Process tq_;
    PROCESS_INFORMATION unelevated_ = {};
    DWORD pid_ = 0;
    HWND main_ = nullptr;
};

// A settings file as another editor saves it: 8-bit text without the mark.
void WritePlainIni(const std::wstring& path, const char* text) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') fputc('\r', file);
        fputc(*c, file);
    }
    fclose(file);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

TEST_F(VoiceDialogsE2e, ListEditsGoToTheFileOnlyWhenConfirmed) {
    Script("600000\t38\t1\tnever\n");
    const std::wstring ini = user_ + L"tq.ini";
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    WritePlainIni(ini,
                  "[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_METHOD=512\n"
                  "[KEEP]\nVALUE=kept\n"
                  "[SP_RECO]\nSP_RECO=1\nVOSK=0\nINPUT_TYPE=-3,-3,-3,-3\n"
                  "SP_RECO1.PHRASE=Zebra\nSP_RECO1.KEY=0,90\n"
                  "SP_RECO2.PHRASE=Mango 10\nSP_RECO2.KEY=0,77\n"
                  "SP_RECO3.PHRASE=apple\nSP_RECO3.KEY=2,67\n"
                  "SP_RECO4.PHRASE=Mango 9\nSP_RECO4.KEY=0,78\n");
    Start();
    WaitRecognition();
    HWND dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, 1115);
    // Sorted as people read numbers, case aside; row 0 selected.
    EXPECT_EQ((std::vector<std::string>{"apple", "Mango 9", "Mango 10", "Zebra"}), Texts(list));
    EXPECT_TRUE(Rows(list)[0].selected);
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageW(dialog, 1108, BM_GETCHECK, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 12321))) << "Apply starts disabled";
    Photograph(dialog, L"voice_commands_light");

    // OK without a change closes and leaves the file and recognition alone.
    const std::string before = ReadFile(ini);
    const size_t commits = Count(SapiLog(), "grammar commit");
    Click(dialog, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    Sleep(500);
    EXPECT_EQ(before, ReadFile(ini)) << "the file is byte for byte as it was";
    EXPECT_EQ(commits, Count(SapiLog(), "grammar commit"));

    dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, 1115);
    // Copy "apple": "apple - Copy" is appended and opens for renaming; a name
    // that differs from another only in case is refused.
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 0");
    Click(dialog, 1169);
    ASSERT_TRUE(e2e::WaitUntil([&] { return RowOf(list, "apple - Copy") >= 0; }, 5000)) << ::testing::PrintToString(Texts(list));
    ASSERT_TRUE(Rename(list, L"ZEBRA"));
    EXPECT_GE(RowOf(list, "apple - Copy"), 0) << "a case-only duplicate keeps the old phrase";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 12321)));
    // F2 renames the selected row.
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(RowOf(list, "apple - Copy")));
    PostMessageW(list, WM_KEYDOWN, VK_F2, 0);
    ASSERT_TRUE(Rename(list, L"  Banana  "));
    EXPECT_GE(RowOf(list, "Banana"), 0) << ::testing::PrintToString(Texts(list));

    // Delete "Mango 10" (record 1) after Yes: the later records move up, the
    // rows' indexes stay whole.
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(RowOf(list, "Mango 10")));
    Click(dialog, 1127);
    HWND box = nullptr;
    e2e::WaitUntil(
        [&] {
            for (HWND found : e2e::DialogBoxes(tq_.Id(), L"Tavimo"))
                if (e2e::ChildTexts(found).find(L"delete this voice command?\n\nMango 10") != std::wstring::npos) box = found;
            return box != nullptr;
        },
        10000);
    if (!box)
        for (HWND found : e2e::DialogBoxes(tq_.Id()))
            printf("box %ls: %ls\n", e2e::WindowText(found).c_str(), e2e::ChildTexts(found).c_str());
    ASSERT_NE(box, nullptr) << "the question names the phrase";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return RowOf(list, "Mango 10") < 0; }, 5000));
    std::vector<long long> indexes;
    for (const Row& row : Rows(list)) indexes.push_back(row.index);
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ((std::vector<long long>{0, 1, 2, 3}), indexes);

    // Add through the editor: Ctrl+V held until 1.5 s passed.
    Click(dialog, 1125);
    HWND editor = WaitDialog(L"Voice command - Tavimo");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, IDOK))) << "no phrase yet";
    SendDlgItemMessageW(editor, 1133, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"mango\xFF19"));   // full-width 9
    ASSERT_TRUE(Choose(editor, 1154, 253));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(editor, 1135)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(editor, 1162)));
    ASSERT_TRUE(Choose(editor, 1134, MOD_CONTROL));
    ASSERT_TRUE(Choose(editor, 1135, 'V'));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, IDOK))) << "a width-only duplicate of Mango 9";
    SendDlgItemMessageW(editor, 1133, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Paste it"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(editor, IDOK)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(editor, 1230)));
    ASSERT_TRUE(Choose(editor, 1191, 431));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(editor, 1230)));
    ASSERT_TRUE(Choose(editor, 1230, 15));
    Photograph(editor, L"voice_command_editor_light");
    // The OK button lies below every shown row, inside the dialog.
    RECT ok, release, client;
    GetWindowRect(GetDlgItem(editor, IDOK), &ok);
    GetWindowRect(GetDlgItem(editor, 1230), &release);
    GetClientRect(editor, &client);
    MapWindowPoints(editor, nullptr, reinterpret_cast<POINT*>(&client), 2);
    EXPECT_GE(ok.top, release.bottom);
    EXPECT_LE(ok.bottom, client.bottom);
    Click(editor, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 10000));
    ASSERT_TRUE(e2e::WaitUntil([&] { return RowOf(list, "Paste it") >= 0; }, 5000));

    // Apply writes the section, gives the file its mark with its other
    // sections kept, and restarts recognition with the new phrases.
    Click(dialog, 12321);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Count(SapiLog(), "grammar commit") > commits; }, 20000)) << SapiLog();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 12321)));
    std::string bytes = ReadFile(ini);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    EXPECT_EQ(L"kept", settings_test::ReadValue(ini, L"KEEP", L"VALUE"));
    EXPECT_EQ(L"512", settings_test::ReadValue(ini, L"SETTINGS", L"INPUT_METHOD"));
    std::vector<std::wstring> phrases;
    for (int i = 1; i <= 6; ++i)
        phrases.push_back(settings_test::ReadValue(ini, L"SP_RECO", (L"SP_RECO" + std::to_wstring(i) + L".PHRASE").c_str()));
    EXPECT_EQ((std::vector<std::wstring>{L"Zebra", L"apple", L"Mango 9", L"Banana", L"Paste it", L"<absent>"}), phrases);
    EXPECT_EQ(L"2,86", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO5.KEY"));
    EXPECT_EQ(L"15", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO5.SEC"));
    std::string log = SapiLog();
    EXPECT_NE(std::string::npos, log.find("grammar rule 5 Paste it")) << log;

    // OK after Apply with nothing new closes without another restart.
    const size_t after = Count(SapiLog(), "grammar commit");
    Click(dialog, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    Sleep(500);
    EXPECT_EQ(after, Count(SapiLog(), "grammar commit"));

    // Edit on an existing row: the editor shows the record's values, its own
    // phrase is no duplicate, and the changes reach the file only at OK.
    dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    list = GetDlgItem(dialog, 1115);
    ASSERT_GE(RowOf(list, "apple"), 0);
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(RowOf(list, "apple")));
    Click(dialog, 1126);
    editor = WaitDialog(L"Voice command - Tavimo");
    ASSERT_NE(editor, nullptr);
    wchar_t phrase[80] = L"";
    GetDlgItemTextW(editor, 1133, phrase, 80);
    EXPECT_STREQ(L"apple", phrase);
    auto selected = [&](int id) {
        LRESULT at = SendDlgItemMessageW(editor, id, CB_GETCURSEL, 0, 0);
        return at < 0 ? -1 : SendDlgItemMessageW(editor, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    };
    EXPECT_EQ(MOD_CONTROL, selected(1134));
    EXPECT_EQ('C', selected(1135));
    EXPECT_EQ(539, selected(1191)) << "pressed, not held";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(editor, IDOK))) << "the record's own phrase";
    SendDlgItemMessageW(editor, 1133, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"apple pie"));
    ASSERT_TRUE(Choose(editor, 1135, 'X'));
    ASSERT_TRUE(Choose(editor, 1191, 431));
    ASSERT_TRUE(Choose(editor, 1230, 0));   // "(Never)": held until said again
    Click(editor, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 10000));
    ASSERT_TRUE(e2e::WaitUntil([&] { return RowOf(list, "apple pie") >= 0; }, 5000)) << ::testing::PrintToString(Texts(list));
    EXPECT_LT(RowOf(list, "apple"), 0);
    EXPECT_EQ(5u, Rows(list).size());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 12321)));
    EXPECT_EQ(L"apple", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO2.PHRASE")) << "not before OK";
    Click(dialog, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    EXPECT_EQ(L"apple pie", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO2.PHRASE"));
    EXPECT_EQ(L"2,88", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO2.KEY"));
    EXPECT_EQ(L"-1", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO2.SEC"));
    EXPECT_EQ(L"-3,-3,-3,-3,-3", settings_test::ReadValue(ini, L"SP_RECO", L"INPUT_TYPE"));
    EXPECT_EQ(L"Mango 9", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO3.PHRASE"));
    EXPECT_EQ(L"15", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO5.SEC"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return Count(SapiLog(), "grammar commit") > after; }, 20000)) << SapiLog();
    EXPECT_NE(std::string::npos, SapiLog().find("grammar rule 2 apple pie")) << SapiLog();
}

TEST_F(VoiceDialogsE2e, RecognisedPhraseFramesItsRowForAboutASecond) {
    DWORD dark = 0;
    SetThemeValue(&dark);
    // The phrase comes once the dialog is open.
    Script("8000\t38\t1\tcopy\n");
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    settings_test::WriteIni(user_ + L"tq.ini",
                            L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_METHOD=512\n"
                            L"[SP_RECO]\nSP_RECO=1\nVOSK=0\nINPUT_TYPE=-2,-5\n"
                            L"SP_RECO1.PHRASE=Copy\nSP_RECO2.PHRASE=Settings of Tavimo\nSP_RECO2.KEY=65536,69\n");
    Start();
    WaitRecognition();
    HWND dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, 1115);
    int row = RowOf(list, "Copy");
    ASSERT_GE(row, 0);
    auto framed = [&] { return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_DROPHILITED) & LVIS_DROPHILITED) != 0; };
    ASSERT_TRUE(e2e::WaitUntil(framed, 30000, 10)) << SapiLog();
    ULONGLONG on = GetTickCount64();
    Photograph(dialog, L"voice_commands_dark_framed");
    ASSERT_TRUE(e2e::WaitUntil([&] { return !framed(); }, 5000, 10));
    ULONGLONG lasted = GetTickCount64() - on;
    // One second after the frame was painted; a loaded machine paints late.
    EXPECT_GE(lasted, 500u);
    EXPECT_LE(lasted, 3500u);
    Click(dialog, IDCANCEL);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
}

// Apply stops and starts recognition over and over while phrases keep
// arriving (each one also frames its row from the recognition thread): the
// program neither hangs nor falls over, every recognition context made gets
// its grammar, and the last start, left on, listens with one. (A start that
// the next Apply stops at once may end before it makes a context.)
TEST_F(VoiceDialogsE2e, ApplyRestartsRecognitionRepeatedlyWhilePhrasesArrive) {
    std::string script;
    for (int i = 1; i <= 400; ++i) script += "25\t38\t" + std::to_string(i) + "\tping\n";
    Script(script.c_str());
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    settings_test::WriteIni(user_ + L"tq.ini",
                            L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_METHOD=512\n"
                            L"[SP_RECO]\nSP_RECO=1\nVOSK=0\nINPUT_TYPE=-2,0\n"
                            L"SP_RECO1.PHRASE=ping\nSP_RECO2.PHRASE=Click\n");
    Start();
    WaitRecognition();
    HWND dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, 1108);
    const int kRounds = 30;
    size_t commitsBeforeLastStart = 0;
    for (int round = 0; round < kRounds; ++round) {
        bool on = round % 2 == 1;   // off first, then on again
        if (round == kRounds - 1) commitsBeforeLastStart = Count(SapiLog(), "grammar commit");
        SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(box));
        Click(dialog, 12321);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(dialog, 12321)); }, 15000)) << round;
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 15000, &answer))
            << "the dialog answers after Apply " << round;
        if (on) Sleep(60);   // let a few phrases arrive
    }
    ASSERT_TRUE(tq_.Running());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Count(SapiLog(), "grammar commit") > commitsBeforeLastStart; }, 15000))
        << "the last start set up its grammar";
    EXPECT_EQ(Count(SapiLog(), "\ncontext\n"), Count(SapiLog(), "grammar commit")) << "each context got its grammar\n" << SapiLog();
    EXPECT_GE(Count(SapiLog(), "delivered 38"), 10u);
    Click(dialog, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 15000));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq_.WaitExit(20000, &code)) << "the program ends after the restarts";
    EXPECT_EQ(0u, code);
}

// A click on the list's empty part leaves no row selected; Edit then opens
// the editor on no command: OK closes it and the table stays as it was.
TEST_F(VoiceDialogsE2e, EditWithoutASelectedRowClosesOnOkAndChangesNothing) {
    Script("600000\t38\t1\tnever\n");
    DeleteFileW((user_ + L"tq.ini").c_str());   // the default settings and commands
    Start();
    HWND dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, 1115);
    const std::vector<std::string> before = Texts(list);
    ASSERT_FALSE(before.empty());
    // Voice commands on (the default is off), then a click on the empty part.
    HWND voice = GetDlgItem(dialog, 1108);
    SendMessageW(voice, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(voice));
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" -1");
    for (const Row& row : Rows(list)) ASSERT_FALSE(row.selected) << row.text;
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1126))) << "Edit stays enabled while rows exist";
    Click(dialog, 1126);
    HWND editor = WaitDialog(L"Voice command - Tavimo");
    ASSERT_NE(editor, nullptr);
    SendDlgItemMessageW(editor, 1133, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Something new"));
    SendMessageW(editor, WM_COMMAND, MAKEWPARAM(1133, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(editor, 1133)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(editor, IDOK)) != FALSE; }, 5000));
    Click(editor, IDOK);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 10000)) << "OK closes the editor";
    EXPECT_EQ(before, Texts(list));
    if (IsWindow(editor)) Click(editor, IDCANCEL);
    Click(dialog, IDCANCEL);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
}

// Gives a folder its own rights, none inherited: SYSTEM, the administrators
// and this account may change it, and with everyone, everybody may. (Wine
// keeps them as the folder's file modes: the account and everyone.)
bool SetFolderRights(const std::wstring& folder, bool everyone) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    unsigned char buffer[256];
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) != FALSE;
    CloseHandle(token);
    wchar_t* user = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user)) return false;
    std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") + user + L")" +
                        (everyone ? L"(A;OICI;FA;;;WD)" : L"(A;OICI;0x1200a9;;;BU)");
    LocalFree(user);
    return e2e::SetProtectedAccess(folder, sddl);
}

// The Vosk row of a user who chose Vosk: Download fetches only what would be
// accepted (the model; the library only when a release is pinned, which this
// build has none of). Choosing Vosk without a library the program would load
// says where an administrator places it and which rights it needs, or, when
// it is there but others may change it, that it is not used and why; a
// library that raises no notice is the one recognition loads. With voice
// commands on, a refused library is named as the list opens.
TEST_F(VoiceDialogsE2e, VoskRowOffersOnlyTheModelAndSaysWhereTheLibraryGoes) {
    Script("600000\t38\t1\tnever\n");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring models = std::wstring(temp) + L"tqvoskmodels_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring model = models + L"\\vosk-model-small-en-us-0.15";
    const std::wstring voskLog = base_ + L"_vosk.log";
    wchar_t common[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
    const std::wstring library = std::wstring(common) + L"\\Tavimo\\x64";
    enum Library { kNone, kOwn, kOpen };
    struct Row {
        const char* what;
        bool modelInstalled;
        bool downloadOffered;
        Library library;
        const wchar_t* elevated;
        const wchar_t* notice;   // what the notice says; null: none, the library loads
    } rows[] = {
        {"no model yet", false, true, kNone, L"0", L"into the folder below"},
        {"no model yet, elevated", false, true, kNone, L"1", L"into the folder below"},
        {"a model, no library", true, false, kNone, L"0", L"into the folder below"},
        // Elevated, a model in a folder the account may change
        // (VOSK_MODEL_PATH here) counts as none: its download is offered.
        {"a model the account may change, no library, elevated", true, true, kNone, L"1", L"into the folder below"},
        // Only the account and SYSTEM may change it: the account's own
        // unelevated programs are as trusted as the program.
        {"a library only the account may change, unelevated", true, false, kOwn, L"0", nullptr},
        // Elevated, the account's unelevated programs must not change what
        // runs with the administrator's rights: neither the library nor the
        // model, which counts as none there, so its download is offered.
        {"a library only the account may change, elevated", true, true, kOwn, L"1", L"does not load it"},
        // Others may change it, as a folder made in ProgramData, which
        // inherits the right of Users to add files.
        {"a library others may change, unelevated", true, false, kOpen, L"0", L"does not load it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.library != kNone) {
            SHCreateDirectoryExW(nullptr, library.c_str(), nullptr);
            ASSERT_TRUE(SetFolderRights(library, row.library == kOpen));
            ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqvoskstandin.dll").c_str(), (library + L"\\libvosk.dll").c_str(),
                                  FALSE));
        }
        SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", row.elevated);
        SetEnvironmentVariableW(L"TQ_VOSK_LOG", voskLog.c_str());
        DeleteFileW(voskLog.c_str());
        DeleteFileW((base_ + L"_sapi.log").c_str());
        CreateDirectoryW(models.c_str(), nullptr);
        if (row.modelInstalled) {
            CreateDirectoryW(model.c_str(), nullptr);
            std::ofstream((model + L"\\final.mdl").c_str()) << "model";
        }
        SetEnvironmentVariableW(L"VOSK_MODEL_PATH", models.c_str());
        // The default settings, with Vosk chosen; with a library in place,
        // voice commands on, so that recognition shows whether it loads it.
        settings_test::WriteIni(user_ + L"tq.ini", row.library == kNone
                                                       ? L"[SP_RECO]\nVOSK=2\n"
                                                       : L"[SETTINGS]\nINPUT_METHOD=512\n[SP_RECO]\nSP_RECO=1\nVOSK=2\n"
                                                         L"INPUT_TYPE=-3\nSP_RECO1.PHRASE=Copy\nSP_RECO1.KEY=2,67\n");
        Start();
        if (row.library != kNone) {
            WaitRecognition();
            EXPECT_EQ(row.notice == nullptr, ReadFile(voskLog).find("set_log_level -1") != std::string::npos)
                << "recognition loads the library exactly when no notice is due\n" << ReadFile(voskLog);
        }
        HWND dialog = OpenList();
        ASSERT_NE(dialog, nullptr);
        HWND box = GetDlgItem(dialog, 1109);
        ASSERT_TRUE(IsWindowVisible(box));
        EXPECT_NE(e2e::WindowText(box).find(L"Vosk"), std::wstring::npos) << e2e::WindowText(box);
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 1112)) != FALSE, row.downloadOffered);
        const bool photographed = !row.modelInstalled && row.elevated[0] == L'0';
        if (photographed) Photograph(dialog, L"voice_commands_vosk_row");
        HWND notice = nullptr;
        auto findNotice = [&] {
            for (HWND found : e2e::DialogBoxes(tq_.Id(), L"Tavimo"))
                if (e2e::ChildTexts(found).find(L"libvosk.dll") != std::wstring::npos) notice = found;
            return notice != nullptr;
        };
        // A click on the voice-command switch posted now is handled after
        // what the opening posted: once it shows, a notice the opening asked
        // for would be up.
        auto noticeAtOpening = [&](HWND opened, bool voiceOn) {
            HWND voiceSwitch = GetDlgItem(opened, 1108);
            SendMessageW(voiceSwitch, BM_SETCHECK, voiceOn ? BST_CHECKED : BST_UNCHECKED, 0);
            PostMessageW(opened, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(voiceSwitch));
            EXPECT_TRUE(e2e::WaitUntil(
                [&] { return (IsWindowEnabled(GetDlgItem(opened, 1109)) != FALSE) == voiceOn; }, 10000));
            notice = nullptr;
            return findNotice();
        };
        // Voice commands off: nothing to say as the list opens.
        if (row.library == kNone) {
            EXPECT_FALSE(noticeAtOpening(dialog, true)) << "a box as the list opens";
        }
        // Voice commands on with Vosk chosen and a library it refuses: the
        // list says so as it opens, before anyone touches the box.
        if (row.library != kNone && row.notice) {
            EXPECT_TRUE(e2e::WaitUntil(findNotice, 10000)) << "the box about the library as the list opens";
            if (notice) {
                EXPECT_NE(e2e::ChildTexts(notice).find(row.notice), std::wstring::npos) << e2e::ChildTexts(notice);
                PostMessageW(notice, WM_COMMAND, IDOK, 0);
                ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(notice); }, 10000));
                notice = nullptr;
            }
        }
        // Voice commands on, then Vosk unchecked and checked again.
        HWND voice = GetDlgItem(dialog, 1108);
        SendMessageW(voice, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(voice));
        SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1109, BN_CLICKED), reinterpret_cast<LPARAM>(box));
        SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
        DWORD_PTR answer = 0;
        if (row.notice)   // the box is modal: the click returns once it is closed
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1109, BN_CLICKED), reinterpret_cast<LPARAM>(box));
        else
            SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(1109, BN_CLICKED), reinterpret_cast<LPARAM>(box),
                                SMTO_NORMAL, 30000, &answer);
        if (row.notice) {
            EXPECT_TRUE(e2e::WaitUntil(findNotice, 10000)) << "the box about the library";
        } else {
            EXPECT_FALSE(findNotice()) << "a usable library is there";
        }
        if (notice) {
            const std::wstring text = e2e::ChildTexts(notice);
            EXPECT_NE(text.find(L"\\Tavimo\\x64"), std::wstring::npos) << text;
            EXPECT_NE(text.find(row.notice), std::wstring::npos) << text;
            EXPECT_NE(text.find(L"Administrators and SYSTEM"), std::wstring::npos) << "the rights it needs\n" << text;
            if (photographed) Photograph(notice, L"voice_vosk_library_notice");
            if (row.library == kOpen) Photograph(notice, L"voice_vosk_library_refused_notice");
            PostMessageW(notice, WM_COMMAND, IDOK, 0);
            ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(notice); }, 10000));
        }
        Click(dialog, IDCANCEL);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        // Said once in a run: opened again, the list keeps quiet.
        if (row.library != kNone && row.notice) {
            dialog = OpenList();
            ASSERT_NE(dialog, nullptr);
            EXPECT_FALSE(noticeAtOpening(dialog, false)) << "the box about the library again at the next opening";
            if (notice) {
                PostMessageW(notice, WM_COMMAND, IDOK, 0);
                ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(notice); }, 10000));
            }
            Click(dialog, IDCANCEL);
            ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        }
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((model + L"\\final.mdl").c_str());
        RemoveDirectoryW(model.c_str());
        RemoveDirectoryW(models.c_str());
        DeleteFileW((library + L"\\libvosk.dll").c_str());
        RemoveDirectoryW(library.c_str());
        DeleteFileW(voskLog.c_str());
    }
    SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", nullptr);
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
    SetEnvironmentVariableW(L"TQ_VOSK_LOG", nullptr);
}

// A phrase renamed to a longer text and back again is no change: OK leaves
// recognition running as it was (a restart would set up a new context).
TEST_F(VoiceDialogsE2e, PhraseRenamedAndBackIsNoChange) {
    Script("600000\t38\t1\tnever\n");
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "renamed in place" : "renamed in the editor");
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nINPUT_METHOD=512\n[SP_RECO]\nSP_RECO=1\nVOSK=0\n"
                                                   L"INPUT_TYPE=-3\nSP_RECO1.PHRASE=Drag\nSP_RECO1.KEY=0,68\n");
        DeleteFileW((base_ + L"_sapi.log").c_str());
        Start();
        WaitRecognition();
        const size_t contexts = Count(SapiLog(), "\ncontext\n");
        HWND dialog = OpenList();
        ASSERT_NE(dialog, nullptr);
        HWND list = GetDlgItem(dialog, 1115);
        for (const wchar_t* name : {L"Drag - Copy", L"Drag"}) {
            e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 0");
            if (inPlace) {
                PostMessageW(list, WM_KEYDOWN, VK_F2, 0);
                ASSERT_TRUE(Rename(list, name));
            } else {
                Click(dialog, 1126);
                HWND editor = WaitDialog(L"Voice command - Tavimo");
                ASSERT_NE(editor, nullptr);
                HWND phrase = GetDlgItem(editor, 1133);
                SendMessageW(phrase, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
                SendMessageW(editor, WM_COMMAND, MAKEWPARAM(1133, EN_CHANGE), reinterpret_cast<LPARAM>(phrase));
                ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(editor, IDOK)) != FALSE; }, 5000));
                Click(editor, IDOK);
                ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 10000));
            }
        }
        EXPECT_EQ((std::vector<std::string>{"Drag"}), Texts(list));
        Click(dialog, IDOK);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        Sleep(1000);
        EXPECT_EQ(contexts, Count(SapiLog(), "\ncontext\n")) << "recognition was restarted\n" << SapiLog();
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
}

// Unelevated, the Download of the Speech Platform row carries the elevation
// shield and is widened to the left by its height; the progress bar under it
// likewise, so that the marquee of a running download lines up with it.
TEST_F(VoiceDialogsE2e, ShieldedDownloadAndItsProgressBarLineUp) {
    Script("600000\t38\t1\tnever\n");
    // The only recogniser speaks German: the English user is offered the
    // Speech Platform's English pack.
    SetText(HKEY_LOCAL_MACHINE, std::wstring(kRecognizers) + L"\\Tokens\\TQTest\\Attributes", L"Language", L"407");
    HKEY french;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kRecognizers) + L"\\Tokens\\AAFrench\\Attributes").c_str(), 0,
                      KEY_SET_VALUE, &french) == ERROR_SUCCESS) {
        RegSetValueExW(french, L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"407"), 4 * sizeof(wchar_t));
        RegCloseKey(french);
    }
    const struct {
        const char* what;
        bool dark, rtl;
        const wchar_t* photo;
    } rows[] = {
        {"light", false, false, L"voice_commands_platform_row"},
        {"dark", true, false, L"voice_commands_platform_row_dark"},
        {"right to left", false, true, L"voice_commands_platform_row_rtl"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DWORD light = row.dark ? 0 : 1;
        SetThemeValue(&light);
        DeleteFileW((user_ + L"tq.ini").c_str());   // the default settings
        StartUnelevated();
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_RTL_LAYOUT, row.rtl);
        HWND dialog = OpenList();
        ASSERT_NE(dialog, nullptr);
        HWND box = GetDlgItem(dialog, 1109);
        ASSERT_TRUE(IsWindowVisible(box));
        EXPECT_NE(e2e::WindowText(box).find(L"Microsoft Speech Platform"), std::wstring::npos) << e2e::WindowText(box);
        HWND download = GetDlgItem(dialog, 1112);
        ASSERT_TRUE(IsWindowVisible(download));
        RECT button, bar;
        GetWindowRect(download, &button);
        GetWindowRect(GetDlgItem(dialog, 1235), &bar);
        EXPECT_EQ(bar.left, button.left) << "the progress bar is widened with the button";
        EXPECT_EQ(bar.right, button.right);
        // The box ends before the button, on either side the layout puts it.
        RECT boxRect;
        GetWindowRect(box, &boxRect);
        if (row.rtl) EXPECT_GE(boxRect.left, button.right + 4) << "box " << boxRect.left << ", button " << button.right;
        else EXPECT_LE(boxRect.right, button.left - 4) << "box " << boxRect.right << ", button " << button.left;
        Photograph(dialog, row.photo);
        Click(dialog, IDCANCEL);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
}

// A new profile gets the default commands, and they are in its file after
// the first exit.
TEST_F(VoiceDialogsE2e, FreshProfileKeepsTheDefaultCommands) {
    Script("600000\t38\t1\tnever\n");
    const std::wstring ini = user_ + L"tq.ini";
    DeleteFileW(ini.c_str());
    Start();
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(30000, &code));
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(L"<absent>", settings_test::ReadValue(ini, L"SP_RECO", (L"SP_RECO" + std::to_wstring(i) + L".PHRASE").c_str()))
            << "default " << i;
    EXPECT_EQ(L"<absent>", settings_test::ReadValue(ini, L"SP_RECO", L"SP_RECO5.PHRASE"));
}

// The opening notice about a Vosk library voice commands cannot use is said
// once in a run, and a run again after an in-process restart (a profile
// switch while a virtual pad is connected): that run is a start of its own.
TEST_F(VoiceDialogsE2e, TheLibraryNoticeIsSaidAgainAfterAnInProcessRestart) {
    Script("600000\t38\t1\tnever\n");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring models = std::wstring(temp) + L"tqvoskmodels_restart_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring model = models + L"\\vosk-model-small-en-us-0.15";
    CreateDirectoryW(models.c_str(), nullptr);
    CreateDirectoryW(model.c_str(), nullptr);
    std::ofstream((model + L"\\final.mdl").c_str()) << "model";
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", models.c_str());
    // No library where an administrator places it, and none to download.
    wchar_t common[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
    DeleteFileW((std::wstring(common) + L"\\Tavimo\\x64\\libvosk.dll").c_str());
    // Unelevated and elevated alike (where the model counts as none).
    for (const wchar_t* elevated : {L"0", L"1"}) {
        SCOPED_TRACE(elevated[0] == L'1' ? "elevated" : "unelevated");
        SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", elevated);
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nINPUT_METHOD=512\n[SP_RECO]\nSP_RECO=1\nVOSK=2\n"
                                                   L"INPUT_TYPE=-3\nSP_RECO1.PHRASE=Copy\nSP_RECO1.KEY=2,67\n");
        Start();
        const DWORD pid = pid_;
        auto openAndAnswerTheNotice = [&](const char* when) {
            SCOPED_TRACE(when);
            HWND dialog = OpenList();
            ASSERT_NE(dialog, nullptr);
            HWND notice = nullptr;
            EXPECT_TRUE(e2e::WaitUntil(
                [&] {
                    for (HWND found : e2e::DialogBoxes(pid, L"Tavimo"))
                        if (e2e::ChildTexts(found).find(L"libvosk.dll") != std::wstring::npos) notice = found;
                    return notice != nullptr;
                },
                10000))
                << "the notice as the list opens";
            if (notice) {
                PostMessageW(notice, WM_COMMAND, IDOK, 0);
                ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(notice); }, 10000));
            }
            Click(dialog, IDCANCEL);
            ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
        };
        openAndAnswerTheNotice("the first run");
        const HWND before = main_;
        PostMessageW(main_, RegisterWindowMessageW(L"TavimoTestRestart"), 0, 0);
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                HWND now = e2e::FindTopWindow(L"Tavimo", pid, true);
                if (now && now != before) main_ = now;
                return main_ != before;
            },
            60000))
            << "the program restarted in its process";
        openAndAnswerTheNotice("the run after the restart");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    DeleteFileW((model + L"\\final.mdl").c_str());
    RemoveDirectoryW(model.c_str());
    RemoveDirectoryW(models.c_str());
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
    SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", nullptr);
}

// A new profile's default commands are worded in the interface's language
// until they are first used: the list, opened for the first time, shows them
// in the words of the recogniser's language, here Spanish (whose speakers say
// "click" for the primary button), though the interface is English.
TEST_F(VoiceDialogsE2e, TheFirstOpeningShowsTheDefaultPhrasesOfTheRecognisersLanguage) {
    Script("600000\t38\t1\tnever\n");
    for (const wchar_t* token : {L"TQTest", L"AAFrench"})
        SetText(HKEY_LOCAL_MACHINE, std::wstring(kRecognizers) + L"\\Tokens\\" + token + L"\\Attributes", L"Language",
                L"C0A");
    DeleteFileW((user_ + L"tq.ini").c_str());   // the default settings: voice commands off
    Start();
    HWND dialog = OpenList();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> texts = Texts(GetDlgItem(dialog, 1115));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::string>{"Arrastrar", "Clic", "Clic derecho", "Doble clic"}), texts);
    Click(dialog, IDCANCEL);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
}

}  // namespace
