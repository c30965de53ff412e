// The crash watch: every test fails when a process it started (or one those
// started) ended through an unhandled exception, although its own assertions
// passed. The test prefixes name tqcrash as their debugger; it writes one line
// per crash to the file in %TQ_CRASH_LOG%, which every process started from
// here inherits, before it lets the crashed process end.
#include <windows.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <cwchar>
#include <string>

namespace {

std::wstring CrashLogPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TQ_CRASH_LOG", path, MAX_PATH);
    return length && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

LONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string ReadFrom(const std::wstring& path, LONGLONG offset) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got) text.append(chunk, got);
    }
    CloseHandle(file);
    return text;
}

bool RecorderRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry))
        running = _wcsicmp(entry.szExeFile, L"tqcrash.exe") == 0;
    CloseHandle(snapshot);
    return running;
}

class CrashWatch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { offset_ = FileSize(CrashLogPath()); }

    void OnTestEnd(const testing::TestInfo&) override {
        const std::wstring path = CrashLogPath();
        // A crash being recorded right now (a child that crashed as the test
        // ended) is waited for; a recorder finishes within moments.
        for (int i = 0; i < 100 && RecorderRunning(); ++i) Sleep(100);
        const std::string lines = ReadFrom(path, offset_);
        offset_ += static_cast<LONGLONG>(lines.size());
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            if (end > start) ADD_FAILURE() << "a process of this test crashed: " << lines.substr(start, end - start);
            start = end + 1;
        }
    }

    LONGLONG offset_ = 0;
};

// Added once the flags are read, after the result printer: the last listener
// hears of a test's end first, so its failures count before the result is
// printed.
class CrashWatchInstaller : public testing::Environment {
    void SetUp() override { testing::UnitTest::GetInstance()->listeners().Append(new CrashWatch); }
};

struct Install {
    Install() {
        // Run outside scripts/wine-emu.sh, the test keeps a log of its own.
        if (CrashLogPath().empty()) {
            wchar_t temp[MAX_PATH], path[MAX_PATH];
            if (GetTempPathW(MAX_PATH, temp)) {
                swprintf(path, MAX_PATH, L"%lstq-crashes-%lu.log", temp, GetCurrentProcessId());
                SetEnvironmentVariableW(L"TQ_CRASH_LOG", path);
            }
        }
        testing::AddGlobalTestEnvironment(new CrashWatchInstaller);
    }
} g_install;

}  // namespace
