// The Controller and Keyboard pages of the real program driven from outside:
// the action lists, what reaches the settings mirror at once, the command,
// key and output dialogs of a button, the vJoy device and Titan One rows
// (vJoy stand-in where the program looks for vJoy, a Titan One module window
// made here), the key-to-controller map with its row menu, the Click page's
// mapping switch releasing a held mouse button, and pictures in both looks.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/titan_one_window.h"
#include "support/uia_registration.h"
#include "support/vjoy_installed.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::Xdotool;

using settings_test::ReadBytes;
using settings_test::ReadValue;

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}
// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

// List-view requests whose records live in tq's process.
class Remote {
public:
    explicit Remote(DWORD pid) {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) base_ = static_cast<char*>(VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
    }
    ~Remote() {
        if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    bool Ok() const { return base_ != nullptr; }
    int FindRow(HWND list, int key) {
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = key;
        Write(&find, sizeof(find));
        return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(base_)));
    }
    void SelectRow(HWND list, int row) {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = 0;
        Write(&item, sizeof(item));
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(base_));
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        Write(&item, sizeof(item));
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(base_));
    }
    // The row's bounds on the screen.
    RECT RowRect(HWND list, int row) {
        RECT r = {};
        r.left = LVIR_BOUNDS;
        Write(&r, sizeof(r));
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(base_));
        SIZE_T done = 0;
        ReadProcessMemory(process_, base_, &r, sizeof(r), &done);
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    std::wstring RowText(HWND list, int row, int column) {
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(base_ + 1024);
        item.cchTextMax = 512;
        Write(&item, sizeof(item));
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(base_));
        wchar_t text[512] = {};
        SIZE_T done = 0;
        ReadProcessMemory(process_, base_ + 1024, text, sizeof(text) - sizeof(wchar_t), &done);
        return text;
    }

private:
    void Write(const void* data, size_t size) {
        SIZE_T done = 0;
        WriteProcessMemory(process_, base_, data, size, &done);
    }
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

void Photograph(HWND window, const wchar_t* name) {
    HWND root = GetAncestor(window, GA_ROOT);
    SetWindowPos(root, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(e2e::WaitScreenSettled(root)) << "the picture keeps changing";
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), root));
}

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

class ControllerPageE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        DeleteFileW(mirror_.c_str());
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        titanOne_.Stop();
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
        vjoy_.reset();
        SetEnvironmentVariableW(L"TQ_VJOY_STATUS", nullptr);
    }
    void InstallVJoy(const wchar_t* status) {
        vjoy_.emplace();
        ASSERT_TRUE(vjoy_->Ok());
        SetEnvironmentVariableW(L"TQ_VJOY_STATUS", status);
    }
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), arguments));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 60000);
        ASSERT_NE(main_, nullptr);
        sheet_ = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet_, nullptr);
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
    HWND Page(int controlId) {
        PageSearch search = {controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        return search.page;
    }
    HWND OpenPage(int page, int controlId) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, page);
        return Page(controlId);
    }
    static std::vector<LRESULT> ItemData(HWND dialog, int id) {
        HWND combo = GetDlgItem(dialog, id);
        std::vector<LRESULT> data;
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) data.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        return data;
    }
    static LRESULT Selected(HWND dialog, int id) {
        HWND combo = GetDlgItem(dialog, id);
        LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        return index < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    }
    // CB_SETCURSEL and CBN_SELCHANGE; posted when the choice opens a modal dialog.
    static bool Choose(HWND dialog, int id, LPARAM data, bool post = false) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            if (post)
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            else
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    static void Check(HWND dialog, int id, bool on) {
        SendDlgItemMessageW(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static bool Closes(HWND dialog, int button) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }
    static bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
    // The program's message box whose texts hold the text (other boxes are left alone).
    HWND WaitBox(const std::wstring& text, std::wstring* seen) {
        HWND box = nullptr;
        e2e::WaitUntil(
            [&] {
                for (HWND candidate : e2e::ErrorBoxes(tq_.Id())) {
                    std::wstring texts = e2e::ChildTexts(candidate);
                    if (seen) *seen += texts + L"|";
                    if (IsWindowVisible(candidate) && texts.find(text) != std::wstring::npos) box = candidate;
                }
                return box != nullptr;
            },
            10000, 200);
        return box;
    }
    int BoxesWith(const std::wstring& text) {
        int count = 0;
        for (HWND candidate : e2e::ErrorBoxes(tq_.Id()))
            if (e2e::ChildTexts(candidate).find(text) != std::wstring::npos) ++count;
        return count;
    }
    std::wstring Types() { return ReadValue(mirror_, L"SETTINGS", L"JOY_INPUT_TYPE"); }

    // Without it the program's late box about UI Automation takes the keys
    // the tests type into its menus and boxes.
    UiaStandInRegistration automation_;
    std::wstring user_, mirror_;
    std::optional<VJoyInstalled> vjoy_;
    e2e::Process tq_;
    HWND main_ = nullptr, sheet_ = nullptr;
    FakeTitanOne titanOne_;
};

TEST_F(ControllerPageE2e, ListsHatsAndTriggerWithoutBackEnds) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_METHOD=2\n", L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ItemData(page, 1134), (std::vector<LRESULT>{254, 0, 1, 2, 3, 7, 6, 8, 9, 5, 250, 255, 208, 240}));
    EXPECT_EQ(ItemData(page, 1225), (std::vector<LRESULT>{255, 192, 240}));
    EXPECT_TRUE(Visible(page, 1168)) << "button 10";
    EXPECT_FALSE(Visible(page, 1181)) << "no controller: no button 11";
    EXPECT_TRUE(Visible(page, 1228));
    EXPECT_FALSE(Visible(page, 1223));
    EXPECT_FALSE(Visible(page, 1224));

    // "Move pointer" belongs to the hat as a whole.
    ASSERT_TRUE(Choose(page, 1225, 192));
    for (int id : {1225, 1226, 1227, 1228}) EXPECT_EQ(Selected(page, id), 192) << id;
    ASSERT_TRUE(Choose(page, 1227, 255));
    for (int id : {1225, 1226, 1227, 1228}) EXPECT_EQ(Selected(page, id), 255) << id;

    Check(page, 1108, true);
    ASSERT_TRUE(Choose(page, 1134, 3));
    std::wstring expected = L"3";
    for (int i = 0; i < 31; ++i) expected += L",-2";
    for (int i = 0; i < 4; ++i) expected += L",-1";
    EXPECT_TRUE(e2e::WaitUntil([&] { return Types() == expected; }, 10000)) << Types();
    const std::wstring method = ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD");
    EXPECT_EQ(_wtoi(method.c_str()) & 4, 4) << "INPUT_METHOD " << std::string(method.begin(), method.end());

    // The Keyboard page without any controller back-end hides its map.
    HWND keyboard = OpenPage(8, 1109);
    ASSERT_NE(keyboard, nullptr);
    for (int id : {1110, 1115, 1126, 1127}) EXPECT_FALSE(Visible(keyboard, id)) << id;
}

TEST_F(ControllerPageE2e, CommandAndKeyDialogsOfAButton) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_METHOD=4\n", L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr);
    // The controller is the only trigger: turning it off is refused.
    Check(page, 1108, false);
    EXPECT_EQ(IsDlgButtonChecked(page, 1108), BST_CHECKED);

    ASSERT_TRUE(Choose(page, 1134, 208, true));
    HWND dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Selected(dialog, 1134), 304);
    Photograph(dialog, L"controller_command_dialog");
    EXPECT_NE(e2e::ChildTexts(dialog).find(L"Settings of Tavimo"), std::wstring::npos);
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.KEY") == L"65536,69"; }, 10000))
        << ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.KEY");
    EXPECT_EQ(Types().substr(0, 3), L"-5,");
    EXPECT_EQ(Selected(page, 1134), 251);

    // The same command again changes nothing.
    std::string before = ReadBytes(mirror_);
    ASSERT_TRUE(Choose(page, 1134, 208, true));
    dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Closes(dialog, IDOK));
    SendMessageW(page, WM_NULL, 0, 0);
    EXPECT_EQ(ReadBytes(mirror_), before);
    EXPECT_EQ(Selected(page, 1134), 251);

    // After another type, the same command makes it a command again.
    ASSERT_TRUE(Choose(page, 1134, 0));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Types().substr(0, 2) == L"0,"; }, 10000)) << Types();
    ASSERT_TRUE(Choose(page, 1134, 208, true));
    dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Types().substr(0, 3) == L"-5,"; }, 10000)) << Types();
    EXPECT_EQ(Selected(page, 1134), 251);

    // A cancelled key dialog selects the previous entry again.
    ASSERT_TRUE(Choose(page, 1134, 240, true));
    dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr);
    Photograph(dialog, L"controller_key_dialog");
    ASSERT_TRUE(Closes(dialog, IDCANCEL));
    SendMessageW(page, WM_NULL, 0, 0);
    EXPECT_EQ(Selected(page, 1134), 251);
}

TEST_F(ControllerPageE2e, VJoyDeviceAndOutput) {
    ASSERT_NO_FATAL_FAILURE(InstallVJoy(L"1233333333333333"));   // device 1 free, device 2 busy
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ItemData(page, 1134).back(), 224);
    EXPECT_TRUE(Visible(page, 1223));
    EXPECT_EQ(ItemData(page, 1223), (std::vector<LRESULT>{0, 1, 2}));
    EXPECT_EQ(Selected(page, 1223), 0);
    Photograph(page, L"controller_page_vjoy");

    // Only vJoy: the type is a static text; button 1 stored as the output.
    ASSERT_TRUE(Choose(page, 1134, 224, true));
    HWND dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Visible(dialog, 1130));
    EXPECT_FALSE(Visible(dialog, 1154));
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, 1130, text, 64);
    EXPECT_STREQ(text, L"vJoy");
    Photograph(dialog, L"controller_output_dialog");
    HWND row = GetDlgItem(dialog, 1166);
    int count = static_cast<int>(SendMessageW(row, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(row, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 256) {
            SendMessageW(row, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1166, CBN_SELCHANGE), reinterpret_cast<LPARAM>(row));
        }
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.VJOY") == L"256"; }, 10000))
        << ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.VJOY");
    EXPECT_EQ(Types().substr(0, 3), L"-4,");
    EXPECT_EQ(Selected(page, 1134), 252);

    // With vJoy installed the Click page offers its mouse-button mapping,
    // off: the switch shown and enabled, the list shown but disabled.
    HWND click = OpenPage(6, 1116);
    ASSERT_NE(click, nullptr);
    EXPECT_TRUE(Visible(click, 1110));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(click, 1110)));
    EXPECT_EQ(IsDlgButtonChecked(click, 1110), BST_UNCHECKED);
    EXPECT_TRUE(Visible(click, 1116));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(click, 1116)));
    page = OpenPage(2, 1225);
    ASSERT_NE(page, nullptr);

    // A busy device: one error box, and the choice is written all the same,
    // into a settings file made anew with the UTF-16 mark.
    std::wstring ini = user_ + L"tq.ini";
    ASSERT_TRUE(DeleteFileW(ini.c_str()));
    ASSERT_TRUE(Choose(page, 1223, 2, true));
    wchar_t* system = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   4319, 0, reinterpret_cast<wchar_t*>(&system), 0, nullptr);
    std::wstring systemText = system ? system : L"";
    if (system) LocalFree(system);
    while (!systemText.empty() && (systemText.back() == L'\n' || systemText.back() == L'\r')) systemText.pop_back();
    // Without a system text for 4319 the box names the code.
    std::wstring wanted = systemText.empty() ? L"4319" : systemText;
    std::wstring seen;
    HWND box = WaitBox(wanted, &seen);
    ASSERT_NE(box, nullptr) << std::string(seen.begin(), seen.end());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(ini, L"SETTINGS", L"VJOY_DEVICE") == L"2"; }, 10000));
    std::string bytes = ReadBytes(ini);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    EXPECT_EQ(BoxesWith(wanted), 0);

    // The same device again: no box and no write.
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(Choose(page, 1223, 2, true));
    Sleep(300);   // a box would come at once; none may come
    EXPECT_EQ(BoxesWith(wanted), 0);
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(ini), bytes);
}

TEST_F(ControllerPageE2e, TitanOneRowAndKeyboardMap) {
    titanOne_.Start();
    // The right click on a row below comes where the pointer rests now,
    // before the program starts: the row is brought under it. Wine hands a
    // move made here to the program late, at times first as a move back to
    // the old place, and a button pressed meanwhile lands there.
    const POINT pointer = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
    SetCursorPos(pointer.x, pointer.y);
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Visible(page, 1224));
    Photograph(page, L"controller_page");
    EXPECT_EQ(ItemData(page, 1224), (std::vector<LRESULT>{0, 5, 1, 3, 2, 4}));
    ASSERT_TRUE(Choose(page, 1224, 3));
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(user_ + L"tq.ini", L"SETTINGS", L"T1_OUTPUT") == L"3"; }, 10000));

    HWND keyboard = OpenPage(8, 1109);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(Visible(keyboard, 1110));
    EXPECT_TRUE(Visible(keyboard, 1115));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(keyboard, 1115)));
    Check(keyboard, 1110, true);
    HWND list = GetDlgItem(keyboard, 1115);
    EXPECT_TRUE(IsWindowEnabled(list));
    Photograph(keyboard, L"keyboard_page");
    Remote remote(tq_.Id());
    ASSERT_TRUE(remote.Ok());

    // A, B and C mapped to button 1 of the Titan One module through the key dialog.
    for (int key : {'A', 'B', 'C'}) {
        int row = remote.FindRow(list, key);
        ASSERT_GE(row, 0) << key;
        EXPECT_EQ(remote.RowText(list, row, 1), L"(None)");
        remote.SelectRow(list, row);
        ASSERT_TRUE(IsWindowEnabled(GetDlgItem(keyboard, 1126)));
        PostMessageW(keyboard, WM_COMMAND, MAKEWPARAM(1126, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(keyboard, 1126)));
        HWND dialog = WaitDialog(L"Keyboard - Tavimo");
        ASSERT_NE(dialog, nullptr);
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog, 1130, text, 64);
        EXPECT_STREQ(text, L"Titan One");
        if (key == 'A') Photograph(dialog, L"key_output_dialog");
        HWND element = GetDlgItem(dialog, 1166);
        int count = static_cast<int>(SendMessageW(element, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(element, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 256) {
                SendMessageW(element, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1166, CBN_SELCHANGE), reinterpret_cast<LPARAM>(element));
            }
        ASSERT_TRUE(Closes(dialog, IDOK));
        SendMessageW(keyboard, WM_NULL, 0, 0);
        EXPECT_NE(remote.RowText(list, row, 1), L"(None)") << key;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(keyboard, 1127)));
    }

    // Deleting the middle one through its row menu (a right click on the
    // row, Delete chosen by its access key), answered Yes from outside.
    int middle = remote.FindRow(list, 'B');
    remote.SelectRow(list, middle);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(middle), FALSE);
    RECT bounds = remote.RowRect(list, middle), frame;
    GetWindowRect(sheet_, &frame);
    SetWindowPos(sheet_, HWND_TOPMOST, frame.left + pointer.x - (bounds.left + 30),
                 frame.top + pointer.y - (bounds.top + bounds.bottom) / 2, 0, 0, SWP_NOSIZE);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            POINT at = {};
            GetCursorPos(&at);
            bounds = remote.RowRect(list, middle);
            return PtInRect(&bounds, at) && WindowFromPoint(at) == list;
        },
        10000))
        << "the row lies under the pointer";
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, click, sizeof(INPUT));
    HWND menu = e2e::WaitTopWindow(L"#32768", tq_.Id(), true, 10000);
    ASSERT_NE(menu, nullptr) << "the row menu opens";
    INPUT key[2] = {};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    key[0].ki.wVk = key[1].ki.wVk = 'D';
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, key, sizeof(INPUT));
    std::wstring seen;
    HWND box = WaitBox(L"delete this key mapping", &seen);
    ASSERT_NE(box, nullptr) << std::string(seen.begin(), seen.end());
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    SendMessageW(keyboard, WM_NULL, 0, 0);
    EXPECT_EQ(remote.RowText(list, middle, 1), L"(None)");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(keyboard, 1127)));

    // The drag key's row reads "Drag" and is neither edited nor deleted.
    Check(keyboard, 1109, true);
    int drag = remote.FindRow(list, VK_NUMPAD5);
    ASSERT_GE(drag, 0);
    EXPECT_EQ(remote.RowText(list, drag, 1), L"Drag");
    remote.SelectRow(list, drag);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(keyboard, 1126)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(keyboard, 1127)));

    // A clean exit writes the map with the entries closed up.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 0;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    std::wstring ini = user_ + L"tq.ini";
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY"), L"1");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY1.KEY"), L"65");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY1.VJOY"), L"256,T");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY2.KEY"), L"67");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY3.KEY"), L"<absent>");
}

// The vJoy stand-in's button calls of the program ("1 1": button 1 down).
std::vector<std::string> ButtonCalls(const std::wstring& log) {
    std::vector<std::string> calls;
    for (const std::string& line : e2e::ReadLines(log)) {
        size_t at = line.find("SetBtn ");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 7);   // "value device button"
        size_t first = rest.find(' '), last = rest.rfind(' ');
        if (first == std::string::npos || last == first) continue;
        calls.push_back(rest.substr(0, first) + " " + rest.substr(last + 1));
    }
    return calls;
}

// With PAUSE_WHEN=7 a physical left button mapped to vJoy button 1 is held
// down; turning the Click page's mapping off releases the button at once.
TEST_F(ControllerPageE2e, ClickMappingOffReleasesAHeldButton) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_click_map_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    ASSERT_NO_FATAL_FAILURE(InstallVJoy(L"1111111111111111"));
    // The button goes down over the page's heading, where a click does
    // nothing. The pointer stays where it is put now, before the program
    // starts, and the sheet is brought under it: a move the program did not
    // make is a hand on the mouse to it, which pauses it (and a paused program
    // maps no button), and Wine hands such a move to it late, at times twice,
    // so no wait after a move could tell that the last report of it came.
    const POINT pointer = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
    SetCursorPos(pointer.x, pointer.y);
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"PAUSE_WHEN=7\n[VK_JOY]\nVK_JOY=0\nCLICK_JOY=1\n"
                                                        L"VK_JOY1.KEY=1\nVK_JOY1.VJOY=256\n",
                                  L"/SETTINGS 6"));
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    HWND page = Page(1116);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(page, 1110), BST_CHECKED);
    RECT frame, heading;
    GetWindowRect(sheet_, &frame);
    GetWindowRect(GetDlgItem(page, 1103), &heading);
    SetWindowPos(sheet_, HWND_TOPMOST, frame.left + pointer.x - (heading.left + heading.right) / 2,
                 frame.top + pointer.y - (heading.top + heading.bottom) / 2, 0, 0, SWP_NOSIZE);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            POINT at = {};
            GetCursorPos(&at);
            GetWindowRect(GetDlgItem(page, 1103), &heading);
            HWND under = WindowFromPoint(at);
            return PtInRect(&heading, at) && (under == page || under == GetDlgItem(page, 1103));
        },
        10000))
        << "the heading lies under the pointer";
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    const LRESULT pause = SendMessageW(main_, setting, TEST_SETTING_READ, TEST_READ_PAUSE_FLAGS);
    ASSERT_TRUE(Xdotool(L"mousedown 1"));
    bool pressed = e2e::WaitUntil([&] { return ButtonCalls(log) == std::vector<std::string>{"1 1"}; }, 10000);
    if (!pressed) Xdotool(L"mouseup 1");
    ASSERT_TRUE(pressed) << "the held left button pressed vJoy button 1 (pause flags at the press: " << pause << ")";
    Check(page, 1110, false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return ButtonCalls(log) == std::vector<std::string>{"1 1", "0 1"}; }, 5000))
        << "released while the physical button is still down";
    ASSERT_TRUE(Xdotool(L"mouseup 1"));
    Sleep(300);   // a release press would come at once; none may come
    EXPECT_EQ(ButtonCalls(log), (std::vector<std::string>{"1 1", "0 1"}));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 0;
    EXPECT_TRUE(tq_.WaitExit(15000, &code));
    DeleteFileW(log.c_str());
}

// Closing the Keyboard page with the map on but only mouse-button entries
// left turns the map off: the next save writes VK_JOY=0.
TEST_F(ControllerPageE2e, MapWithoutKeyboardEntriesTurnsOff) {
    titanOne_.Start();
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"[VK_JOY]\nVK_JOY=1\nCLICK_JOY=0\nVK_JOY1.KEY=65\n"
                                                        L"VK_JOY1.VJOY=256,T\nVK_JOY2.KEY=1\nVK_JOY2.VJOY=257,T\n",
                                  L"/SETTINGS 8"));
    HWND keyboard = Page(1109);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(keyboard, 1110), BST_CHECKED);
    HWND list = GetDlgItem(keyboard, 1115);
    Remote remote(tq_.Id());
    ASSERT_TRUE(remote.Ok());
    int row = remote.FindRow(list, 'A');
    ASSERT_GE(row, 0);
    remote.SelectRow(list, row);
    PostMessageW(keyboard, WM_COMMAND, MAKEWPARAM(1127, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(keyboard, 1127)));
    std::wstring seen;
    HWND box = WaitBox(L"delete this key mapping", &seen);
    ASSERT_NE(box, nullptr) << std::string(seen.begin(), seen.end());
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    SendMessageW(keyboard, WM_NULL, 0, 0);
    EXPECT_EQ(remote.RowText(list, row, 1), L"(None)");
    // The sheet closes (its pages go), then the program.
    PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(keyboard); }, 10000));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 0;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    std::wstring ini = user_ + L"tq.ini";
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY"), L"0");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY1.KEY"), L"1");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY1.VJOY"), L"257,T");
    EXPECT_EQ(ReadValue(ini, L"VK_JOY", L"VK_JOY2.KEY"), L"<absent>");
}

// The dark look's colour on screen at a point of the window's client area,
// once the window is drawn.
bool DrawnDark(HWND window, POINT client) {
    return e2e::WaitUntil(
        [&] {
            POINT at = client;
            ClientToScreen(window, &at);
            HDC screen = GetDC(nullptr);
            COLORREF color = GetPixel(screen, at.x, at.y);
            ReleaseDC(nullptr, screen);
            return color == 0x191919;
        },
        10000);
}

// The dark look for the life of the object: the system prefers dark apps
// (a Windows 10 release that has the preference); the system's look again
// afterwards whatever fails.
class DarkLook {
public:
    DarkLook() {
        HKEY key = nullptr;
        DWORD zero = 0;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kTheme, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0) return;
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
        RegCloseKey(key);
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVersion, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &version_, nullptr) != 0)
            return;
        RegSetValueExW(version_, L"ReleaseId", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"2009"), 5 * sizeof(wchar_t));
        ok_ = true;
    }
    ~DarkLook() {
        if (version_) {
            RegDeleteValueW(version_, L"ReleaseId");
            RegCloseKey(version_);
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kTheme, 0, KEY_SET_VALUE, &key) == 0) {
            RegDeleteValueW(key, L"AppsUseLightTheme");
            RegCloseKey(key);
        }
    }
    DarkLook(const DarkLook&) = delete;
    DarkLook& operator=(const DarkLook&) = delete;
    bool Ok() const { return ok_; }

private:
    static constexpr const wchar_t* kTheme = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr const wchar_t* kVersion = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    HKEY version_ = nullptr;
    bool ok_ = false;
};

// The pages and the command dialog in the dark look: photographed for a
// person to look at, and their backgrounds dark on screen.
TEST_F(ControllerPageE2e, DarkLookPictures) {
    DarkLook dark;
    ASSERT_TRUE(dark.Ok());
    titanOne_.Start();
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr) << "the Controller page";
    EXPECT_TRUE(DrawnDark(page, POINT{2, 2})) << "the Controller page's background";
    Photograph(page, L"controller_page_dark");
    ASSERT_TRUE(Choose(page, 1134, 208, true));
    HWND dialog = WaitDialog(L"Controller - Tavimo");
    ASSERT_NE(dialog, nullptr) << "the program-command dialog";
    EXPECT_TRUE(DrawnDark(dialog, POINT{4, 4})) << "the dialog's background";
    Photograph(dialog, L"controller_command_dialog_dark");
    EXPECT_TRUE(Closes(dialog, IDCANCEL));
    HWND keyboard = OpenPage(8, 1109);
    ASSERT_NE(keyboard, nullptr) << "the Keyboard page";
    EXPECT_TRUE(DrawnDark(keyboard, POINT{2, 2})) << "the Keyboard page's background";
    Photograph(keyboard, L"keyboard_page_dark");
}

// The etched line above the vJoy and Titan One rows keeps its line in the
// dark look: its statics hold no text, and the text painter filled them.
TEST_F(ControllerPageE2e, TheSeparatorLineShowsInTheDarkLook) {
    DarkLook dark;
    ASSERT_TRUE(dark.Ok());
    titanOne_.Start();   // the Titan One row shows the line
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 2"));
    HWND page = Page(1225);
    ASSERT_NE(page, nullptr) << "the Controller page";
    HWND line = GetDlgItem(page, 1253);
    ASSERT_TRUE(IsWindowVisible(line));
    SetWindowPos(GetAncestor(page, GA_ROOT), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(DrawnDark(page, POINT{2, 2})) << "the page is drawn dark";
    RECT rect = {};
    GetWindowRect(line, &rect);
    std::vector<COLORREF> seen;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            seen.clear();
            HDC screen = GetDC(nullptr);
            for (LONG y = rect.top; y < rect.bottom; ++y)
                for (LONG x = rect.left; x < rect.right; x += 4) seen.push_back(GetPixel(screen, x, y));
            ReleaseDC(nullptr, screen);
            for (COLORREF color : seen)
                if (color != 0x191919) return true;
            return false;
        },
        10000))
        << "the line's " << seen.size() << " pixels are all the background";
    Photograph(page, L"controller_page_separator_dark");
}

}  // namespace
