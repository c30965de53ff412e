// Random and mutated packets of every dialect through the receiver's parsing
// entry point. Each packet lies against an inaccessible page (after its end or
// before its start), so a single byte read outside it ends the run.
#include <gtest/gtest.h>
#include <chrono>
#include <random>
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include "face_fixtures.h"

using namespace face_fixtures;

namespace {

// Starts at zero and grows with each pose handed over; the final check needs more than 1000, so a
// receiver that quietly dropped its input would fail instead of passing for not crashing.
size_t g_PoseCalls = 0;
void CountPose(bool, double, double, double, double, double, double, double, bool) { ++g_PoseCalls; }

// Two pages with an inaccessible neighbour on each side of the middle page.
class GuardedBuffer {
public:
    // One allocation of four pages keeps them adjacent: pages 0 and 3 become guards, pages 1 and 2
    // stay writable. Two middle pages are needed because the largest packet, 4098 bytes, is longer
    // than one 4096-byte page. No result is checked here, so ok() has to be asked before Place()
    // is used.
    GuardedBuffer() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, page_ * 4, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // VirtualProtect fails without a place to store the previous protection, even though
        // nothing reads it here.
        DWORD old;
        VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
        VirtualProtect(base_ + page_ * 3, page_, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE takes only the address VirtualAlloc returned together with size 0, and frees all
    // four pages at once.
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    // A copy would release the same pages a second time.
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    // Both neighbours of the middle pages really are inaccessible.
    bool ok() const {
        if (!base_) return false;
        MEMORY_BASIC_INFORMATION before, after;
        return VirtualQuery(base_, &before, sizeof(before)) && before.Protect == PAGE_NOACCESS &&
               VirtualQuery(base_ + page_ * 3, &after, sizeof(after)) && after.Protect == PAGE_NOACCESS;
    }
    size_t capacity() const { return page_ * 2; }
    // The packet placed against the guard after it, or before it.
    const char* Place(const Bytes& packet, bool againstEnd) {
        // With 4096-byte pages a 100-byte packet goes to offset 12188, so its last byte is 12287
        // and the next one is in the guard. The other placement starts at 4096, right behind the
        // first guard. Each placement catches stray reads on one side only. The packet must fit
        // into the two middle pages.
        unsigned char* at = againstEnd ? base_ + page_ * 3 - packet.size() : base_ + page_;
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes. An empty packet placed against the end points at the guard itself, so
        // reading even its first byte faults.
        if (!packet.empty()) memcpy(at, packet.data(), packet.size());
        return reinterpret_cast<const char*>(at);
    }

private:
    size_t page_ = 4096;
    unsigned char* base_ = nullptr;
};

// A well-formed packet and the kind of listener that understands it.
struct Seed {
    int32_t kind;
    Bytes packet;
};

// The starting points are valid packets because pure noise would rarely get past the size and
// header checks. Each dialect has at least one, and forms that differ in size or version have
// their own.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    OpenSeeFaceFrame osf;
    osf.mouth = 0.4f;
    seeds.push_back({FACE_KIND_OPENSEEFACE, OpenSeeFace(osf)});
    // Below 1785 bytes the fixture leaves out mouth and eyebrows, so this is the short form of the
    // same frame.
    osf.size = 1729;
    seeds.push_back({FACE_KIND_OPENSEEFACE, OpenSeeFace(osf)});
    seeds.push_back({FACE_KIND_VTUBE_STUDIO,
                     Text(VTubeStudio(true,
                                      Shape("EyeBlinkLeft", "0.1") + "," + Shape("EyeBlinkRight", "0.2") + "," +
                                          Shape("JawOpen", "0.5") + "," + Shape("MouthClose", "0.1") + "," +
                                          Shape("browInnerUp_L", "0.4"),
                                      "\"x\":-4.5,\"y\":2.25,\"z\":1.5"))});
    seeds.push_back({FACE_KIND_IFACIALMOCAP,
                     Text("trackingStatus-1|eyeBlink_L-90|eyeBlink_R-10|jawOpen-50|mouthClose-10|browInnerUp_L-35|"
                          "=head#-3.5,6.25,1.0,0,0,0|")});
    seeds.push_back({FACE_KIND_FACEMOTION3D,
                     Text("trackingStatus&1|eyeBlinkLeft&0|eyeBlinkRight&0|FM_browUpLeft&80|mouthFunnel&4|"
                          "=head#2,4,6")});
    LiveLinkFrame llf;
    llf.values[52] = 0.1f;
    llf.rate = 30;
    seeds.push_back({FACE_KIND_LIVE_LINK, LiveLink(llf)});
    // The two Live Link layouts get different sizes: 306 + 8 = 314 bytes for version 6, and 306 +
    // 1 + 5 = 312 for version 5.
    llf.version = 5;
    llf.nameLength = 1;
    seeds.push_back({FACE_KIND_LIVE_LINK, LiveLink(llf)});
    seeds.push_back({FACE_KIND_VMC_TRA, VmcHead(false, 5, 2)});
    seeds.push_back({FACE_KIND_VMC_TRA, VmcHead(true, 5, 2)});
    seeds.push_back({FACE_KIND_VMC_TRA, VmcBlend("Blink_L", 0.5f)});
    // A bundle inside a bundle makes the reader recurse, and leaves element sizes at two depths
    // for the mutations to hit.
    seeds.push_back({FACE_KIND_VMC_TRA, OscBundle({VmcBlend("A", 0.5f), VmcHead(false, 1, 1),
                                                    OscBundle({VmcBlend("O", 0.2f)})})});
    seeds.push_back({FACE_KIND_VMC_BONE, OscMessage("/VMC/Ext/Root/Pos", {"root", "x"}, {1, 2, 3})});
    return seeds;
}

// Applies one to four changes one after another, so they can combine, such as a cut followed by a
// wrong length. The size is read again each round because an earlier change may have emptied the
// packet, and each case that needs bytes checks it first. The growing cases never pass capacity.
void Mutate(Bytes& p, std::mt19937& rng, size_t capacity) {
    std::uniform_int_distribution<int> pick(0, 9);
    int mutations = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < mutations; ++m) {
        size_t size = p.size();
        switch (pick(rng)) {
        case 0:   // flip a bit
            if (size) p[rng() % size] ^= static_cast<unsigned char>(1u << (rng() % 8));
            break;
        case 1: {  // a boundary byte value
            static const unsigned char values[] = {0, 0xFF, 0x7F, 0x80, ',', '#', '-', '&', ']', '}', '"'};
            if (size) p[rng() % size] = values[rng() % sizeof(values)];
            break;
        }
        case 2:   // cut
            if (size) p.resize(rng() % size);
            break;
        case 3: {  // grow by random bytes
            size_t add = rng() % 64;
            for (size_t i = 0; i < add && p.size() < capacity; ++i) p.push_back(static_cast<unsigned char>(rng()));
            break;
        }
        case 4:   // a big-endian 32-bit field set to an extreme (lengths, blob and element sizes)
            if (size >= 4) {
                static const uint32_t values[] = {0, 1, 3, 4, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC, 4096,
                                                  static_cast<uint32_t>(size)};
                // Half of the offsets are rounded down to a multiple of four, where OSC keeps its
                // fields. Taking the remainder by size - 3 leaves room for four bytes: with size
                // 10 the start is 0 to 6, rounded to 0 or 4.
                size_t at = (rng() % 2) ? (rng() % (size - 3)) & ~static_cast<size_t>(3) : rng() % (size - 3);
                uint32_t v = values[rng() % (sizeof(values) / sizeof(values[0]))];
                p[at] = static_cast<unsigned char>(v >> 24);
                p[at + 1] = static_cast<unsigned char>(v >> 16);
                p[at + 2] = static_cast<unsigned char>(v >> 8);
                p[at + 3] = static_cast<unsigned char>(v);
            }
            break;
        case 5:   // the Live Link name length
            if (size >= 45) {
                uint32_t v = static_cast<uint32_t>(rng());
                // Half of the lengths are near misses around size - 306, from 5 below to 5 above.
                // For a 314-byte packet that is 3 to 13, with the right value 8 among them; the
                // spread also covers the five extra bytes of version 5. A packet shorter than 306
                // bytes wraps to a huge length.
                if (rng() % 2) v = static_cast<uint32_t>(size) - 306 + static_cast<uint32_t>(rng() % 11) - 5;
                p[41] = static_cast<unsigned char>(v >> 24);
                p[42] = static_cast<unsigned char>(v >> 16);
                p[43] = static_cast<unsigned char>(v >> 8);
                p[44] = static_cast<unsigned char>(v);
            }
            break;
        case 6:   // duplicate a slice
            // At most 32 bytes are added, so the margin of 64 keeps the result below capacity.
            if (size > 8 && p.size() < capacity - 64) {
                size_t from = rng() % (size - 4), length = 1 + rng() % 32;
                for (size_t i = 0; i < length && from + i < size; ++i) p.push_back(p[from + i]);
            }
            break;
        case 7:   // a float set to NaN, infinity or a huge value
            if (size >= 4) {
                static const uint32_t values[] = {0x7FC00000, 0x7F800000, 0xFF800000, 0x7F7FFFFF, 0x00000001};
                size_t at = rng() % (size - 3);
                uint32_t v = values[rng() % 5];
                memcpy(p.data() + at, &v, 4);
            }
            break;
        case 8:   // remove a slice
            if (size > 4) {
                size_t from = rng() % size, length = 1 + rng() % 16;
                // The end is clamped to the packet: with size 10, from 8 and length 16 only bytes
                // 8 and 9 go.
                p.erase(p.begin() + static_cast<std::ptrdiff_t>(from),
                        p.begin() + static_cast<std::ptrdiff_t>(std::min(size, from + length)));
            }
            break;
        default:   // digits and separators that the text readers look for
            if (size) {
                static const char text[] = "0123456789.-+eE,|&#=";
                // The - 1 leaves out the terminating zero of the literal.
                p[rng() % size] = static_cast<unsigned char>(text[rng() % (sizeof(text) - 1)]);
            }
            break;
        }
    }
}

TEST(FaceFuzz, TwoHundredThousandPacketsNeitherCrashNorReadOutside) {
    GuardedBuffer buffer;
    ASSERT_TRUE(buffer.ok());
    g_FaceHeadPoseSink = CountPose;
    g_InputMethod = 0x1C01;
    g_PauseFlags = 0;
    g_EyeToUse = 3;
    // A fixed seed makes a failing run repeat with the same packets, and the summary line prints
    // it.
    const uint32_t seedValue = 20261214;
    std::mt19937 rng(seedValue);
    const std::vector<Seed> seeds = Seeds();
    const int32_t kinds[] = {FACE_KIND_VMC_TRA, FACE_KIND_VMC_BONE, FACE_KIND_OPENSEEFACE, FACE_KIND_VTUBE_STUDIO,
                             FACE_KIND_IFACIALMOCAP, FACE_KIND_FACEMOTION3D, FACE_KIND_LIVE_LINK};
    const size_t capacity = 4098;   // what the receive loop hands over at most
    const int total = 210000;
    auto start = std::chrono::steady_clock::now();
    IpEndpointName sender(0x7F000001, 4000);
    int accepted = 0;
    for (int i = 0; i < total; ++i) {
        Bytes packet;
        int32_t kind;
        if (i % 10 == 0) {   // pure noise, any kind, any length
            kind = kinds[rng() % 7];
            // One noise packet in eight may have any length up to capacity; the others stay below
            // 64 bytes, where the minimum-size checks are.
            packet.resize(rng() % (rng() % 8 == 0 ? capacity + 1 : 64));
            for (auto& b : packet) b = static_cast<unsigned char>(rng());
        } else {
            const Seed& seed = seeds[rng() % seeds.size()];
            kind = seed.kind;
            packet = seed.packet;
            Mutate(packet, rng, capacity);
            if (i % 97 == 0) kind = kinds[rng() % 7];   // another dialect's packet
        }
        if (packet.size() > capacity) packet.resize(capacity);
        // Active tracker, side channel beside a head tracker, or beside an eye tracker.
        int role = i % 3;
        // The role repeats every three packets and the placement every two, so each role meets
        // both guards.
        g_TrackerKind = role == 0 ? kind : role == 1 ? 512 : 0;
        // A new listener for each packet keeps the tick of an earlier accepted packet from being
        // counted again below.
        VMCPacketListener listener(kind, 0);
        const char* data = buffer.Place(packet, (i & 1) == 0);
        listener.ProcessPacket(data, static_cast<int>(packet.size()), sender);
        if (listener.lastPacketTick) ++accepted;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_FaceHeadPoseSink = HeadAnglesToPointer;
    printf("fuzz: %d packets (seed %u) in %.2f s, %d accepted, %zu poses handed over\n", total, seedValue, seconds,
           accepted, g_PoseCalls);
    // Less than half a percent of all packets is enough, so the limit does not depend on the exact
    // mix the generator produces.
    EXPECT_GT(accepted, 1000);   // the mutations keep many packets valid: the deep paths ran
    EXPECT_GT(g_PoseCalls, 1000u);
}

}  // namespace
