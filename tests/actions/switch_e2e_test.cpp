// A Bluetooth switch on the main bar of the real program: a copy of tq.exe
// with a logging module beside it in place of tqble.dll, and a WMI locator
// stand-in that reports the Bluetooth LE enumerator (or none).
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <prsht.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

const wchar_t kLocatorKey[] = L"Software\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
constexpr int kFirstShortcutButton = 1010;

// The locator stand-in takes the place of the system's for the test's life.
class LocatorStandIn {
public:
    LocatorStandIn() {
        DWORD size = sizeof(saved_);
        hadValue_ = RegGetValueW(HKEY_LOCAL_MACHINE, kLocatorKey, nullptr, RRF_RT_REG_SZ, nullptr, saved_, &size) == 0;
        Set(e2e::BinPath(L"tqwmistandin.dll").c_str());
    }
    ~LocatorStandIn() {
        if (hadValue_) Set(saved_);
        else RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kLocatorKey, nullptr);
    }

private:
    static void Set(const wchar_t* dll) {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocatorKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return;
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll), DWORD((wcslen(dll) + 1) * 2));
        RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 10);
        RegCloseKey(key);
    }
    wchar_t saved_[MAX_PATH] = L"";
    bool hadValue_ = false;
};

struct ButtonSearch {
    HWND button = nullptr;
    static BOOL CALLBACK Visit(HWND child, LPARAM param) {
        if (GetDlgCtrlID(child) == kFirstShortcutButton) {
            reinterpret_cast<ButtonSearch*>(param)->button = child;
            return FALSE;
        }
        return TRUE;
    }
};

// The checksum zlib computes, bit by bit.
uint32_t Crc32(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (; *text; ++text) {
        crc ^= static_cast<uint8_t>(*text);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

HWND WaitDialog(DWORD pid, const wchar_t* caption) {
    HWND dialog = nullptr;
    e2e::WaitUntil([&] {
        std::vector<HWND> found = e2e::DialogBoxes(pid, caption);
        dialog = found.empty() ? nullptr : found[0];
        return dialog && IsWindowVisible(dialog);
    }, 20000);
    return dialog;
}

struct PageSearch {
    int controlId;
    HWND page;
    static BOOL CALLBACK Visit(HWND child, LPARAM data) {
        auto* search = reinterpret_cast<PageSearch*>(data);
        if (e2e::WindowClass(child) == L"#32770" && GetDlgItem(child, search->controlId)) {
            search->page = child;
            return FALSE;
        }
        return TRUE;
    }
};
HWND FindPage(HWND sheet, int controlId) {
    PageSearch search = {controlId, nullptr};
    e2e::WaitUntil([&] {
        EnumChildWindows(sheet, PageSearch::Visit, reinterpret_cast<LPARAM>(&search));
        return search.page != nullptr;
    }, 10000);
    return search.page;
}

void TypeText(HWND page, int id, const wchar_t* text) {
    SendMessageW(GetDlgItem(page, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

class SwitchE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        wchar_t temp[MAX_PATH], appData[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
        folder_ = std::wstring(temp) + L"tq_switch_e2e";
        SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tq.exe").c_str(), (folder_ + L"\\tq.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqble_logger.dll").c_str(), (folder_ + L"\\tqble.dll").c_str(), FALSE));
        log_ = folder_ + L"\\ble.log";
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"TQ_BLE_LOG", log_.c_str());
        SetEnvironmentVariableW(L"TQ_BLE_WORD", L"c800");
        SetEnvironmentVariableW(L"TQ_BLE_BLOCK_MS", nullptr);
        SetEnvironmentVariableW(L"TQ_BLE_SCAN", nullptr);
        SetEnvironmentVariableW(L"TQ_BLE_REPLIES", nullptr);
        SetEnvironmentVariableW(L"TQ_WMI_BTHLE", L"1");
        // The shortcut: an encrypted Bot (word 0xC800) at a1:b2:c3:d4:e5:f6,
        // on the main bar's first place, with the check value of "1234".
        std::wstring user = std::wstring(appData) + L"\\Tavimo";
        SHCreateDirectoryExW(nullptr, user.c_str(), nullptr);
        ini_ = user + L"\\tq.ini";
        HANDLE file = CreateFileW(ini_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const BYTE bom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, bom, 2, &written, nullptr);
        CloseHandle(file);
        const wchar_t* key = L"8519680,0,41394,3285509622,51200";
        Write(L"SETTINGS", L"INPUT_LIST", L"-1");
        Write(L"SHORTCUTS", L"CUSTOM1.NAME", L"Bot");
        Write(L"SHORTCUTS", L"CUSTOM1.KEY", key);
        Write(L"SHORTCUTS", L"KEY1", key);
        Write(L"SHORTCUTS", L"KEY1.CUSTOM", L"1");
        Write(L"SWITCHBOT", L"a1:b2:c3:d4:e5:f6", L"2615402659");
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        DeleteFileW(ini_.c_str());
        // The program file can go once the killed process has let go of it.
        e2e::WaitUntil([&] {
            return DeleteFileW((folder_ + L"\\tq.exe").c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        }, 10000);
        DeleteFileW((folder_ + L"\\tqble.dll").c_str());
        DeleteFileW(log_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    void Write(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
        WritePrivateProfileStringW(section, key, value, ini_.c_str());
    }
    // Starts the copy and finds the switch's button on its bar.
    HWND StartWithButton() {
        // The copy of an earlier test must be gone: a second start beside it ends at once.
        e2e::WaitUntil([] { return e2e::CountProcessesNamed(L"tq.exe") == 0; }, 30000);
        if (!tq_.Start(folder_ + L"\\tq.exe", L"")) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 30000);
        if (!window) return nullptr;
        ButtonSearch search;
        e2e::WaitUntil([&] {
            EnumChildWindows(window, ButtonSearch::Visit, reinterpret_cast<LPARAM>(&search));
            return search.button != nullptr;
        }, 10000);
        return search.button;
    }
    // The editor of a new shortcut with that name, opened from the Shortcuts
    // page, with the switch type chosen: its General page, or null.
    HWND OpenSwitchEditor(HWND shortcuts, const wchar_t* name, HWND* editor) {
        PostMessageW(shortcuts, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(shortcuts, 1125)));
        *editor = WaitDialog(tq_.Id(), L"Custom - Tavimo");
        HWND general = *editor ? FindPage(*editor, 1154) : nullptr;
        if (!general) return nullptr;
        TypeText(general, 1133, name);
        HWND types = GetDlgItem(general, 1154);
        const int item = SwitchTypeItem(types);
        if (item < 0) return nullptr;
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        SendMessageW(general, WM_COMMAND, MAKEWPARAM(1154, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        return general;
    }
    static int SwitchTypeItem(HWND types) {
        for (int i = 0; i < static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0)); ++i)
            if (SendMessageW(types, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 0x40000) return i;
        return -1;
    }
    std::wstring Stored(const wchar_t* key) {
        wchar_t value[64] = L"";
        GetPrivateProfileStringW(L"SWITCHBOT", key, L"-", value, 64, ini_.c_str());
        return value;
    }
    std::vector<std::string> Lines() { return e2e::ReadLines(log_); }
    int CountLogged(const std::string& line) {
        int count = 0;
        for (const std::string& l : Lines()) count += l == line;
        return count;
    }
    bool Logged(const std::string& line) {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }

    std::wstring folder_, log_, ini_;
    e2e::Process tq_;
    UiaStandInRegistration automation_;
    LocatorStandIn locator_;
};

// The editor's switch group: a new shortcut of the switch type lists the
// device a scan reports, shows the password row for a protected Bot, tests
// with the typed password's checksum, and OK stores the device in the slot
// and the checksum in [SWITCHBOT].
TEST_F(SwitchE2e, EditorListsTheDeviceTestsItAndOkStoresSlotAndChecksum) {
    SetEnvironmentVariableW(L"TQ_BLE_SCAN", L"112233445566");
    ASSERT_TRUE(tq_.Start(folder_ + L"\\tq.exe", L"/SETTINGS 9"));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 30000);
    ASSERT_NE(main, nullptr);
    HWND sheet = WaitDialog(tq_.Id(), L"Settings - Tavimo");
    ASSERT_NE(sheet, nullptr);
    HWND shortcuts = FindPage(sheet, 1115);
    ASSERT_NE(shortcuts, nullptr);
    HWND editor = nullptr;
    HWND general = OpenSwitchEditor(shortcuts, L"Lamp", &editor);
    ASSERT_NE(general, nullptr) << "no editor, or no switch type offered";
    HWND types = GetDlgItem(general, 1154);
    wchar_t text[128] = L"";
    SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(SwitchTypeItem(types)), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(0, wcsncmp(text, L"SwitchBot Bot", 13)) << text;

    // The poll fills the list and selects the device; a protected Bot shows
    // the password row.
    HWND devices = GetDlgItem(general, 1234), password = GetDlgItem(general, 1239);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(devices, CB_GETCURSEL, 0, 0) >= 0; }, 20000)) << "list not filled";
    SendMessageW(devices, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(L"11:22:33:44:55:66", text);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(password) && IsWindowEnabled(password); }, 5000));
    HWND ok = GetDlgItem(editor, IDOK);
    EXPECT_FALSE(IsWindowEnabled(ok)) << "a protected Bot needs four password characters";

    // Only letters and digits stay; four of them allow OK.
    TypeText(general, 1239, L"");
    for (wchar_t c : std::wstring(L"12a!")) SendMessageW(password, WM_CHAR, c, 1);
    EXPECT_EQ(L"12a", e2e::WindowText(password));
    DWORD caret = 0;
    SendMessageW(password, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    EXPECT_EQ(3u, caret);
    EXPECT_FALSE(IsWindowEnabled(ok));
    TypeText(general, 1239, L"5678");
    EXPECT_TRUE(IsWindowEnabled(ok));

    // Test presses the Bot with the typed password's checksum.
    const std::string check = std::to_string(Crc32("5678"));
    HWND test = GetDlgItem(general, 1113);
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(test) && IsWindowEnabled(test); }, 5000));
    PostMessageW(general, WM_COMMAND, MAKEWPARAM(1113, BN_CLICKED), reinterpret_cast<LPARAM>(test));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Logged("set 112233445566 c8000100 " + check); }, 15000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(test) != FALSE; }, 15000));
    EXPECT_TRUE(e2e::ErrorBoxes(tq_.Id()).empty());

    std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((shots + L"\\switch_group_light.png").c_str(), editor));
    PostMessageW(editor, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 15000));
    wchar_t stored[64] = L"";
    GetPrivateProfileStringW(L"SWITCHBOT", L"11:22:33:44:55:66", L"-", stored, 64, ini_.c_str());
    EXPECT_EQ(std::wstring(check.begin(), check.end()), stored);
    GetPrivateProfileStringW(L"SWITCHBOT", L"a1:b2:c3:d4:e5:f6", L"-", stored, 64, ini_.c_str());
    EXPECT_STREQ(L"2615402659", stored) << "another device's checksum stays";

    // The slot reaches the file at exit: the switch kind (the custom bit is
    // not stored), the address's top 16 and low 32 bits, the device word.
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(30000, &code));
    wchar_t key[64] = L"";
    GetPrivateProfileStringW(L"SHORTCUTS", L"CUSTOM2.NAME", L"", stored, 64, ini_.c_str());
    EXPECT_STREQ(L"Lamp", stored);
    GetPrivateProfileStringW(L"SHORTCUTS", L"CUSTOM2.KEY", L"", key, 64, ini_.c_str());
    EXPECT_STREQ(L"8388608,0,4386,860116326,51200", key);
}

// What the program's error box says for a code: the system's text, or its own
// words when the system has none.
std::wstring ErrorText(DWORD code) {
    const std::wstring text = e2e::SystemMessage(code);
    return text.empty() ? L"Unexpected error: " + std::to_wstring(code) + L"." : text;
}

// Test with each failing status the device answers: one box with its error,
// the editor stays. A plain Bot that answers "password needed" (7) becomes a
// protected Bot, shows the password row and is tested again at once; the same
// answer from a protected Bot is refused access.
TEST_F(SwitchE2e, EditorTestTellsEachFailedStatusAndRetriesABotThatNeedsAPassword) {
    SetEnvironmentVariableW(L"TQ_BLE_SCAN", L"112233445566");
    SetEnvironmentVariableW(L"TQ_BLE_WORD", L"4800");
    SetEnvironmentVariableW(L"TQ_BLE_REPLIES", L"0000,0600,0900,0300,0700,0700");
    ASSERT_TRUE(tq_.Start(folder_ + L"\\tq.exe", L"/SETTINGS 9"));
    HWND sheet = WaitDialog(tq_.Id(), L"Settings - Tavimo");
    ASSERT_NE(sheet, nullptr);
    HWND shortcuts = FindPage(sheet, 1115);
    ASSERT_NE(shortcuts, nullptr);
    HWND editor = nullptr;
    HWND general = OpenSwitchEditor(shortcuts, L"Lamp", &editor);
    ASSERT_NE(general, nullptr);
    HWND devices = GetDlgItem(general, 1234), password = GetDlgItem(general, 1239), test = GetDlgItem(general, 1113);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(devices, CB_GETCURSEL, 0, 0) >= 0; }, 20000)) << "list not filled";
    EXPECT_FALSE(IsWindowVisible(password)) << "a plain Bot has no password row";

    const std::string plainPush = "set 112233445566 48000100 0";
    const struct { const char* status; DWORD error; } rows[] = {
        {"0", 321 /* device unreachable */}, {"6", 639 /* insufficient power */}, {"9", 0x80090033}, {"3", ERROR_ACCESS_DENIED}};
    int pushes = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("status ") + row.status);
        ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(test) != FALSE; }, 15000));
        PostMessageW(general, WM_COMMAND, MAKEWPARAM(1113, BN_CLICKED), reinterpret_cast<LPARAM>(test));
        ++pushes;
        ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 15000)) << "no box";
        EXPECT_EQ(pushes, CountLogged(plainPush));
        std::vector<HWND> boxes = e2e::ErrorBoxes(tq_.Id());
        ASSERT_EQ(1u, boxes.size());
        const std::wstring texts = e2e::ChildTexts(boxes[0]);
        EXPECT_NE(std::wstring::npos, texts.find(ErrorText(row.error))) << testing::PrintToString(texts);
        PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq_.Id()).empty(); }, 10000));
        EXPECT_TRUE(IsWindow(editor)) << "the editor stays";
    }

    // Status 7: tested again as a protected Bot (with no stored check value),
    // which answers 7 again: access denied.
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(test) != FALSE; }, 15000));
    PostMessageW(general, WM_COMMAND, MAKEWPARAM(1113, BN_CLICKED), reinterpret_cast<LPARAM>(test));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 30000)) << "no box";
    std::vector<std::string> sent;
    for (const std::string& line : Lines())
        if (line.compare(0, 4, "set ") == 0) sent.push_back(line);
    ASSERT_EQ(6u, sent.size());
    EXPECT_EQ(plainPush, sent[4]);
    EXPECT_EQ("set 112233445566 c8000100 0", sent[5]);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq_.Id());
    ASSERT_EQ(1u, boxes.size()) << "one box: the first answer 7 is no error";
    const std::wstring texts = e2e::ChildTexts(boxes[0]);
    EXPECT_NE(std::wstring::npos, texts.find(ErrorText(ERROR_ACCESS_DENIED))) << testing::PrintToString(texts);
    const LRESULT index = SendMessageW(devices, CB_GETCURSEL, 0, 0);
    EXPECT_EQ(0xC8u, static_cast<uint32_t>(SendMessageW(devices, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)) >> 24);
    EXPECT_TRUE(IsWindowVisible(password) && IsWindowEnabled(password)) << "the password row is shown";
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq_.Id()).empty(); }, 10000));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, IDOK))) << "a protected Bot needs its password now";
}

// The switch group in the dark look and in a right-to-left layout, each
// photographed. OK keeps the stored check value of a protected Bot while the
// edit shows "****", and deletes the one of a device without a password; in a
// right-to-left layout the list shows the address between direction marks and
// the key is the bare address.
class SwitchLookE2e : public SwitchE2e, public testing::WithParamInterface<bool> {
protected:
    static constexpr const wchar_t* kVersionKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    static constexpr const wchar_t* kThemeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    bool RightToLeft() const { return GetParam(); }
    void SetUp() override {
        SwitchE2e::SetUp();
        // The test build: its layout can be turned right-to-left.
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tq_hooked.exe").c_str(), (folder_ + L"\\tq.exe").c_str(), FALSE));
        if (RightToLeft()) return;
        // The dark look needs Windows 10 1809 or later and a dark app preference.
        const DWORD light = 0;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kVersionKey, L"ReleaseId", REG_SZ, L"2009", 10);
        RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    }
    void TearDown() override {
        SwitchE2e::TearDown();
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kVersionKey, L"ReleaseId");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme");
    }
    void Photograph(HWND window, const wchar_t* name) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(window)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring file = folder + L"\\" + name + (RightToLeft() ? L"_rtl.png" : L"_dark.png");
        EXPECT_TRUE(e2e::SaveScreenshot(file.c_str(), window));
        if (RightToLeft()) return;
        // The dark client colour, in the sheet's margin.
        POINT point = {4, 4};
        ClientToScreen(window, &point);
        HDC screen = GetDC(nullptr);
        EXPECT_EQ(0x191919u, GetPixel(screen, point.x, point.y));
        ReleaseDC(nullptr, screen);
    }
    std::wstring Shown(const wchar_t* address) {
        return RightToLeft() ? std::wstring(L"\u200E") + address + L"\u200F" : address;
    }
};

TEST_P(SwitchLookE2e, OkKeepsAStoredPasswordAndForgetsTheOneOfADeviceWithout) {
    SetEnvironmentVariableW(L"TQ_BLE_SCAN", L"112233445566=c800,aabbccddeeff=4800");
    Write(L"SWITCHBOT", L"11:22:33:44:55:66", L"2615402659");
    Write(L"SWITCHBOT", L"aa:bb:cc:dd:ee:ff", L"1234567");
    ASSERT_TRUE(tq_.Start(folder_ + L"\\tq.exe", L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 30000);
    ASSERT_NE(main, nullptr);
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    PostMessageW(main, setting, TEST_SETTING_RTL_LAYOUT, RightToLeft());
    PostMessageW(main, setting, TEST_SETTING_SHOW_SETTINGS, 9);
    HWND sheet = WaitDialog(tq_.Id(), L"Settings - Tavimo");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(RightToLeft(), (GetWindowLongW(sheet, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0);
    HWND shortcuts = FindPage(sheet, 1115);
    ASSERT_NE(shortcuts, nullptr);

    // The protected Bot, listed first, shows "****" for its stored password.
    HWND editor = nullptr;
    HWND general = OpenSwitchEditor(shortcuts, L"Lamp", &editor);
    ASSERT_NE(general, nullptr);
    HWND devices = GetDlgItem(general, 1234), password = GetDlgItem(general, 1239);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(devices, CB_GETCOUNT, 0, 0) == 2; }, 20000)) << "list not filled";
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(password) != FALSE; }, 5000));
    wchar_t text[32] = L"";
    SendMessageW(devices, CB_GETLBTEXT, static_cast<WPARAM>(SendMessageW(devices, CB_GETCURSEL, 0, 0)),
                 reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Shown(L"11:22:33:44:55:66"), text);
    EXPECT_EQ(L"****", e2e::WindowText(password));
    HWND ok = GetDlgItem(editor, IDOK);
    EXPECT_TRUE(IsWindowEnabled(ok));
    Photograph(editor, L"switch_group_password");
    PostMessageW(editor, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 15000));
    EXPECT_EQ(L"2615402659", Stored(L"11:22:33:44:55:66")) << "\"****\" keeps the stored value";

    // The plain Bot: no password row, and OK forgets the value its address had.
    general = OpenSwitchEditor(shortcuts, L"Fan", &editor);
    ASSERT_NE(general, nullptr);
    devices = GetDlgItem(general, 1234);
    password = GetDlgItem(general, 1239);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(devices, CB_GETCOUNT, 0, 0) == 2; }, 20000)) << "list not filled";
    int plain = -1;
    for (int i = 0; i < 2; ++i) {
        SendMessageW(devices, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        if (Shown(L"aa:bb:cc:dd:ee:ff") == text) plain = i;
    }
    ASSERT_GE(plain, 0);
    SendMessageW(devices, CB_SETCURSEL, static_cast<WPARAM>(plain), 0);
    SendMessageW(general, WM_COMMAND, MAKEWPARAM(1234, CBN_SELCHANGE), reinterpret_cast<LPARAM>(devices));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(password); }, 5000));
    ok = GetDlgItem(editor, IDOK);
    EXPECT_TRUE(IsWindowEnabled(ok));
    Photograph(editor, L"switch_group");
    PostMessageW(editor, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(editor); }, 15000));
    EXPECT_EQ(L"-", Stored(L"aa:bb:cc:dd:ee:ff")) << "the key of a device without a password is deleted";
    EXPECT_EQ(L"2615402659", Stored(L"11:22:33:44:55:66"));
    wchar_t keys[512] = L"";
    const DWORD length = GetPrivateProfileSectionW(L"SWITCHBOT", keys, 512, ini_.c_str());
    const std::wstring section(keys, length);
    EXPECT_EQ(std::wstring::npos, section.find_first_of(L"\u200E\u200F")) << "no direction marks in a key";
}

std::string LayoutName(const testing::TestParamInfo<bool>& rtl) { return rtl.param ? "RightToLeft" : "Dark"; }
INSTANTIATE_TEST_SUITE_P(Looks, SwitchLookE2e, testing::Values(false, true), LayoutName);

TEST_F(SwitchE2e, ButtonIsPolledEnabledAndSendsItsDevicesWordWithTheStoredCheck) {
    HWND button = StartWithButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Logged("state a1b2c3d4e5f6 0 0"); }, 15000)) << "no first poll";
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(button) != FALSE; }, 5000));
    PostMessageW(button, BM_CLICK, 0, 0);
    // A Bot presses with 0x100 on its word; an encrypted one with its check value.
    EXPECT_TRUE(e2e::WaitUntil([&] { return Logged("set a1b2c3d4e5f6 c8000100 2615402659"); }, 15000));
}

TEST_F(SwitchE2e, WithoutBluetoothLeTheButtonIsDisabledAfterTheFirstPoll) {
    SetEnvironmentVariableW(L"TQ_WMI_BTHLE", L"0");
    HWND button = StartWithButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(button); }, 15000));
    Sleep(1000);
    EXPECT_FALSE(IsWindowEnabled(button));
    for (const std::string& line : Lines()) EXPECT_NE(line.substr(0, 3), "set") << line;
}

TEST_F(SwitchE2e, ExitWhileACommandBlocksEndsCleanly) {
    SetEnvironmentVariableW(L"TQ_BLE_BLOCK_MS", L"15000");
    HWND button = StartWithButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(button) != FALSE; }, 15000));
    PostMessageW(button, BM_CLICK, 0, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Logged("set a1b2c3d4e5f6 c8000100 2615402659"); }, 15000));
    HWND window = e2e::FindTopWindow(L"Tavimo", tq_.Id(), true);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(tq_.WaitExit(40000, &code)) << "the program did not end while the command blocked";
    EXPECT_EQ(code, 0u);
}

}  // namespace
