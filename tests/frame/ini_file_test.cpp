// The settings files against real files in the prefix: the write that skips
// unchanged values, the current-file choice, the mark rule, bad files and the
// whole-section rewrite.
#include "frame/store/frame_internal.h"
#include "frame/frame_test_files.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "frame/app/process.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace testfiles;

namespace {

// Gives each test a folder of its own and points the program's global settings path into it. The
// file tq.ini is only named here; a test that needs it writes it or lets the tested code make it.
class IniTest : public testing::Test {
protected:
    void SetUp() override {
        g_QuietErrors = true;   // no box may block a test
        wcscpy_s(savedPath_, g_SettingsPath);
        wcscpy_s(g_SettingsPath, folder_.File(L"tq.ini").c_str());
    }
    void TearDown() override {
        // With all arguments null the system drops its cached profile data. This happens while
        // folder_ still exists, as the fixture's members are destroyed after TearDown.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
        wcscpy_s(g_SettingsPath, savedPath_);
    }
    // Stays the same when a test points g_SettingsPath elsewhere.
    std::wstring Ini() const { return folder_.File(L"tq.ini"); }

    TempFolder folder_;
    wchar_t savedPath_[MAX_PATH];
};

// One stored line, one new value and the effect expected on the file. An empty stored text means
// that no file is made at all; readBack is what the system's reader returns, so without outer
// quotes.
struct WriteRow {
    const wchar_t* name;
    std::wstring stored;   // file text after the mark
    std::wstring value;    // the new value
    bool touches;          // whether the file must change
    std::wstring readBack;
};

// The comparison must follow what a reader would see: outer quotes do not count, but letter case,
// blanks inside quotes and the difference between an absent key and an empty one do.
TEST_F(IniTest, WriteIfChangedTouchesTheFileOnlyForAChangedValue) {
    // The lengths sit around a 520-character buffer: 519 characters just fit with the terminator,
    // 600 do not. The changed value differs only in its 600th character, so a comparison of
    // cut-off texts would take it for equal and skip the write.
    std::wstring longValue(600, L'x');
    std::wstring longChanged = longValue.substr(0, 599) + L"y";
    std::wstring at519(519, L'z');
    const WriteRow rows[] = {
        {L"equal bare", L"[S]\r\nK=abc\r\n", L"abc", false, L"abc"},
        {L"quoted new, bare stored", L"[S]\r\nK=abc\r\n", L"\"abc\"", false, L"abc"},
        {L"quoted new, quoted stored with blanks", L"[S]\r\nK=\"  abc \"\r\n", L"\"  abc \"", false, L"  abc "},
        {L"bare new, quoted stored", L"[S]\r\nK=\"abc\"\r\n", L"abc", false, L"abc"},
        {L"case differs", L"[S]\r\nK=abc\r\n", L"ABC", true, L"ABC"},
        {L"changed", L"[S]\r\nK=1\r\n", L"2", true, L"2"},
        {L"empty new, absent key", L"[S]\r\nOTHER=1\r\n", L"", true, L""},
        {L"empty new, empty stored", L"[S]\r\nK=\r\n", L"", false, L""},
        {L"quoted blank new, bare stored", L"[S]\r\nK=abc\r\n", L"\" abc\"", true, L" abc"},
        {L"519 characters equal", L"[S]\r\nK=" + at519 + L"\r\n", at519, false, at519},
        {L"600 characters equal", L"[S]\r\nK=" + longValue + L"\r\n", longValue, false, longValue},
        {L"600 characters, last differs", L"[S]\r\nK=" + longValue + L"\r\n", longChanged, true, longChanged},
        {L"absent file", L"", L"v", true, L"v"},
    };
    int index = 0;
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "row: " << std::string(row.name, row.name + wcslen(row.name)));
        // One file per row: the system caches a profile by name and time stamp.
        wchar_t name[32];
        swprintf_s(name, L"write%d.ini", ++index);
        std::wstring file = folder_.File(name);
        if (!row.stored.empty()) {
            ASSERT_TRUE(WriteBytes(file, Utf16(row.stored)));
            // With the time set back to 2001, a write shows in the time stamp even when it happens
            // within the same clock tick or leaves the same bytes.
            ASSERT_TRUE(AgeFile(file));
        }
        // For the absent file this gives no bytes and a zero time, so the file's creation counts
        // as a change.
        Bytes before = ReadBytes(file);
        FILETIME timeBefore = WriteTime(file);
        EXPECT_TRUE(WriteIniValueIfChanged(L"S", L"K", row.value.c_str(), file.c_str()));
        // Flushes the system's cached copy, so that the bytes read next are the ones on disk.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
        Bytes after = ReadBytes(file);
        FILETIME timeAfter = WriteTime(file);
        if (row.touches) {
            EXPECT_NE(before, after);
        } else {
            EXPECT_EQ(before, after);
            EXPECT_EQ(CompareFileTime(&timeBefore, &timeAfter), 0) << "an unchanged value must not touch the file";
        }
        EXPECT_EQ(ReadIni(file, L"S", L"K"), row.readBack);
    }
}

// The null forms mirror those of WritePrivateProfileStringW: a null value deletes the key, a null
// key the whole section, and all three null only flush. Each step checks that its neighbours
// survive.
TEST_F(IniTest, WriteIfChangedWithNullsDeletesAndFlushes) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(L"[A]\r\nK=1\r\nL=2\r\n[B]\r\nM=3\r\n")));
    WriteIniValueIfChanged(L"A", L"K", nullptr, file.c_str());
    EXPECT_EQ(ReadIni(file, L"A", L"K"), L"<absent>");
    EXPECT_EQ(ReadIni(file, L"A", L"L"), L"2");
    WriteIniValueIfChanged(L"A", nullptr, nullptr, file.c_str());
    EXPECT_EQ(ReadIni(file, L"A", L"L"), L"<absent>");
    // Nothing is named here, so section B has to be there afterwards.
    WriteIniValueIfChanged(nullptr, nullptr, nullptr, file.c_str());
    EXPECT_EQ(ReadIni(file, L"B", L"M"), L"3");
}

// A text that fits returns its length, 4 for "-3,7". One of 600 characters returns -1 but still
// leaves the first 519 with a terminator, so the buffer can be used either way.
TEST_F(IniTest, FormatValueStringIsBoundedTo520) {
    wchar_t out[520];
    EXPECT_EQ(FormatValueString(out, L"%d,%d", -3, 7), 4);
    EXPECT_STREQ(out, L"-3,7");
    std::wstring tooLong(600, L'a');
    EXPECT_EQ(FormatValueString(out, L"%s", tooLong.c_str()), -1);
    EXPECT_EQ(wcslen(out), 519u);
}

// One PROFILE value, the profile file present on disk and the file name that must be chosen from
// the two.
struct ResolveRow {
    const wchar_t* profileValue;   // nullptr: no PROFILE key (or no tq.ini)
    int createdProfileFile;        // tq_N.ini made on disk, 0 none
    const wchar_t* expectedName;
};

// A profile counts only if its number is positive and its file exists: "3" without tq_3.ini falls
// back to tq.ini. The number is read up to the first other character, so "7abc" means 7, and
// quotes around it do not matter. For "-4" a tq_4.ini is made, which shows that the sign is not
// simply dropped.
TEST_F(IniTest, ResolveSettingsPathPicksTheProfileFileOnlyWhenItExists) {
    const ResolveRow rows[] = {
        {nullptr, 0, L"tq.ini"},     {L"0", 0, L"tq.ini"},      {L"2", 2, L"tq_2.ini"},
        {L"3", 0, L"tq.ini"},        {L"-1", 0, L"tq.ini"},     {L"-4", 4, L"tq.ini"},
        {L"abc", 0, L"tq.ini"},      {L"7abc", 7, L"tq_7.ini"}, {L"\"5\"", 5, L"tq_5.ini"},
        {L"", 0, L"tq.ini"},
    };
    for (const ResolveRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "PROFILE="
                                        << (row.profileValue ? std::string(row.profileValue,
                                                                           row.profileValue + wcslen(row.profileValue))
                                                             : std::string("<absent>")));
        // A new folder for each row, so that a profile file made for one row cannot satisfy
        // another.
        TempFolder folder(L"tqresolve");
        std::wstring ini = folder.File(L"tq.ini");
        ASSERT_TRUE(WriteBytes(ini, Utf16(row.profileValue ? L"[SETTINGS]\r\nPROFILE=" + std::wstring(row.profileValue) +
                                                                 L"\r\n"
                                                           : L"[SETTINGS]\r\nOTHER=1\r\n")));
        // The file needs no settings in it; the mark alone makes it exist.
        if (row.createdProfileFile) {
            wchar_t name[32];
            swprintf_s(name, L"tq_%d.ini", row.createdProfileFile);
            ASSERT_TRUE(WriteBytes(folder.File(name), Utf16(L"")));
        }
        // The folder of the current file is kept, whichever file was current.
        wcscpy_s(g_SettingsPath, folder.File(L"tq_9.ini").c_str());
        ResolveSettingsPath();
        EXPECT_EQ(std::wstring(g_SettingsPath), folder.File(row.expectedName));
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
    }
}

// With no current path there is no folder to keep, so the application data folder is the start.
// The file name is left open, since a settings file already there may select a profile.
TEST_F(IniTest, ResolveSettingsPathStartsInTheApplicationDataFolder) {
    g_SettingsPath[0] = 0;
    ResolveSettingsPath();
    wchar_t appData[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    std::wstring folder = std::wstring(appData) + L"\\Tavimo\\";
    std::wstring path = g_SettingsPath;
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << std::string(path.begin(), path.end());
    // No further backslash: the file lies directly in that folder.
    EXPECT_EQ(path.find(L'\\', folder.size()), std::wstring::npos);
}

// Works on the account's real application data folder, not on folder_. The file may be there from
// an earlier run, so only its first two bytes are checked and not its whole content.
TEST_F(IniTest, FirstStartMakesTheRealSettingsFileWithItsMark) {
    g_SettingsPath[0] = 0;
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(false, 0, true, out));
    wchar_t appData[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    EXPECT_EQ(std::wstring(out), std::wstring(appData) + L"\\Tavimo\\tq.ini");
    Bytes bytes = ReadBytes(out);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
}

// The number selects the file: 0 is tq.ini, 12 is tq_12.ini and -1 is whichever file is current.
// The folder comes from the current path, except for the machine-wide file.
TEST_F(IniTest, GetSettingsFilePathNamesEveryFile) {
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(false, 0, false, out));
    EXPECT_EQ(std::wstring(out), folder_.File(L"tq.ini"));
    ASSERT_TRUE(GetSettingsFilePath(false, 12, false, out));
    EXPECT_EQ(std::wstring(out), folder_.File(L"tq_12.ini"));
    wcscpy_s(g_SettingsPath, folder_.File(L"tq_3.ini").c_str());
    ASSERT_TRUE(GetSettingsFilePath(false, -1, false, out));
    EXPECT_EQ(std::wstring(out), folder_.File(L"tq_3.ini"));
    ASSERT_TRUE(GetSettingsFilePathCreate(false, false, out));
    EXPECT_EQ(std::wstring(out), folder_.File(L"tq_3.ini"));
    // The machine-wide folder has only one settings file, so the number 5 has no effect.
    ASSERT_TRUE(GetSettingsFilePath(true, 5, false, out));
    wchar_t common[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common), S_OK);
    EXPECT_EQ(std::wstring(out), std::wstring(common) + L"\\Tavimo\\tq.ini");
    // This call asks for creation but has nowhere to put the path. It must fail without making the
    // file, which the next check covers as well.
    EXPECT_FALSE(GetSettingsFilePath(false, 0, true, nullptr));
    EXPECT_FALSE(Exists(folder_.File(L"tq.ini"))) << "without create nothing is made";
}

// The subfolder does not exist yet, so the call has to make it before the file. The file must hold
// the mark and nothing else, because the mark is what makes the private-profile functions write
// UTF-16 into it.
TEST_F(IniTest, CreateMakesFolderAndAFileOfExactlyTheMark) {
    std::wstring sub = folder_.File(L"Tavimo");
    wcscpy_s(g_SettingsPath, (sub + L"\\tq.ini").c_str());
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(false, 0, true, out));
    EXPECT_EQ(std::wstring(out), sub + L"\\tq.ini");
    EXPECT_EQ(ReadBytes(out), (Bytes{0xFF, 0xFE}));
    ASSERT_TRUE(WriteIniValueIfChanged(L"SETTINGS", L"NAME", L"\x00e9t\x00e9", out));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, out);
    Bytes bytes = ReadBytes(out);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], '[');
    // In a one-byte encoding the fourth byte would be the S of SETTINGS; in UTF-16 it is the high
    // byte of the bracket, which is zero.
    EXPECT_EQ(bytes[3], 0) << "the first value is stored as UTF-16";
    EXPECT_EQ(ReadIni(out, L"SETTINGS", L"NAME"), L"\x00e9t\x00e9");

    // A second call leaves the marked file alone.
    Bytes before = ReadBytes(out);
    ASSERT_TRUE(GetSettingsFilePath(false, 0, true, out));
    EXPECT_EQ(ReadBytes(out), before);
}

// Another process holds the settings file open while it is rewritten.
class HeldFile {
public:
    // The share word is "read" or "readwrite"; neither lets others delete or replace the file. The
    // event has to exist before the holder starts, because the holder only opens it by name and
    // could not be released through it otherwise.
    HeldFile(const std::wstring& file, const wchar_t* share) {
        wchar_t name[64];
        swprintf_s(name, L"tqtest release %lu %lu", GetCurrentProcessId(), GetTickCount());
        release_ = CreateEventW(nullptr, TRUE, FALSE, name);
        ok_ = holder_.Start(e2e::BinPath(L"frame_file_holder.exe"),
                            L"\"" + file + L"\" " + share + L" \"" + name + L"\"");
        // The holder signals readiness by creating "<file>.held".
        ok_ = ok_ && e2e::WaitUntil([&] { return Exists(file + L".held"); }, 10000);
    }
    // Waits for the holder to exit, not only to be told: by then it has deleted its marker and
    // closed the file, so the test can write the file or hold it again at once.
    ~HeldFile() {
        SetEvent(release_);
        holder_.WaitExit(5000);
        CloseHandle(release_);
    }
    bool Ok() const { return ok_; }

private:
    e2e::Process holder_;
    HANDLE release_ = nullptr;
    bool ok_ = false;
};

// ReadOnly is the file attribute. HeldAgainstWriters is another process with the file open that
// shares reading only, so that opening it for writing fails.
enum class Lock { None, ReadOnly, HeldAgainstWriters };

// One file content with its lock, and what must be true once PrepareIniFile has run on it.
struct BadFileRow {
    const wchar_t* name;
    Bytes content;
    Lock lock;
    bool expectReady;          // the file is UTF-16 with the mark afterwards
    bool expectBackup;         // a byte-exact copy was kept
    const wchar_t* key;        // a key that must read back (nullptr: none)
    const wchar_t* expected;   // its value
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row goes through PrepareIniFile. A file that can be converted must end as marked UTF-16
// with its readable keys intact; one that cannot must be reported and left alone. A copy of the
// original is expected for the three contents that do not decode cleanly as UTF-8.
TEST_F(IniTest, BadFilesKeepTheirReadableContent) {
    Bytes random;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The OR sets
    // the top bit, which keeps ASCII characters out.
    unsigned state = 12345;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        random.push_back(static_cast<unsigned char>(0x80 | (state >> 16)));   // never valid UTF-8
    }
    Bytes utf16Cut = Utf16(L"[SETTINGS]\r\nA=1\r\nB=2\r\nC=12345");
    // Five bytes take away the characters 5 and 4 and the high byte of 3. What stays is "C=12" and
    // one stray byte, while the line B=2 before it is whole.
    utf16Cut.resize(utf16Cut.size() - 5);   // mid-line, mid-character
    // C3 opens a two-byte character whose second byte is missing.
    Bytes utf8Cut = Utf8("[SETTINGS]\r\nA=1\r\nB=\xC3");
    Bytes utf16NoMark = Utf16(L"[SETTINGS]\r\nA=7\r\n", false);
    // The mark and every character have the high byte first here, the reverse of what the program
    // stores.
    Bytes utf16Big = {0xFE, 0xFF};
    for (wchar_t c : std::wstring(L"[SETTINGS]\r\nA=8\r\n")) {
        utf16Big.push_back(static_cast<unsigned char>(c >> 8));
        utf16Big.push_back(static_cast<unsigned char>(c & 0xFF));
    }
    const BadFileRow rows[] = {
        {L"zero bytes", {}, Lock::None, true, false, L"A", L"<absent>"},
        {L"UTF-8 with content", Utf8("[SETTINGS]\r\nA=1\r\nNAME=Zo\xC3\xAB\r\n"), Lock::None, true, false, L"NAME",
         L"Zo\x00eb"},
        {L"UTF-8 with its mark", Utf8("\xEF\xBB\xBF[SETTINGS]\r\nA=3\r\n"), Lock::None, true, false, L"A", L"3"},
        {L"UTF-16 without mark", utf16NoMark, Lock::None, true, false, L"A", L"7"},
        {L"UTF-16 big-endian", utf16Big, Lock::None, true, false, L"A", L"8"},
        {L"random bytes", random, Lock::None, true, true, L"A", L"<absent>"},
        {L"random bytes, then a readable line", Concat(random, Utf8("\r\n[SETTINGS]\r\nA=5\r\n")), Lock::None, true, true,
         L"A", L"5"},
        {L"cut UTF-16 line", utf16Cut, Lock::None, true, false, L"B", L"2"},
        {L"cut UTF-8 character", utf8Cut, Lock::None, true, true, L"A", L"1"},
        {L"read-only UTF-8", Utf8("[SETTINGS]\r\nA=4\r\n"), Lock::ReadOnly, true, false, L"A", L"4"},
        {L"read-only marked", Utf16(L"[SETTINGS]\r\nA=6\r\n"), Lock::ReadOnly, true, false, L"A", L"6"},
        {L"UTF-8 held against writers", Utf8("[SETTINGS]\r\nA=4\r\n"), Lock::HeldAgainstWriters, false, false,
         nullptr, nullptr},
        {L"marked, held against writers", Utf16(L"[SETTINGS]\r\nA=6\r\n"), Lock::HeldAgainstWriters, true, false,
         L"A", L"6"},
    };
    for (const BadFileRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "row: " << std::string(row.name, row.name + wcslen(row.name)));
        TempFolder folder(L"tqbad");
        std::wstring file = folder.File(L"tq.ini");
        ASSERT_TRUE(WriteBytes(file, row.content));
        // Set only after the content is written, as the attribute would stand in the way of that.
        if (row.lock == Lock::ReadOnly) SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
        // Declared after the folder, so even when a check leaves the loop early the holder is gone
        // before the folder is removed.
        std::unique_ptr<HeldFile> held;
        if (row.lock == Lock::HeldAgainstWriters) {
            held = std::make_unique<HeldFile>(file, L"read");
            ASSERT_TRUE(held->Ok());
        }
        // Starts non-empty, so the check for an empty name below proves that the call cleared it
        // when it kept no copy.
        wchar_t backup[MAX_PATH] = L"x";
        DWORD code = PrepareIniFile(file.c_str(), false, backup);
        Bytes after = ReadBytes(file);
        // A read-only file may still be writable (an administrator ignores
        // the attribute on some systems): then it is converted like any other;
        // otherwise it must be reported and left as it was.
        bool refused = row.lock == Lock::ReadOnly && code != 0;
        if (row.expectReady && !refused) {
            EXPECT_EQ(code, 0u);
            ASSERT_GE(after.size(), 2u);
            EXPECT_EQ(after[0], 0xFF);
            EXPECT_EQ(after[1], 0xFE);
        } else {
            EXPECT_NE(code, 0u) << "a file that could not be made ready is reported";
            EXPECT_EQ(after, row.content) << "and left exactly as it was";
        }
        if (row.expectBackup) {
            ASSERT_NE(backup[0], 0);
            EXPECT_EQ(ReadBytes(backup), row.content) << "the original is kept byte for byte";
        } else {
            EXPECT_EQ(backup[0], 0);
        }
        // Read even after a refusal: an untouched file still has its readable value.
        if (row.key) {
            EXPECT_EQ(ReadIni(file, L"SETTINGS", row.key), row.expected);
        }
        // Defaults for what is not there.
        EXPECT_EQ(GetPrivateProfileIntW(L"SETTINGS", L"MISSING", 42, file.c_str()), 42u);
        // With writers shut out, a single-value write must return failure as well and leave the
        // bytes as they are.
        if (held) {
            Bytes before = ReadBytes(file);
            EXPECT_FALSE(WriteIniValueIfChanged(L"SETTINGS", L"A", L"99", file.c_str()));
            EXPECT_EQ(ReadBytes(file), before);
        }
        // The holder has to let go before the attributes are reset and the folder is removed.
        held.reset();
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
    }
}

// The exit's save may have to convert a settings file, keeping its untouched
// original beside it: the box that says where stays until the user closes
// it, though every other box ends by itself once the exit has begun.
TEST_F(IniTest, TheBoxNamingTheKeptOriginalStaysWhileTheProgramExits) {
    Bytes random;
    for (int i = 0; i < 64; ++i) random.push_back(static_cast<unsigned char>(0x80 | i));   // never valid UTF-8
    ASSERT_TRUE(WriteBytes(Ini(), random));
    // Static because the hook procedure below must be a plain function pointer, so its lambda
    // cannot capture a local. It is set to 0 again since a static keeps its value when the test is
    // repeated.
    static std::atomic<int> s_firstCommand{0};
    s_firstCommand = 0;
    // Puts the program into the state of exiting, and lets boxes appear, which the fixture had
    // turned off.
    g_QuitFlag = 1;
    g_QuietErrors = false;
    std::atomic<bool> saved{false};
    // The box blocks the thread that shows it, so the save runs on a thread of its own while the
    // test thread looks for the box and answers it.
    std::thread exitSave([&] {
        // Which command ends the box: the first one its thread takes.
        HHOOK watch = SetWindowsHookExW(
            WH_GETMESSAGE,
            [](int code, WPARAM remove, LPARAM message) -> LRESULT {
                const MSG* taken = reinterpret_cast<const MSG*>(message);
                int none = 0;
                // A message can be peeked at several times but is removed once, so only removal
                // counts. The exchange succeeds only while the value is still 0, so later commands
                // cannot replace the first; IDOK is 1 and thus distinct from "none yet".
                if (code == HC_ACTION && remove == PM_REMOVE && taken->message == WM_COMMAND)
                    s_firstCommand.compare_exchange_strong(none, LOWORD(taken->wParam));
                return CallNextHookEx(nullptr, code, remove, message);
            },
            nullptr, GetCurrentThreadId());
        wchar_t path[MAX_PATH];
        GetSettingsFilePath(false, -1, true, path);
        if (watch) UnhookWindowsHookEx(watch);
        // Ends the wait below early when the save finishes without showing a box.
        saved = true;
    });
    HWND box = nullptr;
    EXPECT_TRUE(e2e::WaitUntil([&] {
        for (HWND found : e2e::ErrorBoxes(GetCurrentProcessId()))
            if (IsWindowVisible(found)) box = found;
        return box != nullptr || saved;
    }, 30000));
    ASSERT_NE(box, nullptr) << "no box at all";
    // Posted, not sent: a sent message goes straight to the window procedure and never passes the
    // hook that records the command.
    PostMessageW(box, WM_COMMAND, IDOK, 0);   // the user's OK
    exitSave.join();
    // The globals change back only after the join, since the saving thread depends on them until
    // then.
    g_QuietErrors = true;
    g_QuitFlag = 0;
    // Had the box closed itself before the posted OK was taken, the recorded command would be
    // another one or none.
    EXPECT_EQ(s_firstCommand.load(), IDOK) << "the box ended by itself";
    wchar_t backup[MAX_PATH];
    swprintf_s(backup, L"%s.bak", Ini().c_str());
    EXPECT_EQ(ReadBytes(backup), random) << "the original is kept";
}

// E9 and E8 are each followed by a line end, which is not valid UTF-8, so both conversions keep a
// copy. The second must choose a new name, or the first original would be overwritten.
TEST_F(IniTest, ConvertedFileKeepsEarlierCopies) {
    std::wstring file = Ini();
    Bytes first = Utf8("[SETTINGS]\r\nA=\xE9\r\n");
    ASSERT_TRUE(WriteBytes(file, first));
    wchar_t backup[MAX_PATH];
    ASSERT_EQ(PrepareIniFile(file.c_str(), false, backup), 0u);
    std::wstring firstCopy = backup;
    Bytes second = Utf8("[SETTINGS]\r\nA=\xE8\r\n");
    ASSERT_TRUE(WriteBytes(file, second));
    ASSERT_EQ(PrepareIniFile(file.c_str(), false, backup), 0u);
    EXPECT_NE(firstCopy, std::wstring(backup));
    EXPECT_EQ(ReadBytes(firstCopy), first);
    EXPECT_EQ(ReadBytes(backup), second);
}

// ---- The whole-section rewrite.

const wchar_t kOtherSections[] =
    L"[SETTINGS]\r\nPROFILE=0\r\nNAME=\"  two blanks  \"\r\nUNICODE=\x65e5\x672c\x00e9\r\n"
    L"[SHORTCUTS]\r\nKEY1=1,65\r\nKEY2=2,66\r\n"
    L"[SP_RECO]\r\nPHRASE1=\"open\"\r\nEMPTY=\r\n";
// The text above without its SHORTCUTS section. Quotes, blanks and the empty value are kept as
// written, because a rewrite must not parse and reformat the other sections.
const wchar_t kKept[] =
    L"[SETTINGS]\r\nPROFILE=0\r\nNAME=\"  two blanks  \"\r\nUNICODE=\x65e5\x672c\x00e9\r\n"
    L"[SP_RECO]\r\nPHRASE1=\"open\"\r\nEMPTY=\r\n";

// KEY1 replaces a key of the old section and the other two are new. Tests pass a count of 1 to use
// KEY1 alone, or 3 for the whole table.
const IniEntry kEntries[] = {{L"KEY1", L"4,67"}, {L"KEY1.TIMES", L"-1"}, {L"HOTKEY1.KEY", L"2,112"}};

// The reverse of Utf16: E5 65 becomes U+65E5. The mark is not removed, so expected texts begin
// with U+FEFF; an odd byte at the end is ignored.
std::wstring TextOf(const Bytes& bytes) {
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

// Looks at the whole file and not only its start, because joining two marked texts would leave a
// second mark in the middle.
size_t CountMarks(const Bytes& bytes) {
    size_t marks = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xFE) ++marks;
    return marks;
}

// The rewritten section moves to the end of the file and the rest closes up in its old order. The
// section is replaced and not merged, so KEY2, which is not among the entries, must vanish.
TEST_F(IniTest, RewriteKeepsOtherSectionsByteForByte) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(kOtherSections)));
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 3), 0u);
    Bytes after = ReadBytes(file);
    EXPECT_EQ(CountMarks(after), 1u);
    EXPECT_EQ(TextOf(after),
              L"\xFEFF" + std::wstring(kKept) + L"[SHORTCUTS]\r\nKEY1=4,67\r\nKEY1.TIMES=-1\r\nHOTKEY1.KEY=2,112\r\n");
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY2"), L"<absent>");
    EXPECT_EQ(ReadIni(file, L"SETTINGS", L"NAME"), L"  two blanks  ");

    // Again, now with the section at the end: still one mark, one section.
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 1), 0u);
    after = ReadBytes(file);
    EXPECT_EQ(CountMarks(after), 1u);
    EXPECT_EQ(TextOf(after), L"\xFEFF" + std::wstring(kKept) + L"[SHORTCUTS]\r\nKEY1=4,67\r\n");
}

// Without a new line the header would end up as "X=1[B]": the value of X would change and section
// B would not exist.
TEST_F(IniTest, RewriteOfAFileWithoutFinalLineFeedStartsANewLine) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(L"[A]\r\nX=1")));
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"B", kEntries, 1), 0u);
    EXPECT_EQ(ReadIni(file, L"A", L"X"), L"1");
    EXPECT_EQ(ReadIni(file, L"B", L"KEY1"), L"4,67");
}

// The old content has to become UTF-16 before new UTF-16 text joins it, or the file would mix two
// encodings. The bytes C3 AB must arrive as the single character U+00EB.
TEST_F(IniTest, RewriteOfAnUnmarkedFileConvertsItFirst) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf8("[SETTINGS]\r\nNAME=Zo\xC3\xAB\r\n[SHORTCUTS]\r\nKEY1=1,2\r\n")));
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 1), 0u);
    Bytes after = ReadBytes(file);
    EXPECT_EQ(CountMarks(after), 1u);
    EXPECT_EQ(TextOf(after), L"\xFEFF[SETTINGS]\r\nNAME=Zo\x00eb\r\n[SHORTCUTS]\r\nKEY1=4,67\r\n");
}

// No entries is a valid request: the old keys go, but the section header stays. A null table is
// accepted with a count of 0.
TEST_F(IniTest, EmptyRewriteLeavesAnEmptySection) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(kOtherSections)));
    ASSERT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", nullptr, 0), 0u);
    wchar_t names[520] = {};
    GetPrivateProfileSectionNamesW(names, 520, file.c_str());
    bool found = false;
    // The names come back to back, each with its terminator, and an empty name ends the list;
    // hence the step of length plus one.
    for (const wchar_t* name = names; *name; name += wcslen(name) + 1) found |= _wcsicmp(name, L"SHORTCUTS") == 0;
    EXPECT_TRUE(found);
    wchar_t section[520] = {};
    EXPECT_EQ(GetPrivateProfileSectionW(L"SHORTCUTS", section, 520, file.c_str()), 0u);
}

// The private-profile functions work by key, so this form keeps an empty section alive with a
// placeholder key. That key must not be one the program reads as data, and it must go as soon as
// real entries are written.
TEST_F(IniTest, KeyByKeyFormNeverLeavesADataKeyAsPlaceholder) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(L"[SETTINGS]\r\nA=1\r\n")));
    ASSERT_EQ(WriteSectionKeyByKey(file.c_str(), L"SHORTCUTS", nullptr, 0), 0u);
    wchar_t section[520] = {};
    GetPrivateProfileSectionW(L"SHORTCUTS", section, 520, file.c_str());
    // The section is returned as separate terminated lines, so this compares the first one: the
    // placeholder with an empty value.
    EXPECT_EQ(std::wstring(section), std::wstring(kSectionPlaceholderKey) + L"=");
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY1"), L"<absent>") << "no blank main-bar button";

    ASSERT_EQ(WriteSectionKeyByKey(file.c_str(), L"SHORTCUTS", kEntries, 3), 0u);
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", kSectionPlaceholderKey), L"<absent>");
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY1"), L"4,67");
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"HOTKEY1.KEY"), L"2,112");
}

// The holder shares writing but not deleting. The file can therefore be written in place, but not
// replaced by another one, and the rewrite must succeed all the same.
TEST_F(IniTest, RewriteOfAFileHeldWithoutDeleteSharingStillSaves) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(kOtherSections)));
    {
        HeldFile held(file, L"readwrite");
        ASSERT_TRUE(held.Ok());
        EXPECT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 3), 0u);
    }
    // Checked after the holder is gone: the new keys are in, the old KEY2 is out and the other
    // sections, including their non-Latin text, are intact.
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY1"), L"4,67");
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY2"), L"<absent>");
    EXPECT_EQ(ReadIni(file, L"SETTINGS", L"UNICODE"), L"\x65e5\x672c\x00e9");
    EXPECT_EQ(ReadIni(file, L"SP_RECO", L"PHRASE1"), L"open");
    EXPECT_EQ(CountMarks(ReadBytes(file)), 1u);
}

// Here the holder shares reading only, so no way of writing is open. The call has to return an
// error code, and the file must keep each of its bytes.
TEST_F(IniTest, RewriteOfAFileHeldAgainstWritersFailsClearlyAndLosesNothing) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(kOtherSections)));
    Bytes before = ReadBytes(file);
    {
        HeldFile held(file, L"read");
        ASSERT_TRUE(held.Ok());
        DWORD code = RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 3);
        EXPECT_NE(code, 0u);
        EXPECT_EQ(ReadBytes(file), before);
    }
    // Content that is not yet UTF-16 is not touched either.
    Bytes utf8 = Utf8("[SETTINGS]\r\nA=1\r\n");
    // Possible because the inner block has ended and its holder has exited.
    ASSERT_TRUE(WriteBytes(file, utf8));
    {
        HeldFile held(file, L"read");
        ASSERT_TRUE(held.Ok());
        EXPECT_NE(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 3), 0u);
        EXPECT_EQ(ReadBytes(file), utf8);
    }
    // Once released, the next save goes through.
    EXPECT_EQ(RewriteIniSection(file.c_str(), L"SHORTCUTS", kEntries, 3), 0u);
    EXPECT_EQ(ReadIni(file, L"SHORTCUTS", L"KEY1"), L"4,67");
}


// Two threads of the program write their own keys into one file at the same
// time (the UI thread saving the mirror, a tracker storing its calibration):
// neither may lose the other's last value.
TEST_F(IniTest, WritersOnTwoThreadsKeepEachOthersKeys) {
    wchar_t common[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common), S_OK);
    std::wstring sharedFolder = std::wstring(common) + L"\\Tavimo";
    // Fails harmlessly if the folder is already there.
    CreateDirectoryW(sharedFolder.c_str(), nullptr);
    // One thread adds a key of its own with each write. The other does the
    // same in the machine-wide file, whose every write reads the whole file
    // and writes it back; in a settings file it replaces a section of its own
    // again and again, as a profile's shortcut table is saved, through a copy.
    // A write made from a copy taken before the other's key loses that key.
    const struct {
        const char* what;
        std::wstring file;
        bool shared;
        bool replacesSection;
    } rows[] = {
        {"a file of the machine-wide folder",
         sharedFolder + L"\\tq_writers_" + std::to_wstring(GetCurrentProcessId()) + L".ini", true, false},
        {"a settings file", folder_.File(L"tq_writers.ini"), false, true},
    };
    const int kWrites = 300;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes what an earlier run may have left, since old keys would be taken for ones
        // written now.
        DeleteFileW(row.file.c_str());
        ASSERT_EQ(PrepareIniFile(row.file.c_str(), row.shared, nullptr), static_cast<DWORD>(ERROR_SUCCESS));
        // Each pass writes a key that is not there yet, PAUSED0 to PAUSED299 for the first thread,
        // so no write is skipped as unchanged and each loss can be counted.
        auto writer = [&](const wchar_t* prefix) {
            for (int i = 0; i < kWrites; ++i) {
                std::wstring key = prefix + std::to_wstring(i);
                WriteIniValueIfChanged(L"SETTINGS", key.c_str(), std::to_wstring(i).c_str(), row.file.c_str());
            }
        };
        auto replacer = [&] {
            for (int i = 0; i < kWrites; ++i) {
                std::wstring value = std::to_wstring(i);
                // The entry only points to the text in value, which must live until the call
                // returns.
                const IniEntry entry = {L"LAST", value.c_str()};
                RewriteIniSection(row.file.c_str(), L"CALIBRATION", &entry, 1);
            }
        };
        std::thread first(writer, L"PAUSED");
        std::thread second = row.replacesSection ? std::thread(replacer) : std::thread(writer, L"CALIBRATION");
        first.join();
        second.join();
        // Both threads are done; the flush makes the reads below come from the file and not from
        // the system's cache.
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, row.file.c_str());
        int lost = 0;
        for (const wchar_t* prefix : {L"PAUSED", L"CALIBRATION"}) {
            // In this row the second thread wrote no numbered keys into SETTINGS; its result is
            // checked through LAST instead.
            if (row.replacesSection && prefix[0] == L'C') continue;
            for (int i = 0; i < kWrites; ++i) {
                std::wstring key = prefix + std::to_wstring(i);
                wchar_t value[16];
                GetPrivateProfileStringW(L"SETTINGS", key.c_str(), L"<none>", value, 16, row.file.c_str());
                lost += std::to_wstring(i) != value;
            }
        }
        if (row.replacesSection) {
            wchar_t last[16];
            GetPrivateProfileStringW(L"CALIBRATION", L"LAST", L"<none>", last, 16, row.file.c_str());
            // The last pass writes 299. A smaller number would mean that the other thread put back
            // an older copy of the section.
            EXPECT_EQ(std::wstring(last), std::to_wstring(kWrites - 1)) << "the section's last replacement";
        }
        EXPECT_EQ(lost, 0) << "keys written by one thread and lost to the other";
        // The machine-wide file lies outside folder_, so the fixture would not remove it.
        DeleteFileW(row.file.c_str());
    }
}


// A settings file's write session ends on the thread that saves while other
// threads write single values (a tracker storing its calibration): the end
// frees the session, which another writer, inside the writers' lock, may just
// be asking whose it is. The end waits for a writer that is inside.
namespace session_end {
// g_Inside tells the test that the writer has reached the callback, and g_Release lets it go on.
HANDLE g_Inside = nullptr;
HANDLE g_Release = nullptr;
// Called by ChangeIniValue to supply the new value, and used here to keep that writer inside for
// as long as the test wants. The time limit lets the thread finish even if the test never releases
// it.
bool HoldInside(const wchar_t*, wchar_t out[520], void*) {
    SetEvent(g_Inside);
    WaitForSingleObject(g_Release, 30000);
    wcscpy_s(out, 520, L"1");
    return true;
}
}  // namespace session_end

// The events force one order: the session begins, a second thread enters a write, the saver is
// told to end the session, and only then is the writer released. Without them the two threads
// would rarely meet at this point.
TEST_F(IniTest, AWriteSessionEndsOnlyOnceNoOtherWriterIsInside) {
    const std::wstring file = folder_.File(L"tq_session.ini");
    ASSERT_EQ(PrepareIniFile(file.c_str(), false, nullptr), static_cast<DWORD>(ERROR_SUCCESS));
    session_end::g_Inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    session_end::g_Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(session_end::g_Inside && session_end::g_Release);
    // A session begins and ends on the thread that saves.
    HANDLE begun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread saver([&] {
        {
            // The inner block sets the moment the session ends: its destructor runs at the brace,
            // and the event for "ended" is set only after it returns.
            IniWriteSession session(file.c_str());
            SetEvent(begun);
            WaitForSingleObject(end, 30000);
        }
        SetEvent(ended);
    });
    ASSERT_EQ(WaitForSingleObject(begun, 30000), WAIT_OBJECT_0);
    std::thread writer([&] {
        ChangeIniValue(L"CALIBRATION", L"DONE", file.c_str(), session_end::HoldInside, nullptr);
    });
    // From here on the writer is known to be inside the callback, so the end of the session must
    // find it there.
    ASSERT_EQ(WaitForSingleObject(session_end::g_Inside, 30000), WAIT_OBJECT_0);
    SetEvent(end);
    // The end can only wait here: had it not to, it would be over long
    // before this wait times out.
    EXPECT_EQ(WaitForSingleObject(ended, 500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the session was freed while another writer was inside";
    SetEvent(session_end::g_Release);
    writer.join();
    saver.join();
    // Both threads are joined, so no waiting is needed: the event is either set by now or never
    // will be.
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    wchar_t stored[8];
    // The interrupted write must also have kept its value, although the session ended around it.
    GetPrivateProfileStringW(L"CALIBRATION", L"DONE", L"", stored, 8, file.c_str());
    EXPECT_STREQ(stored, L"1");
    // The threads use these handles, so they are closed only after both joins.
    CloseHandle(ended);
    CloseHandle(end);
    CloseHandle(begun);
    CloseHandle(session_end::g_Inside);
    CloseHandle(session_end::g_Release);
    DeleteFileW(file.c_str());
}

// Lines of every kind the private-profile functions accept; a file read once
// must give what they give.
std::wstring TrickyText() {
    std::wstring text = L"[SETTINGS]\r\n"
                        L"PLAIN=1\r\n"
                        L"  SPACED  =   value with spaces   \r\n"
                        L"TABS\t=\tin tabs\t\r\n"
                        L"QUOTED=\"quoted value\"\r\n"
                        L"QUOTEDSPACES=  \"  inside  \"  \r\n"
                        L"SINGLE='single'\r\n"
                        L"MIXEDQUOTES=\"mixed'\r\n"
                        L"HALF=\"half\r\n"
                        L"INNER=a \"b\" c\r\n"
                        L"QUOTEONLY=\"\r\n"
                        L"EMPTYQUOTES=\"\"\r\n"
                        L"EMPTY=\r\n"
                        L"BLANKS=   \r\n"
                        L"NOEQUALS\r\n"
                        L"\r\n"
                        L"   \r\n"
                        L"DUP=first\r\n"
                        L"dup=second\r\n"
                        L"Mixed.Case=mc\r\n"
                        L"EQ=a=b=c\r\n"
                        L";HIDDEN=comment\r\n"
                        L"NEG=-42\r\n"
                        L"PLUS=+7\r\n"
                        L"ZEROS=007\r\n"
                        L"NUMTEXT=12abc\r\n"
                        L"NUMSPACE=  13  \r\n"
                        L"LF=only a line feed\n"
                        L"CR=a carriage\rreturn inside\r\n"
                        L"EOFMARK=\x1A" L"marked\x1A\r\n"
                        L"[abc\r\n"
                        L"AFTER=a header without its bracket\r\n";
    // Three lengths around the 520-character buffer of the readers: 700 must be cut, 519 just
    // fits, and in the quoted value of 600 the closing quote lies beyond the cut.
    text += L"LONG=" + std::wstring(700, L'x') + L"\r\n";
    text += L"LONG519=" + std::wstring(519, L'y') + L"\r\n";
    text += L"LONGQUOTED=\"" + std::wstring(600, L'z') + L"\"\r\n";
    // Headers with blanks, with text behind the bracket and with no keys. SETTINGS comes a second
    // time in small letters, where DUP and LATE show whether a repeated section is merged or
    // ignored, and the last line has no line feed.
    text += L"[  SPACED SECTION  ]\r\n"
            L"K=in a spaced header\r\n"
            L"[EMPTY SECTION]\r\n"
            L"  [ BRACKETS ] trailing text\r\n"
            L"K=after a header with text behind it\r\n"
            L"[settings]\r\n"
            L"DUP=in the second header\r\n"
            L"LATE=only in the second header\r\n"
            L"[LAST]\r\n"
            L"NOFEED=the last line";
    return text;
}

// The expected answers are not written down but asked of the system for each row, so the test
// holds whatever the system makes of an odd line.
TEST_F(IniTest, ReadingOnceAnswersAsThePrivateProfileFunctions) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(TrickyText())));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
    const struct {
        const wchar_t* section;
        const wchar_t* key;
    } rows[] = {
        {L"SETTINGS", L"PLAIN"},        {L"SETTINGS", L"SPACED"},      {L"SETTINGS", L"TABS"},
        {L"SETTINGS", L"QUOTED"},       {L"SETTINGS", L"QUOTEDSPACES"}, {L"SETTINGS", L"SINGLE"},
        {L"SETTINGS", L"MIXEDQUOTES"},  {L"SETTINGS", L"HALF"},        {L"SETTINGS", L"INNER"},
        {L"SETTINGS", L"QUOTEONLY"},    {L"SETTINGS", L"EMPTYQUOTES"}, {L"SETTINGS", L"EMPTY"},
        {L"SETTINGS", L"BLANKS"},       {L"SETTINGS", L"NOEQUALS"},    {L"SETTINGS", L"DUP"},
        {L"SETTINGS", L"dup"},          {L"SETTINGS", L"MIXED.CASE"},  {L"settings", L"mixed.case"},
        {L"SETTINGS", L"EQ"},           {L"SETTINGS", L"NEG"},         {L"SETTINGS", L"PLUS"},
        {L"SETTINGS", L"ZEROS"},        {L"SETTINGS", L"NUMTEXT"},     {L"SETTINGS", L"NUMSPACE"},
        {L"SETTINGS", L"LF"},           {L"SETTINGS", L"CR"},          {L"SETTINGS", L"EOFMARK"},
        {L"SETTINGS", L"AFTER"},        {L"SETTINGS", L"LONG"},        {L"SETTINGS", L"LONG519"},
        {L"SETTINGS", L"LONGQUOTED"},   {L"SETTINGS", L"MISSING"},     {L"SETTINGS", L"LATE"},
        {L"SPACED SECTION", L"K"},      {L"  SPACED SECTION  ", L"K"}, {L"EMPTY SECTION", L"K"},
        {L"BRACKETS", L"K"},            {L" BRACKETS ", L"K"},         {L"LAST", L"NOFEED"},
        {L"MISSING SECTION", L"K"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "[" << row.section << "] " << row.key);
        wchar_t expected[520];
        GetPrivateProfileStringW(row.section, row.key, L"<absent>", expected, 520, file.c_str());
        int expectedNumber = static_cast<int>(GetPrivateProfileIntW(row.section, row.key, -5, file.c_str()));
        // Asked before the reading below exists, so this is the answer without it; the same
        // question is repeated once the reading is there.
        bool expectedSection = IniFileHasSection(file.c_str(), row.section);
        IniFileReading reading(file.c_str());
        IniSection section;
        // Succeeds for a section that is not in the file too; its keys then give their fallbacks.
        ASSERT_TRUE(section.Load(file.c_str(), row.section));
        wchar_t read[520];
        section.String(row.key, L"<absent>", read, 520);
        EXPECT_EQ(std::wstring(read), std::wstring(expected));
        // The fallback -5 passes through an unsigned result in the system's function and is cast
        // back above, so negative numbers compare correctly.
        EXPECT_EQ(section.Int(row.key, -5), expectedNumber);
        EXPECT_EQ(IniFileHasSection(file.c_str(), row.section), expectedSection);
    }
}

// The reading is a snapshot. A change made directly on disk stays unseen, so A is still 1 and
// section NEW is unknown, until the program's own write makes the snapshot obsolete.
TEST_F(IniTest, ReadingOnceAnswersFromThatReadingUntilTheFileIsWritten) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf16(L"[SETTINGS]\r\nA=1\r\nB=2\r\n")));
    IniFileReading reading(file.c_str());
    // WriteBytes stands for a change the program does not know of, as it does not go through the
    // program's own writing functions.
    ASSERT_TRUE(WriteBytes(file, Utf16(L"[SETTINGS]\r\nA=changed behind\r\n[NEW]\r\nC=3\r\n")));
    IniSection section;
    section.Load(file.c_str(), L"SETTINGS");
    EXPECT_STREQ(section.Find(L"A"), L"1") << "the reading was not used";
    EXPECT_FALSE(IniFileHasSection(file.c_str(), L"NEW"));

    // A write by the program itself leaves the reading behind.
    ASSERT_TRUE(WriteIniValueIfChanged(L"SETTINGS", L"B", L"5", file.c_str()));
    section.Load(file.c_str(), L"SETTINGS");
    EXPECT_STREQ(section.Find(L"A"), L"changed behind");
    EXPECT_STREQ(section.Find(L"B"), L"5");
    EXPECT_TRUE(IniFileHasSection(file.c_str(), L"NEW"));
}

// Without the mark the system decodes the bytes by the machine's code page. The expected text is
// therefore taken from the system and not written here, and both ways of reading must agree on it.
TEST_F(IniTest, ReadingOnceLeavesAFileWithoutTheMarkToTheSystem) {
    std::wstring file = Ini();
    ASSERT_TRUE(WriteBytes(file, Utf8("[SETTINGS]\r\nNAME=Zo\xC3\xAB\r\n")));
    IniFileReading reading(file.c_str());
    IniSection section;
    section.Load(file.c_str(), L"SETTINGS");
    wchar_t expected[520];
    GetPrivateProfileStringW(L"SETTINGS", L"NAME", L"<absent>", expected, 520, file.c_str());
    EXPECT_STREQ(section.Find(L"NAME"), expected);
}

}  // namespace
