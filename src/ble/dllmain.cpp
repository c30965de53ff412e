// The Bluetooth switch module keeps no state between calls: its entry point
// does nothing.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
