// The memory figures a program writes into the benchmark's mapping
// (TQ_MEMORY_REPORT_MESSAGE in trigger_log.h) when asked: the test build of
// the program and the bare window program the benchmark measures it against.
#pragma once
#include <windows.h>

// Walks the address space and the heaps and writes the lines the memory
// benchmark reads; does nothing when the benchmark made no mapping.
void WriteMemoryReport();

// The number of threads the process has now.
DWORD CountOwnThreads();
