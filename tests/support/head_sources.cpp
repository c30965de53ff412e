/*
 * Feeds head poses to another program from threads of this process, through shared memory or
 * through UDP. Each source's Run loop keeps resending the current pose; SetYaw stores a new one
 * under the lock, raises the generation and blocks until the loop has sent that generation, then
 * returns the stamp the loop took. The rest plants a placeholder program file and converts yaws
 * and counter ticks.
 */
#include <winsock2.h>   // before windows.h
#include "support/head_sources.h"
#include "trackers/face_fixtures.h"
#include <shlobj.h>
#include <cmath>
#include <cstring>

namespace e2e {

namespace {

LONGLONG Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Waits until the writer thread has sent the given generation; its stamp.
LONGLONG WaitPublished(std::mutex& lock, HANDLE published, const uint64_t& written, uint64_t generation,
                       const LONGLONG& writtenAt) {
    // At most 500 waits of 10 ms, about 5 s, then 0 for not sent. The event only cuts a wait
    // short; the generation decides, so a signal left over from an earlier pose cannot be taken
    // for this one.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (written >= generation) return writtenAt;
        }
        WaitForSingleObject(published, 10);
    }
    return 0;
}

}  // namespace

double CounterMs(LONGLONG ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return ticks * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Positive yaw goes left. On a screen of 1920 by 1080, yaw 0 gives 960,540, 7.5 gives 480,540 and
// 15 gives 0,540; larger yaws land off the screen.
POINT HeadTarget(double yaw) {
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    return POINT{static_cast<LONG>(std::lround(w / 2 - yaw * (w / 2) / 15.0)), static_cast<LONG>(std::lround(h / 2))};
}

FreeTrackPublisher::FreeTrackPublisher(DWORD periodMs) : periodMs_(periodMs) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 108, L"FT_SharedMem");
    if (mapping_) view_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 108));
    published_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Started last, as Run uses the view and the event. Without a view there is no thread, and
    // SetYaw returns 0 after its full wait.
    if (view_) thread_ = std::thread([this] { Run(); });
}

FreeTrackPublisher::~FreeTrackPublisher() {
    running_ = false;
    // The thread must have ended before the view it writes to is unmapped.
    if (thread_.joinable()) thread_.join();
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (published_) CloseHandle(published_);
}

void FreeTrackPublisher::Run() {
    // x y z, raw angles and raw position: a face is tracked while any raw value is not 0.
    const float rest[9] = {0, 0, 0, 0.01f, 0, 0, 1, 2, 3};
    uint32_t frame = 1000;
    while (running_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            const float pitch = 0, roll = 0;
            memcpy(view_ + 12, &yaw_, 4);
            memcpy(view_ + 16, &pitch, 4);
            memcpy(view_ + 20, &roll, 4);
            memcpy(view_ + 24, rest, sizeof(rest));
            // The counter goes in after the pose, behind a barrier, so a reader that sees a new
            // number finds the pose already in place. It rises on each pass, changed pose or not.
            ++frame;
            MemoryBarrier();
            memcpy(view_, &frame, 4);
            // Only the first frame of a generation is stamped; repeats leave the stamp alone.
            if (written_ != generation_) {
                written_ = generation_;
                writtenAt_ = Now();
                SetEvent(published_);
            }
        }
        Sleep(periodMs_);
    }
}

LONGLONG FreeTrackPublisher::SetYaw(double yaw) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(lock_);
        yaw_ = static_cast<float>(yaw * 3.14159265358979323846 / 180.0);
        generation = ++generation_;
    }
    return WaitPublished(lock_, published_, written_, generation, writtenAt_);
}

VmcSender::VmcSender(uint16_t port, DWORD periodMs) : port_(port), periodMs_(periodMs) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    socket_ = s == INVALID_SOCKET ? ~static_cast<uintptr_t>(0) : static_cast<uintptr_t>(s);
    // Run sends from its first pass on, so a packet must exist before the thread starts.
    packet_ = face_fixtures::VmcHead(false, 0, 0);
    published_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (Ok()) thread_ = std::thread([this] { Run(); });
}

VmcSender::~VmcSender() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (Ok()) closesocket(static_cast<SOCKET>(socket_));
    if (published_) CloseHandle(published_);
    WSACleanup();
}

void VmcSender::Run() {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    while (running_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            sendto(static_cast<SOCKET>(socket_), reinterpret_cast<const char*>(packet_.data()),
                   static_cast<int>(packet_.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            if (written_ != generation_) {
                written_ = generation_;
                writtenAt_ = Now();
                SetEvent(published_);
            }
        }
        Sleep(periodMs_);
    }
}

LONGLONG VmcSender::SetYaw(double yaw) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Replaced under the lock because Run sends straight from this buffer.
        packet_ = face_fixtures::VmcHead(false, yaw, 0);
        generation = ++generation_;
    }
    return WaitPublished(lock_, published_, written_, generation, writtenAt_);
}

OpentrackInstalled::OpentrackInstalled() {
    wchar_t programFiles[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles))) return;
    // Each path is set before the step that creates it, so the destructor can undo a constructor
    // that stopped halfway.
    folder_ = std::wstring(programFiles) + L"\\opentrack";
    CreateDirectoryW(folder_.c_str(), nullptr);
    exe_ = folder_ + L"\\opentrack.exe";
    HANDLE file = CreateFileW(exe_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    CloseHandle(file);
    ok_ = true;
}

OpentrackInstalled::~OpentrackInstalled() {
    if (!exe_.empty()) DeleteFileW(exe_.c_str());
    // RemoveDirectoryW takes only an empty folder, hence the file goes first.
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
}

}  // namespace e2e
