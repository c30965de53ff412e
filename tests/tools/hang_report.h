// tqprobe hang-report: the state of the prefix's processes and windows, for a
// test that ran out of time.
#pragma once
#include <windows.h>

int PrintHangReport();
