// The face-app back-end behind the tracker contract: the announcements and
// requests each app expects, the start-up probe, the receiver, VTube Studio
// re-request and side-channel supervisor threads, and the stop that ends them.
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>

volatile int32_t g_FaceTrackingError = 0;
HANDLE g_FaceTrackerProcess = nullptr;
std::atomic<uint8_t> g_FaceReceiverStop{0};

namespace {

struct FaceThread {
    HANDLE handle;
    DWORD id;
};

FaceThread g_FaceReceiverThread = {};
FaceThread g_FaceResendThread = {};
FaceThread g_FaceTrackingSupervisorThread = {};

// The running receiver's socket. The lock keeps it alive while another thread
// breaks its loop or sends through it: the receiver clears the pointer under
// the lock before it destroys the socket.
VMCListeningReceiveSocket* g_FaceReceiverSocket = nullptr;
// The socket a start probes on, under the same lock: a stop breaks its loop
// at once rather than after its quarter of a second.
VMCListeningReceiveSocket* g_FaceProbeSocket = nullptr;
SRWLOCK g_FaceSocketLock = SRWLOCK_INIT;

// Starts and stops come from more than one thread: the side channel's
// supervisor starts and stops it while the secure-desktop handling stops it
// too. A stop counts itself before it takes the lock; a start that probed
// while a stop came hands over no receiver, for that stop meant it as well.
// The lock is never held while a start probes or while the supervisor is
// joined (the supervisor starts and stops under it itself).
SRWLOCK g_FaceStartStopLock = SRWLOCK_INIT;
volatile LONG g_FaceStopRequests = 0;

LONG FaceStopRequests() { return InterlockedCompareExchange(&g_FaceStopRequests, 0, 0); }

struct ReceiverArgs {
    uint64_t firstPacketTick;
    int32_t kind;
};
struct ResendArgs {
    uint32_t senderAddress;
    HANDLE receiverThread;   // our own duplicate: the stop closes the original
};

int SendDatagram(SOCKET socket, const char* data, int size, const sockaddr_in* to) {
    return sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(to), sizeof(*to));
}

void ShowFaceError(DWORD code) { ShowErrorMessage(nullptr, nullptr, code); }

DWORD CurrentErrorOr59() {
    DWORD code = GetLastError();
    return code ? code : kFaceErrorSocket;
}
DWORD ErrorOf(const FaceSocketError& error) { return error.code ? error.code : kFaceErrorSocket; }

void EnsureNetwork() {
    static volatile LONG started = 0;
    if (InterlockedCompareExchange(&started, 1, 0) == 0) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
}

// Ends the facetracker this back-end started; the start-stop lock is held.
void EndStartedFaceTrackerLocked() {
    if (g_FaceTrackerProcess && g_FaceTrackerProcess != INVALID_HANDLE_VALUE) {
        TerminateProcess(g_FaceTrackerProcess, 0);
        CloseHandle(g_FaceTrackerProcess);
    }
    g_FaceTrackerProcess = nullptr;
}

bool JoinFaceThread(FaceThread* thread) {
    if (!thread->handle) return true;
    if (thread->id == GetCurrentThreadId()) return false;
    bool joined = WaitForSingleObject(thread->handle, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(thread->handle);
    thread->handle = nullptr;
    thread->id = 0;
    return joined;
}

// The product name as the apps expect it in their JSON: plain ASCII.
void ProductNameAscii(char out[32]) {
    size_t i = 0;
    for (; kProductName[i] && i < 31; ++i) out[i] = static_cast<char>(kProductName[i] & 0x7F);
    out[i] = 0;
}

void ClearPublishedSocket(VMCListeningReceiveSocket* socket) {
    AcquireSRWLockExclusive(&g_FaceSocketLock);
    if (g_FaceReceiverSocket == socket) g_FaceReceiverSocket = nullptr;
    ReleaseSRWLockExclusive(&g_FaceSocketLock);
}

// The probe's socket, known to the stops while it lives (one probe at a time
// is known: another start's probe ends at its own pace).
class PublishedProbe {
public:
    explicit PublishedProbe(VMCListeningReceiveSocket* socket) : socket_(socket) {
        AcquireSRWLockExclusive(&g_FaceSocketLock);
        if (!g_FaceProbeSocket) g_FaceProbeSocket = socket;
        ReleaseSRWLockExclusive(&g_FaceSocketLock);
    }
    ~PublishedProbe() {
        AcquireSRWLockExclusive(&g_FaceSocketLock);
        if (g_FaceProbeSocket == socket_) g_FaceProbeSocket = nullptr;
        ReleaseSRWLockExclusive(&g_FaceSocketLock);
    }
    PublishedProbe(const PublishedProbe&) = delete;
    PublishedProbe& operator=(const PublishedProbe&) = delete;

private:
    VMCListeningReceiveSocket* socket_;
};

uint32_t LocalIPv4Address() {
    char name[256];
    if (gethostname(name, sizeof(name)) != 0) return 0;
    hostent* host = gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return 0;
    uint32_t address;
    memcpy(&address, host->h_addr_list[0], 4);
    return ntohl(address);
}

void SendFaceAnnouncement(int32_t kind) {
    uint32_t local = kind == FACE_KIND_LIVE_LINK ? LocalIPv4Address() : 0;
    char payload[256];
    uint16_t port = 0;
    int length = FormatFaceAnnouncement(kind, g_VmcPort, local, payload, sizeof(payload), &port);
    if (length <= 0) return;
    SOCKET sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock == INVALID_SOCKET) return;
    char one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, 1);
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, 1);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // An app that is not there, or a network that refuses broadcasts, must not
    // keep the probe from listening: the result is not looked at.
    g_FaceDatagramSender(sock, payload, length, &to);
    closesocket(sock);
}

DWORD WINAPI FaceTrackingReceiverThread(void* arg) {
    auto* args = static_cast<ReceiverArgs*>(arg);
    ReceiverArgs copy = *args;
    delete args;
    DWORD code = 0;
    try {
        VMCPacketListener listener(copy.kind, copy.firstPacketTick);
        g_MouthValue = kFaceValueUnknown;
        g_EyebrowValue = kFaceValueUnknown;
        VMCListeningReceiveSocket socket(FaceReceiveEndpoint(copy.kind), &listener, 10000, false,
                                         &g_FaceReceiverStop);
        bool run;
        AcquireSRWLockExclusive(&g_FaceSocketLock);
        // A stop that came before the socket existed finds nothing to break:
        // it is seen here instead.
        run = g_FaceReceiverStop.load() == 0;
        if (run) g_FaceReceiverSocket = &socket;
        ReleaseSRWLockExclusive(&g_FaceSocketLock);
        if (run) {
            try {
                socket.Run();
            } catch (const FaceSocketError& error) {
                code = ErrorOf(error);
            } catch (...) {
                code = CurrentErrorOr59();
            }
        }
        ClearPublishedSocket(&socket);
    } catch (const FaceSocketError& error) {
        code = ErrorOf(error);
    } catch (...) {
        code = CurrentErrorOr59();
    }
    // A quit ends the loop as the stop flag does: that is no silence of the
    // face app, and no box may hold the exit.
    if (g_FaceReceiverStop.load() || g_QuitFlag || g_FaceTrackingSupervisorThread.handle) return 0;
    // The active face tracker went silent or failed: hand control back.
    const bool eyeClose = SuspendEyeCloseClick();
    g_TrackingValid = 0;
    StopEyeControlIntegration();
    // Let go before the box, as every lost sequence does.
    ReleaseAllGazeHeldButtons();
    DWORD report = code ? code : kFaceErrorNoData;
    if (report != static_cast<DWORD>(g_FaceTrackingError)) {
        g_FaceTrackingError = static_cast<int32_t>(report);
        g_FaceErrorReporter(report);
    }
    RaiseTrackerLost();
    ResumeEyeCloseClick(eyeClose);
    return 0;
}

DWORD WINAPI RequestResendThread(void* arg) {
    auto* args = static_cast<ResendArgs*>(arg);
    ResendArgs copy = *args;
    delete args;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    char request[256];
    uint16_t port = 0;
    int length = FormatFaceAnnouncement(FACE_KIND_VTUBE_STUDIO, g_VmcPort, 0, request, sizeof(request), &port);
    while (length > 0 && !g_FaceReceiverStop.load()) {
        if (WaitForSingleObject(copy.receiverThread, 1000) != WAIT_TIMEOUT) break;
        AcquireSRWLockExclusive(&g_FaceSocketLock);
        if (g_FaceReceiverSocket) {
            try {
                g_FaceReceiverSocket->SendTo(IpEndpointName(copy.senderAddress, port), request,
                                             static_cast<size_t>(length));
            } catch (...) {
            }
        }
        ReleaseSRWLockExclusive(&g_FaceSocketLock);
    }
    CloseHandle(copy.receiverThread);
    return 0;
}

HANDLE CreateFaceThread(LPTHREAD_START_ROUTINE entry, void* args, DWORD flags, DWORD* id) {
    return CreateThread(nullptr, 0, entry, args, flags, id);
}

}  // namespace

FaceDatagramSender g_FaceDatagramSender = SendDatagram;
FaceErrorReporter g_FaceErrorReporter = ShowFaceError;
FaceThreadCreator g_FaceThreadCreator = CreateFaceThread;

// ---- Receiver classes.

VMCTimerListener::VMCTimerListener(SocketReceiveMultiplexer* receiveMultiplexer, VMCPacketListener* listener,
                                   int period, bool probeMode, const std::atomic<uint8_t>* stop)
    : multiplexer(receiveMultiplexer), packetListener(listener), periodMs(period), probe(probeMode), stopFlag(stop) {}

VMCTimerListener::~VMCTimerListener() = default;

void VMCTimerListener::TimerExpired() {
    if (probe || (stopFlag && stopFlag->load()) || g_QuitFlag) {
        multiplexer->Break();
        return;
    }
    if (GetTickCount64() - packetListener->lastPacketTick >= static_cast<uint64_t>(periodMs)) multiplexer->Break();
}

namespace {
// The system's code for a socket that could not be created or bound. The
// library's exception carries only a text, and the error value of the thread
// does not survive the unwinding, so the same socket and bind are tried once
// more here to learn the code.
DWORD ProbeSocketError(const IpEndpointName& endpoint) {
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET) return static_cast<DWORD>(WSAGetLastError());
    char one = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, 1);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    if (endpoint.address != IpEndpointName::ANY_ADDRESS)
        local.sin_addr.s_addr = htonl(static_cast<u_long>(endpoint.address));
    local.sin_port = htons(static_cast<u_short>(endpoint.port));
    DWORD code = bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0
                     ? 0
                     : static_cast<DWORD>(WSAGetLastError());
    closesocket(probe);
    return code;
}
}  // namespace

VMCListeningReceiveSocket::VMCListeningReceiveSocket(const IpEndpointName& endpoint, VMCPacketListener* listener,
                                                     int periodMs, bool probe, const std::atomic<uint8_t>* stopFlag)
try : multiplexer_(), timer_(&multiplexer_, listener, periodMs, probe, stopFlag), listener_(listener) {
    SetAllowReuse(true);
    Bind(endpoint);
    multiplexer_.AttachSocketListener(this, listener_);
    multiplexer_.AttachPeriodicTimerListener(periodMs < 1000 ? periodMs : 1000, &timer_);
} catch (const std::exception&) {
    DWORD code = ProbeSocketError(endpoint);
    throw FaceSocketError{code ? code : kFaceErrorSocket};
}

VMCListeningReceiveSocket::~VMCListeningReceiveSocket() {
    multiplexer_.DetachSocketListener(this, listener_);
    multiplexer_.DetachPeriodicTimerListener(&timer_);
}

// ---- Ports, announcements, settings.

int FaceReceivePort(int32_t kind) {
    if (kind == FACE_KIND_OPENSEEFACE) return 11573;
    if (kind == FACE_KIND_IFACIALMOCAP || kind == FACE_KIND_FACEMOTION3D) return 49983;
    return g_VmcPort;
}

IpEndpointName FaceReceiveEndpoint(int32_t kind) {
    // The facetracker runs here and sends to 127.0.0.1 (its command line
    // says so): a host of the network must not reach the receiver that moves
    // the pointer and fires the face triggers. The phone apps send from the
    // network.
    if (kind == FACE_KIND_OPENSEEFACE) return IpEndpointName(127, 0, 0, 1, FaceReceivePort(kind));
    return IpEndpointName(IpEndpointName::ANY_ADDRESS, FaceReceivePort(kind));
}

int FormatFaceAnnouncement(int32_t kind, int port, uint32_t localAddress, char* out, size_t capacity,
                           uint16_t* destinationPort) {
    if (!out || capacity == 0) return -1;
    char product[32];
    ProductNameAscii(product);
    int length;
    switch (kind) {
    case FACE_KIND_OPENSEEFACE:
        return 0;
    case FACE_KIND_VTUBE_STUDIO:
        *destinationPort = 21412;
        length = snprintf(out, capacity,
                          "{\"messageType\":\"iOSTrackingDataRequest\",\"time\":10,\"sentBy\":\"%s\",\"ports\":[%d]}",
                          product, port);
        break;
    case FACE_KIND_IFACIALMOCAP:
        *destinationPort = 49983;
        length = snprintf(out, capacity, "%s", "iFacialMocap_sahuasouryya9218sauhuiayeta91555dy3719");
        break;
    case FACE_KIND_FACEMOTION3D:
        *destinationPort = 49993;
        length = snprintf(out, capacity, "%s", "FACEMOTION3D_OtherStreaming");
        break;
    case FACE_KIND_LIVE_LINK: {
        if (localAddress == 0) return 0;
        *destinationPort = 8000;
        char address[16];
        snprintf(address, sizeof(address), "%u.%u.%u.%u", localAddress >> 24, (localAddress >> 16) & 0xFF,
                 (localAddress >> 8) & 0xFF, localAddress & 0xFF);
        static const char kAddress[] = "/AddLiveLinkAddress";   // 19 characters: 20 bytes padded
        size_t addressLength = strlen(address);
        size_t stringBytes = (addressLength + 4) & ~static_cast<size_t>(3);
        size_t total = 20 + 4 + stringBytes + 4;
        if (total > capacity) return -1;
        memset(out, 0, total);
        memcpy(out, kAddress, sizeof(kAddress) - 1);
        memcpy(out + 20, ",si", 3);
        memcpy(out + 24, address, addressLength);
        uint32_t value = static_cast<uint32_t>(port);
        unsigned char* p = reinterpret_cast<unsigned char*>(out + 24 + stringBytes);
        p[0] = static_cast<unsigned char>(value >> 24);
        p[1] = static_cast<unsigned char>(value >> 16);
        p[2] = static_cast<unsigned char>(value >> 8);
        p[3] = static_cast<unsigned char>(value);
        return static_cast<int>(total);
    }
    default:
        *destinationPort = 39500;
        length = snprintf(out, capacity, "{\"servicePort\":%d,\"deviceName\":\"%s\",\"version\":1}", port, product);
        break;
    }
    if (length < 0 || static_cast<size_t>(length) >= capacity) return -1;
    return length;
}

int32_t ReadHeadTrackingMessageType() {
    wchar_t path[MAX_PATH] = L"";
    const bool mirror = g_InstanceMode != INSTANCE_NORMAL;
    if (!GetSettingsFilePath(mirror, mirror ? 0 : -1, false, path)) return FACE_KIND_BASE;
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"HT_MSG_TYPE", 0, path));
    switch (value) {
    case 0: case 1: case 16: case 17: case 33: case 65: case 129: return FACE_KIND_BASE + value;
    default: return FACE_KIND_BASE;
    }
}

void WriteFaceTrackingSettings(int port, int kind) {
    // Each file prepared as every settings writer prepares it (UTF-16 with
    // its byte-order mark, its folder made).
    wchar_t files[2][MAX_PATH] = {};
    if (!GetSettingsFilePath(false, -1, true, files[0])) files[0][0] = 0;
    if (!GetSettingsFilePath(true, 0, true, files[1])) files[1][0] = 0;
    bool writePort = (port == -1 || (port >= 1024 && port <= 49151)) && g_InstanceMode == INSTANCE_NORMAL;
    bool writeKind = kind >= FACE_KIND_BASE;
    wchar_t value[520];
    for (auto& file : files) {
        if (!file[0]) continue;
        if (writePort) {
            swprintf(value, 520, L"%d", port);
            WriteIniValueIfChanged(L"SETTINGS", L"VMC_PORT", value, file);
        }
        if (writeKind) {
            swprintf(value, 520, L"%d", kind - FACE_KIND_BASE);
            WriteIniValueIfChanged(L"SETTINGS", L"HT_MSG_TYPE", value, file);
        }
    }
}

int GetMouthExpressionAction() {
    float mouth = g_MouthValue;
    if ((g_InputMethod & 0x400) && mouth >= 0.2f) return g_FacialActions[0].type;
    if ((g_InputMethod & 0x800) && mouth < 0.1f && mouth != kFaceValueUnknown) return g_FacialActions[0].type;
    return -1;
}

// ---- Start and stop.

bool IsFaceReceiverRunning() { return g_FaceReceiverThread.handle != nullptr; }
bool IsFaceTrackingSupervisorRunning() { return g_FaceTrackingSupervisorThread.handle != nullptr; }

namespace {
// A socket that could not be created, bound or run during the start.
int FailFaceStart(DWORD code, int report) {
    if (code != static_cast<DWORD>(g_FaceTrackingError)) {
        if (report != 0) g_FaceErrorReporter(code);
        g_FaceTrackingError = static_cast<int32_t>(code);
    }
    StopFaceTracking(false);
    return 0;
}
}  // namespace

int StartFaceTracking(bool waitForData, int report) {
    if (g_VmcPort < 1024 || g_VmcPort > 49151) {
        if (report != 0 && g_FaceTrackingError != static_cast<int32_t>(kFaceErrorBadPort))
            g_FaceErrorReporter(kFaceErrorBadPort);
        g_FaceTrackingError = static_cast<int32_t>(kFaceErrorBadPort);
        return 0;
    }
    const LONG stopsBefore = FaceStopRequests();
    auto stopped = [stopsBefore] { return FaceStopRequests() != stopsBefore; };
    EnsureNetwork();
    int32_t kind = ReadHeadTrackingMessageType();
    uint64_t firstPacketTick = 0;
    uint32_t senderAddress = 0;
    try {
        SendFaceAnnouncement(kind);
        // A stop while the facetracker lists its cameras (up to twice ten
        // seconds) ends that wait too.
        const FaceStartStops stops = {&g_FaceStopRequests, stopsBefore};
        if (kind == FACE_KIND_OPENSEEFACE && StartFaceTrackerProcess(&stops) == 0) return 0;
        VMCPacketListener probe(kind, 0);
        VMCListeningReceiveSocket socket(FaceReceiveEndpoint(kind), &probe, 250, true);
        PublishedProbe published(&socket);
        g_MouthValue = kFaceValueUnknown;
        g_EyebrowValue = kFaceValueUnknown;
        for (int i = 0; i < 4 && !probe.lastPacketTick && !stopped(); ++i) socket.Run();
        if (!probe.lastPacketTick && (waitForData || kind == FACE_KIND_OPENSEEFACE)) {
            for (int i = 0; i < 40 && !probe.lastPacketTick && !stopped(); ++i) {
                if (g_QuitFlag) {
                    StopFaceTracking(false);
                    return 0;
                }
                socket.Run();
            }
        }
        firstPacketTick = probe.lastPacketTick;
        senderAddress = probe.senderAddress;
    } catch (const FaceSocketError& error) {
        return FailFaceStart(ErrorOf(error), report);
    } catch (...) {
        return FailFaceStart(CurrentErrorOr59(), report);
    }
    if (!firstPacketTick) {
        // A probe cut short by a stop found no silence to tell of.
        if (g_FaceTrackingError == 0 && !stopped()) {
            if (report == 1) g_FaceErrorReporter(kFaceErrorNoData);
            g_FaceTrackingError = static_cast<int32_t>(kFaceErrorNoData);
        }
        StopFaceTracking(false);
        return 0;
    }
    AcquireSRWLockExclusive(&g_FaceStartStopLock);
    if (stopped()) {
        // Stopped while it probed (the secure desktop took the input, or the
        // back-end is being stopped): nothing may go on receiving, nor the
        // facetracker this start launched go on running.
        EndStartedFaceTrackerLocked();
        ReleaseSRWLockExclusive(&g_FaceStartStopLock);
        return 0;
    }
    g_FaceReceiverStop.store(0);
    // Made suspended: a start whose receiver cannot be made must leave the
    // tracker as it was, so the kind and what goes with it are set only once
    // the thread exists, and before it runs on them.
    auto* receiverArgs = new (std::nothrow) ReceiverArgs{firstPacketTick, kind};
    if (receiverArgs) {
        g_FaceReceiverThread.handle = g_FaceThreadCreator(FaceTrackingReceiverThread, receiverArgs, CREATE_SUSPENDED,
                                                          &g_FaceReceiverThread.id);
        if (!g_FaceReceiverThread.handle) delete receiverArgs;
    }
    if (!g_FaceReceiverThread.handle) {
        DWORD code = CurrentErrorOr59();
        if (report != 0 && code != static_cast<DWORD>(g_FaceTrackingError)) g_FaceErrorReporter(code);
        g_FaceTrackingError = static_cast<int32_t>(code);
        g_FaceReceiverStop.store(1);
        ReleaseSRWLockExclusive(&g_FaceStartStopLock);
        return 0;
    }
    if (!g_FaceTrackingSupervisorThread.handle) {
        g_TrackerKind = kind;
        g_MoveMethod &= ~3u;
        g_LeftEyeFound = 1;
        g_RightEyeFound = 1;
        g_EyeToUse = ReadEyeToUse();
        LoadHeadCalibration();
    } else if (g_TrackerKind & 0x200) {
        g_LeftEyeFound = 1;
        g_RightEyeFound = 1;
        g_EyeToUse = ReadEyeToUse();
    }
    ResumeThread(g_FaceReceiverThread.handle);
    if (kind == FACE_KIND_VTUBE_STUDIO) {
        HANDLE receiver = nullptr;
        DuplicateHandle(GetCurrentProcess(), g_FaceReceiverThread.handle, GetCurrentProcess(), &receiver, SYNCHRONIZE,
                        FALSE, 0);
        auto* resendArgs = receiver ? new (std::nothrow) ResendArgs{senderAddress, receiver} : nullptr;
        if (resendArgs) {
            g_FaceResendThread.handle =
                CreateThread(nullptr, 0, RequestResendThread, resendArgs, 0, &g_FaceResendThread.id);
            if (!g_FaceResendThread.handle) delete resendArgs;
        }
        if (!g_FaceResendThread.handle && receiver) CloseHandle(receiver);
    }
    ReleaseSRWLockExclusive(&g_FaceStartStopLock);
    g_FaceTrackingError = 0;
    return 1;
}

bool StopFaceTracking(bool withSupervisor) {
    bool joined = true;
    if (withSupervisor && g_FaceTrackingSupervisorThread.handle && !g_QuitFlag && !g_TrackerLost) RaiseTrackerLost();
    InterlockedIncrement(&g_FaceStopRequests);
    // A start's probe sees the stop once its loop returns.
    AcquireSRWLockExclusive(&g_FaceSocketLock);
    if (g_FaceProbeSocket) g_FaceProbeSocket->AsynchronousBreak();
    ReleaseSRWLockExclusive(&g_FaceSocketLock);
    AcquireSRWLockExclusive(&g_FaceStartStopLock);
    if (g_FaceReceiverStop.exchange(1) == 0) {
        if (g_FaceReceiverThread.handle) {
            AcquireSRWLockExclusive(&g_FaceSocketLock);
            if (g_FaceReceiverSocket) {
                g_FaceReceiverSocket->AsynchronousBreak();
                g_FaceReceiverSocket = nullptr;
            }
            ReleaseSRWLockExclusive(&g_FaceSocketLock);
            joined = JoinFaceThread(&g_FaceReceiverThread) && joined;
        }
        joined = JoinFaceThread(&g_FaceResendThread) && joined;
    }
    ReleaseSRWLockExclusive(&g_FaceStartStopLock);
    if (withSupervisor) joined = JoinFaceThread(&g_FaceTrackingSupervisorThread) && joined;
    AcquireSRWLockExclusive(&g_FaceStartStopLock);
    EndStartedFaceTrackerLocked();
    ReleaseSRWLockExclusive(&g_FaceStartStopLock);
    return joined;
}

// ---- The side channel.

DWORD WINAPI FaceTrackingSupervisorThread(void* arg) {
    delete static_cast<uint8_t*>(arg);
    try {
        while (!g_QuitFlag && !g_TrackerLost) {
            // Each wait ends with the side channel too: the connect loop
            // stops it, and waits for this thread, before another back-end
            // may start.
            if (g_PauseFlags != 0) {
                const DWORD naps[] = {100, 100, 50};
                for (DWORD nap : naps) {
                    if (g_QuitFlag || g_TrackerLost) break;
                    Sleep(nap);
                }
                continue;
            }
            StartFaceTracking(false, 0);
            HANDLE receiver = nullptr;
            // Under the lock: a stop from another thread may be closing that handle.
            AcquireSRWLockExclusive(&g_FaceStartStopLock);
            if (g_FaceReceiverThread.handle)
                DuplicateHandle(GetCurrentProcess(), g_FaceReceiverThread.handle, GetCurrentProcess(), &receiver,
                                SYNCHRONIZE, FALSE, 0);
            ReleaseSRWLockExclusive(&g_FaceStartStopLock);
            if (receiver) {
                // Also ends when the back-end is to stop, so that a stop that
                // joins this thread never waits on a receiver that still gets
                // packets.
                while (WaitForSingleObject(receiver, 100) == WAIT_TIMEOUT && !g_QuitFlag && !g_TrackerLost) {
                }
                CloseHandle(receiver);
            } else {
                for (int i = 0; i < 10 && !g_QuitFlag && !g_TrackerLost; ++i) Sleep(100);
            }
            StopFaceTracking(false);
        }
    } catch (...) {
    }
    return 0;
}

bool StartFaceTrackingSupervisor() {
    if (g_FaceTrackingSupervisorThread.handle) return true;
    auto* block = new (std::nothrow) uint8_t(0);
    if (!block) return false;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, FaceTrackingSupervisorThread, block, CREATE_SUSPENDED, &id);
    if (!thread) {
        delete block;
        return false;
    }
    // Published before it runs: its own starts must see it as the side channel.
    g_FaceTrackingSupervisorThread.handle = thread;
    g_FaceTrackingSupervisorThread.id = id;
    ResumeThread(thread);
    return true;
}
