// The module's element description, role table, bridge search and relaunch
// rules, run in this process against the stand-in bridge.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "jab/jab_internal.h"
#include "jab/standin_script.h"
#include "shared/loop_pace.h"
#include "support/e2e.h"

namespace {

// Reads at most 1024 characters, so a name without a closing zero does not run on into the fields
// behind it.
std::wstring Name(const JabSharedBlock& block) { return std::wstring(block.name, wcsnlen(block.name, 1024)); }

class BridgeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
        SetEnvironmentVariableW(L"JRE_HOME", nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(script_.Ready());
        ASSERT_TRUE(LoadAccessBridge((e2e::BinDir() + L"\\jabhome").c_str()));
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SunAwtFrame";
        // From the second test on the class is already registered and this call fails; the earlier
        // registration stays usable, so the result is not checked.
        RegisterClassW(&wc);
        // Never shown: only its client rectangle matters (origin 100,100).
        window_ = CreateWindowExW(0, L"SunAwtFrame", L"", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                  wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
    }

    void TearDown() override {
        DestroyWindow(window_);
        // The library is given back after each test, so the next SetUp goes through a full load
        // again.
        FreeAccessBridge();
    }

    // Describes the element at the client point and checks that every
    // context handed out was released once.
    bool Describe(int x, int y, JabSharedBlock* block) {
        // A popup without a border has a client area as large as its window, so client point (20,
        // 15) is screen point (120, 115).
        bool answered = DescribeJavaElementAt(window_, POINT{100 + x, 100 + y}, block);
        // Both counters keep running over several calls in one test, so the totals are compared.
        // The check also holds for failed descriptions, where an early return could easily leave a
        // context behind.
        EXPECT_EQ(script_->handedOut, script_->released);
        EXPECT_EQ(script_->badReleases, 0);
        return answered;
    }

    StandinScript script_;
    HWND window_ = nullptr;
};

TEST(JabRoles, RoleGivesControlType) {
    const struct {
        const wchar_t* role;
        // A UI Automation control type id. Roles that are not known give 50032, as the last rows
        // show.
        int32_t type;
    } rows[] = {
        {L"push button", 50000}, {L"toggle button", 50000}, {L"date editor", 50001}, {L"check box", 50002},
        {L"combo box", 50003},   {L"text", 50004},          {L"password text", 50004}, {L"hyperlink", 50005},
        {L"icon", 50006},        {L"list", 50008},          {L"list item", 50007},   {L"menu", 50009},
        {L"popup menu", 50009},  {L"menu bar", 50010},      {L"menu item", 50011},   {L"progress bar", 50012},
        {L"radio button", 50013}, {L"scroll bar", 50014},   {L"slider", 50015},      {L"spin box", 50016},
        {L"status bar", 50017},  {L"page tab list", 50018}, {L"page tab", 50019},    {L"label", 50020},
        {L"tool bar", 50021},    {L"tool tip", 50022},      {L"tree", 50023},        {L"group box", 50026},
        {L"row header", 50034},  {L"column header", 50034}, {L"table", 50036},       {L"separator", 50038},
        // Compared exactly: case and blanks count.
        {L"Push Button", 50032}, {L"push button ", 50032}, {L"panel", 50032},        {L"", 50032},
        {L"pushbutton", 50032},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "role \"" << std::wstring(row.role) << "\"");
        EXPECT_EQ(ControlTypeFromRole(row.role, 256), row.type);
    }
    // A field full of text without a closing zero is read within its size.
    wchar_t full[256];
    wmemset(full, L'x', 256);
    EXPECT_EQ(ControlTypeFromRole(full, 256), 50032);
    // The text fills the field to its last character, so the match has to come from the field's
    // size, with no zero to stop at.
    wchar_t exact[4] = {L't', L'e', L'x', L't'};
    EXPECT_EQ(ControlTypeFromRole(exact, 4), 50004);
}

TEST_F(BridgeTest, LabelTypeComesFromItsAncestors) {
    const struct {
        const char* name;
        std::vector<const wchar_t*> ancestors;   // outermost first, below the frame
        // A label becomes a list item (50007) or a tree item (50024) when its nearest list or tree
        // ancestor says so, and stays text (50020) without one. Tables do not decide anything.
        int32_t type;
    } rows[] = {
        {"in a list", {L"scroll pane", L"list"}, 50007},
        {"in a tree", {L"tree"}, 50024},
        {"in a table in a list", {L"list", L"table"}, 50007},
        {"in a tree in a list: the nearer wins", {L"list", L"tree"}, 50024},
        {"elsewhere", {L"panel", L"table"}, 50020},
        {"directly in the frame", {}, 50020},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script_.Clear();
        int parent = 0;
        // Each added node becomes the parent of the next. For list and table the chain is frame 0,
        // list 1, table 2, and the label is added as 3 below the table.
        for (const wchar_t* role : row.ancestors) parent = script_.Add(parent, role, L"", L"", L"", 0, 0, 400, 300);
        script_->atNode = script_.Add(parent, L"label", L"Item", L"", L"enabled", 10, 10, 50, 20);
        JabSharedBlock block = {};
        ASSERT_TRUE(Describe(20, 15, &block));
        EXPECT_EQ(block.controlType, row.type);
        EXPECT_EQ(Name(block), L"Item");
    }
}

TEST_F(BridgeTest, AncestorWithoutDescriptionIsPassedOver) {
    int list = script_.Add(0, L"list", L"", L"", L"", 0, 0, 400, 300);
    int unreadable = script_.Add(list, L"tree", L"", L"", L"", 0, 0, 400, 300);
    script_->nodes[unreadable].infoFails = 1;
    script_->atNode = script_.Add(unreadable, L"label", L"A", L"", L"", 10, 10, 50, 20);
    JabSharedBlock block = {};
    ASSERT_TRUE(Describe(20, 15, &block));
    // The three possible outcomes differ: 50024 would mean that the unreadable tree was counted,
    // 50020 that the walk stopped at it, and 50007 that it went on to the list.
    EXPECT_EQ(block.controlType, 50007);
}

// An empty name is replaced by the description for push buttons and page tabs; text, check box and
// label keep the empty name. A name that is present wins even for a push button.
TEST_F(BridgeTest, NameRule) {
    const struct {
        const wchar_t* role;
        const wchar_t* name;
        const wchar_t* description;
        const wchar_t* expected;
    } rows[] = {
        {L"push button", L"", L"Opens the file", L"Opens the file"},
        {L"page tab", L"", L"Second page", L"Second page"},
        {L"push button", L"OK", L"Accepts", L"OK"},
        {L"text", L"", L"Type here", L""},
        {L"check box", L"", L"Described", L""},
        {L"label", L"", L"Described", L""},
        {L"panel", L"Main", L"", L"Main"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.role) << " \"" << std::wstring(row.name) << "\"");
        script_.Clear();
        script_->atNode = script_.Add(0, row.role, row.name, row.description, L"enabled", 10, 10, 50, 20);
        JabSharedBlock block = {};
        ASSERT_TRUE(Describe(20, 15, &block));
        EXPECT_EQ(Name(block), row.expected);
    }
}

// "enabled" has to stand in the comma-separated list exactly in this spelling. Its place in the
// list does not matter, and an empty list means disabled.
TEST_F(BridgeTest, EnabledFromStates) {
    const struct {
        const wchar_t* states;
        uint8_t enabled;
    } rows[] = {
        {L"enabled", 1},
        {L"focusable,enabled,visible,showing", 1},
        {L"focusable,visible,showing", 0},
        {L"Enabled,visible", 0},
        {L"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "states \"" << std::wstring(row.states) << "\"");
        script_.Clear();
        script_->atNode = script_.Add(0, L"push button", L"B", L"", row.states, 10, 10, 50, 20);
        JabSharedBlock block = {};
        ASSERT_TRUE(Describe(20, 15, &block));
        EXPECT_EQ(block.enabled, row.enabled);
    }
}

TEST_F(BridgeTest, FullFieldsWithoutClosingZeroAreReadWithinTheirSize) {
    int button = script_.Add(0, L"push button", L"", L"", L"", 10, 10, 50, 20);
    JabStandinNode& n = script_->nodes[button];
    wmemset(n.name, L'N', 1024);
    wmemset(n.description, L'D', 1024);
    // "enabled" as the last characters of a states field without a zero.
    wmemset(n.states, L',', 256);
    // The word starts at 256 - 7 = 249, right behind a comma, and ends with the field. A search
    // that needs a closing zero or a comma after it would miss it or read too far.
    wmemcpy(n.states + 256 - 7, L"enabled", 7);
    script_->atNode = button;
    JabSharedBlock block;
    // The fill makes sure that the closing zero and the padding checked below were written by the
    // call and were not zero beforehand.
    memset(&block, 0xA5, sizeof(block));
    ASSERT_TRUE(Describe(20, 15, &block));
    // Of the 1024 characters one place goes to the closing zero, which leaves 1023. The button has
    // a name, so none of the D description may appear.
    EXPECT_EQ(Name(block), std::wstring(1023, L'N'));
    EXPECT_EQ(block.name[1023], 0);
    EXPECT_EQ(block.enabled, 1);
    // The combined value is zero only if all three bytes are.
    EXPECT_EQ(block.padding[0] | block.padding[1] | block.padding[2], 0);

    // A role field full of text is no known role.
    script_.Clear();
    int element = script_.Add(0, L"", L"x", L"", L"", 10, 10, 50, 20);
    wmemset(script_->nodes[element].role, L'a', 256);
    script_->atNode = element;
    ASSERT_TRUE(Describe(20, 15, &block));
    EXPECT_EQ(block.controlType, 50032);
    // A description that fills its field is cut to 1023 characters too.
    script_.Clear();
    int tab = script_.Add(0, L"page tab", L"", L"", L"", 10, 10, 50, 20);
    // A page tab with an empty name takes its description, which sends this long text through the
    // same cut as a name.
    wmemset(script_->nodes[tab].description, L'T', 1024);
    script_->atNode = tab;
    ASSERT_TRUE(Describe(20, 15, &block));
    EXPECT_EQ(Name(block), std::wstring(1023, L'T'));
}

TEST_F(BridgeTest, ElementMissingThePointGivesItsFirstContainingAncestor) {
    int panel = script_.Add(0, L"panel", L"Outer", L"", L"enabled", 0, 0, 300, 200);
    int group = script_.Add(panel, L"group box", L"Group", L"", L"enabled", 100, 100, 100, 50);
    int inner = script_.Add(group, L"push button", L"Far", L"", L"enabled", 110, 110, 10, 10);
    script_->atNode = inner;
    JabSharedBlock block = {};
    // (20, 15) lies in the panel only.
    ASSERT_TRUE(Describe(20, 15, &block));
    EXPECT_EQ(Name(block), L"Outer");
    EXPECT_EQ(block.controlType, 50032);
    // The rectangle is the panel's, not the button's, in screen coordinates: left is 100 + 0 and
    // right 100 + 0 + 300 = 400, with bottom at 100 + 0 + 200 = 300.
    EXPECT_EQ(block.left, 100);
    EXPECT_EQ(block.top, 100);
    EXPECT_EQ(block.right, 400);
    EXPECT_EQ(block.bottom, 300);
    EXPECT_EQ(block.enabled, 1);
    // Right and bottom edges are exclusive: (199, 149) is in the group,
    // (200, 149) is not.
    ASSERT_TRUE(Describe(199, 149, &block));
    // The button covers 110 to 119 in both directions and is missed, while the group covers x from
    // 100 to 199 and y from 100 to 149, so the point is its last pixel.
    EXPECT_EQ(Name(block), L"Group");
    ASSERT_TRUE(Describe(200, 149, &block));
    EXPECT_EQ(Name(block), L"Outer");
    // Nothing holds the point: no answer, the block untouched.
    script_.Clear();
    // The frame is an ancestor too and would answer for any point inside it, so it is made too
    // narrow for x = 300.
    script_->nodes[0].width = 10;
    script_->atNode = script_.Add(0, L"push button", L"X", L"", L"", 100, 100, 10, 10);
    memset(&block, 0x5A, sizeof(block));
    EXPECT_FALSE(Describe(300, 250, &block));
    EXPECT_EQ(block.controlType, 0x5A5A5A5A);
}

TEST_F(BridgeTest, LoopingParentChainsEndTheWalk) {
    // Two elements that are each other's parent, neither holding the point.
    int a = script_.Add(-1, L"panel", L"A", L"", L"", 0, 0, 5, 5);
    int b = script_.Add(a, L"panel", L"B", L"", L"", 0, 0, 5, 5);
    // The loop can be closed only now, because b's index was not known when a was added.
    script_->nodes[a].parent = b;
    script_->atNode = b;
    JabSharedBlock block = {};
    // The walk goes round the loop, but a bounded number of steps: no real
    // component tree is hundreds of levels deep.
    EXPECT_FALSE(Describe(200, 150, &block));
    // With only two nodes, more than ten parent calls mean that the walk really went round several
    // times and was ended by its step limit.
    EXPECT_GT(script_->parentCalls, 10);
    EXPECT_LE(script_->parentCalls, 1000);

    // A label whose ancestors loop without a list or tree stays a label.
    script_.Clear();
    int c = script_.Add(-1, L"panel", L"", L"", L"", 0, 0, 400, 300);
    int d = script_.Add(c, L"panel", L"", L"", L"", 0, 0, 400, 300);
    // These looping panels hold the point, and so does the label itself. The search for a
    // containing element therefore ends at once, and only the search for a list or tree meets the
    // loop.
    script_->nodes[c].parent = d;
    script_->atNode = script_.Add(d, L"label", L"L", L"", L"", 10, 10, 50, 20);
    ASSERT_TRUE(Describe(20, 15, &block));
    EXPECT_LE(script_->parentCalls, 1000);
    EXPECT_EQ(block.controlType, 50020);
}

TEST_F(BridgeTest, FailingBridgeCallsGiveNoAnswer) {
    JabSharedBlock block = {};
    // Outside the client rectangle the bridge is not asked.
    script_->atNode = script_.Add(0, L"push button", L"B", L"", L"", 0, 0, 400, 300);
    // The client rectangle runs from 100 to 499 across and from 100 to 399 down. The three points
    // lie just left of it, just right of it and just below it.
    EXPECT_FALSE(DescribeJavaElementAt(window_, POINT{99, 150}, &block));
    EXPECT_FALSE(DescribeJavaElementAt(window_, POINT{500, 150}, &block));
    EXPECT_FALSE(DescribeJavaElementAt(window_, POINT{200, 400}, &block));
    EXPECT_EQ(script_->atCalls, 0);
    EXPECT_EQ(script_->handedOut, 0);
    // No context at the point: the window's context is released.
    script_->atNode = -1;
    EXPECT_FALSE(Describe(20, 15, &block));
    // The one context is the window's own; Describe has already checked that it was released.
    EXPECT_EQ(script_->handedOut, 1);
    // The window is no Java window.
    script_->fromWindowFails = 1;
    EXPECT_FALSE(Describe(20, 15, &block));
    // The element's description cannot be read.
    script_->fromWindowFails = 0;
    // Index 1 is the button added at the start of this test, since node 0 is the frame.
    script_->atNode = 1;
    script_->nodes[1].infoFails = 1;
    EXPECT_FALSE(Describe(20, 15, &block));
    // The block was zero from the beginning, so this shows that none of the failures above wrote a
    // type into it.
    EXPECT_EQ(block.controlType, 0);
}

// In a window with right-to-left layout client x counts from the right edge. Converting the two
// corners of the client rectangle one by one puts its left side beyond its right side, and a
// rectangle like that contains no point.
TEST_F(BridgeTest, MirroredWindowTakesPointsOfItsClientArea) {
    HWND mirrored = CreateWindowExW(WS_EX_LAYOUTRTL, L"SunAwtFrame", L"", WS_POPUP, 100, 100, 400, 300, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(mirrored, nullptr);
    script_->atNode = script_.Add(0, L"push button", L"B", L"", L"", 0, 0, 400, 300);
    JabSharedBlock block = {};
    for (POINT outside : {POINT{99, 150}, POINT{500, 150}, POINT{200, 400}})
        EXPECT_FALSE(DescribeJavaElementAt(mirrored, outside, &block));
    EXPECT_EQ(script_->atCalls, 0);
    for (POINT inside : {POINT{100, 100}, POINT{499, 150}, POINT{300, 399}}) DescribeJavaElementAt(mirrored, inside, &block);
    EXPECT_EQ(script_->atCalls, 3);
    // Describe is tied to window_, so the balance of contexts has to be checked here by hand.
    EXPECT_EQ(script_->handedOut, script_->released);
    DestroyWindow(mirrored);
}

TEST(JabLoad, AllSevenFunctionsOrNone) {
    SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
    SetEnvironmentVariableW(L"JRE_HOME", nullptr);
    const std::wstring lacking = e2e::BinDir() + L"\\jabhome_lacking";
    EXPECT_FALSE(LoadAccessBridge(lacking.c_str()));
    // A failed load has to leave the table empty; a pointer kept from it would lead into a library
    // that has been freed.
    EXPECT_EQ(g_Bridge.library, nullptr);
    EXPECT_EQ(g_Bridge.Windows_run, nullptr);
    // The library is freed again, not left loaded.
    EXPECT_EQ(GetModuleHandleW((lacking + L"\\bin\\windowsaccessbridge-64.dll").c_str()), nullptr);
    EXPECT_FALSE(LoadAccessBridge((e2e::BinDir() + L"\\no such home").c_str()));
    // The two failed loads before this one must not keep a later one from working.
    ASSERT_TRUE(LoadAccessBridge((e2e::BinDir() + L"\\jabhome").c_str()));
    EXPECT_NE(g_Bridge.getAccessibleChildFromContext, nullptr);
    FreeAccessBridge();
    EXPECT_EQ(g_Bridge.library, nullptr);
}

// ---- Finding the bridge and the x86 relaunch.

class BridgeSearchTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"tqjab search " + std::to_wstring(GetCurrentProcessId());
        // CreateDirectoryW makes one level at a time, so each folder is listed after its parent.
        // TearDown removes them in the opposite order.
        for (const wchar_t* sub : {L"", L"\\system", L"\\home", L"\\home\\bin", L"\\jdk", L"\\jdk\\bin", L"\\jre",
                                   L"\\jre\\bin"})
            CreateDirectoryW((root_ + sub).c_str(), nullptr);
    }
    void TearDown() override {
        // Environment variables belong to the whole process and would still steer the search in
        // later tests.
        SetEnvironmentVariableW(L"JAVA_HOME", nullptr);
        SetEnvironmentVariableW(L"JRE_HOME", nullptr);
        for (const wchar_t* file : {L"\\system\\", L"\\home\\bin\\", L"\\jdk\\bin\\", L"\\jre\\bin\\"})
            DeleteFileW((root_ + file + kJabBridge64).c_str());
        for (const wchar_t* sub : {L"\\jre\\bin", L"\\jre", L"\\jdk\\bin", L"\\jdk", L"\\home\\bin", L"\\home",
                                   L"\\system", L""})
            RemoveDirectoryW((root_ + sub).c_str());
    }
    // The file name is appended directly, so the folder has to end with a backslash. The file
    // stays empty: the search looks for it but does not load it.
    void Put(const wchar_t* folder) {
        HANDLE file = CreateFileW((root_ + folder + kJabBridge64).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    // A failed search returns "none:" and the buffer's contents, so one comparison shows both the
    // failure and that the buffer was not written.
    std::wstring Find(const std::wstring& home) {
        wchar_t out[MAX_PATH] = L"untouched";
        if (!FindAccessBridgeIn((root_ + L"\\system").c_str(), home.c_str(), kJabBridge64, out, MAX_PATH))
            return std::wstring(L"none:") + out;
        return out;
    }
    std::wstring root_;
};

// The files are added from the last place searched to the first. The earlier ones stay where they
// are, so each new result shows that the added place wins over all those below it.
TEST_F(BridgeSearchTest, SystemFolderThenJavaHomeThenJavaHomeVariableThenJreHome) {
    const std::wstring home = root_ + L"\\home";
    SetEnvironmentVariableW(L"JAVA_HOME", (root_ + L"\\jdk").c_str());
    SetEnvironmentVariableW(L"JRE_HOME", (root_ + L"\\jre").c_str());
    EXPECT_EQ(Find(home), L"none:untouched");
    Put(L"\\jre\\bin\\");
    EXPECT_EQ(Find(home), root_ + L"\\jre\\bin\\" + kJabBridge64);
    Put(L"\\jdk\\bin\\");
    EXPECT_EQ(Find(home), root_ + L"\\jdk\\bin\\" + kJabBridge64);
    Put(L"\\home\\bin\\");
    EXPECT_EQ(Find(home), home + L"\\bin\\" + kJabBridge64);
    Put(L"\\system\\");
    EXPECT_EQ(Find(home), root_ + L"\\system\\" + kJabBridge64);
    // Empty candidates are skipped, not searched as the current folder.
    DeleteFileW((root_ + L"\\system\\" + kJabBridge64).c_str());
    DeleteFileW((home + L"\\bin\\" + kJabBridge64).c_str());
    // An empty value differs from a removed variable, which would need a null pointer. The file in
    // the jdk folder still exists but nothing names that folder any more, so the search has to end
    // at JRE_HOME.
    SetEnvironmentVariableW(L"JAVA_HOME", L"");
    EXPECT_EQ(Find(L""), root_ + L"\\jre\\bin\\" + kJabBridge64);
}

// The sampling loop keeps the millisecond pace (a high-resolution timer, else
// a raised timer resolution): a plain Sleep(1) is a whole scheduler tick on
// Windows. The system's calls are replaced; the third wait ends the loop.
std::vector<std::string> g_PaceCalls;
bool g_HighResolutionTimer = true;
std::atomic<bool> g_SamplingStop{false};
// A made-up value that only the replaced functions ever receive; the system would not know it as a
// handle.
HANDLE const kPaceTimer = reinterpret_cast<HANDLE>(0x1234);
// Records a call and raises the stop flag at the third identical wait. Both kinds of wait come
// through here, so the loop ends after the same number of rounds with or without a timer.
void NotePace(const std::string& call) {
    g_PaceCalls.push_back(call);
    if (std::count(g_PaceCalls.begin(), g_PaceCalls.end(), call) == 3 && call.rfind("wait", 0) == 0) g_SamplingStop = true;
}
HANDLE WINAPI FakeCreateTimer(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD) {
    g_PaceCalls.push_back("create timer");
    // The null answer is what sends the loop to the raised timer resolution and Sleep.
    return g_HighResolutionTimer ? kPaceTimer : nullptr;
}
BOOL WINAPI FakeSetTimer(HANDLE, const LARGE_INTEGER*, LONG period, PTIMERAPCROUTINE, LPVOID, BOOL) {
    g_PaceCalls.push_back("set timer period " + std::to_string(period));
    return TRUE;
}
DWORD WINAPI FakeWaitTimer(HANDLE, DWORD) {
    NotePace("wait timer");
    // Reports an elapsed timer at once, so the test does not depend on real time.
    return WAIT_OBJECT_0;
}
BOOL WINAPI FakeCloseTimer(HANDLE) {
    g_PaceCalls.push_back("close timer");
    return TRUE;
}
UINT WINAPI FakeBeginPeriod(UINT period) {
    g_PaceCalls.push_back("begin period " + std::to_string(period));
    return 0;
}
UINT WINAPI FakeEndPeriod(UINT period) {
    g_PaceCalls.push_back("end period " + std::to_string(period));
    return 0;
}
void WINAPI FakeSleep(DWORD ms) { NotePace("wait sleep " + std::to_string(ms)); }

TEST(JabSampling, KeepsTheMillisecondPace) {
    using Calls = std::vector<std::string>;
    const struct {
        const char* what;
        bool timer;
        // The full sequence is compared, so what was opened has to be closed again: a timer is
        // closed, and a raised resolution is ended with the same period of 1.
        Calls calls;
    } rows[] = {
        {"a high-resolution timer", true,
         {"create timer", "set timer period 1", "wait timer", "wait timer", "wait timer", "close timer"}},
        {"no such timer (before Windows 10 1803)", false,
         {"create timer", "begin period 1", "wait sleep 1", "wait sleep 1", "wait sleep 1", "end period 1"}},
    };
    const LoopPaceCalls real = g_LoopPaceCalls;
    // The members are filled by position, so this order has to follow the declaration of
    // LoopPaceCalls.
    g_LoopPaceCalls = {FakeCreateTimer, FakeSetTimer, FakeWaitTimer, FakeCloseTimer, FakeBeginPeriod, FakeEndPeriod,
                       FakeSleep};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_PaceCalls.clear();
        g_HighResolutionTimer = row.timer;
        g_SamplingStop = false;
        // A loop that keeps no pace of its own is ended from outside.
        std::thread ender([] {
            // 200 sleeps of 10 ms give the loop about two seconds or a little more before it is
            // stopped. Normally the third wait ends both much sooner.
            for (int i = 0; i < 200 && !g_SamplingStop; ++i) Sleep(10);
            g_SamplingStop = true;
        });
        RunSamplingLoop(g_SamplingStop);
        // The helper has to be gone before the next row clears the flag, or it could set it late
        // and cut that row's loop short.
        ender.join();
        EXPECT_EQ(row.calls, g_PaceCalls);
    }
    g_LoopPaceCalls = real;
}

// The folder name has to match as a whole but in any case, and the module's own spelling is kept
// in front of the added " (X86)". A path already in the x86 folder gives none, so a relaunched
// program does not start itself again.
TEST(JabRelaunch, PathAndQuotedArgument) {
    const struct {
        const wchar_t* module;
        const wchar_t* expected;   // null: no x86 path
    } rows[] = {
        {L"C:\\Program Files\\Tavimo\\tqjab.exe", L"C:\\Program Files (X86)\\Tavimo\\tqjab.exe"},
        {L"c:\\program files\\Tavimo\\tqjab.exe", L"c:\\program files (X86)\\Tavimo\\tqjab.exe"},
        {L"C:\\PROGRAM FILES\\tqjab.exe", L"C:\\PROGRAM FILES (X86)\\tqjab.exe"},
        {L"C:\\Program Files (x86)\\Tavimo\\tqjab.exe", nullptr},
        {L"C:\\Program Files2\\Tavimo\\tqjab.exe", nullptr},
        {L"D:\\Apps\\Tavimo\\tqjab.exe", nullptr},
        {L"tqjab.exe", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.module));
        wchar_t out[MAX_PATH] = L"";
        bool built = BuildX86RelaunchPath(row.module, out, MAX_PATH);
        EXPECT_EQ(built, row.expected != nullptr);
        if (row.expected) {
            EXPECT_EQ(std::wstring(out), row.expected);
        }
    }
    // The x86 path would have 34 characters and a closing zero, so 20 places are too few and the
    // call has to refuse instead of cutting the path.
    wchar_t small[20];
    EXPECT_FALSE(BuildX86RelaunchPath(L"C:\\Program Files\\T\\tqjab.exe", small, 20));

    // Room for MAX_PATH characters, the two quotes and the closing zero.
    wchar_t parameters[MAX_PATH + 3];
    // Without the quotes the spaces in the path would split it into several arguments for the new
    // process.
    ASSERT_TRUE(BuildRelaunchParameters(L"C:\\Program Files (x86)\\Java\\jre1.8", parameters, MAX_PATH + 3));
    EXPECT_EQ(std::wstring(parameters), L"\"C:\\Program Files (x86)\\Java\\jre1.8\"");
    ASSERT_TRUE(BuildRelaunchParameters(L"", parameters, MAX_PATH + 3));
    EXPECT_EQ(std::wstring(parameters), L"\"\"");
    // A null home gives the same pair of quotes as an empty one, so the relaunched program still
    // receives an argument, though an empty one.
    ASSERT_TRUE(BuildRelaunchParameters(nullptr, parameters, MAX_PATH + 3));
    EXPECT_EQ(std::wstring(parameters), L"\"\"");
}

}  // namespace
