// A Bluetooth switch on the main bar of the real program: a copy of tq.exe
// with a logging module beside it in place of tqble.dll, and a WMI locator
// stand-in that reports the Bluetooth LE enumerator (or none).
#include "support/e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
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
