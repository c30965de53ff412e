// oscpack's Win32 receive loop as the build patches it, compiled a second time
// with its clock taken from the test: GetTickCount64 is the test's fake here
// and only here. The shipped library is the unchanged patched source.
#include <winsock2.h>
#include <windows.h>
extern "C" ULONGLONG TqFakeTickCount64();
#define GetTickCount64 TqFakeTickCount64
#include "ip/win32/UdpSocket.cpp"
