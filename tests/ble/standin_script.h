// What the test tells the stand-in runtime classes to play.
#pragma once
#include <cstdint>

struct StandInDevice {
    uint64_t address;
    uint8_t manufacturer[16];   // company 0x0969 data, played when its length is not 0
    uint32_t manufacturerLength;
    uint8_t service[16];        // 16-bit service data section, played when its length is not 0
    uint32_t serviceLength;
};

struct StandInScript {
    int deviceCount;
    StandInDevice devices[8];
    int intervalMs;             // pause after each round of advertisements; 0 as fast as possible
    int failStart;              // the watcher's Start fails
    int failActivate;           // the watcher can't be created
    int openFails;              // the device request fails at once
    int openError;              // the device request completes with an error
    int openHangs;              // the device request never completes
    int writeError;             // command writes report an error
    int writeHangs;             // command writes never complete
    int noNotifyCharacteristic;
    int notifyLength;           // -1: no notification after a write
    uint8_t notify[8];
    int lateServicesHandler;    // the first services lookup of a device reports Completed but runs its
                                // handler only once the next lookup is asked for (at most 3 s later)
};
