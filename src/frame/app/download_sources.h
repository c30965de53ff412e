// Where the program fetches its update and speech components from, and what a
// fetched file must prove before it is unpacked, installed or run. Everything
// here lives in one record so that a test build can point it at a local server
// and its own test keys without touching the code that uses it.
#pragma once
#include <windows.h>
#include <cstdint>

struct DownloadSources {
    const wchar_t* manifestAddress;     // the update manifest; "_en" is appended except for a Japanese UI
    const wchar_t* speechHost;          // the Speech Platform vendor's download folder, ending in "/"
    const wchar_t* archiveHost;         // the web archive, its snapshot path follows
    const wchar_t* voskReleaseHost;     // the Vosk library's release downloads
    const wchar_t* voskModelHost;       // the Vosk model server
    // ECDSA P-256 public key (X then Y, big-endian) that signs update packages.
    uint8_t updateKey[64];
    // SHA-256 of the Vosk library zips of the pinned releases; all zero: none
    // is trusted yet, and the library download is refused.
    uint8_t voskZipSha256x64[32];
    uint8_t voskZipSha256x86[32];
    // Who must have signed a Speech Platform installer: the signer
    // certificate's common name and the SHA-1 thumbprints of the roots its
    // chain may end in.
    const wchar_t* msiSignerName;
    const uint8_t (*msiRootThumbprints)[20];
    int msiRootThumbprintCount;
};

// The record in force; a test build replaces it before the program starts.
extern const DownloadSources* g_DownloadSources;
extern const DownloadSources kShippedDownloadSources;
