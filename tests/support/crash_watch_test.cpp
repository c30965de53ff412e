// The crash watch fails a test whose program crashed, naming the process, the
// exception, the address and the module with its offset; a program the test
// ends on purpose is no crash. The watched tests run as a test program of
// their own (this one, filtered to its disabled tests), with a crash log of
// their own, so that their crashes fail them and not this test.
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The watched tests.
TEST(CrashWatched, DISABLED_Crash) {
    std::string output;
    e2e::RunAndCapture(e2e::BinPath(L"tqfault.exe"), L"crash", 60000, &output);
    std::printf("%s", output.c_str());
}

TEST(CrashWatched, DISABLED_CrashOfAChild) {
    std::string output;
    e2e::RunAndCapture(e2e::BinPath(L"tqfault.exe"), L"child", 60000, &output);
    std::printf("%s", output.c_str());
}

TEST(CrashWatched, DISABLED_Killed) {
    e2e::Process program;
    ASSERT_TRUE(program.Start(e2e::BinPath(L"tqfault.exe"), L"wait"));
    Sleep(200);
    program.Kill();
}

// Runs one watched test with a crash log of its own; its output.
std::string RunWatched(const wchar_t* test, DWORD* exitCode) {
    wchar_t saved[MAX_PATH] = L"", temp[MAX_PATH], log[MAX_PATH];
    GetEnvironmentVariableW(L"TQ_CRASH_LOG", saved, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    swprintf(log, MAX_PATH, L"%lstq-crash-watch-%lu.log", temp, GetCurrentProcessId());
    DeleteFileW(log);
    SetEnvironmentVariableW(L"TQ_CRASH_LOG", log);
    std::string output;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring arguments =
        std::wstring(L"--gtest_color=no --gtest_also_run_disabled_tests --gtest_filter=CrashWatched.") + test;
    *exitCode = 99;
    EXPECT_TRUE(e2e::RunAndCapture(self, arguments, 90000, &output, exitCode));
    SetEnvironmentVariableW(L"TQ_CRASH_LOG", saved[0] ? saved : nullptr);
    DeleteFileW(log);
    return output;
}

TEST(CrashWatch, ACrashFailsTheTestNamingProcessExceptionAddressAndModule) {
    for (const wchar_t* test : {L"DISABLED_Crash", L"DISABLED_CrashOfAChild"}) {
        SCOPED_TRACE(testing::Message() << test);
        DWORD exitCode = 0;
        const std::string output = RunWatched(test, &exitCode);
        EXPECT_NE(exitCode, 0u) << output;
        // The faulting function's offset, as the stand-in printed it.
        const size_t said = output.find("fault at +0x");
        ASSERT_NE(said, std::string::npos) << output;
        const unsigned long long function = std::strtoull(output.c_str() + said + 12, nullptr, 16);
        const size_t line = output.find("a process of this test crashed: tqfault.exe (pid ");
        ASSERT_NE(line, std::string::npos) << output;
        const std::string crash = output.substr(line, output.find('\n', line) - line);
        EXPECT_NE(crash.find("crashed: exception 0xc0000005 (access violation, write of 0x0) at 0x"), std::string::npos)
            << crash;
        const size_t module = crash.find(" in tqfault.exe+0x");
        ASSERT_NE(module, std::string::npos) << crash;
        const unsigned long long offset = std::strtoull(crash.c_str() + module + 18, nullptr, 16);
        // The faulting write lies within the few instructions of the function.
        EXPECT_GE(offset, function) << crash;
        EXPECT_LT(offset, function + 64) << crash;
        EXPECT_NE(output.find("[  FAILED  ] CrashWatched."), std::string::npos) << output;
    }
}

TEST(CrashWatch, AProgramEndedOnPurposeIsNoCrash) {
    DWORD exitCode = 99;
    const std::string output = RunWatched(L"DISABLED_Killed", &exitCode);
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
}

}  // namespace
