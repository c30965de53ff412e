// tqprobe hang-report [PROGRAM]: the state of the prefix's processes and
// windows, for a test that ran out of time. With PROGRAM (the test program's
// file name), only that program and the processes it started are looked into:
// the shared session also runs other tests, whose threads and windows would
// only cost the report its time.
#pragma once
#include <windows.h>

int PrintHangReport(const wchar_t* testProgram);
