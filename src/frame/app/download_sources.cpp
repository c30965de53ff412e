// The shipped download addresses and trust anchors. The update manifest's
// address and the update signing key are a build's (cmake/release.cmake).
#include "frame/app/download_sources.h"
#include "tq_update_sources.h"

namespace {

// Microsoft's code-signing roots (Root Authority, Root Certificate Authority
// and Root Certificate Authority 2010): the Speech Platform installers are
// signed under one of them.
const uint8_t kVendorRoots[][20] = {
    {0xA4, 0x34, 0x89, 0x15, 0x9A, 0x52, 0x0F, 0x0D, 0x93, 0xD0, 0x32, 0xCC, 0xAF, 0x37, 0xE7, 0xFE, 0x20, 0xA8, 0xB4, 0x19},
    {0xCD, 0xD4, 0xEE, 0xAE, 0x60, 0x00, 0xAC, 0x7F, 0x40, 0xC3, 0x80, 0x2C, 0x17, 0x1E, 0x30, 0x14, 0x80, 0x30, 0xC0, 0x72},
    {0x3B, 0x1E, 0xFD, 0x3A, 0x66, 0xEA, 0x28, 0xB1, 0x66, 0x97, 0x39, 0x47, 0x03, 0xA7, 0x2C, 0xA3, 0x40, 0xA0, 0x5B, 0xD5},
};

}  // namespace

const DownloadSources kShippedDownloadSources = {
    TQ_UPDATE_MANIFEST,
    L"https://download.microsoft.com/download/",
    L"https://web.archive.org/web/",
    L"https://github.com",
    L"https://alphacephei.com",
    // The release signing key; its private half never leaves the release machine.
    TQ_UPDATE_KEY,
    // The release zips' digests are filled in when a release is pinned.
    {},
    {},
    L"Microsoft Corporation",
    kVendorRoots,
    3,
};

const DownloadSources* g_DownloadSources = &kShippedDownloadSources;
