// A UDP port for a test's own listener, so that two runs of the suite on one
// machine never share one. The caller links ws2_32.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <cstdint>
#include <vector>

namespace e2e {

// A port in [low, high] that no socket holds at this moment, or 0. The
// system's own pick (bind to port 0) is taken when it falls in the range;
// otherwise the range is walked from a start that differs from process to
// process. The probe sockets are closed again: the port is the caller's.
inline uint16_t FreeUdpPort(uint16_t low = 1024, uint16_t high = 49151) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    auto tryBind = [](SOCKET s, uint16_t port) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return 0;
        int length = sizeof(local);
        if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
        return static_cast<int>(ntohs(local.sin_port));
    };
    uint16_t found = 0;
    // Each probe stays open until the end, so the system picks a new port each time.
    std::vector<SOCKET> probes;
    for (int i = 0; i < 32 && !found; ++i) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s == INVALID_SOCKET) break;
        probes.push_back(s);
        int port = tryBind(s, 0);
        if (port >= low && port <= high) found = static_cast<uint16_t>(port);
    }
    const unsigned span = static_cast<unsigned>(high - low) + 1;
    const unsigned start = (GetCurrentProcessId() * 2654435761u + static_cast<unsigned>(GetTickCount64())) % span;
    for (unsigned i = 0; i < span && !found; ++i) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s == INVALID_SOCKET) break;
        const uint16_t port = static_cast<uint16_t>(low + (start + i) % span);
        if (tryBind(s, port) == port) found = port;
        closesocket(s);
    }
    for (SOCKET s : probes) closesocket(s);
    WSACleanup();
    return found;
}

}  // namespace e2e
