// The FACIAL_EXPRESSION section: what a save writes for each kind of action,
// what a load reads back (and refuses), and that nothing is read or written
// without a face-app port.
#include "frame/store/settings_internal.h"
#include "frame/settings_support.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using settings_test::ReadValue;

// Sets up two face actions in g_FacialActions, the mouth at index 0 and the eyebrows at index 1,
// and passes them through SaveFacialExpressionSettings and LoadGestureSettings by way of a
// temporary ini file. Saves are checked against the text in the file, loads against the fields in
// memory. Both directions depend on globals as well as on the path: g_VmcPort must hold a port,
// and a save also needs g_InstanceMode 0. SetUp therefore puts these in the working state before
// each test, and a test changes the one whose effect it checks.
class FacialExpressionSection : public testing::Test {
protected:
    void SetUp() override {
        g_InstanceMode = 0;
        g_VmcPort = 39539;
        // The three bits add up to 2 + 1024 + 4096 = 5122, the INPUT_METHOD written to the file
        // below, so memory and file agree.
        g_InputMethod = 0x2 | 0x400 | 0x1000;
        path_ = folder_.Path(L"tq.ini");
        settings_test::WriteIni(path_, L"[SETTINGS]\nINPUT_METHOD=5122\n");
        for (GestureAction& a : g_FacialActions) a = GestureAction{};
        g_FacialActions[0].type = -2;
        g_FacialActions[1].type = -2;
    }
    void TearDown() override {
        g_VmcPort = -1;
        g_InputMethod = 2;
        // These actions are global and outlive the fixture, so each is emptied and given type -2
        // for whatever test runs next.
        for (GestureAction& a : g_FacialActions) {
            a = GestureAction{};
            a.type = -2;
        }
    }
    // Reads the file itself, not the program's memory; a key that is not there comes back as
    // "<absent>".
    std::wstring Value(const wchar_t* key) { return ReadValue(path_, L"FACIAL_EXPRESSION", key); }
    settings_test::TempFolder folder_;
    std::wstring path_;
};

TEST_F(FacialExpressionSection, HeldKeysOnTheMouthAndAPadOutputOnTheEyebrowsRoundTrip) {
    GestureAction& mouth = g_FacialActions[0];
    mouth.type = -3;
    mouth.keys = {2, 'C', 0, 0, 0};
    // A hold of 255 is stored as -1 in the SEC key, and loading turns -1 back into 255.
    mouth.hold = 255;
    mouth.releaseWhenOpen = 1;
    GestureAction& brows = g_FacialActions[1];
    brows.type = -4;
    brows.pad.kind = PAD_KIND_X360;
    AddPadElement(&brows.pad, 1, 0);   // the first button of the pad
    brows.hold = 255;
    // A stale output of the mouth would be written unless it is deleted.
    WriteIniValueIfChanged(L"FACIAL_EXPRESSION", L"MOUTH.VJOY", L"3", path_.c_str());
    SaveFacialExpressionSettings(path_.c_str());
    EXPECT_EQ(L"-3", Value(L"MOUTH_INPUT_TYPE"));
    EXPECT_EQ(L"2,67", Value(L"MOUTH.KEY"));
    EXPECT_EQ(L"-1", Value(L"MOUTH.SEC"));
    EXPECT_EQ(L"1", Value(L"MOUTH.RELEASE_WHEN_OPEN"));
    EXPECT_EQ(L"<absent>", Value(L"MOUTH.VJOY"));
    EXPECT_EQ(L"-4", Value(L"EYEBROWS_INPUT_TYPE"));
    EXPECT_EQ(L"-1", Value(L"EYEBROWS.SEC"));
    EXPECT_EQ(L"<absent>", Value(L"EYEBROWS.KEY"));
    EXPECT_EQ(L"<absent>", Value(L"EYEBROWS.RELEASE_WHEN_LOWER"));
    std::wstring pad = Value(L"EYEBROWS.VJOY");
    // Must stop the test here: with fewer than two characters size() - 2 would wrap around and
    // substr would throw.
    ASSERT_GE(pad.size(), 2u);
    EXPECT_EQ(L",X", pad.substr(pad.size() - 2)) << pad;

    // mouth and brows are references into g_FacialActions, which the load overwrites. Without
    // copies the comparison would set the loaded data against itself.
    const GestureAction savedMouth = mouth, savedBrows = brows;
    LoadGestureSettings(path_.c_str());
    EXPECT_EQ(0, memcmp(&savedMouth, &g_FacialActions[0], sizeof(GestureAction)));
    EXPECT_EQ(-4, g_FacialActions[1].type);
    EXPECT_EQ(PAD_KIND_X360, g_FacialActions[1].pad.kind);
    EXPECT_EQ(0, memcmp(&savedBrows.pad, &g_FacialActions[1].pad, sizeof(VirtualPadOutput)));
    EXPECT_EQ(255, g_FacialActions[1].hold);
}

TEST_F(FacialExpressionSection, ReadingRules) {
    // A record's keys are read only for keys (-3), its controller output only
    // for an output (-4), on the mouth and on the eyebrows alike.
    struct Pad {
        uint8_t kind;
        int element;   // an element code given to AddPadElement, 0 none
    };
    // One row is the text of the section followed by what the load must leave in both actions. An
    // empty {} stands for all zero bytes, so it also checks that a key was ignored.
    struct {
        const wchar_t* section;
        int mouthType, browsType;
        KeyCombo mouthKeys;
        int mouthHold;
        KeyCombo browsKeys;
        Pad mouthPad, browsPad;
    } cases[] = {
        {L"MOUTH_INPUT_TYPE=-1\nEYEBROWS_INPUT_TYPE=7\n", -2, -2, {}, 0, {}, {}, {}},
        {L"MOUTH_INPUT_TYPE=2\nEYEBROWS_INPUT_TYPE=-2\n", 2, -2, {}, 0, {}, {}, {}},
        {L"MOUTH_INPUT_TYPE=-3\nMOUTH.KEY=67\nMOUTH.SEC=300\n", -3, -2, {}, 0, {}, {}, {}},
        {L"MOUTH_INPUT_TYPE=-3\nMOUTH.KEY=3,65,66,67,68,69\nMOUTH.SEC=12\n", -3, -2, {3, 65, 66, 67, 68}, 12, {},
         {}, {}},
        {L"MOUTH_INPUT_TYPE=2\nMOUTH.KEY=3,65\nMOUTH.SEC=-1\n", 2, -2, {}, 0, {}, {}, {}},
        {L"MOUTH_INPUT_TYPE=-4\nMOUTH.VJOY=1,X\nMOUTH.KEY=2,67\n", -4, -2, {}, 0, {}, {PAD_KIND_X360, 1}, {}},
        {L"MOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\nMOUTH.VJOY=1,X\n", -3, -2, {2, 67}, 0, {}, {}, {}},
        {L"EYEBROWS_INPUT_TYPE=-3\nEYEBROWS.KEY=2,67\nEYEBROWS.VJOY=1,T\n", -2, -3, {}, 0, {2, 67}, {}, {}},
        {L"EYEBROWS_INPUT_TYPE=-4\nEYEBROWS.VJOY=1,T\nEYEBROWS.KEY=2,67\n", -2, -4, {}, 0, {}, {},
         {PAD_KIND_TITANONE, 1}},
        {L"MOUTH_INPUT_TYPE=-4\nMOUTH.VJOY=1,X\nEYEBROWS_INPUT_TYPE=-4\nEYEBROWS.VJOY=1,T\n", -4, -4, {}, 0, {},
         {PAD_KIND_X360, 1}, {PAD_KIND_TITANONE, 1}},
    };
    auto expectedPad = [](const Pad& pad) {
        // Starts from zero because the result is compared byte by byte with memcmp.
        VirtualPadOutput out = {};
        out.kind = pad.kind;
        if (pad.element) AddPadElement(&out, pad.element, 0);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section, c.section + wcslen(c.section)));
        settings_test::WriteIni(path_, std::wstring(L"[FACIAL_EXPRESSION]\n") + c.section);
        // The actions are not reset between rows, so the load has to clear what the previous row
        // left. The fourth row ends with five key numbers and a hold of 12; the fifth has type 2
        // and expects both to be zero again.
        LoadGestureSettings(path_.c_str());
        EXPECT_EQ(c.mouthType, g_FacialActions[0].type);
        EXPECT_EQ(c.browsType, g_FacialActions[1].type);
        EXPECT_EQ(0, memcmp(&c.mouthKeys, &g_FacialActions[0].keys, sizeof(KeyCombo))) << "mouth keys";
        EXPECT_EQ(c.mouthHold, g_FacialActions[0].hold);
        EXPECT_EQ(0, memcmp(&c.browsKeys, &g_FacialActions[1].keys, sizeof(KeyCombo))) << "eyebrow keys";
        const VirtualPadOutput mouthPad = expectedPad(c.mouthPad), browsPad = expectedPad(c.browsPad);
        EXPECT_EQ(0, memcmp(&mouthPad, &g_FacialActions[0].pad, sizeof(VirtualPadOutput))) << "mouth output";
        EXPECT_EQ(0, memcmp(&browsPad, &g_FacialActions[1].pad, sizeof(VirtualPadOutput))) << "eyebrow output";
    }
}

TEST_F(FacialExpressionSection, WithoutAFaceAppPortNothingIsReadOrWritten) {
    settings_test::WriteIni(path_, L"[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=2,67\n");
    g_VmcPort = -1;
    LoadGestureSettings(path_.c_str());
    // SetUp left -2 here and the file says -3; -1 shows that the load reset the types without
    // reading the section.
    EXPECT_EQ(-1, g_FacialActions[0].type);
    EXPECT_EQ(-1, g_FacialActions[1].type);
    // The full save leaves the section alone.
    wcscpy_s(g_SettingsPath, path_.c_str());
    SaveSettings(false, false);
    // Memory now holds type -1 and no keys, so finding the old values proves that the save did not
    // touch them.
    EXPECT_EQ(L"-3", Value(L"MOUTH_INPUT_TYPE"));
    EXPECT_EQ(L"2,67", Value(L"MOUTH.KEY"));
    g_SettingsPath[0] = 0;
    // Outside a normal instance the save writes nothing either.
    g_VmcPort = 39539;
    // The port is valid again at this point, which leaves the instance mode as the only reason for
    // the save to write nothing.
    g_InstanceMode = 1;
    settings_test::WriteIni(path_, L"[SETTINGS]\n");
    SaveFacialExpressionSettings(path_.c_str());
    EXPECT_EQ(L"<absent>", Value(L"MOUTH_INPUT_TYPE"));
    g_InstanceMode = 0;
}

}  // namespace
