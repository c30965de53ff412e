// Head-pose sources for the end-to-end tests and benchmarks that steer the
// running program: a FreeTrack publisher ("FT_SharedMem", as opentrack writes
// it) and a face app sending VMC head packets over loopback UDP. Each writes
// from a thread of its own until destroyed; a new pose is stamped with the
// performance counter when it is first published.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class HeadSource {
public:
    virtual ~HeadSource() = default;
    // Publishes a new head yaw in degrees (pitch and roll 0); returns the
    // performance counter when the first frame that carries it went out.
    virtual LONGLONG SetYaw(double yaw) = 0;
};

// "FT_SharedMem" written every periodMs with a new frame counter.
class FreeTrackPublisher : public HeadSource {
public:
    explicit FreeTrackPublisher(DWORD periodMs = 5);
    ~FreeTrackPublisher() override;
    FreeTrackPublisher(const FreeTrackPublisher&) = delete;
    FreeTrackPublisher& operator=(const FreeTrackPublisher&) = delete;
    bool Ok() const { return view_ != nullptr; }
    LONGLONG SetYaw(double yaw) override;

private:
    void Run();
    HANDLE mapping_ = nullptr;
    unsigned char* view_ = nullptr;
    DWORD periodMs_;
    std::mutex lock_;
    float yaw_ = 0;               // radians
    uint64_t generation_ = 0;     // bumped by SetPose
    uint64_t written_ = 0;        // generation of the last frame
    LONGLONG writtenAt_ = 0;
    std::atomic<bool> running_{true};
    HANDLE published_ = nullptr;  // set when the pose of a new generation is out
    std::thread thread_;
};

// VMC "/VMC/Ext/Tra/Pos" head packets to 127.0.0.1:port every periodMs.
class VmcSender : public HeadSource {
public:
    VmcSender(uint16_t port, DWORD periodMs = 16);
    ~VmcSender() override;
    VmcSender(const VmcSender&) = delete;
    VmcSender& operator=(const VmcSender&) = delete;
    bool Ok() const { return socket_ != ~static_cast<uintptr_t>(0); }
    LONGLONG SetYaw(double yaw) override;

private:
    void Run();
    uintptr_t socket_ = ~static_cast<uintptr_t>(0);
    uint16_t port_;
    DWORD periodMs_;
    std::mutex lock_;
    std::vector<unsigned char> packet_;
    uint64_t generation_ = 0;
    uint64_t written_ = 0;
    LONGLONG writtenAt_ = 0;
    std::atomic<bool> running_{true};
    HANDLE published_ = nullptr;
    std::thread thread_;
};

// Creates "opentrack\opentrack.exe" under Program Files (x86) for the life of
// the object: the program looks for a FreeTrack source only when a publishing
// program is installed.
class OpentrackInstalled {
public:
    OpentrackInstalled();
    ~OpentrackInstalled();
    OpentrackInstalled(const OpentrackInstalled&) = delete;
    OpentrackInstalled& operator=(const OpentrackInstalled&) = delete;
    bool Ok() const { return ok_; }

private:
    std::wstring folder_, exe_;
    bool ok_ = false;
};

// Where a head yaw puts the pointer (pitch 0): 15 degrees reach the edge.
POINT HeadTarget(double yaw);

// Performance counter to milliseconds.
double CounterMs(LONGLONG ticks);

}  // namespace e2e
