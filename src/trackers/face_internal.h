// Inside the face-app back-end: the receiver classes on oscpack, the packet
// readers and the seams that tests fill. Included by the back-end and its tests.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "osc/OscPacketListener.h"
#include "osc/OscReceivedElements.h"
#include "ip/UdpSocket.h"
#include "ip/TimerListener.h"
#include "ip/IpEndpointName.h"
#include "trackers/face.h"

// Parses the packets of one source kind and hands what they carry to the
// pointer engine. Lives on the stack of the thread that runs the receive loop.
class VMCPacketListener : public osc::OscPacketListener {
public:
    VMCPacketListener(int32_t sourceKind, uint64_t firstPacketTick);
    ~VMCPacketListener() override;
    void ProcessPacket(const char* data, int size, const IpEndpointName& sender) override;
    // Turns the blink fields into the eye flags.
    void UpdateBlinkState();

    int32_t kind;
    uint32_t senderAddress;
    uint64_t lastPacketTick;
    float blink;
    float leftBlink;
    float rightBlink;
    float mouthA;
    float mouthO;
    uint64_t lastTraPosTick;

protected:
    void ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName& sender) override;

private:
    void ProcessOpenSeeFace(const unsigned char* data, size_t size, const IpEndpointName& sender);
    void ProcessTextPacket(const char* data, size_t size, const IpEndpointName& sender);
    void ProcessLiveLink(const unsigned char* data, size_t size, const IpEndpointName& sender);
    uint64_t Accept(const IpEndpointName& sender);
    void ResetSmoothingIfActive();
};

// Ends the receive loop after silence (or at once in probe mode) and when the
// back-end is asked to stop.
class VMCTimerListener : public TimerListener {
public:
    VMCTimerListener(SocketReceiveMultiplexer* multiplexer, VMCPacketListener* packetListener, int periodMs,
                     bool probe, const std::atomic<uint8_t>* stopFlag);
    ~VMCTimerListener() override;
    void TimerExpired() override;

    SocketReceiveMultiplexer* multiplexer;
    VMCPacketListener* packetListener;
    int periodMs;
    bool probe;
    const std::atomic<uint8_t>* stopFlag;
};

// Thrown when the receive socket cannot be created or bound, with the system's code.
struct FaceSocketError {
    DWORD code;
};

// A bound UDP socket with its own receive multiplexer. The constructor throws
// FaceSocketError when the socket cannot be created or bound.
class VMCListeningReceiveSocket : public UdpSocket {
public:
    VMCListeningReceiveSocket(const IpEndpointName& endpoint, VMCPacketListener* listener, int periodMs, bool probe,
                              const std::atomic<uint8_t>* stopFlag = nullptr);
    ~VMCListeningReceiveSocket() override;
    VMCListeningReceiveSocket(const VMCListeningReceiveSocket&) = delete;
    VMCListeningReceiveSocket& operator=(const VMCListeningReceiveSocket&) = delete;
    void Run() { multiplexer_.Run(); }
    // From another thread: sets the break flag and signals the break event.
    void AsynchronousBreak() { multiplexer_.AsynchronousBreak(); }

private:
    SocketReceiveMultiplexer multiplexer_;
    VMCTimerListener timer_;
    VMCPacketListener* listener_;
};

// Hands one head pose to the pointer engine one or more times, so that it gets
// about 60 poses a second whatever the sender's rate.
void FeedHeadPose(VMCPacketListener* listener, bool valid, double yaw, double pitch, double roll,
                  uint64_t previousPacketTick, int assumedRate);

// True when an OSC packet (message or bundle) is whole: every string ends, every
// argument and bundle element lies inside it. The OSC library is only handed
// packets that pass, so that no malformed packet makes it read past the end.
bool IsWellFormedOscPacket(const char* data, size_t size);

// Reads a decimal number ("C" notation) at text; false when none is there or
// it is not finite.
bool ReadDecimal(const char* text, double* value);

// Receive port of a source kind.
int FaceReceivePort(int32_t kind);
// Where the receiver of a source kind listens: the address and its port.
IpEndpointName FaceReceiveEndpoint(int32_t kind);

// Announcement or request datagram of a source kind; its length, 0 when the
// kind sends none (or the local address is unknown), -1 when it does not fit.
int FormatFaceAnnouncement(int32_t kind, int port, uint32_t localAddress, char* out, size_t capacity,
                           uint16_t* destinationPort);

// Seams that tests fill. The head-pose sink stands for HeadAnglesToPointer,
// the datagram sender for sendto of the announcements, the reporter for the
// error box.
typedef void (*FaceHeadPoseSink)(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                                 double offsetX, double offsetY, bool feedGazeTrace);
typedef int (*FaceDatagramSender)(SOCKET socket, const char* data, int size, const sockaddr_in* to);
typedef void (*FaceErrorReporter)(DWORD code);
// The receiver thread's creation (CreateThread), which fails only when the
// system runs short of memory.
typedef HANDLE (*FaceThreadCreator)(LPTHREAD_START_ROUTINE entry, void* args, DWORD flags, DWORD* id);
extern FaceHeadPoseSink g_FaceHeadPoseSink;
extern FaceDatagramSender g_FaceDatagramSender;
extern FaceErrorReporter g_FaceErrorReporter;
extern FaceThreadCreator g_FaceThreadCreator;

// State of the running back-end, for the tests.
extern std::atomic<uint8_t> g_FaceReceiverStop;
bool IsFaceReceiverRunning();
