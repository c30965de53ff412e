// The service's logic against a stand-in eye-gaze device and stand-in device
// nodes: the device records, forwarding by time stamp, requests and refusals,
// and the eye selection copied into the Tobii profile.
#include <gtest/gtest.h>
#include "service/service.h"
#include "shared/loop_pace.h"
#include "shared/shared_internal.h"
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One IOCTL as FakeSend recorded it. Stamp reads the first eight bytes, where a gaze record keeps
// its timestamp, and gives 0 when fewer were sent.
struct Sent {
    DWORD ioctl;
    std::vector<uint8_t> bytes;
    uint64_t Stamp() const {
        uint64_t stamp = 0;
        if (bytes.size() >= 8) memcpy(&stamp, bytes.data(), 8);
        return stamp;
    }
};

// Guards g_Sent and g_Calls, which the forwarding thread extends while the test reads them.
std::mutex g_Lock;
std::vector<Sent> g_Sent;
std::vector<std::wstring> g_Calls;
bool g_DeviceAbsent = false;
bool g_SendFails = false;

void Call(const std::wstring& what) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Calls.push_back(what);
}
// Returns a copy made under the lock, so a caller can walk the list while the forwarding thread
// goes on adding to g_Sent.
std::vector<Sent> SentSoFar() {
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Sent;
}
std::vector<std::wstring> CallsSoFar() {
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Calls;
}
// Stamps of the gaze records alone, in the order sent. The two IOCTLs that go out at opening are
// left out, so a test can compare the whole list.
std::vector<uint64_t> GazeStamps() {
    std::vector<uint64_t> stamps;
    for (const Sent& sent : SentSoFar())
        if (sent.ioctl == GAZE_SAMPLE_IOCTL) stamps.push_back(sent.Stamp());
    return stamps;
}

// Gives a real event handle, because FakeClose and some tests pass it to CloseHandle. The call is
// recorded even when the device is absent, so an attempt to open it still shows in g_Calls.
HANDLE FakeOpen() {
    Call(L"open");
    return g_DeviceAbsent ? INVALID_HANDLE_VALUE : CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
// Copies the bytes, so a later change to the caller's record does not alter what was recorded. A
// send that is told to fail is recorded too. Sends go into g_Sent only, which keeps the lists in
// g_Calls free of them.
bool FakeSend(HANDLE, DWORD ioctl, const void* input, DWORD bytes) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const auto* begin = static_cast<const uint8_t*>(input);
    g_Sent.push_back({ioctl, std::vector<uint8_t>(begin, begin + bytes)});
    return !g_SendFails;
}
void FakeClose(HANDLE device) {
    Call(L"close");
    CloseHandle(device);
}
void FakeMonitor(EyeGazeConfiguration* out) {
    *out = {};
    out->manufacturerId = 0x10AC;
    out->screenWidth = 527000;
    out->screenHeight = 296000;
}

// Offers one virtual eye-gaze node and one Tobii node, and stops as soon as the visitor returns
// false.
void FakeEnumerate(DeviceNodeVisitor visit, void* context) {
    const wchar_t* ids[] = {L"root\\EyeGazeIoctl", L"TOBII\\EYETRACKER_HID"};
    for (const wchar_t* id : ids) {
        DeviceNode node = {id, true, 0, nullptr};
        if (!visit(context, node)) return;
    }
}
// Records the node and the state asked for, for example "state root\EyeGazeIoctl 1", and changes
// no real device.
bool FakeApply(const DeviceNode& node, unsigned state) {
    Call(std::wstring(L"state ") + node.hardwareId + L" " + std::to_wstring(state));
    return true;
}

class ServiceLogic : public testing::Test {
protected:
    void SetUp() override {
        savedDevice_ = g_EyeGazeDeviceSeam;
        savedNodes_ = g_DeviceNodeSeam;
        g_EyeGazeDeviceSeam = {FakeOpen, FakeSend, FakeClose, FakeMonitor};
        // Reports administrator rights whatever account runs the tests, so that requests come
        // through to FakeApply.
        g_DeviceNodeSeam.isAdministrator = [] { return true; };
        g_DeviceNodeSeam.enumerateNodes = FakeEnumerate;
        g_DeviceNodeSeam.applyState = FakeApply;
        g_Sent.clear();
        g_Calls.clear();
        g_DeviceAbsent = false;
        g_SendFails = false;
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // With 0 as the number, GetTempFileNameW picks an unused name and creates the file, so
        // each test has a request file of its own; TearDown deletes it.
        GetTempFileNameW(folder, L"tqs", 0, iniPath_);
    }
    void TearDown() override {
        StopForwarding();
        g_EyeGazeDeviceSeam = savedDevice_;
        g_DeviceNodeSeam = savedNodes_;
        DeleteFileW(iniPath_);
    }
    // Writes the stamp last, so that a new stamp is never in the file beside the index and state
    // of an earlier request.
    void WriteRequest(const wchar_t* index, const wchar_t* state, const wchar_t* stamp) {
        WritePrivateProfileStringW(L"PARAMETERS", L"INDEX", index, iniPath_);
        WritePrivateProfileStringW(L"PARAMETERS", L"STATE", state, iniPath_);
        WritePrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", stamp, iniPath_);
    }
    // The call with null names flushes the cached profile file before the read. The default
    // "(missing)" tells a removed key from an emptied one; an empty stamp is the service's answer.
    std::wstring Stamp() {
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, iniPath_);
        wchar_t text[MAX_PATH];
        GetPrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"(missing)", text, MAX_PATH, iniPath_);
        return text;
    }
    EyeGazeDeviceSeam savedDevice_ = {};
    DeviceNodeSeam savedNodes_ = {};
    wchar_t iniPath_[MAX_PATH] = {};
};

TEST_F(ServiceLogic, CapabilitiesRecordBytes) {
    // After the first byte come 50000 (50 C3 00 00), 65000 and 90000 as little-endian 32-bit
    // values at offsets 1, 5 and 9. They are unaligned, so padding in the structure would break
    // the record.
    const uint8_t expected[21] = {1,    0x50, 0xC3, 0x00, 0x00, 0xE8, 0xFD, 0x00, 0x00, 0x90, 0x5F,
                                  0x01, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
    uint8_t bytes[21];
    memcpy(bytes, &kEyeGazeCapabilities, sizeof(bytes));
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes[i], expected[i]);
    }
}

TEST_F(ServiceLogic, OpeningTellsTheDeviceTrackerAndMonitor) {
    HANDLE device = OpenEyeGazeDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<Sent> sent = SentSoFar();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ioctl, TRACKER_CAPABILITIES_IOCTL);
    ASSERT_EQ(sent[0].bytes.size(), 21u);
    EXPECT_EQ(memcmp(sent[0].bytes.data(), &kEyeGazeCapabilities, 21), 0);
    EXPECT_EQ(sent[1].ioctl, MONITOR_CONFIGURATION_IOCTL);
    ASSERT_EQ(sent[1].bytes.size(), 18u);
    // FakeMonitor's values in little-endian order: 0x10AC at offset 0, 527000 = 0x00080A98 at
    // offset 10 and 296000 = 0x00048440 at offset 14.
    const uint8_t monitor[18] = {0xAC, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x98, 0x0A, 0x08, 0, 0x40, 0x84, 0x04, 0};
    EXPECT_EQ(memcmp(sent[1].bytes.data(), monitor, 18), 0);
    CloseHandle(device);

    // A failing IOCTL still leaves the device open; a missing device sends nothing.
    g_Sent.clear();
    g_SendFails = true;
    device = OpenEyeGazeDevice();
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    // The failure is reported to a direct caller, though OpenEyeGazeDevice just above kept the
    // handle despite it.
    EXPECT_FALSE(SendMonitorConfiguration(device));
    CloseHandle(device);
    g_Sent.clear();
    g_DeviceAbsent = true;
    EXPECT_EQ(OpenEyeGazeDevice(), INVALID_HANDLE_VALUE);
    // Without a device there is nothing to tell, which counts as success; the empty g_Sent below
    // shows that no IOCTL was tried.
    EXPECT_TRUE(SendMonitorConfiguration(INVALID_HANDLE_VALUE));
    EXPECT_TRUE(SentSoFar().empty());
}

TEST_F(ServiceLogic, InterfacePathIsTheFirstShortOne) {
    std::wstring longPath(256, L'x');
    // The lists are built with explicit lengths, since they hold embedded nulls that a plain
    // literal would end at. The length 28 covers both paths and the null after the second. A path
    // of 255 characters is accepted and one of 256 refused.
    struct Case {
        std::wstring list;
        bool ok;
        std::wstring path;
    } cases[] = {
        {std::wstring(L"\\\\?\\root#eyegaze\0\\\\?\\second\0\0", 28), true, L"\\\\?\\root#eyegaze"},
        {std::wstring(L"\0", 1), false, L""},
        {std::wstring(L"", 0), false, L""},
        {std::wstring(255, L'y') + std::wstring(L"\0\0", 2), true, std::wstring(255, L'y')},
        {longPath + std::wstring(L"\0\0", 2), false, L""},
        {std::wstring(L"abc", 3), false, L""},   // no terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.size());
        wchar_t out[kMaxInterfacePath] = L"";
        // The length goes along with the list, so "abc" without a terminator is refused instead of
        // being read past its end.
        EXPECT_EQ(PickInterfacePath(c.list.data(), c.list.size(), out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::wstring(out), c.path);
        }
    }
}

TEST_F(ServiceLogic, ANewStampIsSentOnceAndZeroNever) {
    // A record is sent when its stamp is not zero and differs from the last one sent. The 4 after
    // 6 goes out although it is smaller, and the zero between the two sixes does not make the
    // second 6 new.
    const uint64_t stamps[] = {0, 5, 5, 6, 0, 6, 4, 4, 0, 9};
    const bool sends[] = {false, true, false, true, false, false, true, false, false, true};
    ServiceGazeRecord record = {};
    uint64_t lastSent = 0;
    // Any value will do as the handle, since FakeSend ignores it.
    HANDLE device = reinterpret_cast<HANDLE>(1);
    for (size_t i = 0; i < sizeof(stamps) / sizeof(stamps[0]); ++i) {
        SCOPED_TRACE(i);
        record.timestamp = stamps[i];
        // Gives each record different contents, so the comparison with the last one sent below
        // also shows that its x is current.
        record.x = static_cast<int32_t>(i);
        EXPECT_EQ(ForwardNewRecord(&record, device, &lastSent), sends[i]);
    }
    std::vector<Sent> sent = SentSoFar();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(GazeStamps(), (std::vector<uint64_t>{5, 6, 4, 9}));
    for (const Sent& s : sent) EXPECT_EQ(s.bytes.size(), 64u);
    // The record goes out whole and unchanged.
    EXPECT_EQ(memcmp(sent.back().bytes.data(), &record, 64), 0);
    EXPECT_FALSE(ForwardNewRecord(nullptr, device, &lastSent));
}

TEST_F(ServiceLogic, RequestsStartAndStopForwardingAndRefusalsChangeNothing) {
    wchar_t lastStamp[MAX_PATH] = L"";
    WriteRequest(L"0", L"1", L"1000");
    EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_VALID);
    // The answer empties the stamp in the file and the remembered one alike, so the answered file
    // does not look like a new request at the next look.
    EXPECT_EQ(std::wstring(lastStamp), L"");
    EXPECT_EQ(Stamp(), L"");
    // The node is enabled before the device is opened.
    EXPECT_EQ(CallsSoFar(), (std::vector<std::wstring>{L"state root\\EyeGazeIoctl 1", L"open"}));
    ASSERT_TRUE(g_ForwardThread);

    // The program writes into the shared memory; each new stamp reaches the device once.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kServiceGazeMapName);
    ASSERT_TRUE(mapping);
    auto* view = static_cast<volatile ServiceGazeRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 64));
    ASSERT_TRUE(view);
    // Polls for about a second at most (200 rounds of 5 ms) and returns what was seen, so a failed
    // comparison prints the actual stamps.
    auto waitForStamps = [](const std::vector<uint64_t>& expected) {
        for (int i = 0; i < 200 && GazeStamps() != expected; ++i) Sleep(5);
        return GazeStamps();
    };
    // The stamp is written after the data because a changed stamp is what makes the thread send
    // the record; the volatile view keeps the compiler from swapping the two writes.
    view->x = 1;
    view->timestamp = 100;
    EXPECT_EQ(waitForStamps({100}), (std::vector<uint64_t>{100}));
    // Time for several more looks at the unchanged record, none of which may send it again.
    Sleep(30);
    EXPECT_EQ(GazeStamps(), (std::vector<uint64_t>{100}));

    // Refused: answered, nothing applied, forwarding goes on.
    const wchar_t* refused[][3] = {{L"7", L"1", L"1001"}, {L"0", L"3", L"1002"}, {L"x", L"1", L"1003"},
                                   {L"0", L"1", L"later"}};
    // Each row spoils one value: an index or state out of range, an index that is no number, a
    // stamp that is no number. The stamps are new each time, so the result is a refusal and not
    // REQUEST_NONE.
    for (auto& r : refused) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2]);
        WriteRequest(r[0], r[1], r[2]);
        EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_REFUSED);
        EXPECT_EQ(Stamp(), L"");
    }
    // Still only the node change and the opening from the first request.
    EXPECT_EQ(CallsSoFar().size(), 2u);
    view->timestamp = 101;
    EXPECT_EQ(waitForStamps({100, 101}), (std::vector<uint64_t>{100, 101}));

    // Disabling a Tobii node stops forwarding before the node changes.
    WriteRequest(L"1", L"2", L"1004");
    EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_VALID);
    EXPECT_EQ(CallsSoFar(),
              (std::vector<std::wstring>{L"state root\\EyeGazeIoctl 1", L"open", L"close",
                                         L"state TOBII\\EYETRACKER_HID 2"}));
    EXPECT_FALSE(g_ForwardThread);
    EXPECT_FALSE(g_GazeMapping);
    // The test's own view keeps the memory alive after the service has let go of it, so this write
    // is valid and simply finds no reader.
    view->timestamp = 102;
    Sleep(30);
    EXPECT_EQ(GazeStamps(), (std::vector<uint64_t>{100, 101}));

    // The same stamp again, without the answer in between, is no new request.
    WritePrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"1004", iniPath_);
    // Set by hand, since the answer left it empty: this is the state after a request that was seen
    // but whose stamp is still in the file.
    wcscpy_s(lastStamp, L"1004");
    EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_NONE);
    EXPECT_EQ(Stamp(), L"1004");
    EXPECT_EQ(CallsSoFar().size(), 4u);
    UnmapViewOfFile(const_cast<ServiceGazeRecord*>(view));
    CloseHandle(mapping);
}

// Between looks at the shared memory the forwarding waits a round of the
// millisecond pace the helper modules keep: a periodic high-resolution timer
// (a raised resolution may not shorten Sleep(1) in a process without a
// window, and the service has none).
HANDLE const kPaceTimer = reinterpret_cast<HANDLE>(0x5151);
// Raised by the forwarding thread and read by the test, hence volatile and changed with an
// interlocked call.
LONG volatile g_PaceWaits = 0;
// The handle returned is no real one, so the other timer calls must go through g_LoopPaceCalls as
// well.
HANDLE WINAPI PaceCreate(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD) {
    Call(L"create timer flags " + std::to_wstring(flags));
    return kPaceTimer;
}
BOOL WINAPI PaceSet(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE, LPVOID, BOOL) {
    Call(L"set " + std::wstring(timer == kPaceTimer ? L"timer" : L"?") + L" due " + std::to_wstring(due->QuadPart) +
         L" period " + std::to_wstring(period));
    return TRUE;
}
// Counts only rounds waited on the timer. They are not recorded with Call, because their number
// varies and the tests compare the whole call list. The Sleep keeps the loop from spinning.
DWORD WINAPI PaceWait(HANDLE handle, DWORD) {
    if (handle == kPaceTimer) InterlockedIncrement(&g_PaceWaits);
    Sleep(1);
    return WAIT_OBJECT_0;
}
BOOL WINAPI PaceClose(HANDLE handle) {
    Call(L"close " + std::wstring(handle == kPaceTimer ? L"timer" : L"?"));
    return TRUE;
}
UINT WINAPI PaceBegin(UINT) {
    Call(L"begin period");
    return 0;
}
UINT WINAPI PaceEnd(UINT) {
    Call(L"end period");
    return 0;
}
void WINAPI PaceSleep(DWORD ms) {
    Call(L"sleep");
    Sleep(ms);
}

TEST_F(ServiceLogic, ForwardingWaitsOnTheMillisecondPace) {
    const LoopPaceCalls real = g_LoopPaceCalls;
    g_LoopPaceCalls = {PaceCreate, PaceSet, PaceWait, PaceClose, PaceBegin, PaceEnd, PaceSleep};
    g_PaceWaits = 0;
    ASSERT_TRUE(StartForwarding());
    // Allows up to about ten seconds for three rounds, and goes on as soon as they are counted.
    for (int i = 0; i < 2000 && g_PaceWaits < 3; ++i) Sleep(5);
    StopForwarding();
    g_LoopPaceCalls = real;
    EXPECT_GE(g_PaceWaits, 3);
    // Flag 2 is CREATE_WAITABLE_TIMER_HIGH_RESOLUTION. The due time of -10000 is relative, in
    // units of 100 ns, so 1 ms, as is the period. The exact list also shows that neither a raised
    // timer resolution nor Sleep was used.
    EXPECT_EQ(CallsSoFar(), (std::vector<std::wstring>{L"open", L"create timer flags 2", L"set timer due -10000 period 1",
                                                       L"close timer", L"close"}));
}

// Without the device nothing can arrive before the next request: the thread
// waits for its stop without the millisecond pace (no timer is made, no
// round waited), and still ends when stopped.
TEST_F(ServiceLogic, WithoutTheDeviceTheThreadWaitsWithoutThePace) {
    const LoopPaceCalls real = g_LoopPaceCalls;
    g_LoopPaceCalls = {PaceCreate, PaceSet, PaceWait, PaceClose, PaceBegin, PaceEnd, PaceSleep};
    g_PaceWaits = 0;
    g_DeviceAbsent = true;
    ASSERT_TRUE(StartForwarding());
    ASSERT_TRUE(g_ForwardThread);
    HANDLE thread = nullptr;
    // StopForwarding gives up g_ForwardThread, so the test needs a handle of its own to see
    // afterwards whether the thread ended.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), g_ForwardThread, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the thread idles until stopped";
    StopForwarding();
    // A wait of 0 succeeds only if the thread has already ended when StopForwarding returns.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    g_LoopPaceCalls = real;
    EXPECT_EQ(g_PaceWaits, 0);
    // No "close" follows, since no handle was ever opened.
    EXPECT_EQ(CallsSoFar(), std::vector<std::wstring>{L"open"});
}

TEST_F(ServiceLogic, WithoutTheDeviceTheThreadIdlesAndNoMemoryIsShared) {
    g_DeviceAbsent = true;
    wchar_t lastStamp[MAX_PATH] = L"";
    WriteRequest(L"0", L"1", L"2000");
    // The missing device does not turn the request into a refusal: the node was changed and the
    // stamp is answered.
    EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_VALID);
    EXPECT_EQ(Stamp(), L"");
    EXPECT_TRUE(g_ForwardThread);
    EXPECT_FALSE(g_GazeMapping);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kServiceGazeMapName);
    EXPECT_FALSE(mapping);
    if (mapping) CloseHandle(mapping);
}

TEST_F(ServiceLogic, ASecondNameOfTheUsersOwnFileIsAnsweredThrough) {
    // A second hard link gives nobody more than the user had; refusing it
    // left every request unanswered.
    std::wstring link = std::wstring(iniPath_) + L".link";
    WriteRequest(L"1", L"2", L"3000");
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), iniPath_, nullptr));
    wchar_t lastStamp[MAX_PATH] = L"";
    EXPECT_EQ(HandleServiceRequest(link.c_str(), lastStamp), REQUEST_VALID);
    // Read through the first name: the answer must be written into the shared file itself, as a
    // new file put in place of the link would leave the stamp here untouched.
    EXPECT_EQ(Stamp(), L"");
    EXPECT_EQ(std::wstring(lastStamp), L"");
    size_t calls = CallsSoFar().size();
    // The stamp in the file and the remembered one are both empty now, so a second look does
    // nothing.
    EXPECT_EQ(HandleServiceRequest(link.c_str(), lastStamp), REQUEST_NONE);
    EXPECT_EQ(CallsSoFar().size(), calls);
    DeleteFileW(link.c_str());
}

TEST_F(ServiceLogic, TheAnswerKeepsEveryOtherLineAndANewerRequest) {
    WriteRequest(L"1", L"2", L"3100");
    WritePrivateProfileStringW(L"OTHER", L"KEY", L"kept", iniPath_);
    wchar_t lastStamp[MAX_PATH] = L"";
    EXPECT_EQ(HandleServiceRequest(iniPath_, lastStamp), REQUEST_VALID);
    EXPECT_EQ(Stamp(), L"");
    wchar_t text[MAX_PATH];
    GetPrivateProfileStringW(L"OTHER", L"KEY", L"", text, MAX_PATH, iniPath_);
    EXPECT_STREQ(text, L"kept");
    // Only the stamp is emptied; the index of the answered request stays in the file.
    GetPrivateProfileStringW(L"PARAMETERS", L"INDEX", L"", text, MAX_PATH, iniPath_);
    EXPECT_STREQ(text, L"1");
}

TEST(EyeSelection, TrackedEyesValues) {
    // Pairs of selection and TrackedEyes value: 0 to 2 map to themselves, 3 maps to 0, and
    // anything else gives -1, meaning no value to write.
    const int expected[][2] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, -1}, {7, -1}};
    for (auto& row : expected) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(TrackedEyesFor(row[0]), row[1]);
    }
}

// Returns 99 when the value is missing or cannot be read, which is none of the values a selection
// can write (0 to 2).
DWORD ReadTrackedEyes(const wchar_t* profileKey) {
    DWORD value = 99, bytes = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, profileKey, L"TrackedEyes", RRF_RT_REG_DWORD, nullptr, &value, &bytes))
        return 99;
    return value;
}

TEST(EyeSelection, CopiedIntoTheCurrentTobiiProfileWhenItChanges) {
    const wchar_t config[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";
    const wchar_t profileKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TqLogicTest";
    wchar_t folder[MAX_PATH], mirror[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"tqm", 0, mirror);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, profileKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Removes any current profile left in the registry, so that the first copy below has no place
    // to write to.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, config, L"CurrentUserProfile");

    int lastEye = -1;
    // No current profile: nothing written, yet the value counts as handled.
    WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", L"2", mirror);
    EXPECT_TRUE(CopyEyeSelection(mirror, &lastEye));
    EXPECT_EQ(lastEye, 2);
    EXPECT_EQ(ReadTrackedEyes(profileKey), 99u);
    // The 2 is remembered in lastEye, so it is not tried again even though it was never written.
    EXPECT_FALSE(CopyEyeSelection(mirror, &lastEye));

    RegSetKeyValueW(HKEY_LOCAL_MACHINE, config, L"CurrentUserProfile", REG_SZ, L"TqLogicTest",
                    sizeof(L"TqLogicTest"));
    // tried is the expected return value and tracked the registry value afterwards. The steps
    // build on each other: after "2", the values "7", "-1" and a removed key return false and
    // leave 2 in place, and "0" is then copied as a new selection.
    struct Step {
        const wchar_t* eyeToUse;   // null: key removed
        bool tried;
        DWORD tracked;
    } steps[] = {
        {L"1", true, 1}, {L"1", false, 1}, {L"3", true, 0}, {L"2", true, 2}, {L"7", false, 2},
        {L"-1", false, 2}, {nullptr, false, 2}, {L"0", true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.eyeToUse ? step.eyeToUse : L"(none)");
        // A null value deletes the key, which is how the step without a selection is made.
        WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", step.eyeToUse, mirror);
        EXPECT_EQ(CopyEyeSelection(mirror, &lastEye), step.tried);
        EXPECT_EQ(ReadTrackedEyes(profileKey), step.tracked);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
    DeleteFileW(mirror);
}

}  // namespace
