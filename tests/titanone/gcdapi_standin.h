// The shared state of the stand-in gcdapi.dll: the test sets what the
// "device" answers and reads what the module wrote to it.
#pragma once
#include <windows.h>
#include <cstdint>

#define GCDAPI_STANDIN_STATE L"TqTest gcdapi state"

struct GcdapiStandInState {
    int32_t loadResult;        // gcdapi_Load answer
    int32_t connected;         // gcapi_IsConnected answer
    int32_t readResult;        // gcapi_Read answer
    int32_t writeResult;       // gcapi_Write answer
    uint8_t report[252];       // what gcapi_Read copies out
    volatile LONG loadCount, unloadCount, readCount, writeCount;
    int8_t lastWrite[36];      // the last 36 values written
    wchar_t logPath[260];      // where every call is logged (empty: no log)
    volatile LONG loaded;      // between a successful gcdapi_Load and gcdapi_Unload
    volatile LONG callsUnloaded;   // device calls made while not loaded
};
