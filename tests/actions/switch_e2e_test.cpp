// A Bluetooth switch on the main bar of the real program: a copy of tq.exe
// with a logging module beside it in place of tqble.dll, and a WMI locator
// stand-in that reports the Bluetooth LE enumerator (or none).
#include "support/e2e.h"
#include "support/uia_registration.h"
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
        Write(L"SETTINGS", L"PAUSE_WHEN", L"0");
        Write(L"SETTINGS", L"AUTO_HIDE", L"0");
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
        Sleep(300);
        DeleteFileW((folder_ + L"\\tq.exe").c_str());
        DeleteFileW((folder_ + L"\\tqble.dll").c_str());
        DeleteFileW(log_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    void Write(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
        WritePrivateProfileStringW(section, key, value, ini_.c_str());
    }
    // Starts the copy and finds the switch's button on its bar.
    HWND StartWithButton() {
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
    std::vector<std::string> Lines() { return e2e::ReadLines(log_); }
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
    PostMessageW(shortcuts, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(shortcuts, 1125)));
    HWND editor = WaitDialog(tq_.Id(), L"Custom - Tavimo");
    ASSERT_NE(editor, nullptr);
    HWND general = FindPage(editor, 1154);
    ASSERT_NE(general, nullptr);
    TypeText(general, 1133, L"Lamp");
    HWND types = GetDlgItem(general, 1154);
    int switchItem = -1;
    for (int i = 0; i < static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0)); ++i)
        if (SendMessageW(types, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 0x40000) switchItem = i;
    ASSERT_GE(switchItem, 0) << "no switch type offered";
    wchar_t text[128] = L"";
    SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(switchItem), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(0, wcsncmp(text, L"SwitchBot Bot", 13)) << text;
    SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(switchItem), 0);
    SendMessageW(general, WM_COMMAND, MAKEWPARAM(1154, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));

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
