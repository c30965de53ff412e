// A program that is never run: its only use is the icon it carries, one with
// no alpha channel, whose transparency lies in its mask alone.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
