// The installer and the update package of this build, in a Wine prefix of
// their own that no test has registered anything in (tests/package/
// install_test.sh prepares it and runs this program there): installed without
// a window and through its pages, upgraded over a running program, updated by
// the program's own update check from a local server, and uninstalled. Two
// releases, A and B, are this build's programs with a test version, a test
// signing key and the manifest on 127.0.0.1 (tests/package/tests.cmake).
// Each test installs what it starts from, so that each holds on its own.
#include <gtest/gtest.h>
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "jab/jab_internal.h"
#include "shared/shared.h"
#include "support/program_copy.h"
#include <aclapi.h>
#include <propkey.h>
#include <propvarutil.h>
#include <sddl.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The Java module's file name as the program starts it (pointer/watcher_internal.h,
// whose header clashes with the Java module's own).
extern const wchar_t* g_JabHelperFileName;

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavimo";
const wchar_t kAccessibilityKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Accessibility";
const wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";
const wchar_t kZipFolderKey[] = L"Software\\Classes\\CLSID\\{E88DCCE0-B7B3-11D1-A9F0-00AA0060FA31}";
// The main window's commands (IDM_SCROLL toggles scrolling: SCROLL, saved at exit).
constexpr WPARAM kScrollCommand = 40033;
// What an ended installer's exit code means (a refused folder ends with the
// Win32 code of its refusal).
constexpr DWORD kRebootNeeded = 3010;
constexpr DWORD kAborted = 2;
constexpr DWORD kNewerInstalled = ERROR_PRODUCT_VERSION;
constexpr DWORD kSetupRunning = ERROR_INSTALL_ALREADY_RUNNING;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    return GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr) ? full : path;
}

std::wstring InstallFolder() { return e2e::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Tavimo"; }
std::wstring X86Folder() { return e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\Tavimo"; }
std::wstring Installed(const wchar_t* name) { return InstallFolder() + L"\\" + name; }
std::wstring UserSettingsFolder() { return e2e::KnownFolder(CSIDL_APPDATA) + L"\\Tavimo"; }
std::wstring MachineSettingsFolder() { return e2e::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo"; }
std::wstring StartMenuShortcut() { return e2e::KnownFolder(CSIDL_COMMON_PROGRAMS) + L"\\Tavimo.lnk"; }
std::wstring SignInShortcut() { return e2e::KnownFolder(CSIDL_STARTUP) + L"\\Tavimo.lnk"; }
std::wstring Releases() { return FullPath(e2e::BinDir() + L"\\..\\package-test"); }
std::wstring Installer(const wchar_t* release, const wchar_t* version) {
    return Releases() + L"\\" + release + L"\\Tavimo_" + version + L".exe";
}
std::wstring InstallerA() { return Installer(L"A", TQ_TEST_VERSION_A); }
std::wstring InstallerB() { return Installer(L"B", TQ_TEST_VERSION_B); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<unsigned char> ReadWhole(const std::wstring& path) {
    std::vector<unsigned char> data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return data;
    LARGE_INTEGER size = {};
    DWORD got = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20)) {
        data.resize(static_cast<size_t>(size.QuadPart));
        if (!ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) || got != data.size())
            data.clear();
    }
    CloseHandle(file);
    return data;
}

bool WriteWhole(const std::wstring& path, const std::vector<unsigned char>& data) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    CloseHandle(file);
    return ok;
}

// The four parts of a program file's version ("" without a version resource).
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!size) return L"";
    std::vector<unsigned char> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return L"";
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

std::wstring RegText(HKEY root, const wchar_t* key, const wchar_t* name, bool* found = nullptr) {
    wchar_t value[1024] = L"";
    DWORD bytes = sizeof(value);
    LSTATUS status = RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &bytes);
    if (found) *found = status == ERROR_SUCCESS;
    return status == ERROR_SUCCESS ? value : L"";
}

bool RegDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD* value) {
    DWORD bytes = sizeof(*value);
    return RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, value, &bytes) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// What the loader will make of a program file, read from the file itself (an
// x86 program cannot be loaded into this x64 process).
struct ImageFacts {
    WORD machine = 0;
    DWORD timeStamp = 0;
    std::vector<std::string> imports;   // the DLLs it names
};

bool ReadImage(const std::wstring& path, ImageFacts* facts) {
    const std::vector<unsigned char> data = ReadWhole(path);
    auto fits = [&](size_t offset, size_t bytes) { return offset <= data.size() && bytes <= data.size() - offset; };
    if (!fits(0, sizeof(IMAGE_DOS_HEADER))) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(data.data());
    const size_t nt = static_cast<size_t>(dos->e_lfanew);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || !fits(nt, sizeof(IMAGE_NT_HEADERS32))) return false;
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(data.data() + nt);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return false;
    facts->machine = headers->FileHeader.Machine;
    facts->timeStamp = headers->FileHeader.TimeDateStamp;
    const IMAGE_DATA_DIRECTORY* directories = nullptr;
    if (headers->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC && fits(nt, sizeof(IMAGE_NT_HEADERS64)))
        directories = reinterpret_cast<const IMAGE_NT_HEADERS64*>(headers)->OptionalHeader.DataDirectory;
    else if (headers->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        directories = headers->OptionalHeader.DataDirectory;
    else
        return false;
    const size_t sectionsAt =
        nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + headers->FileHeader.SizeOfOptionalHeader;
    const WORD sectionCount = headers->FileHeader.NumberOfSections;
    if (!fits(sectionsAt, sectionCount * sizeof(IMAGE_SECTION_HEADER))) return false;
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(data.data() + sectionsAt);
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < sectionCount; ++i)
            if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].SizeOfRawData)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return data.size();
    };
    for (size_t at = offsetOf(directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
         fits(at, sizeof(IMAGE_IMPORT_DESCRIPTOR)); at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(data.data() + at);
        if (!descriptor->Name) break;
        const size_t name = offsetOf(descriptor->Name);
        if (!fits(name, 1)) return false;
        facts->imports.emplace_back(reinterpret_cast<const char*>(data.data() + name),
                                    strnlen(reinterpret_cast<const char*>(data.data() + name), data.size() - name));
    }
    return true;
}

std::wstring FolderDescriptor(const std::wstring& path) { return e2e::FileDescriptorText(path); }

std::set<std::wstring> FilesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const bool directory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
            names.insert(std::wstring(found.cFileName) + (directory ? L"\\" : L""));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Runs a command line as Windows runs the uninstall entry's; its exit code.
DWORD RunCommandLine(const std::wstring& commandLine, DWORD timeoutMs = 180000) {
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return static_cast<DWORD>(-1);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Runs a program to its end; its exit code, or STILL_ACTIVE when it did not end in time.
DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 180000) {
    e2e::Process process;
    if (!process.Start(program, arguments)) return static_cast<DWORD>(-1);
    DWORD code = STILL_ACTIVE;
    if (!process.WaitExit(timeoutMs, &code)) return STILL_ACTIVE;
    return code;
}

// ---- The service.

struct ServiceFacts {
    bool exists = false;
    std::wstring binaryPath;
    DWORD startType = 0;
    DWORD state = 0;
    std::wstring description;
};

ServiceFacts ReadService() {
    ServiceFacts facts;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return facts;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    if (service) {
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        SERVICE_STATUS status = {};
        if (QueryServiceConfigW(service, config, needed, &needed) && QueryServiceStatus(service, &status)) {
            facts.exists = true;
            facts.binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
            facts.startType = config->dwStartType;
            facts.state = status.dwCurrentState;
        }
        needed = 0;
        QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
        std::vector<BYTE> described(needed ? needed : 1);
        auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(described.data());
        if (needed && QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, described.data(), needed, &needed) &&
            description->lpDescription)
            facts.description = description->lpDescription;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return facts;
}

DWORD ServiceState() { return ReadService().state; }

// Asks for a start (or a stop) of the service as an administrator would;
// Wine's manager refuses a start (1055) while it starts its own services.
bool AskService(bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_START | SERVICE_STOP);
    bool ok = false;
    if (service) {
        SERVICE_STATUS status = {};
        ok = e2e::WaitUntil(
            [&] {
                return start ? StartServiceW(service, 0, nullptr) || GetLastError() != ERROR_SERVICE_DATABASE_LOCKED
                             : ::ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
            },
            30000, 200);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok;
}

// An administrator's choice of how the service starts.
bool SetServiceStartType(DWORD startType) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_CHANGE_CONFIG);
    bool ok = service && ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok;
}

// ---- The program.

DWORD WindowPid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::wstring ProcessImage(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return L"";
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    std::wstring image = QueryFullProcessImageNameW(process, 0, path, &length) ? path : L"";
    CloseHandle(process);
    return image;
}

// The program's bar, shown, of any process; null when none shows in time.
HWND WaitBar(DWORD timeoutMs = 120000) { return e2e::WaitTopWindow(L"Tavimo", 0, true, timeoutMs); }

void EndEveryProgram() {
    e2e::KillAllNamed(L"tq.exe");
    e2e::WaitUntil([] { return e2e::CountProcessesNamed(L"tq.exe") == 0; }, 10000, 100);
}

std::wstring Setting(const wchar_t* key) {
    wchar_t value[64];
    GetPrivateProfileStringW(L"SETTINGS", key, L"<none>", value, 64, (UserSettingsFolder() + L"\\tq.ini").c_str());
    return value;
}

// Answers the message boxes of every process as they come: Yes to the update
// question, OK to anything else; keeps their texts. At its end, every box
// that came is one the test expected.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<std::wstring> expected = {})
        : expected_(std::move(expected)), thread_([this] { Run(); }) {}
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
        // Wine has no UI Automation, which the program says at its start.
        const std::wstring noAutomation = L"(UI Automation: clicking by dwell and the other click triggers are off.)";
        for (const std::wstring& text : texts_) {
            const bool automation = e2e::RunsUnderWine() && text.size() > noAutomation.size() &&
                                    text.compare(text.size() - noAutomation.size(), std::wstring::npos, noAutomation) == 0;
            EXPECT_TRUE(automation || std::find(expected_.begin(), expected_.end(), text) != expected_.end())
                << "an unexpected box: " << Narrow(text);
        }
    }
    std::vector<std::wstring> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    bool Saw(const std::wstring& text) {
        std::vector<std::wstring> texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

private:
    void Run() {
        while (!stop_) {
            for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box;
                 box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
                // Only message boxes: the settings sheet and the installer are dialogs too.
                if (!IsWindowVisible(box) || !GetDlgItem(box, 0xFFFF)) continue;
                if (std::find(seen_.begin(), seen_.end(), box) != seen_.end()) continue;
                seen_.push_back(box);
                std::wstring text = e2e::WindowText(GetDlgItem(box, 0xFFFF));
                while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    texts_.push_back(text);
                }
                int button = GetDlgItem(box, IDYES) ? IDYES : IDOK;
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
            }
            Sleep(30);
        }
    }
    std::vector<std::wstring> expected_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::wstring> texts_;
    std::vector<HWND> seen_;
    std::thread thread_;
};

// ---- Installing and uninstalling.

std::wstring InstalledVersion() { return RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion"); }

// Processes whose file name begins so.
int CountProcessesBeginning(const wchar_t* prefix) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry = {sizeof(entry)};
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsnicmp(entry.szExeFile, prefix, wcslen(prefix)) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

// The uninstaller does its work and ends; a copy of it (uninst.exe in a
// folder of its own) then removes its file and the program's folder: done is
// when the entry is gone and no uninstaller runs any more.
bool WaitUninstalled() {
    return e2e::WaitUntil([] { return !KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey); }, 120000, 100) &&
           e2e::WaitUntil([] { return CountProcessesBeginning(L"uninst") == 0; }, 30000, 100);
}

// Uninstalls as an administrator who types the README's command would: the
// entry is gone once it has ended.
void Uninstall() {
    if (!KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) return;
    const std::wstring folder = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation");
    ASSERT_EQ(RunToEnd(folder + L"\\uninst.exe", L"/S _?=" + folder), 0u);
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "the uninstaller ended before its work";
    ASSERT_TRUE(WaitUninstalled()) << "the uninstaller's copy did not finish";
}

void Install(const std::wstring& installer, const wchar_t* version) {
    ASSERT_TRUE(Exists(installer)) << Narrow(installer) << " is missing: build the target package_test_releases";
    ASSERT_EQ(RunToEnd(installer, L"/S"), 0u);
    ASSERT_EQ(InstalledVersion(), version);
}

void EnsureInstalledA() {
    if (InstalledVersion() == TQ_TEST_VERSION_A &&
        RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation") == InstallFolder())
        return;
    Uninstall();
    Install(InstallerA(), TQ_TEST_VERSION_A);
}

// What an installation leaves beside the programs of its run (the new files
// before they take their place, the old ones set aside).
std::vector<std::wstring> Leftovers();
std::string Joined(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) text += Narrow(name) + "\n";
    return text;
}

// Each installed program file beside the same file of the release (A or B):
// tq.exe is the release's own build, the others carry its mark (tests.cmake).
std::vector<std::pair<std::wstring, std::wstring>> InstalledAndReleased(const wchar_t* release) {
    const std::wstring programs = Releases() + L"\\" + release + L"\\programs\\";
    std::wstring tq = e2e::BinPath(release[0] == L'A' ? L"tq_release_a.exe" : L"tq_release_b.exe");
    return {{Installed(L"tq.exe"), tq},
            {Installed(L"tqble.dll"), programs + L"tqble.dll"},
            {Installed(L"tqjab.exe"), programs + L"tqjab.exe"},
            {Installed(L"tqsvc.exe"), programs + L"tqsvc.exe"},
            {Installed(L"tqt1.exe"), programs + L"tqt1.exe"},
            {X86Folder() + L"\\tqjab.exe", programs + L"x86\\tqjab.exe"},
            {X86Folder() + L"\\tqt1.exe", programs + L"x86\\tqt1.exe"}};
}

// The installed program files that are not the release's (bytes compared).
std::string NotOfRelease(const wchar_t* release) {
    std::string names;
    for (const auto& [installed, released] : InstalledAndReleased(release)) {
        const std::vector<unsigned char> bytes = ReadWhole(released);
        if (bytes.empty() || ReadWhole(installed) != bytes) names += Narrow(installed) + "\n";
    }
    return names;
}

std::vector<std::wstring> Leftovers() {
    std::vector<std::wstring> found;
    for (const std::wstring& folder : {InstallFolder(), X86Folder()})
        for (const std::wstring& name : FilesIn(folder))
            if (name.find(L".new") != std::wstring::npos || name.find(L".old") != std::wstring::npos)
                found.push_back(folder + L"\\" + name);
    return found;
}

// A fresh program setting state: tq.ini empty (every setting its default).
void ResetSettings() { ASSERT_FALSE(e2e::ResetSettingsFile().empty()); }

// Starts the installed program, waits for its bar, and changes a setting
// that it writes only when it ends (SCROLL, on by default).
HWND StartProgramAndChangeASetting(e2e::Process& tq, const std::wstring& arguments = L"") {
    if (!tq.Start(Installed(L"tq.exe"), arguments, e2e::KnownFolder(CSIDL_PROFILE).c_str())) return nullptr;
    HWND bar = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 120000);
    if (!bar) return nullptr;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(bar, WM_COMMAND, kScrollCommand, 0, SMTO_BLOCK, 10000, &result);
    return bar;
}

// ---------------------------------------------------------------------------

class Installer : public testing::Test {
protected:
    void SetUp() override { EndEveryProgram(); }
    void TearDown() override { EndEveryProgram(); }
};

TEST_F(Installer, ASilentInstallPutsEachPartWhereTheProgramLooksAndRegistersIt) {
    Uninstall();
    Install(InstallerA(), TQ_TEST_VERSION_A);

    const std::wstring program = Installed(L"tq.exe");
    const std::wstring jab = Installed(g_JabHelperFileName);
    wchar_t titanOneFolder[MAX_PATH];
    ASSERT_TRUE(TitanOneHelperFolder(program.c_str(), titanOneFolder));
    wchar_t jabX86[MAX_PATH];
    ASSERT_TRUE(BuildX86RelaunchPath(jab.c_str(), jabX86, MAX_PATH));
    EXPECT_EQ(FileVersion(program), TQ_TEST_VERSION_A);

    // The service: quoted (a path with blanks left bare would let
    // C:\Program.exe run as the service), started with Windows, running.
    ServiceFacts service = ReadService();
    ASSERT_TRUE(service.exists) << "no service registered";
    EXPECT_EQ(service.binaryPath, L"\"" + Installed(L"tqsvc.exe") + L"\"");
    EXPECT_EQ(service.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_FALSE(service.description.empty());
    EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 30000, 100))
        << "service state " << ServiceState();

    // How Windows starts the program as an assistive technology.
    const struct {
        const wchar_t* name;
        std::wstring value;
    } at[] = {{L"ATExe", L"tq.exe"}, {L"StartExe", program}, {L"StartParams", L"/AT"}};
    for (const auto& value : at) {
        SCOPED_TRACE(Narrow(value.name));
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAtKey, value.name), value.value);
    }

    // The entry under Settings > Apps.
    const struct {
        const wchar_t* name;
        std::wstring value;
    } entry[] = {{L"DisplayName", L"Tavimo"},
                 {L"DisplayVersion", TQ_TEST_VERSION_A},
                 {L"Publisher", L"kelmar-J"},
                 {L"DisplayIcon", program + L",0"},
                 {L"InstallLocation", InstallFolder()},
                 {L"UninstallString", L"\"" + Installed(L"uninst.exe") + L"\" _?=" + InstallFolder()},
                 {L"QuietUninstallString", L"\"" + Installed(L"uninst.exe") + L"\" /S _?=" + InstallFolder()}};
    for (const auto& value : entry) {
        SCOPED_TRACE(Narrow(value.name));
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, value.name), value.value);
    }
    for (const wchar_t* flag : {L"NoModify", L"NoRepair"}) {
        DWORD value = 0;
        EXPECT_TRUE(RegDword(HKEY_LOCAL_MACHINE, kUninstallKey, flag, &value) && value == 1) << Narrow(flag);
    }
    DWORD size = 0;
    EXPECT_TRUE(RegDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize", &size));
    EXPECT_GT(size, 1000u) << "kilobytes";

    // Every file lies where the program's look-ups find it; nothing else
    // does (tqt1.exe also beside tq.exe: the program starts it from its own
    // folder outside Program Files).
    EXPECT_EQ(FilesIn(InstallFolder()),
              (std::set<std::wstring>{L"tq.exe", L"tqble.dll", L"tqjab.exe", L"tqsvc.exe", L"tqt1.exe", L"uninst.exe"}));
    EXPECT_EQ(FilesIn(X86Folder()), (std::set<std::wstring>{L"tqjab.exe", L"tqt1.exe"}));
    std::wstring servicePath = service.binaryPath;
    if (servicePath.size() > 2 && servicePath.front() == L'"') servicePath = servicePath.substr(1, servicePath.size() - 2);
    const struct {
        const char* what;
        std::wstring path;
        WORD machine;
    } parts[] = {
        {"the program", program, IMAGE_FILE_MACHINE_AMD64},
        {"the Bluetooth module, loaded from the program's folder", Installed(L"tqble.dll"), IMAGE_FILE_MACHINE_AMD64},
        {"the Java module, started from the program's folder", jab, IMAGE_FILE_MACHINE_AMD64},
        {"its x86 build, which it starts for 32-bit Java", jabX86, IMAGE_FILE_MACHINE_I386},
        {"the Titan One module", std::wstring(titanOneFolder) + L"\\tqt1.exe", IMAGE_FILE_MACHINE_I386},
        {"the service", servicePath, IMAGE_FILE_MACHINE_AMD64},
        {"the uninstaller", Installed(L"uninst.exe"), IMAGE_FILE_MACHINE_AMD64},
    };
    const std::wstring system = e2e::KnownFolder(CSIDL_SYSTEM);
    for (const auto& part : parts) {
        SCOPED_TRACE(std::string(part.what) + ": " + Narrow(part.path));
        ImageFacts facts;
        ASSERT_TRUE(ReadImage(part.path, &facts)) << "missing or not a program file";
        EXPECT_EQ(facts.machine, part.machine);
        // Everything it imports is Windows' own: no runtime DLL of the compiler.
        for (const std::string& import : facts.imports)
            EXPECT_TRUE(FileExists((system + L"\\" + std::wstring(import.begin(), import.end())).c_str())) << import;
        // A build time in the header would make two builds of one commit
        // differ (the uninstaller is NSIS's, which bears its own).
        if (part.path != Installed(L"uninst.exe")) {
            EXPECT_EQ(facts.timeStamp, 0u);
        }
    }
}

// Installed outside a "Program Files" folder, the program starts the Titan
// One module from its own folder and has no x86 folder. There the installer
// takes only a folder it makes itself (whoever made one earlier may still
// hold it open with rights no new descriptor takes back), under folders
// nobody but administrators can rename: a folder already there, empty or not,
// is refused and left as it was. Wine keeps no descriptor of a file (it shows
// this prefix's folders as owned by its user, who runs the installer, with
// rights from the Unix mode), so the folder above that anyone may change is
// one whose mode lets everyone write (on Windows: a NULL DACL).
TEST_F(Installer, AFolderOfTheAdministratorsChoiceHoldsWhatTheProgramLooksForThere) {
    Uninstall();
    const std::wstring apps = e2e::KnownFolder(CSIDL_WINDOWS).substr(0, 3) + L"Apps";
    const std::wstring folder = apps + L"\\Tavimo";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr), ERROR_SUCCESS);
    const std::wstring before = FolderDescriptor(folder);
    EXPECT_EQ(RunToEnd(InstallerA(), L"/S /D=" + folder), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(FilesIn(folder), (std::set<std::wstring>{}));
    EXPECT_EQ(FolderDescriptor(folder), before);
    const std::wstring planted = folder + L"\\version.dll";
    ASSERT_TRUE(WriteWhole(planted, {'M', 'Z'}));
    EXPECT_EQ(RunToEnd(InstallerA(), L"/S /D=" + folder), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(FilesIn(folder), (std::set<std::wstring>{L"version.dll"}));
    EXPECT_EQ(FolderDescriptor(folder), before);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ASSERT_TRUE(DeleteFileW(planted.c_str()));
    ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));

    const std::wstring open = apps + L"\\Open";
    ASSERT_TRUE(CreateDirectoryW(open.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(open.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(RunToEnd(InstallerA(), L"/S /D=" + open + L"\\Tavimo"), static_cast<DWORD>(ERROR_INVALID_ACL));
    EXPECT_FALSE(Exists(open + L"\\Tavimo"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ASSERT_TRUE(RemoveDirectoryW(open.c_str()));

    // What a folder made with the administrators' descriptor shows here.
    const std::wstring reference = apps + L"\\Reference";
    PSECURITY_DESCRIPTOR secure = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &secure, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), secure, FALSE};
    ASSERT_TRUE(CreateDirectoryW(reference.c_str(), &attributes) || GetLastError() == ERROR_ALREADY_EXISTS);
    LocalFree(secure);
    ASSERT_NE(FolderDescriptor(reference), before);

    ASSERT_EQ(RunToEnd(InstallerA(), L"/S /D=" + folder), 0u);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), folder);
    EXPECT_EQ(FolderDescriptor(folder), FolderDescriptor(reference));
    EXPECT_EQ(FilesIn(folder),
              (std::set<std::wstring>{L"tq.exe", L"tqble.dll", L"tqjab.exe", L"tqsvc.exe", L"tqt1.exe", L"uninst.exe"}));
    EXPECT_FALSE(Exists(X86Folder()));
    wchar_t titanOneFolder[MAX_PATH];
    ASSERT_TRUE(TitanOneHelperFolder((folder + L"\\tq.exe").c_str(), titanOneFolder));
    EXPECT_EQ(_wcsicmp(titanOneFolder, folder.c_str()), 0) << Narrow(titanOneFolder);
    EXPECT_EQ(ReadService().binaryPath, L"\"" + folder + L"\\tqsvc.exe\"");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kAtKey, L"StartExe"), folder + L"\\tq.exe");
    // Installed again: the earlier installation's folder is taken as it is.
    ASSERT_EQ(RunToEnd(InstallerA(), L"/S"), 0u);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), folder);
    EXPECT_EQ(FilesIn(folder),
              (std::set<std::wstring>{L"tq.exe", L"tqble.dll", L"tqjab.exe", L"tqsvc.exe", L"tqt1.exe", L"uninst.exe"}));
    Uninstall();
    EXPECT_FALSE(Exists(folder));
    RemoveDirectoryW(reference.c_str());
}

TEST_F(Installer, TheStartMenuShortcutStartsTheProgramWithItsBar) {
    EnsureInstalledA();
    const std::wstring link = StartMenuShortcut();
    ASSERT_TRUE(Exists(link));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shellLink = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shellLink))));
    IPersistFile* file = nullptr;
    shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    ASSERT_TRUE(file && SUCCEEDED(file->Load(link.c_str(), STGM_READ)));
    wchar_t target[MAX_PATH] = L"";
    shellLink->GetPath(target, MAX_PATH, nullptr, 0);
    EXPECT_EQ(_wcsicmp(target, Installed(L"tq.exe").c_str()), 0) << Narrow(target);
    file->Release();
    shellLink->Release();
    CoUninitialize();

    ResetSettings();
    SHELLEXECUTEINFOW start = {sizeof(start)};
    start.fMask = SEE_MASK_NOCLOSEPROCESS;
    start.lpVerb = L"open";
    start.lpFile = link.c_str();
    start.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&start)) << GetLastError();
    if (start.hProcess) CloseHandle(start.hProcess);
    HWND bar = WaitBar();
    ASSERT_TRUE(bar) << "no bar";
    EXPECT_EQ(_wcsicmp(ProcessImage(WindowPid(bar)).c_str(), Installed(L"tq.exe").c_str()), 0);
}

// The shortcut's application user model id is the program's, so that the
// program's taskbar button and jump list belong to it. Wine keeps no
// property store in a shortcut: there this is skipped, and says so.
TEST_F(Installer, TheStartMenuShortcutCarriesTheProgramsAppUserModelId) {
    EnsureInstalledA();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shellLink = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shellLink))));
    IPersistFile* file = nullptr;
    IPropertyStore* store = nullptr;
    shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    ASSERT_TRUE(file && SUCCEEDED(file->Load(StartMenuShortcut().c_str(), STGM_READ)));
    shellLink->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
    ASSERT_TRUE(store);
    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = store->GetValue(PKEY_AppUserModel_ID, &value);
    std::wstring id = SUCCEEDED(hr) && value.vt == VT_LPWSTR ? value.pwszVal : L"";
    PropVariantClear(&value);
    store->Release();
    file->Release();
    shellLink->Release();
    CoUninitialize();
    if (hr == E_NOTIMPL && e2e::RunsUnderWine()) GTEST_SKIP() << "Wine's shortcuts keep no property store";
    EXPECT_EQ(id, kAppUserModelId);
}

TEST_F(Installer, TheX64ModulesLoadWithNothingButWindows) {
    EnsureInstalledA();
    HMODULE ble = LoadLibraryExW(Installed(L"tqble.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_TRUE(ble) << GetLastError();
    if (ble) FreeLibrary(ble);
    // Without a Java home the module finds no bridge and ends at once.
    e2e::Process jab;
    ASSERT_TRUE(jab.Start(Installed(L"tqjab.exe"), L"\"\""));
    DWORD code = 1;
    ASSERT_TRUE(jab.WaitExit(30000, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(Installer, TheProgramStartsTheServiceAndTakesTheAssistiveTechnologyStart) {
    EnsureInstalledA();
    // Stopped, the service is the program's to start.
    ASSERT_TRUE(AskService(false)) << GetLastError();
    ASSERT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_STOPPED; }, 30000, 100));
    ResetSettings();
    {
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(Installed(L"tq.exe"), L"", e2e::KnownFolder(CSIDL_PROFILE).c_str()));
        EXPECT_TRUE(e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 120000)) << "no bar";
        EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 60000, 100))
            << "service state " << ServiceState();
    }
    EndEveryProgram();
    // Windows starts StartExe with StartParams.
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(RegText(HKEY_LOCAL_MACHINE, kAtKey, L"StartExe"), RegText(HKEY_LOCAL_MACHINE, kAtKey, L"StartParams")));
    EXPECT_TRUE(e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 60000)) << "no placeholder of the AT mode";
    EXPECT_FALSE(e2e::FindTopWindow(L"Tavimo", tq.Id()));
}

TEST_F(Installer, ASilentUpgradeEndsTheProgramByItsOwnExitAndStartsTheNewOne) {
    EnsureInstalledA();
    ASSERT_EQ(NotOfRelease(L"A"), "");
    // An administrator had the service start on demand only.
    ASSERT_TRUE(SetServiceStartType(SERVICE_DEMAND_START));
    ResetSettings();
    BoxAnswerer boxes;
    e2e::Process tq;
    ASSERT_TRUE(StartProgramAndChangeASetting(tq)) << "no bar";
    // Not written yet: only the program's own end writes it.
    ASSERT_NE(Setting(L"SCROLL"), L"0");
    const DWORD oldPid = tq.Id();

    ASSERT_EQ(RunToEnd(InstallerB(), L"/SILENT"), 0u) << Joined(Leftovers());
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(tq.WaitExit(1000, &code)) << "the old program still runs";
    EXPECT_EQ(code, 0u) << "ended otherwise than by its exit";
    EXPECT_EQ(Setting(L"SCROLL"), L"0") << "its setting was not saved at its end";

    EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_B);
    EXPECT_EQ(FileVersion(Installed(L"tq.exe")), TQ_TEST_VERSION_B);
    EXPECT_EQ(NotOfRelease(L"B"), "") << "not replaced";
    EXPECT_TRUE(Leftovers().empty()) << Joined(Leftovers());
    EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 30000, 100))
        << "service state " << ServiceState();
    EXPECT_EQ(ReadService().startType, static_cast<DWORD>(SERVICE_DEMAND_START)) << "the administrator's choice lost";
    // The installer started the program again, B this time, and it kept the setting.
    HWND bar = WaitBar();
    ASSERT_TRUE(bar) << "the program was not started again";
    EXPECT_NE(WindowPid(bar), oldPid);
    EXPECT_EQ(_wcsicmp(ProcessImage(WindowPid(bar)).c_str(), Installed(L"tq.exe").c_str()), 0);
    EXPECT_EQ(Setting(L"SCROLL"), L"0");

    // The older release's installer changes nothing over the newer one
    // unless told to.
    EXPECT_EQ(RunToEnd(InstallerA(), L"/S"), kNewerInstalled);
    EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_B);
    EXPECT_EQ(NotOfRelease(L"B"), "");
    EXPECT_TRUE(IsWindow(bar)) << "the running program was ended";
}

// The installer's pages (below).
HWND FindWizard(const wchar_t* caption);
HWND Page(HWND wizard);
HWND WaitPageWith(HWND wizard, const std::wstring& text, DWORD timeoutMs);
void Press(HWND wizard, int id);

// A program file in use that nobody can ask to end (here a program that
// shows no window) is set aside; the new one takes its place at once, and
// the old one goes at the next start of Windows. The installer says so, and
// leaves the restart to the user.
TEST_F(Installer, AFileStillInUseIsSetAsideAndRemovedAtTheNextStartOfWindows) {
    EnsureInstalledA();
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION held = {};
    std::wstring command = L"\"" + Installed(L"tq.exe") + L"\"";
    ASSERT_TRUE(CreateProcessW(Installed(L"tq.exe").c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &held));
    // Through the pages, as a user upgrades.
    e2e::Process setup;
    ASSERT_TRUE(setup.Start(InstallerB(), L""));
    HWND wizard = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (wizard = FindWizard(L"Tavimo Setup")) != nullptr; }, 60000, 50));
    ASSERT_TRUE(WaitPageWith(wizard, L"Welcome to Tavimo Setup", 60000));
    Press(wizard, IDOK);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetDlgItem(Page(wizard), 1019) != nullptr; }, 30000, 50));
    Press(wizard, IDOK);
    HWND later = WaitPageWith(wizard, L"I want to manually reboot later", 120000);
    HWND now = WaitPageWith(wizard, L"Reboot now", 1000);
    ASSERT_TRUE(later && now) << Narrow(e2e::ChildTexts(wizard));
    EXPECT_EQ(SendMessageW(later, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(now, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "one click on Finish restarts the computer";
    EXPECT_NE(e2e::ChildTexts(wizard).find(L"Restart the computer to complete the installation."), std::wstring::npos)
        << Narrow(e2e::ChildTexts(wizard));
    Press(wizard, IDOK);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(setup.WaitExit(60000, &code));
    TerminateProcess(held.hProcess, 1);
    WaitForSingleObject(held.hProcess, 10000);
    CloseHandle(held.hThread);
    CloseHandle(held.hProcess);

    EXPECT_EQ(code, kRebootNeeded);
    EXPECT_EQ(FileVersion(Installed(L"tq.exe")), TQ_TEST_VERSION_B);
    std::vector<std::wstring> setAside = Leftovers();
    ASSERT_EQ(setAside.size(), 1u) << Joined(setAside);
    EXPECT_EQ(setAside[0].rfind(Installed(L"tq.exe."), 0), 0u) << Narrow(setAside[0]);
    // Windows' list of what goes at its next start names it.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<wchar_t> pending(32768);
    DWORD bytes = static_cast<DWORD>(pending.size() * sizeof(wchar_t));
    ASSERT_EQ(RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(pending.data()), &bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Pairs of names: what, and where to (empty: deleted).
    bool listed = false;
    const wchar_t* end = pending.data() + bytes / sizeof(wchar_t);
    for (const wchar_t* entry = pending.data(); entry < end && *entry;) {
        const wchar_t* target = entry + wcslen(entry) + 1;
        if (target >= end) break;
        if (_wcsicmp(entry, (L"\\??\\" + setAside[0]).c_str()) == 0 && !*target) listed = true;
        entry = target + wcslen(target) + 1;
    }
    EXPECT_TRUE(listed);
    DeleteFileW(setAside[0].c_str());
}

// Runs a shell command line of Linux (through Wine's Z: drive) to its end:
// Wine gives no handle of such a process, so it touches a file when done.
bool RunUnixShell(const std::wstring& script) {
    const std::wstring done = FullPath(e2e::BinDir() + L"\\..\\package-test\\shell-done");
    DeleteFileW(done.c_str());
    const std::wstring line = L"Z:\\bin\\sh -c \"" + script + L"; touch '" + e2e::UnixPath(done.c_str()) + L"'\"";
    if (!e2e::StartUnixProgram(line)) return false;
    const bool ended = e2e::WaitUntil([&] { return Exists(done); }, 30000, 50);
    DeleteFileW(done.c_str());
    return ended;
}

// NtSuspendProcess and NtResumeProcess: a program that takes no message.
using ProcessCall = LONG(NTAPI*)(HANDLE);
void SuspendProcess(HANDLE process, bool suspend) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto call = reinterpret_cast<ProcessCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, suspend ? "NtSuspendProcess" : "NtResumeProcess")));
    if (call) call(process);
}

// What stops an upgrade before anything changed: each time everything is as
// before, and runs.
TEST_F(Installer, WhatStopsAnUpgradeLeavesTheInstallationAsItWas) {
    EnsureInstalledA();
    ResetSettings();
    const std::wstring newService = Installed(L"tqsvc.exe.new");
    const struct {
        const char* what;
        std::function<bool()> make;
        std::function<void()> undo;
    } cases[] = {
        // Another program holds a file without letting it be renamed: it
        // cannot be set aside.
        {"a file held", [] { return true; }, [] {}},
        // The new copy of the service cannot be written (a link to nowhere
        // lies in its place): the installed service stays.
        {"a new copy that cannot be written",
         [&] {
             return RunUnixShell(L"ln -s /nonexistent/tavimo/tqsvc '" + e2e::UnixPath(newService.c_str()) + L"'");
         },
         [&] { RunUnixShell(L"rm -f '" + e2e::UnixPath(newService.c_str()) + L"'"); }},
        // The program takes no message: it does not end, and nothing is
        // taken from under it; the new version does not start beside it.
        {"a program that does not end", [] { return true; }, [] {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::vector<unsigned char> before = ReadWhole(Installed(L"tq.exe"));
        ASSERT_TRUE(row.make());
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (row.what == cases[0].what) {
            holder = CreateFileW(Installed(L"tqble.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        e2e::Process tq;
        if (row.what == cases[2].what) {
            ASSERT_TRUE(StartProgramAndChangeASetting(tq)) << "no bar";
            HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, tq.Id());
            ASSERT_TRUE(process);
            SuspendProcess(process, true);
            CloseHandle(process);
        }
        DWORD code = RunToEnd(InstallerB(), L"/S");
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        row.undo();
        if (tq.Id()) {
            EXPECT_TRUE(tq.Running()) << "the program was ended otherwise than by its exit";
            EXPECT_EQ(CountProcessesBeginning(L"tq.exe"), 1) << "another program was started beside it";
            HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, tq.Id());
            if (process) {
                SuspendProcess(process, false);
                CloseHandle(process);
            }
        }

        EXPECT_EQ(code, kAborted);
        EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_A);
        EXPECT_EQ(FileVersion(Installed(L"tq.exe")), TQ_TEST_VERSION_A);
        EXPECT_TRUE(ReadWhole(Installed(L"tq.exe")) == before);
        EXPECT_EQ(NotOfRelease(L"A"), "");
        EXPECT_TRUE(Leftovers().empty()) << Joined(Leftovers());
        EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 30000, 100))
            << "service state " << ServiceState();
        EndEveryProgram();
    }
}

// A stand-in for the program's assistive-technology placeholder that takes
// no message and does not end: the installer waits for this process.
LRESULT CALLBACK IgnoreClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// An upgrade that stops after it ended the program (here its placeholder
// does not end) starts the program again, as every other stop does: a silent
// update must not leave the user without it.
TEST_F(Installer, AnUpgradeThatStopsAfterEndingTheProgramStartsItAgain) {
    EnsureInstalledA();
    ResetSettings();
    e2e::Process tq;
    ASSERT_TRUE(StartProgramAndChangeASetting(tq)) << "no bar";
    const DWORD oldPid = tq.Id();
    WNDCLASSW placeholderClass = {};
    placeholderClass.lpfnWndProc = IgnoreClose;
    placeholderClass.hInstance = GetModuleHandleW(nullptr);
    placeholderClass.lpszClassName = L"Tavimo AT";
    ASSERT_TRUE(RegisterClassW(&placeholderClass));
    HWND placeholder = CreateWindowExW(0, L"Tavimo AT", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(placeholder);

    EXPECT_EQ(RunToEnd(InstallerB(), L"/SILENT"), kAborted);
    DestroyWindow(placeholder);
    UnregisterClassW(L"Tavimo AT", GetModuleHandleW(nullptr));
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(tq.WaitExit(1000, &code)) << "the program was not ended";
    EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_A);
    EXPECT_EQ(NotOfRelease(L"A"), "");
    HWND bar = WaitBar();
    ASSERT_TRUE(bar) << "the program was not started again";
    EXPECT_NE(WindowPid(bar), oldPid);
    EXPECT_EQ(_wcsicmp(ProcessImage(WindowPid(bar)).c_str(), Installed(L"tq.exe").c_str()), 0);
    EndEveryProgram();
}

// A stand-in for the program that takes its exit command, closes its window
// and goes on running (still saving when the installer's wait runs out),
// holding the instance mutex all along.
LRESULT CALLBACK CloseOnExit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == 40026) {   // IDM_EXIT
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

// A program whose window has gone but which still runs is not started again
// beside itself: it would meet the instance mutex and end, and the one that
// runs then ends too. The test also holds the hand-over mutex, with which a
// start by an administrator waits for the instance mutex rather than ending
// at once: a program started beside it is still there to be counted.
TEST_F(Installer, AProgramStillRunningWithoutItsWindowIsNotStartedAgainBesideIt) {
    EnsureInstalledA();
    EndEveryProgram();
    HANDLE instance = CreateMutexW(nullptr, FALSE, L"Tavimo");
    HANDLE handOver = CreateMutexW(nullptr, FALSE, L"Tavimo UAP");
    ASSERT_TRUE(instance && handOver);
    std::atomic<HWND> window{nullptr};
    std::thread program([&] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = CloseOnExit;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Tavimo";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"Tavimo", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        MSG message;
        while (window && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        UnregisterClassW(L"Tavimo", GetModuleHandleW(nullptr));
    });
    ASSERT_TRUE(e2e::WaitUntil([&] { return window.load() != nullptr; }, 10000, 10));

    EXPECT_EQ(RunToEnd(InstallerB(), L"/SILENT"), kAborted);
    EXPECT_FALSE(IsWindow(window));
    program.join();
    EXPECT_EQ(CountProcessesBeginning(L"tq.exe"), 0) << "the program was started beside the one still running";
    EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_A);
    CloseHandle(handOver);
    CloseHandle(instance);
    EndEveryProgram();
}

// An install that stops (here: the running program takes no message and
// does not end) takes away the new folder it made outside Program Files, so
// that the next try, which refuses a folder already there, can make it again.
TEST_F(Installer, AnInstallThatStopsTakesAwayTheNewFolderItMade) {
    EnsureInstalledA();
    ResetSettings();
    const std::wstring parent = e2e::KnownFolder(CSIDL_WINDOWS).substr(0, 3) + L"Stopped";
    const std::wstring folder = parent + L"\\Tavimo";
    ASSERT_FALSE(Exists(parent));
    e2e::Process tq;
    ASSERT_TRUE(StartProgramAndChangeASetting(tq)) << "no bar";
    HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, tq.Id());
    ASSERT_TRUE(process);
    SuspendProcess(process, true);
    const DWORD code = RunToEnd(InstallerA(), L"/S /D=" + folder);
    SuspendProcess(process, false);
    CloseHandle(process);
    EXPECT_EQ(code, kAborted);
    EXPECT_FALSE(Exists(folder)) << "the folder the stopped install made is left";
    EndEveryProgram();
    RemoveDirectoryW(folder.c_str());
    EXPECT_TRUE(RemoveDirectoryW(parent.c_str()));
}

// The copy of an update's installer an update check made, elevated (named in
// the machine's key) or not (named in the user's key).
std::wstring UpdateInstallerCopy(HKEY root = HKEY_LOCAL_MACHINE) {
    return e2e::KnownFolder(CSIDL_WINDOWS) + (root == HKEY_LOCAL_MACHINE ? L"\\Temp\\tq7A5C" : L"\\Temp\\tq7A5D");
}

// Those copies, as the program makes and records them.
void LeaveUpdateInstallerCopy() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::wstring copy = UpdateInstallerCopy(root);
        CreateDirectoryW(copy.c_str(), nullptr);
        CreateDirectoryW((copy + L"\\Tavimo").c_str(), nullptr);
        WriteWhole(copy + L"\\Tavimo\\Tavimo_" TQ_TEST_VERSION_B L".exe", {'M', 'Z'});
        RegSetKeyValueW(root, L"Software\\kelmar-J\\Tavimo", L"UpdateInstallerCopy", REG_SZ, copy.c_str(),
                        static_cast<DWORD>((copy.size() + 1) * sizeof(wchar_t)));
    }
}

// What the uninstaller is given to find: the settings of the user and of the
// machine, the sign-in start the user chose, other assistive technologies.
void PrepareWhatTheProgramLeaves() {
    CreateDirectoryW(UserSettingsFolder().c_str(), nullptr);
    WritePrivateProfileStringW(L"SETTINGS", L"SCROLL", L"0", (UserSettingsFolder() + L"\\tq_1.ini").c_str());
    CreateDirectoryW(MachineSettingsFolder().c_str(), nullptr);
    WritePrivateProfileStringW(L"SETTINGS", L"SCROLL", L"0", (MachineSettingsFolder() + L"\\tq.ini").c_str());
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegSetKeyValueW(root, kAccessibilityKey, L"Configuration", REG_SZ, L"osk,kelmar-j_tavimo,magnifierpane",
                        sizeof(L"osk,kelmar-j_tavimo,magnifierpane"));
    CreateDirectoryW(e2e::KnownFolder(CSIDL_STARTUP).c_str(), nullptr);
    WriteWhole(SignInShortcut(), ReadWhole(StartMenuShortcut()));
    const BYTE enabled[12] = {2};
    RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tavimo.lnk", REG_BINARY, enabled, sizeof(enabled));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Tavimo", REG_SZ,
                    L"Software\\kelmar-J\\Tavimo\\Capabilities", sizeof(L"Software\\kelmar-J\\Tavimo\\Capabilities"));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\eyegaze", nullptr, REG_SZ, L"URL:eyegaze",
                    sizeof(L"URL:eyegaze"));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\eyegaze", L"URL Protocol", REG_SZ, L"", sizeof(L""));
    LeaveUpdateInstallerCopy();
}

// Everything the installer and the program registered is gone.
void ExpectEverythingRemoved() {
    EXPECT_TRUE(e2e::WaitUntil([] { return !Exists(InstallFolder()); }, 30000, 100)) << "the folder stays";
    EXPECT_FALSE(Exists(X86Folder()));
    EXPECT_TRUE(e2e::WaitUntil([] { return !ReadService().exists; }, 30000, 100)) << "the service is still registered";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAtKey));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        EXPECT_EQ(RegText(root, kAccessibilityKey, L"Configuration"), L"osk,magnifierpane");
    bool registered = true;
    RegText(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Tavimo", &registered);
    EXPECT_FALSE(registered);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\eyegaze"));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        SCOPED_TRACE(root == HKEY_LOCAL_MACHINE ? "named by an elevated run" : "named by a run that was not elevated");
        EXPECT_FALSE(KeyExists(root, L"Software\\kelmar-J"));
        EXPECT_FALSE(Exists(UpdateInstallerCopy(root)))
            << "the update installer's copy stays, and nothing names it any more";
    }
    EXPECT_FALSE(Exists(StartMenuShortcut()));
    EXPECT_FALSE(Exists(SignInShortcut()));
    bool approved = true;
    DWORD bytes = 0;
    approved = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tavimo.lnk", RRF_RT_ANY, nullptr, nullptr, &bytes) ==
               ERROR_SUCCESS;
    EXPECT_FALSE(approved);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_EQ(e2e::CountProcessesNamed(L"tq.exe"), 0);
}

TEST_F(Installer, ASilentUninstallRemovesWhatWasAddedAndKeepsTheSettings) {
    EnsureInstalledA();
    PrepareWhatTheProgramLeaves();
    ResetSettings();
    e2e::Process tq;
    BoxAnswerer boxes;
    ASSERT_TRUE(StartProgramAndChangeASetting(tq)) << "no bar";
    // The program removes at its start the copy recorded before; one its
    // update check makes later is the uninstaller's to remove.
    ASSERT_TRUE(e2e::WaitUntil([] { return !Exists(UpdateInstallerCopy()); }, 60000, 100));
    LeaveUpdateInstallerCopy();

    // As an administrator's tool runs it: its work is done when it returns.
    ASSERT_EQ(RunCommandLine(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString")), 0u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "it returned before its work was done";
    ASSERT_TRUE(WaitUninstalled()) << "the uninstaller's copy did not finish";
    ExpectEverythingRemoved();
    // The program ended by its own exit, and everything of the user stays.
    EXPECT_EQ(Setting(L"SCROLL"), L"0");
    EXPECT_TRUE(Exists(UserSettingsFolder() + L"\\tq_1.ini"));
    EXPECT_TRUE(Exists(MachineSettingsFolder() + L"\\tq.ini"));
}

// ---- The zip, for those who place the programs themselves.

// The zip of this build as install_test.sh unpacked it (TQ_UNPACKED_ZIP): one
// folder "Tavimo" laid out as the program looks for its parts, its x86
// builds in a folder "x86" that goes to Program Files (x86).
TEST(ReleaseZip, HoldsEachPartWhereTheProgramLooksForIt) {
    wchar_t unpacked[MAX_PATH] = L"";
    ASSERT_TRUE(GetEnvironmentVariableW(L"TQ_UNPACKED_ZIP", unpacked, MAX_PATH)) << "install_test.sh sets it";
    const std::wstring top = std::wstring(unpacked) + L"\\Tavimo";
    EXPECT_EQ(FilesIn(top), (std::set<std::wstring>{L"tq.exe", L"tqble.dll", L"tqjab.exe", L"tqsvc.exe", L"tqt1.exe",
                                                     L"x86\\"}));
    EXPECT_EQ(FilesIn(top + L"\\x86"), (std::set<std::wstring>{L"tqjab.exe", L"tqt1.exe"}));
    // Where the program looks: beside itself outside Program Files (the Titan
    // One module too), and the x86 builds of a Program Files folder in the
    // same folder under Program Files (x86), which the folder "x86" is.
    const std::wstring program = top + L"\\tq.exe";
    wchar_t titanOneFolder[MAX_PATH];
    ASSERT_TRUE(TitanOneHelperFolder(program.c_str(), titanOneFolder));
    wchar_t jabX86[MAX_PATH];
    ASSERT_TRUE(BuildX86RelaunchPath((InstallFolder() + L"\\" + g_JabHelperFileName).c_str(), jabX86, MAX_PATH));
    EXPECT_EQ(_wcsicmp(jabX86, (X86Folder() + L"\\" + g_JabHelperFileName).c_str()), 0) << Narrow(jabX86);
    const struct {
        std::wstring path;
        WORD machine;
    } parts[] = {
        {program, IMAGE_FILE_MACHINE_AMD64},
        {top + L"\\tqble.dll", IMAGE_FILE_MACHINE_AMD64},
        {top + L"\\" + g_JabHelperFileName, IMAGE_FILE_MACHINE_AMD64},
        {top + L"\\tqsvc.exe", IMAGE_FILE_MACHINE_AMD64},
        {std::wstring(titanOneFolder) + L"\\tqt1.exe", IMAGE_FILE_MACHINE_I386},
        {top + L"\\x86\\" + g_JabHelperFileName, IMAGE_FILE_MACHINE_I386},
        {top + L"\\x86\\tqt1.exe", IMAGE_FILE_MACHINE_I386},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(Narrow(part.path));
        ImageFacts facts;
        ASSERT_TRUE(ReadImage(part.path, &facts)) << "missing or not a program file";
        EXPECT_EQ(facts.machine, part.machine);
    }
}

// ---- Through the pages.

// The installer's window whose caption begins so, and its page (the inner dialog).
HWND FindWizard(const wchar_t* caption) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr))
        if (IsWindowVisible(w) && e2e::WindowText(w).rfind(caption, 0) == 0) return w;
    return nullptr;
}

HWND Page(HWND wizard) { return FindWindowExW(wizard, nullptr, L"#32770", nullptr); }

struct ChildSearch {
    std::wstring text;
    HWND found;
};

BOOL CALLBACK FindChildByText(HWND child, LPARAM lParam) {
    auto* search = reinterpret_cast<ChildSearch*>(lParam);
    if (e2e::WindowText(child) == search->text && IsWindowVisible(child)) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND ChildWithText(HWND window, const std::wstring& text) {
    ChildSearch search = {text, nullptr};
    EnumChildWindows(window, FindChildByText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits until the page holds a visible child with the text.
HWND WaitPageWith(HWND wizard, const std::wstring& text, DWORD timeoutMs) {
    HWND found = nullptr;
    e2e::WaitUntil([&] { return (found = ChildWithText(wizard, text)) != nullptr; }, timeoutMs, 50);
    return found;
}

void Press(HWND wizard, int id) {
    HWND button = GetDlgItem(wizard, id);
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void Picture(HWND window, const wchar_t* name) {
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    e2e::SaveScreenshot((folder + L"\\" + name).c_str(), window);
}

TEST_F(Installer, ThePagesInstallAndStartTheProgramAndRemoveMySettingsRemovesThem) {
    Uninstall();
    ResetSettings();
    BoxAnswerer boxes;
    e2e::Process setup;
    ASSERT_TRUE(setup.Start(InstallerA(), L""));
    HWND wizard = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (wizard = FindWizard(L"Tavimo Setup")) != nullptr; }, 60000, 50));
    ASSERT_TRUE(WaitPageWith(wizard, L"Welcome to Tavimo Setup", 60000)) << Narrow(e2e::ChildTexts(wizard));
    Picture(wizard, L"installer_welcome.png");
    // One setup at a time: a second gives up while the first runs.
    EXPECT_EQ(RunToEnd(InstallerB(), L"/S"), kSetupRunning);
    Press(wizard, IDOK);

    HWND folder = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (folder = GetDlgItem(Page(wizard), 1019)) != nullptr; }, 30000, 50));
    EXPECT_EQ(e2e::WindowText(folder), InstallFolder());
    Picture(wizard, L"installer_folder.png");
    Press(wizard, IDOK);

    // The progress page passes quickly: its picture when it is caught.
    e2e::WaitUntil([&] {
        HWND bar = FindWindowExW(Page(wizard), nullptr, L"msctls_progress32", nullptr);
        if (!bar || !IsWindowVisible(bar)) return false;
        Picture(wizard, L"installer_progress.png");
        return true;
    }, 30000, 10);

    HWND run = WaitPageWith(wizard, L"&Start Tavimo", 120000);
    ASSERT_TRUE(run) << Narrow(e2e::ChildTexts(wizard));
    EXPECT_EQ(SendMessageW(run, BM_GETCHECK, 0, 0), BST_CHECKED) << "not ticked";
    Picture(wizard, L"installer_finish.png");
    Press(wizard, IDOK);
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(setup.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_A);
    HWND bar = WaitBar();
    ASSERT_TRUE(bar) << "Finish started no program";
    EXPECT_EQ(_wcsicmp(ProcessImage(WindowPid(bar)).c_str(), Installed(L"tq.exe").c_str()), 0);

    // The uninstaller: "Remove my settings", unticked until ticked.
    PrepareWhatTheProgramLeaves();
    // As Settings > Apps runs it.
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION uninstaller = {};
    std::wstring line = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString");
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &uninstaller));
    CloseHandle(uninstaller.hThread);
    CloseHandle(uninstaller.hProcess);
    ASSERT_TRUE(e2e::WaitUntil([&] { return (wizard = FindWizard(L"Tavimo Uninstall")) != nullptr; }, 60000, 50));
    HWND remove = WaitPageWith(wizard, L"&Remove my settings", 60000);
    ASSERT_TRUE(remove) << Narrow(e2e::ChildTexts(wizard));
    EXPECT_EQ(SendMessageW(remove, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageW(remove, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(remove, BM_GETCHECK, 0, 0), BST_CHECKED);
    Picture(wizard, L"uninstaller_confirm.png");
    Press(wizard, IDOK);
    HWND close = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        close = GetDlgItem(wizard, IDOK);
        return close && e2e::WindowText(close) == L"&Close" && IsWindowEnabled(close);
    }, 120000, 50)) << Narrow(e2e::ChildTexts(wizard));
    Picture(wizard, L"uninstaller_done.png");
    Press(wizard, IDOK);
    ASSERT_TRUE(WaitUninstalled());
    ExpectEverythingRemoved();
    EXPECT_FALSE(Exists(UserSettingsFolder()));
    EXPECT_FALSE(Exists(MachineSettingsFolder()));
}

// ---- The program's own update check.

class UpdateCheck : public Installer {
protected:
    static void SetUpTestSuite() {
        // The served folder: the manifests and packages this test offers.
        served_ = Releases() + L"\\served";
        stop_ = served_ + L"\\..stop";
        ready_ = served_ + L"\\..ready";
        SHCreateDirectoryExW(nullptr, (served_ + L"\\update").c_str(), nullptr);
        DeleteFileW(ready_.c_str());
        DeleteFileW(stop_.c_str());
        std::wstring python = L"Z:" + std::wstring(TQ_SYSTEM_PYTHON_PATH, TQ_SYSTEM_PYTHON_PATH + strlen(TQ_SYSTEM_PYTHON_PATH));
        std::replace(python.begin(), python.end(), L'/', L'\\');
        std::string source = TQ_TEST_SOURCE_DIR;
        std::wstring command = python + L" " + std::wstring(source.begin(), source.end()) +
                               L"/tests/frame/download_server.py " + e2e::UnixPath(served_.c_str()) + L" 80 " +
                               e2e::UnixPath(ready_.c_str()) + L" " + e2e::UnixPath(stop_.c_str());
        started_ = e2e::StartUnixProgram(command) && e2e::WaitUntil([] { return Exists(ready_); }, 30000, 50);
        // Wine has no compressed-folder shell extension, which the program
        // unpacks the update package with: ours stands in for it.
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kZipFolderKey) + L"\\InprocServer32").c_str(), 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            std::wstring dll = e2e::BinPath(L"tqzipfolder.dll");
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                           static_cast<DWORD>((dll.size() + 1) * 2));
            RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 10);
            RegCloseKey(key);
        }
    }
    static void TearDownTestSuite() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kZipFolderKey);
        WriteWhole(stop_, {'s'});
    }
    void SetUp() override {
        Installer::SetUp();
        ASSERT_TRUE(started_) << "the test server did not start on 127.0.0.1:80";
    }
    // Serves B's manifest; with tampered, its package with one byte changed,
    // under the signature of the real one.
    void ServeB(bool tampered) { Serve(L"B", TQ_TEST_VERSION_B, tampered, ""); }
    // Serves a release's manifest and package; version, when given, takes the
    // place of the manifest's first line (which carries no signature).
    void Serve(const wchar_t* release, const wchar_t* releaseVersion, bool tampered, const std::string& version) {
        const std::wstring folder = Releases() + L"\\" + release;
        const std::wstring package = std::wstring(L"Tavimo-") + releaseVersion + L"-update.zip";
        std::vector<unsigned char> zip = ReadWhole(folder + L"\\" + package);
        std::vector<unsigned char> manifest = ReadWhole(folder + L"\\update\\manifest_en");
        ASSERT_FALSE(zip.empty());
        ASSERT_FALSE(manifest.empty());
        if (tampered) zip[zip.size() / 2] ^= 0x5A;
        if (!version.empty()) {
            auto end = std::find(manifest.begin(), manifest.end(), '\r');
            manifest.erase(manifest.begin(), end);
            manifest.insert(manifest.begin(), version.begin(), version.end());
        }
        ASSERT_TRUE(WriteWhole(served_ + L"\\update\\" + package, zip));
        ASSERT_TRUE(WriteWhole(served_ + L"\\update\\manifest_en", manifest));
    }
    static std::wstring TempFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + L"Tavimo";
    }
    // The program's temp folder holds nothing (or is gone).
    static bool TempFolderEmpty() { return FilesIn(TempFolder()).empty(); }
    // The files under a folder, at any depth.
    static std::vector<std::wstring> FilesUnder(const std::wstring& folder) {
        std::vector<std::wstring> files;
        for (const std::wstring& name : FilesIn(folder)) {
            if (name.back() == L'\\') {
                for (const std::wstring& inner : FilesUnder(folder + L"\\" + name.substr(0, name.size() - 1)))
                    files.push_back(inner);
            } else {
                files.push_back(folder + L"\\" + name);
            }
        }
        return files;
    }
    // Presses Check now on the Startup page of the settings the program
    // opened: its command to the page, as a click gives it. (The page
    // disables the button while Windows reports no internet connection, as
    // in a test run's own network namespace, which has only the loopback.)
    static bool CheckNow(DWORD pid) {
        HWND button = nullptr;
        e2e::WaitUntil([&] {
            for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr))
                if (WindowPid(w) == pid && IsWindowVisible(w))
                    if (HWND found = ChildWithText(w, L"C&heck now")) button = found;
            return button != nullptr;
        }, 60000, 50);
        if (!button) return false;
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return true;
    }

    static inline std::wstring served_, stop_, ready_;
    static inline bool started_ = false;
};

// The error box of a Win32 code, as the program words it.
std::wstring ErrorText(DWORD code) {
    const std::wstring text = e2e::SystemMessage(code);
    return text.empty() ? L"Unexpected error: " + std::to_wstring(code) + L"." : text;
}

// A package that is not what it claims installs nothing, and the program
// says why: one whose bytes do not match their signature, and a signed older
// release offered under a newer version number.
TEST_F(UpdateCheck, APackageThatIsNotWhatItClaimsInstallsNothingAndSaysSo) {
    EnsureInstalledA();
    const struct {
        const char* what;
        const wchar_t* release;
        const wchar_t* releaseVersion;
        bool tampered;
        std::string version;
        std::wstring why;
    } cases[] = {
        {"tampered", L"B", TQ_TEST_VERSION_B, true, "", ErrorText(static_cast<DWORD>(TRUST_E_BAD_DIGEST))},
        {"older", L"A", TQ_TEST_VERSION_A, false, "1.0.0.9",
         L"The update package is not newer than this version of Tavimo. Nothing was installed."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Serve(row.release, row.releaseVersion, row.tampered, row.version);
        ResetSettings();
        const std::wstring question = L"A new version of Tavimo is available.\nDo you want to update now?";
        BoxAnswerer boxes({question, row.why});
        e2e::Process tq;
        ASSERT_TRUE(StartProgramAndChangeASetting(tq, L"/SETTINGS 11")) << "no bar";
        ASSERT_TRUE(CheckNow(tq.Id())) << "no Check now button";
        EXPECT_TRUE(e2e::WaitUntil([&] { return boxes.Saw(row.why); }, 120000, 100))
            << "no box said why; the boxes: " << Joined(boxes.Texts());
        EXPECT_TRUE(boxes.Saw(question));
        EXPECT_TRUE(tq.Running()) << "the program ended";
        EXPECT_EQ(InstalledVersion(), TQ_TEST_VERSION_A);
        EXPECT_EQ(FileVersion(Installed(L"tq.exe")), TQ_TEST_VERSION_A);
        EXPECT_EQ(NotOfRelease(L"A"), "");
        EXPECT_TRUE(e2e::WaitUntil(TempFolderEmpty, 30000, 100)) << "the download was left in the temp folder";
        EndEveryProgram();
    }
}

TEST_F(UpdateCheck, CheckNowInstallsTheSignedPackageAndTheProgramRunsAgainWithItsSettings) {
    EnsureInstalledA();
    ServeB(false);
    ResetSettings();
    BoxAnswerer boxes({L"A new version of Tavimo is available.\nDo you want to update now?"});
    e2e::Process tq;
    ASSERT_TRUE(StartProgramAndChangeASetting(tq, L"/SETTINGS 11")) << "no bar";
    const DWORD oldPid = tq.Id();
    ASSERT_TRUE(CheckNow(oldPid)) << "no Check now button";
    // The installer runs from the temp folder until after it has started B:
    // held here as a running program holds its file, until B has made its
    // first clean-up.
    HANDLE held = INVALID_HANDLE_VALUE;
    std::wstring heldPath;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        for (const std::wstring& file : FilesUnder(TempFolder()))
            if (file.find(L"\\Tavimo_") != std::wstring::npos && file.size() > 4 &&
                _wcsicmp(file.c_str() + file.size() - 4, L".exe") == 0) {
                held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                if (held != INVALID_HANDLE_VALUE) heldPath = file;
            }
        return held != INVALID_HANDLE_VALUE;
    }, 180000, 10)) << "no installer was unpacked";

    // The installer ends the program by its exit, installs B and starts it again.
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(tq.WaitExit(180000, &code)) << "the program was not ended; the boxes: "
                                            << Joined(boxes.Texts());
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(boxes.Saw(L"A new version of Tavimo is available.\nDo you want to update now?"));
    EXPECT_TRUE(e2e::WaitUntil([] { return InstalledVersion() == TQ_TEST_VERSION_B; }, 180000, 100));
    HWND bar = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (bar = WaitBar(1000)) != nullptr && WindowPid(bar) != oldPid; }, 180000, 100))
        << "B was not started";
    EXPECT_EQ(FileVersion(ProcessImage(WindowPid(bar))), TQ_TEST_VERSION_B);
    EXPECT_EQ(Setting(L"SCROLL"), L"0") << "A's setting was lost";
    EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 30000, 100));
    EXPECT_EQ(NotOfRelease(L"B"), "") << "not replaced";
    // B took away all else; the installer ends now, and what it leaves goes too.
    EXPECT_TRUE(e2e::WaitUntil([&] { return FilesUnder(TempFolder()) == std::vector<std::wstring>{heldPath}; }, 60000,
                               100))
        << Joined(FilesUnder(TempFolder()));
    CloseHandle(held);
    EXPECT_TRUE(e2e::WaitUntil(TempFolderEmpty, 60000, 100)) << "the package was left in the temp folder";
}

}  // namespace
