// Speech output: the pure pieces (spoken punctuation, the test phrase, Edge's
// start line and page address), speaking through the test SAPI stand-in
// (its log shows the voice set and the text with its flags), the one voice
// object of the first speakers, and the Edge page's closing and the network
// watch through their seams (Wine has no Edge and no network changes).
#include "voice/speech_output_internal.h"
#include "voice/sapi_registration.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include "voice/edge_pages.h"
#include "support/uia_registration.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "support/table_language.h"
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <shlobj.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using edge_pages::EdgeFolder;
using edge_pages::EndPageProcesses;
using edge_pages::PageWindows;

// An id of 0 means that the character has no name; letters, the space, # and @ are such, and so is
// the null character.
TEST(SpeechOutput, PunctuationNames) {
    const struct {
        wchar_t ch;
        int id;
    } rows[] = {{L'!', 639}, {L'?', 640}, {L'"', 641}, {L',', 648}, {L'.', 649}, {L'(', 650}, {L']', 653},
                {L'\'', 656}, {L'`', 659}, {L'}', 661}, {L'*', 662}, {L'_', 663}, {L'\\', 664},
                {L'a', 0}, {L' ', 0}, {L'#', 0}, {L'@', 0}, {0, 0}};
    for (const auto& row : rows) EXPECT_EQ(row.id, PunctuationNameId(row.ch)) << static_cast<int>(row.ch);
}

TEST(SpeechOutput, TestPhrase) {
    // The phrase breaks the Japanese name after its second character, so the rows cut it at 2; the
    // length of 5 is checked first because a changed name would need other rows.
    std::wstring japanese = kJapaneseProductName;
    ASSERT_EQ(5u, japanese.size());
    const struct {
        const wchar_t* name;
        bool online, windows8;
        std::wstring expected;
    } rows[] = {
        {L"Tavimo", false, true, L"<p>Tavimo<silence msec=\"300\" />Desc</p>"},
        {L"Tavimo", true, true, L"Tavimo\nDesc"},
        {kJapaneseProductName, true, true, japanese.substr(0, 2) + L"\x3001" + japanese.substr(2) + L"\x3002\nDesc"},
        {kJapaneseProductName, false, true,
         L"<p><pitch absmiddle=\"5\" />" + japanese.substr(0, 2) + L"<silence msec=\"10\" /><pitch absmiddle=\"-5\" />" +
             japanese.substr(2) + L"<pitch absmiddle=\"0\" /><silence msec=\"300\" />Desc</p>"},
        {kJapaneseProductName, false, false, L"<p>" + japanese + L"<silence msec=\"300\" />Desc</p>"},
    };
    // With online unset the phrase is markup with a pause of 300 ms before the description; with
    // it set it is plain text with a line break. The Japanese name also gets a pitch change at the
    // cut, but only with windows8 set; online, the marks U+3001 and U+3002 shape it instead.
    for (const auto& row : rows) {
        wchar_t text[1024];
        ASSERT_TRUE(BuildVoiceTestText(row.name, L"Desc", row.online, row.windows8, text, 1024));
        EXPECT_EQ(row.expected, text) << (&row - rows);
    }
    wchar_t small[8];
    EXPECT_FALSE(BuildVoiceTestText(L"Tavimo", L"Desc", false, true, small, 8));
}

TEST(SpeechOutput, EdgeStartLineAndAddress) {
    wchar_t line[1024];
    // In the start line both paths get forward slashes and keep their spaces, as they stand in
    // quotes, and the language is appended as lang. The page address built below writes a space as
    // %20 instead.
    ASSERT_TRUE(BuildEdgeParameters(L"C:\\Temp Dir\\Tavimo\\User Data", L"C:\\Temp Dir\\Tavimo\\tq.html", L"de-DE", line,
                                    1024));
    EXPECT_STREQ(L"--force-renderer-accessibility --inprivate --headless=new "
                 L"--user-data-dir=\"C:/Temp Dir/Tavimo/User Data\" \"file:///C:/Temp Dir/Tavimo/tq.html?lang=de-DE\"",
                 line);
    const struct {
        const wchar_t* page;
        const wchar_t* address;
    } rows[] = {{L"C:\\Temp Dir\\tq.html", L"file:///C:/Temp%20Dir/tq.html"},
                {L"C:\\a\\b c d\\tq.html", L"file:///C:/a/b%20c%20d/tq.html"},
                {L"", L"file:///"}};
    for (const auto& row : rows) {
        wchar_t address[MAX_PATH];
        ASSERT_TRUE(BuildEdgePageAddress(row.page, address, MAX_PATH));
        EXPECT_STREQ(row.address, address);
    }
    wchar_t tiny[12];
    EXPECT_FALSE(BuildEdgePageAddress(L"C:\\long path", tiny, 12));
}

const wchar_t kVoices[] = L"SOFTWARE\\Microsoft\\Speech\\Voices";

// The stand-in's classes plus three voice tokens: Alpha, Beta (the default)
// and Ghost, whose voice file is missing.
// The lines of a stand-in's UTF-8 log.
std::vector<std::wstring> ReadLines(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::string utf8 = bytes.str();
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string piece = utf8.substr(start, end - start);
        // The first call measures and the second converts, since the number of wide characters
        // differs from the number of bytes outside ASCII. An empty line gives 0 twice and stays
        // empty.
        int size = MultiByteToWideChar(CP_UTF8, 0, piece.data(), static_cast<int>(piece.size()), nullptr, 0);
        std::wstring line(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, piece.data(), static_cast<int>(piece.size()), line.data(), size);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class SapiSpeech : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"tq_speech_output_log.txt";
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", log_.c_str());
        registration_ = new Registration;
        AddVoice(L"TQAlpha", L"Alpha voice", nullptr);
        AddVoice(L"TQBeta", L"Beta voice", nullptr);
        AddVoice(L"TQGhost", L"Ghost voice", L"C:\\no\\such\\folder");
        SetText(HKEY_LOCAL_MACHINE, kVoices, L"DefaultTokenId", Id(L"TQBeta"));
        // Lets go of a voice object an earlier test may have left, so that the first speaker here
        // has to create and set one.
        ReleaseSpeechVoice();
        g_InternetState = -1;
        g_EdgeVoice[0] = 0;
        wcscpy_s(g_Voice, L"Alpha voice");
    }
    void TearDown() override {
        // Comes before the registration and COM go, as the object depends on both.
        ReleaseSpeechVoice();
        for (const wchar_t* name : {L"TQAlpha", L"TQBeta", L"TQGhost"})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kVoices) + L"\\Tokens\\" + name).c_str());
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVoices, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DefaultTokenId");
            RegCloseKey(key);
        }
        delete registration_;
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
        SetEnvironmentVariableW(L"TQ_SAPI_SPEAK_FAILS", nullptr);
        CoUninitialize();
    }
    static std::wstring Id(const wchar_t* name) {
        return std::wstring(L"HKEY_LOCAL_MACHINE\\") + kVoices + L"\\Tokens\\" + name;
    }
    // Writes a token whose display name stands in the default value and under 409, the hex LANGID
    // of US English, which is also its Language. VoicePath and VoiceName are written only for a
    // voice that has a path; that is how Ghost gets its missing file.
    static void AddVoice(const wchar_t* name, const wchar_t* display, const wchar_t* voicePath) {
        std::wstring key = std::wstring(kVoices) + L"\\Tokens\\" + name;
        SetText(HKEY_LOCAL_MACHINE, key, nullptr, display);
        SetText(HKEY_LOCAL_MACHINE, key, L"409", display);
        SetText(HKEY_LOCAL_MACHINE, key + L"\\Attributes", L"Language", L"409");
        if (voicePath) {
            SetText(HKEY_LOCAL_MACHINE, key, L"VoicePath", voicePath);
            SetText(HKEY_LOCAL_MACHINE, key, L"VoiceName", name);
        }
    }
    std::vector<std::wstring> Lines() const { return ReadLines(log_); }
    int Count(const std::wstring& line) const {
        int count = 0;
        for (const std::wstring& seen : Lines()) count += seen == line;
        return count;
    }
    std::wstring log_;
    Registration* registration_ = nullptr;
};

TEST_F(SapiSpeech, InstalledVoicesLeaveOutMissingFilesAndStopAtCapacity) {
    // Without an array and with a capacity of 0 the call only counts, and the count sizes the
    // buffers for the second call.
    int count = EnumerateVoices(nullptr, 0, 0);
    ASSERT_GE(count, 2);
    std::vector<std::wstring> storage(static_cast<size_t>(count), std::wstring(MAX_PATH, L'\0'));
    std::vector<wchar_t*> ids;
    // The pointers lead into the strings of storage, which must not be changed or resized while
    // ids is in use.
    for (auto& id : storage) ids.push_back(id.data());
    ASSERT_EQ(count, EnumerateVoices(ids.data(), count, MAX_PATH));
    std::vector<std::wstring> names;
    for (wchar_t* id : ids) {
        wchar_t name[MAX_PATH];
        if (SUCCEEDED(GetVoiceDisplayName(id, name))) names.push_back(name);
    }
    auto has = [&](const wchar_t* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has(L"Alpha voice"));
    EXPECT_TRUE(has(L"Beta voice"));
    EXPECT_FALSE(has(L"Ghost voice"));
    // With room for one the answer is 1, the number of ids written, and not the number installed.
    EXPECT_EQ(1, EnumerateVoices(ids.data(), 1, MAX_PATH));
    wchar_t name[MAX_PATH];
    ASSERT_HRESULT_SUCCEEDED(GetDefaultVoiceName(name));
    EXPECT_STREQ(L"Beta voice", name);
}

TEST_F(SapiSpeech, SpeaksWithTheSavedVoiceAndNamesPunctuation) {
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"?"));
    EXPECT_EQ(1, Count(L"SetVoice " + Id(L"TQAlpha")));
    // One mark alone is replaced by its name; the number in the line is the flags of the call. Two
    // marks, as next, are text and pass unchanged.
    EXPECT_EQ(1, Count(L"Speak 3 Question"));
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"??"));
    EXPECT_EQ(1, Count(L"Speak 3 ??"));
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"<b>Save</b>"));
    EXPECT_EQ(1, Count(L"Speak 3 <b>Save</b>")) << "markup goes to SAPI as it is";
    // A voice that cannot say the name says the character.
    SetEnvironmentVariableW(L"TQ_SAPI_SPEAK_FAILS", L"Comma");
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L","));
    EXPECT_EQ(1, Count(L"Speak 3 Comma"));
    EXPECT_EQ(1, Count(L"Speak 3 ,"));
    SpeakVoiceTest();
    EXPECT_EQ(1, Count(L"Speak 3 <p>Tavimo<silence msec=\"300\" />Mouse controller with eye tracking</p>"));
    // All the calls above shared one voice object. Letting it go succeeds once; the second call
    // finds nothing and returns false.
    EXPECT_EQ(1, Count(L"SpVoice created"));
    EXPECT_TRUE(ReleaseSpeechVoice());
    EXPECT_FALSE(ReleaseSpeechVoice());
}

// A lone mark and the voice test are said in the voice's words, not the
// interface's: an English voice under a German interface, and back.
TEST_F(SapiSpeech, NamesAndTheTestAreInTheVoicesLanguage) {
    const struct {
        LANGID ui;
        const wchar_t* voice;
        const wchar_t* question;
        const wchar_t* description;
    } rows[] = {
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), L"409", L"Question", L"Mouse controller with eye tracking"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"407", L"Fragezeichen", L"Maussteuerung mit Eyetracking"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ui);
        ScopedTableLanguage table(row.ui);
        // Only the token's Language attribute changes from row to row; the display name stays, so
        // the saved voice is still found.
        SetText(HKEY_LOCAL_MACHINE, std::wstring(kVoices) + L"\\Tokens\\TQAlpha\\Attributes", L"Language", row.voice);
        // The next speaker makes the voice anew, with the changed attribute in the registry, and
        // the log starts again so that the counts of 1 belong to this row.
        ReleaseSpeechVoice();
        DeleteFileW(log_.c_str());
        ASSERT_HRESULT_SUCCEEDED(SpeakText(L"?"));
        EXPECT_EQ(1, Count(std::wstring(L"Speak 3 ") + row.question));
        SpeakVoiceTest();
        EXPECT_EQ(1, Count(std::wstring(L"Speak 3 <p>Tavimo<silence msec=\"300\" />") + row.description + L"</p>"));
    }
}

TEST_F(SapiSpeech, AnUninstalledSavedVoiceFallsBackToTheDefault) {
    wcscpy_s(g_Voice, L"Nobody");
    // A null text succeeds and still settles the voice: the default's name is written over the
    // saved one in g_Voice.
    ASSERT_HRESULT_SUCCEEDED(SpeakText(nullptr));
    EXPECT_STREQ(L"Beta voice", g_Voice);
    EXPECT_EQ(1, Count(L"SetVoice " + Id(L"TQBeta")));
    // Without the default among the voices: the first listed one.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVoices, 0, KEY_WRITE, &key));
    // Ghost is registered but left out of the listing for its missing file, so the default no
    // longer names a voice that can be chosen.
    std::wstring ghost = Id(L"TQGhost");
    RegSetValueExW(key, L"DefaultTokenId", 0, REG_SZ, reinterpret_cast<const BYTE*>(ghost.c_str()),
                   static_cast<DWORD>((ghost.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    wcscpy_s(g_Voice, L"Nobody");
    ASSERT_HRESULT_SUCCEEDED(SelectSavedVoice());
    // Which voice is listed first depends on the machine, so the expected name is read from the
    // listing itself.
    wchar_t first[MAX_PATH], name[MAX_PATH];
    wchar_t* ids[1] = {first};
    ASSERT_EQ(1, EnumerateVoices(ids, 1, MAX_PATH));
    ASSERT_HRESULT_SUCCEEDED(GetVoiceDisplayName(first, name));
    EXPECT_STREQ(name, g_Voice);
}

TEST_F(SapiSpeech, ThreadsSpeakingFirstAtOnceMakeOneVoice) {
    // Speaking on while another thread lets the object go never crashes.
    for (int round = 0; round < 5; ++round) {
        ReleaseSpeechVoice();
        LONG before = g_SpVoiceCreations;
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                // The threads wait for each other until all six are ready, so that their first
                // SpeakText calls meet while there is no voice object.
                ++ready;
                while (ready < 6) std::this_thread::yield();
                // Only this first call is judged. The results of the later ones are not asked for,
                // as each thread lets the object go at k == 10 while others may be speaking.
                if (FAILED(SpeakText(L"hello"))) ++failures;
                for (int k = 0; k < 20; ++k) {
                    SpeakText(L"again");
                    if (k == 10) ReleaseSpeechVoice();
                }
                CoUninitialize();
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(0, failures.load());
        // Releases in the middle can make further voices necessary, so here only a lower bound
        // holds. The rounds below speak once per thread and release nothing while they run, hence
        // exactly 1.
        EXPECT_GE(g_SpVoiceCreations - before, 1);
    }
    // The first speakers of a fresh object make it once between them.
    for (int round = 0; round < 5; ++round) {
        ReleaseSpeechVoice();
        LONG before = g_SpVoiceCreations;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                ++ready;
                while (ready < 6) std::this_thread::yield();
                SpeakText(L"first");
                CoUninitialize();
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(1, g_SpVoiceCreations - before) << "round " << round;
    }
}

// ---- The Edge page through its seams.

HWND g_FakePage = nullptr;
std::atomic<int> g_FakePageLookups{0};
// Stands in for the search of the page's window and counts how often it is asked; a window that
// has been destroyed counts as none.
HWND FakePage() {
    ++g_FakePageLookups;
    return g_FakePage && IsWindow(g_FakePage) ? g_FakePage : nullptr;
}
int g_FakeInternet = 0;
int FakeInternet() { return g_FakeInternet; }

LRESULT CALLBACK StubbornProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // DefWindowProcW would destroy the window on WM_CLOSE; answering 0 here keeps it.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A page window on a thread of its own that ignores WM_CLOSE, or stops
// answering altogether.
struct StubbornPage {
    std::thread thread;
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    explicit StubbornPage(bool hang) {
        // Started in the body and not in the initializer, after made and finish exist, since the
        // thread uses both.
        thread = std::thread([this, hang] {
            WNDCLASSW kind = {};
            kind.lpfnWndProc = StubbornProc;
            kind.hInstance = GetModuleHandleW(nullptr);
            kind.lpszClassName = L"Chrome_WidgetWin_1";
            // The class stays registered after the first page, so a second page's registration
            // fails and its window uses the first one, with the same procedure.
            RegisterClassW(&kind);
            g_FakePage = CreateWindowExW(0, L"Chrome_WidgetWin_1", L"Tavimo", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
            SetEvent(made);
            if (hang) {
                // The thread owns a window but handles no messages, so a message sent to it gets
                // no answer until finish is set.
                WaitForSingleObject(finish, INFINITE);
            } else {
                MSG message;
                while (WaitForSingleObject(finish, 0) == WAIT_TIMEOUT) {
                    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
                    Sleep(5);
                }
            }
            DestroyWindow(g_FakePage);
            g_FakePage = nullptr;
        });
        // Gives the thread up to 10 s to make the window, so that FakePage finds it once the
        // constructor has returned.
        WaitForSingleObject(made, 10000);
    }
    // The thread waits on finish, so the handles may be closed only after the join.
    ~StubbornPage() {
        SetEvent(finish);
        thread.join();
        CloseHandle(made);
        CloseHandle(finish);
    }
};

// Returns its paths through pointers because gtest's fatal checks need a function that returns
// void. Callers wrap it in ASSERT_NO_FATAL_FAILURE, without which a failure here would end only
// this function.
void MakePageFiles(std::wstring* page, std::wstring* profile) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    std::wstring base = folder;
    if (base.back() != L'\\') base += L'\\';
    *page = base + L"tq.html";
    *profile = base + L"User Data";
    CreateDirectoryW(profile->c_str(), nullptr);
    // With a subfolder in the profile, the removal has to cope with a folder that is not empty.
    CreateDirectoryW((*profile + L"\\Default").c_str(), nullptr);
    HANDLE file = CreateFileW(page->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(EdgeSpeechPage, ClosingAPageThatIgnoresOrHangsOnCloseReturnsAndRemovesTheFiles) {
    g_ElevatedOverride = 0;   // every Wine process is elevated
    g_EdgeSpeechSeams.findWindow = FakePage;
    for (bool hang : {false, true}) {
        std::wstring page, profile;
        ASSERT_NO_FATAL_FAILURE(MakePageFiles(&page, &profile));
        SCOPED_TRACE(hang ? "hung page" : "page ignoring WM_CLOSE");
        // The page stays until the close has returned: a close that waited
        // for it to go would never return.
        StubbornPage stubborn(hang);
        ASSERT_NE(nullptr, FakePage());
        // The check above has counted one lookup itself, so the count starts again right before
        // the close.
        g_FakePageLookups = 0;
        auto start = std::chrono::steady_clock::now();
        e2e::Watchdog watchdog("the close waited for a page that does not go", 60000);
        EXPECT_TRUE(CloseEdgeSpeechPage());
        watchdog.Done();
        const int tries = g_FakePageLookups;
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("close of a %s: %.2f s, %d tries\n", hang ? "hung page" : "page ignoring WM_CLOSE", seconds,
                    tries);
        EXPECT_NE(nullptr, FakePage()) << "the page was left as it is";
        EXPECT_GE(tries, 2) << "asked again";
        EXPECT_LE(tries, 5) << "a few tries, then left";
        EXPECT_FALSE(Exists(page));
        EXPECT_FALSE(Exists(profile));
    }
    g_EdgeSpeechSeams.findWindow = nullptr;
    g_ElevatedOverride = -1;
}

TEST(EdgeSpeechPage, NetworkWatchClosesThePageOfflineAndStartsItOnline) {
    g_ElevatedOverride = 0;   // every Wine process is elevated
    g_EdgeSpeechSeams.internet = FakeInternet;
    g_EdgeSpeechSeams.findWindow = FakePage;
    uint8_t clickVoice = g_ClickVoice;
    g_ClickVoice = 1;
    wcscpy_s(g_EdgeVoice, L"Online voice");
    std::wstring page, profile;
    ASSERT_NO_FATAL_FAILURE(MakePageFiles(&page, &profile));
    g_InternetState = 1;
    g_FakeInternet = 0;
    // The system's callback is called directly; the state before it is 1 and the fake answer 0, so
    // the call sees a change from online to offline.
    OnNetworkInterfaceChange(nullptr, nullptr, 3);
    EXPECT_EQ(0, g_InternetState);
    EXPECT_FALSE(Exists(page)) << "offline: the page is closed and its files gone";
    EXPECT_FALSE(Exists(profile));
    // Online again: the page is written and Edge started (missing here).
    g_FakeInternet = 1;
    OnNetworkInterfaceChange(nullptr, nullptr, 3);
    EXPECT_EQ(1, g_InternetState);
    // No Edge is needed: the page file, removed above, being back shows that a start was tried.
    EXPECT_TRUE(Exists(page)) << "online: the page is started again";
    // Without reading aloud nothing is opened or closed.
    g_ClickVoice = 0;
    g_FakeInternet = 0;
    OnNetworkInterfaceChange(nullptr, nullptr, 3);
    EXPECT_EQ(0, g_InternetState);
    EXPECT_TRUE(Exists(page));
    DeleteFileW(page.c_str());
    g_ClickVoice = clickVoice;
    g_EdgeVoice[0] = 0;
    g_InternetState = -1;
    g_EdgeSpeechSeams = {};
    g_ElevatedOverride = -1;
}


// ---- The Edge page through the browser stand-in (copied where the browser is
// looked for) and the UI Automation stand-in, online by the seam.


int OnlineAnswer = 1;
int Online() { return OnlineAnswer; }

class EdgeStandIn : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0u, uia_.Result());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_HRESULT_SUCCEEDED(CreateUiAutomation());
        // Pages left from an earlier run are ended first; their msedge.exe could not be
        // overwritten while it runs.
        EndPageProcesses();
        std::wstring folder = EdgeFolder();
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        edge_ = folder + L"\\msedge.exe";
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqedgestandin.exe").c_str(), edge_.c_str(), FALSE)) << GetLastError();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"tq_edge_standin_log.txt";
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"TQ_EDGE_LOG", log_.c_str());
        SetEnvironmentVariableW(L"TQ_EDGE_VOICES", L"Online Anna|Online Bert");
        OnlineAnswer = 1;
        g_EdgeSpeechSeams.internet = Online;
        g_InternetState = 1;
        clickVoice_ = g_ClickVoice;
        g_ClickVoice = 1;
        wcscpy_s(g_EdgeVoice, L"Online Bert");
        // Every Wine process counts as elevated; the tests are of a user's
        // ordinary, unelevated instance unless they say otherwise.
        g_ElevatedOverride = 0;
    }
    void TearDown() override {
        // A test may have stopped early with the override at 1.
        g_ElevatedOverride = 0;
        SetEnvironmentVariableW(L"TQ_EDGE_CLOSE", nullptr);
        SetEnvironmentVariableW(L"TQ_EDGE_SLOW", nullptr);
        CloseEdgeSpeechPage();
        EndPageProcesses();
        DeleteFileW(edge_.c_str());
        g_EdgeSpeechSeams = {};
        g_InternetState = -1;
        g_ClickVoice = clickVoice_;
        g_EdgeVoice[0] = 0;
        ReleaseUiAutomation();
        SetEnvironmentVariableW(L"TQ_EDGE_LOG", nullptr);
        SetEnvironmentVariableW(L"TQ_EDGE_VOICES", nullptr);
        CoUninitialize();
        g_ElevatedOverride = -1;
    }
    int Count(const std::wstring& prefix) const {
        int count = 0;
        // Only the start of a line is compared, as start lines go on with the whole command line.
        // Position 0 given to rfind keeps the search from running along the line.
        for (const std::wstring& line : ReadLines(log_)) count += line.rfind(prefix, 0) == 0;
        return count;
    }
    // The log's lines after the last start of the browser.
    std::vector<std::wstring> SinceLastStart() const {
        std::vector<std::wstring> lines = ReadLines(log_), since;
        for (const std::wstring& line : lines) {
            if (line.rfind(L"start ", 0) == 0) since.clear();
            since.push_back(line);
        }
        return since;
    }
    static bool Has(const std::vector<std::wstring>& lines, const std::wstring& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Looks every 50 ms and once more at the end: 5000 means up to 100 looks and a last one. The
    // time done itself takes is not counted.
    static bool Wait(const std::function<bool()>& done, int ms) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (done()) return true;
            Sleep(50);
        }
        return done();
    }

    UiaStandInRegistration uia_;
    std::wstring edge_, log_;
    uint8_t clickVoice_ = 0;
};

TEST_F(EdgeStandIn, OnlineVoicesAreListedSelectedAndSpokenThroughThePage) {
    ASSERT_TRUE(IsEdgeInstalled());
    // A page that comes to its messages late, as under load: each text must
    // still be spoken once, in order, with the voice chosen before it.
    SetEnvironmentVariableW(L"TQ_EDGE_SLOW", L"1");
    // The first listing starts the page, with the start line the browser expects.
    EXPECT_EQ(2, ListEdgeVoices(nullptr, 0, 0, true));
    std::vector<std::wstring> lines = ReadLines(log_);
    ASSERT_GE(lines.size(), 2u);
    wchar_t temp[MAX_PATH], locale[LOCALE_NAME_MAX_LENGTH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"Tavimo";
    LCIDToLocaleName(MAKELCID(GetThreadUILanguage(), SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0);
    std::wstring slashed = folder;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    std::wstring parameters = L"--force-renderer-accessibility --inprivate --headless=new --user-data-dir=\"" + slashed +
                              L"/User Data\" \"file:///" + slashed + L"/tq.html?lang=" + locale + L"\"";
    ASSERT_EQ(0u, lines[0].rfind(L"start ", 0));
    EXPECT_NE(std::wstring::npos, lines[0].find(L"msedge.exe")) << lines[0];
    // Only the end of the line is compared, as the path of the program comes first. std::min keeps
    // a line shorter than the parameters from taking the position below zero.
    EXPECT_EQ(parameters, lines[0].substr(lines[0].size() - std::min(lines[0].size(), parameters.size()))) << lines[0];
    EXPECT_EQ(L"folder " + EdgeFolder(), lines[1]);
    EXPECT_TRUE(Exists(folder + L"\\tq.html"));
    EXPECT_TRUE(Exists(folder + L"\\User Data"));
    ASSERT_EQ(1u, PageWindows().size());
    EXPECT_TRUE(GetWindowLongW(PageWindows()[0], GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    wchar_t storage[2][MAX_PATH];
    wchar_t* names[2] = {storage[0], storage[1]};
    ASSERT_EQ(2, ListEdgeVoices(names, 2, MAX_PATH, false));
    EXPECT_STREQ(L"Online Anna", names[0]);
    EXPECT_STREQ(L"Online Bert", names[1]);
    // The chosen online voice is selected while starting.
    EXPECT_TRUE(Wait([&] { return Count(L"select Online Bert") == 1; }, 5000));

    // A lone comma is named; markup goes without its tags; other text as it is.
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L","));
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"  <p>Save <b>now</b></p>"));
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"a < b"));
    ASSERT_HRESULT_SUCCEEDED(SelectEdgeVoice(L"Online Anna", true));
    // An empty name is refused and the choice stays as it was: the question mark that follows is
    // still spoken by Online Anna.
    EXPECT_EQ(E_FAIL, SelectEdgeVoice(L"", true));
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"?"));
    std::vector<std::wstring> expected = {L"speak Online Bert|Comma", L"speak Online Bert|Save now",
                                          L"speak Online Bert|a < b", L"select Online Anna",
                                          L"speak Online Anna|Question"};
    EXPECT_TRUE(Wait(
        [&] {
            std::vector<std::wstring> seen = ReadLines(log_);
            auto at = seen.begin();
            // Each search starts at the line found before, so the order is checked while other
            // lines may lie between. This works because the expected lines all differ: equal ones
            // would match the same place twice.
            for (const std::wstring& line : expected)
                if ((at = std::find(at, seen.end(), line)) == seen.end()) return false;
            return true;
        },
        10000))
        << "the page's log: " << ::testing::PrintToString(ReadLines(log_));
    EXPECT_EQ(1, Count(L"start "));
}

// The page and the browser profile lie in the user's temp folder: an elevated
// instance starts no browser on them and lists no online voice.
// The page's profile lies where the user's own programs may write: an
// elevated instance has the desktop's shell start the browser, with the
// user's own rights, and still speaks through it.
TEST_F(EdgeStandIn, AnElevatedInstanceStartsTheBrowserThroughTheDesktopShell) {
    // The desktop's shell starts the browser with its own environment: the
    // stand-in's settings go beside it.
    std::wstring env = EdgeFolder() + L"\\edge_standin.env";
    std::wstring lines = L"TQ_EDGE_LOG=" + log_ + L"\nTQ_EDGE_VOICES=Online Anna|Online Bert\n";
    HANDLE file = CreateFileW(env.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, lines.data(), static_cast<DWORD>(lines.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    g_ElevatedOverride = 1;
    EXPECT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
    g_ElevatedOverride = 0;
    ASSERT_EQ(1, Count(L"start "));
    ASSERT_EQ(1u, PageWindows().size());
    DWORD browser = 0;
    GetWindowThreadProcessId(PageWindows()[0], &browser);
    // Stays 0 when the browser is not in the snapshot, which the check below tells apart from a
    // parent found.
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // dwSize must be set before Process32FirstW, which fails otherwise.
    PROCESSENTRY32W entry = {sizeof(entry)};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == browser) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    EXPECT_NE(0u, parent);
    EXPECT_NE(GetCurrentProcessId(), parent) << "the browser was started by this instance itself";
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"hello"));
    EXPECT_TRUE(Wait([&] { return Has(ReadLines(log_), L"speak Online Bert|hello"); }, 5000));
    DeleteFileW(env.c_str());
}

// A text longer than a path, plain or in markup, reaches the page whole.
TEST_F(EdgeStandIn, LongTextsAreSpokenWhole) {
    ASSERT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
    // Waiting for the selection first makes sure that the three lines name Online Bert.
    ASSERT_TRUE(Wait([&] { return Count(L"select Online Bert") == 1; }, 5000));
    std::wstring words;
    // Gives word0 word1 and so on until there are at least 1000 characters, far more than the 260
    // of MAX_PATH; the numbers would show where a text was cut.
    for (int i = 0; words.size() < 1000; ++i) words += L"word" + std::to_wstring(i) + L" ";
    words += L"end";
    // The page gets the same words from all three forms, as the tags and the spaces before them
    // go, so three equal lines are expected.
    const std::wstring rows[] = {words, L"<p>" + words + L"</p>", L"  <speak><b>" + words + L"</b></speak>"};
    for (const std::wstring& text : rows) ASSERT_HRESULT_SUCCEEDED(SpeakText(text.c_str()));
    const std::wstring spoken = L"speak Online Bert|" + words;
    auto whole = [&] {
        std::vector<std::wstring> lines = ReadLines(log_);
        return std::count(lines.begin(), lines.end(), spoken);
    };
    EXPECT_TRUE(Wait([&] { return whole() == 3; }, 10000)) << whole() << " of 3 spoken whole";
}

TEST_F(EdgeStandIn, OfflineClosesThePageAndOnlineRestartsItWithTheVoice) {
    ASSERT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"Tavimo";
    OnlineAnswer = 0;
    OnNetworkInterfaceChange(nullptr, nullptr, 3);
    EXPECT_EQ(0, g_InternetState);
    EXPECT_TRUE(Wait([&] { return PageWindows().empty(); }, 5000));
    EXPECT_FALSE(Exists(folder + L"\\tq.html"));
    EXPECT_FALSE(Exists(folder + L"\\User Data"));
    // Offline, nothing starts the page again.
    EXPECT_EQ(0, ListEdgeVoices(nullptr, 0, 0, true));
    EXPECT_TRUE(FAILED(SpeakViaEdge(L"x", true)));
    EXPECT_EQ(1, Count(L"start "));
    OnlineAnswer = 1;
    OnNetworkInterfaceChange(nullptr, nullptr, 3);
    EXPECT_EQ(1, g_InternetState);
    EXPECT_EQ(2, Count(L"start "));
    // The selection on the first page is in the log as well, so only the lines after the second
    // start count.
    EXPECT_TRUE(Wait([&] { return Has(SinceLastStart(), L"select Online Bert"); }, 5000))
        << "the voice is selected again on the new page";
    EXPECT_EQ(1u, PageWindows().size());
}

// The stand-in's page never goes by itself in either mode: a close that
// waited for it would never return.
TEST_F(EdgeStandIn, APageThatIgnoresOrHangsOnCloseIsLeft) {
    for (const wchar_t* mode : {L"ignore", L"hang"}) {
        SCOPED_TRACE(mode);
        // Set before the page starts, as a process takes its environment when it is created.
        SetEnvironmentVariableW(L"TQ_EDGE_CLOSE", mode);
        DeleteFileW(log_.c_str());
        ASSERT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
        auto start = std::chrono::steady_clock::now();
        e2e::Watchdog watchdog("the close waited for a page that does not go", 60000);
        CloseEdgeSpeechPage();
        watchdog.Done();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("close of a page that %s WM_CLOSE: %.2f s\n", mode[0] == L'i' ? "ignores" : "hangs on", seconds);
        EXPECT_TRUE(Wait([&] { return Count(L"close ") >= 1; }, 30000)) << "the page was asked to close";
        EXPECT_EQ(1u, PageWindows().size()) << "the page was left as it is";
        // The page is still there and has two voices, so 0 shows that the list was dropped; false
        // keeps the call from starting another page.
        EXPECT_EQ(0, ListEdgeVoices(nullptr, 0, 0, false)) << "the cached list is forgotten";
        // The page left over has to go, or the next mode would meet a browser with the old
        // setting.
        EndPageProcesses();
    }
}

TEST_F(EdgeStandIn, AClosedPageThatWasStillStartingLeavesNoBrowserBehind) {
    // The browser is slow to show the page; the network goes away meanwhile.
    std::wstring hold = log_ + L".hold";
    CloseHandle(CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    SetEnvironmentVariableW(L"TQ_EDGE_HOLD", hold.c_str());
    std::thread speaker([] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ListEdgeVoices(nullptr, 0, 0, true);
        CoUninitialize();
    });
    // Not a fatal check: leaving the test with the thread unjoined would end the whole program.
    EXPECT_TRUE(Wait([&] { return Count(L"start ") == 1; }, 30000));
    CloseEdgeSpeechPage();
    // The browser is let on only after the close has returned, so its page can show up when the
    // close no longer looks for it.
    DeleteFileW(hold.c_str());
    speaker.join();
    SetEnvironmentVariableW(L"TQ_EDGE_HOLD", nullptr);
    // Whether or not the page got to show, the browser that start began ends.
    EXPECT_TRUE(Wait([&] { return PageWindows().empty(); }, 10000)) << "a hidden browser nothing would close";
    // The next use starts the page again, once.
    EXPECT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
    EXPECT_EQ(2, Count(L"start "));
    EXPECT_EQ(1u, PageWindows().size());
}

TEST_F(EdgeStandIn, SpeakingWhileThePageClosesAndRestartsNeverCrashes) {
    ASSERT_GT(ListEdgeVoices(nullptr, 0, 0, true), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> spoken{0};
    std::vector<std::thread> speakers;
    for (int i = 0; i < 4; ++i)
        speakers.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            while (!stop) {
                // Half the threads speak a lone comma, which takes the way through its name, and
                // half a plain word. Failures are allowed, as the page may just be closed; only
                // successes count.
                if (SUCCEEDED(SpeakText(i % 2 ? L"," : L"stress"))) ++spoken;
                wchar_t storage[2][MAX_PATH];
                wchar_t* names[2] = {storage[0], storage[1]};
                // With true the call may start the page again, so four threads compete to do so
                // after each close.
                ListEdgeVoices(names, 2, MAX_PATH, true);
                Sleep(5);
            }
            CoUninitialize();
        });
    size_t most = 0;
    for (int round = 0; round < 4; ++round) {
        Sleep(300);
        CloseEdgeSpeechPage();
        for (int i = 0; i < 20; ++i) {
            // Looks 20 times at 50 ms, about a second after each close, and keeps the highest
            // number of pages seen at once.
            most = std::max(most, PageWindows().size());
            Sleep(50);
        }
    }
    stop = true;
    // The threads hold references to stop and spoken, so they are joined before the checks, and no
    // fatal check may stand between their start and this line.
    for (auto& speaker : speakers) speaker.join();
    EXPECT_GT(spoken.load(), 0);
    EXPECT_LE(most, 1u) << "speakers that find the page gone start one browser between them";
    // The page still speaks afterwards.
    ASSERT_HRESULT_SUCCEEDED(SpeakText(L"after"));
    EXPECT_TRUE(Wait([&] { return Has(ReadLines(log_), L"speak Online Bert|after"); }, 5000));
}

}  // namespace
