// The face-app back-end end to end inside one process: a sender thread streams
// packets over loopback UDP (127.0.0.1 only) to the port the back-end listens
// on; the real start, receiver, re-sender and stop run, and the real pointer
// hand-over moves the pointer. Announcements are captured by the datagram seam
// instead of being broadcast.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "face_fixtures.h"
#include "support/e2e.h"
#include "support/udp_port.h"
#include <shellapi.h>
#include <shlobj.h>

using namespace face_fixtures;

namespace {

// A port of this run's own: another run of the suite may stream at the same time.
const uint16_t kPort = e2e::FreeUdpPort();
constexpr uint32_t kLoopback = 0x7F000001;

struct Captured {
    uint16_t port;
    uint32_t address;
    std::string payload;
};
std::mutex g_CaptureLock;
std::vector<Captured> g_Captured;
std::atomic<bool> g_FailSends{false};
int CaptureDatagram(SOCKET, const char* data, int size, const sockaddr_in* to) {
    std::lock_guard<std::mutex> lock(g_CaptureLock);
    g_Captured.push_back({ntohs(to->sin_port), ntohl(to->sin_addr.s_addr), std::string(data, static_cast<size_t>(size))});
    if (g_FailSends) {
        WSASetLastError(WSAENETUNREACH);
        return SOCKET_ERROR;
    }
    return size;
}

std::mutex g_ReportLock;
std::vector<DWORD> g_Reports;
void RecordReport(DWORD code) {
    std::lock_guard<std::mutex> lock(g_ReportLock);
    g_Reports.push_back(code);
}
std::vector<DWORD> Reports() {
    std::lock_guard<std::mutex> lock(g_ReportLock);
    return g_Reports;
}

// Streams packets to 127.0.0.1:port from a socket bound on the loopback
// address (optionally to a fixed port, as VTube Studio listens on 21412), and
// counts what comes back to it.
class LoopbackSender {
public:
    explicit LoopbackSender(uint16_t bindPort = 0) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kLoopback);
        local.sin_port = htons(bindPort);
        bound_ = socket_ != INVALID_SOCKET && bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        DWORD timeout = 50;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    }
    ~LoopbackSender() {
        Stop();
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;
    bool bound() const { return bound_; }

    void SetPackets(std::vector<Bytes> packets) {
        std::lock_guard<std::mutex> lock(lock_);
        packets_ = std::move(packets);
    }
    void SetSilent(bool silent) { silent_ = silent; }
    void Start(int intervalMs) {
        interval_ = intervalMs;
        running_ = true;
        sendThread_ = std::thread([this] { SendLoop(); });
        receiveThread_ = std::thread([this] { ReceiveLoop(); });
    }
    void Stop() {
        running_ = false;
        if (sendThread_.joinable()) sendThread_.join();
        if (receiveThread_.joinable()) receiveThread_.join();
    }
    int received() const { return received_; }
    std::string lastReceived() {
        std::lock_guard<std::mutex> lock(lock_);
        return last_;
    }

private:
    void SendLoop() {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kLoopback);
        to.sin_port = htons(kPort);
        size_t next = 0;
        while (running_) {
            if (!silent_) {
                Bytes packet;
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    if (!packets_.empty()) packet = packets_[next++ % packets_.size()];
                }
                if (!packet.empty())
                    sendto(socket_, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof(to));
            }
            if (interval_ > 0) Sleep(static_cast<DWORD>(interval_));
            else SwitchToThread();
        }
    }
    void ReceiveLoop() {
        char buffer[1024];
        while (running_) {
            int n = recv(socket_, buffer, sizeof(buffer), 0);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(lock_);
                last_.assign(buffer, static_cast<size_t>(n));
                ++received_;
            }
        }
    }

    SOCKET socket_ = INVALID_SOCKET;
    bool bound_ = false;
    std::mutex lock_;
    std::vector<Bytes> packets_;
    std::string last_;
    std::atomic<bool> running_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> received_{0};
    int interval_ = 20;
    std::thread sendThread_;
    std::thread receiveThread_;
};

template <typename F>
bool WaitFor(F condition, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

class FaceReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ASSERT_NE(0, kPort) << "no free UDP port";
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        swprintf(g_SettingsPath, MAX_PATH, L"%lstq_face_%lu_%llu.ini", folder, GetCurrentProcessId(),
                 static_cast<unsigned long long>(GetTickCount64()));
        SetKind(FACE_KIND_VMC_TRA);
        g_VmcPort = kPort;
        g_InputMethod = 0x2;
        g_PauseFlags = 0;
        g_QuitFlag = 0;
        g_TrackerKind = 2;
        g_TrackerLost = 1;
        g_FaceTrackingError = 0;
        g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        g_FaceDatagramSender = CaptureDatagram;
        g_FaceErrorReporter = RecordReport;
        g_FailSends = false;
        {
            std::lock_guard<std::mutex> lock(g_CaptureLock);
            g_Captured.clear();
        }
        std::lock_guard<std::mutex> lock(g_ReportLock);
        g_Reports.clear();
    }
    void TearDown() override {
        g_TrackerLost = 1;
        EXPECT_TRUE(StopFaceTracking(true));
        EXPECT_FALSE(IsFaceReceiverRunning());
        DeleteFileW(g_SettingsPath);
        g_SettingsPath[0] = 0;
    }
    static void SetKind(int32_t kind) {
        wchar_t value[16];
        swprintf(value, 16, L"%d", kind - FACE_KIND_BASE);
        WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", value, g_SettingsPath);
    }
    // The connect loop's part once a back-end has started.
    static int StartAsConnectLoop(int report) {
        int started = StartFaceTracking(true, report);
        if (started) g_TrackerLost = 0;
        return started;
    }
    static POINT Expected(double yaw, double pitch, double rangeX, double rangeY) {
        double w = g_ScreenWidth, h = g_ScreenHeight;
        return {static_cast<LONG>(std::lround(w / 2 - yaw * (w / 2) / rangeX)),
                static_cast<LONG>(std::lround(h / 2 - pitch * (h / 2) / rangeY))};
    }
    static bool PointerNear(POINT expected) {
        POINT now;
        return GetCursorPos(&now) && std::abs(now.x - expected.x) <= 2 && std::abs(now.y - expected.y) <= 2;
    }
};

TEST_F(FaceReceiver, VmcHeadBonesSteerThePointer) {
    LoopbackSender sender;
    ASSERT_TRUE(sender.bound());
    // More than half the screen height from every target below: the hand-over
    // jumps there instead of smoothing its way (which Wine's rounding of
    // absolute moves leaves a few pixels short).
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    sender.SetPackets({VmcHead(false, 7.5, 2.8125)});
    sender.Start(16);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    EXPECT_EQ(FACE_KIND_VMC_TRA, g_TrackerKind);
    EXPECT_TRUE(IsFaceReceiverRunning());
    POINT quarter = Expected(7.5, 2.8125, 15.0, 5.625);
    POINT at = {};
    EXPECT_TRUE(WaitFor([&] { return PointerNear(quarter); }, 15000))
        << "expected " << quarter.x << "," << quarter.y << " at " << (GetCursorPos(&at), at.x) << "," << at.y;
    sender.SetPackets({VmcHead(false, -7.5, -2.8125)});
    POINT threeQuarters = Expected(-7.5, -2.8125, 15.0, 5.625);
    EXPECT_TRUE(WaitFor([&] { return PointerNear(threeQuarters); }, 15000));
    // Head bones alone: a second after the last Tra/Pos they take over, with
    // half the ranges.
    sender.SetPackets({VmcHead(true, 3.75, -1.40625)});
    POINT bone = Expected(3.75, -1.40625, 7.5, 2.8125);
    EXPECT_TRUE(WaitFor([&] { return PointerNear(bone); }, 15000)) << "expected " << bone.x << "," << bone.y;
    EXPECT_EQ(FACE_KIND_VMC_BONE, g_TrackerKind);
    // The announcement went to the VMC discovery port, as a broadcast.
    std::lock_guard<std::mutex> lock(g_CaptureLock);
    ASSERT_FALSE(g_Captured.empty());
    EXPECT_EQ(39500, g_Captured[0].port);
    EXPECT_EQ(0xFFFFFFFFu, g_Captured[0].address);
    EXPECT_EQ("{\"servicePort\":" + std::to_string(kPort) + ",\"deviceName\":\"Tavimo\",\"version\":1}",
              g_Captured[0].payload);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FaceReceiver, MouthOpenFiresTheMouthTrigger) {
    g_InputMethod = 0x2 | 0x400;
    g_FacialActions[0].type = 3;
    LoopbackSender sender;
    sender.SetPackets({OscBundle({VmcBlend("A", 0.05f), VmcHead(false, 0, 0)})});
    sender.Start(16);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    EXPECT_TRUE(WaitFor([] { return g_MouthValue > -1; }, 15000));
    EXPECT_EQ(-1, GetMouthExpressionAction());
    sender.SetPackets({OscBundle({VmcBlend("A", 0.6f), VmcHead(false, 0, 0)})});
    EXPECT_TRUE(WaitFor([] { return GetMouthExpressionAction() == 3; }, 15000));
    g_FacialActions[0].type = -2;
}

TEST_F(FaceReceiver, SilenceReportsOnceThenReconnects) {
    LoopbackSender sender;
    sender.SetPackets({VmcHead(false, 1, 1)});
    sender.Start(20);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    sender.SetSilent(true);
    auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([] { return g_TrackerLost != 0; }, 13000));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silentSince).count();
    EXPECT_GE(seconds, 9.5);
    EXPECT_EQ(std::vector<DWORD>{kFaceErrorNoData}, Reports());
    EXPECT_EQ(0, g_TrackingValid);
    // The connect loop stops the back-end and probes again: no second box.
    EXPECT_TRUE(StopFaceTracking(true));
    EXPECT_EQ(0, StartFaceTracking(false, 1));
    EXPECT_EQ(1u, Reports().size());
    sender.SetSilent(false);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    EXPECT_EQ(0, g_FaceTrackingError);
    EXPECT_EQ(1u, Reports().size());
}

// A quit ends the active receiver's loop as the stop does: no "no face data"
// box during the exit, and no loss raised.
TEST_F(FaceReceiver, QuitEndsTheReceiverQuietly) {
    LoopbackSender sender;
    sender.SetPackets({VmcHead(false, 1, 1)});
    sender.Start(20);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    g_QuitFlag = 1;
    // The loop looks at the flag on its timer, at the latest after its 10 s
    // period: a report would come by then.
    EXPECT_FALSE(WaitFor([] { return !Reports().empty(); }, 12500));
    EXPECT_EQ(0, g_TrackerLost);
    g_QuitFlag = 0;
}

TEST_F(FaceReceiver, VTubeStudioGetsItsRequestAboutEverySecond) {
    SetKind(FACE_KIND_VTUBE_STUDIO);
    LoopbackSender phone(21412);
    ASSERT_TRUE(phone.bound());
    phone.SetPackets({Text(VTubeStudio(true, Shape("EyeBlinkLeft", "0") + "," + Shape("EyeBlinkRight", "0"),
                                       "\"x\":0,\"y\":0,\"z\":0"))});
    phone.Start(16);
    // Stamped before the start: no request can be sent earlier.
    const ULONGLONG beforeStart = GetTickCount64();
    ASSERT_EQ(1, StartAsConnectLoop(1));
    EXPECT_EQ(FACE_KIND_VTUBE_STUDIO, g_TrackerKind);
    // The requests go on: two more come (the time-out only ends a wait for
    // requests that stopped).
    const int before = phone.received();
    EXPECT_TRUE(WaitFor([&] { return phone.received() >= before + 2; }, 15000))
        << phone.received() - before << " requests";
    // And they do not flood: each waits a second after the one before, so
    // there are no more than the whole seconds since the start, plus one. A
    // loaded machine only delays a request or its receipt, which lowers the
    // count.
    const int requests = phone.received();
    const ULONGLONG since = GetTickCount64() - beforeStart;
    EXPECT_LE(requests, static_cast<int>(since / 1000) + 1) << requests << " requests in " << since << " ms";
    const std::string request =
        "{\"messageType\":\"iOSTrackingDataRequest\",\"time\":10,\"sentBy\":\"Tavimo\",\"ports\":[" +
        std::to_string(kPort) + "]}";
    EXPECT_EQ(request, phone.lastReceived());
    {
        std::lock_guard<std::mutex> lock(g_CaptureLock);
        ASSERT_FALSE(g_Captured.empty());
        EXPECT_EQ(21412, g_Captured[0].port);
        EXPECT_EQ(request, g_Captured[0].payload);
    }
    EXPECT_TRUE(StopFaceTracking(false));
    int afterStop = phone.received();
    Sleep(1500);
    EXPECT_EQ(afterStop, phone.received());
}

TEST_F(FaceReceiver, FailedAnnouncementDoesNotAbortTheStart) {
    g_FailSends = true;
    LoopbackSender sender;
    sender.SetPackets({VmcHead(true, 1, 1)});
    sender.Start(16);
    EXPECT_EQ(1, StartAsConnectLoop(1));
    EXPECT_TRUE(WaitFor([] { return g_TrackerKind == FACE_KIND_VMC_BONE; }, 15000))
        << "Bone/Pos alone switches to the half ranges";
    std::lock_guard<std::mutex> lock(g_CaptureLock);
    EXPECT_EQ(1u, g_Captured.size());
}

TEST_F(FaceReceiver, StopAndRestartUnderLoadNeverHang) {
    LoopbackSender sender;
    sender.SetPackets({VmcHead(false, 2, 1), VmcBlend("Blink", 0.1f)});
    sender.Start(0);
    std::mt19937 rng(8);
    double slowestStop = 0;
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(1, StartAsConnectLoop(1));
        int wait = i % 5 == 0 ? 0 : static_cast<int>(rng() % 60);   // 0: before the socket may exist
        if (wait) Sleep(static_cast<DWORD>(wait));
        auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(StopFaceTracking(false));
        slowestStop = std::max(slowestStop,
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        EXPECT_FALSE(IsFaceReceiverRunning());
        EXPECT_TRUE(StopFaceTracking(false));   // a second stop only finds the flag set
    }
    printf("slowest stop: %.3f s\n", slowestStop);
    EXPECT_LT(slowestStop, 1.5);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FaceReceiver, GarbageAtThePortWhileValidPacketsSteer) {
    std::mt19937 rng(3);
    std::vector<Bytes> packets;
    Bytes head = VmcHead(false, -3.75, 1.40625);
    for (int i = 0; i < 60; ++i) {
        Bytes garbage(rng() % 1500);
        for (auto& b : garbage) b = static_cast<unsigned char>(rng());
        if (i % 4 == 1 && garbage.size() >= 8) memcpy(garbage.data(), "#bundle", 8);   // broken bundles
        if (i % 4 == 2) {   // a head message cut short or with a blob reaching past its end
            garbage = head;
            garbage.resize(garbage.size() - 4 * (1 + rng() % 4));
        }
        if (i % 4 == 3) garbage = Text(std::string("/VMC\0\0\0\0,b\0\0\xff\xff\xff\xf0", 16));
        packets.push_back(garbage.empty() ? Bytes(3, 0) : garbage);
        packets.push_back(head);
    }
    LoopbackSender sender;
    sender.SetPackets(packets);
    sender.Start(2);
    SetCursorPos(5, 5);
    ASSERT_EQ(1, StartAsConnectLoop(1));
    POINT expected = Expected(-3.75, 1.40625, 15.0, 5.625);
    EXPECT_TRUE(WaitFor([&] { return PointerNear(expected); }, 15000));
    // The head turns while the garbage goes on: the pointer follows.
    // Far enough for the hand-over to jump rather than smooth its way there.
    Bytes turned = VmcHead(false, 11.25, -1.40625);
    for (Bytes& packet : packets)
        if (packet == head) packet = turned;
    sender.SetPackets(packets);
    POINT followed = Expected(11.25, -1.40625, 15.0, 5.625);
    POINT at = {};
    EXPECT_TRUE(WaitFor([&] { return PointerNear(followed); }, 15000))
        << "the head packets kept steering: " << followed.x << "," << followed.y << " at " << (GetCursorPos(&at), at.x)
        << "," << at.y;
    EXPECT_TRUE(IsFaceReceiverRunning());
    EXPECT_EQ(0, g_TrackerLost);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FaceReceiver, StopEndsTheFacetrackerItStarted) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wcscpy(wcsrchr(path, L'\\') + 1, L"tqtarget.exe");
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    HANDLE watch = nullptr;
    DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0);
    g_FaceTrackerProcess = process.hProcess;
    EXPECT_TRUE(StopFaceTracking(true));
    EXPECT_EQ(nullptr, g_FaceTrackerProcess);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch, 5000));
    CloseHandle(watch);
}

TEST_F(FaceReceiver, StartFailuresAreReportedOnce) {
    g_VmcPort = -1;
    EXPECT_EQ(0, StartFaceTracking(false, 1));
    EXPECT_EQ(0, StartFaceTracking(false, -1));
    EXPECT_EQ(static_cast<int32_t>(kFaceErrorBadPort), g_FaceTrackingError);
    EXPECT_EQ(std::vector<DWORD>{kFaceErrorBadPort}, Reports());
    g_VmcPort = 1023;
    g_FaceTrackingError = 0;
    EXPECT_EQ(0, StartFaceTracking(false, 0));
    EXPECT_EQ(1u, Reports().size()) << "report 0 shows nothing";
    // No sender: the probe gives up after about a second.
    g_VmcPort = kPort;
    g_FaceTrackingError = 0;
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, StartFaceTracking(false, 1));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    std::printf("the probe without a sender gave up after %.2f s\n", seconds);
    EXPECT_EQ((std::vector<DWORD>{kFaceErrorBadPort, kFaceErrorNoData}), Reports());
    EXPECT_EQ(2, g_TrackerKind) << "a failed start leaves the tracker kind";
    // OpenSeeFace without a facetracker: silent.
    SetKind(FACE_KIND_OPENSEEFACE);
    EXPECT_EQ(0, StartFaceTracking(true, 1));
    EXPECT_EQ(2u, Reports().size());
}

HANDLE NoThread(LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Data arrives but the receiver thread cannot be made: the start fails with
// the system's code and leaves the tracker as it found it.
TEST_F(FaceReceiver, AReceiverThatCannotBeMadeLeavesTheTrackerAsItWas) {
    LoopbackSender sender;
    ASSERT_TRUE(sender.bound());
    sender.SetPackets({VmcHead(false, 1, 1)});
    sender.Start(16);
    g_MoveMethod = 3;
    g_LeftEyeFound = 0;
    g_RightEyeFound = 0;
    g_EyeToUse = 7;   // no value a settings file could give
    const double centre[3] = {1.5, 2.5, 3.5};
    for (int i = 0; i < 3; ++i) g_HeadCalibrationCentre[i] = centre[i];
    const FaceThreadCreator creator = g_FaceThreadCreator;
    g_FaceThreadCreator = NoThread;
    EXPECT_EQ(0, StartFaceTracking(true, 1));
    g_FaceThreadCreator = creator;
    EXPECT_EQ(std::vector<DWORD>{ERROR_NOT_ENOUGH_MEMORY}, Reports());
    EXPECT_FALSE(IsFaceReceiverRunning());
    EXPECT_EQ(2, g_TrackerKind);
    EXPECT_EQ(3u, g_MoveMethod);
    EXPECT_EQ(0, g_LeftEyeFound);
    EXPECT_EQ(0, g_RightEyeFound);
    EXPECT_EQ(7, g_EyeToUse);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(centre[i], g_HeadCalibrationCentre[i]) << i;
    // Once the thread can be made, the same data starts it.
    ASSERT_EQ(1, StartAsConnectLoop(1));
    EXPECT_EQ(FACE_KIND_VMC_TRA, g_TrackerKind);
    EXPECT_NE(7, g_EyeToUse);
    g_EyeToUse = 0;
}

TEST_F(FaceReceiver, PortHeldByAnotherProgramIsReportedWithItsCode) {
    const int heldPort = e2e::FreeUdpPort();
    ASSERT_NE(0, heldPort);
    SOCKET holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    BOOL exclusive = TRUE;
    setsockopt(holder, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(heldPort));
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
    // What the system answers a second bind of that port (WSAEACCES on Windows).
    SOCKET second = ::socket(AF_INET, SOCK_DGRAM, 0);
    char one = 1;
    setsockopt(second, SOL_SOCKET, SO_REUSEADDR, &one, 1);
    ASSERT_NE(0, bind(second, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
    DWORD expected = static_cast<DWORD>(WSAGetLastError());
    closesocket(second);
    g_VmcPort = heldPort;
    EXPECT_EQ(0, StartFaceTracking(true, 1));
    EXPECT_EQ(0, StartFaceTracking(true, 1));
    std::vector<DWORD> reports = Reports();
    ASSERT_EQ(1u, reports.size()) << "the same failure is reported once";
    printf("bind failure reported as %lu\n", reports[0]);
    EXPECT_EQ(expected, reports[0]);
    EXPECT_EQ(static_cast<int32_t>(reports[0]), g_FaceTrackingError);
    closesocket(holder);
}

TEST_F(FaceReceiver, SupervisorFeedsBlinksBesideAHeadTrackerAndStopsWithIt) {
    SetKind(FACE_KIND_VTUBE_STUDIO);
    g_TrackerKind = 528;   // FreeTrack moves the pointer
    g_TrackerLost = 0;
    g_InputMethod = 0x1 | 0x400;
    LoopbackSender phone(21412);
    phone.SetPackets({Text(VTubeStudio(true, Shape("EyeBlinkLeft", "0.95") + "," + Shape("EyeBlinkRight", "0.1") +
                                                 "," + Shape("mouthFunnel", "0.05"),
                                       "\"x\":5,\"y\":5,\"z\":0"))});
    phone.Start(16);
    POINT before;
    GetCursorPos(&before);
    ASSERT_TRUE(StartFaceTrackingSupervisor());
    // The start marks both eyes found; the receiver's packets then close the left one.
    EXPECT_TRUE(WaitFor([] { return IsFaceReceiverRunning() && g_LeftEyeFound == 0 && g_MouthValue > 0.4f; }, 15000));
    EXPECT_EQ(528, g_TrackerKind);
    EXPECT_EQ(0, g_LeftEyeFound);
    EXPECT_EQ(1, g_RightEyeFound);
    POINT after;
    GetCursorPos(&after);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    // The receiver blocks in its socket while the phone keeps sending: the
    // stop's joins return only if the stop breaks that receive.
    {
        e2e::Watchdog watchdog("the stop did not end the receiver and the supervisor", 60000);
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(StopFaceTracking(true));
        watchdog.Done();
        printf("stopped after %.3f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_FALSE(IsFaceReceiverRunning());
    EXPECT_FALSE(IsFaceTrackingSupervisorRunning());
    EXPECT_EQ(1, g_TrackerLost);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FaceReceiver, SupervisorProbingWithoutAnAppShowsNothing) {
    g_TrackerKind = 528;
    g_TrackerLost = 0;
    g_InputMethod = 0x400;
    ASSERT_TRUE(StartFaceTrackingSupervisor());
    // About one probe a second: two of them fail (the time-out only ends a
    // wait for probes that stopped).
    EXPECT_TRUE(WaitFor(
        [] {
            std::lock_guard<std::mutex> lock(g_CaptureLock);
            return g_Captured.size() >= 2u;
        },
        15000))
        << "each probe announces itself again";
    EXPECT_TRUE(StopFaceTracking(true));
    EXPECT_FALSE(IsFaceTrackingSupervisorRunning());
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(static_cast<int32_t>(kFaceErrorNoData), g_FaceTrackingError);
    EXPECT_EQ(528, g_TrackerKind);
}

// The connect loop stops the side channel (and waits for it) before it
// starts another back-end: no pointer engine runs until the stop is done. A
// stop ends the supervisor at once, whether it probes or waits between two
// probes; neither waits out its second.
TEST_F(FaceReceiver, AStopEndsTheSideChannelAtOnceWhateverItIsDoing) {
    enum Moment { PROBING, BETWEEN_PROBES, LISTING_CAMERAS };
    const struct {
        const char* moment;
        Moment at;
    } rows[] = {{"while it probes", PROBING},
                {"while it waits between probes", BETWEEN_PROBES},
                {"while the facetracker lists its cameras, and never ends", LISTING_CAMERAS}};
    g_TrackerKind = 528;
    g_InputMethod = 0x400;
    const std::wstring probeSettings = g_SettingsPath;
    // The OpenSeeFace facetracker: its camera list hangs.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"tq_face_osf_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring binary = root + L"\\OpenSeeFace\\Binary";
    SHCreateDirectoryExW(nullptr, binary.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"facetracker_standin.exe").c_str(), (binary + L"\\facetracker.exe").c_str(),
                          FALSE));
    CloseHandle(CreateFileW((binary + L"\\facetracker_hang").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr));
    const std::wstring osfSettings = root + L"\\tq.ini";
    WritePrivateProfileStringW(L"SETTINGS", L"HT_MSG_TYPE", L"16", osfSettings.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"FACETRACKER_PATH", (binary + L"\\facetracker.exe").c_str(),
                               osfSettings.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"CAMERA", L"USB Cam", osfSettings.c_str());
    // Started as this process starts programs, not as the desktop user.
    g_ElevatedOverride = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moment);
        {
            std::lock_guard<std::mutex> lock(g_CaptureLock);
            g_Captured.clear();
        }
        wcscpy_s(g_SettingsPath, (row.at == LISTING_CAMERAS ? osfSettings : probeSettings).c_str());
        g_FaceTrackingError = 0;
        g_TrackerLost = 0;
        ASSERT_TRUE(StartFaceTrackingSupervisor());
        if (row.at == LISTING_CAMERAS) {
            ASSERT_TRUE(WaitFor([&] { return !e2e::ReadLines(binary + L"\\facetracker_list.log").empty(); }, 15000))
                << "the camera list runs";
        } else if (row.at == PROBING) {
            // Each probe announces itself first.
            ASSERT_TRUE(WaitFor(
                [] {
                    std::lock_guard<std::mutex> lock(g_CaptureLock);
                    return !g_Captured.empty();
                },
                15000));
        } else {
            // A probe that heard nothing says so, then the supervisor waits.
            ASSERT_TRUE(WaitFor([] { return g_FaceTrackingError == static_cast<int32_t>(kFaceErrorNoData); }, 15000));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(StopFaceTracking(true));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 0.5) << "the stop waited for the supervisor";
        EXPECT_FALSE(IsFaceTrackingSupervisorRunning());
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(WaitFor([] { return e2e::CountProcessesNamed(L"facetracker.exe") == 0; }, 10000))
        << "the camera list that hung was ended";
    e2e::KillAllNamed(L"facetracker.exe");
    g_ElevatedOverride = -1;
    wcscpy_s(g_SettingsPath, probeSettings.c_str());
    std::wstring from = root + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

// The side channel's start probes on its own thread while the secure desktop
// takes the input and stops the face channel from another: the stop holds for
// the start in flight, which hands over no receiver once the app sends, and
// tells of no silence either.
HANDLE g_AnnouncementSent = nullptr;
int SignalAnnouncement(SOCKET socket, const char* data, int size, const sockaddr_in* to) {
    CaptureDatagram(socket, data, size, to);
    SetEvent(g_AnnouncementSent);
    return size;
}

TEST_F(FaceReceiver, AStopWhileAStartProbesLeavesNothingReceiving) {
    g_TrackerKind = 528;   // FreeTrack moves the pointer, the face app gives the mouth
    g_TrackerLost = 0;
    g_InputMethod = 0x2 | 0x400;
    g_AnnouncementSent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, g_AnnouncementSent);
    g_FaceDatagramSender = SignalAnnouncement;
    std::atomic<int> started{-1};
    // Waiting for data: the probe goes on for seconds unless something ends it.
    std::thread start([&] { started = StartFaceTracking(true, 0); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_AnnouncementSent, 20000)) << "the start probes";
    EXPECT_FALSE(UpdateTrackersForInputDesktop(false));
    LoopbackSender sender;
    sender.SetPackets({OscBundle({VmcBlend("A", 0.6f), VmcHead(false, 0, 0)})});
    sender.Start(16);
    start.join();
    EXPECT_EQ(0, started.load()) << "the start gave up for the stop";
    EXPECT_FALSE(IsFaceReceiverRunning()) << "nothing receives while the secure desktop has the input";
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(0, g_FaceTrackingError);
    EXPECT_FALSE(UpdateTrackersForInputDesktop(true));
    EXPECT_EQ(0u, g_PauseFlags & 0x20u);
    g_FaceDatagramSender = CaptureDatagram;
    CloseHandle(g_AnnouncementSent);
    g_AnnouncementSent = nullptr;
}

// The facetracker sends to 127.0.0.1 (its command line says so): its
// receiver takes nothing sent to another address of this computer, as a
// host of the network would send it. The phone apps are on the network: the
// VMC receiver listens on every address. Packets to the other address
// (127.0.0.2 stands for it) and to 127.0.0.1 alternate from one socket.
struct CountingListener : VMCPacketListener {
    explicit CountingListener(int32_t kind) : VMCPacketListener(kind, 0) {}
    void ProcessPacket(const char* data, int size, const IpEndpointName&) override {
        if (size == 1 && data[0] == 'A') ++elsewhere;
        if (size == 1 && data[0] == 'B') ++loopback;
    }
    std::atomic<int> elsewhere{0};
    std::atomic<int> loopback{0};
};

TEST_F(FaceReceiver, TheFacetrackersReceiverTakesOnlyWhatIsSentToTheLoopbackAddress) {
    const struct {
        const char* source;
        int32_t kind;
        bool takesOtherAddresses;
    } rows[] = {{"OpenSeeFace", FACE_KIND_OPENSEEFACE, false}, {"VMC", FACE_KIND_VMC_TRA, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        CountingListener listener(row.kind);
        const IpEndpointName endpoint = FaceReceiveEndpoint(row.kind);
        VMCListeningReceiveSocket socket(endpoint, &listener, 250, true);
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            SOCKET out = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<u_short>(endpoint.port));
            while (sending) {
                to.sin_addr.s_addr = htonl(0x7F000002);
                sendto(out, "A", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                to.sin_addr.s_addr = htonl(kLoopback);
                sendto(out, "B", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                Sleep(5);
            }
            closesocket(out);
        });
        const ULONGLONG end = GetTickCount64() + 30000;
        while (listener.loopback < 20 && GetTickCount64() < end) socket.Run();
        sending = false;
        sender.join();
        ASSERT_GE(listener.loopback, 20) << "what is sent to 127.0.0.1 arrives";
        if (row.takesOtherAddresses)
            EXPECT_GT(listener.elsewhere, 0);
        else
            EXPECT_EQ(listener.elsewhere, 0) << "a packet to another address reached the facetracker's receiver";
    }
}

// ---- Settings and announcements, without the network.

TEST(FaceSettings, WriteAndReadTheMessageType) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    swprintf(g_SettingsPath, MAX_PATH, L"%lstq_face_settings_%lu.ini", folder, GetCurrentProcessId());
    DeleteFileW(g_SettingsPath);
    g_InstanceMode = INSTANCE_NORMAL;
    WriteFaceTrackingSettings(-1, 2048);
    EXPECT_EQ(-1, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"VMC_PORT", 5, g_SettingsPath)));
    EXPECT_EQ(0u, GetPrivateProfileIntW(L"SETTINGS", L"HT_MSG_TYPE", 5, g_SettingsPath));
    // The file is UTF-16 with its byte-order mark.
    HANDLE file = CreateFileW(g_SettingsPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    unsigned char bom[2] = {};
    DWORD read = 0;
    ReadFile(file, bom, 2, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(0xFF, bom[0]);
    EXPECT_EQ(0xFE, bom[1]);
    struct {
        int port, kind;
        int storedPort, storedType, readKind;
    } rows[] = {
        {39540, 2065, 39540, 17, 2065}, {1023, 2177, 39540, 129, 2177}, {49152, 2047, 39540, 129, 2177},
        {49151, 2081, 49151, 33, 2081}, {1024, 2113, 1024, 65, 2113},   {1024, 2050, 1024, 2, 2048},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port * 10000 + row.kind);
        WriteFaceTrackingSettings(row.port, row.kind);
        EXPECT_EQ(row.storedPort, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"VMC_PORT", 5, g_SettingsPath)));
        EXPECT_EQ(row.storedType, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"HT_MSG_TYPE", 5, g_SettingsPath)));
        EXPECT_EQ(row.readKind, ReadHeadTrackingMessageType());
    }
    // Outside a normal instance the port is never written.
    g_InstanceMode = INSTANCE_ALONE;
    WriteFaceTrackingSettings(2000, 2048);
    g_InstanceMode = INSTANCE_NORMAL;
    EXPECT_EQ(1024, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"VMC_PORT", 5, g_SettingsPath)));
    EXPECT_EQ(0, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"HT_MSG_TYPE", 5, g_SettingsPath)));
    // A file in 8-bit text is converted to UTF-16 before the write, as for
    // every other setting; what it held stays.
    DeleteFileW(g_SettingsPath);
    {
        HANDLE ansi = CreateFileW(g_SettingsPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, ansi);
        static const char kText[] = "[SETTINGS]\r\nMOVE_SPEED=3\r\nVMC_PORT=2000\r\n";
        DWORD written = 0;
        WriteFile(ansi, kText, sizeof(kText) - 1, &written, nullptr);
        CloseHandle(ansi);
    }
    WriteFaceTrackingSettings(-1, 2065);
    file = CreateFileW(g_SettingsPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    bom[0] = bom[1] = 0;
    ReadFile(file, bom, 2, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(0xFF, bom[0]);
    EXPECT_EQ(0xFE, bom[1]);
    EXPECT_EQ(3, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"MOVE_SPEED", 5, g_SettingsPath)));
    EXPECT_EQ(-1, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"VMC_PORT", 5, g_SettingsPath)));
    EXPECT_EQ(17, static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"HT_MSG_TYPE", 5, g_SettingsPath)));
    EXPECT_EQ(2065, ReadHeadTrackingMessageType());
    DeleteFileW(g_SettingsPath);
    g_SettingsPath[0] = 0;
}

TEST(FaceSettings, AnnouncementsOfEverySource) {
    struct {
        int32_t kind;
        uint32_t local;
        int port;
        std::string payload;
    } rows[] = {
        {FACE_KIND_VMC_TRA, 0, 39500, "{\"servicePort\":39539,\"deviceName\":\"Tavimo\",\"version\":1}"},
        {FACE_KIND_VMC_BONE, 0, 39500, "{\"servicePort\":39539,\"deviceName\":\"Tavimo\",\"version\":1}"},
        {FACE_KIND_OPENSEEFACE, 0, 0, ""},
        {FACE_KIND_VTUBE_STUDIO, 0, 21412,
         "{\"messageType\":\"iOSTrackingDataRequest\",\"time\":10,\"sentBy\":\"Tavimo\",\"ports\":[39539]}"},
        {FACE_KIND_IFACIALMOCAP, 0, 49983, "iFacialMocap_sahuasouryya9218sauhuiayeta91555dy3719"},
        {FACE_KIND_FACEMOTION3D, 0, 49993, "FACEMOTION3D_OtherStreaming"},
        {FACE_KIND_LIVE_LINK, 0, 0, ""},
        {FACE_KIND_LIVE_LINK, 0xC0A8010A, 8000,
         std::string("/AddLiveLinkAddress\0,si\0", 24) + "192.168.1.10" + std::string("\0\0\0\0\0\0\x9a\x73", 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        char out[256];
        uint16_t port = 0;
        int length = FormatFaceAnnouncement(row.kind, 39539, row.local, out, sizeof(out), &port);
        EXPECT_EQ(row.payload, std::string(out, static_cast<size_t>(length > 0 ? length : 0)));
        if (length > 0) {
            EXPECT_EQ(row.port, port);
        }
    }
    EXPECT_EQ(51u, std::string("iFacialMocap_sahuasouryya9218sauhuiayeta91555dy3719").size());
    // The Live Link message is an OSC message the receiver itself accepts as one.
    char out[256];
    uint16_t port;
    int length = FormatFaceAnnouncement(FACE_KIND_LIVE_LINK, 39539, 0x7F000001, out, sizeof(out), &port);
    EXPECT_TRUE(IsWellFormedOscPacket(out, static_cast<size_t>(length)));
}

}  // namespace
