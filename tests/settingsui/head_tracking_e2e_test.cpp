// The head-tracking "Advanced" dialog of the real program, opened through the
// Input page's button 1112, and the facial-expression key dialog behind it:
// what each confirmed choice writes into the profile file and the mirror.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/titan_one_window.h"
#include "support/uia_registration.h"
#include "support/vigem_bus.h"
#include "support/vjoy_installed.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using settings_test::ReadValue;

// The result ends in a backslash, so callers append a file name directly. SetUp uses it twice:
// once for the profile's folder and once for the mirror's.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The file's text as written (UTF-16 with its mark), quotes and all.
std::wstring RawText(const std::wstring& path) {
    // The bytes are read raw, so the quotes around a value survive and can be part of a search.
    std::string bytes = settings_test::ReadBytes(path);
    // Content too short to hold the two-byte mark becomes empty text, in which a search for an
    // expected line fails.
    if (bytes.size() < 2) return L"";
    // The mark is skipped and the rest halved into characters: 10 bytes give (10 - 2) / 2 = 4
    // characters. An odd last byte is dropped by the division.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

// Relative to HKEY_CURRENT_USER. DialogCases appends a backslash and the tracker's path, rewritten
// with "#", to get the key of one program.
const wchar_t kConsentStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam\\NonPackaged";

// OpenDialog puts this in front of the text it is given, so a case's lines belong to SETTINGS
// until the case opens a section of its own, as the FACIAL_EXPRESSION ones do.
const wchar_t kIni[] = L"[SETTINGS]\n";

// A camera the system lists (DirectShow's video input category), registered
// in the test prefix for the life of the object: Wine here has none.
class ListedCamera {
public:
    // The name serves both as the subkey and as the FriendlyName value. Ok() turns true only after
    // the key and both values are written; a failure on the way leaves it false.
    explicit ListedCamera(const wchar_t* name) {
        key_ = std::wstring(L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\") + name;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr))
            return;
        // A filter class of no software device (a software camera is left out).
        const wchar_t kClass[] = L"{00000000-0000-0000-0000-00000000CA11}";
        // The registry calls return zero on success, hence the negations. REG_SZ data counts its
        // terminating null in bytes: the name adds one character by hand, while sizeof of the
        // array already includes it.
        ok_ = !RegSetValueExW(key, L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                              static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t))) &&
              !RegSetValueExW(key, L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(kClass), sizeof(kClass));
        RegCloseKey(key);
    }
    // Runs even when the constructor gave up early. Neither result is checked, so a key that is
    // missing, or already gone after the first call, does no harm.
    ~ListedCamera() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key_.c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key_.c_str());
    }
    // A copy would hold the same key name, and its destructor would unregister the camera while
    // the first object still counts on it.
    ListedCamera(const ListedCamera&) = delete;
    ListedCamera& operator=(const ListedCamera&) = delete;
    bool Ok() const { return ok_; }

private:
    std::wstring key_;
    bool ok_ = false;
};

// Carries the result of FindPageProc out through the callback's LPARAM. The page stays null as
// long as no window matches.
struct PageSearch {
    HWND page;
};
// Pages and dialogs share the class #32770, so the class alone does not identify the page. It is
// recognised as a visible one that has both controls 1112 and 1125. Returning FALSE ends the
// enumeration at the first match.
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, 1112) &&
        GetDlgItem(child, 1125)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

// Each test drives a real tq.exe from outside: OpenDialog writes a profile, starts the program and
// clicks through to the dialog, the helpers make choices by window messages or through tqprobe,
// and the files are read afterwards. The window handles belong to the latest start and are useless
// once that process ends.
class HeadTrackingE2e : public testing::Test {
protected:
    // A program left running by an earlier test is ended first, so that its windows and its writes
    // cannot mix with this test's.
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        // Fails without effect when the folder is already there, which is why the result is
        // ignored.
        CreateDirectoryW(user_.c_str(), nullptr);
    }
    // The program has to be gone before the files are deleted, or it could still write them again.
    // A file that was never made is no error here.
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
    }
    // Polls up to 20 seconds for a dialog box with this caption, looking only in the started
    // process. With several matches the first is taken. Null means that none was found, so callers
    // assert on the result.
    HWND WaitDialog(const wchar_t* caption) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), caption);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            20000);
        return dialog;
    }
    // The program with its Input page, and the dialog opened by 1112.
    HWND OpenDialog(const std::wstring& ini) {
        // The order matters: the running program is ended before its profile is replaced, and the
        // mirror is deleted before the next start. A mirror value found later was therefore
        // written by this run, and "<absent>" means this run left it out.
        e2e::KillAllNamed(L"tq.exe");
        settings_test::WriteIni(user_ + L"tq.ini", std::wstring(kIni) + ini);
        DeleteFileW(mirror_.c_str());
        return ReopenDialog();
    }
    // The same with the files as the last run left them.
    HWND ReopenDialog() {
        // A fresh process object replaces the previous one, and the waits below look for windows
        // by its id. Null comes back when the program does not start or when the sheet, page or
        // dialog does not appear in time.
        tq_ = e2e::Process();
        if (!tq_.Start(e2e::BinPath(L"tq.exe"), L"/SETTINGS 1")) return nullptr;
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        HWND sheet = WaitDialog(L"Settings - Tavimo");
        if (!sheet) return nullptr;
        PageSearch search = {nullptr};
        // The page can appear later than the sheet that holds it, so the enumeration is repeated
        // for up to 10 seconds.
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        if (!search.page) return nullptr;
        page_ = search.page;
        // Posted, not sent: a sent message would return only after the click's handler, and a
        // handler that runs a modal dialog ends when that dialog closes. The test could then never
        // reach it.
        PostMessageW(page_, WM_COMMAND, MAKEWPARAM(1112, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, 1112)));
        return WaitDialog(L"Advanced - Tavimo");
    }
    // Selects the entry with the item data; posted, so that a dialog it opens
    // does not hold this test.
    static bool Choose(HWND dialog, int id, LPARAM data, bool post = false) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        // Entries are found by their item data, so the test depends neither on their text nor on
        // their position. False means that the list has no such entry.
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would
            // cause is delivered by hand right after it.
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            if (post) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            else SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    // Gives the first index with this item data or -1, so a test can require that an entry is
    // offered, or not offered, without selecting it.
    static int IndexOfData(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
        return -1;
    }
    // Gives the item data of the selection, not its index. With nothing selected the result is -1,
    // and the list is not asked for the data of an invalid index.
    static LRESULT Selected(HWND dialog, int id) {
        LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
        return index < 0 ? -1 : SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    }
    // BM_SETCHECK changes the box silently, so the click notification follows it, once the new
    // state is in place. As both are sent, the dialog has handled the change when this returns,
    // and the next check needs no wait.
    static void Toggle(HWND dialog, int id) {
        HWND box = GetDlgItem(dialog, id);
        bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SendMessageW(box, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    }
    // The command goes to the dialog itself and does not depend on the button being enabled, so
    // the cases check IsWindowEnabled separately. True means the window was destroyed within 10
    // seconds.
    static bool Closes(HWND dialog, int button) {
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }
    // Ends the program the ordinary way, unlike KillAllNamed, so it can finish its own writes. The
    // tests check INPUT_METHOD only after this, whereas the port and message type are read while
    // the program is still running.
    bool Exits() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        return tq_.WaitExit(15000, &code);
    }
    // A choice made through tqprobe, as a user's arrives: the entry with the
    // item data is selected, then CBN_SELCHANGE is posted to the dialog.
    static bool ProbeChoose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            // Starts at 99, so a probe run that never reports a code cannot pass for success,
            // which is 0.
            DWORD code = 99;
            e2e::Probe(L"comboselect " + e2e::HandleText(combo) + L" " + std::to_wstring(i), &code);
            return code == 0;
        }
        return false;
    }
    // The selected entry as tqprobe lists it: "*index data "text"".
    static std::string ProbeSelected(HWND dialog, int id) {
        std::string listing = e2e::Probe(L"combo " + e2e::HandleText(GetDlgItem(dialog, id)));
        size_t at = listing.find('*');
        if (at == std::string::npos) return "";
        size_t end = listing.find_first_of("\r\n", at);
        return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // Meant for commands that close the dialog: besides the probe's success it requires the window
    // to be gone within 10 seconds.
    static bool ProbeCommand(HWND dialog, int id) {
        DWORD code = 99;
        e2e::Probe(L"command " + e2e::HandleText(dialog) + L" " + std::to_wstring(id), &code);
        return code == 0 && e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }
    // Reads the profile only; checks of the mirror call ReadValue with mirror_. A missing key
    // compares equal to "<absent>" in the tests.
    std::wstring Profile(const wchar_t* key, const wchar_t* section = L"SETTINGS") {
        return ReadValue(user_ + L"tq.ini", section, key);
    }

    // The first is a folder ending in a backslash, the second a complete file path.
    std::wstring user_, mirror_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    // Kept so that a case can click button 1112 again in the same run, without going through
    // ReopenDialog.
    HWND page_ = nullptr;
    // As a member it is constructed before SetUp and destroyed after TearDown, so it is in place
    // for every start of the program in a test.
    UiaStandInRegistration automation_;
};

// Runs a table of cases, each with its own profile and its own start of the program. The lambdas
// hold the paths below by reference, so those have to outlive the loop at the end.
TEST_F(HeadTrackingE2e, DialogCases) {
    settings_test::TempFolder folder;
    const std::wstring binary = folder.Folder() + L"OpenSeeFace\\Binary\\";
    // CreateDirectoryW makes only the last folder of a path, so the two levels are created one
    // after the other.
    CreateDirectoryW((folder.Folder() + L"OpenSeeFace").c_str(), nullptr);
    CreateDirectoryW(binary.c_str(), nullptr);
    const std::wstring tracker = binary + L"facetracker.exe";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the first case starts.
    std::ofstream(tracker.c_str()) << "stand-in";

    // Where Windows records a program that used the camera: its path with "#" for "\".
    std::wstring recorded = tracker;
    // A backslash would split the path into nested registry keys. C:\T\facetracker.exe becomes
    // C:#T#facetracker.exe, a single key name.
    for (wchar_t& c : recorded)
        if (c == L'\\') c = L'#';
    const std::wstring consentKey = std::wstring(kConsentStore) + L"\\" + recorded;
    auto quotedIn = [&](const std::wstring& file, const std::wstring& text) {
        return RawText(file).find(text) != std::wstring::npos;
    };

    // The loop runs before, then OpenDialog, then act, then check. A failed ASSERT inside one of
    // these functions leaves that function only, so check still runs after an act that stopped
    // early.
    struct Case {
        const char* name;
        std::wstring ini;
        std::function<void(HWND)> act;   // ends with the dialog closed by OK (or not)
        std::function<void()> check;
        std::function<void()> before = nullptr;   // before the program starts
        bool padsOffered = false;                  // vJoy's outputs can be chosen
        const wchar_t* listedCamera = nullptr;     // a camera the system lists
    };
    const Case cases[] = {
        {"reception off clears the port, the type and the facial bits",
         L"VMC_PORT=39539\nHT_MSG_TYPE=1\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=2\n",
         [&](HWND dialog) {
             EXPECT_EQ(BST_CHECKED, SendDlgItemMessageW(dialog, 1108, BM_GETCHECK, 0, 0));
             Toggle(dialog, 1108);
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1133)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             // Reception off is stored as port -1, not by removing the key.
             EXPECT_EQ(L"-1", Profile(L"VMC_PORT"));
             EXPECT_EQ(L"0", Profile(L"HT_MSG_TYPE"));
             ASSERT_TRUE(Exits());
             // 1026 is 0x400 plus 2. Turning reception off takes away the mouth's 0x400 and leaves
             // the 2, while the facial records keep their values.
             EXPECT_EQ(L"2", Profile(L"INPUT_METHOD"));
             EXPECT_EQ(L"2", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION")) << "records untouched";
         }},
        {"VMC bones stored: OK unchanged keeps the stored kind",
         L"VMC_PORT=39539\nHT_MSG_TYPE=1\n",
         [&](HWND dialog) {
             // The entry's data is 2048 plus a message type: 2048 for type 0, 2064 for 16, 2081
             // for 33. The stored type 1 has no entry of its own and is shown under 2048, so
             // writing the entry's type back would turn the 1 into 0.
             EXPECT_EQ(2048, Selected(dialog, 1134)) << "shown as VMC Protocol";
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             EXPECT_EQ(L"1", Profile(L"HT_MSG_TYPE")) << "no type change, so no restart of the tracker";
             // The mirror was deleted before the start, so a missing value shows that OK without a
             // change wrote no type there.
             EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"SETTINGS", L"HT_MSG_TYPE"));
         }},
        {"iFacialMocap shows its fixed port and stores the default one", L"VMC_PORT=40000\nHT_MSG_TYPE=0\n",
         [&](HWND dialog) {
             // 2081 is 2048 + 33, and 33 is the type expected in the profile.
             ASSERT_TRUE(Choose(dialog, 1134, 2081));
             EXPECT_EQ(L"49983", e2e::WindowText(GetDlgItem(dialog, 1133)));
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1133)));
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             // Neither the 40000 stored before nor the 49983 on display is written.
             EXPECT_EQ(L"39539", Profile(L"VMC_PORT"));
             EXPECT_EQ(L"33", Profile(L"HT_MSG_TYPE"));
         }},
        {"a port of 80 disables OK, 49983 enables it", L"VMC_PORT=39539\nHT_MSG_TYPE=0\n",
         [&](HWND dialog) {
             // Setting the text makes the edit control notify the dialog before the call returns,
             // so the state of OK can be read at once. 49152 is refused although the higher 49983
             // is accepted, so the rule is not a plain upper limit.
             SetDlgItemTextW(dialog, 1133, L"80");
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             SetDlgItemTextW(dialog, 1133, L"49983");
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             SetDlgItemTextW(dialog, 1133, L"49152");
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDCANCEL));
         },
         [&] { EXPECT_EQ(L"39539", Profile(L"VMC_PORT")); }},
        {"the app entry without reception leaves the preferred device", L"PREFERRED_DEVICE=0\n",
         [&](HWND dialog) {
             // The profile has no VMC_PORT, so reception is off when the entry is chosen. The
             // choice must then reach neither the profile nor the mirror.
             ASSERT_TRUE(Choose(dialog, 1154, 2048));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             EXPECT_EQ(L"0", Profile(L"PREFERRED_DEVICE"));
             EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"SETTINGS", L"PREFERRED_DEVICE"));
         }},
        {"OpenSeeFace writes the quoted path and camera to both files",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nCAMERA=\"Stand-in camera\"\n",
         [&](HWND dialog) {
             // This choice swaps the rows: the path box 1155 appears and the port box 1133 is
             // hidden.
             ASSERT_TRUE(Choose(dialog, 1134, 2064));
             EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1155)));
             EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1133)));
             EXPECT_EQ(L"Stand-in camera", e2e::WindowText(GetDlgItem(dialog, 1162)));
             // Only facetracker.exe was created in this folder, so this path names no existing
             // file and OK has to be disabled until the path is corrected.
             SetDlgItemTextW(dialog, 1155, (binary + L"tracker.exe").c_str());
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             SetDlgItemTextW(dialog, 1155, tracker.c_str());
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             for (const std::wstring& file : {user_ + L"tq.ini", mirror_}) {
                 std::wstring text = RawText(file);
                 EXPECT_NE(std::wstring::npos, text.find(L"FACETRACKER_PATH=\"" + tracker + L"\"")) << file.c_str();
                 EXPECT_NE(std::wstring::npos, text.find(L"CAMERA=\"Stand-in camera\"")) << file.c_str();
             }
             // The entry 2064 less 2048.
             EXPECT_EQ(L"16", Profile(L"HT_MSG_TYPE"));
         }},
        // The stored camera, not plugged in now, comes after the one listed.
        {"OpenSeeFace stored without a port: checking reception shows its rows, and OK keeps the camera",
         L"HT_MSG_TYPE=16\nFACETRACKER_PATH=\"" + tracker + L"\"\nCAMERA=\"Stand-in camera\"\n",
         [&](HWND dialog) {
             ASSERT_NE(BST_CHECKED, SendDlgItemMessageW(dialog, 1108, BM_GETCHECK, 0, 0));
             // Without a stored port the dialog opens with reception unchecked. Checking it must
             // bring up the rows of the stored type 16, not those of a default type.
             Toggle(dialog, 1108);
             EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1155)));
             EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1162)));
             EXPECT_EQ(2, SendDlgItemMessageW(dialog, 1162, CB_GETCOUNT, 0, 0))
                 << "the listed camera and the stored one";
             EXPECT_EQ(L"Stand-in camera", e2e::WindowText(GetDlgItem(dialog, 1162)));
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             for (const std::wstring& file : {user_ + L"tq.ini", mirror_}) {
                 EXPECT_TRUE(quotedIn(file, L"CAMERA=\"Stand-in camera\"")) << file.c_str();
                 EXPECT_TRUE(quotedIn(file, L"FACETRACKER_PATH=\"" + tracker + L"\"")) << file.c_str();
             }
         },
         nullptr, false, L"Integrated Camera"},
        {"a stored drag while the mouth is open is selected at opening",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=2\n",
         [&](HWND dialog) {
             // The entry depends on the record as well as on the trigger: with the same
             // INPUT_METHOD of 1026, a MOUTH_INPUT_TYPE of 2 selects 0x402 here, while -2 goes
             // with 0x400 in the key cases below.
             EXPECT_EQ(0x402, Selected(dialog, 1135));
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1164))) << "VMC Protocol has no eyebrows";
             EXPECT_TRUE(Closes(dialog, IDCANCEL));
         },
         [] {}},
        {"a stored facetracker is shown, and OK unchanged keeps it",
         L"VMC_PORT=39539\nHT_MSG_TYPE=16\nFACETRACKER_PATH=\"" + tracker + L"\"\nCAMERA=\"Stand-in camera\"\n",
         [&](HWND dialog) {
             EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1155)));
             EXPECT_EQ(tracker, e2e::WindowText(GetDlgItem(dialog, 1155)));
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "nothing to mend before OK";
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             for (const std::wstring& file : {user_ + L"tq.ini", mirror_})
                 EXPECT_TRUE(quotedIn(file, L"FACETRACKER_PATH=\"" + tracker + L"\"")) << file.c_str();
         }},
        {"the facetracker Windows saw using the camera is offered",
         L"VMC_PORT=39539\nHT_MSG_TYPE=16\nCAMERA=\"Stand-in camera\"\n",
         [&](HWND dialog) {
             // The profile has no FACETRACKER_PATH, so the text shown can only come from the
             // consent key, with each "#" turned back into a backslash.
             EXPECT_EQ(tracker, e2e::WindowText(GetDlgItem(dialog, 1155)));
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             // Removed as soon as the dialog has been dealt with, so that the later cases do not
             // get this path offered.
             RegDeleteKeyW(HKEY_CURRENT_USER, consentKey.c_str());
             EXPECT_TRUE(quotedIn(user_ + L"tq.ini", L"FACETRACKER_PATH=\"" + tracker + L"\""));
         },
         [&] {
             HKEY key = nullptr;
             // Missing parent keys are created along the way. The key stays empty, since its name
             // alone carries the path.
             ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, consentKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                      nullptr, &key, nullptr));
             RegCloseKey(key);
         }},
        {"an invalid port left in the hidden row does not drop OpenSeeFace",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nCAMERA=\"Stand-in camera\"\n",
         [&](HWND dialog) {
             // The bad port is entered first and its row is hidden by the next choice. OK must
             // then follow the rows on view, and the 80 must not reach the profile, which keeps
             // 39539.
             SetDlgItemTextW(dialog, 1133, L"80");
             ASSERT_TRUE(Choose(dialog, 1134, 2064));
             SetDlgItemTextW(dialog, 1155, tracker.c_str());
             EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             EXPECT_EQ(L"16", Profile(L"HT_MSG_TYPE"));
             EXPECT_EQ(L"39539", Profile(L"VMC_PORT"));
             EXPECT_TRUE(quotedIn(user_ + L"tq.ini", L"FACETRACKER_PATH=\"" + tracker + L"\""));
         }},
        {"a mouth key that reception off left behind is offered, not selected",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\n",
         [&](HWND dialog) {
             // A record of type -3 is shown by entry 253 and one of type -4 by entry 252, in both
             // cases 256 plus the type.
             EXPECT_EQ(253, Selected(dialog, 1135));
             // Reception off followed by OK clears the trigger but leaves MOUTH_INPUT_TYPE and
             // MOUTH.KEY in place, which is the state the second opening needs.
             Toggle(dialog, 1108);
             ASSERT_TRUE(Closes(dialog, IDOK));
             // Reception on again in the same run: the key record is still
             // there, its trigger is not.
             PostMessageW(page_, WM_COMMAND, MAKEWPARAM(1112, BN_CLICKED),
                          reinterpret_cast<LPARAM>(GetDlgItem(page_, 1112)));
             HWND again = WaitDialog(L"Advanced - Tavimo");
             ASSERT_NE(again, nullptr);
             Toggle(again, 1108);
             // The entry with data 0 stands for no mouth action. Selecting 253 because of the
             // leftover record would switch a trigger on that the user had turned off.
             EXPECT_EQ(0, Selected(again, 1135));
             EXPECT_GE(IndexOfData(again, 1135, 253), 0) << "the key's entry is there to choose";
             EXPECT_TRUE(Closes(again, IDOK));
         },
         [&] {
             ASSERT_TRUE(Exits());
             EXPECT_EQ(L"2", Profile(L"INPUT_METHOD")) << "no mouth trigger turned on";
         }},
        {"a closed-mouth click stays chosen when Select a key is cancelled", L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=2\n",
         [&](HWND dialog) {
             ASSERT_TRUE(Choose(dialog, 1135, 0x800));
             // Entry 240 opens the key dialog, so the notification is posted; the plain choice in
             // the line before can be sent.
             ASSERT_TRUE(Choose(dialog, 1135, 240, true));
             HWND keys = WaitDialog(L"Facial expression tracking - Tavimo");
             ASSERT_NE(keys, nullptr);
             ASSERT_TRUE(Closes(keys, IDCANCEL));
             // The key dialog's window is gone before the code that opened it has put the
             // selection right. Until then the list stays on 240, so the test waits for it to move
             // on.
             ASSERT_TRUE(e2e::WaitUntil([&] { return Selected(dialog, 1135) != 240; }, 10000));
             EXPECT_EQ(0x800, Selected(dialog, 1135));
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             ASSERT_TRUE(Exits());
             EXPECT_EQ(L"2050", Profile(L"INPUT_METHOD")) << "0x800 with dwell";
         }},
        {"a key taken away in the key dialog leaves no empty entry",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\n",
         [&](HWND dialog) {
             EXPECT_EQ(253, Selected(dialog, 1135));
             ASSERT_TRUE(Choose(dialog, 1135, 240, true));
             HWND keys = WaitDialog(L"Facial expression tracking - Tavimo");
             ASSERT_NE(keys, nullptr);
             // In the key dialog 1134 and 1135 are the modifier and key lists, not the message
             // type and mouth lists of the dialog behind it. An index of -1 clears a selection.
             for (int id : {1134, 1135}) SendDlgItemMessageW(keys, id, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
             ASSERT_TRUE(Closes(keys, IDOK));
             ASSERT_TRUE(e2e::WaitUntil([&] { return Selected(dialog, 1135) != 240; }, 10000));
             EXPECT_EQ(0x400, Selected(dialog, 1135)) << "a click when the mouth opens, as the record now says";
             EXPECT_LT(IndexOfData(dialog, 1135, 253), 0) << "no entry names a key";
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             ASSERT_TRUE(Exits());
             EXPECT_EQ(L"1026", Profile(L"INPUT_METHOD"));
             EXPECT_EQ(L"-2", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
         }},
        {"a pad output replaced by no key leaves no entry naming the output",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-4\nMOUTH.VJOY=257\n",
         [&](HWND dialog) {
             // MOUTH_INPUT_TYPE=-4 together with MOUTH.VJOY is an output record, hence entry 252.
             // OK in the key dialog without a key then has to clear the output, although no key
             // takes its place.
             ASSERT_EQ(252, Selected(dialog, 1135));
             ASSERT_TRUE(Choose(dialog, 1135, 240, true));
             HWND keys = WaitDialog(L"Facial expression tracking - Tavimo");
             ASSERT_NE(keys, nullptr);
             ASSERT_TRUE(Closes(keys, IDOK));
             ASSERT_TRUE(e2e::WaitUntil([&] { return Selected(dialog, 1135) != 240; }, 10000));
             EXPECT_LT(IndexOfData(dialog, 1135, 252), 0) << "no entry names the cleared output";
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             ASSERT_TRUE(Exits());
             EXPECT_EQ(L"-2", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
             EXPECT_EQ(L"<absent>", Profile(L"MOUTH.VJOY", L"FACIAL_EXPRESSION"));
         }},
        {"a key replaced by no controller output leaves no entry naming the key",
         L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\n",
         [&](HWND dialog) {
             ASSERT_EQ(253, Selected(dialog, 1135));
             // Entry 224 leads to the controller-output dialog. This case sets padsOffered, so
             // VJoyInstalled is in place before the program starts.
             ASSERT_TRUE(Choose(dialog, 1135, 224, true));
             HWND pad = WaitDialog(L"Facial expression tracking - Tavimo");
             ASSERT_NE(pad, nullptr);
             // OK is sent with no output chosen. The key record is cleared all the same, and the
             // mouth falls back to a click, type -2.
             ASSERT_TRUE(Closes(pad, IDOK));
             ASSERT_TRUE(e2e::WaitUntil([&] { return Selected(dialog, 1135) != 224; }, 10000));
             EXPECT_EQ(0x400, Selected(dialog, 1135)) << "a click when the mouth opens, as the record now says";
             EXPECT_LT(IndexOfData(dialog, 1135, 253), 0) << "no entry names the cleared key";
             EXPECT_LT(IndexOfData(dialog, 1135, 252), 0) << "nor an empty output";
             EXPECT_TRUE(Closes(dialog, IDOK));
         },
         [&] {
             ASSERT_TRUE(Exits());
             EXPECT_EQ(L"-2", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
             EXPECT_EQ(L"<absent>", Profile(L"MOUTH.KEY", L"FACIAL_EXPRESSION"));
         },
         nullptr, true},
        {"a stored empty camera is no camera to choose, and OK waits for one",
         L"VMC_PORT=39539\nHT_MSG_TYPE=16\nFACETRACKER_PATH=\"" + tracker + L"\"\nCAMERA=\n",
         [&](HWND dialog) {
             // The profile has an empty CAMERA and the system lists none, so the list stays empty.
             // An entry without a name would let OK store a camera that does not exist.
             HWND cameras = GetDlgItem(dialog, 1162);
             EXPECT_TRUE(IsWindowVisible(cameras));
             EXPECT_EQ(0, SendMessageW(cameras, CB_GETCOUNT, 0, 0));
             EXPECT_FALSE(IsWindowEnabled(cameras));
             EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
             EXPECT_TRUE(Closes(dialog, IDCANCEL));
         },
         [] {}},
        {"the focus on a button presses nothing", L"VMC_PORT=39539\nHT_MSG_TYPE=0\n",
         [&](HWND dialog) {
             // Makes an unwanted OK visible: it would store 40000, whereas the check expects the
             // 39539 from the start.
             SetDlgItemTextW(dialog, 1133, L"40000");
             GUITHREADINFO info = {};
             info.cbSize = sizeof(info);
             const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
             for (int id : {1108, IDCANCEL, IDOK}) {
                 SCOPED_TRACE(id);
                 HWND button = GetDlgItem(dialog, id);
                 // TRUE says that the first parameter is the handle of the control to focus. A
                 // button may report gaining the focus in a WM_COMMAND with its own id and another
                 // notification code, so a handler that looks at the id alone would take the focus
                 // for a press.
                 PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
                 // The focus belongs to the program's own thread, so it is read through
                 // GetGUIThreadInfo with that thread's id; GetFocus would tell only about the
                 // test's thread.
                 EXPECT_TRUE(e2e::WaitUntil(
                     [&] { return GetGUIThreadInfo(thread, &info) && info.hwndFocus == button; }, 10000))
                     << "the focus reached it";
                 // A round trip: whatever the focus sent has been handled.
                 DWORD_PTR result = 0;
                 SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
                 ASSERT_TRUE(IsWindow(dialog)) << "still open";
             }
             EXPECT_TRUE(Closes(dialog, IDCANCEL));
         },
         [&] { EXPECT_EQ(L"39539", Profile(L"VMC_PORT")) << "OK was never pressed"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both optionals live for one turn of the loop. They are filled before the program starts,
        // so it finds the device or camera from the beginning, and they are undone before the next
        // case.
        std::optional<VJoyInstalled> vjoy;
        if (c.padsOffered) {
            vjoy.emplace();
            ASSERT_TRUE(vjoy->Ok());
        }
        std::optional<ListedCamera> camera;
        if (c.listedCamera) {
            camera.emplace(c.listedCamera);
            ASSERT_TRUE(camera->Ok());
        }
        if (c.before) c.before();
        HWND dialog = OpenDialog(c.ini);
        ASSERT_NE(dialog, nullptr);
        c.act(dialog);
        c.check();
    }
}

TEST_F(HeadTrackingE2e, HeldKeysOnTheMouthReachTheProfileOnly) {
    HWND dialog = OpenDialog(L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=2\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 240, true));
    HWND keys = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(keys, nullptr);
    // The two item data values are stored together: modifier 2 and 'C', which is 67, give the
    // "2,67" expected below.
    ASSERT_TRUE(Choose(keys, 1134, 2));      // Ctrl
    ASSERT_TRUE(Choose(keys, 1135, 'C'));
    ASSERT_TRUE(Choose(keys, 1191, 601));    // hold down when the mouth opens
    EXPECT_EQ(L"&Release the keys when you close your mouth", e2e::WindowText(GetDlgItem(keys, 1139)));
    // Only the state is set, without a click notification, so the dialog has to read the box when
    // OK is handled.
    SendDlgItemMessageW(keys, 1139, BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_TRUE(Closes(keys, IDOK));
    EXPECT_EQ(253, Selected(dialog, 1135));
    ASSERT_TRUE(Closes(dialog, IDOK));
    ASSERT_TRUE(Exits());
    // The 2 from the start plus 0x400, the trigger for the opening mouth.
    EXPECT_EQ(L"1026", Profile(L"INPUT_METHOD"));
    EXPECT_EQ(L"-3", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"2,67", Profile(L"MOUTH.KEY", L"FACIAL_EXPRESSION"));
    // Holding is stored as -1 seconds. The pressed key in the next test writes no MOUTH.SEC at
    // all.
    EXPECT_EQ(L"-1", Profile(L"MOUTH.SEC", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"1", Profile(L"MOUTH.RELEASE_WHEN_OPEN", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"<absent>", Profile(L"MOUTH.VJOY", L"FACIAL_EXPRESSION"));
    // The facial records belong to the profile alone, even though other settings of this dialog go
    // to both files.
    EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"FACIAL_EXPRESSION", L"MOUTH_INPUT_TYPE"));
}

TEST_F(HeadTrackingE2e, AClosedMouthKeyEntrySetsTheClosedTrigger) {
    HWND dialog = OpenDialog(L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=2\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 240, true));
    HWND keys = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(Choose(keys, 1135, 'A'));
    // The moment chosen in this list decides the trigger: 594 leads to 0x800, where 601 in the
    // test above leads to 0x400. A press ends by itself, so the release box is not shown.
    ASSERT_TRUE(Choose(keys, 1191, 594));    // press when the mouth closes
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(keys, 1139)));
    ASSERT_TRUE(Closes(keys, IDOK));
    ASSERT_TRUE(Closes(dialog, IDOK));
    ASSERT_TRUE(Exits());
    EXPECT_EQ(L"2050", Profile(L"INPUT_METHOD")) << "0x800 with dwell";
    EXPECT_EQ(L"-3", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"<absent>", Profile(L"MOUTH.SEC", L"FACIAL_EXPRESSION"));
}

// The eyebrows get button A of a virtual Xbox 360 pad, held while they are
// raised, through the controller-output dialog driven by tqprobe; the next
// run reads the record back as an Xbox 360 output.
TEST_F(HeadTrackingE2e, AnEyebrowOutputOnAVirtualXboxPadIsHeldAndReadBack) {
    // Declared before OpenDialog so that the bus is there when the program starts, and kept until
    // the second run at the end is over.
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    HWND dialog = OpenDialog(L"VMC_PORT=39539\nHT_MSG_TYPE=33\nINPUT_METHOD=2\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1164))) << "iFacialMocap tracks the eyebrows";
    ASSERT_TRUE(ProbeChoose(dialog, 1164, 224));   // "Select an axis/button..."
    HWND pad = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(L"ViGEmBus", e2e::WindowText(GetDlgItem(pad, 1130)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pad, 1154))) << "one type only";
    ASSERT_TRUE(ProbeChoose(pad, 1166, 256));        // button A
    ASSERT_TRUE(ProbeChoose(pad, 1192, 635));        // hold while the eyebrows are raised
    HWND release = GetDlgItem(pad, 1184);
    // tqprobe posts the notification, so the dialog may handle the choice after the probe has
    // ended. The release box is touched only once it is shown and enabled.
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(release) && IsWindowEnabled(release); }, 5000));
    EXPECT_EQ(L"&Release the axes/buttons when you lower your eyebrows", e2e::WindowText(release));
    DWORD code = 99;
    // The last two numbers are the message's parameters: 1 is BST_CHECKED, and the other is
    // unused.
    e2e::Probe(L"send " + e2e::HandleText(release) + L" " + std::to_wstring(BM_SETCHECK) + L" 1 0", &code);
    EXPECT_EQ(0u, code);
    ASSERT_TRUE(ProbeCommand(pad, IDOK));
    const std::string entry = ProbeSelected(dialog, 1164);
    // ProbeSelected returns an empty string when nothing is selected, and a star at position 0
    // rules that out. The spaces and the quote around 252 in the next check tie it to the data
    // field, not to digits in the text.
    EXPECT_EQ(0u, entry.find("*")) << entry;
    EXPECT_NE(std::string::npos, entry.find(" 252 \"")) << "the output's entry is selected: " << entry;
    ASSERT_TRUE(ProbeCommand(dialog, IDOK));
    ASSERT_TRUE(Exits());
    // 4098 is 0x1000 plus the 2 from the start.
    EXPECT_EQ(L"4098", Profile(L"INPUT_METHOD")) << "eyebrows raised beside dwell";
    EXPECT_EQ(L"-4", Profile(L"EYEBROWS_INPUT_TYPE", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"-1", Profile(L"EYEBROWS.SEC", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"1", Profile(L"EYEBROWS.RELEASE_WHEN_LOWER", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"<absent>", Profile(L"EYEBROWS.KEY", L"FACIAL_EXPRESSION"));
    const std::wstring output = Profile(L"EYEBROWS.VJOY", L"FACIAL_EXPRESSION");
    // Has to come before the substr below: with fewer than two characters the unsigned subtraction
    // would wrap around.
    ASSERT_GE(output.size(), 2u);
    EXPECT_EQ(L",X", output.substr(output.size() - 2)) << output.c_str();
    EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"FACIAL_EXPRESSION", L"EYEBROWS_INPUT_TYPE"));

    // Read back: the same entry, and the output dialog shows the Xbox 360
    // type alone (a vJoy output would add "vJoy", a Titan One one "Titan One").
    dialog = ReopenDialog();
    ASSERT_NE(dialog, nullptr);
    // Compares the whole line, so the index, the data and the text must all be the same as in the
    // first run.
    EXPECT_EQ(entry, ProbeSelected(dialog, 1164));
    ASSERT_TRUE(ProbeChoose(dialog, 1164, 224));
    pad = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(L"ViGEmBus", e2e::WindowText(GetDlgItem(pad, 1130)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pad, 1154)));
    EXPECT_EQ(256, Selected(pad, 1166));
    EXPECT_EQ(635, Selected(pad, 1192));
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageW(pad, 1184, BM_GETCHECK, 0, 0));
    ASSERT_TRUE(ProbeCommand(pad, IDCANCEL));
    ASSERT_TRUE(ProbeCommand(dialog, IDCANCEL));
}

// With two device types offered, a change of type keeps the release box of a
// held mouth action shown and usable, ticked as it was: the shared dialog's
// type change showed it for its own hold entry only.
TEST_F(HeadTrackingE2e, TheReleaseBoxOfAHeldOutputStaysAfterATypeChange) {
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    // Together with the bus this gives two device types, without which the type list 1154 would
    // stay hidden. It has to run before the program starts.
    FakeTitanOne titanOne;
    titanOne.Start();
    HWND dialog = OpenDialog(L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=2\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ProbeChoose(dialog, 1135, 224));   // the mouth: "Select an axis/button..."
    HWND pad = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(pad, nullptr);
    HWND types = GetDlgItem(pad, 1154);
    ASSERT_TRUE(IsWindowVisible(types)) << "two types";
    ASSERT_EQ(2, SendMessageW(types, CB_GETCOUNT, 0, 0));
    ASSERT_TRUE(ProbeChoose(pad, 1166, 256));
    ASSERT_TRUE(ProbeChoose(pad, 1192, 603));   // hold while the mouth is open
    HWND release = GetDlgItem(pad, 1184);
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(release) && IsWindowEnabled(release); }, 5000));
    DWORD code = 99;
    e2e::Probe(L"send " + e2e::HandleText(release) + L" " + std::to_wstring(BM_SETCHECK) + L" 1 0", &code);
    ASSERT_EQ(0u, code);
    // Whichever type is selected first, this picks the one of 0x20000 and 0x30000 that is not.
    const LRESULT other = Selected(pad, 1154) == 0x30000 ? 0x20000 : 0x30000;
    // Both values are taken before the loop begins, so the second is the type selected at the
    // start. The loop changes to the other type and back again, and the box has to survive both.
    for (LRESULT type : {other, Selected(pad, 1154)}) {
        SCOPED_TRACE(type == 0x30000 ? "Titan One" : "Xbox 360");
        ASSERT_TRUE(ProbeChoose(pad, 1154, type));
        // The posted change has been handled once the action list 1192 is enabled with the new
        // type selected; the release box is checked only after that.
        EXPECT_TRUE(e2e::WaitUntil([&] { return Selected(pad, 1154) == type && IsWindowEnabled(GetDlgItem(pad, 1192)); },
                                   5000));
        EXPECT_TRUE(IsWindowVisible(release));
        EXPECT_TRUE(IsWindowEnabled(release));
        EXPECT_EQ(BST_CHECKED, SendMessageW(release, BM_GETCHECK, 0, 0));
    }
    ASSERT_TRUE(ProbeCommand(pad, IDCANCEL));
    ASSERT_TRUE(ProbeCommand(dialog, IDCANCEL));
}

// The controller-output dialog opened on a mouth record of keys starts
// empty: no element chosen and OK not offered. Cancel leaves the record of
// keys as it was, and the list shows its entry again.
TEST_F(HeadTrackingE2e, TheOutputDialogOfAKeyRecordStartsEmptyAndCancelKeepsTheKeys) {
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    // The bus makes entry 224 available, while the record holds Ctrl+C, so the output dialog opens
    // on a record that is not its own.
    HWND dialog = OpenDialog(L"VMC_PORT=39539\nHT_MSG_TYPE=0\nINPUT_METHOD=1026\n[FACIAL_EXPRESSION]\n"
                             L"MOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\n");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(253, Selected(dialog, 1135));
    ASSERT_TRUE(ProbeChoose(dialog, 1135, 224));
    HWND pad = WaitDialog(L"Facial expression tracking - Tavimo");
    ASSERT_NE(pad, nullptr);
    // Selected gives -1 when the list has no selection, so nothing from the key record was carried
    // over into the output list.
    EXPECT_EQ(-1, Selected(pad, 1166)) << "no element of the keys' record";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(pad, IDOK)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(pad, 1184)));
    ASSERT_TRUE(ProbeCommand(pad, IDCANCEL));
    ASSERT_TRUE(e2e::WaitUntil([&] { return Selected(dialog, 1135) == 253; }, 10000)) << "the keys' entry again";
    // The outer dialog is confirmed, not cancelled, so the checks below also prove that OK writes
    // the untouched key record and no output beside it.
    ASSERT_TRUE(ProbeCommand(dialog, IDOK));
    ASSERT_TRUE(Exits());
    EXPECT_EQ(L"1026", Profile(L"INPUT_METHOD"));
    EXPECT_EQ(L"-3", Profile(L"MOUTH_INPUT_TYPE", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"2,67", Profile(L"MOUTH.KEY", L"FACIAL_EXPRESSION"));
    EXPECT_EQ(L"<absent>", Profile(L"MOUTH.VJOY", L"FACIAL_EXPRESSION"));
}

}  // namespace
