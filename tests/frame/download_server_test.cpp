// The update check and the speech downloads against a local HTTP server on
// 127.0.0.1 port 80 (python3, started here), in this process, with the test
// signing key, the test pins and the compressed-folder stand-in.
#include "frame/app/downloads_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "voice/speech_install_internal.h"
#include "voice/voice.h"
#include "voice/voice_internal.h"
#include "frame/store/outside_code.h"
#include "download_test_keys.h"
#include "frame/frame_test_files.h"
#include "service/host_link_race.h"
#include "support/e2e.h"
#include "support/table_language.h"
#include "support/own_imports.h"
#include "support/uia_registration.h"
#include "zip_writer.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const wchar_t kZipFolderKey[] = L"Software\\Classes\\CLSID\\{E88DCCE0-B7B3-11D1-A9F0-00AA0060FA31}";

typedef char*(CDECL* UnixNameFn)(const wchar_t*);

std::string UnixPath(const std::wstring& path) {
    auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof(block), &read, nullptr) && read) bytes.append(block, read);
    CloseHandle(file);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)) ? path : L"";
}

void DeleteTreeAt(const std::wstring& folder) {
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

// What the program's temp folder holds ("" when nothing).
std::string TempFolderContent() {
    wchar_t folder[MAX_PATH];
    if (!GetTempFolder(folder, false)) return {};
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return {};
    std::string names;
    do {
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L"..")) continue;
        for (const wchar_t* c = data.cFileName; *c; ++c) names += static_cast<char>(*c);
        names += ' ';
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}
bool TempFolderClean() { return TempFolderContent().empty(); }

std::wstring WithoutLineEnd(std::wstring text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return text;
}

std::wstring ErrorText(DWORD code) {
    std::wstring text = WithoutLineEnd(e2e::SystemMessage(code));
    return text.empty() ? L"Unexpected error: " + std::to_wstring(code) + L"." : text;
}

// Closes every message box of a process (this one by default) as it appears,
// pressing the given button, and keeps their texts.
class BoxWatcher {
public:
    explicit BoxWatcher(int button, DWORD pid = GetCurrentProcessId())
        : button_(button), pid_(pid), thread_([this] { Run(); }) {}
    ~BoxWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    void Run() {
        while (!stop_) {
            for (HWND box : e2e::DialogBoxes(pid_)) {
                // Only message boxes: the settings sheet is a dialog too.
                if (!GetDlgItem(box, 0xFFFF)) continue;
                if (std::find(seen_.begin(), seen_.end(), box) != seen_.end()) continue;
                seen_.push_back(box);
                std::wstring text = e2e::WindowText(GetDlgItem(box, 0xFFFF));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    texts_.push_back(text);
                }
                HWND button = GetDlgItem(box, button_);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button ? button_ : IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(button ? button : GetDlgItem(box, IDOK)));
            }
            Sleep(30);
        }
    }
    int button_;
    DWORD pid_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::wstring> texts_;
    std::vector<HWND> seen_;
    std::thread thread_;
};

DownloadSources g_TestSources = {};

class DownloadServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // One fixed folder: a server left by an aborted run sees its stop
        // file and frees the port.
        root_ = std::wstring(temp) + L"tq_served";
        // The tests empty the program's temp folder: theirs, not the user's.
        privateTemp_ = new testfiles::PrivateTempPath();
        CreateDirectoryW(root_.c_str(), nullptr);
        WriteBytes(root_ + L"\\..stop", "stop");
        Sleep(1000);
        DeleteFileW((root_ + L"\\..stop").c_str());
        DeleteFileW((root_ + L"\\..ready").c_str());
        std::wstring ready = root_ + L"\\..ready";
        // The server runs until the stop file appears.
        stop_ = root_ + L"\\..stop";
        // A Unix program started from Wine gets its arguments as given: the
        // script and the folders go as Unix paths.
        std::wstring python = L"Z:" + Widen(TQ_SYSTEM_PYTHON_PATH);
        for (wchar_t& c : python)
            if (c == L'/') c = L'\\';
        std::wstring command = python + L" " + Widen(TQ_TEST_SOURCE_DIR) + L"/tests/frame/download_server.py " +
                               Widen(UnixPath(root_)) + L" 80 " + Widen(UnixPath(ready)) + L" " +
                               Widen(UnixPath(stop_));
        started_ = e2e::StartUnixProgram(command);
        startError_ = started_ ? 0 : GetLastError();
        listening_ = started_ && e2e::WaitUntil([&] { return Exists(ready); }, 30000, 50);

        RegisterZipFolder();
        g_TestSources = kShippedDownloadSources;
        g_TestSources.manifestAddress = L"http://127.0.0.1/update/manifest";
        g_TestSources.speechHost = L"http://127.0.0.1/download/";
        g_TestSources.archiveHost = L"http://127.0.0.1/web/";
        g_TestSources.voskReleaseHost = L"http://127.0.0.1";
        g_TestSources.voskModelHost = L"http://127.0.0.1";
        memcpy(g_TestSources.updateKey, kTestUpdatePublicKey, 64);
        g_DownloadSources = &g_TestSources;
    }
    // The compressed-folder stand-in, as the shell's own would be registered.
    static void RegisterZipFolder() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kZipFolderKey) + L"\\InprocServer32").c_str(), 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr) == 0) {
            std::wstring dll = e2e::BinPath(L"tqzipfolder.dll");
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                           DWORD((dll.size() + 1) * 2));
            RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 10);
            RegCloseKey(key);
        }
    }
    static void TearDownTestSuite() {
        g_DownloadSources = &kShippedDownloadSources;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kZipFolderKey);
        WriteBytes(stop_, "stop");
        Sleep(600);
        DeleteTreeAt(root_);
        delete privateTemp_;
        privateTemp_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(started_) << "python3 did not start: " << startError_;
        ASSERT_TRUE(listening_) << "the server could not listen on 127.0.0.1:80";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        settings_ = std::wstring(temp) + L"tq_download_settings_" + std::to_wstring(GetCurrentProcessId()) + L".ini";
        DeleteFileW(settings_.c_str());
        wcscpy_s(g_SettingsPath, settings_.c_str());
        window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        g_MainWindow = window_;
        g_QuitFlag = 0;
        ResetEvent(QuitEvent());
    }
    void TearDown() override {
        // A test that failed half-way must not leave its thread to the next.
        if (g_DownloadThread.handle) {
            Quit();
            BoxWatcher closer(IDNO);
            JoinDownloadThread();
        }
        g_MainWindow = nullptr;
        DestroyWindow(window_);
        DeleteFileW(settings_.c_str());
        g_QuitFlag = 0;
        ResetEvent(QuitEvent());
    }
    // The program begins to quit, as its exit sets both.
    static void Quit() {
        g_QuitFlag = 1;
        SetEvent(QuitEvent());
    }
    // Pumps this thread's messages until WM_DOWNLOAD_STATUS arrives; its
    // handler work (the join) is done here too.
    bool WaitStatus(WPARAM* kind, LPARAM* status, DWORD timeoutMs = 60000) {
        ULONGLONG end = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_DOWNLOAD_STATUS) {
                    *kind = message.wParam;
                    *status = message.lParam;
                    JoinDownloadThread();
                    return true;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }
    static void Serve(const std::wstring& path, const std::string& bytes) {
        std::wstring local = root_ + L"\\" + path;
        for (wchar_t& c : local)
            if (c == L'/') c = L'\\';
        WriteBytes(local, bytes);
    }
    static std::wstring ServedPath(const std::wstring& path) {
        std::wstring local = root_ + L"\\" + path;
        for (wchar_t& c : local)
            if (c == L'/') c = L'\\';
        return local;
    }

    static inline std::wstring root_;
    static inline testfiles::PrivateTempPath* privateTemp_ = nullptr;
    static inline std::wstring stop_;
    static inline bool started_ = false;
    static inline bool listening_ = false;
    static inline DWORD startError_ = 0;
    std::wstring settings_;
    HWND window_ = nullptr;
};

// ---- The update check.

std::string StandInInstaller() { return ReadBytes(e2e::BinPath(L"download_installer_standin.exe")); }

std::string UpdatePackage(const std::string& installer = StandInInstaller()) {
    return BuildStoredZip({{"Tavimo/Tavimo_1.exe", installer}, {"Tavimo/readme.txt", "notes"}});
}

// The stand-in installer with the version of this program (1.0.0.0) in its
// version resource: signed with the package, and still able to start and log,
// but not newer. "" when its version is not where it should be.
std::string StandInOfOwnVersion() {
    std::string bytes = StandInInstaller();
    const size_t at = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));   // VS_FIXEDFILEINFO's signature
    if (at == std::string::npos || at + 16 > bytes.size()) return {};
    DWORD* fileVersionLS = reinterpret_cast<DWORD*>(&bytes[at + 12]);
    if (*fileVersionLS != 1) return {};
    *fileVersionLS = 0;
    return bytes;
}

class UpdateCheck : public DownloadServer {
protected:
    void ServeUpdate(const std::string& version, bool sign, bool tamper, const char* route = "",
                     const std::string& installer = StandInInstaller(),
                     const wchar_t* manifestPath = L"update/manifest_en") {
        std::string package = UpdatePackage(installer);
        Serve(L"update/package.zip", package);
        std::wstring signature = sign ? SignFileWithTestKey(ServedPath(L"update/package.zip").c_str()) : L"";
        if (tamper) {
            package[package.size() / 2] ^= 0x5A;
            Serve(L"update/package.zip", package);
        }
        std::string manifest = version + "\r\n" + std::string(signature.begin(), signature.end()) +
                               "\r\nhttp://127.0.0.1/" + route + "update/package.zip\r\n";
        Serve(manifestPath, manifest);
    }
    // Waits until the installer has logged its start, answering this
    // thread's messages meanwhile (the question is owned by its window) but
    // for the status, which stays queued for WaitStatus.
    bool WaitInstallerLog(std::vector<std::string>* log) {
        return e2e::WaitUntil([&] {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, WM_DOWNLOAD_STATUS - 1, PM_REMOVE) ||
                   PeekMessageW(&message, nullptr, WM_DOWNLOAD_STATUS + 1, 0xFFFFFFFF, PM_REMOVE))
                DispatchMessageW(&message);
            return (*log = e2e::ReadLines(InstallerLog())).size() >= 2;
        }, 30000);
    }
    std::wstring InstallerLog() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + L"tq_installer_log_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    }
    void SetUp() override {
        DownloadServer::SetUp();
        DeleteFileW(InstallerLog().c_str());
        SetEnvironmentVariableW(L"TQ_INSTALLER_LOG", InstallerLog().c_str());
        SetEnvironmentVariableW(L"TQ_INSTALLER_EXIT", nullptr);
        SetEnvironmentVariableW(L"TQ_INSTALLER_RELEASE", nullptr);
        // The last installer may still hold its files for a moment.
        wchar_t folder[MAX_PATH];
        if (GetTempFolder(folder, false))
            e2e::WaitUntil([&] {
                DeleteTreeAt(folder);
                return !Exists(folder);
            }, 10000, 200);
    }
};

TEST_F(UpdateCheck, SameVersionIsUpToDateAndStamped) {
    ServeUpdate("1.0.0.0", true, false);
    BoxWatcher boxes(IDOK);
    long long before = static_cast<long long>(time(nullptr));
    ASSERT_TRUE(StartUpdateCheck(window_, true));
    EXPECT_FALSE(StartUpdateCheck(window_, true)) << "a second check while one runs";
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], L"Tavimo is up to date.");
    wchar_t stored[64];
    GetPrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"", stored, 64, settings_.c_str());
    const wchar_t* comma = wcschr(stored, L',');
    ASSERT_NE(comma, nullptr) << stored;
    EXPECT_GE(_wtoi64(comma + 1), before);
    EXPECT_EQ(g_DownloadThread.handle, nullptr);
}

// A Japanese Windows reads the manifest without "_en" and every other one the
// "_en" manifest; the answer comes in the table of the UI language. The test
// command runs this row under English and again under Japanese, where
// TQ_EXPECTED_UI_LANGUAGE makes sure the run really has a Japanese Windows.
TEST_F(UpdateCheck, TheManifestAndTheAnswerFollowTheUiLanguage) {
    const LANGID ui = GetThreadUILanguage();
    if (const char* expected = std::getenv("TQ_EXPECTED_UI_LANGUAGE")) {
        ASSERT_EQ(ui, static_cast<LANGID>(std::strtoul(expected, nullptr, 16)));
    }
    const bool japanese = PRIMARYLANGID(ui) == LANG_JAPANESE;
    const wchar_t* wanted = japanese ? L"update/manifest" : L"update/manifest_en";
    DeleteFileW(ServedPath(japanese ? L"update/manifest_en" : L"update/manifest").c_str());
    ServeUpdate("1.0.0.0", true, false, "", StandInInstaller(), wanted);
    ScopedTableLanguage table(ui);
    wchar_t upToDate[260];
    ASSERT_GT(LoadUiString(499, upToDate, 260), 0);
    if (japanese) {
        EXPECT_STRNE(upToDate, L"Tavimo is up to date.") << "the Japanese table answers";
    }
    BoxWatcher boxes(IDOK);
    ASSERT_TRUE(StartUpdateCheck(window_, true));
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_EQ(status, 0) << "the manifest was found at " << testing::PrintToString(std::wstring(wanted));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], upToDate);
    DeleteFileW(ServedPath(wanted).c_str());
}

TEST_F(UpdateCheck, NewerSignedPackageIsUnpackedAndItsInstallerStarted) {
    ServeUpdate("1.0.0.1", true, false);
    BoxWatcher boxes(IDYES);
    ASSERT_TRUE(StartUpdateCheck(window_, true));
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], L"A new version of Tavimo is available.\nDo you want to update now?");
    std::vector<std::string> log;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(InstallerLog())).size() >= 2; }, 20000));
    EXPECT_NE(log[0].find("Tavimo_1.exe"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("/SILENT"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("\\Tavimo"), std::string::npos) << log[1];
    EXPECT_EQ(log[1].substr(log[1].size() - 7), "\\Tavimo") << log[1];
}

TEST_F(UpdateCheck, TamperedOrUnsignedPackageStartsNothing) {
    struct {
        const char* name;
        bool sign, tamper;
        DWORD error;
    } cases[] = {{"tampered", true, true, static_cast<DWORD>(TRUST_E_BAD_DIGEST)},
                 {"unsigned", false, false, static_cast<DWORD>(TRUST_E_NOSIGNATURE)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServeUpdate("1.0.0.1", c.sign, c.tamper);
        BoxWatcher boxes(IDYES);
        ASSERT_TRUE(StartUpdateCheck(window_, true));
        WPARAM kind = 99;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(static_cast<DWORD>(status), c.error);
        e2e::WaitUntil([&] { return boxes.Texts().size() >= 2; }, 3000);
        auto texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 2u) << "the question, then one error box";
        EXPECT_EQ(WithoutLineEnd(texts[1]), ErrorText(c.error));
        Sleep(500);
        EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
        EXPECT_EQ(TempFolderContent(), "") << "no file left";
    }
}

// A signed package whose installer is no newer than the program, offered
// under a newer version line (the line carries no signature): nothing
// starts, and the box says why in the program's words, never the system's
// text of the code, which speaks of another installed product.
TEST_F(UpdateCheck, AnInstallerNotNewerStartsNothingAndTheBoxSaysWhy) {
    const std::string installer = StandInOfOwnVersion();
    ASSERT_FALSE(installer.empty()) << "no version resource found in the stand-in";
    ServeUpdate("1.0.0.1", true, false, "", installer);
    BoxWatcher boxes(IDYES);
    ASSERT_TRUE(StartUpdateCheck(window_, true));
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    // Refused before the start: an installer that started leaves status 0.
    EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(ERROR_PRODUCT_VERSION));
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2u) << "the question, then one box";
    EXPECT_EQ(texts[1], L"The update package is not newer than this version of Tavimo. Nothing was installed.");
    EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
    EXPECT_EQ(TempFolderContent(), "") << "no file left";
}

// Another program of the user changes the unpacked installer in the temp
// folder: after unpacking, before its check; or after its check, before it is
// started. The changed installer still runs and logs, so a start shows.
namespace swap {
std::string g_Other;
bool g_RenameWorked = false;
std::wstring g_Installer;

void Change(const wchar_t* installer) {
    g_Installer = installer;
    WriteBytes(installer, g_Other);
}
void ReplaceInstaller(const wchar_t* folder) {
    std::wstring f = folder;
    if (f.size() < 7 || f.substr(f.size() - 7) != L"\\Tavimo") return;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((f + L"\\Tavimo_*.exe").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    g_Installer = f + L"\\" + data.cFileName;
    g_RenameWorked = MoveFileExW(g_Installer.c_str(), (g_Installer + L".old").c_str(), 0) != FALSE;
    if (g_RenameWorked) WriteBytes(g_Installer, g_Other);
}
}  // namespace swap

TEST_F(UpdateCheck, ChangedInstallerIsNeverStarted) {
    swap::g_Other = ReadBytes(e2e::BinPath(L"download_installer_standin.exe")) + std::string(512, 'x');
    struct {
        const char* name;
        bool afterCheck;
    } cases[] = {{"changed after unpacking", false}, {"swapped after its check", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(InstallerLog().c_str());
        swap::g_RenameWorked = false;
        swap::g_Installer.clear();
        ServeUpdate("1.0.0.1", true, false);
        if (c.afterCheck)
            g_OutsideLibraryCheckedHook = swap::ReplaceInstaller;
        else
            g_UpdateUnpackedHook = swap::Change;
        BoxWatcher boxes(IDYES);
        bool started = StartUpdateCheck(window_, true);
        WPARAM kind = 99;
        LPARAM status = -1;
        bool arrived = started && WaitStatus(&kind, &status);
        g_OutsideLibraryCheckedHook = nullptr;
        g_UpdateUnpackedHook = nullptr;
        ASSERT_TRUE(arrived);
        EXPECT_FALSE(swap::g_Installer.empty()) << "the hook ran";
        // A held installer cannot be renamed away (on Windows): then the
        // checked one starts, unchanged. Where a system lets it be renamed,
        // nothing starts.
        if (c.afterCheck && !swap::g_RenameWorked) {
            EXPECT_EQ(status, 0);
            std::vector<std::string> log;
            EXPECT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(InstallerLog())).size() >= 2; }, 20000));
            EXPECT_EQ(ReadBytes(swap::g_Installer), ReadBytes(e2e::BinPath(L"download_installer_standin.exe")));
            continue;
        }
        EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(TRUST_E_BAD_DIGEST));
        e2e::WaitUntil([&] { return boxes.Texts().size() >= 2; }, 3000);
        auto texts = boxes.Texts();
        EXPECT_EQ(texts.size(), 2u) << "the question, then one error box";
        if (texts.size() >= 2) {
            EXPECT_EQ(WithoutLineEnd(texts[1]), ErrorText(static_cast<DWORD>(TRUST_E_BAD_DIGEST)));
        }
        Sleep(500);
        EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
        EXPECT_EQ(TempFolderContent(), "") << "no file left";
    }
}

// Elevated or not, the installer starts from a copy of its checked bytes in
// a folder of its own that only SYSTEM and the administrators may change (it
// asks for elevation itself when not elevated): a DLL another program of the
// account adds beside the unpacked installer (whose folder inherits the temp
// folder's rights) is not in the folder the installer starts in, which the
// loader searches first. The denied adding itself needs Windows' access
// lists, which Wine does not keep: the list is tested as it is built.
// Keeps the stand-in installer running, after it has logged its start, until
// released (or the scope ends).
class InstallerHold {
public:
    InstallerHold() {
        const std::wstring name = L"tq_installer_release_" + std::to_wstring(GetCurrentProcessId());
        release_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        SetEnvironmentVariableW(L"TQ_INSTALLER_RELEASE", name.c_str());
    }
    InstallerHold(const InstallerHold&) = delete;
    InstallerHold& operator=(const InstallerHold&) = delete;
    ~InstallerHold() {
        Release();
        if (release_) CloseHandle(release_);
        SetEnvironmentVariableW(L"TQ_INSTALLER_RELEASE", nullptr);
    }
    bool Made() const { return release_ != nullptr; }
    void Release() {
        if (release_) SetEvent(release_);
    }

private:
    HANDLE release_ = nullptr;
};

namespace plant {
void BesideInstaller(const wchar_t* installer) {
    std::wstring folder = installer;
    WriteBytes(folder.substr(0, folder.rfind(L'\\')) + L"\\planted.dll", "planted");
}
}  // namespace plant

// The record of the copy's folder, as the run that made it keeps it (empty
// when there is none).
std::wstring InstallerCopyRecord(bool elevated) {
    wchar_t folder[MAX_PATH] = L"";
    DWORD bytes = sizeof(folder);
    if (RegGetValueW(elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, L"Software\\kelmar-J\\Tavimo",
                     L"UpdateInstallerCopy", RRF_RT_REG_SZ, nullptr, folder, &bytes) != ERROR_SUCCESS)
        return L"";
    return folder;
}

// Whether the record named the copy's own folder when its sub-folder was
// made, before its seal: another program of the account that reads it then
// could open the sub-folder for adding before the seal. (A record of an
// earlier copy that could not be removed yet may still be there.)
namespace unsealed {
bool g_Elevated = false;
bool g_Seen = false;
bool g_Named = false;
void ReadRecord(const wchar_t* folder) {
    const std::wstring own = std::wstring(folder).substr(0, std::wstring(folder).rfind(L'\\'));
    g_Seen = true;
    g_Named = _wcsicmp(InstallerCopyRecord(g_Elevated).c_str(), own.c_str()) == 0;
}
}  // namespace unsealed

TEST_F(UpdateCheck, TheInstallerStartsApartFromADllAddedBesideIt) {
    for (const int elevated : {1, 0}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        struct Override {
            explicit Override(int elevated) { g_ElevatedOverride = elevated; }
            ~Override() {
                g_ElevatedOverride = -1;
                g_UpdateUnpackedHook = nullptr;
                g_InstallerCopyFolderMadeHook = nullptr;
            }
        } override(elevated);
        ServeUpdate("1.0.0.1", true, false);
        g_UpdateUnpackedHook = plant::BesideInstaller;
        unsealed::g_Elevated = elevated != 0;
        unsealed::g_Seen = false;
        unsealed::g_Named = true;
        g_InstallerCopyFolderMadeHook = unsealed::ReadRecord;
        DeleteFileW(InstallerLog().c_str());
        InstallerHold running;
        ASSERT_TRUE(running.Made());
        BoxWatcher boxes(IDYES);
        ASSERT_TRUE(StartUpdateCheck(window_, true));
        std::vector<std::string> log;
        ASSERT_TRUE(WaitInstallerLog(&log));
        const std::wstring folder = Widen(log[1]);
        EXPECT_EQ(folder.substr(folder.size() - 7), L"\\Tavimo") << log[1];
        EXPECT_TRUE(Exists(folder + L"\\Tavimo_1.exe")) << log[1];
        EXPECT_FALSE(Exists(folder + L"\\planted.dll")) << log[1];
        wchar_t temp[MAX_PATH];
        ASSERT_TRUE(GetTempFolder(temp, false));
        EXPECT_NE(_wcsnicmp(folder.c_str(), temp, wcslen(temp)), 0) << "started in the account's temp folder";
        ASSERT_TRUE(unsealed::g_Seen);
        EXPECT_FALSE(unsealed::g_Named) << "the folder was named before its seal";
        EXPECT_EQ(_wcsicmp(InstallerCopyRecord(elevated).c_str(), folder.substr(0, folder.rfind(L'\\')).c_str()), 0)
            << "the sealed copy is not named for the clean-up";
        running.Release();
        WPARAM kind = 99;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(TempFolderContent(), "") << "the download is no longer needed";
        // The installer has ended while the program runs: its copy is gone,
        // or named for the next clean-up where the system still held its
        // file for a moment.
        const std::wstring own = folder.substr(0, folder.rfind(L'\\'));
        EXPECT_TRUE(e2e::WaitUntil([&] { return RemoveUpdateInstallerCopy() && !Exists(own); }, 10000, 100))
            << "the copy stays";
    }
}

// The installer still runs from its copy as the program quits (an installer
// that goes ahead ends the program): the wait for it ends with the quit, the
// copy stays while in use, named for the next start's clean-up, which then
// removes it, and only it: a folder of the same kind of name that another
// program made there stays. Elevated or not: a program that is not elevated
// removes it with the right to delete its entries that the account keeps.
TEST_F(UpdateCheck, ACopyInUseAsTheProgramQuitsIsRemovedByTheNextStart) {
    for (const int elevated : {1, 0}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        struct Override {
            explicit Override(int elevated) { g_ElevatedOverride = elevated; }
            ~Override() { g_ElevatedOverride = -1; }
        } override(elevated);
        InstallerHold running;
        ASSERT_TRUE(running.Made());
        ServeUpdate("1.0.0.1", true, false);
        DeleteFileW(InstallerLog().c_str());
        BoxWatcher boxes(IDYES);
        ASSERT_TRUE(StartUpdateCheck(window_, true));
        std::vector<std::string> log;
        ASSERT_TRUE(WaitInstallerLog(&log));
        const std::wstring folder = Widen(log[1]);
        const std::wstring own = folder.substr(0, folder.rfind(L'\\'));
        Quit();
        WPARAM kind = 99;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status)) << "the wait for the installer outlasted the quit";
        EXPECT_EQ(status, ERROR_OPERATION_ABORTED);
        EXPECT_EQ(boxes.Texts().size(), 1u) << "only the question";
        EXPECT_TRUE(Exists(folder + L"\\Tavimo_1.exe")) << "removed while in use";
        const std::wstring planted =
            own.substr(0, own.size() - 4) + (own.substr(own.size() - 4) == L"BEEF" ? L"F00D" : L"BEEF");
        ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
        WriteBytes(planted + L"\\Tavimo_2.exe", "theirs");
        running.Release();
        EXPECT_TRUE(e2e::WaitUntil([&] { return RemoveUpdateInstallerCopy() && !Exists(own); }, 10000, 100))
            << "the installer copy is removed";
        EXPECT_TRUE(Exists(planted + L"\\Tavimo_2.exe"));
        DeleteTreeAt(planted);
        g_QuitFlag = 0;
        ResetEvent(QuitEvent());
    }
}

// The silent installer ends with its code, and the program, still running,
// learns it: a refusal of the installation folder (its folder checks' code)
// is said in a box of the program's own; an installation, also one that
// needs Windows to restart, shows nothing. The copy goes either way.
TEST_F(UpdateCheck, AnInstallerThatRefusesItsFolderIsToldAndLeavesNoCopy) {
    // The same advice as the installer's own boxes for these codes give.
    const wchar_t* kOthersMayChange =
        L"The update was not installed: the permissions of the installation folder let other users change it.\n"
        L"An administrator can repair this by uninstalling Tavimo, then downloading it and installing it into a "
        L"folder under Program Files.";
    const wchar_t* kCannotBeUsed =
        L"The update was not installed: the installation folder could not be used. It is a link or not a folder, it "
        L"already existed, or Windows refused access to it.\nAn administrator can repair this by downloading Tavimo "
        L"and installing it into another folder, such as one under Program Files.";
    struct {
        const char* name;
        const wchar_t* exitCode;
        const wchar_t* told;   // null: no box
    } cases[] = {{"the earlier installation's folder lets others change it", L"1338", kOthersMayChange},
                 {"a folder above is owned by another account", L"1307", kOthersMayChange},
                 {"others may rename a folder above", L"1336", kOthersMayChange},
                 {"a link on the way to the folder or in its place", L"1921", kCannotBeUsed},
                 {"a file in the folder's place", L"267", kCannotBeUsed},
                 {"a folder Setup did not make holds files", L"145", kCannotBeUsed},
                 {"a folder Setup did not make was there, or was made meanwhile", L"183", kCannotBeUsed},
                 {"the system failed on the folder", L"82", kCannotBeUsed},
                 {"the program did not end: nothing changed", L"2", nullptr},
                 {"installed", L"0", nullptr},
                 {"installed, Windows must restart", L"3010", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Exit {
            explicit Exit(const wchar_t* code) { SetEnvironmentVariableW(L"TQ_INSTALLER_EXIT", code); }
            ~Exit() { SetEnvironmentVariableW(L"TQ_INSTALLER_EXIT", nullptr); }
        } exit(c.exitCode);
        ServeUpdate("1.0.0.1", true, false);
        DeleteFileW(InstallerLog().c_str());
        BoxWatcher boxes(IDYES);
        ASSERT_TRUE(StartUpdateCheck(window_, true));
        WPARAM kind = 99;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(status, 0) << "the installer started";
        const std::vector<std::string> log = e2e::ReadLines(InstallerLog());
        ASSERT_GE(log.size(), 2u) << "the installer ran";
        const std::wstring folder = Widen(log[1]);
        const std::wstring own = folder.substr(0, folder.rfind(L'\\'));
        EXPECT_TRUE(e2e::WaitUntil([&] { return RemoveUpdateInstallerCopy() && !Exists(own); }, 10000, 100))
            << "the copy stays";
        // The box comes before the status.
        const auto texts = boxes.Texts();
        ASSERT_EQ(texts.size(), c.told ? 2u : 1u);
        if (c.told) {
            EXPECT_EQ(texts[1], c.told);
        }
    }
}

// Elevated, the copy's folder and the copy have their sealed list from their
// making: when the folder is there (before the copy is put in it), it was
// made with the list the seal gives, and so was the copy; there is no time
// in which the account's other programs could open either for adding or
// writing. Not elevated, both are made with the list of the private folder
// above, so that the account may add the copy, and sealed after. Wine keeps no list a file is made with (it shows one from the
// Unix mode): the lists are read where the entries are made.
namespace made {
// Each entry made so far, by name, with the list it was made with in SDDL.
std::vector<std::pair<std::wstring, std::wstring>> g_Entries;
std::wstring g_FolderListWhenThere;
std::wstring ListText(PSECURITY_DESCRIPTOR rights) {
    wchar_t* text = nullptr;
    if (!rights || !ConvertSecurityDescriptorToStringSecurityDescriptorW(rights, SDDL_REVISION_1,
                                                                          DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(none)";
    std::wstring list = text;
    LocalFree(text);
    return list;
}
DWORD Make(HANDLE folder, const wchar_t* name, bool isFolder, PSECURITY_DESCRIPTOR rights, DWORD access,
           HANDLE* out) {
    g_Entries.emplace_back(name, ListText(rights));
    return CreateChildItself(folder, name, isFolder, rights, access, out);
}
// The list the folder was made with, as far as it was made by then.
void FolderIsThere(const wchar_t*) {
    g_FolderListWhenThere = L"(not made)";
    for (const auto& entry : g_Entries)
        if (entry.first == L"Tavimo") g_FolderListWhenThere = entry.second;
}
}  // namespace made

TEST_F(UpdateCheck, AnElevatedRunMakesTheCopyAndItsFolderWithTheirSealedList) {
    for (const int elevated : {1, 0}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        struct Override {
            explicit Override(int elevated) { g_ElevatedOverride = elevated; }
            ~Override() {
                g_ElevatedOverride = -1;
                g_InstallerCopyFolderMadeHook = nullptr;
                g_MakeInstallerCopyEntry = CreateChildItself;
            }
        } override(elevated);
        PSECURITY_DESCRIPTOR sealed = nullptr;
        ASSERT_EQ(MakeSealedFolderRights(elevated == 0, &sealed), 0u);
        // Not elevated, each takes the list of the private folder above and
        // is sealed once the copy is made (the seal's own tests).
        const std::wstring expected = elevated ? made::ListText(sealed) : L"(none)";
        LocalFree(sealed);
        made::g_Entries.clear();
        made::g_FolderListWhenThere.clear();
        g_MakeInstallerCopyEntry = made::Make;
        g_InstallerCopyFolderMadeHook = made::FolderIsThere;
        ServeUpdate("1.0.0.1", true, false);
        DeleteFileW(InstallerLog().c_str());
        BoxWatcher boxes(IDYES);
        ASSERT_TRUE(StartUpdateCheck(window_, true));
        WPARAM kind = 99;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(status, 0) << "the installer started";
        EXPECT_EQ(made::g_FolderListWhenThere, expected) << "the folder's list when made";
        ASSERT_EQ(made::g_Entries.size(), 2u) << "the folder and the copy";
        EXPECT_EQ(made::g_Entries[1].first, L"Tavimo_1.exe");
        EXPECT_EQ(made::g_Entries[1].second, expected) << "the copy's list when made";
        const std::vector<std::string> log = e2e::ReadLines(InstallerLog());
        ASSERT_GE(log.size(), 2u) << "the installer ran";
        const std::wstring folder = Widen(log[1]);
        const std::wstring own = folder.substr(0, folder.rfind(L'\\'));
        EXPECT_TRUE(e2e::WaitUntil([&] { return RemoveUpdateInstallerCopy() && !Exists(own); }, 10000, 100))
            << "the copy stays";
    }
}

// Another program of the account adds a DLL to the sealed folder after its
// check, through a handle it opened before the seal (Wine applies no lists:
// the test adds it directly), while the copy is held, before the start: the
// folder is listed again through its held handle, and nothing starts.
namespace sealed {
std::wstring g_Planted;
void BesideCopy(const wchar_t* folder) {
    wchar_t windows[MAX_PATH];
    if (!GetWindowsDirectoryW(windows, MAX_PATH) || !g_Planted.empty()) return;
    const std::wstring temp = std::wstring(windows) + L"\\Temp\\";
    if (_wcsnicmp(folder, temp.c_str(), temp.size()) != 0) return;
    g_Planted = std::wstring(folder) + L"\\version.dll";
    WriteBytes(g_Planted, "planted");
}
}  // namespace sealed

TEST_F(UpdateCheck, AFileAddedBesideTheCopyBeforeItsStartRefusesIt) {
    sealed::g_Planted.clear();
    ServeUpdate("1.0.0.1", true, false);
    g_OutsideLibraryCheckedHook = sealed::BesideCopy;
    BoxWatcher boxes(IDYES);
    const bool started = StartUpdateCheck(window_, true);
    WPARAM kind = 99;
    LPARAM status = -1;
    const bool arrived = started && WaitStatus(&kind, &status);
    g_OutsideLibraryCheckedHook = nullptr;
    ASSERT_TRUE(arrived);
    ASSERT_FALSE(sealed::g_Planted.empty()) << "the copy was never held";
    EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2u) << "the question, then one error box";
    EXPECT_EQ(WithoutLineEnd(texts[1]), ErrorText(static_cast<DWORD>(TRUST_E_BAD_DIGEST)));
    EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
    const std::wstring folder = sealed::g_Planted.substr(0, sealed::g_Planted.rfind(L'\\'));
    EXPECT_FALSE(Exists(folder.substr(0, folder.rfind(L'\\')))) << "the copy stays";
    EXPECT_EQ(TempFolderContent(), "") << "no file left";
}

TEST_F(UpdateCheck, QuittingMidDownloadLeavesNoBoxAndNoFile) {
    // A package big enough to take seconds through the slow route.
    std::string package = BuildStoredZip({{"Tavimo/Tavimo_1.exe", std::string(400 * 1024, 'x')}});
    Serve(L"update/package.zip", package);
    std::wstring signature = SignFileWithTestKey(ServedPath(L"update/package.zip").c_str());
    Serve(L"update/manifest_en", "1.0.0.1\r\n" + std::string(signature.begin(), signature.end()) +
                                     "\r\nhttp://127.0.0.1/slow/update/package.zip\r\n");
    BoxWatcher boxes(IDYES);
    ASSERT_TRUE(StartUpdateCheck(window_, true));
    // The download has begun once its temp file exists. The box is owned by
    // this thread's window: keep answering its messages meanwhile.
    ASSERT_TRUE(e2e::WaitUntil([] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return !TempFolderClean();
    }, 20000))
        << boxes.Texts().size() << " boxes, first: " << (boxes.Texts().empty() ? L"" : boxes.Texts()[0]);
    Sleep(300);
    g_QuitFlag = 1;
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_EQ(status, ERROR_OPERATION_ABORTED);
    Sleep(300);
    EXPECT_EQ(boxes.Texts().size(), 1u) << "only the question";
    EXPECT_EQ(TempFolderContent(), "");
    wchar_t stored[64];
    GetPrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"", stored, 64, settings_.c_str());
    EXPECT_STREQ(stored, L"") << "no stamp while quitting";
}

// The daily check's question, open without an owner, when the program
// begins to exit: it ends as No would, whenever the exit begins, so that the
// download thread ends and the exit is not held; nothing is installed.
TEST_F(UpdateCheck, TheOpenQuestionEndsWhenTheProgramExits) {
    ServeUpdate("1.0.0.1", true, false);
    ASSERT_TRUE(StartUpdateCheck(nullptr, false));
    HWND box = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        for (HWND found : e2e::DialogBoxes(GetCurrentProcessId()))
            if (GetDlgItem(found, 0xFFFF)) box = found;
        return box != nullptr;
    }, 30000)) << "no question";
    EXPECT_EQ(e2e::WindowText(GetDlgItem(box, 0xFFFF)),
              L"A new version of Tavimo is available.\nDo you want to update now?");
    g_QuitFlag = 1;
    WPARAM kind = 99;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status)) << "the question held the download thread";
    EXPECT_EQ(status, ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(g_DownloadThread.handle, nullptr);
    EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
    EXPECT_EQ(TempFolderContent(), "") << "nothing downloaded";
    wchar_t stored[64];
    GetPrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"", stored, 64, settings_.c_str());
    EXPECT_STREQ(stored, L"") << "no stamp while quitting";
}

// ---- Check now in the running program (the test build fetches from the
// same server and trusts the same test key).

struct StartupPageFinder {
    HWND page = nullptr;
    static BOOL CALLBACK Visit(HWND child, LPARAM param) {
        if (GetDlgCtrlID(child) == 1111 && GetDlgItem(GetParent(child), 1108)) {
            reinterpret_cast<StartupPageFinder*>(param)->page = GetParent(child);
            return FALSE;
        }
        return TRUE;
    }
};

class CheckNowButton : public UpdateCheck {
protected:
    void SetUp() override {
        UpdateCheck::SetUp();
        e2e::KillAllNamed(L"tq_hooked.exe");
        ini_ = KnownFolder(CSIDL_APPDATA) + L"\\Tavimo\\tq.ini";
        SHCreateDirectoryExW(nullptr, (KnownFolder(CSIDL_APPDATA) + L"\\Tavimo").c_str(), nullptr);
        DeleteFileW(ini_.c_str());
        // No daily check of its own.
        WritePrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"0", ini_.c_str());
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW(ini_.c_str());
        UpdateCheck::TearDown();
    }
    // Starts the program on its Startup page and presses Check now.
    bool PressCheckNow() {
        if (!tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L"/SETTINGS 11")) return false;
        HWND page = nullptr;
        e2e::WaitUntil([&] {
            for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w && !page;
                 w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid != tq_.Id() || !IsWindowVisible(w)) continue;
                StartupPageFinder finder;
                EnumChildWindows(w, StartupPageFinder::Visit, reinterpret_cast<LPARAM>(&finder));
                page = finder.page;
            }
            return page != nullptr;
        }, 30000);
        if (!page) return false;
        HWND button = GetDlgItem(page, 1111);
        return PostMessageW(page, WM_COMMAND, MAKEWPARAM(1111, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != FALSE;
    }
    std::wstring Stamp() {
        wchar_t stored[64];
        GetPrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"", stored, 64, ini_.c_str());
        return stored;
    }
    std::wstring ini_;
    e2e::Process tq_;
    UiaStandInRegistration automation_;
};

TEST_F(CheckNowButton, SameVersionSaysUpToDateAndStamps) {
    ServeUpdate("1.0.0.0", true, false);
    ASSERT_TRUE(PressCheckNow());
    BoxWatcher tqBoxes(IDOK, tq_.Id());
    ASSERT_TRUE(e2e::WaitUntil([&] { return !tqBoxes.Texts().empty(); }, 60000)) << "no answer to Check now";
    EXPECT_EQ(tqBoxes.Texts()[0], L"Tavimo is up to date.");
    ASSERT_TRUE(e2e::WaitUntil([&] { return Stamp().find(L',') != std::wstring::npos; }, 10000)) << Stamp();
    EXPECT_EQ(Stamp()[0], L'0') << "the check stamps the time and keeps the daily check off";
    Sleep(500);
    EXPECT_EQ(tqBoxes.Texts().size(), 1u);
}

TEST_F(CheckNowButton, NewerVersionYesRunsTheVerifiedInstallerAndATamperedOneNothing) {
    struct {
        const char* name;
        bool tamper;
    } cases[] = {{"signed", false}, {"tampered", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(InstallerLog().c_str());
        ServeUpdate("1.0.0.1", true, c.tamper);
        // The program inherits the log's place from this process.
        ASSERT_TRUE(PressCheckNow());
        BoxWatcher tqBoxes(IDYES, tq_.Id());
        ASSERT_TRUE(e2e::WaitUntil([&] { return !tqBoxes.Texts().empty(); }, 60000));
        EXPECT_EQ(tqBoxes.Texts()[0], L"A new version of Tavimo is available.\nDo you want to update now?");
        if (!c.tamper) {
            std::vector<std::string> log;
            ASSERT_TRUE(e2e::WaitUntil([&] { return (log = e2e::ReadLines(InstallerLog())).size() >= 2; }, 30000));
            EXPECT_NE(log[0].find("Tavimo_1.exe"), std::string::npos) << log[0];
            EXPECT_NE(log[0].find("/SILENT"), std::string::npos) << log[0];
        } else {
            ASSERT_TRUE(e2e::WaitUntil([&] { return tqBoxes.Texts().size() >= 2; }, 30000));
            EXPECT_EQ(WithoutLineEnd(tqBoxes.Texts()[1]), ErrorText(static_cast<DWORD>(TRUST_E_BAD_DIGEST)));
            Sleep(1000);
            EXPECT_FALSE(Exists(InstallerLog())) << "nothing started";
            EXPECT_EQ(tqBoxes.Texts().size(), 2u) << "one error box";
        }
        e2e::KillAllNamed(L"tq_hooked.exe");
        tq_.WaitExit(10000);
    }
}

// ---- Speech components.

class SpeechDownloads : public DownloadServer {
protected:
    void SetUp() override {
        DownloadServer::SetUp();
        library_ = KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo\\x64";
        DeleteTreeAt(library_);
        models_ = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\vosk";
        DeleteTreeAt(models_);
    }
    void TearDown() override {
        DeleteTreeAt(library_);
        DeleteTreeAt(models_);
        DownloadServer::TearDown();
    }
    std::wstring library_;
    std::wstring models_;
};

// The test's MoveFileExW notes every move out of the temp folder.
std::wstring g_TempFolder;
std::vector<std::wstring> g_MovedOutOfTemp;
decltype(&MoveFileExW) g_RealMove = nullptr;
BOOL WINAPI RecordingMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!g_TempFolder.empty() && _wcsnicmp(from, g_TempFolder.c_str(), g_TempFolder.size()) == 0)
        g_MovedOutOfTemp.push_back(from);
    return g_RealMove(from, to, flags);
}

std::string LibraryZip(const std::string& marker) {
    return BuildStoredZip({{"vosk-win64-0.3.45/libvosk.dll", "library " + marker},
                           {"vosk-win64-0.3.45/libgcc_s_seh-1.dll", "runtime"},
                           {"vosk-win64-0.3.45/README.txt", "read me"},
                           {"other/evil.dll", "not this"}});
}

TEST_F(SpeechDownloads, PinnedLibraryLandsAloneAndATamperedOneMovesNothing) {
    const wchar_t* served = L"alphacep/vosk-api/releases/download/v0.3.45/vosk-win64-0.3.45.zip";
    Serve(served, LibraryZip("good"));
    std::string pin = Sha256OfFile(ServedPath(served).c_str());
    memcpy(g_TestSources.voskZipSha256x64, pin.data(), 32);
    {
        // Elevated, the DLLs are copied into the library folder, never moved
        // there: a moved file would keep the temp folder's rights, which the
        // account's programs may change, and the elevated load would refuse
        // it (the rights themselves need Windows).
        struct Elevated {
            Elevated() {
                g_ElevatedOverride = 1;
                wchar_t temp[MAX_PATH];
                if (GetTempFolder(temp, true)) g_TempFolder = temp;
                g_MovedOutOfTemp.clear();
                g_RealMove = reinterpret_cast<decltype(&MoveFileExW)>(
                    PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(&RecordingMove)));
            }
            ~Elevated() {
                PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(g_RealMove));
                g_TempFolder.clear();
                g_ElevatedOverride = -1;
            }
        } elevated;
        ASSERT_TRUE(g_RealMove);
        BoxWatcher boxes(IDOK);
        ASSERT_TRUE(DownloadVoskLibrary(false));
        WPARAM kind = 0;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(kind, 258u);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(g_MovedOutOfTemp.empty()) << "moved, not copied";
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_EQ(ReadBytes(library_ + L"\\libvosk.dll"), "library good");
        EXPECT_TRUE(Exists(library_ + L"\\libgcc_s_seh-1.dll"));
        EXPECT_FALSE(Exists(library_ + L"\\README.txt"));
        EXPECT_FALSE(Exists(library_ + L"\\evil.dll"));
        EXPECT_EQ(TempFolderContent(), "");
        // Only administrators, SYSTEM and this user may change the folder.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL dacl = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoW(library_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor),
                  0u);
        ASSERT_NE(dacl, nullptr);
        BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE], users[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(system);
        CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
        size = sizeof(admins);
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
        size = sizeof(users);
        CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        BYTE userBuffer[256];
        DWORD userSize = 0;
        GetTokenInformation(token, TokenUser, userBuffer, sizeof(userBuffer), &userSize);
        CloseHandle(token);
        PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
        const DWORD writes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD | DELETE |
                             WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
        int usersRead = 0;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            PSID sid = &ace->SidStart;
            bool trusted = EqualSid(sid, system) || EqualSid(sid, admins) || EqualSid(sid, user);
            if (!trusted) {
                EXPECT_EQ(ace->Mask & writes, 0u) << "ACE " << i << " lets others change the library";
                usersRead += EqualSid(sid, users);
            }
        }
        EXPECT_LE(usersRead, 1);
        LocalFree(descriptor);
    }
    DeleteFileW((library_ + L"\\libvosk.dll").c_str());
    DeleteFileW((library_ + L"\\libgcc_s_seh-1.dll").c_str());
    Serve(served, LibraryZip("evil"));
    {
        BoxWatcher boxes(IDOK);
        ASSERT_TRUE(DownloadVoskLibrary(false));
        WPARAM kind = 0;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(status, 323);
        e2e::WaitUntil([&] { return !boxes.Texts().empty(); }, 3000);
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_FALSE(Exists(library_ + L"\\libvosk.dll"));
        EXPECT_EQ(TempFolderContent(), "");
    }
}

bool TrustTheAccount(HANDLE held) { return IsHeldPlaceTrusted(held, true); }

// Lets everybody change the folder (Wine keeps it as the folder's file mode).
bool OpenToEveryone(const std::wstring& folder) {
    return e2e::SetProtectedAccess(folder, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");
}

// Unelevated, a model lands in %LOCALAPPDATA%\vosk; elevated, in the machine's
// folder, the only one an elevated program reads a model from (Wine gives
// every file to the account: the account stands for the administrators).
// Elevated, a model of the same version lying in %LOCALAPPDATA%\vosk, which
// others may change, is passed over for it, though that root comes first.
TEST_F(SpeechDownloads, ModelLandsWhereItsProgramReadsIt) {
    std::wstring name = VoskModelName(GetThreadUILanguage());
    std::string narrow(name.begin(), name.end());
    Serve(L"vosk/models/" + name + L".zip",
          BuildStoredZip({{narrow + "/am/final.mdl", "model"}, {narrow + "/conf/model.conf", "conf"}}));
    wchar_t machine[MAX_PATH];
    ASSERT_TRUE(GetMachineVoskModelFolder(machine));
    const struct {
        const char* what;
        int elevated;
        std::wstring folder;
    } rows[] = {{"unelevated", 0, models_}, {"elevated", 1, machine}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteTreeAt(models_);
        DeleteTreeAt(machine);
        if (row.elevated) {
            WriteBytes(models_ + L"\\" + name + L"\\am\\final.mdl", "theirs");
            ASSERT_TRUE(OpenToEveryone(models_));
        }
        g_ElevatedOverride = row.elevated;
        g_IsVoskFileTrusted = TrustTheAccount;
        {
            BoxWatcher boxes(IDOK);
            EXPECT_TRUE(DownloadVoskModel());
            WPARAM kind = 0;
            LPARAM status = -1;
            EXPECT_TRUE(WaitStatus(&kind, &status));
            EXPECT_EQ(kind, 256u);
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(boxes.Texts().empty());
        }
        EXPECT_EQ(ReadBytes(row.folder + L"\\" + name + L"\\am\\final.mdl"), "model");
        wchar_t found[MAX_PATH] = L"";
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 2);
        EXPECT_EQ(std::wstring(found), row.folder + L"\\" + name);
        g_IsVoskFileTrusted = IsVoskFileTrusted;
        g_ElevatedOverride = -1;
        DeleteTreeAt(machine);
    }
}

TEST_F(SpeechDownloads, BrokenTransfersAndHostileZipsLeaveNothing) {
    std::string model = BuildStoredZip({{"m/final.mdl", "model"}});
    Serve(L"z/model.zip", model);
    Serve(L"z/hostile.zip", BuildStoredZip({{"../escaped.txt", "out"}, {"m/final.mdl", "model"}}));
    CreateDirectoryW(models_.c_str(), nullptr);
    struct {
        const char* name;
        const wchar_t* address;
        DWORD status;
        bool landed;
    } cases[] = {
        {"short body", L"http://127.0.0.1/cut/z/model.zip", ERROR_HANDLE_EOF, false},
        {"404", L"http://127.0.0.1/z/missing.zip", 12152, false},
        {"redirect to #", L"http://127.0.0.1/redirect/z/model.zip", 0, true},
        {"entry outside its folder", L"http://127.0.0.1/z/hostile.zip", ERROR_INVALID_NAME, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteTreeAt(models_ + L"\\m");
        BoxWatcher boxes(IDOK);
        ASSERT_TRUE(StartZipDownload(nullptr, 256, c.address, models_.c_str(), nullptr));
        WPARAM kind = 0;
        LPARAM status = -1;
        ASSERT_TRUE(WaitStatus(&kind, &status));
        EXPECT_EQ(static_cast<DWORD>(status), c.status);
        EXPECT_EQ(Exists(models_ + L"\\m\\final.mdl"), c.landed);
        EXPECT_FALSE(Exists(models_ + L"\\escaped.txt"));
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        EXPECT_FALSE(Exists(std::wstring(temp) + L"escaped.txt"));
        EXPECT_EQ(TempFolderContent(), "");
        if (c.status) {
            e2e::WaitUntil([&] { return !boxes.Texts().empty(); }, 3000);
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
    }
}

// The test's GetTempFileNameW gives the downloads a chosen name, made as the
// system's own would make it.
std::wstring g_ChosenTempName;
decltype(&GetTempFileNameW) g_RealGetTempFileName = nullptr;
UINT WINAPI ChosenTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (g_ChosenTempName.empty()) return g_RealGetTempFileName(path, prefix, unique, out);
    wcscpy_s(out, MAX_PATH, g_ChosenTempName.c_str());
    // Only a call without a number of its own makes the file.
    if (!unique) {
        HANDLE file = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    return unique ? unique : 0xABCD;
}

// The unpack folder lies in the user's temp folder, which the user's other
// programs can write to. An elevated program unpacks only into a folder it
// has just made: a link planted under the unpack folder's name is refused,
// and what it names is neither written, moved nor deleted.
TEST_F(SpeechDownloads, APlantedUnpackFolderIsRefusedAndWhatItNamesStays) {
    g_ElevatedOverride = 1;
    testfiles::TempFolder elsewhere(L"tq_elsewhere");
    WriteBytes(elsewhere.File(L"marker.txt"), "kept");
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    const std::wstring zip = std::wstring(temp) + L"\\ABCD.tmp";
    const std::wstring planted = std::wstring(temp) + L"\\ABCD";
    ASSERT_TRUE(MakeHostLink(elsewhere.Path(), planted));
    const std::string model = BuildStoredZip({{"m/final.mdl", "model"}});
    WriteBytes(zip, model);
    EXPECT_TRUE(FAILED(ExtractZip(zip.c_str(), nullptr)));
    EXPECT_FALSE(Exists(elsewhere.File(L"m")));
    DeleteFileW(zip.c_str());

    // The model download (every entry moves), given the planted name.
    Serve(L"z/model.zip", model);
    CreateDirectoryW(models_.c_str(), nullptr);
    g_RealGetTempFileName = reinterpret_cast<decltype(&GetTempFileNameW)>(
        PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(&ChosenTempFileName)));
    ASSERT_TRUE(g_RealGetTempFileName);
    g_ChosenTempName = zip;
    {
        BoxWatcher boxes(IDOK);
        EXPECT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/model.zip", models_.c_str(), nullptr));
        WPARAM kind = 0;
        LPARAM status = 0;
        EXPECT_TRUE(WaitStatus(&kind, &status));
        EXPECT_NE(status, 0);
    }
    g_ChosenTempName.clear();
    PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(g_RealGetTempFileName));
    EXPECT_EQ(ReadBytes(elsewhere.File(L"marker.txt")), "kept");
    EXPECT_FALSE(Exists(elsewhere.File(L"m")));
    EXPECT_FALSE(Exists(models_ + L"\\marker.txt"));
    EXPECT_FALSE(Exists(models_ + L"\\m"));
    EXPECT_TRUE(RemoveHostLink(planted));
    EXPECT_EQ(TempFolderContent(), "");
    g_ElevatedOverride = -1;
}

// The test's GetTempFileNameW tries, once, what another program of the user
// could do while the download is being named: put the temp folder aside and
// a link to another folder in its place.
std::wstring g_SwapFolder, g_SwapTarget;
bool g_SwapTried = false, g_SwapMoved = false;
UINT WINAPI SwappingTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!g_SwapTried && !g_SwapFolder.empty()) {
        g_SwapTried = true;
        // A rename opens the folder for delete: the system refuses that
        // while the folder is held (Wine checks it at the open only).
        HANDLE folder = CreateFileW(g_SwapFolder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            CloseHandle(folder);
            g_SwapMoved = MoveFileExW(g_SwapFolder.c_str(), (g_SwapFolder + L".aside").c_str(), 0) != FALSE;
            if (g_SwapMoved) MakeHostLink(g_SwapTarget, g_SwapFolder);
        }
    }
    return g_RealGetTempFileName(path, prefix, unique, out);
}

// Elevated, the temp folder is held while a download works in it: it cannot
// be put aside for a link, and the download is made where it was checked.
TEST_F(SpeechDownloads, TheTempFolderIsHeldWhileAnElevatedDownloadWorksInIt) {
    struct Elevated {
        Elevated() { g_ElevatedOverride = 1; }
        ~Elevated() { g_ElevatedOverride = -1; }
    } elevated;
    testfiles::TempFolder elsewhere(L"tq_elsewhere");
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    Serve(L"z/model.zip", BuildStoredZip({{"m/final.mdl", "model"}}));
    CreateDirectoryW(models_.c_str(), nullptr);
    g_SwapFolder = temp;
    g_SwapTarget = elsewhere.Path();
    g_SwapTried = g_SwapMoved = false;
    g_RealGetTempFileName = reinterpret_cast<decltype(&GetTempFileNameW)>(
        PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(&SwappingTempFileName)));
    ASSERT_TRUE(g_RealGetTempFileName);
    LPARAM status = -1;
    {
        BoxWatcher boxes(IDOK);
        EXPECT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/model.zip", models_.c_str(), nullptr));
        WPARAM kind = 0;
        EXPECT_TRUE(WaitStatus(&kind, &status));
    }
    PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(g_RealGetTempFileName));
    g_SwapFolder.clear();
    if (g_SwapMoved) {
        RemoveHostLink(temp);
        MoveFileExW((std::wstring(temp) + L".aside").c_str(), temp, 0);
    }
    EXPECT_TRUE(g_SwapTried);
    EXPECT_FALSE(g_SwapMoved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(models_ + L"\\m\\final.mdl"), "model");
    // Nothing was ever written in the other folder.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(elsewhere.File(L"*").c_str(), &data);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do entries += wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L"..");
        while (FindNextFileW(find, &data));
        FindClose(find);
    }
    EXPECT_EQ(entries, 0);
}

// A temp folder reached another way than its final path (a moved profile
// folder behind a junction, a SUBST or network drive) is the user's own:
// elevated, a zip unpacks there, and the clean-up empties it.
TEST_F(SpeechDownloads, ATempFolderReachedAnotherWayUnpacksAndIsEmptied) {
    testfiles::TempFolder real(L"tq_real_temp");
    testfiles::TempFolder outer(L"tq_outer");
    const std::wstring through = outer.File(L"Temp");
    ASSERT_TRUE(MakeHostLink(real.Path(), through));
    {
        // TMP and TEMP name the folder through the link; put back however the test ends.
        struct Through {
            testfiles::PrivateTempPath saved;
            explicit Through(const std::wstring& path) {
                SetEnvironmentVariableW(L"TMP", path.c_str());
                SetEnvironmentVariableW(L"TEMP", path.c_str());
                g_ElevatedOverride = 1;
            }
            ~Through() { g_ElevatedOverride = -1; }
        } reached(through);
        wchar_t folder[MAX_PATH];
        ASSERT_TRUE(GetTempFolder(folder, true));
        ASSERT_EQ(std::wstring(folder), through + L"\\Tavimo");
        const std::wstring zip = std::wstring(folder) + L"\\ABCD.tmp";
        WriteBytes(zip, BuildStoredZip({{"m/final.mdl", "model"}}));
        EXPECT_EQ(ExtractZip(zip.c_str(), nullptr), S_OK);
        EXPECT_EQ(ReadBytes(real.File(L"Tavimo\\ABCD\\m\\final.mdl")), "model");
        EXPECT_TRUE(DeleteTempFolder());
        EXPECT_FALSE(Exists(real.File(L"Tavimo")));
    }
    EXPECT_TRUE(RemoveHostLink(through));
}

// The test's MoveFileExW answers a folder of the temp folder as the system
// does when the temp folder lies on another volume.
std::wstring g_OtherVolume;
decltype(&MoveFileExW) g_RealMoveFileEx = nullptr;
BOOL WINAPI MoveAcrossVolumes(LPCWSTR from, LPCWSTR to, DWORD flags) {
    DWORD attributes = GetFileAttributesW(from);
    if (!g_OtherVolume.empty() && _wcsnicmp(from, g_OtherVolume.c_str(), g_OtherVolume.size()) == 0 &&
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    return g_RealMoveFileEx(from, to, flags);
}

// A model folder arrives whole whether the temp folder lies on the same
// volume or not, and takes the place of an older one of the same name.
TEST_F(SpeechDownloads, AModelReplacesAnOlderOneFromAnyVolume) {
    // Unelevated: an elevated download always copies, into the machine's folder.
    struct Unelevated {
        Unelevated() { g_ElevatedOverride = 0; }
        ~Unelevated() { g_ElevatedOverride = -1; }
    } unelevated;
    std::wstring name = VoskModelName(GetThreadUILanguage());
    std::string narrow(name.begin(), name.end());
    Serve(L"vosk/models/" + name + L".zip",
          BuildStoredZip({{narrow + "/am/final.mdl", "model"}, {narrow + "/conf/model.conf", "conf"}}));
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    const std::wstring model = models_ + L"\\" + name;
    struct {
        const char* name;
        bool otherVolume;
    } rows[] = {{"same volume", false}, {"temp folder on another volume", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteTreeAt(models_);
        WriteBytes(model + L"\\am\\final.mdl", "older model");
        WriteBytes(model + L"\\stale.txt", "of the older model");
        if (row.otherVolume) {
            g_OtherVolume = temp;
            g_RealMoveFileEx = reinterpret_cast<decltype(&MoveFileExW)>(
                PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(&MoveAcrossVolumes)));
            ASSERT_TRUE(g_RealMoveFileEx);
        }
        BoxWatcher boxes(IDOK);
        EXPECT_TRUE(DownloadVoskModel());
        WPARAM kind = 0;
        LPARAM status = -1;
        EXPECT_TRUE(WaitStatus(&kind, &status));
        if (row.otherVolume) {
            PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(g_RealMoveFileEx));
            g_OtherVolume.clear();
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(model + L"\\am\\final.mdl"), "model");
        EXPECT_EQ(ReadBytes(model + L"\\conf\\model.conf"), "conf");
        EXPECT_FALSE(Exists(model + L"\\stale.txt"));
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((models_ + L"\\*").c_str(), &data);
        int entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do entries += wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0;
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        EXPECT_EQ(entries, 1) << "only the model's folder";
        EXPECT_EQ(TempFolderContent(), "");
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

// Elevated, a model folder copied across volumes is copied with both sides
// held: the folder made in the user's model folder and the unpacked one in
// the user's temp folder. The test's FindFirstFileW tries, once the copy
// lists the inner folder, what another program of the user could do: put
// either folder aside and a link in its place, the new one to another folder
// (the copy would write there) and the unpacked one to a folder of secrets
// (the copy would bring them where the user reads).
std::wstring g_ListedSuffix, g_MadeFolder, g_CopiedFolder, g_MadeTarget, g_CopiedTarget;
bool g_CopySwapTried = false, g_MadeMoved = false, g_CopiedMoved = false;
decltype(&FindFirstFileW) g_RealFindFirstFile = nullptr;

bool SwapForLink(const std::wstring& folder, const std::wstring& target) {
    // A rename opens the folder for delete, which a hold refuses.
    HANDLE handle = CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    // Past the test's own MoveFileExW, which refuses folders of the temp folder.
    if (!g_RealMoveFileEx(folder.c_str(), (folder + L".aside").c_str(), 0)) return false;
    MakeHostLink(target, folder);
    return true;
}

HANDLE WINAPI FindSwappingTheCopiedFolders(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    const size_t length = wcslen(pattern);
    if (!g_CopySwapTried && !g_ListedSuffix.empty() && length > g_ListedSuffix.size() &&
        _wcsicmp(pattern + length - g_ListedSuffix.size(), g_ListedSuffix.c_str()) == 0) {
        g_CopySwapTried = true;
        g_CopiedFolder = std::wstring(pattern, length - 2);
        g_MadeMoved = SwapForLink(g_MadeFolder, g_MadeTarget);
        g_CopiedMoved = SwapForLink(g_CopiedFolder, g_CopiedTarget);
    }
    return g_RealFindFirstFile(pattern, data);
}

TEST_F(SpeechDownloads, AModelCopiedAcrossVolumesIsHeldOnBothSides) {
    struct Elevated {
        Elevated() { g_ElevatedOverride = 1; }
        ~Elevated() { g_ElevatedOverride = -1; }
    } elevated;
    testfiles::TempFolder elsewhere(L"tq_elsewhere");
    testfiles::TempFolder secrets(L"tq_secrets");
    WriteBytes(secrets.File(L"secret.txt"), "secret");
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    Serve(L"z/model.zip", BuildStoredZip({{"m/am/final.mdl", "model"}}));
    DeleteTreeAt(models_);
    CreateDirectoryW(models_.c_str(), nullptr);
    g_ListedSuffix = L"\\m\\am\\*";
    g_MadeFolder = models_ + L"\\~m.part\\am";
    g_MadeTarget = elsewhere.Path();
    g_CopiedTarget = secrets.Path();
    g_CopySwapTried = g_MadeMoved = g_CopiedMoved = false;
    g_OtherVolume = temp;
    g_RealMoveFileEx = reinterpret_cast<decltype(&MoveFileExW)>(
        PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(&MoveAcrossVolumes)));
    g_RealFindFirstFile = reinterpret_cast<decltype(&FindFirstFileW)>(
        PatchOwnImport("FindFirstFileW", reinterpret_cast<void*>(&FindSwappingTheCopiedFolders)));
    ASSERT_TRUE(g_RealMoveFileEx);
    ASSERT_TRUE(g_RealFindFirstFile);
    LPARAM status = -1;
    {
        BoxWatcher boxes(IDOK);
        EXPECT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/model.zip", models_.c_str(), nullptr));
        WPARAM kind = 0;
        EXPECT_TRUE(WaitStatus(&kind, &status));
    }
    PatchOwnImport("FindFirstFileW", reinterpret_cast<void*>(g_RealFindFirstFile));
    PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(g_RealMoveFileEx));
    g_OtherVolume.clear();
    g_ListedSuffix.clear();
    for (auto [moved, folder] : {std::pair{g_MadeMoved, g_MadeFolder}, std::pair{g_CopiedMoved, g_CopiedFolder}}) {
        if (!moved) continue;
        RemoveHostLink(folder);
        MoveFileExW((folder + L".aside").c_str(), folder.c_str(), 0);
    }
    EXPECT_TRUE(g_CopySwapTried);
    EXPECT_FALSE(g_MadeMoved) << "the folder the copy made was put aside";
    EXPECT_FALSE(g_CopiedMoved) << "the folder being copied was put aside";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(models_ + L"\\m\\am\\final.mdl"), "model");
    EXPECT_FALSE(Exists(models_ + L"\\m\\am\\secret.txt"));
    EXPECT_FALSE(Exists(elsewhere.File(L"final.mdl")));
    EXPECT_FALSE(Exists(elsewhere.File(L"secret.txt")));
    EXPECT_EQ(ReadBytes(secrets.File(L"secret.txt")), "secret");
    EXPECT_EQ(TempFolderContent(), "");
}

// Elevated, what a zip brings goes into a held target only administrators
// may change, and only what the unpack made, copied into new files there (a
// moved file keeps the rights of the temp folder, which the account's other
// programs may change). The test's MoveFileExW keeps every move out of the
// temp folder; its FindFirstFileW, as the unpack folder is listed, adds a file
// there as another program of the account could (on Windows the unpack
// folder's own access list refuses it).
std::wstring g_UnpackListing, g_PlantedFile;
decltype(&FindFirstFileW) g_RealFindFirst = nullptr;
HANDLE WINAPI FindPlantingAFile(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!g_UnpackListing.empty() && _wcsicmp(pattern, g_UnpackListing.c_str()) == 0) {
        g_UnpackListing.clear();
        WriteBytes(g_PlantedFile, "planted");
    }
    return g_RealFindFirst(pattern, data);
}

TEST_F(SpeechDownloads, ElevatedOnlyWhatTheUnpackMadeIsCopiedIntoATrustedTarget) {
    struct Elevated {
        Elevated() { g_ElevatedOverride = 1; }
        ~Elevated() { g_ElevatedOverride = -1; }
    } elevated;
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    const std::wstring unpacked = std::wstring(temp) + L"\\ABCD";
    const std::string model = BuildStoredZip({{"m/final.mdl", "model"}});
    Serve(L"z/model.zip", model);
    const struct {
        const char* what;
        bool targetIsLink;   // the target a link to an administrators' folder
        std::wstring planted;   // added to the unpack folder as it is listed
        bool lands;
    } rows[] = {
        {"a plain target", false, L"", true},
        {"a target that is a link", true, L"", false},
        {"a file added beside what was unpacked", false, L"extra.txt", false},
        {"a file added in an unpacked folder", false, L"m\\evil.dll", false},
    };
    g_RealGetTempFileName = reinterpret_cast<decltype(&GetTempFileNameW)>(
        PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(&ChosenTempFileName)));
    g_RealMove = reinterpret_cast<decltype(&MoveFileExW)>(
        PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(&RecordingMove)));
    g_RealFindFirst = reinterpret_cast<decltype(&FindFirstFileW)>(
        PatchOwnImport("FindFirstFileW", reinterpret_cast<void*>(&FindPlantingAFile)));
    ASSERT_TRUE(g_RealGetTempFileName && g_RealMove && g_RealFindFirst);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testfiles::TempFolder protectedFolder(L"tq_protected");
        DeleteTreeAt(models_);
        if (row.targetIsLink)
            ASSERT_TRUE(MakeHostLink(protectedFolder.Path(), models_));
        else
            ASSERT_TRUE(CreateDirectoryW(models_.c_str(), nullptr));
        g_TempFolder = temp;
        g_MovedOutOfTemp.clear();
        g_ChosenTempName = unpacked + L".tmp";
        g_PlantedFile = row.planted.empty() ? L"" : unpacked + L"\\" + row.planted;
        g_UnpackListing = row.planted.empty() ? L"" : g_PlantedFile.substr(0, g_PlantedFile.rfind(L'\\')) + L"\\*";
        LPARAM status = -1;
        {
            BoxWatcher boxes(IDOK);
            EXPECT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/model.zip", models_.c_str(), nullptr));
            WPARAM kind = 0;
            EXPECT_TRUE(WaitStatus(&kind, &status));
        }
        g_ChosenTempName.clear();
        g_TempFolder.clear();
        g_UnpackListing.clear();
        EXPECT_EQ(status == 0, row.lands) << status;
        EXPECT_TRUE(g_MovedOutOfTemp.empty()) << "moved, not copied: " << std::string(g_MovedOutOfTemp[0].begin(), g_MovedOutOfTemp[0].end());
        if (row.lands) {
            EXPECT_EQ(ReadBytes(models_ + L"\\m\\final.mdl"), "model");
        }
        if (!row.planted.empty()) {
            EXPECT_FALSE(Exists(models_ + L"\\" + row.planted));
            EXPECT_FALSE(Exists(models_ + L"\\~m.part\\evil.dll"));
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(protectedFolder.File(L"*").c_str(), &data);
        int entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do entries += wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L"..");
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        EXPECT_EQ(entries, 0) << "the administrators' folder stays empty";
        if (row.targetIsLink) {
            EXPECT_TRUE(RemoveHostLink(models_));
        }
        EXPECT_EQ(TempFolderContent(), "");
    }
    PatchOwnImport("FindFirstFileW", reinterpret_cast<void*>(g_RealFindFirst));
    PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(g_RealMove));
    PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(g_RealGetTempFileName));
}

// The C runtime's calls of its invalid-parameter handler (a buffer too small
// for a formatted text): by default they end the process on Windows.
volatile LONG g_InvalidParameters = 0;
void CountInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    InterlockedIncrement(&g_InvalidParameters);
}

// An entry whose path would not fit in MAX_PATH is refused with
// ERROR_FILENAME_EXCED_RANGE (the download's status), never cut nor left to
// the C runtime's invalid-parameter handler, which ends the process: a file
// entry too long for the unpack folder; a folder entry whose place beside the
// target ("~name.part") would not fit; and one whose copy across volumes
// leaves no room to list it.
TEST_F(SpeechDownloads, EntryPathsPastTheLimitAreRefused) {
    g_InvalidParameters = 0;
    const _invalid_parameter_handler previous = _set_invalid_parameter_handler(CountInvalidParameter);
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp, true));
    // The zip is named ABCD.tmp: it unpacks into ABCD.
    const std::wstring unpacked = std::wstring(temp) + L"\\ABCD";
    const size_t u = unpacked.size();
    ASSERT_LT(u, 100u);
    // A target ten characters longer than the unpack folder, and a short one.
    std::wstring longTarget = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\tq_long_target_";
    longTarget.append(u + 10 > longTarget.size() ? u + 10 - longTarget.size() : 0, L'x');
    ASSERT_EQ(longTarget.size(), u + 10);
    const std::wstring shortTarget = L"C:\\tqlt";
    const struct {
        const char* what;
        std::string entry;
        std::wstring target;
        bool otherVolume;
    } rows[] = {
        {"a file entry", std::string(259 - u, 'f'), models_, false},
        {"a folder beside the target", std::string(256 - longTarget.size(), 'd') + "/final.mdl", longTarget, false},
        {"a folder copied across volumes", std::string(257 - u, 'c') + "/", shortTarget, true},
    };
    g_RealGetTempFileName = reinterpret_cast<decltype(&GetTempFileNameW)>(
        PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(&ChosenTempFileName)));
    ASSERT_TRUE(g_RealGetTempFileName);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Serve(L"z/long.zip", BuildStoredZip({{row.entry, row.entry.back() == '/' ? "" : "data"}}));
        DeleteTreeAt(row.target);
        ASSERT_TRUE(CreateDirectoryW(row.target.c_str(), nullptr));
        if (row.otherVolume) {
            g_OtherVolume = temp;
            g_RealMoveFileEx = reinterpret_cast<decltype(&MoveFileExW)>(
                PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(&MoveAcrossVolumes)));
            ASSERT_TRUE(g_RealMoveFileEx);
        }
        g_ChosenTempName = std::wstring(temp) + L"\\ABCD.tmp";
        LPARAM status = -1;
        {
            BoxWatcher boxes(IDOK);
            EXPECT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/long.zip", row.target.c_str(), nullptr));
            WPARAM kind = 0;
            EXPECT_TRUE(WaitStatus(&kind, &status));
        }
        g_ChosenTempName.clear();
        if (row.otherVolume) {
            PatchOwnImport("MoveFileExW", reinterpret_cast<void*>(g_RealMoveFileEx));
            g_OtherVolume.clear();
        }
        EXPECT_EQ(status, ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(g_InvalidParameters, 0) << "a path reached the C runtime's handler";
        g_InvalidParameters = 0;
        EXPECT_EQ(TempFolderContent(), "");
        DeleteTreeAt(row.target);
    }
    PatchOwnImport("GetTempFileNameW", reinterpret_cast<void*>(g_RealGetTempFileName));
    _set_invalid_parameter_handler(previous);
}

TEST_F(SpeechDownloads, UnsignedInstallerNeverReachesMsiexec) {
    Serve(L"download/fake.msi", std::string(8192, 'm'));
    BoxWatcher boxes(IDOK);
    ASSERT_TRUE(StartMsiDownload(nullptr, 273, L"http://127.0.0.1/download/fake.msi"));
    WPARAM kind = 0;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_EQ(kind, 273u);
    // A trust error (no signature, or no signable form), not an msiexec exit code.
    EXPECT_GE(static_cast<DWORD>(status), 0x800B0000u);
    EXPECT_LE(static_cast<DWORD>(status), 0x800BFFFFu);
    EXPECT_EQ(TempFolderContent(), "");
}

// The test installer the build signed, and the thumbprint of its test root;
// false when either file is missing or cut short.
bool LoadSignedInstaller(std::string* installer, uint8_t root[20]) {
    std::string rootHex = ReadBytes(e2e::BinPath(L"signed_installer_root.txt"));
    *installer = ReadBytes(e2e::BinPath(L"signed_installer.msi"));
    if (rootHex.size() < 40 || installer->empty()) return false;
    for (int i = 0; i < 20; ++i) root[i] = static_cast<uint8_t>(std::stoi(rootHex.substr(i * 2, 2), nullptr, 16));
    return true;
}

// The build signs a test installer under a test root: with that root and
// signer trusted it reaches msiexec (which refuses it as a package) and
// msiexec's exit code comes back; under any other signer name it never runs.
TEST_F(SpeechDownloads, SignedInstallerReachesMsiexecAndItsExitCodeArrives) {
    std::string installer;
    uint8_t roots[1][20] = {};
    ASSERT_TRUE(LoadSignedInstaller(&installer, roots[0])) << "the build signs signed_installer.msi beside the tests";
    DownloadSources sources = g_TestSources;
    sources.msiRootThumbprints = roots;
    sources.msiRootThumbprintCount = 1;
    Serve(L"download/signed.msi", installer);
    struct {
        const wchar_t* signer;
        bool reachesMsiexec;
    } cases[] = {{L"Tavimo Test Signer", true}, {L"Microsoft Corporation", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reachesMsiexec);
        sources.msiSignerName = c.signer;
        g_DownloadSources = &sources;
        BoxWatcher boxes(IDOK);
        ASSERT_TRUE(StartMsiDownload(nullptr, 273, L"http://127.0.0.1/download/signed.msi"));
        WPARAM kind = 0;
        LPARAM status = -1;
        bool arrived = WaitStatus(&kind, &status, 120000);
        g_DownloadSources = &g_TestSources;
        ASSERT_TRUE(arrived);
        EXPECT_EQ(kind, 273u);
        if (c.reachesMsiexec) {
            // msiexec's own answer to a file that is no package (Wine's
            // msiexec answers 1627), never a trust error.
            EXPECT_GT(status, 0);
            EXPECT_LT(status, 0x10000) << status;
        } else {
            EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED));
        }
        // msiexec's answer is the user's to see; a refusal is reported.
        if (c.reachesMsiexec) {
            EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
        }
        EXPECT_EQ(TempFolderContent(), "");
    }
}

namespace swap {
// Puts an unsigned file in the place of the checked installer in the temp
// folder, where the held one can be renamed away.
void ReplaceMsi(const wchar_t* folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((std::wstring(folder) + L"\\*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    g_Installer = std::wstring(folder) + L"\\" + data.cFileName;
    g_RenameWorked = MoveFileExW(g_Installer.c_str(), (g_Installer + L".old").c_str(), 0) != FALSE;
    if (g_RenameWorked) WriteBytes(g_Installer, std::string(8192, 'm'));
}
}  // namespace swap

TEST_F(SpeechDownloads, InstallerSwappedAfterItsCheckNeverReachesMsiexec) {
    std::string installer;
    uint8_t roots[1][20] = {};
    ASSERT_TRUE(LoadSignedInstaller(&installer, roots[0])) << "the build signs signed_installer.msi beside the tests";
    DownloadSources sources = g_TestSources;
    sources.msiRootThumbprints = roots;
    sources.msiRootThumbprintCount = 1;
    sources.msiSignerName = L"Tavimo Test Signer";
    Serve(L"download/signed.msi", installer);
    swap::g_RenameWorked = false;
    swap::g_Installer.clear();
    g_DownloadSources = &sources;
    g_OutsideLibraryCheckedHook = swap::ReplaceMsi;
    BoxWatcher boxes(IDOK);
    bool started = StartMsiDownload(nullptr, 273, L"http://127.0.0.1/download/signed.msi");
    WPARAM kind = 0;
    LPARAM status = -1;
    bool arrived = started && WaitStatus(&kind, &status, 120000);
    g_OutsideLibraryCheckedHook = nullptr;
    g_DownloadSources = &g_TestSources;
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(swap::g_Installer.empty()) << "the hook ran";
    if (swap::g_RenameWorked) {
        // The unsigned file is refused as an installer of another signer.
        EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED));
        e2e::WaitUntil([&] { return !boxes.Texts().empty(); }, 3000);
        EXPECT_EQ(boxes.Texts().size(), 1u);
        DeleteFileW((swap::g_Installer + L".old").c_str());
    } else {
        // Held: the checked installer reaches msiexec (which refuses it as a
        // package) and msiexec's exit code comes back.
        EXPECT_GT(status, 0);
        EXPECT_LT(status, 0x10000) << status;
    }
    RecordProperty("held_installer_renamed", swap::g_RenameWorked ? "yes" : "no");
    EXPECT_EQ(TempFolderContent(), "");
}

TEST_F(SpeechDownloads, WithoutTheZipFolderTheDownloadEndsCleanly) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kZipFolderKey);
    Serve(L"z/plain.zip", BuildStoredZip({{"m/final.mdl", "model"}}));
    BoxWatcher boxes(IDOK);
    ASSERT_TRUE(StartZipDownload(nullptr, 256, L"http://127.0.0.1/z/plain.zip", models_.c_str(), nullptr));
    WPARAM kind = 0;
    LPARAM status = -1;
    ASSERT_TRUE(WaitStatus(&kind, &status));
    EXPECT_NE(status, 0);
    e2e::WaitUntil([&] { return !boxes.Texts().empty(); }, 3000);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(TempFolderContent(), "");
    RegisterZipFolder();
}

}  // namespace
