// The release zip as a user installs it: unpacked into Program Files of a
// fresh prefix, with the README's administrator commands run
// (tests/package/install_test.sh prepares that prefix and runs this program
// in it). Each part lies where the program's own look-ups find it, loads in a
// prefix that holds nothing of ours, and the program started from there shows
// its bar and starts the registered service.
#include <gtest/gtest.h>
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/ui.h"
#include "jab/jab_internal.h"
#include "shared/shared.h"
#include "support/program_copy.h"
#include <set>
#include <string>
#include <vector>

// The Java module's file name as the program starts it (pointer/watcher_internal.h,
// whose header clashes with the Java module's own).
extern const wchar_t* g_JabHelperFileName;

namespace {

std::wstring Installed(const wchar_t* name) { return e2e::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Tavimo\\" + name; }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::vector<unsigned char> ReadWhole(const std::wstring& path) {
    std::vector<unsigned char> data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

// The service's registration: its binary path as the manager keeps it and
// its state; false when the manager has no such service.
bool ServiceFacts(std::wstring* binaryPath, DWORD* state) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    bool ok = false;
    if (service) {
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        SERVICE_STATUS status = {};
        ok = QueryServiceConfigW(service, config, needed, &needed) && QueryServiceStatus(service, &status);
        if (ok) {
            if (binaryPath) *binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
            if (state) *state = status.dwCurrentState;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok;
}

DWORD ServiceState() {
    DWORD state = 0;
    return ServiceFacts(nullptr, &state) ? state : 0;
}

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

TEST(InstalledPackage, EachPartLiesWhereTheProgramLooksForIt) {
    const std::wstring program = Installed(L"tq.exe");
    const std::wstring jab = Installed(g_JabHelperFileName);
    wchar_t titanOneFolder[MAX_PATH];
    ASSERT_TRUE(TitanOneHelperFolder(program.c_str(), titanOneFolder));
    wchar_t jabX86[MAX_PATH];
    ASSERT_TRUE(BuildX86RelaunchPath(jab.c_str(), jabX86, MAX_PATH));
    std::wstring service;
    ASSERT_TRUE(ServiceFacts(&service, nullptr)) << "the README's sc create registered no service";
    // Quoted: a path with blanks left bare would let C:\Program.exe run as the service.
    EXPECT_EQ(service, L"\"" + Installed(L"tqsvc.exe") + L"\"");
    if (service.size() > 2 && service.front() == L'"') service = service.substr(1, service.size() - 2);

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
        {"the service", service, IMAGE_FILE_MACHINE_AMD64},
    };
    const std::wstring system = e2e::KnownFolder(CSIDL_SYSTEM);
    for (const auto& part : parts) {
        SCOPED_TRACE(std::string(part.what) + ": " + Narrow(part.path));
        ImageFacts facts;
        ASSERT_TRUE(ReadImage(part.path, &facts)) << "missing or not a program file";
        EXPECT_EQ(facts.machine, part.machine);
        // A build time in the header would make two builds of one commit differ.
        EXPECT_EQ(facts.timeStamp, 0u);
        // Everything it imports is Windows' own: no runtime DLL of the compiler.
        for (const std::string& import : facts.imports)
            EXPECT_TRUE(FileExists((system + L"\\" + std::wstring(import.begin(), import.end())).c_str())) << import;
    }
}

TEST(InstalledPackage, TheFoldersHoldTheDeliverablesOnly) {
    // tqt1.exe also stays beside tq.exe: unpacked outside Program Files, the
    // program starts it from its own folder.
    EXPECT_EQ(FilesIn(e2e::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Tavimo"),
              (std::set<std::wstring>{L"tq.exe", L"tqble.dll", L"tqjab.exe", L"tqsvc.exe", L"tqt1.exe"}));
    EXPECT_EQ(FilesIn(e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\Tavimo"),
              (std::set<std::wstring>{L"tqjab.exe", L"tqt1.exe"}));
}

TEST(InstalledPackage, TheX64ModulesLoadWithNothingButWindows) {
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

TEST(InstalledPackage, TheProgramShowsItsBarAndStartsTheService) {
    // Started once by hand it runs from where the README registered it; then
    // it is the program's to start.
    ASSERT_TRUE(AskService(true)) << GetLastError();
    ASSERT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 30000, 100));
    ASSERT_TRUE(AskService(false)) << GetLastError();
    ASSERT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_STOPPED; }, 30000, 100));

    e2e::Process tq;
    const std::wstring elsewhere = e2e::KnownFolder(CSIDL_PROFILE);
    ASSERT_TRUE(tq.Start(Installed(L"tq.exe"), L"", elsewhere.c_str()));
    HWND bar = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 120000);
    EXPECT_TRUE(bar) << "no bar";
    EXPECT_TRUE(e2e::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }, 60000, 100))
        << "service state " << ServiceState();
    tq.Kill();
    AskService(false);
}

std::wstring AtValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    DWORD bytes = sizeof(value);
    RegGetValueW(HKEY_LOCAL_MACHINE, kAtKey, name, RRF_RT_REG_SZ, nullptr, value, &bytes);
    return value;
}

TEST(InstalledPackage, StartedAsWindowsStartsAnAssistiveTechnologyItTakesThatMode) {
    // Windows starts StartExe with StartParams.
    const std::wstring program = AtValue(L"StartExe");
    EXPECT_EQ(program, Installed(L"tq.exe"));
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(program, AtValue(L"StartParams")));
    EXPECT_TRUE(e2e::WaitTopWindow(L"Tavimo AT", tq.Id(), false, 60000)) << "no placeholder of the AT mode";
    EXPECT_FALSE(e2e::FindTopWindow(L"Tavimo", tq.Id()));
}

}  // namespace
