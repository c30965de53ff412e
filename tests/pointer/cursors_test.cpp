// The system cursors: the transparent cursor and the invisibility test,
// hiding and restoring through the cursor seam, the secure desktop's trust
// in the mirror's SID, Windows' large cursor files, and the edge mirroring.
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "support/e2e.h"
#include "pointer/small_cursor.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<DWORD> g_SetIds;
DWORD g_FailAtCall = 0;   // 1-based call that fails with g_FailError; 0 none
DWORD g_FailError = ERROR_INVALID_CURSOR_HANDLE;
int g_Reloads = 0;
const wchar_t* g_ConsoleSid = nullptr;

BOOL FakeSetSystemCursor(HCURSOR cursor, DWORD id) {
    g_SetIds.push_back(id);
    if (g_FailAtCall && g_SetIds.size() == g_FailAtCall) {
        SetLastError(g_FailError);
        return FALSE;
    }
    DestroyCursor(cursor);   // the system owns what it is given
    return TRUE;
}
size_t g_SetsBeforeLastReload = 0;
std::wstring ReadArrowValue();
std::wstring g_ArrowAtLastReload;
BOOL FakeReload() {
    ++g_Reloads;
    g_SetsBeforeLastReload = g_SetIds.size();
    g_ArrowAtLastReload = ReadArrowValue();
    return TRUE;
}
bool FakeConsoleSid(wchar_t* out, size_t capacity) {
    if (!g_ConsoleSid) return false;
    wcscpy_s(out, capacity, g_ConsoleSid);
    return true;
}

class CursorsTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_CursorCalls;
        g_CursorCalls = {FakeSetSystemCursor, FakeReload, FakeConsoleSid};
        g_SetIds.clear();
        g_FailAtCall = 0;
        g_FailError = ERROR_INVALID_CURSOR_HANDLE;
        g_Reloads = 0;
        g_ConsoleSid = nullptr;
        g_CursorMirrorState = 0;
        g_InstanceMode = INSTANCE_NORMAL;
        g_PauseFlags = 0;
        g_FlipPointer = 1;
        g_SettingsMirrorSid[0] = 0;
        program_ = LoadLibraryExW(e2e::BinPath(L"tq_hooked.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    void TearDown() override {
        g_CursorCalls = saved_;
        g_CursorMirrorState = 0;
        g_InstanceMode = INSTANCE_NORMAL;
        g_FlipPointer = 0;
        g_SystemCursorsHidden = false;
        BeginSystemCursorHiding();
        if (owner_) DestroyWindow(owner_);
        if (program_) FreeLibrary(program_);
    }
    // A window of the program's module: hiding loads its transparent cursor.
    HWND Owner() {
        if (!owner_ && program_) {
            owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, program_, nullptr);
            if (owner_) SetWindowLongPtrW(owner_, GWLP_HINSTANCE, reinterpret_cast<LONG_PTR>(program_));
        }
        return owner_;
    }
    CursorCalls saved_ = {};
    HMODULE program_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(CursorsTest, TransparentCursorIsInvisibleAndTheIBeamIsNot) {
    ASSERT_NE(program_, nullptr);
    HCURSOR transparent = static_cast<HCURSOR>(LoadImageW(program_, MAKEINTRESOURCEW(154), IMAGE_CURSOR, 0, 0, 0));
    ASSERT_NE(transparent, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(transparent, &info));
    EXPECT_EQ(info.xHotspot, 16u);
    EXPECT_EQ(info.yHotspot, 9u);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    EXPECT_TRUE(IsCursorInvisible(transparent));
    DestroyCursor(transparent);
    EXPECT_FALSE(IsCursorInvisible(LoadCursorW(nullptr, IDC_IBEAM)));
    EXPECT_FALSE(IsCursorInvisible(LoadCursorW(nullptr, IDC_ARROW)));
    EXPECT_FALSE(IsCursorInvisible(nullptr));
}

// A 32 x 32 cursor made from a colour image of the given depth (0: none, a
// monochrome cursor whose AND and XOR masks are stacked) and a mask.
HCURSOR MakeCursor(int bits, uint32_t colour, uint32_t alpha, bool maskAllOnes, bool xorPixel) {
    const int size = 32;
    const int maskHeight = bits ? size : 2 * size;
    std::vector<BYTE> mask(static_cast<size_t>(size / 8) * maskHeight, 0xFF);
    if (!maskAllOnes) mask[static_cast<size_t>(4) * (size / 8)] = 0x0F;   // row 4 keeps only its right half
    if (!bits) {
        std::fill(mask.begin() + (size / 8) * size, mask.end(), 0x00);   // XOR half
        if (xorPixel) mask[static_cast<size_t>(size + 10) * (size / 8) + 1] = 0x80;
    }
    ICONINFO icon = {};
    icon.fIcon = FALSE;
    icon.hbmMask = CreateBitmap(size, maskHeight, 1, 1, mask.data());
    if (bits) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = size;
        info.bmiHeader.biHeight = -size;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bits);
        void* data = nullptr;
        icon.hbmColor = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &data, nullptr, 0);
        if (!icon.hbmColor || !data) return nullptr;
        BYTE* row = static_cast<BYTE*>(data);
        const int stride = ((size * bits + 31) / 32) * 4;
        for (int y = 0; y < size; ++y, row += stride)
            for (int x = 0; x < size; ++x) {
                BYTE* p = row + x * (bits / 8);
                p[0] = static_cast<BYTE>(colour), p[1] = static_cast<BYTE>(colour >> 8),
                p[2] = static_cast<BYTE>(colour >> 16);
                if (bits == 32) p[3] = (x == 7 && y == 7) ? static_cast<BYTE>(alpha) : 0;
            }
        GdiFlush();
    }
    HCURSOR cursor = CreateIconIndirect(&icon);
    DeleteObject(icon.hbmMask);
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    return cursor;
}

// Whether a cursor draws nothing: colour images with alpha by their alpha;
// without any alpha (a 24-bit image, or 32 bits all 0) by the mask, as
// Windows draws them; monochrome ones by their two masks.
TEST(CursorInvisibility, ByAlphaOrByTheMasks) {
    struct Row {
        const char* what;
        int bits;
        uint32_t colour, alpha;
        bool maskAllOnes, xorPixel, invisible;
    } rows[] = {
        {"24 bits, black, a mask that shows a shape", 24, 0, 0, false, false, false},
        {"24 bits, black, a mask that keeps the screen", 24, 0, 0, true, false, true},
        {"24 bits, coloured over a mask that keeps the screen (inverts)", 24, 0x00FF00, 0, true, false, false},
        {"32 bits without alpha, black, a mask that shows a shape", 32, 0, 0, false, false, false},
        {"32 bits without alpha, black, a mask that keeps the screen", 32, 0, 0, true, false, true},
        {"32 bits, one pixel with alpha", 32, 0x0000FF, 0xFF, true, false, false},
        {"monochrome, AND 1 and XOR 0 everywhere", 0, 0, 0, true, false, true},
        {"monochrome, one XOR pixel", 0, 0, 0, true, true, false},
        {"monochrome, an AND shape", 0, 0, 0, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HCURSOR cursor = MakeCursor(row.bits, row.colour, row.alpha, row.maskAllOnes, row.xorPixel);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(IsCursorInvisible(cursor), row.invisible);
        DestroyCursor(cursor);
    }
}

TEST_F(CursorsTest, HidingReplacesEveryStandardCursorAndRestoringReloadsTheScheme) {
    ASSERT_NE(Owner(), nullptr);
    EXPECT_TRUE(HideSystemCursors(Owner()));
    EXPECT_EQ(g_SetIds, std::vector<DWORD>(std::begin(kHiddenCursorIds), std::end(kHiddenCursorIds)));
    EXPECT_EQ(g_SetIds.size(), 16u);
    EXPECT_EQ(g_CursorMirrorState, -1);
    EXPECT_TRUE(RestoreSystemCursors());
    EXPECT_EQ(g_Reloads, 1);
    EXPECT_EQ(g_CursorMirrorState, 0);

    // A failure leaves the state; only an invalid handle stops the hiding,
    // any other failure concerns its own cursor and the rest are hidden.
    struct Row {
        const char* name;
        DWORD error;
        size_t calls;
    };
    const Row rows[] = {{"an invalid handle stops at once", ERROR_INVALID_CURSOR_HANDLE, 3},
                        {"access denied goes on with the next cursor", ERROR_ACCESS_DENIED, 16},
                        {"any other failure likewise", ERROR_NOT_ENOUGH_MEMORY, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_SetIds.clear();
        g_FailAtCall = 3;
        g_FailError = r.error;
        EXPECT_FALSE(HideSystemCursors(Owner()));
        EXPECT_EQ(g_SetIds.size(), r.calls);
        EXPECT_EQ(g_CursorMirrorState, 0);
    }

    // Restoring while mirrored leaves the mirror state to the mirroring.
    g_CursorMirrorState = 2;
    EXPECT_TRUE(RestoreSystemCursors());
    EXPECT_EQ(g_CursorMirrorState, 2);
}

// ---- Hiding again against showing: the supervisor hides the cursors again
// on every pass while the program keeps them hidden; "show pointer" and the
// exit clear that and restore. Whatever the moment of the restore, no hide
// may land after it: the pointer would stay invisible, after the exit too.
namespace race {
SRWLOCK g_Lock = SRWLOCK_INIT;
std::string g_Calls;   // 'S' a cursor set, 'R' a reload, in order
BOOL Set(HCURSOR cursor, DWORD) {
    AcquireSRWLockExclusive(&g_Lock);
    g_Calls += 'S';
    ReleaseSRWLockExclusive(&g_Lock);
    DestroyCursor(cursor);
    SwitchToThread();   // the other thread may run between two cursors
    return TRUE;
}
BOOL Reload() {
    AcquireSRWLockExclusive(&g_Lock);
    g_Calls += 'R';
    ReleaseSRWLockExclusive(&g_Lock);
    return TRUE;
}
std::string Calls() {
    AcquireSRWLockExclusive(&g_Lock);
    std::string copy = g_Calls;
    ReleaseSRWLockExclusive(&g_Lock);
    return copy;
}
}  // namespace race

TEST_F(CursorsTest, NoHideLandsAfterTheRestoreThatEndsIt) {
    ASSERT_NE(Owner(), nullptr);
    g_CursorCalls = {race::Set, race::Reload, FakeConsoleSid};
    int late = 0;
    for (int round = 0; round < 300; ++round) {
        race::g_Calls.clear();
        g_SystemCursorsHidden = true;
        std::atomic<bool> stop{false};
        std::atomic<int> passes{0};
        HWND owner = Owner();
        std::thread supervisor([&] {
            while (!stop) {
                RehideSystemCursors(owner);
                ++passes;
            }
        });
        e2e::WaitUntil([] { return race::Calls().find('S') != std::string::npos; }, 10000, 0);
        // "Show pointer": the flag first, then the scheme.
        g_SystemCursorsHidden = false;
        RestoreSystemCursors();
        // Let a re-hide decided before the restore land, if one can.
        const int after = passes;
        e2e::WaitUntil([&] { return passes >= after + 3; }, 10000, 0);
        stop = true;
        supervisor.join();
        const std::string calls = race::Calls();
        const size_t reload = calls.rfind('R');
        ASSERT_NE(reload, std::string::npos);
        if (calls.find('S', reload) != std::string::npos) ++late;
    }
    EXPECT_EQ(late, 0) << "rounds of 300 with cursors hidden after the restore";
}

// The exit clears the flag and restores while the supervisor still runs: its
// pointer-state change may set the flag back (the state saved at its start),
// or it may have decided to hide just before. Neither may hide the cursors
// after the exit's restore.
TEST_F(CursorsTest, NothingHidesTheCursorsAfterTheExitRestoredThem) {
    ASSERT_NE(Owner(), nullptr);
    struct Row {
        const char* name;
        bool (*supervisor)(HWND owner);
    };
    const Row rows[] = {
        {"the pointer shows again: the flag goes back to the saved state, the next pass re-hides",
         [](HWND owner) {
             g_SystemCursorsHidden = true;
             return RehideSystemCursors(owner);
         }},
        {"an application hid the pointer: a hide decided before the exit's pause",
         [](HWND owner) {
             g_SystemCursorsHidden = true;
             return HideSystemCursors(owner);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BeginSystemCursorHiding();
        g_SystemCursorsHidden = true;
        ASSERT_TRUE(HideSystemCursors(Owner()));
        // The exit: the pause, the end of hiding, the flag, the restore.
        g_PauseFlags = PAUSE_BY_USER;
        EndSystemCursorHiding();
        g_SystemCursorsHidden = false;
        ASSERT_TRUE(RestoreSystemCursors());
        g_SetIds.clear();
        EXPECT_FALSE(r.supervisor(Owner()));
        EXPECT_TRUE(g_SetIds.empty()) << g_SetIds.size() << " cursors hidden after the exit's restore";
        EXPECT_EQ(g_CursorMirrorState, 0);
        // The next run inside the process hides them again.
        BeginSystemCursorHiding();
        g_PauseFlags = 0;
        EXPECT_TRUE(HideSystemCursors(Owner()));
        EXPECT_EQ(g_SetIds.size(), 16u);
        ASSERT_TRUE(RestoreSystemCursors());
    }
    g_PauseFlags = 0;
}

TEST_F(CursorsTest, SecureDesktopTrustsTheMirrorSidOnlyAsTheConsoleUsers) {
    g_InstanceMode = INSTANCE_ALONE;
    wcscpy_s(g_SettingsMirrorSid, L"S-1-5-21-1-2-3-1001");
    wchar_t key[260] = L"";
    HKEY root = nullptr;
    struct Case {
        const wchar_t* console;
        bool trusted;
    } cases[] = {{nullptr, false}, {L"S-1-5-21-1-2-3-1002", false}, {L"S-1-5-21-1-2-3-1001", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trusted);
        g_ConsoleSid = c.console;
        g_CursorMirrorState = -1;
        g_SetIds.clear();
        EXPECT_EQ(GetCursorsRegistryKey(key, &root), c.trusted);
        if (c.trusted) {
            EXPECT_STREQ(key, L"S-1-5-21-1-2-3-1001\\Control Panel\\Cursors");
            EXPECT_EQ(root, HKEY_USERS);
        } else {
            // Nothing of another user's scheme is read or set.
            EXPECT_FALSE(RestoreSystemCursors());
            EXPECT_TRUE(g_SetIds.empty());
            EXPECT_EQ(g_CursorMirrorState, -1);
        }
    }
    g_SettingsMirrorSid[0] = 0;
    g_ConsoleSid = L"S-1-5-21-1-2-3-1001";
    EXPECT_FALSE(GetCursorsRegistryKey(key, &root)) << "no SID in the mirror";
}

TEST_F(CursorsTest, DefaultLargeCursorFiles) {
    wchar_t out[260] = L"";
    EXPECT_EQ(GetDefaultCursorFile(nullptr, out), 22);
    EXPECT_EQ(GetDefaultCursorFile(L"", out), 22);
    EXPECT_EQ(GetDefaultCursorFile(L"NoSuchCursor", out), 2);
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    std::wstring folder = std::wstring(windows) + L"\\Cursors";
    CreateDirectoryW(folder.c_str(), nullptr);
    struct Case {
        const wchar_t* name;
        const wchar_t* file;
    } cases[] = {{L"AppStarting", L"wait_m.cur"}, {L"appstarting", L"wait_m.cur"}, {L"SizeNS", L"size4_m.cur"},
                 {L"Arrow", L"arrow_m.cur"},      {L"Help", L"help_m.cur"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        std::wstring path = folder + L"\\" + c.file;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        EXPECT_EQ(GetDefaultCursorFile(c.name, out), 0);
        EXPECT_EQ(_wcsicmp(out, path.c_str()), 0);
        DeleteFileW(path.c_str());
        EXPECT_EQ(GetDefaultCursorFile(c.name, out), 2);
    }
}

TEST_F(CursorsTest, EdgeStripsForAThirtyTwoPixelCursor) {
    struct Case {
        int toRight, toBottom, state, wanted;
    } cases[] = {
        {11, 100, 0, 1}, {12, 100, 0, 0}, {15, 100, 1, 1}, {16, 100, 1, 0}, {15, 100, 0, 0},
        {100, 11, 0, 2}, {100, 15, 2, 2}, {100, 16, 2, 0}, {5, 5, 0, 3},    {5, 20, 3, 1},
        {5, 14, 3, 3},   {20, 5, 3, 2},   {11, 100, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toRight << "," << c.toBottom << " from " << c.state);
        EXPECT_EQ(WantedMirrorState(c.toRight, c.toBottom, 32, 32, c.state), c.wanted);
    }
}

TEST_F(CursorsTest, MirroringFollowsThePointAndPausingTakesItOff) {
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int h = GetSystemMetrics(SM_CYCURSOR);
    const POINT corner = {g_ScreenWidth - 3, g_ScreenHeight - 3};
    EXPECT_TRUE(UpdateEdgeMirroredCursors(&corner));
    EXPECT_EQ(g_CursorMirrorState, 3);
    EXPECT_EQ(g_SetIds, (std::vector<DWORD>{32512, 32651, 32650}));
    g_SetIds.clear();
    EXPECT_FALSE(UpdateEdgeMirroredCursors(&corner)) << "unchanged: nothing is touched";
    EXPECT_TRUE(g_SetIds.empty());
    const POINT up = {corner.x, corner.y - h};
    EXPECT_TRUE(UpdateEdgeMirroredCursors(&up));
    EXPECT_EQ(g_CursorMirrorState, 1);
    EXPECT_EQ(g_SetIds.size(), 3u);

    g_SetIds.clear();
    g_PauseFlags = PAUSE_BY_USER;
    EXPECT_TRUE(UpdateEdgeMirroredCursors(nullptr));
    g_PauseFlags = 0;
    EXPECT_EQ(g_CursorMirrorState, 0);
    EXPECT_GE(g_Reloads, 1);

    // Hidden: the mirroring waits.
    g_CursorMirrorState = -1;
    EXPECT_FALSE(UpdateEdgeMirroredCursors(&corner));
    EXPECT_EQ(g_CursorMirrorState, -1);
}

// A drag's release reloads the user's scheme (the size-all pointer goes):
// cursors mirrored in memory come back unmirrored, so the state goes back to
// the user's and the next pass at the edge mirrors them again. Hidden for a
// calibration, nothing is reloaded: the pointer would show.
TEST_F(CursorsTest, ADragsReleaseKeepsTheCursorStateTrue) {
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    g_HeldMouseButtons = 0;
    const POINT edge = {g_ScreenWidth - 3, g_ScreenHeight / 2};
    ASSERT_TRUE(UpdateEdgeMirroredCursors(&edge));
    ASSERT_EQ(g_CursorMirrorState, 1);
    ReleaseMouseButtons(0, 0, false, false, false);
    g_SetIds.clear();
    EXPECT_TRUE(UpdateEdgeMirroredCursors(&edge)) << "mirrored again after the reload";
    EXPECT_EQ(g_SetIds.size(), 3u);
    EXPECT_EQ(g_CursorMirrorState, 1);

    g_CursorMirrorState = -1;   // hidden for a calibration, not by the user
    const int reloads = g_Reloads;
    ReleaseMouseButtons(0, 0, false, false, false);
    EXPECT_EQ(g_Reloads, reloads) << "no reload shows the hidden pointer";
    EXPECT_EQ(g_CursorMirrorState, -1);
}

TEST_F(CursorsTest, MirroredPixels) {
    // 2 x 4: rows a b / c d / e f / g h.
    const uint32_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int type;
        bool stacked;
        uint32_t out[8];
    } cases[] = {
        {1, false, {2, 1, 4, 3, 6, 5, 8, 7}},
        {2, false, {7, 8, 5, 6, 3, 4, 1, 2}},
        {3, false, {8, 7, 6, 5, 4, 3, 2, 1}},
        {4, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, true, {3, 4, 1, 2, 7, 8, 5, 6}},   // AND mask stays above the XOR mask
        {3, true, {4, 3, 2, 1, 8, 7, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.stacked ? " stacked" : ""));
        uint32_t out[8] = {};
        MirrorPixels(in, out, 2, 4, c.type, c.stacked);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.out[i]) << i;
    }
}

}  // namespace

namespace {

HANDLE g_RegenerationEntered = nullptr;
HANDLE g_RegenerationRelease = nullptr;
volatile LONG g_Regenerations = 0;

bool BlockingRegeneration() {
    // The first regeneration is the start's; the next one is the watcher's.
    if (InterlockedIncrement(&g_Regenerations) == 1) return true;
    SetEvent(g_RegenerationEntered);
    WaitForSingleObject(g_RegenerationRelease, 20000);
    return true;
}

wchar_t g_TestCursorFolder[MAX_PATH] = L"";
bool TestCursorFolder(wchar_t out[260]) {
    wcscpy_s(out, 260, g_TestCursorFolder);
    return true;
}

std::wstring MakeTempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return path;
}

TEST(CursorSchemeWatcher, RegenerationDecisions) {
    struct Case {
        RegenerationInputs in;
        bool regenerate;
    } cases[] = {
        {{false, false, false, false, false, false, false}, true},   // no type-1 copy yet
        {{true, true, false, true, false, true, false}, false},      // copy -> Ease of Access file, same time
        {{true, true, false, true, true, false, false}, true},       // Windows rewrote its files
        {{true, false, false, true, false, false, false}, true},     // plain -> Ease of Access file
        {{true, false, true, true, false, false, false}, false},
        {{true, false, true, true, false, false, true}, true},       // a new colour at the same size
        {{true, false, false, false, false, true, false}, true},     // size differs
        {{true, false, false, false, false, false, true}, true},     // rewritten at the same size
        {{true, false, false, false, false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        EXPECT_EQ(ShouldRegenerateCursorFiles(c.in), c.regenerate);
    }
    wchar_t out[260];
    EXPECT_TRUE(IsOwnEaseOfAccessCopy(L"C:\\x\\arrow_eoa_tq1.cur"));
    EXPECT_FALSE(IsOwnEaseOfAccessCopy(L"C:\\x\\arrow_eoa_tq5.cur"));
    EXPECT_TRUE(IsEaseOfAccessFile(L"C:\\x\\arrow_eoa.cur"));
    EXPECT_EQ(GetEaseOfAccessCursorPath(L"C:\\c\\arrow_tq1.cur", out), 0);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(_wcsicmp(out, (std::wstring(windows) + L"\\Cursors\\arrow.cur").c_str()), 0);
    EXPECT_EQ(GetEaseOfAccessCursorPath(L"C:\\c\\arrow_eoa_tq1.cur", out), 0);
    EXPECT_NE(wcsstr(out, L"\\Microsoft\\Windows\\Cursors\\arrow_eoa.cur"), nullptr);
    EXPECT_EQ(GetEaseOfAccessCursorPath(nullptr, out), 22);
}

// The user switches FLIP_POINTER off while the watcher regenerates: the
// switch stays off and the stop returns.
TEST(CursorSchemeWatcher, SwitchOffDuringRegenerationStaysOffAndTheStopReturns) {
    g_InstanceMode = INSTANCE_NORMAL;
    g_QuitFlag = 0;
    g_CursorMirrorState = 0;
    GetTempPathW(MAX_PATH, g_TestCursorFolder);
    g_TestCursorFolder[wcslen(g_TestCursorFolder) - 1] = 0;
    auto savedFolder = g_GetCursorFolder;
    auto savedRegenerate = g_RegenerateCursorFiles;
    g_GetCursorFolder = TestCursorFolder;
    g_RegenerateCursorFiles = BlockingRegeneration;
    g_RegenerationEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_RegenerationRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::wstring first = MakeTempFile(L"tq_watch_a.cur"), second = MakeTempFile(L"tq_watch_b.cur");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    wchar_t savedArrow[MAX_PATH] = L"";
    DWORD savedSize = sizeof(savedArrow) - sizeof(wchar_t);
    const bool hadArrow = RegGetValueW(key, nullptr, L"Arrow", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                       nullptr, savedArrow, &savedSize) == ERROR_SUCCESS;
    auto setArrow = [&](const std::wstring& value) {
        RegSetValueExW(key, L"Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    setArrow(first);

    g_FlipPointer = 1;
    StartCursorSchemeWatcher();
    // A change of the scheme: the type-1 copy of the old file is missing.
    bool entered = false;
    for (int attempt = 0; attempt < 50 && !entered; ++attempt) {
        setArrow(attempt % 2 ? first : second);
        entered = WaitForSingleObject(g_RegenerationEntered, 200) == WAIT_OBJECT_0;
    }
    EXPECT_TRUE(entered) << "no regeneration on a scheme change";
    if (entered) {
        EXPECT_TRUE(g_RegeneratingCursorFiles);
        EXPECT_EQ(g_FlipPointer, 1) << "the user's switch is not the watcher's to touch";
        const POINT corner = {g_ScreenLeft + g_ScreenWidth - 1, g_ScreenTop + g_ScreenHeight - 1};
        EXPECT_FALSE(UpdateEdgeMirroredCursors(&corner)) << "mirroring holds off while the copies are rewritten";
    }
    g_FlipPointer = 0;   // switched off meanwhile
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread stopper([&] {
        StopCursorSchemeWatcher();
        SetEvent(stopped);
    });
    SetEvent(g_RegenerationRelease);
    EXPECT_EQ(WaitForSingleObject(stopped, 10000), WAIT_OBJECT_0) << "the stop must return";
    stopper.join();
    EXPECT_EQ(g_FlipPointer, 0) << "the switch-off stays";
    EXPECT_FALSE(g_RegeneratingCursorFiles);

    if (hadArrow)
        setArrow(savedArrow);
    else
        RegDeleteValueW(key, L"Arrow");
    RegCloseKey(key);
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
    CloseHandle(stopped);
    CloseHandle(g_RegenerationEntered);
    CloseHandle(g_RegenerationRelease);
    g_GetCursorFolder = savedFolder;
    g_RegenerateCursorFiles = savedRegenerate;
}


HANDLE g_Regenerated = nullptr;   // auto-reset: one regeneration after the start's

// Closing a key signals the event of its notification, as Windows does when
// the notification is still pending (Wine 8 signals nothing).
SRWLOCK g_NotifiedLock = SRWLOCK_INIT;
std::vector<std::pair<HKEY, HANDLE>> g_Notified;
LSTATUS NotifyNoted(HKEY key, HANDLE event) {
    AcquireSRWLockExclusive(&g_NotifiedLock);
    g_Notified.emplace_back(key, event);
    ReleaseSRWLockExclusive(&g_NotifiedLock);
    return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, event, TRUE);
}
LSTATUS CloseSignalling(HKEY key) {
    AcquireSRWLockExclusive(&g_NotifiedLock);
    for (auto it = g_Notified.begin(); it != g_Notified.end();) {
        if (it->first == key) {
            SetEvent(it->second);
            it = g_Notified.erase(it);
        } else {
            ++it;
        }
    }
    ReleaseSRWLockExclusive(&g_NotifiedLock);
    return RegCloseKey(key);
}

bool CountingRegeneration() {
    if (InterlockedIncrement(&g_Regenerations) > 1) SetEvent(g_Regenerated);
    return true;
}

// The watcher wakes once per change of the scheme, again and again, and
// sleeps in between: a wake must not leave its notification events signalled
// (closing a key signals the event of its pending notification), or every
// later wait ends at once and the thread regenerates without end.
TEST(CursorSchemeWatcher, WakesOncePerChangeAndSleepsBetween) {
    g_InstanceMode = INSTANCE_NORMAL;
    g_QuitFlag = 0;
    g_CursorMirrorState = 0;
    GetTempPathW(MAX_PATH, g_TestCursorFolder);
    g_TestCursorFolder[wcslen(g_TestCursorFolder) - 1] = 0;
    auto savedFolder = g_GetCursorFolder;
    auto savedRegenerate = g_RegenerateCursorFiles;
    g_GetCursorFolder = TestCursorFolder;
    // It writes no copy, so that every change of the scheme regenerates.
    g_RegenerateCursorFiles = CountingRegeneration;
    g_Regenerations = 0;
    g_Regenerated = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const std::wstring first = MakeTempFile(L"tq_wake_a.cur"), second = MakeTempFile(L"tq_wake_b.cur");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    wchar_t savedArrow[MAX_PATH] = L"";
    DWORD savedSize = sizeof(savedArrow) - sizeof(wchar_t);
    const bool hadArrow = RegGetValueW(key, nullptr, L"Arrow", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                       nullptr, savedArrow, &savedSize) == ERROR_SUCCESS;
    auto setArrow = [&](const std::wstring& value) {
        RegSetValueExW(key, L"Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // Until the watcher has begun this many waits (its notifications armed).
    auto waitForWaits = [](LONG count) {
        for (int i = 0; i < 3000 && g_CursorWatcherWaits < count; ++i) Sleep(10);
        return g_CursorWatcherWaits >= count;
    };
    setArrow(first);
    g_CursorWatcherWaits = 0;
    const KeyWatchCalls savedCalls = g_KeyWatchCalls;
    g_KeyWatchCalls = {NotifyNoted, CloseSignalling};
    g_FlipPointer = 1;
    StartCursorSchemeWatcher();
    for (LONG wake = 1; wake <= 3; ++wake) {
        SCOPED_TRACE(wake);
        ASSERT_TRUE(waitForWaits(wake)) << "the watcher never waits";
        setArrow(wake % 2 ? second : first);
        ASSERT_EQ(WaitForSingleObject(g_Regenerated, 30000), WAIT_OBJECT_0) << "no wake on a change of the scheme";
        ASSERT_TRUE(waitForWaits(wake + 1)) << "the watcher does not wait again";
        // Nothing changes now: a thread whose wait ends at once passes again
        // within microseconds; one that sleeps never does.
        EXPECT_EQ(WaitForSingleObject(g_Regenerated, 1500), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the watcher woke without a change";
        EXPECT_EQ(g_CursorWatcherWaits, wake + 1);
    }
    g_FlipPointer = 0;
    StopCursorSchemeWatcher();
    g_KeyWatchCalls = savedCalls;

    if (hadArrow)
        setArrow(savedArrow);
    else
        RegDeleteValueW(key, L"Arrow");
    RegCloseKey(key);
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
    CloseHandle(g_Regenerated);
    g_GetCursorFolder = savedFolder;
    g_RegenerateCursorFiles = savedRegenerate;
}

bool SetWriteTime(const std::wstring& path, ULONGLONG time) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    const bool ok = SetFileTime(file, nullptr, nullptr, &written) != FALSE;
    CloseHandle(file);
    return ok;
}

// A new pointer colour in the Ease of Access settings rewrites the scheme's
// file in place, at the size it had, and writes the Accessibility key: the
// copies of that file are written anew.
TEST(CursorSchemeWatcher, RegeneratesWhenTheEaseOfAccessFileIsRewrittenAtItsSize) {
    g_InstanceMode = INSTANCE_NORMAL;
    g_QuitFlag = 0;
    g_CursorMirrorState = 0;
    GetTempPathW(MAX_PATH, g_TestCursorFolder);
    g_TestCursorFolder[wcslen(g_TestCursorFolder) - 1] = 0;
    auto savedFolder = g_GetCursorFolder;
    auto savedRegenerate = g_RegenerateCursorFiles;
    g_GetCursorFolder = TestCursorFolder;
    g_RegenerateCursorFiles = CountingRegeneration;
    g_Regenerations = 0;
    g_Regenerated = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring source = std::wstring(folder) + L"tq_colour_eoa.cur";
    wchar_t copy[260];
    ASSERT_EQ(GetMirroredCursorPath(source.c_str(), copy, 1), 0);
    // The copy written after the file, at its size.
    ULONGLONG now = 0;
    GetSystemTimeAsFileTime(reinterpret_cast<FILETIME*>(&now));
    const ULONGLONG minute = 60ull * 10000000;
    ASSERT_TRUE(smallcursor::Write(source) && smallcursor::Write(copy));
    ASSERT_TRUE(SetWriteTime(source, now - minute) && SetWriteTime(copy, now));
    HKEY key = nullptr, accessibility = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    DWORD created = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &accessibility, &created),
              ERROR_SUCCESS);
    const std::wstring savedArrow = ReadArrowValue();
    RegSetValueExW(key, L"Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(source.c_str()),
                   static_cast<DWORD>((source.size() + 1) * sizeof(wchar_t)));
    g_CursorWatcherWaits = 0;
    g_FlipPointer = 1;
    StartCursorSchemeWatcher();
    for (int i = 0; i < 3000 && g_CursorWatcherWaits < 1; ++i) Sleep(10);
    EXPECT_GE(g_CursorWatcherWaits, 1) << "the watcher never waits";

    EXPECT_TRUE(smallcursor::Write(source) && SetWriteTime(source, now + minute));
    const DWORD colour = 0x00FF00;
    RegSetValueExW(accessibility, L"TqTestCursorColor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&colour),
                   sizeof(colour));
    EXPECT_EQ(WaitForSingleObject(g_Regenerated, 20000), WAIT_OBJECT_0) << "the copies keep the old colour";

    g_FlipPointer = 0;
    StopCursorSchemeWatcher();
    RegDeleteValueW(accessibility, L"TqTestCursorColor");
    RegCloseKey(accessibility);
    if (created == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility");
    if (!savedArrow.empty())
        RegSetValueExW(key, L"Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(savedArrow.c_str()),
                       static_cast<DWORD>((savedArrow.size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"Arrow");
    RegCloseKey(key);
    DeleteFileW(source.c_str());
    DeleteFileW(copy);
    CloseHandle(g_Regenerated);
    g_GetCursorFolder = savedFolder;
    g_RegenerateCursorFiles = savedRegenerate;
}

std::wstring ReadArrowValue() {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

// With an Ease of Access scheme the scheme value points at the program's
// horizontal copy near the right edge and back at the user's file afterwards.
TEST_F(CursorsTest, EaseOfAccessSchemeReadsTheMirroredCopyNearTheRightEdge) {
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    GetTempPathW(MAX_PATH, g_TestCursorFolder);
    wcscat_s(g_TestCursorFolder, L"tq_eoa_cursors");
    CreateDirectoryW(g_TestCursorFolder, nullptr);
    auto savedFolder = g_GetCursorFolder;
    g_GetCursorFolder = TestCursorFolder;
    const std::wstring saved = ReadArrowValue();
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow", REG_EXPAND_SZ, source.c_str(),
                              static_cast<DWORD>((source.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);

    const POINT nearRight = {g_ScreenWidth - 5, g_ScreenHeight / 2};
    EXPECT_TRUE(UpdateEdgeMirroredCursors(&nearRight));
    EXPECT_EQ(g_CursorMirrorState, 1);
    const std::wstring copy = std::wstring(g_TestCursorFolder) + L"\\arrow_eoa_tq1.cur";
    EXPECT_EQ(_wcsicmp(ReadArrowValue().c_str(), copy.c_str()), 0) << "the scheme reads the type-1 copy";
    EXPECT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    // Help and AppStarting are no Ease of Access files: mirrored in memory.
    EXPECT_EQ(g_SetIds, (std::vector<DWORD>{32651, 32650}));
    // The Arrow's value is taken by a reload, which comes before the images
    // set in memory (it would replace them).
    EXPECT_EQ(g_Reloads, 1) << "the scheme's copy is never loaded";
    EXPECT_EQ(_wcsicmp(g_ArrowAtLastReload.c_str(), copy.c_str()), 0);
    EXPECT_EQ(g_SetsBeforeLastReload, 0u);

    const POINT middle = {g_ScreenWidth / 2, g_ScreenHeight / 2};
    EXPECT_TRUE(UpdateEdgeMirroredCursors(&middle));
    EXPECT_EQ(g_CursorMirrorState, 0);
    EXPECT_EQ(_wcsicmp(ReadArrowValue().c_str(), source.c_str()), 0) << "back at the user's file";
    EXPECT_GE(g_Reloads, 1);

    // Whatever takes the mirror off, the scheme ends at the user's file: a
    // copy left in the scheme shows a flipped arrow in mid-screen and stays
    // the user's scheme after the exit.
    ASSERT_NE(Owner(), nullptr);
    struct Row {
        const char* name;
        void (*then)(HWND owner, POINT centre, POINT edge);
    };
    const Row rows[] = {
        {"hidden and shown again, then the point leaves the edge",
         [](HWND owner, POINT centre, POINT) {
             HideSystemCursors(owner);
             RestoreSystemCursors();
             UpdateEdgeMirroredCursors(&centre);
         }},
        {"hidden and shown again, then a pause",
         [](HWND owner, POINT, POINT) {
             HideSystemCursors(owner);
             RestoreSystemCursors();
             g_PauseFlags = PAUSE_BY_USER;
             UpdateEdgeMirroredCursors(nullptr);
         }},
        {"the exit with the cursors hidden",
         [](HWND owner, POINT, POINT) {
             HideSystemCursors(owner);
             g_PauseFlags = PAUSE_BY_USER;
             RestoreSystemCursors();
         }},
        {"the exit while the copies are being written anew",
         [](HWND, POINT, POINT) {
             g_RegeneratingCursorFiles = true;
             g_PauseFlags = PAUSE_BY_USER;
             UpdateEdgeMirroredCursors(nullptr);
             g_RegeneratingCursorFiles = false;
         }},
        {"FLIP_POINTER switched off, the point still at the edge",
         [](HWND, POINT, POINT edge) {
             g_FlipPointer = 0;
             UpdateEdgeMirroredCursors(&edge);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_PauseFlags = 0;
        g_FlipPointer = 1;
        ASSERT_TRUE(UpdateEdgeMirroredCursors(&nearRight));
        ASSERT_EQ(_wcsicmp(ReadArrowValue().c_str(), copy.c_str()), 0);
        r.then(Owner(), middle, nearRight);
        EXPECT_EQ(_wcsicmp(ReadArrowValue().c_str(), source.c_str()), 0) << "back at the user's file";
        EXPECT_EQ(g_CursorMirrorState, 0);
        // The next row starts from the user's own scheme.
        g_PauseFlags = 0;
        g_FlipPointer = 1;
        UpdateEdgeMirroredCursors(&middle);
        SetCursorSchemeValue(L"Arrow", source.c_str());
        g_CursorMirrorState = 0;
    }
    g_PauseFlags = 0;

    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow");
    else
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow", REG_EXPAND_SZ, saved.c_str(),
                        static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
    for (int type = 1; type <= 4; ++type)
        DeleteFileW((std::wstring(g_TestCursorFolder) + L"\\arrow_eoa_tq" + std::to_wstring(type) + L".cur").c_str());
    RemoveDirectoryW(g_TestCursorFolder);
    DeleteFileW(source.c_str());
    g_GetCursorFolder = savedFolder;
}

// The session's end puts the user's files back in the scheme under the
// cursor lock: a mirroring pass under way when the session ends writes its
// copy first and is undone, not the other way round.
TEST_F(CursorsTest, TheSessionsEndWaitsForAMirroringPassUnderWay) {
    wchar_t local[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%LOCALAPPDATA%\\Microsoft\\Windows\\Cursors", local, MAX_PATH), 0u);
    SHCreateDirectoryExW(nullptr, local, nullptr);
    const std::wstring source = std::wstring(local) + L"\\arrow_eoa.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    GetTempPathW(MAX_PATH, g_TestCursorFolder);
    wcscat_s(g_TestCursorFolder, L"tq_eoa_session_end");
    CreateDirectoryW(g_TestCursorFolder, nullptr);
    auto savedFolder = g_GetCursorFolder;
    g_GetCursorFolder = TestCursorFolder;
    const std::wstring saved = ReadArrowValue();
    const std::wstring copy = std::wstring(g_TestCursorFolder) + L"\\arrow_eoa_tq1.cur";
    ASSERT_TRUE(smallcursor::Write(copy));
    ASSERT_TRUE(SetCursorSchemeValue(L"Arrow", copy.c_str()));

    std::atomic<bool> ended{false};
    std::thread sessionEnd;
    {
        SystemCursorScope pass;
        sessionEnd = std::thread([&] {
            PointSchemeBackAtEaseOfAccessFiles();
            ended = true;
        });
        // Bounded: with the lock kept the step cannot end before the pass does.
        e2e::WaitUntil([&] { return ended.load(); }, 500);
        // The pass names its copy again, as a pass at the right edge does.
        SetCursorSchemeValue(L"Arrow", copy.c_str());
    }
    sessionEnd.join();
    EXPECT_EQ(_wcsicmp(ReadArrowValue().c_str(), source.c_str()), 0) << "the user's file, not the copy";

    if (saved.empty())
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Cursors", L"Arrow");
    else
        SetCursorSchemeValue(L"Arrow", saved.c_str());
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(g_TestCursorFolder);
    DeleteFileW(source.c_str());
    g_GetCursorFolder = savedFolder;
}

// A cursor drawn only through its masks, mirrored horizontally: the white
// pixel at (2, 3) moves to (29, 3) and the rest stays transparent.
TEST_F(CursorsTest, MirrorMaskCursorMirrorsTheDrawing) {
    BYTE andPlane[128], xorPlane[128];
    memset(andPlane, 0xFF, sizeof(andPlane));
    memset(xorPlane, 0x00, sizeof(xorPlane));
    andPlane[3 * 4] = 0xDF;
    xorPlane[3 * 4] = 0x20;
    HCURSOR source = CreateCursor(GetModuleHandleW(nullptr), 1, 1, 32, 32, andPlane, xorPlane);
    ASSERT_NE(source, nullptr);
    HCURSOR made = MirrorMaskCursor(source, false, 30, 1, 32, 32, 1);
    ASSERT_NE(made, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(made, &info));
    EXPECT_EQ(info.hbmColor, nullptr);
    EXPECT_EQ(info.xHotspot, 30u);
    std::vector<uint32_t> pixels(32 * 64);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -64;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, info.hbmMask, 0, 64, pixels.data(), &bi, DIB_RGB_COLORS), 64);
    ReleaseDC(nullptr, screen);
    auto andAt = [&](int x, int y) { return (pixels[y * 32 + x] & 0xFFFFFF) != 0; };
    auto xorAt = [&](int x, int y) { return (pixels[(y + 32) * 32 + x] & 0xFFFFFF) != 0; };
    EXPECT_FALSE(andAt(29, 3));
    EXPECT_TRUE(xorAt(29, 3));
    EXPECT_TRUE(andAt(2, 3));
    EXPECT_FALSE(xorAt(2, 3));
    int shown = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) shown += xorAt(x, y) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    DeleteObject(info.hbmMask);
    DestroyCursor(made);
    DestroyCursor(source);
}


bool OwnToken(HANDLE* token) {
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token) != FALSE;
}

int CountCopies(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*_tq*.cur").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return n;
}

// A secure-desktop instance whose mirror names someone other than the console
// user writes no cursor file and no scheme value; the console user's own SID
// gets the copies in that user's folder.
TEST_F(CursorsTest, SecureDesktopWritesNothingForAMirrorSidNotTheConsoleUsers) {
    g_CursorCalls.consoleUserToken = OwnToken;
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring source = std::wstring(temp) + L"tq_secure_arrow.cur";
    ASSERT_TRUE(smallcursor::Write(source));
    wchar_t roaming[MAX_PATH];
    ASSERT_GT(ExpandEnvironmentStringsW(L"%APPDATA%\\Tavimo", roaming, MAX_PATH), 0u);
    const int before = CountCopies(roaming);

    g_InstanceMode = INSTANCE_ALONE;
    wcscpy_s(g_SettingsMirrorSid, L"S-1-5-21-1-2-3-1001");
    g_ConsoleSid = L"S-1-5-21-1-2-3-1002";
    wchar_t target[260] = L"";
    EXPECT_NE(GetMirroredCursorPath(source.c_str(), target, 1), 0) << "no folder of an unvouched user";
    const std::wstring elsewhere = std::wstring(temp) + L"tq_secure_arrow_tq1.cur";
    EXPECT_FALSE(WriteMirroredCursorFile(source.c_str(), elsewhere.c_str(), 1));
    EXPECT_EQ(GetFileAttributesW(elsewhere.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(CreateMirroredCursorFiles());
    EXPECT_FALSE(ApplyMirroredCursor(L"Arrow", 32512, 1));
    const POINT nearRight = {g_ScreenWidth - 5, g_ScreenHeight / 2};
    UpdateEdgeMirroredCursors(&nearRight);
    EXPECT_EQ(CountCopies(roaming), before);

    // The console user's own SID: the copy lands in that user's folder.
    g_ConsoleSid = L"S-1-5-21-1-2-3-1001";
    ASSERT_EQ(GetMirroredCursorPath(source.c_str(), target, 1), 0);
    EXPECT_EQ(_wcsnicmp(target, roaming, wcslen(roaming)), 0) << std::wstring(target).size();
    EXPECT_TRUE(WriteMirroredCursorFile(source.c_str(), target, 1));
    EXPECT_NE(GetFileAttributesW(target), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(target);
    DeleteFileW(source.c_str());
    g_SettingsMirrorSid[0] = 0;
}

// On the secure desktop the restore sets the user's own Arrow, Help and
// AppStarting files; after a hide, which replaced all sixteen cursors, the
// other thirteen come back through a reload before them.
TEST_F(CursorsTest, SecureDesktopRestoreAfterAHideBringsBackEveryCursor) {
    g_CursorCalls.consoleUserToken = OwnToken;
    const wchar_t sid[] = L"S-1-5-21-1-2-3-1001";
    const std::wstring userKey = std::wstring(sid) + L"\\Control Panel\\Cursors";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"tq_secure_restore.cur";
    ASSERT_TRUE(smallcursor::Write(file));
    for (const wchar_t* name : {L"Arrow", L"Help", L"AppStarting"})
        ASSERT_EQ(RegSetKeyValueW(HKEY_USERS, userKey.c_str(), name, REG_SZ, file.c_str(),
                                  static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    ASSERT_NE(Owner(), nullptr);
    g_InstanceMode = INSTANCE_ALONE;
    wcscpy_s(g_SettingsMirrorSid, sid);
    g_ConsoleSid = sid;
    struct Row {
        const char* name;
        bool hidden;
        int reloads;
    };
    const Row rows[] = {{"after a hide", true, 1}, {"after a mirroring", false, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_CursorMirrorState = 1;
        if (r.hidden) {
            ASSERT_TRUE(HideSystemCursors(Owner()));
        }
        g_SetIds.clear();
        g_Reloads = 0;
        EXPECT_TRUE(RestoreSystemCursors());
        EXPECT_EQ(g_Reloads, r.reloads);
        if (r.reloads) {
            EXPECT_EQ(g_SetsBeforeLastReload, 0u) << "the user's files come after the reload";
        }
        EXPECT_EQ(g_SetIds, (std::vector<DWORD>{32512, 32651, 32650}));
        if (r.hidden) {
            EXPECT_EQ(g_CursorMirrorState, 0);
        }
    }
    g_SettingsMirrorSid[0] = 0;
    RegDeleteTreeW(HKEY_USERS, sid);
    DeleteFileW(file.c_str());
}
}  // namespace
