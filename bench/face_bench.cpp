// Packets parsed per second by the face-app receiver, per dialect, on one
// thread: each packet goes through the same entry point as a received datagram,
// with the hand-over to the pointer engine replaced by a counter.
#include <cstdio>
#include <string>
#include <vector>
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include "../tests/trackers/face_fixtures.h"

using namespace face_fixtures;

namespace {
// Being volatile, the counter has to be read and written for each pose, so the optimiser cannot
// drop the work of the sink.
volatile size_t g_Poses = 0;
void CountPose(bool, double, double, double, double, double, double, double, bool) { g_Poses = g_Poses + 1; }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The default 50 is half a second and an argument of 200 is two seconds. Text that is no
    // number gives 0, which still runs one batch of 1,000 packets per dialect.
    long long seconds100 = argc > 1 ? _wtoi(argv[1]) : 50;   // hundredths of a second per dialect
    // The sink has to be replaced before the first packet, or poses would go on to the pointer
    // engine and its cost would be measured as well.
    g_FaceHeadPoseSink = CountPose;
    g_InputMethod = 0x1C00;
    g_PauseFlags = 0;
    OpenSeeFaceFrame osf;
    LiveLinkFrame llf;
    llf.values[52] = 0.1f;
    // The rows with an empty packet are filled below by their index (1, 3, 4 and 5), so a row
    // added or moved here means changing those indices too.
    struct Case {
        const char* name;
        int32_t kind;
        Bytes packet;
    } cases[] = {
        {"VMC Tra/Pos head (OSC message)", FACE_KIND_VMC_TRA, VmcHead(false, 5, 2)},
        {"VMC bundle of 52 blend values + head", FACE_KIND_VMC_TRA, {}},
        {"OpenSeeFace 1785 bytes", FACE_KIND_OPENSEEFACE, OpenSeeFace(osf)},
        {"VTube Studio JSON", FACE_KIND_VTUBE_STUDIO, {}},
        {"iFacialMocap text", FACE_KIND_IFACIALMOCAP, {}},
        {"Facemotion3d text", FACE_KIND_FACEMOTION3D, {}},
        {"Live Link Face 314 bytes", FACE_KIND_LIVE_LINK, LiveLink(llf)},
    };
    std::vector<Bytes> bundle;
    // The 52 blend values and the head added after them make one bundle of 53 messages.
    for (int i = 0; i < 52; ++i) bundle.push_back(VmcBlend("Shape" + std::to_string(i), 0.5f));
    bundle.push_back(VmcHead(false, 5, 2));
    cases[1].packet = OscBundle(bundle);
    std::string shapes;
    const char* names[] = {"EyeBlinkLeft", "EyeBlinkRight", "JawOpen", "MouthClose", "BrowInnerUp", "mouthFunnel"};
    for (int i = 0; i < 52; ++i) {
        // The comma goes before each shape except the first, since JSON allows none after the
        // last.
        if (i) shapes += ",";
        shapes += Shape(i < 6 ? names[i] : "Shape" + std::to_string(i), "0.123456");
    }
    cases[3].packet = Text(VTubeStudio(true, shapes, "\"x\":-4.5,\"y\":2.25,\"z\":1.5"));
    std::string text, fm;
    const char* ifm[] = {"eyeBlink_L", "eyeBlink_R", "jawOpen", "mouthClose", "browInnerUp_L", "browInnerUp_R"};
    const char* fmn[] = {"eyeBlinkLeft", "eyeBlinkRight", "jawOpen", "mouthClose", "FM_browUpLeft", "FM_browUpRight"};
    for (int i = 0; i < 52; ++i) {
        // The brackets around the choice are needed: + binds tighter than ?:, so without them the
        // separator and number would join only the "shape" names. Index 0 gives "eyeBlink_L-0|"
        // here and "eyeBlinkLeft&0|" below; index 7 gives "shape7-7|" and "shape7&7|".
        text += (i < 6 ? std::string(ifm[i]) : "shape" + std::to_string(i)) + "-" + std::to_string(i % 100) + "|";
        fm += (i < 6 ? std::string(fmn[i]) : "shape" + std::to_string(i)) + "&" + std::to_string(i % 100) + "|";
    }
    cases[4].packet = Text("trackingStatus-1|" + text + "=head#-3.5,6.25,1.0,0.1,0.2,0.3|");
    cases[5].packet = Text("trackingStatus&1|" + fm + "=head#-3.5,6.25,1.0,0.1,0.2,0.3|");

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    IpEndpointName sender(0x7F000001, 5000);
    for (const Case& c : cases) {
        g_TrackerKind = c.kind;
        // Each dialect gets a new listener, so the lastPacketTick tested at the end tells of this
        // case's packets and not of an earlier one's.
        VMCPacketListener listener(c.kind, 0);
        const char* data = reinterpret_cast<const char*>(c.packet.data());
        int size = static_cast<int>(c.packet.size());
        LARGE_INTEGER start, now;
        QueryPerformanceCounter(&start);
        // Multiplying before dividing keeps the fraction in whole numbers: 10,000,000 ticks a
        // second times 50 / 100 is 5,000,000 ticks.
        long long limit = frequency.QuadPart * seconds100 / 100;
        long long count = 0;
        do {
            // The clock is read once per 1,000 packets, so that reading it hardly weighs on the
            // rate. The last batch may run past the limit, which does no harm, because the rate is
            // taken from the time really spent.
            for (int i = 0; i < 1000; ++i) listener.ProcessPacket(data, size, sender);
            count += 1000;
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.QuadPart < limit);
        double seconds = static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
        // The rate is printed for refused packets too; with "NOT ACCEPTED" beside it, it is the
        // speed of refusing them and not of parsing.
        printf("%-40s %5d bytes  %12.0f packets/s  %s\n", c.name, size, count / seconds,
               listener.lastPacketTick ? "accepted" : "NOT ACCEPTED");
    }
    return 0;
}
