// Pieces of the Titan One module that the tests (and the test tools that read
// the shared record the way the module does) also build.
#pragma once
#include <windows.h>
#include <cstdint>
#include "shared/loop_pace.h"

// The size of the controller record in "Tavimo Joy Map".
constexpr int kJoyMapRecordSize = 108;

// Takes one consistent snapshot of the record the main program writes: two
// copies in a row that agree and carry a stamp (the writer clears the stamp
// while it fills the record). False while a write is in progress or before
// the first record; out is then left untouched.
bool CopyJoyMapRecord(const volatile void* view, uint8_t out[kJoyMapRecordSize]);
