// The Sound page of the real program with the test SAPI stand-in registered:
// the installed voices it lists and stores, the test phrase the stand-in's
// voice object is given, the click-sound choices that reach the mirror, and
// its look, light and dark. Wine has no Edge: a stand-in browser (with the UI
// Automation stand-in) shows the online voice page, and the test build
// answers the internet test and notifies network changes.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "voice/edge_pages.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include "voice/sapi_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using edge_pages::EdgeFolder;
using edge_pages::PageWindows;

using settings_test::ReadValue;

// Every result ends in a backslash, so callers append a bare file name: user_ + L"tq.ini" needs no
// separator.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

const wchar_t kVoices[] = L"SOFTWARE\\Microsoft\\Speech\\Voices";
const wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Spells the root key out as text, because a token is stored and logged as one full path.
// TokenId(L"TQBeta") gives HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Speech\Voices\Tokens\TQBeta, the
// form the first test also looks for in the log after SetVoice.
std::wstring TokenId(const wchar_t* name) {
    return std::wstring(L"HKEY_LOCAL_MACHINE\\") + kVoices + L"\\Tokens\\" + name;
}

// A null value means "delete": TearDown uses it to take back what SetUp or a test wrote. The value
// travels by pointer so that a real 0, which DarkLook writes, stays distinct from "no value".
void SetNumber(HKEY root, const wchar_t* path, const wchar_t* name, const DWORD* value) {
    HKEY key;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
    if (value)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof(DWORD));
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// A short silent PCM wave file (100 ms at 8 kHz, 8 bits, mono).
void WriteWave(const std::wstring& path) {
    // 8000 samples a second for 0.1 s make 800. At 8 bits mono a sample is one byte, so the same
    // number serves as the data size in bytes.
    const DWORD samples = 800;
    // Written to disk as it lies in memory, so its fields must stay free of padding: each DWORD
    // falls on a multiple of 4 and the whole is 44 bytes. The RIFF size counts all that follows
    // its own field: 44 + 800 - 8 = 836, which is 36 + samples.
    struct {
        char riff[4];
        DWORD size;
        char wave[4], fmt[4];
        DWORD fmtSize;
        WORD format, channels;
        DWORD rate, bytesPerSecond;
        WORD align, bits;
        char data[4];
        DWORD dataSize;
    } header = {{'R', 'I', 'F', 'F'}, 36 + samples, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, 16, 1, 1, 8000, 8000,
                1, 8, {'d', 'a', 't', 'a'}, samples};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    // Unsigned 8-bit PCM has its midpoint at 0x80, so this byte is silence; zero bytes would be
    // the lowest extreme of the wave.
    bytes.append(samples, '\x80');
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A fatal assertion leaves only this function, which is why SetUp wraps its calls in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

struct PageSearch {
    int controlId;
    HWND page;
};
// EnumChildWindows also visits nested windows, so the class, visibility and control checks
// together single out the page on show. GetDlgItem looks at direct children only. Returning FALSE
// ends the search at the first match; without a match the page field keeps its null.
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

// The tests tell the two kinds of voices apart by data: 0 for an installed voice, 0x10000 for an
// online one.
struct ComboEntry {
    std::string text;
    long long data;
    bool selected;
};

// Has the probe list the combo box and parses its text, one entry a line: a mark column, a number,
// then the text in quotes. A line like * 65536 "Online Anna" yields selected, data 65536 (0x10000)
// and the text Online Anna. The order of the lines is kept, since Choose uses the position as the
// item index.
std::vector<ComboEntry> ComboEntries(HWND combo) {
    std::string listing = e2e::Probe(L"combo " + e2e::HandleText(combo));
    std::vector<ComboEntry> entries;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        size_t quote = line.find('"');
        if (line.size() < 4 || quote == std::string::npos) continue;
        ComboEntry entry;
        entry.selected = line[0] == '*';
        // The search starts at 1 so that a blank in the mark column of an unselected entry is not
        // taken for the separator. atoll stops at the first character that is no digit, so the
        // quoted text behind the number does no harm.
        size_t space = line.find(' ', 1);
        entry.data = atoll(line.c_str() + space + 1);
        // Runs from the first quote to the last one on the line, so quotes inside an entry's text
        // stay part of it.
        entry.text = line.substr(quote + 1, line.rfind('"') - quote - 1);
        entries.push_back(entry);
    }
    return entries;
}

// Tests first prepare the registry, the environment and the files, then call Start, which fills
// tq_, main_, sheet_ and page_ for the helpers below. A process receives its environment when it
// is created, so a variable set after Start would not reach it. The handles belong to one run: a
// second Start replaces them all.
class SoundPageE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        wchar_t temp[MAX_PATH], media[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"tq_sound_page_sapi.txt";
        // Log returns the whole file, so lines left by an earlier test could satisfy a wait before
        // the program has spoken.
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", log_.c_str());
        ExpandEnvironmentStringsW(L"%windir%\\media\\", media, MAX_PATH);
        media_ = media;
        CreateDirectoryW(media_.c_str(), nullptr);
        ASSERT_NO_FATAL_FAILURE(WriteWave(media_ + L"tqclick.wav"));
        ASSERT_NO_FATAL_FAILURE(WriteWave(media_ + L"tq other.wav"));
        // Windows hides known extensions by default; the list shows names so.
        DWORD hide = 1;
        SetNumber(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt", &hide);
        // Held by pointer so that it ends at a chosen point of TearDown, after the program. If an
        // assertion above leaves SetUp early, the pointer is still null and the delete there does
        // nothing.
        registration_ = new Registration;
    }
    // Runs after a failed test too, so each step has to cope with things that were never created.
    // The program is ended first: while it runs it may still use the voices and write the settings
    // files that are removed next.
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        RemoveVoices();
        delete registration_;
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
        DeleteFileW((media_ + L"tqclick.wav").c_str());
        DeleteFileW((media_ + L"tq other.wav").c_str());
        SetNumber(HKEY_CURRENT_USER, kAdvanced, L"HideFileExt", nullptr);
        SetNumber(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", nullptr);
        HKEY version;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_SET_VALUE, &version) == ERROR_SUCCESS) {
            RegDeleteValueW(version, L"ReleaseId");
            RegCloseKey(version);
        }
        SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
    }
    // Three voices with separate parts: Alpha is an ordinary one, Beta is the default, and Ghost
    // points to a folder that does not exist, to show that such a voice is left out. The default
    // is not the first entry, so preselecting it cannot be mistaken for simply taking the first
    // voice.
    static void AddVoices() {
        const struct {
            const wchar_t* name;
            const wchar_t* display;
            const wchar_t* path;
        } voices[] = {{L"TQAlpha", L"Alpha voice", nullptr},
                      {L"TQBeta", L"Beta voice", nullptr},
                      {L"TQGhost", L"Ghost voice", L"C:\\no\\such\\folder"}};
        for (const auto& voice : voices) {
            std::wstring key = std::wstring(kVoices) + L"\\Tokens\\" + voice.name;
            SetText(HKEY_LOCAL_MACHINE, key, nullptr, voice.display);
            SetText(HKEY_LOCAL_MACHINE, key, L"409", voice.display);
            SetText(HKEY_LOCAL_MACHINE, key + L"\\Attributes", L"Language", L"409");
            if (voice.path) {
                SetText(HKEY_LOCAL_MACHINE, key, L"VoicePath", voice.path);
                SetText(HKEY_LOCAL_MACHINE, key, L"VoiceName", voice.name);
            }
        }
        SetText(HKEY_LOCAL_MACHINE, kVoices, L"DefaultTokenId", TokenId(L"TQBeta"));
    }
    // Deletes by the same three names that AddVoices writes; a name added there must be added here
    // too. Deleting a key that is not there merely fails, so tests that never added voices can
    // come through here as well.
    static void RemoveVoices() {
        for (const wchar_t* name : {L"TQAlpha", L"TQBeta", L"TQGhost"})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kVoices) + L"\\Tokens\\" + name).c_str());
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVoices, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DefaultTokenId");
            RegCloseKey(key);
        }
    }
    // Writes the user's settings anew, starts the program on its settings and waits in turn for
    // the main window, the settings sheet and the page. The ini text is appended inside the
    // SETTINGS section, so it holds plain KEY=value lines. It uses fatal assertions, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with null handles.
    void Start(const std::wstring& ini, const wchar_t* program = L"tq.exe") {
        // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\n" + ini);
        tq_ = e2e::Process();
        ASSERT_TRUE(tq_.Start(e2e::BinPath(program), L"/SETTINGS 4"));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main_, nullptr);
        // The result of the wait is not used: sheet_ is refreshed on each poll and the assertion
        // after it decides. The sheet can exist before it is shown, hence the visibility check.
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Settings - Tavimo");
                sheet_ = found.empty() ? nullptr : found[0];
                return sheet_ && IsWindowVisible(sheet_);
            },
            20000);
        ASSERT_NE(sheet_, nullptr);
        // Control 1152, the button that speaks the test phrase, identifies the page: the search
        // accepts only a visible dialog that contains it.
        PageSearch search = {1152, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        page_ = search.page;
        ASSERT_NE(page_, nullptr);
    }
    // Closes the program in the ordinary way, so that what it saves on leaving can be read from
    // the user's file afterwards. The exit code starts at 99 so that a code that was never filled
    // in cannot pass for 0.
    void Exit() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        ASSERT_TRUE(tq_.WaitExit(20000, &code));
        EXPECT_EQ(0u, code);
    }
    // Sends the page the notification a control would send after a user's action. Setting a check
    // or a text by message does not notify the parent, so tests change the control first and then
    // call this. SendMessageW returns once the page has handled it, so its direct effects can be
    // checked at once.
    void Command(int id, int code) {
        SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
    }
    void Type(const wchar_t* text) {
        SendMessageW(GetDlgItem(page_, 1135), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        Command(1135, CBN_EDITCHANGE);
    }
    // Matches the whole text exactly and selects by position. False means there is no such entry;
    // the tests assert on it, since the checks that follow would otherwise wait for a change that
    // never comes.
    bool Choose(int id, const std::string& text) {
        std::vector<ComboEntry> entries = ComboEntries(GetDlgItem(page_, id));
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text == text) {
                e2e::Probe(L"comboselect " + e2e::HandleText(GetDlgItem(page_, id)) + L" " + std::to_wstring(i));
                return true;
            }
        return false;
    }
    std::wstring Mirror(const wchar_t* key) { return ReadValue(mirror_, L"SETTINGS", key); }
    // The program writes the mirror in its own time and from another process, so a value just
    // changed has to be polled for. A plain Mirror call suits only a value that an earlier wait
    // has already brought up to date.
    bool WaitMirror(const wchar_t* key, const std::wstring& value) {
        return e2e::WaitUntil([&] { return Mirror(key) == value; }, 10000);
    }
    std::string Log() const {
        std::ifstream file(log_.c_str(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    // The picture is taken from the screen, so the sheet is first raised above other windows,
    // without activating it, and fully redrawn. Waiting for the screen to settle keeps a
    // half-painted sheet out of the file.
    void Photograph(const wchar_t* name) {
        SetWindowPos(sheet_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(sheet_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(sheet_)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), sheet_));
    }

    std::wstring user_, mirror_, log_, media_;
    Registration* registration_ = nullptr;
    e2e::Process tq_;
    HWND main_ = nullptr, sheet_ = nullptr, page_ = nullptr;
};

TEST_F(SoundPageE2e, InstalledVoicesAreListedStoredAndSpoken) {
    AddVoices();
    // No voice is called Nobody, so the program has to fall back to the default, Beta, and store
    // that in place of the unknown name.
    ASSERT_NO_FATAL_FAILURE(Start(L"VOICE=Nobody\nCLICK_VOICE=1\n"));
    std::vector<ComboEntry> entries = ComboEntries(GetDlgItem(page_, 1134));
    std::string listed;
    // Builds text such as Alpha voice|Beta voice*| for the searches below. The closing bar makes
    // them exact: finding "Alpha voice|" also shows that Alpha is not the selected entry.
    for (const ComboEntry& entry : entries) listed += entry.text + (entry.selected ? "*" : "") + "|";
    EXPECT_NE(std::string::npos, listed.find("Alpha voice|")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Beta voice*|")) << "the default voice preselected: " << listed;
    EXPECT_EQ(std::string::npos, listed.find("Ghost")) << "its voice file is missing: " << listed;
    for (const ComboEntry& entry : entries) EXPECT_EQ(0, entry.data) << entry.text;
    EXPECT_TRUE(WaitMirror(L"VOICE", L"Beta voice")) << "the fallback is stored";
    for (int id : {1145, 1134, 1152, 1109}) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, id))) << id;
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(page_, 1109), BM_GETCHECK, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"Beta voice", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"VOICE"));

    // Starts with Beta stored, so that Alpha in the mirror can only come from the choice made
    // next.
    ASSERT_NO_FATAL_FAILURE(Start(L"VOICE=Beta voice\nCLICK_VOICE=1\n"));
    ASSERT_TRUE(Choose(1134, "Alpha voice"));
    EXPECT_TRUE(WaitMirror(L"VOICE", L"Alpha voice"));
    Command(1152, BN_CLICKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1152))) << "disabled while the phrase is spoken";
    const std::string phrase =
        "Speak 3 <p>Tavimo<silence msec=\"300\" />Mouse controller with eye tracking</p>";
    ASSERT_TRUE(e2e::WaitUntil([&] { return Log().find(phrase) != std::string::npos; }, 10000)) << Log();
    std::string log = Log();
    std::string alpha = "SetVoice HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\TQAlpha";
    // Searches backwards from the phrase, so only a SetVoice logged before it counts; one that
    // came after the phrase would not show that Alpha spoke it.
    size_t set = log.rfind(alpha, log.find(phrase));
    EXPECT_NE(std::string::npos, set) << "Alpha's token is set before the phrase: " << log;
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(page_, 1152)) != FALSE; }, 15000));
    Photograph(L"sound_page_light");
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"Alpha voice", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"VOICE"));
}

// The prefix's own voice tokens moved aside for a test's life.
struct VoicesAside {
    // Entry i is the original path of the tokens copied to Aside(i). The destructor relies on this
    // pairing, so a path is added only once its copy is complete.
    std::vector<std::wstring> moved;
    VoicesAside() {
        const wchar_t* categories[] = {L"SOFTWARE\\Microsoft\\Speech\\Voices",
                                       L"SOFTWARE\\Microsoft\\Speech_OneCore\\Voices",
                                       L"SOFTWARE\\Microsoft\\Speech_OneCore\\CortanaVoices",
                                       L"SOFTWARE\\WOW6432Node\\Microsoft\\Speech\\Voices",
                                       L"SOFTWARE\\WOW6432Node\\Microsoft\\Speech_OneCore\\Voices",
                                       L"SOFTWARE\\WOW6432Node\\Microsoft\\Speech_OneCore\\CortanaVoices"};
        for (const wchar_t* category : categories) {
            std::wstring tokens = std::wstring(category) + L"\\Tokens";
            HKEY source;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, tokens.c_str(), 0, KEY_READ, &source) != ERROR_SUCCESS) continue;
            HKEY copy;
            // The number grows only when a category has really been moved. If the second category
            // is missing and the first was moved, the third goes to index 1 and the numbers keep
            // matching the positions in moved.
            std::wstring aside = Aside(moved.size());
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, aside.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &copy,
                                nullptr) == ERROR_SUCCESS) {
                // The originals are deleted only after a complete copy; if copying fails they stay
                // where they are. The null in source records that the handle is closed, so the
                // check at the end of the loop does not close it twice.
                if (RegCopyTreeW(source, nullptr, copy) == ERROR_SUCCESS) {
                    RegCloseKey(source);
                    source = nullptr;
                    RegDeleteTreeW(HKEY_LOCAL_MACHINE, tokens.c_str());
                    moved.push_back(tokens);
                }
                RegCloseKey(copy);
            }
            if (source) RegCloseKey(source);
        }
    }
    // Runs when the test body ends, also through a failed assertion, and so before TearDown.
    // Tokens that AddVoices wrote and that were moved aside are thus back in place when
    // RemoveVoices looks for them.
    ~VoicesAside() {
        for (size_t i = 0; i < moved.size(); ++i) {
            HKEY copy, target;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Aside(i).c_str(), 0, KEY_READ, &copy) != ERROR_SUCCESS) continue;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, moved[i].c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target,
                                nullptr) == ERROR_SUCCESS) {
                RegCopyTreeW(copy, nullptr, target);
                RegCloseKey(target);
            }
            RegCloseKey(copy);
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TavimoTestVoicesAside");
    }
    static std::wstring Aside(size_t index) {
        return L"SOFTWARE\\TavimoTestVoicesAside\\" + std::to_wstring(index);
    }
};

TEST_F(SoundPageE2e, WithoutVoicesTheListSaysNoneAndReadingAloudIsOff) {
    // Must come before Start, so that the program finds no tokens when it builds the list.
    VoicesAside aside;
    ASSERT_NO_FATAL_FAILURE(Start(L"CLICK_VOICE=1\n"));
    std::vector<ComboEntry> entries = ComboEntries(GetDlgItem(page_, 1134));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("(None)", entries[0].text);
    // All four are off although CLICK_VOICE=1 was stored: having no voice outweighs the setting.
    for (int id : {1145, 1134, 1152, 1109}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, id))) << id;
    Photograph(L"sound_page_no_voices");
}

TEST_F(SoundPageE2e, ClickSoundChoicesReachTheMirror) {
    AddVoices();
    // Starts with the other wave file, so that the path expected after typing tqclick is a real
    // change.
    ASSERT_NO_FATAL_FAILURE(Start(L"CLICK_SOUND=1\nCLICK_SOUND_PATH=" + media_ + L"tq other.wav\n"));
    std::vector<ComboEntry> entries = ComboEntries(GetDlgItem(page_, 1135));
    bool listed = false;
    for (const ComboEntry& entry : entries) listed = listed || entry.text == "tqclick";
    EXPECT_TRUE(listed) << "the media folder's wave files by display name";
    // A media name typed without its extension: that file's full path.
    Type(L"tqclick");
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND_PATH", media_ + L"tqclick.wav"));
    EXPECT_EQ(L"1", Mirror(L"CLICK_SOUND"));
    // A quoted path: stored without its quotes.
    Type(L" \"C:\\tq sounds\\beep.wav\" ");
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND_PATH", L"C:\\tq sounds\\beep.wav"));
    // Sound off: a choice stores the path and the sound stays off.
    SendMessageW(GetDlgItem(page_, 1108), BM_SETCHECK, BST_UNCHECKED, 0);
    // BM_SETCHECK alone changes only the look of the box; this notification makes the page read
    // the new state and store it.
    Command(1108, BN_CLICKED);
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND", L"0"));
    for (int id : {1137, 1135, 1111}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, id))) << id;
    // The choice is made by message, so it works although the combo box is disabled at this point.
    ASSERT_TRUE(Choose(1135, "tq other"));
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND_PATH", media_ + L"tq other.wav"));
    EXPECT_EQ(L"0", Mirror(L"CLICK_SOUND"));
    SendMessageW(GetDlgItem(page_, 1108), BM_SETCHECK, BST_CHECKED, 0);
    Command(1108, BN_CLICKED);
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND", L"1"));
    // Browse: the chosen file goes to the edit field and is stored.
    PostMessageW(page_, WM_COMMAND, MAKEWPARAM(1111, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, 1111)));
    HWND dialog = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND found : e2e::DialogBoxes(tq_.Id(), L"Open"))
                if (IsWindowVisible(found)) dialog = found;
            return dialog != nullptr;
        },
        20000));
    std::wstring chosen = media_ + L"tqclick.wav";
    // Taken now for the failure message below, because the dialog's controls are gone once it has
    // accepted the file.
    std::string children = e2e::Probe(L"children " + e2e::HandleText(dialog));
    // The file name field: a combo box (1148) on newer dialogs, an edit (1152) on older ones.
    HWND name = GetDlgItem(dialog, 1148) ? GetDlgItem(dialog, 1148) : GetDlgItem(dialog, 1152);
    // A full path is entered, so the result does not depend on the folder the dialog opens in.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND_PATH", chosen)) << children;
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    // A typed path without its change notice is committed when the sheet closes.
    SendMessageW(GetDlgItem(page_, 1135), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\typed\\last.wav"));
    PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(sheet_); }, 10000));
    EXPECT_TRUE(WaitMirror(L"CLICK_SOUND_PATH", L"C:\\typed\\last.wav"));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"C:\\typed\\last.wav", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"CLICK_SOUND_PATH"));
}

TEST_F(SoundPageE2e, DarkLook) {
    AddVoices();
    // This value and the theme value below have to be in place before Start, so that the program
    // finds them from its first look. TearDown removes both.
    SetText(HKEY_LOCAL_MACHINE, kVersionKey, L"ReleaseId", L"2009");
    DWORD light = 0;
    SetNumber(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", &light);
    ASSERT_NO_FATAL_FAILURE(Start(L"CLICK_VOICE=1\nCLICK_SOUND=1\nCLICK_SOUND_PATH=" + media_ + L"tqclick.wav\n"));
    // The page's background is dark on screen, its check box's text light.
    auto pixel = [](HWND window, POINT at) {
        ClientToScreen(window, &at);
        HDC screen = GetDC(nullptr);
        COLORREF color = GetPixel(screen, at.x, at.y);
        ReleaseDC(nullptr, screen);
        return color;
    };
    // Red, green and blue are all 0x19, so the byte order of a COLORREF makes no difference to the
    // comparison.
    EXPECT_TRUE(e2e::WaitUntil([&] { return pixel(page_, POINT{2, 2}) == 0x191919; }, 10000))
        << std::hex << pixel(page_, POINT{2, 2});
    HWND box = GetDlgItem(page_, 1108);
    RECT rect;
    GetClientRect(box, &rect);
    MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    // Counts clearly light pixels in part of the check box. It starts 20 pixels in, to keep the
    // box and its mark out of the count, and stops at the middle: for a control from x = 100 to
    // 300 it scans 120 to 199. The dark background, 25 in each channel, is far below the limit of
    // 160.
    auto lightInk = [&] {
        int ink = 0;
        HDC screen = GetDC(nullptr);
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left + 20; x < (rect.left + rect.right) / 2; ++x) {
                COLORREF c = GetPixel(screen, x, y);
                if (GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160) ++ink;
            }
        ReleaseDC(nullptr, screen);
        return ink;
    };
    EXPECT_TRUE(e2e::WaitUntil([&] { return lightInk() > 5; }, 10000)) << "the text of \"Use click sound\"";
    Photograph(L"sound_page_dark");
    ASSERT_NO_FATAL_FAILURE(Exit());
}

// ---- Online voices through the stand-in browser.

// The stand-in browser where the program looks for the browser, its log, its
// voices; on leaving, the browsers a test left (one hanging on WM_CLOSE) end.
class OnlineVoicesE2e : public SoundPageE2e {
protected:
    // The base goes first because it ends a running program, which might otherwise start another
    // browser. The browsers must be gone before the copy, as Windows does not let the file of a
    // running program be overwritten.
    void SetUp() override {
        SoundPageE2e::SetUp();
        ASSERT_EQ(0u, uia_.Result());
        EndBrowsers();
        std::wstring folder = EdgeFolder();
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        edge_ = folder + L"\\msedge.exe";
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"tqedgestandin.exe").c_str(), edge_.c_str(), FALSE)) << GetLastError();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        pageFolder_ = std::wstring(temp) + L"Tavimo\\";
        edgeLog_ = std::wstring(temp) + L"tq_sound_page_edge.txt";
        DeleteFileW(edgeLog_.c_str());
        SetEnvironmentVariableW(L"TQ_EDGE_LOG", edgeLog_.c_str());
        SetEnvironmentVariableW(L"TQ_EDGE_VOICES", L"Online Anna|Online Bert");
        // Every Wine process is elevated; online voices are for a user's
        // ordinary, unelevated instance.
        SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", L"0");
        AddVoices();
    }
    // The base ends the program first, so nothing can open a new page after EndBrowsers. Only then
    // can the copied browser be deleted, since a running executable's file cannot be.
    void TearDown() override {
        SoundPageE2e::TearDown();
        EndBrowsers();
        DeleteFileW(edge_.c_str());
        SetEnvironmentVariableW(L"TQ_EDGE_LOG", nullptr);
        SetEnvironmentVariableW(L"TQ_EDGE_VOICES", nullptr);
        SetEnvironmentVariableW(L"TQ_EDGE_CLOSE", nullptr);
        SetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", nullptr);
    }
    static void EndBrowsers() { edge_pages::EndPageProcesses(); }
    // The internet test's answer from now on, and a network change notified.
    void Internet(bool online) {
        // RegisterWindowMessageW gives the same number for the same string in every process, so
        // test and program agree on it. The message is only posted, so callers wait for its
        // effects.
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_INTERNET, online ? 1 : 0);
    }
    std::vector<std::string> EdgeLines() const {
        std::ifstream file(edgeLog_.c_str(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) lines.push_back(line);
        return lines;
    }
    int EdgeCount(const std::string& prefix) const {
        int count = 0;
        // rfind with position 0 tests only the start of the line, so the prefix does not match
        // further inside. Each comparison adds 1 or 0.
        for (const std::string& line : EdgeLines()) count += line.rfind(prefix, 0) == 0;
        return count;
    }
    // Counts from the start of the log, not from the call: after a restart the second "start "
    // line is awaited with 2. More lines than asked for also pass.
    bool WaitEdgeCount(const std::string& prefix, int count, int ms = 20000) const {
        return e2e::WaitUntil([&] { return EdgeCount(prefix) >= count; }, ms);
    }
    std::string EdgeLog() const {
        std::string all;
        for (const std::string& line : EdgeLines()) all += line + "\n";
        return all;
    }
    bool Exists(const std::wstring& path) const { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page_, id)) != FALSE; }

    // As a member it is constructed before SetUp, which checks its result, and destroyed after
    // TearDown, so it outlasts the program and the browsers.
    UiaStandInRegistration uia_;
    std::wstring edge_, edgeLog_, pageFolder_;
};

TEST_F(OnlineVoicesE2e, OnlineVoicesAreListedChosenSpokenAndFollowTheNetwork) {
    ASSERT_NO_FATAL_FAILURE(Start(L"VOICE=Alpha voice\nCLICK_VOICE=1\n", L"tq_hooked.exe"));
    // Online: the periodic check asks for the online list (timer 1), which
    // starts the page.
    Internet(true);
    std::vector<ComboEntry> entries;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            entries = ComboEntries(GetDlgItem(page_, 1134));
            int online = 0;
            for (const ComboEntry& entry : entries)
                online += (entry.text == "Online Anna" || entry.text == "Online Bert") && entry.data == 0x10000;
            return online == 2;
        },
        30000))
        << EdgeLog();
    for (const ComboEntry& entry : entries) {
        if (entry.text == "Alpha voice") {
            EXPECT_EQ(0, entry.data);
        }
    }
    Photograph(L"sound_page_online_voices");
    ASSERT_EQ(1, EdgeCount("start "));
    std::string start = EdgeLines()[0];
    EXPECT_NE(std::string::npos, start.find("msedge.exe\" --force-renderer-accessibility --inprivate --headless=new "
                                            "--user-data-dir=\""))
        << start;
    EXPECT_NE(std::string::npos, start.find("/Tavimo/User Data\" \"file:///")) << start;
    EXPECT_NE(std::string::npos, start.find("/Tavimo/tq.html?lang=")) << start;
    // The 11 characters of msedge.exe and its closing quote are skipped, so backslashes in the
    // program's own path do not count; only its arguments must be free of them.
    EXPECT_EQ(std::string::npos, start.find('\\', start.find("msedge.exe\"") + 11)) << "no backslash: " << start;

    // Choosing an online voice stores it and selects it on the page.
    ASSERT_TRUE(Choose(1134, "Online Anna"));
    EXPECT_TRUE(WaitMirror(L"MSEDGE_VOICE", L"Online Anna"));
    EXPECT_TRUE(WaitEdgeCount("select Online Anna", 1)) << EdgeLog();
    // The online choice has a key of its own; the installed voice stays stored beside it.
    EXPECT_EQ(L"Alpha voice", Mirror(L"VOICE"));
    // Test speaks the plain test phrase through the page.
    Command(1152, BN_CLICKED);
    // The log shows the line break as a backslash and an n, which keeps the phrase on one log
    // line. Unlike the phrase given to the installed voice, it has no markup.
    EXPECT_TRUE(WaitEdgeCount("speak Online Anna|Tavimo\\nMouse controller with eye tracking", 1)) << EdgeLog();
    EXPECT_TRUE(e2e::WaitUntil([&] { return Enabled(1152); }, 15000));

    // Offline: the page closes, its files go, Test is disabled for the online voice.
    Internet(false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return PageWindows().empty(); }, 15000)) << EdgeLog();
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return !Exists(pageFolder_ + L"tq.html") && !Exists(pageFolder_ + L"User Data"); }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return !Enabled(1152); }, 15000));
    // Online again: the page starts anew with the voice selected, and Test comes back.
    Internet(true);
    EXPECT_TRUE(WaitEdgeCount("start ", 2)) << EdgeLog();
    // One selection was logged when the voice was chosen, so the second shows that the new page
    // was given it without any action by the user.
    EXPECT_TRUE(WaitEdgeCount("select Online Anna", 2)) << EdgeLog();
    EXPECT_TRUE(e2e::WaitUntil([&] { return Enabled(1152); }, 15000));
    EXPECT_EQ(1u, PageWindows().size());

    // Closing the sheet with reading aloud off closes the page.
    SendMessageW(GetDlgItem(page_, 1109), BM_SETCHECK, BST_UNCHECKED, 0);
    Command(1109, BN_CLICKED);
    EXPECT_TRUE(WaitMirror(L"CLICK_VOICE", L"0"));
    PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return PageWindows().empty(); }, 15000)) << EdgeLog();
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"Online Anna", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"MSEDGE_VOICE"));
}

// Without installed voices the page opens offline with "(None)" and reading
// aloud off; online voices that arrive later replace "(None)" and can be
// chosen, and no voice is stored until the user chooses one. Test waits for
// a chosen voice: the page's periodic check leaves it off until then.
TEST_F(OnlineVoicesE2e, OnlineVoicesArrivingWithoutInstalledOnesCanBeChosen) {
    // SetUp has already added the test's own voices, so this moves them aside along with the rest.
    VoicesAside aside;
    ASSERT_NO_FATAL_FAILURE(Start(L"CLICK_VOICE=1\n", L"tq_hooked.exe"));
    std::vector<ComboEntry> entries = ComboEntries(GetDlgItem(page_, 1134));
    ASSERT_EQ(1u, entries.size());
    ASSERT_EQ("(None)", entries[0].text);
    ASSERT_FALSE(Enabled(1134));
    Internet(true);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            entries = ComboEntries(GetDlgItem(page_, 1134));
            int online = 0;
            for (const ComboEntry& entry : entries) online += entry.data == 0x10000;
            return online == 2;
        },
        30000))
        << EdgeLog();
    for (const ComboEntry& entry : entries) EXPECT_NE("(None)", entry.text);
    EXPECT_EQ(2u, entries.size());
    for (int id : {1145, 1134, 1109}) EXPECT_TRUE(Enabled(id)) << id;
    // A missing key reads as <absent>, an empty one as an empty string; both count as no voice
    // stored.
    auto unset = [&](const wchar_t* key) {
        std::wstring value = Mirror(key);
        return value.empty() || value == L"<absent>";
    };
    EXPECT_TRUE(unset(L"MSEDGE_VOICE")) << "no voice chosen yet";
    EXPECT_TRUE(unset(L"VOICE"));
    EXPECT_EQ(CB_ERR, SendDlgItemMessageW(page_, 1134, CB_GETCURSEL, 0, 0));
    Photograph(L"sound_page_online_voices_only");
    // The periodic check of the online voices and of Test (page timer 2).
    auto check = [&] { SendMessageW(page_, WM_TIMER, 2, 0); };
    check();
    EXPECT_FALSE(Enabled(1152)) << "no voice to test";
    ASSERT_TRUE(Choose(1134, "Online Anna"));
    EXPECT_TRUE(WaitMirror(L"MSEDGE_VOICE", L"Online Anna"));
    EXPECT_TRUE(unset(L"VOICE")) << "\"(None)\" is never stored";
    check();
    EXPECT_TRUE(Enabled(1152)) << "the chosen voice can be tested";
}

TEST_F(OnlineVoicesE2e, APageThatIgnoresOrHangsOnCloseDoesNotHoldTheExit) {
    for (const wchar_t* mode : {L"ignore", L"hang"}) {
        SetEnvironmentVariableW(L"TQ_EDGE_CLOSE", mode);
        // Each round needs an empty log, or the "select" line of the first round would end the
        // second round's wait before its page exists.
        DeleteFileW(edgeLog_.c_str());
        ASSERT_NO_FATAL_FAILURE(
            Start(L"VOICE=Alpha voice\nCLICK_VOICE=1\nMSEDGE_VOICE=Online Bert\n", L"tq_hooked.exe"));
        // Online with an online voice chosen: the network watch starts the page.
        Internet(true);
        ASSERT_TRUE(WaitEdgeCount("select Online Bert", 1, 30000)) << EdgeLog();
        auto begin = GetTickCount64();
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        // The stand-in's page never goes by itself in either mode: an exit
        // that waited for it would never come.
        ASSERT_TRUE(tq_.WaitExit(60000, &code)) << "mode " << mode << "\n" << EdgeLog();
        EXPECT_EQ(0u, code) << mode;
        ULONGLONG seconds = (GetTickCount64() - begin) / 1000;
        // Shows that the program neither waited for the page nor ended it by force.
        EXPECT_EQ(1u, PageWindows().size()) << mode << ": the page was left as it is";
        EXPECT_GE(EdgeCount("close"), 1) << "the page was asked to close: " << EdgeLog();
        std::cout << "exit with a page that " << (mode[0] == L'i' ? "ignores" : "hangs on") << " WM_CLOSE: " << seconds
                  << " s\n";
        // Removes the page left by this round, so that the next one again counts exactly one
        // window, its own.
        EndBrowsers();
    }
}

}  // namespace
