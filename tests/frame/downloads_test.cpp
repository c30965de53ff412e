// The update check's and the download handler's rules, as tables.
#include "frame/app/downloads_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "frame/store/frame_internal.h"
#include "shared/shared_internal.h"
#include "mainwindow/mainwindow.h"
#include "voice/voice.h"
#include "download_test_keys.h"
#include "frame/frame_test_files.h"
#include "service/host_link_race.h"
#include "support/own_imports.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <wininet.h>
#include <atomic>
#include <string>
#include <thread>

namespace {

struct ManifestCase {
    const char* name;
    std::string bytes;
    DWORD error;
    const wchar_t* version;
    const wchar_t* signature;
    const wchar_t* address;
};

TEST(UpdateManifest, LinesAndLimits) {
    const std::string longLine(261, '1');
    const std::string fullLine(259, '1');
    // Lines 1 and 3 may be as long as a path: 260 characters.
    const std::wstring limitVersion(260, L'1');
    const std::wstring limitAddress = L"http://h/" + std::wstring(260 - 9, L'a');
    const ManifestCase cases[] = {
        {"CR LF", "1.2.3.4\r\nSIG\r\nhttps://h/p.zip\r\n", 0, L"1.2.3.4", L"SIG", L"https://h/p.zip"},
        {"LF", "1.2.3.4\nSIG\nhttps://h/p.zip\n", 0, L"1.2.3.4", L"SIG", L"https://h/p.zip"},
        {"CR", "1.2.3.4\rSIG\rhttps://h/p.zip", 0, L"1.2.3.4", L"SIG", L"https://h/p.zip"},
        {"empty second line", "2.0\r\n\r\nHTTP://h/p.zip", 0, L"2.0", L"", L"HTTP://h/p.zip"},
        {"bytes after line 3", "2.0\nS\nhttp://h/p\nmore\nlines", 0, L"2.0", L"S", L"http://h/p"},
        {"no line 3", "2.0\r\nSIG\r\n", ERROR_INTERNET_INCORRECT_FORMAT, nullptr, nullptr, nullptr},
        {"ftp address", "2.0\nS\nftp://h/p.zip", ERROR_INTERNET_INCORRECT_FORMAT, nullptr, nullptr, nullptr},
        {"261-character version", longLine + "\nS\nhttp://h/p", ERROR_INSUFFICIENT_BUFFER, nullptr, nullptr, nullptr},
        {"259-character version", fullLine + "\nS\nhttp://h/p", 0, nullptr, L"S", L"http://h/p"},
        {"260-character version", std::string(260, '1') + "\nS\nhttp://h/p", 0, limitVersion.c_str(), L"S",
         L"http://h/p"},
        {"260-character address", "2.0\nS\nhttp://h/" + std::string(260 - 9, 'a'), 0, L"2.0", L"S",
         limitAddress.c_str()},
        {"1025 bytes", "2.0\nS\nhttp://h/" + std::string(1025 - 15, 'a'), ERROR_INTERNET_INCORRECT_FORMAT, nullptr,
         nullptr, nullptr},
        {"1018-character address in 1024 bytes", "2.0\nS\nhttp://h/" + std::string(1024 - 15, 'a'),
         ERROR_INSUFFICIENT_BUFFER, nullptr, nullptr, nullptr},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest out = {};
        wcscpy_s(out.version, L"untouched");
        EXPECT_EQ(ParseUpdateManifest(c.bytes.data(), c.bytes.size(), &out), c.error);
        if (c.error) {
            EXPECT_STREQ(out.version, L"untouched");
            continue;
        }
        if (c.version) {
            EXPECT_STREQ(out.version, c.version);
        }
        EXPECT_STREQ(out.signature, c.signature);
        EXPECT_STREQ(out.address, c.address);
    }
}

TEST(UpdateManifest, VersionComparison) {
    struct {
        const wchar_t* text;
        WORD own[4];
        int expected;
    } cases[] = {
        {L"1.2.3.4", {1, 2, 3, 4}, 0},   {L"1.2.10", {1, 2, 9, 0}, 1},   {L"1.2.3.4.5", {1, 2, 3, 4}, 0},
        {L"1.2.3.5.0", {1, 2, 3, 4}, 1}, {L"0.0.0.0", {1, 0, 0, 0}, -2}, {L"abc", {1, 0, 0, 0}, -2},
        {L"1.0.0.0", {1, 0, 0, 0}, 0},   {L"0.9", {1, 0, 0, 0}, -1},     {L"1.", {1, 0, 0, 0}, 0},
        {L"2", {1, 9, 9, 9}, 1},         {L"1.-2", {1, 0, 0, 0}, -2},    {L"1.0", {0, 0, 0, 0}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text);
        EXPECT_EQ(CompareVersionText(c.text, c.own), c.expected);
    }
}

TEST(UpdateCheckSetting, ReadAndWrite) {
    struct {
        const wchar_t* stored;
        int enable;
        bool stamp;
        bool written;
        const wchar_t* expected;
    } cases[] = {
        {L"0", 1, false, true, L"1"},
        {L"0,1700000000", 1, false, true, L"1,1700000000"},
        {L"1", -1, true, true, L"1,1800000000"},
        {L"1,1700000000", -1, true, true, L"1,1800000000"},
        {L"", -1, true, true, L",1800000000"},
        {L"1,1700000000", 0, false, true, L"0,1700000000"},
        {L"1,5", -1, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.enable);
        wchar_t out[520] = L"";
        ASSERT_EQ(ComposeUpdateCheckValue(c.stored, c.enable, c.stamp, 1800000000LL, out), c.written);
        if (c.written) {
            EXPECT_STREQ(out, c.expected);
        }
    }
    long long last = -1;
    EXPECT_TRUE(ParseUpdateCheckValue(L"1,1700000000", &last));
    EXPECT_EQ(last, 1700000000LL);
    EXPECT_FALSE(ParseUpdateCheckValue(L"0,-5", &last));
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(ParseUpdateCheckValue(L"2", &last));
}

struct StampingThread {
    std::atomic<long> stamps{0};
    std::atomic<bool> done{false};
};

DWORD WINAPI StampUntilDone(void* context) {
    auto* thread = static_cast<StampingThread*>(context);
    while (!thread->done) {
        SetUpdateCheckSetting(-1, true);
        ++thread->stamps;
    }
    return 0;
}

// The download thread stamps the time of the check while the user switches
// the check on the Startup page: after each switch, once the stamping thread
// has gone round twice more, the file still holds the user's choice.
TEST(UpdateCheckSetting, AStampKeepsTheUsersSwitchWrittenMeanwhile) {
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"tq", 0, file), 0u);
    DeleteFileW(file);
    wcscpy_s(g_SettingsPath, file);
    ASSERT_TRUE(SetUpdateCheckSetting(1, true));

    StampingThread shared;
    HANDLE stamper = CreateThread(nullptr, 0, StampUntilDone, &shared, 0, nullptr);
    ASSERT_NE(stamper, nullptr);
    int lost = 0;
    for (int i = 0; i < 400; ++i) {
        const int enable = (i + 1) % 2;
        ASSERT_TRUE(SetUpdateCheckSetting(enable, false));
        const long seen = shared.stamps;
        while (shared.stamps < seen + 2) Sleep(1);
        wchar_t stored[520];
        GetPrivateProfileStringW(L"SETTINGS", L"UPDATE_CHECK", L"", stored, 520, file);
        if (stored[0] != static_cast<wchar_t>(L'0' + enable)) ++lost;
    }
    shared.done = true;
    WaitForSingleObject(stamper, INFINITE);
    CloseHandle(stamper);
    EXPECT_EQ(lost, 0) << "switches overwritten by a stamp";
    g_SettingsPath[0] = 0;
    DeleteFileW(file);
}

TEST(UpdateCheck, Tls12IsSwitchedOnOnlyWhenMissing) {
    const wchar_t* path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    DWORD saved = 0;
    DWORD size = sizeof(saved);
    bool had = RegQueryValueExW(key, L"SecureProtocols", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved), &size) == 0;
    // A missing value stands for the system's default: TLS 1.2 and 1.3 on
    // Windows 11, SSL 3 and TLS 1.0 to 1.2 from Windows 8.1, else SSL 3 and
    // TLS 1.0 (0xFFFFFFFF: still missing afterwards).
    const DWORD missingOtherwise = IsWindows81OrLater() ? 0xFFFFFFFF : 0x8A0;
    const int savedWindows11 = g_Windows11State;
    struct {
        bool present;
        DWORD stored;
        int windows11;
        DWORD expected;
    } cases[] = {
        {true, 0xA0, 0, 0x8A0}, {true, 0x800, 0, 0x800}, {true, 0x2000, 0, 0x2000}, {true, 0, 0, 0x800},
        {false, 0, 1, 0xFFFFFFFF}, {false, 0, 0, missingOtherwise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.present << " " << c.stored << " windows 11 " << c.windows11);
        g_Windows11State = c.windows11;
        if (c.present) RegSetValueExW(key, L"SecureProtocols", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.stored), 4);
        else RegDeleteValueW(key, L"SecureProtocols");
        EXPECT_EQ(EnsureTls12Enabled(), ERROR_SUCCESS);
        DWORD value = 0xFFFFFFFF;
        size = sizeof(value);
        RegQueryValueExW(key, L"SecureProtocols", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        EXPECT_EQ(value, c.expected);
    }
    g_Windows11State = savedWindows11;
    if (had) RegSetValueExW(key, L"SecureProtocols", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), 4);
    else RegDeleteValueW(key, L"SecureProtocols");
    RegCloseKey(key);
}

// ---- The chain after a speech download, with the installed pieces faked.
struct FakeSpeech {
    bool vosk64, vosk32;
    int runtime32;
    bool uiSupported;
    LANGID recognizer;
    bool pinned;   // a Vosk library release is pinned for both bitnesses
};
FakeSpeech g_Fake;
SpeechProbes FakeProbes() {
    return {[](bool x86) { return x86 ? g_Fake.vosk32 : g_Fake.vosk64; }, [](bool) { return g_Fake.runtime32; },
            [](LANGID) { return g_Fake.uiSupported; }, []() { return g_Fake.recognizer; },
            [](bool) { return g_Fake.pinned; }};
}

TEST(DownloadFollowUp, ChainsAndMessages) {
    struct {
        const char* name;
        int kind;
        FakeSpeech fake;
        uint32_t inputMethod;
        bool speechOn;
        int voskMode;
        DownloadFollowUp expected;
    } cases[] = {
        // 256 -> 258 -> 257 -> one box at the end, while a library release is pinned.
        {"model, no runtime", 256, {false, false, 0, true, 1033, true}, 0x200, true, 1, {false, 258, 0}},
        {"x64 runtime, no x86", 258, {true, false, 0, true, 1033, true}, 0x200, true, 1, {true, 257, 0}},
        // No release pinned: no library is fetched (it would be refused); the
        // box tells where an administrator places it.
        {"model, no runtime, none pinned", 256, {false, false, 0, true, 1033, false}, 0x200, true, 1,
         {false, 0, kVoskLibraryNoticeId}},
        {"x64 runtime, no x86, none pinned", 258, {true, false, 0, true, 1033, false}, 0x200, true, 1, {true, 0, 638}},
        {"x86 runtime", 257, {true, true, 0, true, 1033}, 0x200, true, 1, {false, 0, 638}},
        {"model with both runtimes", 256, {true, true, 0, true, 1033}, 0x200, true, 1, {true, 0, 638}},
        {"model, Vosk off", 256, {true, true, 0, true, 1033}, 0x200, true, 0, {false, 0, 638}},
        {"model, voice off", 256, {true, true, 0, true, 1033}, 0x2, true, 2, {false, 0, 638}},
        {"model, speech off", 256, {true, true, 0, true, 1033}, 0x200, false, 2, {false, 0, 638}},
        // 274 without a recognition language for the UI language -> 272.
        {"x64 runtime, unsupported UI", 274, {false, false, 0, false, 1033}, 0x200, true, 0, {false, 272, 0}},
        {"x64 runtime, other recogniser", 274, {false, false, 110, true, 1031}, 0x200, true, 0, {false, 272, 0}},
        {"x64 runtime, same language", 274, {false, false, 110, true, 1033}, 0x200, true, 0, {true, 0, 684}},
        {"pack, no x86 runtime", 272, {false, false, 0, true, 1033}, 0x200, true, 0, {true, 273, 0}},
        {"pack, voice off", 272, {false, false, 102, true, 1033}, 0, true, 0, {false, 0, 684}},
        {"x86 runtime", 273, {false, false, 0, true, 1033}, 0x200, true, 0, {false, 0, 684}},
        {"reserved 259", 259, {}, 0x200, true, 1, {false, 0, 0}},
        {"reserved 265", 265, {}, 0x200, true, 1, {false, 0, 0}},
        {"reserved 271", 271, {}, 0x200, true, 1, {false, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_Fake = c.fake;
        DownloadFollowUp next = DecideDownloadFollowUp(c.kind, 1033, c.inputMethod, c.speechOn, c.voskMode, FakeProbes());
        EXPECT_EQ(next.restartRecognition, c.expected.restartRecognition);
        EXPECT_EQ(next.nextKind, c.expected.nextKind);
        EXPECT_EQ(next.messageId, c.expected.messageId);
    }
}

TEST(Downloads, ZipEntryNames) {
    struct {
        const wchar_t* name;
        bool plain;
    } cases[] = {
        {L"libvosk.dll", true}, {L"Tavimo_1.exe", true}, {L"..", false},       {L".", false},
        {L"", false},           {L"a\\b", false},        {L"a/b", false},      {L"C:evil", false},
        {L"\\rooted", false},   {L"..\\up", false},      {L"x:stream", false}, {L"a?b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(IsPlainEntryName(c.name), c.plain);
    }
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

TEST(Downloads, PackageSignature) {
    std::wstring file = TempFile(L"tq_package_");
    WriteBytes(file, "package bytes");
    std::wstring signature = SignFileWithTestKey(file.c_str());
    ASSERT_FALSE(signature.empty());
    EXPECT_EQ(VerifyPackageSignature(file.c_str(), signature.c_str(), kTestUpdatePublicKey), 0u);
    // The same file against the shipped key, a missing signature, a broken one.
    EXPECT_EQ(VerifyPackageSignature(file.c_str(), signature.c_str(), kShippedDownloadSources.updateKey),
              static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    EXPECT_EQ(VerifyPackageSignature(file.c_str(), L"", kTestUpdatePublicKey), static_cast<DWORD>(TRUST_E_NOSIGNATURE));
    EXPECT_EQ(VerifyPackageSignature(file.c_str(), L"AAAA", kTestUpdatePublicKey), static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    WriteBytes(file, "package bytes, tampered");
    EXPECT_EQ(VerifyPackageSignature(file.c_str(), signature.c_str(), kTestUpdatePublicKey),
              static_cast<DWORD>(TRUST_E_BAD_DIGEST));
    DeleteFileW(file.c_str());
}

TEST(Downloads, UnsignedInstallerIsRefused) {
    std::wstring file = TempFile(L"tq_installer_");
    WriteBytes(file, std::string(4096, 'x'));
    DWORD error = VerifyInstallerSigner(file.c_str(), &kShippedDownloadSources);
    EXPECT_NE(error, 0u);
    DeleteFileW(file.c_str());
}

// A downloaded package or installer is held from its check until it is used:
// nobody may write, delete or rename it meanwhile, and the check reads what
// the handle holds.
TEST(Downloads, HeldFileCannotBeChangedOrReplaced) {
    std::wstring file = TempFile(L"tq_held_");
    WriteBytes(file, "package bytes");
    std::wstring signature = SignFileWithTestKey(file.c_str());
    DWORD error = 1;
    HANDLE held = HoldProgramFile(file.c_str(), &error);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << error;
    std::wstring aside = file + L".aside";
    struct {
        const char* name;
        bool (*attempt)(const std::wstring& file, const std::wstring& aside);
    } cases[] = {
        {"open for writing",
         [](const std::wstring& f, const std::wstring&) {
             HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
             if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
             return h != INVALID_HANDLE_VALUE;
         }},
        {"delete", [](const std::wstring& f, const std::wstring&) { return DeleteFileW(f.c_str()) != FALSE; }},
        {"rename away",
         [](const std::wstring& f, const std::wstring& a) { return MoveFileExW(f.c_str(), a.c_str(), 0) != FALSE; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.attempt(file, aside));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(StillHeldAt(held, file.c_str()));
    // Checked twice through the one handle: each check reads it whole.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(VerifyPackageSignature(file.c_str(), signature.c_str(), kTestUpdatePublicKey, held), 0u);
    CloseHandle(held);
    MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    DeleteFileW(file.c_str());
}

TEST(Downloads, TempFolderIsKeptWhileInUse) {
    // The user's own temp folder may hold a running instance's files.
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    ASSERT_EQ(std::wstring(folder), privateTemp.Path() + L"\\Tavimo");
    std::wstring inside = std::wstring(folder) + L"\\leftover.tmp";
    WriteBytes(inside, "x");
    // A download thread exists.
    g_DownloadThread.handle = GetCurrentThread();
    EXPECT_FALSE(DeleteTempFolder());
    EXPECT_NE(GetFileAttributesW(inside.c_str()), INVALID_FILE_ATTRIBUTES);
    g_DownloadThread.handle = nullptr;
    // An Edge voice is chosen: the folder holds its page.
    wcscpy_s(g_EdgeVoice, L"en-US-AriaNeural");
    EXPECT_FALSE(DeleteTempFolder());
    EXPECT_NE(GetFileAttributesW(inside.c_str()), INVALID_FILE_ATTRIBUTES);
    g_EdgeVoice[0] = 0;
    EXPECT_TRUE(DeleteTempFolder());
    EXPECT_EQ(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
    // Missing: nothing to do.
    EXPECT_FALSE(DeleteTempFolder());
}


// A start whose clean-up finds something still in use (an update's installer
// that has not ended yet) tries again later, and then removes only what it
// found: the settings writer's temporary copies made meanwhile stay.
TEST(Downloads, TheLaterCleanUpRemovesOnlyWhatTheStartLeft) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    const std::wstring installer = std::wstring(folder) + L"\\Tavimo_2.exe";
    WriteBytes(installer, "x");
    HANDLE running = CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    g_QuitFlag = 0;
    DeleteTempFolderOnceFree();
    ASSERT_NE(GetFileAttributesW(installer.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring copy = std::wstring(folder) + L"\\tq12AB.tmp";
    WriteBytes(copy, "[SETTINGS]");
    CloseHandle(running);
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(installer.c_str()) == INVALID_FILE_ATTRIBUTES; }, 30000))
        << "what the start left was never removed";
    EXPECT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "a copy made after the start was removed";
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder);
}

// A private folder (the run folder of an update's installer copy, among
// others) gets a name nobody can work out in advance: not one from the tick
// count, where another program could make a folder or a link first, nor the
// next one after a taken name. Its name keeps the shape the uninstaller's
// clean-up accepts, and a folder planted under the name the tick count
// gives is left alone.
TEST(Downloads, APrivateFolderGetsANameNobodyCanForesee) {
    wchar_t windows[MAX_PATH];
    ASSERT_TRUE(GetWindowsDirectoryW(windows, MAX_PATH));
    const std::wstring parent = std::wstring(windows) + L"\\Temp";
    wchar_t foreseen[16];
    swprintf_s(foreseen, L"tq%04X", (GetTickCount() ^ (GetCurrentThreadId() << 4)) & 0xFFFF);
    const std::wstring planted = parent + L"\\" + foreseen;
    ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
    ASSERT_TRUE(testfiles::WriteBytes(planted + L"\\theirs.dll", testfiles::Utf8("planted")));
    PrivateFolder first, second;
    ASSERT_EQ(first.Make(parent.c_str()), 0u);
    ASSERT_EQ(second.Make(parent.c_str()), 0u);
    unsigned long numbers[2] = {};
    const PrivateFolder* folders[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const std::wstring path = folders[i]->Path();
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_TRUE(IsUpdateInstallerCopyFolder(path.c_str()));
        EXPECT_NE(_wcsicmp(path.c_str(), planted.c_str()), 0) << "the planted folder was used";
        const std::wstring name = path.substr(parent.size() + 1);
        ASSERT_EQ(name.size(), 10u) << "tq and 8 hex digits";
        EXPECT_EQ(name.substr(0, 2), L"tq");
        wchar_t* end = nullptr;
        numbers[i] = wcstoul(name.c_str() + 2, &end, 16);
        EXPECT_EQ(*end, 0) << "tq and 8 hex digits";
    }
    EXPECT_GT(numbers[0] > numbers[1] ? numbers[0] - numbers[1] : numbers[1] - numbers[0], 1ul)
        << "the second name follows from the first";
    EXPECT_EQ(testfiles::ReadBytes(planted + L"\\theirs.dll"), testfiles::Utf8("planted"));
    first.Remove();
    second.Remove();
    testfiles::RemoveTree(planted);
}

// The folder an update's installer starts from, made by a process that may
// not be elevated: only SYSTEM and the administrators may add to it or change
// its list; the account, and the folder's owner (the account, when the
// process is not elevated), may read and run what it holds. Where nobody but
// the account would remove the copy, the account may also delete each entry,
// and nothing more: no adding, writing, or change of the list or the owner.
// Wine keeps the list without applying it: what it allows is read here.
TEST(Downloads, TheSealedFolderLetsOnlyTheAdministratorsAddOrChange) {
    const DWORD readAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    struct {
        const char* name;
        bool accountRemoves;
        DWORD account;
    } cases[] = {{"an administrator removes the copy", false, readAndRun},
                 {"the account removes the copy", true, readAndRun | DELETE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(MakeSealedFolderRights(c.accountRemoves, &descriptor), 0u);
        const testfiles::FolderRights rights = testfiles::ReadFolderRights(descriptor);
        LocalFree(descriptor);
        EXPECT_TRUE(rights.isProtected) << "inherits from the folder it lies in";
        EXPECT_EQ(rights.system, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(rights.administrators, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(rights.account, c.account);
        EXPECT_EQ(rights.owner, readAndRun) << "the owner keeps only what OWNER RIGHTS gives";
        EXPECT_EQ(rights.others, 0);
    }
}

// A program that is not elevated removes the sealed copy of an update's
// installer with the rights the sealed list leaves the account: every open of
// the removal asks for no more than that list grants (Wine applies no lists:
// the opens that ask for more are refused here as Windows would).
TEST(Downloads, TheSealedCopyIsRemovedWithTheRightsItsListLeavesTheAccount) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(MakeSealedFolderRights(true, &descriptor), 0u);
    static DWORD s_granted = 0;
    static int s_opens = 0;
    s_granted = testfiles::ReadFolderRights(descriptor).account;
    s_opens = 0;
    LocalFree(descriptor);
    testfiles::TempFolder scratch(L"tqsealed");
    const std::wstring copy = scratch.File(L"tq7A5C");
    ASSERT_TRUE(CreateDirectoryW(copy.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((copy + L"\\Tavimo").c_str(), nullptr));
    WriteBytes(copy + L"\\Tavimo\\Tavimo_1.exe", "MZ");
    g_RemoveTreeSeam.openRefused = [](DWORD access) -> DWORD {
        if (access & ~s_granted) return ERROR_ACCESS_DENIED;
        ++s_opens;
        return ERROR_SUCCESS;
    };
    const DWORD code = RemoveTree(copy.c_str());
    g_RemoveTreeSeam.openRefused = [](DWORD) -> DWORD { return ERROR_SUCCESS; };
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(s_opens, 3) << "the copy, its folder and the installer";
    EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy stays";
}

// The start's clean-up comes while a settings save has its working copy in
// the temp folder, between the copy and its move over the settings file: the
// clean-up waits for the save, and the file keeps every other section.
TEST(Downloads, TheStartsCleanUpWaitsForASectionRewrite) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    // An update's installer still running keeps the folder from going whole.
    const std::wstring installer = std::wstring(folder) + L"\\Tavimo_2.exe";
    WriteBytes(installer, "x");
    HANDLE running = CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    testfiles::TempFolder settings(L"tqsaved");
    const std::wstring ini = settings.File(L"tq.ini");
    ASSERT_TRUE(testfiles::WriteBytes(
        ini, testfiles::Utf16(L"[SETTINGS]\r\nINPUT_SPEED=3\r\n[SHORTCUTS]\r\nKEY1=0,0\r\n[VOICE]\r\nON=1\r\n")));

    static HANDLE s_busy = nullptr;
    static HANDLE s_cleaner = nullptr;
    s_busy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_cleaner = nullptr;
    g_IniWritersBusyHook = [] { SetEvent(s_busy); };
    g_IniWorkingCopyMadeHook = [](const wchar_t*) {
        s_cleaner = CreateThread(nullptr, 0, [](void*) -> DWORD { return DeleteTempFolder() ? 1 : 0; }, nullptr, 0,
                                 nullptr);
        if (!s_cleaner) return;
        // Goes on once the clean-up has ended or waits for this writer.
        HANDLE either[2] = {s_cleaner, s_busy};
        WaitForMultipleObjects(2, either, FALSE, 30000);
    };
    const IniEntry entries[] = {{L"KEY1", L"2,118"}};
    EXPECT_EQ(RewriteIniSection(ini.c_str(), L"SHORTCUTS", entries, 1), 0u);
    g_IniWorkingCopyMadeHook = nullptr;
    g_IniWritersBusyHook = nullptr;
    ASSERT_NE(s_cleaner, nullptr);
    EXPECT_EQ(WaitForSingleObject(s_cleaner, 30000), WAIT_OBJECT_0);
    CloseHandle(s_cleaner);
    CloseHandle(s_busy);
    EXPECT_EQ(testfiles::ReadIni(ini, L"SETTINGS", L"INPUT_SPEED"), L"3");
    EXPECT_EQ(testfiles::ReadIni(ini, L"VOICE", L"ON"), L"1");
    EXPECT_EQ(testfiles::ReadIni(ini, L"SHORTCUTS", L"KEY1"), L"2,118");
    CloseHandle(running);
    DeleteFileW(installer.c_str());
    RemoveDirectoryW(folder);
}

// The clean-up keeps the settings writers out one entry at a time: a save
// that comes while it deletes goes on then, not once the whole folder is gone.
TEST(Downloads, ASettingsSaveGoesOnWhileTheCleanUpDeletes) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    for (const wchar_t* name : {L"\\a.bin", L"\\b.bin"}) WriteBytes(std::wstring(folder) + name, "x");
    testfiles::TempFolder settings(L"tqsaved");
    static std::wstring s_ini;
    s_ini = settings.File(L"tq.ini");
    ASSERT_TRUE(testfiles::WriteBytes(s_ini, testfiles::Utf16(L"[SHORTCUTS]\r\nKEY1=0,0\r\n")));

    static HANDLE s_saver = nullptr;
    static DWORD s_saved = WAIT_FAILED;
    s_saver = nullptr;
    s_saved = WAIT_FAILED;
    g_RemoveTreeSeam.beforeChild = [](const wchar_t*) {
        if (s_saver) return;
        s_saver = CreateThread(
            nullptr, 0,
            [](void*) -> DWORD {
                const IniEntry entries[] = {{L"KEY1", L"2,118"}};
                return RewriteIniSection(s_ini.c_str(), L"SHORTCUTS", entries, 1);
            },
            nullptr, 0, nullptr);
        // Bounded only so that a clean-up that keeps the save out still ends.
        if (s_saver) s_saved = WaitForSingleObject(s_saver, 30000);
    };
    EXPECT_TRUE(DeleteTempFolder());
    g_RemoveTreeSeam.beforeChild = [](const wchar_t*) {};
    ASSERT_NE(s_saver, nullptr);
    EXPECT_EQ(s_saved, WAIT_OBJECT_0) << "the save waited for the whole clean-up";
    EXPECT_EQ(WaitForSingleObject(s_saver, 30000), WAIT_OBJECT_0);
    DWORD code = ERROR_GEN_FAILURE;
    GetExitCodeThread(s_saver, &code);
    CloseHandle(s_saver);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(testfiles::ReadIni(s_ini, L"SHORTCUTS", L"KEY1"), L"2,118");
    EXPECT_EQ(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
}

// The temp folder is the user's, which the user's other programs can write
// to, and an elevated program empties it: a link planted in it goes (or, where
// the system cannot remove a link alone, stays), never what it names.
TEST(Downloads, EmptyingTheTempFolderNeverReachesThroughALink) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    testfiles::TempFolder elsewhere(L"tq_elsewhere");
    WriteBytes(elsewhere.File(L"marker.txt"), "kept");
    CreateDirectoryW(elsewhere.File(L"inner").c_str(), nullptr);
    WriteBytes(elsewhere.File(L"inner\\deep.txt"), "kept");
    std::wstring leftover = std::wstring(folder) + L"\\leftover.tmp";
    WriteBytes(leftover, "x");
    const std::wstring links[] = {std::wstring(folder) + L"\\ABCD", std::wstring(folder) + L"\\marker.lnk"};
    ASSERT_TRUE(MakeHostLink(elsewhere.Path(), links[0]));
    ASSERT_TRUE(MakeHostLink(elsewhere.File(L"marker.txt"), links[1]));
    DeleteTempFolder();
    EXPECT_FALSE(testfiles::Exists(leftover));
    EXPECT_TRUE(testfiles::Exists(elsewhere.File(L"marker.txt")));
    EXPECT_TRUE(testfiles::Exists(elsewhere.File(L"inner\\deep.txt")));
    for (const std::wstring& link : links) RemoveHostLink(link);
}


// Emptying the temp folder takes the download slot for the while, but not the
// slot's lock, which the UI thread takes to ask whether a download runs (Check
// now, the Download buttons, the progress bars): the question is answered at
// once, with "busy", and no download starts until the folder is done. The
// test's GetFileAttributesW asks both from another thread while the clean-up
// looks at the folder.
std::wstring g_EmptiedFolder;
decltype(&GetFileAttributesW) g_RealGetFileAttributes = nullptr;
struct CleanupProbe {
    bool asked = false, answered = false, busy = false, started = false;
};
CleanupProbe g_CleanupProbe;

DWORD WINAPI DoNothing(void*) { return 0; }

DWORD WINAPI AskTheSlot(void*) {
    g_CleanupProbe.busy = DownloadSlotBusy();
    g_CleanupProbe.started = StartDownloadThread(DoNothing, nullptr);
    return 0;
}

DWORD WINAPI FolderAttributesAskingTheSlot(LPCWSTR path) {
    if (!g_CleanupProbe.asked && !g_EmptiedFolder.empty() && _wcsicmp(path, g_EmptiedFolder.c_str()) == 0) {
        g_CleanupProbe.asked = true;
        if (HANDLE thread = CreateThread(nullptr, 0, AskTheSlot, nullptr, 0, nullptr)) {
            // Under the lock the question would wait for the whole clean-up.
            g_CleanupProbe.answered = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
            if (!g_CleanupProbe.answered) {
                // Let it finish once the clean-up is over.
                g_EmptiedFolder.clear();
                std::thread([thread] {
                    WaitForSingleObject(thread, INFINITE);
                    CloseHandle(thread);
                }).detach();
            } else {
                CloseHandle(thread);
            }
        }
    }
    return g_RealGetFileAttributes(path);
}

TEST(Downloads, EmptyingTheTempFolderKeepsTheSlotWithoutItsLock) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    WriteBytes(std::wstring(folder) + L"\\leftover.tmp", "x");
    g_CleanupProbe = {};
    g_EmptiedFolder = folder;
    g_RealGetFileAttributes = reinterpret_cast<decltype(&GetFileAttributesW)>(
        PatchOwnImport("GetFileAttributesW", reinterpret_cast<void*>(&FolderAttributesAskingTheSlot)));
    ASSERT_TRUE(g_RealGetFileAttributes);
    EXPECT_TRUE(DeleteTempFolder());
    PatchOwnImport("GetFileAttributesW", reinterpret_cast<void*>(g_RealGetFileAttributes));
    g_EmptiedFolder.clear();
    EXPECT_TRUE(g_CleanupProbe.asked);
    EXPECT_TRUE(g_CleanupProbe.answered) << "the question waited for the clean-up";
    EXPECT_TRUE(g_CleanupProbe.busy) << "a clean-up under way is a download running";
    EXPECT_FALSE(g_CleanupProbe.started) << "no download starts while the folder is emptied";
    EXPECT_FALSE(testfiles::Exists(folder));
    // Done: the slot is free again.
    EXPECT_FALSE(DownloadSlotBusy());
    JoinDownloadThread();
}

// Any program of the user can put an entry whose path is longer than the
// program's buffers into the temp folder: emptying the folder skips it and
// removes the rest.
TEST(Downloads, ALongPathInTheTempFolderIsSkipped) {
    testfiles::PrivateTempPath privateTemp;
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    ASSERT_LT(wcslen(folder), 200u);
    const std::wstring outer = std::wstring(folder) + L"\\" + std::wstring(240 - wcslen(folder), L'a');
    const std::wstring inner = L"\\\\?\\" + outer + L"\\" + std::wstring(100, L'b') + L".txt";
    ASSERT_TRUE(CreateDirectoryW(outer.c_str(), nullptr));
    WriteBytes(inner, "x");
    ASSERT_TRUE(testfiles::Exists(inner));
    const std::wstring leftover = std::wstring(folder) + L"\\leftover.tmp";
    WriteBytes(leftover, "x");
    EXPECT_FALSE(DeleteTempFolder());
    EXPECT_FALSE(testfiles::Exists(leftover));
    EXPECT_TRUE(testfiles::Exists(inner));
    DeleteFileW(inner.c_str());
    RemoveDirectoryW(outer.c_str());
}


// ---- The one download thread: a check that fails at once (here: nothing
// listens where the manifest is asked for) is joined by the handler of its
// status even when that status is handled before the starter has stored the
// thread (the daily check starts on the supervisor thread, the status is
// handled on the UI thread).
std::atomic<int> g_StatusesHandled{0};

LRESULT CALLBACK StatusWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DOWNLOAD_STATUS) {
        OnDownloadFinished(window, wParam, lParam);
        ++g_StatusesHandled;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Serves this thread's messages until the handled statuses reach a count.
bool PumpUntilHandled(int count, DWORD timeoutMs) {
    ULONGLONG end = GetTickCount64() + timeoutMs;
    while (g_StatusesHandled < count && GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return g_StatusesHandled >= count;
}

// A window of this thread whose statuses go to the handler, as the main window's do.
HWND CreateStatusWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = StatusWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqStatusWindow";
    RegisterClassW(&windowClass);
    return CreateWindowExW(WS_EX_NOACTIVATE, L"TqStatusWindow", L"", WS_POPUP | WS_VISIBLE, -200, -200, 10, 10, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

DWORD g_SuspendCountWhenStored = 0;

TEST(DownloadThread, AThreadIsStoredBeforeItRunsAndJoinedByItsStatus) {
    HWND owner = CreateStatusWindow();
    ASSERT_NE(owner, nullptr);
    DownloadSources sources = kShippedDownloadSources;
    sources.manifestAddress = L"http://127.0.0.1:1/manifest";
    const DownloadSources* savedSources = g_DownloadSources;
    g_DownloadSources = &sources;
    // Quitting: the check neither stamps the settings file nor shows a box.
    g_QuitFlag = 1;
    g_StatusesHandled = 0;
    // A check that fails at once posts its status at once: the thread must
    // not have run before it is stored, or the handler would find no thread
    // to join. Its suspend count at the store says whether it could run.
    g_SuspendCountWhenStored = 0;
    g_DownloadThreadCreated = [](HANDLE thread) {
        g_SuspendCountWhenStored = SuspendThread(thread);
        if (g_SuspendCountWhenStored != static_cast<DWORD>(-1)) ResumeThread(thread);
    };
    ASSERT_TRUE(StartUpdateCheck(owner, false));
    g_DownloadThreadCreated = nullptr;
    EXPECT_EQ(g_SuspendCountWhenStored, 1u) << "the thread runs only once it is stored";
    EXPECT_TRUE(PumpUntilHandled(1, 30000));
    EXPECT_EQ(g_DownloadThread.handle, nullptr) << "joined by the handler";
    // And the next check may start.
    EXPECT_TRUE(StartUpdateCheck(owner, false));
    EXPECT_TRUE(PumpUntilHandled(2, 30000));
    EXPECT_EQ(g_DownloadThread.handle, nullptr);
    JoinDownloadThread();
    g_QuitFlag = 0;
    g_DownloadSources = savedSources;
    DestroyWindow(owner);
}

DWORD WINAPI SendingDownload(void* window) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(static_cast<HWND>(window), WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result);
    return 0;
}

// A speech download that cannot start posts its failure while another download
// (the daily check) may be running and sending to the UI thread: the handler
// must not wait for that thread, which is left to its own status.
TEST(DownloadThread, AStarterFailureNeverWaitsForAnotherRunningDownload) {
    HWND owner = CreateStatusWindow();
    ASSERT_NE(owner, nullptr);
    HWND savedMain = g_MainWindow;
    g_MainWindow = owner;
    g_QuitFlag = 1;   // no boxes
    g_StatusesHandled = 0;
    // A download that is busy sending to the UI thread; it posts no status of its own.
    ASSERT_TRUE(StartDownloadThread(SendingDownload, owner));
    // No release of the library is pinned in the shipped sources: its starter fails at once.
    EXPECT_FALSE(DownloadVoskLibrary(false));
    EXPECT_TRUE(PumpUntilHandled(1, 30000));
    EXPECT_NE(g_DownloadThread.handle, nullptr) << "the running download was waited for by the failure's handler";
    JoinDownloadThread();
    EXPECT_EQ(g_DownloadThread.handle, nullptr);
    g_QuitFlag = 0;
    g_MainWindow = savedMain;
    DestroyWindow(owner);
}

// A finished runtime download chains the language pack's; meanwhile (while
// recognition restarts) the daily check may have taken the one download
// slot. The pack's download cannot start: that is told as a failed download
// is, a status and a box, never silence.
HANDLE g_SlotRelease = nullptr;
DWORD WINAPI HoldTheSlot(void*) {
    WaitForSingleObject(g_SlotRelease, 30000);
    return 0;
}
std::atomic<int> g_LastStatusKind{-1};
std::atomic<LPARAM> g_LastStatusError{-1};
LRESULT CALLBACK RecordingStatusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DOWNLOAD_STATUS) {
        g_LastStatusKind = static_cast<int>(wParam);
        g_LastStatusError = lParam;
        OnDownloadFinished(window, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(DownloadThread, AChainedDownloadThatCannotStartIsToldAsAFailure) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RecordingStatusProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqRecordingStatusWindow";
    RegisterClassW(&windowClass);
    HWND owner = CreateWindowExW(WS_EX_NOACTIVATE, L"TqRecordingStatusWindow", L"", WS_POPUP, -200, -200, 10, 10,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    HWND savedMain = g_MainWindow;
    g_MainWindow = owner;
    const SpeechProbes savedProbes = g_SpeechProbes;
    g_SlotRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The UI language has no recogniser: the runtime's download chains the
    // pack's. The daily check takes the slot as the handler decides.
    g_SpeechProbes = {[](bool) { return false; }, [](bool) { return 0; },
                      [](LANGID) {
                          StartDownloadThread(HoldTheSlot, nullptr);
                          return false;
                      },
                      []() -> LANGID { return 1033; }, [](bool) { return false; }};
    g_LastStatusKind = -1;
    std::wstring boxText;
    std::thread closer([&] {
        HWND box = nullptr;
        if (!e2e::WaitUntil(
                [&] {
                    std::vector<HWND> boxes = e2e::ErrorBoxes(GetCurrentProcessId());
                    box = boxes.empty() ? nullptr : boxes[0];
                    return box != nullptr;
                },
                10000))
            return;
        boxText = e2e::WindowText(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    OnDownloadFinished(owner, 274, 0);
    MSG message;
    const ULONGLONG end = GetTickCount64() + 5000;
    while (g_LastStatusKind == -1 && GetTickCount64() < end) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (g_LastStatusKind == -1) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    closer.join();
    EXPECT_EQ(g_LastStatusKind.load(), static_cast<int>(272 | kDownloadStartFailure)) << "the pack's status";
    EXPECT_EQ(g_LastStatusError.load(), static_cast<LPARAM>(ERROR_BUSY));
    wchar_t expected[MAX_PATH] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_BUSY, 0, expected,
                   MAX_PATH, nullptr);
    std::wstring wanted = expected;
    while (!wanted.empty() && (wanted.back() == L'\n' || wanted.back() == L'\r')) wanted.pop_back();
    EXPECT_NE(boxText.find(wanted), std::wstring::npos) << "a box says why";
    SetEvent(g_SlotRelease);
    JoinDownloadThread();
    CloseHandle(g_SlotRelease);
    g_SpeechProbes = savedProbes;
    g_MainWindow = savedMain;
    DestroyWindow(owner);
}

// The daily check starts on the supervisor thread while the user may start a
// check or a speech download on the UI thread: exactly one of two starters at
// once takes the slot, and the status of the one that runs frees it.
HANDLE g_SecondStarterArrived = nullptr;
std::atomic<int> g_StartersInHook{0};
HANDLE g_HeldThread = nullptr;

TEST(DownloadThread, TwoStartersAtOnceStartOneDownload) {
    HWND owner = CreateStatusWindow();
    ASSERT_NE(owner, nullptr);
    DownloadSources sources = kShippedDownloadSources;
    sources.manifestAddress = L"http://127.0.0.1:1/manifest";
    const DownloadSources* savedSources = g_DownloadSources;
    g_DownloadSources = &sources;
    g_QuitFlag = 1;
    g_StatusesHandled = 0;
    g_StartersInHook = 0;
    g_SecondStarterArrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first starter to make its thread waits there for the second: were
    // the test for a free slot and the claim apart, both would get there.
    // The first thread is held until both starters are done, so that the
    // second finds it still running.
    g_HeldThread = nullptr;
    g_DownloadThreadCreated = [](HANDLE thread) {
        if (++g_StartersInHook == 1) {
            WaitForSingleObject(g_SecondStarterArrived, 3000);
            g_HeldThread = thread;
            SuspendThread(thread);
        } else {
            SetEvent(g_SecondStarterArrived);
        }
    };
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> started{0};
    auto starter = [&] {
        WaitForSingleObject(go, INFINITE);
        if (StartUpdateCheck(owner, false)) ++started;
    };
    std::thread first(starter), second(starter);
    SetEvent(go);
    first.join();
    second.join();
    g_DownloadThreadCreated = nullptr;
    if (g_HeldThread) ResumeThread(g_HeldThread);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(PumpUntilHandled(started, 30000));
    EXPECT_EQ(g_DownloadThread.handle, nullptr) << "joined by its status";
    JoinDownloadThread();
    CloseHandle(go);
    CloseHandle(g_SecondStarterArrived);
    g_QuitFlag = 0;
    g_DownloadSources = savedSources;
    DestroyWindow(owner);
}

// A status posted to a window that is destroyed before it reads its queue (a
// settings page closed with the sheet) is lost: the thread that posted it has
// ended, and must not keep every later download from starting.
TEST(DownloadThread, AThreadWhoseStatusWasLostNoLongerHoldsTheSlot) {
    HWND page = CreateStatusWindow();
    ASSERT_NE(page, nullptr);
    DownloadSources sources = kShippedDownloadSources;
    sources.manifestAddress = L"http://127.0.0.1:1/manifest";
    const DownloadSources* savedSources = g_DownloadSources;
    g_DownloadSources = &sources;
    g_QuitFlag = 1;
    g_StatusesHandled = 0;
    ASSERT_TRUE(StartUpdateCheck(page, false));
    ASSERT_EQ(WaitForSingleObject(g_DownloadThread.handle, 30000), WAIT_OBJECT_0);
    DestroyWindow(page);
    // What Check now and the Download buttons ask: nothing runs.
    EXPECT_FALSE(DownloadSlotBusy());
    HWND owner = CreateStatusWindow();
    EXPECT_TRUE(StartUpdateCheck(owner, false));
    EXPECT_TRUE(PumpUntilHandled(1, 30000));
    EXPECT_EQ(g_DownloadThread.handle, nullptr);
    JoinDownloadThread();
    g_QuitFlag = 0;
    g_DownloadSources = savedSources;
    DestroyWindow(owner);
}

}  // namespace
