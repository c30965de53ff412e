// The Subaction and Click pages, the button colours dialog and the Window
// page's colour change in the real program, driven from outside: what the
// pages show, what the program writes at a clean exit, and the bar repainted
// after Black.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using settings_test::ReadValue;

// The result ends in a backslash, so callers append a bare file name. The argument picks the root:
// the tests pass the per-user and the all-users application data folders.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\n";

// Carries the search through the single LPARAM of EnumChildWindows: controlId goes in, page comes
// out and stays null while nothing matches.
struct PageSearch {
    int controlId;
    HWND page;
};
// Control ids repeat between pages (1112 is clicked on both page 6 and page 10), so owning the id
// is not enough: the child must also be a visible dialog. Returning FALSE ends the enumeration at
// the first match.
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

// The rows tqprobe reads from list 1115: "param check text" per row.
std::vector<std::string> ProbeRows(HWND list) {
    std::string output = e2e::Probe(L"list " + e2e::HandleText(list));
    std::vector<std::string> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at the line feed only; a carriage return left at the end would break the
        // exact comparisons of whole rows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1) rows.push_back(line.substr(1));   // without the selection mark
    }
    return rows;
}

// Sets a row's check box from outside; the item record lives in tq's process.
bool SetRowChecked(DWORD pid, HWND list, int row, bool on) {
    // VM_OPERATION is what allocating and freeing in the other process need, VM_WRITE is for the
    // copy. Nothing is read back, so no read right is asked for.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return false;
    // The system does not carry the record of a list-view message across processes. The control
    // reads the pointer in its own address space, so the record has to be placed there first.
    void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE);
    LVITEMW item = {};
    // State images count from 1: 1 is the empty box, 2 the checked one. The macro shifts the index
    // left by 12 bits, so on gives 0x2000 and off 0x1000. The mask confines the change to those
    // bits and leaves selection and focus alone.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SIZE_T done = 0;
    // The chain stops at the first failure, so the control is never handed a pointer to memory
    // that was not filled. The message is sent, not posted, so the control has finished with the
    // record before it is freed below.
    bool ok = remote && WriteProcessMemory(process, remote, &item, sizeof(item), &done) &&
              SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return ok;
}

// The summed brightness (red + green + blue) of a screen rectangle, read in
// one copy. Only its part on the screen: Wine's copy from the screen fails as
// a whole for a rectangle past an edge.
long long BrightnessIn(const RECT& whole) {
    RECT screenArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, r;
    // -1 means that no reading was possible. It must stay apart from 0, which is the true sum of
    // an all-black rectangle.
    if (!IntersectRect(&r, &whole, &screenArea)) return -1;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return -1;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows have no padding, so the loop below can walk the whole picture as
    // one run of width * height pixels.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    long long sum = -1;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        // GDI may batch the copy. The bits are read directly through the pointer, so the batch has
        // to be carried out first.
        GdiFlush();
        sum = 0;
        const auto* pixel = static_cast<const unsigned char*>(bits);
        // The bytes of a pixel are blue, green, red and one unused, which is skipped. A white
        // pixel adds 765, so a white 3840 x 2160 screen gives 6,345,216,000, more than 32 bits
        // hold; hence the long long.
        for (int i = 0; i < width * height; ++i, pixel += 4) sum += pixel[0] + pixel[1] + pixel[2];
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return sum;
}

// Posts the click and returns before it is handled. It serves buttons that open a dialog: a sent
// click could keep the test waiting inside the handler until that dialog closes. Callers have to
// wait for the effect themselves.
void PostClick(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// The tests share one course: Start writes the ini file and launches the program, OpenPage brings
// up a settings page, Exit closes the program, and only then does Value read what was saved. Start
// may follow Exit within one test for a second round with other settings.
class PagesE2e : public testing::Test {
protected:
    void SetUp() override {
        // No earlier instance may be running when the test writes its ini file and looks for the
        // program's windows.
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = Folder(CSIDL_APPDATA);
        // Fails without consequence when the folder is already there, so the result is not looked
        // at.
        CreateDirectoryW(user_.c_str(), nullptr);
        ini_ = user_ + L"tq.ini";
    }
    // Also runs after a failed ASSERT has left the test before Exit. The program is therefore
    // ended first and the files deleted afterwards, so that it cannot write them again for the
    // next test.
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW(ini_.c_str());
        DeleteFileW((Folder(CSIDL_COMMON_APPDATA) + L"tq.ini").c_str());
    }
    // A failed ASSERT in here leaves only this function, not the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with a null main_.
    void Start(const std::wstring& ini) {
        settings_test::WriteIni(ini_, ini);
        // A fresh object, because a test may start the program a second time.
        tq_ = e2e::Process();
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main_, nullptr);
    }
    // Registering the same string gives the same message number in every process of the session,
    // which is how the test and the program agree on it. The message is sent, so it has been
    // handled by the time this returns.
    void Setting(int what, LPARAM value) {
        SendMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), static_cast<WPARAM>(what), value);
    }
    // Polls for up to 20 seconds. The handle is looked up anew at each poll, and null comes back
    // when no dialog with this caption turned up.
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
    // controlId must be a control of the wanted page, as it is what tells that page from the
    // others. Returns null on a time-out, which callers assert against. As a side effect sheet_ is
    // set to the surrounding dialog, which Photograph and the moving of the sheet use later.
    HWND OpenPage(int page, int controlId) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, page);
        sheet_ = WaitDialog(L"Settings - Tavimo");
        if (!sheet_) return nullptr;
        PageSearch search = {controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        return search.page;
    }
    // Sends the click, so the page's handler has finished on return and its effects on the page
    // can be checked at once. For a button that opens a dialog use PostClick.
    static void Click(HWND page, int id) {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }
    // BM_SETCHECK changes the box but tells the parent nothing, so the click notification follows
    // by hand. The box is set first, so that a handler asking for its state finds the new one.
    static void Toggle(HWND page, int id, bool on) {
        SendMessageW(GetDlgItem(page, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(page, id);
    }
    void Photograph(HWND window, const wchar_t* name) {
        // The picture is taken from the screen, so the window is raised above whatever might cover
        // it, without moving or activating it. It stays topmost afterwards.
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(window)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), window));
    }
    // WM_CLOSE gives the clean exit at which the settings are written; killing the process would
    // not. Values checked before this call would still be the ones the test put in the file.
    void Exit() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        ASSERT_TRUE(tq_.WaitExit(15000, &code));
    }
    std::wstring Value(const wchar_t* section, const wchar_t* key) { return ReadValue(ini_, section, key); }

    std::wstring user_, ini_;
    e2e::Process tq_;
    HWND main_ = nullptr, sheet_ = nullptr;
};

TEST_F(PagesE2e, SubactionPageListsZoomStepsAndItsChoicesAreSaved) {
    // kIni ends inside its [SETTINGS] section, so appended lines belong to that section until a
    // new header starts another. Both buttons begin hidden at -1, so the zeros expected at the end
    // can only come from the toggles.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"ZOOM_INCREMENT=75\nSUB_TYPE=-1\nMAGNIFIER=-1\nFLIP_POINTER=0\n"));
    // A head tracker: Gaze Trace is not offered.
    Setting(TEST_SETTING_TRACKER_KIND, 528);
    // The tracker kind was sent before this, so the page opens with it already in force.
    HWND page = OpenPage(7, 1138);
    ASSERT_NE(page, nullptr);
    HWND zoom = GetDlgItem(page, 1134);
    // Compares the values stored with the entries, not their texts. Eight listed steps and the
    // thirteen from 300 to 1500 make 21 entries, in this order.
    std::vector<int> steps;
    int count = static_cast<int>(SendMessageW(zoom, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) steps.push_back(static_cast<int>(SendMessageW(zoom, CB_GETITEMDATA, i, 0)));
    std::vector<int> expected = {5, 10, 25, 50, 75, 100, 150, 200};
    for (int step = 300; step <= 1500; step += 100) expected.push_back(step);
    EXPECT_EQ(expected, steps);
    // The saved step 75 is the fifth entry, hence index 4.
    EXPECT_EQ(4, SendMessageW(zoom, CB_GETCURSEL, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(zoom)) << "the magnifier button is off";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1110))) << "Gaze Trace";
    EXPECT_EQ(L"Show &Stretch/Shrink button", e2e::WindowText(GetDlgItem(page, 1108)));
    Toggle(page, 1108, true);
    Toggle(page, 1109, true);
    EXPECT_TRUE(IsWindowEnabled(zoom));
    Toggle(page, 1139, true);
    // Index 6 is the step 150, the value expected in the file. CB_SETCURSEL raises no notification
    // of its own, so CBN_SELCHANGE is sent after it; without it the page would not learn of the
    // choice.
    SendMessageW(zoom, CB_SETCURSEL, 6, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(zoom));
    Photograph(sheet_, L"subaction_page");
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"0", Value(L"SETTINGS", L"SUB_TYPE")) << "shown, Stretch";
    EXPECT_EQ(L"0", Value(L"SETTINGS", L"MAGNIFIER")) << "shown, not zoomed";
    EXPECT_EQ(L"1", Value(L"SETTINGS", L"FLIP_POINTER"));
    EXPECT_EQ(L"150", Value(L"SETTINGS", L"ZOOM_INCREMENT"));
}

TEST_F(PagesE2e, ClickPageMovesChecksRefusesAndEditsHotKeys) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_LIST=0,1,2\n"));
    HWND page = OpenPage(6, 1115);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, 1115);
    std::vector<std::string> rows = ProbeRows(list);
    // Ten actions of Button 1 in rows 0 to 9, then one (None) row for each of the empty Buttons 2,
    // 3 and 4.
    ASSERT_EQ(13u, rows.size());
    EXPECT_EQ("0 0 check=1 \"Click\"", rows[0]);
    EXPECT_EQ("9 -1 check=0 \"No click\"", rows[9]);
    EXPECT_EQ("10 -2 check=0 \"(None)\"", rows[10]);
    // Without a controller back-end the mapping controls are not offered.
    for (int id : {1110, 1116, 1128, 1129}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;

    // Down moves Button 1's last action into Button 2; checked, it fills list 2.
    EXPECT_EQ("", e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 9"));
    Click(page, 1112);
    rows = ProbeRows(list);
    ASSERT_EQ(12u, rows.size()) << "Button 2's (None) row is gone";
    // The index stays 9 although the row changed groups: Button 1 keeps rows 0 to 8, and the moved
    // action takes the place of Button 2's (None) row. The comparison stops before the text, so
    // only number, param and check count.
    EXPECT_EQ("9 -1 check=0", rows[9].substr(0, 12));
    e2e::Probe(L"listcheck " + e2e::HandleText(list) + L" 9 1");
    EXPECT_EQ("9 -1 check=1", ProbeRows(list)[9].substr(0, 12));

    // Edit on "Click" opens the hot-key dialog naming it; the row then shows the key.
    e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 0");
    PostClick(page, 1126);
    HWND dialog = WaitDialog(L"Shortcut key - Tavimo");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(std::wstring::npos, e2e::ChildTexts(dialog).find(L"Click")) << e2e::ChildTexts(dialog);
    for (int id : {1134, 1135}) {
        HWND combo = GetDlgItem(dialog, id);
        // The entries are found by the value stored with them, not by position: the first combo
        // holds modifier flags (Alt 1 + Control 2 = 3), the second a virtual-key code, which for a
        // letter equals its capital.
        LPARAM wanted = id == 1134 ? (MOD_CONTROL | MOD_ALT) : 'K';
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == wanted) {
                SendMessageW(combo, CB_SETCURSEL, i, 0);
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            }
    }
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return ProbeRows(list)[0] == "0 0 check=1 \"Click (Ctrl+Alt+K)\""; }, 5000))
        << ProbeRows(list)[0];
    Photograph(sheet_, L"click_page");
    ASSERT_NO_FATAL_FAILURE(Exit());
    // -1 is the param of "No click", the one action checked in Button 2. Button 1's list is
    // unchanged, since the action taken from it was not checked.
    EXPECT_EQ(L"-1", Value(L"SETTINGS", L"INPUT_LIST2"));
    EXPECT_EQ(L"0,1,2", Value(L"SETTINGS", L"INPUT_LIST"));

    // Button 1's only action cannot be unchecked.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_LIST=3\n"));
    page = OpenPage(6, 1115);
    ASSERT_NE(page, nullptr);
    list = GetDlgItem(page, 1115);
    EXPECT_EQ("0 3 check=1", ProbeRows(list)[0].substr(0, 11));
    // The page is expected to undo this, so the same row is read again and must still be checked.
    e2e::Probe(L"listcheck " + e2e::HandleText(list) + L" 0 0");
    EXPECT_EQ("0 3 check=1", ProbeRows(list)[0].substr(0, 11));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"3", Value(L"SETTINGS", L"INPUT_LIST"));
}

// Click button 4 of the bar (control 1173) comes about 200 ms after an
// action is checked in the empty group of Button 4, and goes about 200 ms
// after it is unchecked again.
TEST_F(PagesE2e, ClickButtonFourFollowsItsGroupLive) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_LIST=0\n"));
    HWND page = OpenPage(6, 1115);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, 1115);
    // Looks the button up at each call, so it holds whether the program hides the button or
    // destroys it.
    auto shown = [&] {
        HWND button = GetDlgItem(main_, 1173);
        return button && IsWindowVisible(button);
    };
    EXPECT_FALSE(shown());
    // "No click", Button 1's last row, down into Button 2, 3 and then 4.
    EXPECT_EQ("", e2e::Probe(L"listselect " + e2e::HandleText(list) + L" 9"));
    // The first step leaves 12 rows, as Button 2's (None) row gives way. Each further step fills
    // one empty group and empties the one before, so the count stays 12. At the end rows 9 and 10
    // are (None) and the action is row 11. The selection has to follow the moved row for the
    // repeated clicks to work.
    for (int i = 0; i < 3; ++i) Click(page, 1112);
    std::vector<std::string> rows = ProbeRows(list);
    ASSERT_EQ(12u, rows.size()) << "the (None) rows of Buttons 2 and 3 stay, Button 4's went";
    EXPECT_EQ("11 -1 check=0", rows[11].substr(0, 13));
    EXPECT_EQ("10 -2 check=0", rows[10].substr(0, 13));
    EXPECT_FALSE(shown()) << "an unchecked action fills no list";

    // The clock starts before the change is sent, so the measured time cannot come out shorter
    // than the real delay.
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(SetRowChecked(tq_.Id(), list, 11, true));
    ASSERT_TRUE(e2e::WaitUntil(shown, 5000, 10)) << "click button 4 shows";
    ULONGLONG took = GetTickCount64() - start;
    // About 200 ms: never sooner; a busy machine may take longer, which the
    // figure below records.
    EXPECT_GE(took, 150u) << "about 200 ms";
    RecordProperty("click_button_4_show_ms", static_cast<int>(took));
    Photograph(main_, L"bar_click_button_4");

    start = GetTickCount64();
    ASSERT_TRUE(SetRowChecked(tq_.Id(), list, 11, false));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !shown(); }, 5000, 10)) << "click button 4 goes";
    took = GetTickCount64() - start;
    // The limit is below 200 because the tick count advances in steps of some 10 to 16 ms and may
    // make the delay look shorter.
    EXPECT_GE(took, 150u);
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"0", Value(L"SETTINGS", L"INPUT_LIST"));
}

TEST_F(PagesE2e, ClickPageDeletesAMouseButtonMapping) {
    // Two mappings: KEY=1 is the left mouse button, the param of the first row below, and KEY=65
    // is not a mouse button. Deleting the first therefore tests both the renumbering and the
    // clearing of CLICK_JOY.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) +
                                  L"[VK_JOY]\nVK_JOY=1\nCLICK_JOY=1\nVK_JOY1.KEY=1\nVK_JOY1.VJOY=257,3|9000,X\n"
                                  L"VK_JOY2.KEY=65\nVK_JOY2.VJOY=257,3|9000,X\n"));
    HWND page = OpenPage(6, 1116);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(page, 1110), BM_GETCHECK, 0, 0));
    HWND mice = GetDlgItem(page, 1116);
    EXPECT_TRUE(IsWindowVisible(mice));
    EXPECT_TRUE(IsWindowEnabled(mice));
    std::vector<std::string> rows = ProbeRows(mice);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ("0 1 check=-1 \"Left button\"", rows[0]);
    EXPECT_EQ("1 2 check=-1 \"Right button\"", rows[1]);
    // Delete is offered for the mapped left button only.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1129)));
    e2e::Probe(L"listselect " + e2e::HandleText(mice) + L" 1");
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(page, 1129)); }, 5000));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1128)));
    // Back to the left button, because the deletion below acts on the selected row.
    e2e::Probe(L"listselect " + e2e::HandleText(mice) + L" 0");
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(page, 1129)) != FALSE; }, 5000));
    Photograph(sheet_, L"click_page_mappings");
    PostClick(page, 1129);
    HWND box = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND candidate : e2e::ErrorBoxes(tq_.Id()))
                if (e2e::ChildTexts(candidate).find(L"delete this mouse button mapping") != std::wstring::npos) box = candidate;
            return box != nullptr;
        },
        10000));
    // The text has a no-break space after the colon, so an ordinary space would not match. The
    // escape ends at the L, which is no hexadecimal digit; a letter from A to F there would be
    // taken into it.
    EXPECT_NE(std::wstring::npos, e2e::ChildTexts(box).find(L"Mouse:\x00A0Left button")) << e2e::ChildTexts(box);
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    // The page updates its buttons once the box has returned.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(page, 1129)); }, 5000));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"65", Value(L"VK_JOY", L"VK_JOY1.KEY")) << "the later mapping moved up";
    EXPECT_EQ(L"<absent>", Value(L"VK_JOY", L"VK_JOY2.KEY"));
    EXPECT_EQ(L"0", Value(L"VK_JOY", L"CLICK_JOY")) << "no mouse-button mapping is left";
}

// The colour dialog of the system that the Advanced dialog opens.
HWND WaitColorDialog(DWORD pid, HWND besides) {
    HWND found = nullptr;
    e2e::WaitUntil(
        [&] {
            // The colour dialog is known by its red edit field, control 706, so its caption, which
            // depends on the language of the system, does not matter. The dialog that opened it is
            // passed over.
            for (HWND box : e2e::DialogBoxes(pid))
                if (box != besides && GetDlgItem(box, 706)) found = box;
            return found != nullptr;
        },
        15000);
    return found;
}

// Expects the Advanced dialog to be open and returns once the colour dialog has closed again. Its
// ASSERTs leave only this function, so callers wrap it as they do Start.
void ChooseColor(DWORD pid, HWND advanced, int button, COLORREF color) {
    PostClick(advanced, button);
    HWND colors = WaitColorDialog(pid, advanced);
    ASSERT_NE(colors, nullptr);
    const int parts[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
    // The fields 706, 707 and 708 are red, green and blue. The system copies the text of
    // WM_SETTEXT across processes, so a local string will do, unlike the record in SetRowChecked.
    // Setting an edit field's text also notifies its dialog, which takes up the new part.
    for (int i = 0; i < 3; ++i)
        SendMessageW(GetDlgItem(colors, 706 + i), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(parts[i]).c_str()));
    PostMessageW(colors, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(colors); }, 10000));
}

TEST_F(PagesE2e, ColoursDialogStoresChosenColoursAndForgetsTheThemesOwn) {
    // The held-shortcut colour starts out stored and the border colour unset, so the test sees one
    // key appear and the other vanish.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"COLOR_SHORTCUT_HOLD=0,0,255\n"));
    HWND page = OpenPage(10, 1177);
    ASSERT_NE(page, nullptr);
    PostClick(page, 1112);
    HWND advanced = WaitDialog(L"Advanced - Tavimo");
    ASSERT_NE(advanced, nullptr);
    HWND apply = GetDlgItem(advanced, 12321);
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_EQ(L"Edit color...", e2e::WindowText(GetDlgItem(advanced, 1111)));
    EXPECT_EQ(L"Selected click action border:", e2e::WindowText(GetDlgItem(advanced, 1185)));
    // The theme's own colour: the unset border's swatch.
    RECT swatch;
    // The colour is read from the screen at the centre of the swatch, away from its edges, so the
    // dialog has to be uncovered here.
    GetWindowRect(GetDlgItem(advanced, 1187), &swatch);
    HDC screen = GetDC(nullptr);
    COLORREF theme = GetPixel(screen, (swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(CLR_INVALID, theme);
    ASSERT_NO_FATAL_FAILURE(ChooseColor(tq_.Id(), advanced, 1111, RGB(255, 0, 0)));
    EXPECT_TRUE(IsWindowEnabled(apply));
    PostClick(advanced, 12321);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(apply); }, 5000)) << "Apply greys itself";
    // The held-shortcut colour set to the theme's own: stored as unset.
    ASSERT_NO_FATAL_FAILURE(ChooseColor(tq_.Id(), advanced, 1112, theme));
    Photograph(advanced, L"button_colors_dialog");
    PostMessageW(advanced, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(advanced); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"255,0,0", Value(L"SETTINGS", L"COLOR_SEL_ACTION_BORDER"));
    EXPECT_EQ(L"<absent>", Value(L"SETTINGS", L"COLOR_SHORTCUT_HOLD"));

    // Cancel stores nothing.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"COLOR_SEL_ACTION_BORDER=255,0,0\n"));
    page = OpenPage(10, 1177);
    ASSERT_NE(page, nullptr);
    PostClick(page, 1112);
    advanced = WaitDialog(L"Advanced - Tavimo");
    ASSERT_NE(advanced, nullptr);
    // Green differs from the stored red, so a choice kept in spite of Cancel would show in the
    // file.
    ASSERT_NO_FATAL_FAILURE(ChooseColor(tq_.Id(), advanced, 1111, RGB(0, 128, 0)));
    PostMessageW(advanced, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(advanced); }, 10000));
    ASSERT_NO_FATAL_FAILURE(Exit());
    EXPECT_EQ(L"255,0,0", Value(L"SETTINGS", L"COLOR_SEL_ACTION_BORDER"));
}

TEST_F(PagesE2e, BlackRepaintsTheBarAboutThreeHundredMsLater) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"COLOR_TYPE=0\n"));
    HWND page = OpenPage(10, 1177);
    ASSERT_NE(page, nullptr);
    // The sheet away from the bar, which is then wholly on screen.
    SetWindowPos(sheet_, nullptr, 500, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Brightness is read from the screen, so nothing may lie over the bar. Its rectangle is taken
    // once below and used for both readings, which makes them comparable.
    SetWindowPos(main_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RECT bar;
    GetWindowRect(main_, &bar);
    // Until the bar, uncovered, shows the light scheme's white background
    // between its first two buttons (the time-out only ends a wait for a
    // paint that never comes).
    e2e::WaitUntil(
        [&] {
            // The point is relative to the bar's client area and is converted because GetPixel
            // reads from the whole screen here.
            POINT point = {125, 60};
            ClientToScreen(main_, &point);
            HDC screen = GetDC(nullptr);
            const COLORREF color = GetPixel(screen, point.x, point.y);
            ReleaseDC(nullptr, screen);
            return color == 0xFFFFFF;
        },
        15000, 50);
    long long before = BrightnessIn(bar);
    ASSERT_GT(before, 0);
    // Setting one button by message does not clear the other, so both are set by hand before the
    // click is reported.
    SendMessageW(GetDlgItem(page, 1121), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(GetDlgItem(page, 1120), BM_SETCHECK, BST_UNCHECKED, 0);
    ULONGLONG start = GetTickCount64();
    Click(page, 1121);
    long long after = before;
    // Black: the bar loses at least a fifth of its brightness.
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            // A failed reading is -1 and would pass for very dark, so it is ruled out first. With
            // 1000 before, the reading has to fall below 800.
            after = BrightnessIn(bar);
            return after >= 0 && after < before - before / 5;
        },
        15000, 10))
        << "brightness before " << before << ", after " << after;
    ULONGLONG took = GetTickCount64() - start;
    // The theme timer is 200 ms: never sooner (the figure below records how
    // much later a busy machine repainted).
    EXPECT_GE(took, 150u);
    RecordProperty("black_repaint_ms", static_cast<int>(took));
    Photograph(main_, L"bar_black");
    ASSERT_NO_FATAL_FAILURE(Exit());
}

}  // namespace
