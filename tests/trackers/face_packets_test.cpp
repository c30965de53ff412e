// The face-app receiver's readers, one table of packet fixtures per dialect:
// what each packet (or short sequence) gives the pointer engine.
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <string>
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include "frame/app/process.h"
#include "face_fixtures.h"

using namespace face_fixtures;

namespace {

// Run() stores this in the mouth and eyebrow values before each row, so expecting it means the
// packets left them alone.
constexpr float kUnknown = kFaceValueUnknown;
// Skips the comparison, for rows where the state of that eye is not the point.
constexpr int kAny = -1;

// The result of one row, filled in by position, so the order of the fields matters. When poses is
// 0 the fields valid to rangeX are not compared, and when valid is false the three angles are not;
// such rows simply write zeros there.
struct Expect {
    bool accepted;
    int leftFound;      // 0, 1 or kAny
    int rightFound;
    float mouth;        // kUnknown: untouched
    float eyebrow;
    int poses;          // calls that reached the pointer engine
    bool valid;         // of the last call
    double yaw, pitch, roll, rangeX;
    int kindAfter;      // the listener's kind afterwards
    // Run() sets the smoothed pointer to 1 beforehand and takes DBL_MAX afterwards as the sign of
    // a reset.
    bool smoothingReset;
};

// The packets go to one listener in the order given, so a row can also describe how an earlier
// packet affects a later one.
struct Row {
    const char* name;
    int32_t kind;
    std::vector<Bytes> packets;
    Expect expect;
};

// Shared state for the table tests. SetUp() replaces the pointer engine by RecordPose and fixes
// the settings the readers consult; Run() then presets the outputs, feeds one row to a new
// listener and compares what changed. The tests without a table use only the setup and must clear
// the recorded poses themselves, because that list lives for the whole program.
class FacePackets : public ::testing::Test {
protected:
    void SetUp() override {
        g_FaceHeadPoseSink = RecordPose;
        g_InputMethod = 0x1C00;   // mouth open, mouth closed, eyebrows; no eye-close click
        g_PauseFlags = 0;
        g_PauseWhen = 0;
        g_EyeToUse = 0;
        g_ScreenWidth = 1000;
        g_ScreenHeight = 800;
    }
    // Runs after a failed ASSERT as well, so the recording sink does not leak into later tests.
    void TearDown() override { g_FaceHeadPoseSink = HeadAnglesToPointer; }

    void Run(const Row& row) {
        SCOPED_TRACE(row.name);
        // The listener's kind is also the selected tracker, which makes it the one that may move
        // the pointer.
        g_TrackerKind = row.kind;
        g_MouthValue = kUnknown;
        g_EyebrowValue = kUnknown;
        // Neither 0 nor 1, so an eye state that was never written can be told from both open and
        // closed.
        g_LeftEyeFound = 2;
        g_RightEyeFound = 2;
        g_SmoothedPointerX = 1;
        g_SmoothedPointerY = 1;
        RecordedPoses().clear();
        VMCPacketListener listener(row.kind, 0);
        IpEndpointName sender(0x7F000001, 5000);
        for (const auto& p : row.packets)
            listener.ProcessPacket(reinterpret_cast<const char*>(p.data()), static_cast<int>(p.size()), sender);
        const Expect& e = row.expect;
        EXPECT_EQ(e.accepted, listener.lastPacketTick != 0);
        if (e.accepted) {
            EXPECT_EQ(0x7F000001u, listener.senderAddress);
        }
        if (e.leftFound != kAny) {
            EXPECT_EQ(e.leftFound, g_LeftEyeFound);
        }
        if (e.rightFound != kAny) {
            EXPECT_EQ(e.rightFound, g_RightEyeFound);
        }
        EXPECT_NEAR(e.mouth, g_MouthValue, 1e-4);
        EXPECT_NEAR(e.eyebrow, g_EyebrowValue, 1e-4);
        // Has to be an ASSERT: with no recorded pose the back() below would read from an empty
        // vector. It leaves only Run(), so the remaining rows of the table are still tried.
        ASSERT_EQ(static_cast<size_t>(e.poses), RecordedPoses().size());
        if (e.poses > 0) {
            // Only the last call is compared. Where one packet gives several poses, the earlier
            // ones are merely counted.
            const PoseCall& c = RecordedPoses().back();
            EXPECT_EQ(e.valid, c.valid);
            if (e.valid) {
                EXPECT_NEAR(e.yaw, c.yaw, 1e-3);
                EXPECT_NEAR(e.pitch, c.pitch, 1e-3);
                EXPECT_NEAR(e.roll, c.roll, 1e-3);
            }
            EXPECT_DOUBLE_EQ(e.rangeX, c.rangeX);
            // The vertical range is 0.375 of the horizontal one in both cases: 15 goes with 5.625
            // and 7.5 with 2.8125.
            EXPECT_DOUBLE_EQ(e.rangeX == 15.0 ? 5.625 : 2.8125, c.rangeY);
        }
        EXPECT_EQ(e.kindAfter, listener.kind);
        EXPECT_EQ(e.smoothingReset, g_SmoothedPointerX == DBL_MAX);
    }
};

OpenSeeFaceFrame Osf(size_t size) {
    OpenSeeFaceFrame f;
    f.size = size;
    return f;
}
// Raw values from -1 to 1 are expected as 0 to 1, by (v + 1) / 2: 0.6 becomes 0.8. The largest
// eyebrow is neither first nor last, so a reader that takes a fixed one of the four is caught.
OpenSeeFaceFrame OsfFace() {
    OpenSeeFaceFrame f;
    f.brows[0] = -0.5f;   // 0.25
    f.brows[1] = 0.2f;    // 0.6
    f.brows[2] = 0.6f;    // 0.8 (the largest)
    f.brows[3] = 0.0f;    // 0.5
    f.mouth = 0.0f;       // 0.5
    return f;
}
// Takes openness, not blink: 1 is wide open. The right eye comes first, as it does in the packet.
OpenSeeFaceFrame OsfEyes(float right, float left) {
    OpenSeeFaceFrame f;
    f.rightOpen = right;
    f.leftOpen = left;
    return f;
}
// The default angles 170, 5 and 88 are expected as pitch 10, yaw 5 and roll 2, that is 180 - e0,
// e1 and 90 - e2. These values make all three exactly zero.
OpenSeeFaceFrame OsfZeroPose() {
    OpenSeeFaceFrame f;
    f.e0 = 180;
    f.e1 = 0;
    f.e2 = 90;
    return f;
}

// Only 1729 and 1785 bytes are accepted, and the rows next to 1785 pin that down. A new listener
// has no earlier packet to measure a rate from, so 15 frames a second are assumed and each frame
// is handed over 60 / 15 = 4 times. Openness 0.2 means blink 0.8, above the threshold of 0.7. One
// closed eye is enough to make the pose invalid here, although the other is open.
TEST_F(FacePackets, OpenSeeFace) {
    const Row rows[] = {
        {"full form: eyes, mouth, largest eyebrow, head four times at the assumed 15/s", FACE_KIND_OPENSEEFACE,
         {OpenSeeFace(OsfFace())},
         {true, 1, 1, 0.5f, 0.8f, 4, true, 5, 10, 2, 15.0, FACE_KIND_OPENSEEFACE, false}},
        {"1729-byte form: eyes and head, mouth and eyebrows untouched", FACE_KIND_OPENSEEFACE,
         {OpenSeeFace(Osf(1729))},
         {true, 1, 1, kUnknown, kUnknown, 4, true, 5, 10, 2, 15.0, FACE_KIND_OPENSEEFACE, false}},
        {"1784 bytes: ignored, smoothing reset", FACE_KIND_OPENSEEFACE, {OpenSeeFace(Osf(1784))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_OPENSEEFACE, true}},
        {"1786 bytes: ignored", FACE_KIND_OPENSEEFACE, {OpenSeeFace(Osf(1786))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_OPENSEEFACE, true}},
        {"a 4-byte packet: ignored", FACE_KIND_OPENSEEFACE, {Bytes(4, 0)},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_OPENSEEFACE, true}},
        {"right eye closed (openness 0.2, threshold 0.7): pose invalid", FACE_KIND_OPENSEEFACE,
         {OpenSeeFace(OsfEyes(0.2f, 1.0f))},
         {true, 1, 0, 0.0f, 0.0f, 4, false, 0, 0, 0, 15.0, FACE_KIND_OPENSEEFACE, false}},
        {"eye at openness 0.35 (blink 0.65) still counts as open", FACE_KIND_OPENSEEFACE,
         {OpenSeeFace(OsfEyes(0.35f, 0.35f))},
         {true, 1, 1, 0.0f, 0.0f, 4, true, 5, 10, 2, 15.0, FACE_KIND_OPENSEEFACE, false}},
        {"all three derived angles exactly 0: invalid", FACE_KIND_OPENSEEFACE, {OpenSeeFace(OsfZeroPose())},
         {true, 1, 1, 0.0f, 0.0f, 4, false, 0, 0, 0, 15.0, FACE_KIND_OPENSEEFACE, false}},
    };
    // A full frame of the default fixture carries mouth and brows at -1: mapped to 0.
    for (const auto& row : rows) Run(row);
}

// Yaw is -x, pitch is -y and roll is z. The mouth is jaw minus close: 0.5 - 0.1 = 0.4 is expected
// as 4.0, ten times as much, while the small difference 0.15 - 0.1 stays 0.05. BrowInnerUp, when
// present, wins even over a larger per-side value. A closed eye does not invalidate the head pose
// in this dialect. Each packet gives at most one pose, at half the ranges.
TEST_F(FacePackets, VTubeStudio) {
    const std::string eyesOpen = Shape("EyeBlinkLeft", "0.1") + "," + Shape("EyeBlinkRight", "0.2");
    // Three different magnitudes, so swapped axes or a lost sign show up in the result.
    const std::string rotation = "\"x\":-4.5,\"y\":2.25,\"z\":1.5";
    const Row rows[] = {
        {"face, eyes, jaw 0.5 close 0.1 gives 4.0, BrowInnerUp alone, head", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true,
                           eyesOpen + "," + Shape("JawOpen", "0.5") + "," + Shape("MouthClose", "0.1") + "," +
                               Shape("BrowInnerUp", "0.3") + "," + Shape("browInnerUp_L", "0.9"),
                           rotation))},
         {true, 1, 1, 4.0f, 0.3f, 1, true, 4.5, -2.25, 1.5, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"jaw 0.15 close 0.1 gives 0.05", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true, eyesOpen + "," + Shape("MouthClose", "0.1") + "," + Shape("JawOpen", "0.15"),
                           rotation))},
         {true, 1, 1, 0.05f, kUnknown, 1, true, 4.5, -2.25, 1.5, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"lower-case keys, funnel x 10, largest of the per-side eyebrows", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true,
                           Shape("eyeBlinkLeft", "0.95") + "," + Shape("eyeBlinkRight", "0.1") + "," +
                               Shape("mouthFunnel", "0.03") + "," + Shape("browInnerUpLeft", "0.4") + "," +
                               Shape("browInnerUp_R", "0.7"),
                           rotation))},
         {true, 0, 1, 0.3f, 0.7f, 1, true, 4.5, -2.25, 1.5, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"without \"FaceFound\":true: ignored", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(false, eyesOpen + "," + Shape("JawOpen", "0.5"), rotation))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VTUBE_STUDIO, true}},
        {"no rotation: accepted, smoothing reset, no pose", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true, eyesOpen, ""))},
         {true, 1, 1, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VTUBE_STUDIO, true}},
        {"rotation without z: invalid pose", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true, eyesOpen, "\"x\":1,\"y\":2"))},
         {true, 1, 1, kUnknown, kUnknown, 1, false, 0, 0, 0, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"blend shapes after the closing bracket do not count", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true, eyesOpen, rotation) + "," + Shape("mouthFunnel", "0.9"))},
         {true, 1, 1, kUnknown, kUnknown, 1, true, 4.5, -2.25, 1.5, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"a number that is not one: the key counts as missing", FACE_KIND_VTUBE_STUDIO,
         {Text(VTubeStudio(true, eyesOpen + "," + Shape("mouthFunnel", "x"), rotation))},
         {true, 1, 1, kUnknown, kUnknown, 1, true, 4.5, -2.25, 1.5, 7.5, FACE_KIND_VTUBE_STUDIO, false}},
        {"empty datagram", FACE_KIND_VTUBE_STUDIO, {Bytes(1, 0)},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VTUBE_STUDIO, true}},
    };
    // Each row starts from a new listener and preset values, so rows can be added, removed or
    // reordered freely.
    for (const auto& row : rows) Run(row);
}

// The values are percentages: 90 means 0.9. In the first form '-' separates key and number, so
// jawOpen-50 is plus 50, but after =head# it is a sign. The first head number is negated pitch and
// the second negated yaw: 2,4,6 gives yaw -4, pitch -2, roll 6. Unlike in the other phone dialect
// above, the combined eyebrow has no priority: of 20, 35 and 30 the largest counts. A head of
// 0,0,0 is valid here, even with both eyes closed.
TEST_F(FacePackets, PhoneTextForms) {
    const Row rows[] = {
        {"iFacialMocap: eyes, jaw and close, eyebrows, head", FACE_KIND_IFACIALMOCAP,
         {Text("trackingStatus-1|eyeBlink_L-90|eyeBlink_R-10|jawOpen-50|mouthClose-10|browInnerUp-20|"
               "browInnerUp_L-35|browInnerUp_R-30|=head#-3.5,6.25,1.0,0,0,0|")},
         {true, 0, 1, 4.0f, 0.35f, 1, true, -6.25, 3.5, 1.0, 7.5, FACE_KIND_IFACIALMOCAP, false}},
        {"iFacialMocap: tracking status 0 is not accepted", FACE_KIND_IFACIALMOCAP,
         {Text("trackingStatus-0|eyeBlink_L-0|=head#1,2,3")},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_IFACIALMOCAP, true}},
        {"iFacialMocap: without a status the packet counts; funnel x 10", FACE_KIND_IFACIALMOCAP,
         {Text("eyeBlink_L-0|eyeBlink_R-0|mouthFunnel-4|=head#1,2,3")},
         {true, 1, 1, 0.4f, kUnknown, 1, true, -2, -1, 3, 7.5, FACE_KIND_IFACIALMOCAP, false}},
        {"iFacialMocap: head with two numbers is invalid", FACE_KIND_IFACIALMOCAP,
         {Text("eyeBlink_L-0|eyeBlink_R-0|=head#1,2")},
         {true, 1, 1, kUnknown, kUnknown, 1, false, 0, 0, 0, 7.5, FACE_KIND_IFACIALMOCAP, false}},
        {"iFacialMocap: no head part: smoothing reset", FACE_KIND_IFACIALMOCAP, {Text("eyeBlink_L-0|eyeBlink_R-0")},
         {true, 1, 1, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_IFACIALMOCAP, true}},
        {"Facemotion3d: FM brows 80 and 30 give 0.8", FACE_KIND_FACEMOTION3D,
         {Text("trackingStatus&1|eyeBlinkLeft&0|eyeBlinkRight&0|FM_browUpLeft&80|FM_browUpRight&30|"
               "=head#2,4,6")},
         {true, 1, 1, kUnknown, 0.8f, 1, true, -4, -2, 6, 7.5, FACE_KIND_FACEMOTION3D, false}},
        {"Facemotion3d: both eyes closed, jaw 15 close 10", FACE_KIND_FACEMOTION3D,
         {Text("eyeBlinkLeft&95|eyeBlinkRight&85|jawOpen&15|mouthClose&10|=head#0,0,0")},
         {true, 0, 0, 0.05f, kUnknown, 1, true, 0, 0, 0, 7.5, FACE_KIND_FACEMOTION3D, false}},
        {"Facemotion3d: tracking status 2 is not accepted", FACE_KIND_FACEMOTION3D,
         {Text("trackingStatus&2|eyeBlinkLeft&0")},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_FACEMOTION3D, true}},
        {"Facemotion3d: a key at the very end without a number", FACE_KIND_FACEMOTION3D,
         {Text("eyeBlinkLeft&")},
         {true, kAny, kAny, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_FACEMOTION3D, true}},
    };
    for (const auto& row : rows) Run(row);
}

LiveLinkFrame Llf() {
    LiveLinkFrame f;
    f.values[0] = 0.1f;
    f.values[7] = 0.9f;     // right eye closed
    f.values[17] = 0.5f;    // jaw
    f.values[18] = 0.1f;    // close
    f.values[43] = 0.25f;   // inner brow
    f.values[52] = 0.1f;
    f.values[53] = -0.05f;
    f.values[54] = 0.02f;
    return f;
}
// Lets a row state just its difference from the reference frame. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
LiveLinkFrame Llf(void (*change)(LiveLinkFrame&)) {
    LiveLinkFrame f = Llf();
    change(f);
    return f;
}

// The size must match version and name length exactly. With the 8-byte name, version 6 has 314
// bytes and version 5 has 319; cutting five bytes from the latter gives a size that is right only
// for version 6. The false length 0xFFFFFFF0 plus 306 would wrap to 290 in 32 bits. The name
// length ends at byte 44, so 42 bytes cannot hold it. Rate 30 gives 60 / 30 = 2 poses.
TEST_F(FacePackets, LiveLinkFace) {
    const Row rows[] = {
        {"version 6 at 306 + N: values, rate 60 once", FACE_KIND_LIVE_LINK, {LiveLink(Llf())},
         {true, 1, 0, 4.0f, 0.25f, 1, true, 9, -4.5, 1.8, 15.0, FACE_KIND_LIVE_LINK, false}},
        {"rate 30: twice", FACE_KIND_LIVE_LINK, {LiveLink(Llf([](LiveLinkFrame& f) { f.rate = 30; }))},
         {true, 1, 0, 4.0f, 0.25f, 2, true, 9, -4.5, 1.8, 15.0, FACE_KIND_LIVE_LINK, false}},
        {"version 5 at 311 + N", FACE_KIND_LIVE_LINK, {LiveLink(Llf([](LiveLinkFrame& f) { f.version = 5; }))},
         {true, 1, 0, 4.0f, 0.25f, 1, true, 9, -4.5, 1.8, 15.0, FACE_KIND_LIVE_LINK, false}},
        {"version 5 at 306 + N: dropped", FACE_KIND_LIVE_LINK,
         {LiveLink(Llf([](LiveLinkFrame& f) { f.version = 5; f.sizeAdjust = -5; }))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_LIVE_LINK, true}},
        {"one byte long: dropped", FACE_KIND_LIVE_LINK, {LiveLink(Llf([](LiveLinkFrame& f) { f.sizeAdjust = 1; }))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_LIVE_LINK, true}},
        {"a name length that would wrap the sum: dropped", FACE_KIND_LIVE_LINK,
         {LiveLink(Llf([](LiveLinkFrame& f) { f.lieAboutLength = true; }))},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_LIVE_LINK, true}},
        {"42 bytes, shorter than the name length field: dropped", FACE_KIND_LIVE_LINK, {Bytes(42, 0xFF)},
         {false, 2, 2, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_LIVE_LINK, true}},
        {"head all zero: invalid", FACE_KIND_LIVE_LINK,
         {LiveLink(Llf([](LiveLinkFrame& f) { f.values[52] = f.values[53] = f.values[54] = 0; }))},
         {true, 1, 0, 4.0f, 0.25f, 1, false, 0, 0, 0, 15.0, FACE_KIND_LIVE_LINK, false}},
        {"negative eyebrow is stored too", FACE_KIND_LIVE_LINK,
         {LiveLink(Llf([](LiveLinkFrame& f) { f.values[43] = -0.5f; }))},
         {true, 1, 0, 4.0f, -0.5f, 1, true, 9, -4.5, 1.8, 15.0, FACE_KIND_LIVE_LINK, false}},
    };
    for (const auto& row : rows) Run(row);
}

// Only a head message counts as a sign of life: blend values change the eyes and the mouth but
// leave lastPacketTick at 0. Closed eyes invalidate a Tra/Pos pose but not a Bone/Pos one. A
// dropped packet does not reset the smoothing, unlike in the other dialects. In the mouth row aa
// replaces the earlier A, so the result is the larger of 0.4 and 0.5.
TEST_F(FacePackets, VmcProtocol) {
    // The two heads have different angles, so the recorded pose tells which message was used.
    const Bytes tra = VmcHead(false, 6, 2);
    const Bytes bone = VmcHead(true, 3, -1);
    Bytes badArgs = OscMessage("/VMC/Ext/Tra/Pos", {"Head"}, {0, 0, 0, 0, 0, 0});   // one float short
    // One byte less makes the size odd while the rest of the message stays intact, so the size
    // alone is the reason to drop it.
    Bytes notFour = tra;
    notFour.pop_back();
    // Sixteen is a multiple of four, so this packet passes the size rule and is left to the search
    // for the terminating zero.
    Bytes unterminated = Text("/VMC/Ext/Tra/Pos");   // 16 bytes, no terminating zero
    const Row rows[] = {
        {"Tra/Pos head: full ranges", FACE_KIND_VMC_TRA, {tra},
         {true, kAny, kAny, kUnknown, kUnknown, 1, true, 6, 2, 0, 15.0, FACE_KIND_VMC_TRA, false}},
        {"Bone/Pos head alone: kind 2049, half ranges", FACE_KIND_VMC_TRA, {bone},
         {true, kAny, kAny, kUnknown, kUnknown, 1, true, 3, -1, 0, 7.5, FACE_KIND_VMC_BONE, false}},
        {"Tra/Pos then Bone/Pos: Tra/Pos wins", FACE_KIND_VMC_TRA, {tra, bone},
         {true, kAny, kAny, kUnknown, kUnknown, 1, true, 6, 2, 0, 15.0, FACE_KIND_VMC_TRA, false}},
        {"head inside a bundle", FACE_KIND_VMC_TRA, {OscBundle({VmcBlend("Joy", 1), tra})},
         {true, kAny, kAny, kUnknown, kUnknown, 1, true, 6, 2, 0, 15.0, FACE_KIND_VMC_TRA, false}},
        {"blend values alone do not keep the receiver alive", FACE_KIND_VMC_TRA,
         {VmcBlend("Blink_L", 0.1f), VmcBlend("Blink_R", 0.95f)},
         {false, 1, 0, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
        {"combined Blink closes both eyes: Tra/Pos pose invalid", FACE_KIND_VMC_TRA,
         {VmcBlend("Blink", 0.95f), tra},
         {true, 0, 0, kUnknown, kUnknown, 1, false, 0, 0, 0, 15.0, FACE_KIND_VMC_TRA, false}},
        {"per-eye values win over the combined one", FACE_KIND_VMC_TRA,
         {VmcBlend("Blink", 0.95f), VmcBlend("blinkLeft", 0.2f), VmcBlend("blinkRight", 0.3f), tra},
         {true, 1, 1, kUnknown, kUnknown, 1, true, 6, 2, 0, 15.0, FACE_KIND_VMC_TRA, false}},
        {"Bone/Pos stays valid with eyes closed", FACE_KIND_VMC_TRA, {VmcBlend("Blink", 0.95f), bone},
         {true, 0, 0, kUnknown, kUnknown, 1, true, 3, -1, 0, 7.5, FACE_KIND_VMC_BONE, false}},
        {"mouth: the larger of A and O", FACE_KIND_VMC_TRA, {VmcBlend("A", 0.3f), VmcBlend("oh", 0.5f),
                                                             VmcBlend("aa", 0.4f)},
         {false, kAny, kAny, 0.5f, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
        {"wrong argument count: ignored", FACE_KIND_VMC_TRA, {badArgs},
         {false, kAny, kAny, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
        {"size not a multiple of four: dropped", FACE_KIND_VMC_TRA, {notFour},
         {false, kAny, kAny, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
        {"unterminated address: dropped", FACE_KIND_VMC_TRA, {unterminated},
         {false, kAny, kAny, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
        {"another body part: ignored", FACE_KIND_VMC_TRA,
         {OscMessage("/VMC/Ext/Bone/Pos", {"Hips"}, {0, 0, 0, 0, 0, 0, 1})},
         {false, kAny, kAny, kUnknown, kUnknown, 0, false, 0, 0, 0, 0, FACE_KIND_VMC_TRA, false}},
    };
    for (const auto& row : rows) Run(row);
}

// The OSC library is handed only packets whose every element lies inside.
TEST(FaceOscCheck, RejectsWhatWouldReadPastTheEnd) {
    Bytes blobPastEnd = Text("/a\0\0,b\0\0");
    blobPastEnd.insert(blobPastEnd.end(), {0x00, 0x00, 0x10, 0x00});   // 4096-byte blob, none there
    // The explicit length of 8 keeps the zero padding inside the literal. Tag b calls for a
    // four-byte size field, and the packet ends right where it should begin.
    Bytes blobNoSize = Text(std::string("/a\0\0,b\0\0", 8));
    Bytes bundleElementTooLong = OscBundle({VmcBlend("A", 1)});
    // The element size stands in bytes 16 to 19, high byte first, so this raises the low byte. The
    // element has 32 bytes and now claims 36, with only 32 left in the bundle.
    bundleElementTooLong[19] += 4;
    // A bundle without elements is accepted, but an element that announces no bytes is not.
    Bytes bundleZeroElement = OscBundle({Bytes()});
    Bytes nested = VmcBlend("A", 1);
    // Each wrap adds 20 bytes, a 16-byte header and a size, and all the sizes are right. Only the
    // depth gives a reason to refuse the packet.
    for (int i = 0; i < 20; ++i) nested = OscBundle({nested});
    struct {
        const char* name;
        Bytes packet;
        bool wellFormed;
    } rows[] = {
        {"a message", VmcBlend("A", 1), true},
        {"a bundle of two", OscBundle({VmcBlend("A", 1), VmcHead(false, 1, 1)}), true},
        {"an empty bundle", OscBundle({}), true},
        {"blob size beyond the end", blobPastEnd, false},
        {"blob tag without its size", Text(std::string("/a\0\0,b\0\0", 8)), false},
        {"bundle element longer than the bundle", bundleElementTooLong, false},
        {"bundle element of size 0", bundleZeroElement, false},
        {"bundles nested 20 deep", nested, false},
        {"message starting with #", Text(std::string("#abc", 4)), false},
        {"unknown type tag", Text(std::string("/a\0\0,q\0\0", 8)), false},
        {"unbalanced array", Text(std::string("/a\0\0,]\0\0", 8)), false},
        {"address only", Text(std::string("/a\0\0", 4)), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The check needs just bytes and a size, so no listener or tracker settings are involved.
        EXPECT_EQ(row.wellFormed, IsWellFormedOscPacket(reinterpret_cast<const char*>(row.packet.data()),
                                                        row.packet.size()));
    }
}

// While Tra/Pos messages keep coming, Bone/Pos is ignored, as in the table above. This follows the
// change to Bone/Pos and back on one listener.
TEST_F(FacePackets, BonePosTakesOverAfterASecondWithoutTraPos) {
    g_TrackerKind = FACE_KIND_VMC_TRA;
    RecordedPoses().clear();
    VMCPacketListener listener(FACE_KIND_VMC_TRA, 0);
    IpEndpointName sender(0x7F000001, 5000);
    Bytes tra = VmcHead(false, 6, 2), bone = VmcHead(true, 3, -1);
    listener.ProcessPacket(reinterpret_cast<const char*>(tra.data()), static_cast<int>(tra.size()), sender);
    // Moves the last Tra/Pos 1001 ms into the past, just over the one-second limit, so the test
    // need not wait.
    listener.lastTraPosTick -= 1001;
    listener.ProcessPacket(reinterpret_cast<const char*>(bone.data()), static_cast<int>(bone.size()), sender);
    EXPECT_EQ(FACE_KIND_VMC_BONE, listener.kind);
    // The change shows in the global tracker kind as well as in the listener, and both must agree.
    EXPECT_EQ(FACE_KIND_VMC_BONE, g_TrackerKind);
    ASSERT_EQ(2u, RecordedPoses().size());
    EXPECT_DOUBLE_EQ(7.5, RecordedPoses().back().rangeX);
    // The way back needs no waiting time: the first Tra/Pos head takes over at once.
    listener.ProcessPacket(reinterpret_cast<const char*>(tra.data()), static_cast<int>(tra.size()), sender);
    EXPECT_EQ(FACE_KIND_VMC_TRA, g_TrackerKind);
}

// The listener's kind differs from the selected tracker here, so it may supply eyes and mouth but
// neither move the pointer nor reset its smoothing.
TEST_F(FacePackets, SideChannelNeverTouchesThePointer) {
    g_TrackerKind = 528;   // FreeTrack moves the pointer
    RecordedPoses().clear();
    g_SmoothedPointerX = 1;
    VMCPacketListener listener(FACE_KIND_VTUBE_STUDIO, 0);
    IpEndpointName sender(0x7F000001, 5000);
    std::string packet = VTubeStudio(true, Shape("EyeBlinkLeft", "0.9") + "," + Shape("EyeBlinkRight", "0.1") + "," +
                                               Shape("mouthFunnel", "0.05"),
                                     "\"x\":1,\"y\":2,\"z\":3");
    listener.ProcessPacket(packet.data(), static_cast<int>(packet.size()), sender);
    // From the selected tracker such a packet would reset the smoothing; here the 1 set above has
    // to survive.
    listener.ProcessPacket("junk", 4, sender);
    EXPECT_TRUE(RecordedPoses().empty());
    EXPECT_EQ(1.0, g_SmoothedPointerX);
    EXPECT_EQ(0, g_LeftEyeFound);   // a head tracker without eye data takes the blinks
    EXPECT_EQ(1, g_RightEyeFound);
    // The funnel value counts ten times: 0.05 becomes 0.5.
    EXPECT_NEAR(0.5f, g_MouthValue, 1e-6);
}

// The listener is of the bone kind while Tra/Pos is selected. The two VMC kinds count as the same
// tracker, otherwise the last packet could not give a pose.
TEST_F(FacePackets, PausedPointerOnlyResetsSmoothing) {
    g_TrackerKind = FACE_KIND_VMC_TRA;
    g_PauseFlags = 0x1;
    RecordedPoses().clear();
    g_SmoothedPointerX = 1;
    VMCPacketListener listener(FACE_KIND_VMC_BONE, 0);
    Bytes bone = VmcHead(true, 3, -1);
    listener.ProcessPacket(reinterpret_cast<const char*>(bone.data()), static_cast<int>(bone.size()),
                           IpEndpointName(0x7F000001, 5000));
    EXPECT_TRUE(RecordedPoses().empty());
    // The reset during the pause means that smoothing does not continue from the old pointer
    // position afterwards.
    EXPECT_EQ(DBL_MAX, g_SmoothedPointerX);
    g_PauseFlags = 0x8;   // the eye-close pause still lets the head steer
    listener.ProcessPacket(reinterpret_cast<const char*>(bone.data()), static_cast<int>(bone.size()),
                           IpEndpointName(0x7F000001, 5000));
    EXPECT_EQ(1u, RecordedPoses().size());
}

// The rows hold blink values, so 0.9 is closed and 0.1 open. Selection 1 looks at the left eye and
// 2 at the right; with 0 one open eye is enough, and with 3 both must be open.
TEST_F(FacePackets, BlinkStateFollowsTheEyeSelection) {
    g_TrackerKind = FACE_KIND_VTUBE_STUDIO;
    g_InputMethod = 0x1;   // eye-close click
    struct {
        int eyeToUse;
        float left, right;
        int valid;
    } rows[] = {
        {1, 0.1f, 0.9f, 1},   // right eye closed, left selected: still valid
        {1, 0.9f, 0.1f, 0},
        {2, 0.9f, 0.1f, 1},
        {0, 0.9f, 0.1f, 1},
        {0, 0.9f, 0.9f, 0},
        {3, 0.1f, 0.9f, 0},
        {3, 0.1f, 0.1f, 1},
    };
    for (const auto& row : rows) {
        // Packs the row into digits for the failure message: selection 1 with blinks 0.1 and 0.9
        // reads 119.
        SCOPED_TRACE(row.eyeToUse * 100 + static_cast<int>(row.left * 10) * 10 + static_cast<int>(row.right * 10));
        g_EyeToUse = row.eyeToUse;
        // Neither 0 nor 1, so a call that leaves the value unwritten fails.
        g_TrackingValid = 7;
        VMCPacketListener listener(FACE_KIND_VTUBE_STUDIO, 0);
        // The blinks are set directly, which tests the decision without a packet reader in
        // between.
        listener.leftBlink = row.left;
        listener.rightBlink = row.right;
        listener.UpdateBlinkState();
        EXPECT_EQ(row.valid, g_TrackingValid);
    }
}

// The number of calls follows the time since the previous pose: 33 ms at 60 a second is 1.98, so
// 2, and 50 ms is 3. Even 8 ms gives one call, and 100 ms gives 4 where the plain product would be
// 6. Gaps of 0 and 250 ms say nothing about the rate, so the assumed one decides: 60 / 15 = 4 and
// 60 / 60 = 1.
TEST_F(FacePackets, FeedHeadPoseGivesAboutSixtyPosesASecond) {
    g_TrackerKind = FACE_KIND_OPENSEEFACE;
    struct {
        uint64_t dt;
        int assumed;
        size_t calls;
    } rows[] = {{33, 15, 2}, {100, 15, 4}, {16, 60, 1}, {0, 15, 4}, {250, 60, 1}, {50, 60, 3}, {8, 60, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dt);
        RecordedPoses().clear();
        VMCPacketListener listener(FACE_KIND_OPENSEEFACE, 100000);
        // The listener was built with tick 100000, so this earlier tick makes the gap exactly dt.
        FeedHeadPose(&listener, true, 1, 2, 3, 100000 - row.dt, row.assumed);
        EXPECT_EQ(row.calls, RecordedPoses().size());
    }
}

// 0x400 reacts to an open mouth from 0.2 upwards and 0x800 to a closed one, at 0.05 but no longer
// at 0.1. An unknown mouth value must not pass for a closed mouth. The eyebrow bit 0x1000 alone
// does not react to the mouth.
TEST(FaceValues, MouthTrigger) {
    // The action type is what the call returns when it triggers; -1 means no action.
    g_FacialActions[0].type = 3;
    struct {
        uint32_t inputMethod;
        float mouth;
        int action;
    } rows[] = {
        {0x400, 0.2f, 3},   {0x400, 0.19f, -1}, {0x800, 0.05f, 3},       {0x800, 0.1f, -1},
        {0x800, kFaceValueUnknown, -1},         {0x0, 0.9f, -1},         {0xC00, 0.5f, 3},
        {0x1000, 0.9f, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.inputMethod + static_cast<uint32_t>(row.mouth * 100));
        g_InputMethod = row.inputMethod;
        g_MouthValue = row.mouth;
        EXPECT_EQ(row.action, GetMouthExpressionAction());
    }
    // This test has no fixture to clean up, so the shared action slot is put back by hand.
    g_FacialActions[0].type = -2;
}

// Reading stops at the first character that cannot belong to the number, so the separators of the
// text dialects need no special care: "+3e2|" gives 300. A lone sign, a leading letter and an
// exponent too large for a double are all refused.
TEST(FaceValues, ReadDecimal) {
    struct {
        const char* text;
        bool ok;
        double value;
    } rows[] = {{"0.5}", true, 0.5},   {"-12.25,", true, -12.25}, {"+3e2|", true, 300},
                {"1e-2", true, 0.01},  {".5", true, 0.5},         {"-", false, 0},
                {"x1", false, 0},      {"1e99999", false, 0},     {"100", true, 100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        double value = -1;
        EXPECT_EQ(row.ok, ReadDecimal(row.text, &value));
        // On failure only the return value is checked, so nothing is required of the output then.
        if (row.ok) {
            EXPECT_NEAR(row.value, value, 1e-12);
        }
    }
}

}  // namespace
