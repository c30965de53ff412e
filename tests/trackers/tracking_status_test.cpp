// The tracking status window's texts: the version line and every value line
// per back-end, as the window computes them from the tracker values.
#include "trackers/tracking_status_internal.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// MAKELONG takes the low word first, so MAKELONG(2, 3) reads as 3.2. In ls the high word is the
// third number and the low word the fourth: (7, 0) has a third number of 0, so the 7 is left out
// too, while (4, 1) gives .1.4. The last row fills each word, which must come out as 65535 and not
// as a negative number.
TEST(TrackingStatus, VersionShowsTheThirdAndFourthNumbersOnlyWhenSet) {
    struct {
        DWORD ms, ls;
        const wchar_t* text;
    } cases[] = {
        {MAKELONG(2, 3), MAKELONG(7, 0), L"Ver. 3.2"},
        {MAKELONG(2, 3), MAKELONG(0, 1), L"Ver. 3.2.1"},
        {MAKELONG(2, 3), MAKELONG(4, 1), L"Ver. 3.2.1.4"},
        {MAKELONG(0, 1), 0, L"Ver. 1.0"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, L"Ver. 65535.65535.65535.65535"},
    };
    for (const auto& c : cases) {
        wchar_t text[64];
        FormatVersionText(c.ms, c.ls, text, 64);
        EXPECT_STREQ(c.text, text);
    }
}

// A starting input that a row changes only where its case differs. The two eyes differ, so swapped
// eye lines would show. Rows that leave both face values at -32768 expect (Not tracked) for brows
// and mouth.
TrackingStatusInput Base(int kind) {
    TrackingStatusInput in = {};
    in.trackerKind = kind;
    in.vmcPort = -1;
    in.messageType = 2048;
    in.leftEyeFound = true;
    in.rightEyeFound = false;
    in.inputMethod = 0x2;
    in.eyebrowValue = -32768.0f;
    in.mouthValue = -32768.0f;
    in.eyebrowType = -2;
    return in;
}

// The eye and head lines can name different sources: with kind 528, port 39539 and message type
// 2049 the eye line shows the VMC sender and the head line FreeTrack.
TEST(TrackingStatus, LinesPerBackEnd) {
    struct {
        const char* name;
        TrackingStatusInput in;
        const wchar_t *eye, *left, *right, *head, *face, *brows, *mouth;
    } cases[] = {
        {"IS5 with head use", [] { auto i = Base(3); i.inputMethod = 0x12; i.headPoseAvailable = true; return i; }(),
         L"Tobii Eye Tracker 5 (IS5)", L"Open", L"Closed", L"Tobii Eye Tracker 5 (IS5)", L"(None)", L"(Not tracked)",
         L"(Not tracked)"},
        {"IS4 without head pose", [] { auto i = Base(2); i.moveMethod = 1; return i; }(), L"Tobii Eye Tracker 4C (IS4)",
         L"Open", L"Closed", L"(None)", L"(None)", L"(Not tracked)", L"(Not tracked)"},
        {"lost", [] { auto i = Base(0); i.trackerLost = true; return i; }(), L"(None)", L"(Not tracked)",
         L"(Not tracked)", L"(None)", L"(None)", L"(Not tracked)", L"(Not tracked)"},
        {"TrackIR without face app", Base(512), L"(None)", L"(Not tracked)", L"(Not tracked)", L"TrackIR 5", L"(None)",
         L"(Not tracked)", L"(Not tracked)"},
        {"SmartNav", [] { auto i = Base(512); i.smartNav4 = true; return i; }(), L"(None)", L"(Not tracked)",
         L"(Not tracked)", L"SmartNav 4", L"(None)", L"(Not tracked)", L"(Not tracked)"},
        {"FreeTrack with a VMC sender",
         [] { auto i = Base(528); i.vmcPort = 39539; i.messageType = 2049; return i; }(), L"VMC Protocol", L"Open",
         L"Closed", L"FreeTrack interface", L"(None)", L"(Not tracked)", L"(Not tracked)"},
        {"Irisbond", Base(0x100), L"Irisbond Duo", L"Open", L"Closed", L"(None)", L"(None)", L"(Not tracked)",
         L"(Not tracked)"},
        {"EyeTech", Base(0x400), L"EyeTech TM5", L"Open", L"Closed", L"(None)", L"(None)", L"(Not tracked)",
         L"(Not tracked)"},
        {"OpenSeeFace with expressions",
         [] {
             // Kind and message type are the same number here, and one name fills the eye, head
             // and face lines.
             auto i = Base(2064);
             i.vmcPort = 39539;
             i.messageType = 2064;
             // 0x1402 is 0x1000 + 0x400 + 0x2. With 0x1000 set and the type left at -2, a brow
             // value of 0.9 reads Raised; with 0x400, a mouth value of 0.25 reads Open.
             i.inputMethod = 0x1402;
             i.eyebrowValue = 0.9f;
             i.mouthValue = 0.25f;
             return i;
         }(),
         L"OpenSeeFace", L"Open", L"Closed", L"OpenSeeFace", L"OpenSeeFace", L"Raised", L"Open"},
        {"mouth closed trigger",
         [] {
             auto i = Base(2081);
             i.vmcPort = 39539;
             i.messageType = 2081;
             // 0x800 takes the place of 0x400, and a mouth value as low as 0.15 reads Open.
             // Without 0x1000 the same brow value of 0.9 reads Neutral.
             i.inputMethod = 0x802;
             i.eyebrowValue = 0.9f;
             i.mouthValue = 0.15f;
             return i;
         }(),
         L"iFacialMocap", L"Open", L"Closed", L"iFacialMocap", L"iFacialMocap", L"Neutral", L"Open"},
        {"eyebrows without an action",
         [] {
             auto i = Base(2177);
             i.vmcPort = 39539;
             i.messageType = 2177;
             i.inputMethod = 0x1002;
             i.eyebrowValue = 0.9f;
             // 0x1000 is set here, yet type -1 keeps the brows Neutral at 0.9.
             i.eyebrowType = -1;
             // Higher than in the two rows above, but with neither 0x400 nor 0x800 set the mouth
             // reads Closed.
             i.mouthValue = 0.5f;
             return i;
         }(),
         L"Live Link Face", L"Open", L"Closed", L"Live Link Face", L"Live Link Face", L"Neutral", L"Closed"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure; the checks are EXPECT, so one wrong text hides neither the
        // other lines nor the later rows.
        SCOPED_TRACE(c.name);
        TrackingStatusTexts t = ComputeTrackingStatus(c.in);
        EXPECT_STREQ(c.eye, t.eyeTracker);
        EXPECT_STREQ(c.left, t.leftEye);
        EXPECT_STREQ(c.right, t.rightEye);
        EXPECT_STREQ(c.head, t.headTracker);
        EXPECT_STREQ(c.face, t.faceTracker);
        EXPECT_STREQ(c.brows, t.eyebrows);
        EXPECT_STREQ(c.mouth, t.mouth);
    }
}

}  // namespace
