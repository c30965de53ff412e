// Controller outputs without devices: settings text, take-over, Xbox 360
// value conversions and readable names.
#include <gtest/gtest.h>
#include <cwchar>
#include <string>
#include "actions/actions_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "voice/voice.h"

namespace {

// Zeroing the record matters: an axis or hat at 0 is not part of the output, while the centre of
// an axis is 16385. Kinds 0 to 16 are vJoy, 17 to 20 Xbox 360, and 21 is used for Titan One.
VirtualPadOutput Pad(uint8_t kind = 0) {
    VirtualPadOutput pad = {};
    pad.kind = kind;
    return pad;
}

// An output of `kind` that `fill` sets up.
template <typename Fill>
VirtualPadOutput With(uint8_t kind, Fill fill) {
    // The record goes to `fill` by reference, so a lambda in a table row can set the few fields it
    // needs and the rest stays zero.
    VirtualPadOutput pad = Pad(kind);
    fill(pad);
    return pad;
}

// Formatting must succeed (0) for each record passed here. Tests compare these texts instead of
// the records, so what the settings text cannot hold plays no part in the comparison.
std::wstring Text(const VirtualPadOutput& pad) {
    wchar_t out[260];
    EXPECT_EQ(FormatPadElements(&pad, out, 260), 0);
    return out;
}

TEST(PadSettingsText, WritesAndReadsBack) {
    struct Row {
        const char* name;
        VirtualPadOutput pad;
        const wchar_t* text;
    };
    // An axis has one code for each half, X 1 above the centre and 2 below; a partial value
    // follows after a bar, while a full one (32768 or 1) is left out. Button n is 255 + n, so
    // button 33 is 288. It sits in bit 0 of buttonsHigh[0], and button 128 in bit 31 of
    // buttonsHigh[2]. A hat is its number * 65536 plus its value: hat 1 at 9001 gives 74537. The
    // family letter comes last and does not count towards the four items, which is why hat 2 is
    // dropped in the last row.
    Row rows[] = {
        {"X full and button 1", With(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 1; }), L"1,256"},
        {"X partial", With(0, [](auto& p) { p.axes[PAD_X] = 24000; }), L"1|24000"},
        {"Titan One button 2", With(21, [](auto& p) { p.buttons = 2; }), L"257,T"},
        {"Xbox 360 without elements", Pad(17), L",X"},
        {"Titan One without elements", Pad(21), L",T"},
        {"Y lower half full", With(17, [](auto& p) { p.axes[PAD_Y] = 1; }), L"4,X"},
        {"Y lower half partial", With(0, [](auto& p) { p.axes[PAD_Y] = 8000; }), L"4|8000"},
        {"slider and dial", With(0, [](auto& p) { p.axes[PAD_SLIDER] = 100; p.axes[PAD_DIAL] = 32768; }),
         L"14|100,15"},
        {"buttons 33 and 128", With(0, [](auto& p) { p.buttonsHigh[0] = 1; p.buttonsHigh[2] = 0x80000000u; }),
         L"288,383"},
        {"hats 1 and 4", With(0, [](auto& p) { p.hats[0] = 9001; p.hats[3] = 1; }), L"74537,262145"},
        {"only four items",
         With(21, [](auto& p) { p.axes[PAD_RZ] = 2; p.buttons = 0x7; p.hats[1] = 18001; }), L"12|2,256,257,258,T"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(row.pad), row.text);
        // The reader starts from an empty record, so what the second text shows can only come from
        // the first. Comparing texts also lets the last row pass, whose hat was already lost when
        // it was written.
        VirtualPadOutput read = Pad();
        EXPECT_TRUE(ParsePadElements(row.text, &read));
        EXPECT_EQ(Text(read), row.text);
    }
}

TEST(PadSettingsText, ReaderRulesAndRejectedTexts) {
    // A row passes when the record read from `text` formats to `readBack`. A value that reads as
    // the centre therefore shows as an empty text, as does an item that was refused. The hat
    // numbers come from the upper part of the code: 327681 is 5 * 65536 + 1, hat 5 at position 1,
    // whereas 262145 is 4 * 65536 + 1 and fits.
    struct Row {
        const wchar_t* text;
        const wchar_t* readBack;   // the settings text of what was read
    } rows[] = {
        {L"1|20000,1", L"1|20000"},           // the first item that names an axis wins
        {L"1|16385", L""},                     // the centre is not an item: lost
        {L"1|40000", L"1"},                    // above the range: full
        {L"2|20000", L""},                     // lower half above the centre: centre
        {L"2|-3", L"2"},
        {L"1|abc", L"1"},
        {L"256,257,258,259,260", L"256,257,258,259"},
        {L"abc", L""},
        {L"", L""},
        {L"-5,17,255", L""},                   // no such element
        {L"384", L""},                         // hat 0
        {L"65536", L""},                       // hat 1 without a value
        {L"327681", L""},                      // hat 5: outside the record
        {L"2147483647", L""},                  // hat 32767
        {L"99999999999999,T", L",T"},          // clipped number, still no hat
        {L"-65535", L""},
        {L"262145,X", L"262145,X"},            // hat 4 is the last one
        {L"1,x", L"1"},                        // the family is a capital letter
        {L"X", L",X"},                         // the family alone, as older files hold it
        {L"T", L",T"},
        {L"256a,257", L"256,257"},             // the code ends at its last digit
        {L"x,257", L"257"},                    // an item without a number names nothing
        {L"256,,257", L"256,257"},
        {L"256, 257|5", L"256,257"},
        {L"1X", L"1"},                         // the family needs its comma
    };
    for (const Row& row : rows) {
        // Narrowing character by character works because the texts in the table are plain ASCII.
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(row.text, row.text + wcslen(row.text)) << "\"");
        // Canaries around the record catch any write outside it.
        struct {
            uint32_t before[8];
            VirtualPadOutput pad;
            uint32_t after[8];
        } guarded = {};
        // The return value is left out on purpose of the check: the table mixes usable and refused
        // texts, and what counts is the content of the record.
        ParsePadElements(row.text, &guarded.pad);
        EXPECT_EQ(Text(guarded.pad), row.readBack);
        // The OR is 0 only if both words are, so one check covers the same position before and
        // after the record. An oversized hat or button number used as an index would show up here.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(guarded.before[i] | guarded.after[i], 0u);
    }
}

TEST(PadSettingsText, FormatRespectsItsBuffer) {
    VirtualPadOutput pad = Pad(21);
    // Four buttons and the family give "256,257,258,259,T", 17 characters and the terminator, far
    // more than the 8 available.
    pad.buttons = 0xF;
    wchar_t small[8] = L"zzzzzzz";
    EXPECT_NE(FormatPadElements(&pad, small, 8), 0);
    // On failure the buffer must hold an empty text, not the first few items: a cut list would
    // still read as a valid but different output.
    EXPECT_EQ(small[0], 0);
    EXPECT_NE(FormatPadElements(nullptr, small, 8), 0);
    EXPECT_NE(FormatPadElements(&pad, nullptr, 8), 0);
}

TEST(PadTakeOver, ContainedOutputsAreTakenOver) {
    // Sets just the elements the rows vary: the X and Y axes, the first 32 buttons and hat 1. A 0
    // leaves the element out of the output.
    auto pad = [](uint8_t kind, int32_t x, int32_t y, uint32_t buttons, uint32_t hat) {
        VirtualPadOutput p = Pad(kind);
        p.axes[PAD_X] = x;
        p.axes[PAD_Y] = y;
        p.buttons = buttons;
        p.hats[0] = hat;
        return p;
    };
    const VirtualPadOutput heldX = pad(0, 32768, 0, 0, 0);
    const VirtualPadOutput heldButtons = pad(17, 0, 0, 3, 0);
    const VirtualPadOutput heldHat = pad(21, 0, 0, 0, 1);
    // The held output is contained when the new one is of the same family and uses each element it
    // holds. For axes and hats the value is ignored, so X held at 32768 is covered by X at 1 and
    // even by the centre 16385, which is not 0. Buttons are compared as sets: held 3 against new 1
    // leaves button 2 uncovered, held 3 against 7 leaves nothing. Kinds 17, 18 and 20 count as one
    // family here, as do 21 and 30.
    struct Row {
        const char* name;
        const VirtualPadOutput* held;
        VirtualPadOutput next;
        bool contained;
    } rows[] = {
        {"X by X and Y", &heldX, pad(0, 1, 32768, 0, 0), true},
        {"X by Y alone", &heldX, pad(0, 0, 32768, 0, 0), false},
        {"X by the other family", &heldX, pad(17, 32768, 32768, 0, 0), false},
        {"vJoy kinds are one family", &heldX, pad(16, 16385, 0, 0, 0), true},
        {"buttons 1+2 by 1 alone", &heldButtons, pad(20, 0, 0, 1, 0), false},
        {"buttons 1+2 by 1+2+3", &heldButtons, pad(18, 0, 0, 7, 0), true},
        {"hat by any direction", &heldHat, pad(30, 0, 0, 0, 27001), true},
        {"hat by no hat", &heldHat, pad(21, 32768, 0, 1, 0), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsPadOutputContained(row.held, &row.next), row.contained);
    }

    // Covers heldX, so in the rules below the outcome depends on the state of the held record
    // alone.
    const VirtualPadOutput next = pad(0, 1, 32768, 0, 0);
    // The first rule is the case that is taken over. The next five each change a single field of
    // it and must fail because of that field; the last one shows that 255 counts as a hold time
    // like any other.
    struct Rule {
        const char* name;
        HeldPadOutput held;
        bool taken;
    } rules[] = {
        {"held output", {&heldX, true, true, false, false, 5}, true},
        {"not held", {&heldX, false, true, false, false, 5}, false},
        {"not an output action", {&heldX, true, false, false, false, 5}, false},
        {"the new output's own record", {&heldX, true, true, true, false, 5}, false},
        {"press on gaze", {&heldX, true, true, false, true, 5}, false},
        {"no hold time", {&heldX, true, true, false, false, 0}, false},
        {"held until released (255)", {&heldX, true, true, false, false, 255}, true},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(IsTakenOver(rule.held, &next), rule.taken);
    }
    // Only 1 to 254 stand for a running release timer. 0 has no hold time and 255 waits for a
    // release, so neither has a timer to cancel; both edges of the range are tested.
    EXPECT_FALSE(TakeOverCancelsTimer(0));
    EXPECT_TRUE(TakeOverCancelsTimer(1));
    EXPECT_TRUE(TakeOverCancelsTimer(254));
    EXPECT_FALSE(TakeOverCancelsTimer(255));
}

TEST(X360Conversion, AxesTriggersButtonsAndDpad) {
    // The range 1 to 32768 has its centre at 16385, and its halves differ in length. Below it a
    // step is worth 2: (8193 - 16385) * 2 = -16384. Above it 16383 steps have to reach 32767, and
    // the expected values are rounded up: 1 * 32767 / 16383 is just over 2 and gives 3. The
    // trigger uses the upper half alone and matches the thumb value divided by 128 without its
    // fraction, so 127 still gives 0 and 129 gives 1.
    struct Axis {
        int32_t value;
        int thumb;
        int trigger;
    } axes[] = {{1, -32768, 0},      {8193, -16384, 0},  {16385, 0, 0},       {16386, 3, 0},
                {16448, 127, 0},     {16449, 129, 1},    {24576, 16383, 127}, {32768, 32767, 255}};
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.value);
        EXPECT_EQ(PadAxisToThumb(a.value), a.thumb);
        EXPECT_EQ(PadAxisToTrigger(a.value), a.trigger);
    }
    // Indexed by button number minus 1, with the button bits of XInput as values. The order is not
    // that of the bits: button 7 is Back (0x20) and button 8 is Start (0x10).
    const uint16_t bits[11] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10, 0x40, 0x80, 0x400};
    for (int bit = 0; bit < 11; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(PadButtonsToX360(1u << bit), bits[bit]);
    }
    // Bits 11 to 31 together: buttons 12 to 32 have no counterpart on the pad and must not spill
    // into other bits.
    EXPECT_EQ(PadButtonsToX360(0xFFFFF800u), 0);
    // Clockwise from up in steps of 45 degrees. A diagonal is the OR of its neighbours, such as up
    // 0x1 and right 0x8 giving 0x9.
    const uint16_t dpad[8] = {0x1, 0x9, 0x8, 0xA, 0x2, 0x6, 0x4, 0x5};
    for (int sector = 0; sector < 8; ++sector) {
        SCOPED_TRACE(sector);
        // Both ends of a sector are tested. Hat values are hundredths of a degree plus 1, so
        // sector 1 runs from 4501 to 9000 and 9001 already belongs to sector 2.
        EXPECT_EQ(PadHatToDpad(sector * 4500 + 1), dpad[sector]);
        EXPECT_EQ(PadHatToDpad(sector * 4500 + 4500), dpad[sector]);
    }
    // 0 means no hat at all, which is why up starts at 1. The last sector ends at 7 * 4500 + 4500
    // = 36000, so 36001 is the first value beyond it.
    EXPECT_EQ(PadHatToDpad(0), 0);
    EXPECT_EQ(PadHatToDpad(36001), 0);
}

TEST(PadNames, PerStyleAndConsole) {
    struct Row {
        const char* name;
        int console;   // T1_OUTPUT
        VirtualPadOutput pad;
        bool withValues;
        std::wstring text;
    };
    // The order of the rows matters. With console 0 a Titan One output is named after the console
    // last seen, so the first row has to run before any row that sets one, and the last row relies
    // on the Switch row being the latest Titan One output before it. Button masks: 0x4C0 is
    // buttons 7, 8 and 11, 0x7FF the first eleven. Percentages count from the centre, so 24576 is
    // (24576 - 16385) / 16383, about +50%. Y at 1 points down for Xbox 360 but up for Titan One.
    Row rows[] = {
        {"Titan One before any console is known: Xbox One", 0, With(21, [](auto& p) { p.buttons = 0x40; }), false,
         L"View button"},
        {"vJoy X and button 3", 0, With(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 4; }), false,
         L"X Axis (+)+Button 3"},
        {"vJoy lower X", 0, With(0, [](auto& p) { p.axes[PAD_X] = 1; }), false, L"X Axis (-)"},
        {"vJoy rotation, slider, dial", 0,
         With(0, [](auto& p) { p.axes[PAD_RY] = 20000; p.axes[PAD_SLIDER] = 100; p.axes[PAD_DIAL] = 32768; }),
         false, L"Y Rotation (+)+Slider (-)+Dial (+)"},
        {"vJoy centre", 0, With(0, [](auto& p) { p.axes[PAD_X] = 16385; }), false, L"X Axis"},
        {"vJoy centre with values", 0, With(0, [](auto& p) { p.axes[PAD_X] = 16385; }), true,
         L"X Axis (0%)"},
        {"vJoy half down with values", 0, With(0, [](auto& p) { p.axes[PAD_Z] = 8193; }), true,
         L"Z Axis (-50%)"},
        {"vJoy button 128 and hat 2", 0, With(0, [](auto& p) { p.buttonsHigh[2] = 0x80000000u; p.hats[1] = 4501; }),
         false, L"Button 128+Point of View Hat 2 \x2197"},
        {"Xbox 360 Y down", 0, With(17, [](auto& p) { p.axes[PAD_Y] = 1; }), false, L"Left thumbstick \x2193"},
        {"Titan One Y down shows up", 4, With(21, [](auto& p) { p.axes[PAD_Y] = 1; }), false,
         L"Left thumbstick \x2191"},
        {"Xbox 360 right stick with values", 0, With(20, [](auto& p) { p.axes[PAD_RX] = 24576; }), true,
         L"Right thumbstick \x2192 (+50%)"},
        {"Xbox 360 triggers", 0, With(17, [](auto& p) { p.axes[PAD_Z] = 32768; p.axes[PAD_RZ] = 20000; }), false,
         L"Right trigger+Left trigger"},
        {"Xbox 360 trigger with values", 0, With(17, [](auto& p) { p.axes[PAD_Z] = 32768; }), true,
         L"Right trigger (+100%)"},
        {"Switch trigger never a percentage", 5, With(21, [](auto& p) { p.axes[PAD_Z] = 32768; }), true,
         L"ZR button"},
        {"PlayStation triggers", 1, With(21, [](auto& p) { p.axes[PAD_Z] = 32768; p.axes[PAD_RZ] = 32768; }), false,
         L"R2 button+L2 button"},
        {"slider not named on a pad", 0, With(17, [](auto& p) { p.axes[PAD_SLIDER] = 32768; p.buttons = 1; }), false,
         L"A button"},
        {"Xbox 360 buttons", 0, With(17, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"A button+B button+X button+Y button+Left bumper+Right bumper+Back button+Start button+"
         L"Left thumbstick button+Right thumbstick button+Guide button"},
        {"Xbox 360 console on Titan One", 2, With(21, [](auto& p) { p.buttons = 0x4C0; }), false,
         L"Back button+Start button+Guide button"},
        {"Xbox One", 4, With(21, [](auto& p) { p.buttons = 0x4C0; }), false, L"View button+Menu button+Xbox button"},
        {"PlayStation 4", 3, With(21, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"\x2715 button+\x25CB button+\x25A1 button+\x25B3 button+L1 button+R1 button+SHARE button+"
         L"OPTIONS button+L3 button+R3 button+PS button"},
        {"PlayStation 3", 1, With(21, [](auto& p) { p.buttons = 0x4C0; }), false,
         L"SELECT button+START button+PS button"},
        {"Switch", 5, With(21, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"A button+B button+X button+Y button+L button+R button+\xFF0D button+\xFF0B button+"
         L"Left thumbstick button+Right thumbstick button+HOME button"},
        {"buttons above 11 not named on a pad", 0, With(17, [](auto& p) { p.buttons = 0x800; p.hats[0] = 13501; }),
         false, L"Directional pad \x2198"},
        {"only hat 1 on a pad", 0, With(17, [](auto& p) { p.hats[1] = 1; }), false, L""},
        {"Titan One without a module: the last console (Switch)", 0, With(21, [](auto& p) { p.buttons = 0x40; }),
         false, L"\xFF0D button"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The console is a global that the naming code reads, so it must be set before the call.
        g_T1Output = row.console;
        wchar_t out[520] = L"unchanged";
        bool described = DescribeVirtualPadOutput(&row.pad, out, 520, row.withValues);
        // An empty expected text means that nothing can be named and the call must return false;
        // the buffer is then not looked at.
        EXPECT_EQ(described, !row.text.empty());
        if (described) {
            EXPECT_EQ(std::wstring(out), row.text);
        }
    }
    // Back to no console, so that later tests do not inherit the one of the last row.
    g_T1Output = 0;
    wchar_t out[8];
    EXPECT_FALSE(DescribeVirtualPadOutput(nullptr, out, 8, false));
}

// Held outputs of every kind of owner, each on the X axis unless a row says
// otherwise; the records and tables are reset after each test.
class PadTakeOverTest : public testing::Test {
public:
    void SetUp() override {
        // A message-only window is never shown but gives a real handle, which a button needs to
        // count as present.
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Needed because one test calls SetUp again on the same fixture object, where the voice
        // records still hold the previous row.
        for (VoiceCommand& c : voice_) c = {};
    }
    // Everything these tests change is global, so it is put back here by hand. A new test that
    // touches another global or a higher table index has to extend this list.
    void TearDown() override {
        for (MainButtonSlot& b : g_MainButtonSlots) b = {};
        for (ShortcutSlot& slot : g_ShortcutSlots) slot = {};
        FreeCustomShortcuts();
        // Clears the first two entries of each set, the ones these tests fill.
        for (GestureAction* set : {g_EyeCloseActions, g_FacialActions})
            for (int i = 0; i < 2; ++i) set[i] = {};
        // The table points into voice_, which dies with the fixture, so no entry may survive the
        // test.
        for (VoiceCommand*& c : g_VoiceCommands) c = nullptr;
        for (int i = 0; i < kControllerInputCount; ++i) {
            g_JoyInputTypes[i] = 0;
            g_JoyPadOutputs[i] = {};
        }
        // The mappings are local variables of a test; pointers to them would dangle from here on.
        for (KeyToPadMapping*& m : g_KeyToPadMappings) m = nullptr;
        g_InputMethod = 2;
        g_TrackerKind = 0;
        g_VmcPort = -1;
        g_SpeechRecognition = false;
        g_SimpleMode = 0;
        g_VkJoy = 0;
        g_ClickJoy = 0;
        // Tests may leave timers with a long delay pending; without this they would carry over
        // into the next test.
        DeleteAllActionTimers();
        DestroyWindow(window_);
    }

    // Puts each listed axis at 32768, the full upper half, so that outputs differ in which
    // elements they use and not in their values.
    static VirtualPadOutput On(uint8_t kind, std::initializer_list<int> axes, uint32_t buttons = 0) {
        VirtualPadOutput pad = Pad(kind);
        for (int axis : axes) pad.axes[axis] = 32768;
        pad.buttons = buttons;
        return pad;
    }
    // Button index shows custom slot 100 + k with the output, held or not.
    CustomShortcut* ShowButton(int index, int k, const VirtualPadOutput& pad, uint8_t sec, bool active = true,
                               bool window = true) {
        // k selects the custom slot and its record, index the button that shows it. Two buttons
        // need different k, or the second call overwrites the output of the first.
        ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot + k];
        // SHORTCUT_PAD is what makes the slot an output. Some rows drop this flag afterwards to
        // get a key shortcut that still has an old output in its record.
        slot.flags = SHORTCUT_CUSTOM | SHORTCUT_PAD;
        slot.sec = sec;
        CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + k, true);
        record->pad = pad;
        MainButtonSlot& b = g_MainButtonSlots[index];
        // The button refers to the slot by pointer, so later changes to the slot's flags take
        // effect for it as well.
        b.shortcut = &slot;
        b.button = window ? window_ : nullptr;
        b.active = active;
        // Returned so that a caller can set further fields or pass the record on as the new
        // output's own.
        return record;
    }
    static void HoldGesture(GestureAction& a, int32_t type, const VirtualPadOutput& pad, uint8_t hold) {
        // Cleared first because the same entry is filled again for each row and must not keep
        // anything from the last one.
        a = {};
        // In these tests -4 is an output action and -3 a key action, which can carry a pad record
        // too but is not taken over.
        a.type = type;
        a.pad = pad;
        a.hold = hold;
        a.held = 1;
    }
    VoiceCommand* AddVoice(int i, int32_t action, const VirtualPadOutput& pad, uint8_t releaseAfter, bool held) {
        VoiceCommand& c = voice_[i];
        // The text itself is irrelevant, but it must not be empty: an empty phrase marks a free
        // record, which is skipped.
        wcscpy(c.phrase, L"fire");
        c.action = action;
        c.padOutput = pad;
        c.releaseAfter = releaseAfter;
        c.held = held;
        // The table holds a pointer, so changes made through the returned record, and the `held`
        // flag cleared by the code under test, are both seen in voice_[i].
        g_VoiceCommands[i] = &c;
        return &c;
    }

    HWND window_ = nullptr;
    // Storage for the entries of g_VoiceCommands, so AddVoice takes indexes 0 to 3. The table
    // entries behind the ones in use stay null and mark its end.
    VoiceCommand voice_[4];
};

TEST_F(PadTakeOverTest, FanOutFollowsTheTriggersInUse) {
    // The expected flags follow from two conditions, the trigger bit in inputMethod and its
    // source. 0x1 is eye close, which with a head tracker also needs a face port; 0x200 is the
    // microphone, which needs recognition on; 0x400 and 0x1000 are the mouth and eyebrow triggers,
    // which need a face port. A port of -1 means none.
    struct Row {
        const char* name;
        uint32_t inputMethod;
        int32_t trackerKind;
        int32_t vmcPort;
        bool speech;
        bool eye, voice, face;   // buttons are always taken over
    } rows[] = {
        {"dwell only: buttons only", 0x2, 0, -1, true, false, false, false},
        {"eye close", 0x1, 0, -1, false, true, false, false},
        {"eye close with a head tracker and no face port", 0x1, 0x200, -1, false, false, false, false},
        {"eye close with a head tracker and a face port", 0x1, 0x200, 39539, false, true, false, false},
        {"microphone without recognition", 0x200, 0, -1, false, false, false, false},
        {"microphone with recognition", 0x200, 0, -1, true, false, true, false},
        {"mouth trigger without a face port", 0x400, 0, -1, false, false, false, false},
        {"eyebrow trigger with a face port", 0x1000, 0, 39539, false, false, false, true},
        {"face port without a face trigger", 0x2, 0, 39539, false, false, false, false},
    };
    // The held output uses X and the new one X and Y of the same family, so it is covered in each
    // row and only the triggers decide.
    const VirtualPadOutput x = On(0, {PAD_X}), next = On(0, {PAD_X, PAD_Y});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_InputMethod = row.inputMethod;
        g_TrackerKind = row.trackerKind;
        g_VmcPort = row.vmcPort;
        g_SpeechRecognition = row.speech;
        // All four owners hold the same output again in each row, since the row before may have
        // released some of them.
        ShowButton(11, 0, x, 5);
        HoldGesture(g_EyeCloseActions[0], -4, x, 5);
        HoldGesture(g_FacialActions[1], -4, x, 5);
        AddVoice(0, -4, x, 5, true);
        // The delay is long enough that no timer runs out during the test, so a missing one was
        // cancelled and did not simply expire.
        ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_BUTTON, 11, 60000));
        ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_EYE_CLOSE, 0, 60000));
        ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_VOICE, 0, 60000));
        ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_EXPRESSION, 1, 60000));

        // True in each row, because the button is released whatever the triggers are.
        EXPECT_TRUE(ReleaseOverlappingOutputs(&next, nullptr));
        EXPECT_EQ(g_MainButtonSlots[11].active, 0);
        EXPECT_EQ(g_EyeCloseActions[0].held, row.eye ? 0 : 1);
        EXPECT_EQ(voice_[0].held, row.voice ? 0 : 1);
        EXPECT_EQ(g_FacialActions[1].held, row.face ? 0 : 1);
        // A taken-over record's timer is already cancelled; the others still run.
        EXPECT_FALSE(CancelActionTimer(TIMER_KIND_BUTTON, 11));
        // CancelActionTimer tells whether a timer was still pending, so the check also removes the
        // timers that were not taken over before the next row sets them again.
        EXPECT_EQ(CancelActionTimer(TIMER_KIND_EYE_CLOSE, 0), !row.eye);
        EXPECT_EQ(CancelActionTimer(TIMER_KIND_VOICE, 0), !row.voice);
        EXPECT_EQ(CancelActionTimer(TIMER_KIND_EXPRESSION, 1), !row.face);
        SweepActionTimerSlots();
    }
    // The last row has no trigger for eye close, voice or face, so those records still have their
    // held flag but are not asked. The button was the only one left to release, and that has
    // happened.
    EXPECT_FALSE(ReleaseOverlappingOutputs(&next, nullptr)) << "nothing held any more";
    EXPECT_FALSE(ReleaseOverlappingOutputs(nullptr, nullptr));
}

TEST_F(PadTakeOverTest, EachRoutineTakesOverOnlyCoveredHeldOutputsOfOthers) {
    // The new output is xz throughout: it covers x, but not y. Records holding x that still
    // survive must therefore be protected by one of the other rules.
    const VirtualPadOutput x = On(0, {PAD_X}), y = On(0, {PAD_Y}), xz = On(0, {PAD_X, PAD_Z});
    // Buttons.
    ShowButton(11, 0, x, 5);                           // taken, timer cancelled
    ShowButton(12, 1, y, 255);                         // Y is not covered
    ShowButton(13, 2, x, 0);                           // not a held shortcut
    ShowButton(14, 3, x, 255)->pressWhenGaze = 1;      // held by the gaze, not by a press
    ShowButton(15, 4, x, 255, true, false);            // no window
    ShowButton(34, 5, On(17, {PAD_X}), 255);           // another device family
    ShowButton(40, 6, x, 255);                         // separate window: taken
    ShowButton(41, 7, x, 255);
    g_ShortcutSlots[kFirstCustomSlot + 7].flags = SHORTCUT_CUSTOM;   // keys, not an output
    // This button is held and its output covers itself, so only the comparison with the given
    // record keeps it from being released.
    const CustomShortcut* given = ShowButton(16, 8, xz, 255);   // the new output's own button
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_BUTTON, 11, 60000));
    EXPECT_TRUE(ReleaseOverlappingButtonOutputs(given));
    // Only 11 and 40 are released. Each of the others breaks exactly one condition, so a failing
    // entry points to the rule that was lost.
    const struct {
        int button;
        int active;
    } buttons[] = {{11, 0}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {34, 1}, {40, 0}, {41, 1}, {16, 1}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        EXPECT_EQ(g_MainButtonSlots[b.button].active, b.active);
    }
    // False means that the timer was already cancelled along with the release. A timer left behind
    // could later release an output that now belongs to the new owner.
    EXPECT_FALSE(CancelActionTimer(TIMER_KIND_BUTTON, 11));
    // A second call finds nothing more to release, which shows that the first one cleared the held
    // state.
    EXPECT_FALSE(ReleaseOverlappingButtonOutputs(given));
    EXPECT_FALSE(ReleaseOverlappingButtonOutputs(nullptr));

    // Eye-close actions: the given one stays, whatever the triggers.
    g_InputMethod = 0x2;
    HoldGesture(g_EyeCloseActions[0], -4, x, 255);
    HoldGesture(g_EyeCloseActions[1], -4, x, 255);
    // Both entries hold the same output, so the given one can be told apart by its address alone.
    // Eye close is not among the triggers here: this routine does not ask for them, its caller
    // does.
    EXPECT_TRUE(ReleaseOverlappingEyeCloseOutputs(&g_EyeCloseActions[1]));
    EXPECT_EQ(g_EyeCloseActions[0].held, 0);
    EXPECT_EQ(g_EyeCloseActions[1].held, 1);

    // Facial expressions: a key action is never taken over.
    HoldGesture(g_FacialActions[0], -3, x, 255);
    HoldGesture(g_FacialActions[1], -4, x, 3);
    // A record outside the table: its address matches no entry, so neither of the two is spared as
    // the new output's own. Its type is not that of an output action, yet its pad is still used
    // for the comparison.
    GestureAction request = {};
    request.type = -2;
    request.pad = xz;
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_EXPRESSION, 1, 60000));
    EXPECT_TRUE(ReleaseOverlappingExpressionOutputs(&request));
    EXPECT_EQ(g_FacialActions[0].held, 1);
    EXPECT_EQ(g_FacialActions[1].held, 0);
    EXPECT_FALSE(CancelActionTimer(TIMER_KIND_EXPRESSION, 1));

    // Voice commands up to the end of the table.
    AddVoice(0, -4, x, 3, true);                  // taken, timer cancelled
    AddVoice(1, -4, x, 0, true);                  // no release time
    AddVoice(2, -4, y, 255, true);                // not covered
    // The last entry in use, so the scan has to get past two records it leaves alone before it
    // meets its own.
    const VoiceCommand* own = AddVoice(3, -4, xz, 255, true);
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_VOICE, 0, 60000));
    EXPECT_TRUE(ReleaseOverlappingVoiceOutputs(own));
    EXPECT_EQ(voice_[0].held, 0);
    EXPECT_EQ(voice_[1].held, 1);
    EXPECT_EQ(voice_[2].held, 1);
    EXPECT_EQ(voice_[3].held, 1);
    EXPECT_FALSE(CancelActionTimer(TIMER_KIND_VOICE, 0));
}

// The question here is whether a back end is needed at all, so unlike in a take-over the held
// state, hold time and window play no part: the buttons below are inactive and have no window and
// still count.
TEST_F(PadTakeOverTest, ActionsThatNeedABackEnd) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and get the fixture as
        // a parameter.
        void (*set)(PadTakeOverTest&);
        bool vjoy, x360;
    } rows[] = {
        {"nothing", [](PadTakeOverTest&) {}, false, false},
        {"custom vJoy shortcut", [](PadTakeOverTest& t) { t.ShowButton(0, 5, On(3, {PAD_X}), 0, false, false); }, true,
         false},
        {"custom shortcut in simple mode",
         [](PadTakeOverTest& t) {
             t.ShowButton(0, 5, On(17, {PAD_X}), 0, false, false);
             g_SimpleMode = 1;
         },
         false, false},
        {"custom key shortcut with an old output",
         [](PadTakeOverTest& t) {
             // The record keeps its Xbox 360 output, but without SHORTCUT_PAD the slot sends keys,
             // and the leftover must not ask for a back end.
             t.ShowButton(0, 5, On(17, {PAD_X}), 0, false, false);
             g_ShortcutSlots[kFirstCustomSlot + 5].flags = SHORTCUT_CUSTOM;
         },
         false, false},
        {"Titan One shortcut needs neither",
         [](PadTakeOverTest& t) { t.ShowButton(0, 5, On(21, {PAD_X}), 0, false, false); }, false, false},
        {"eye close with its trigger",
         [](PadTakeOverTest&) {
             HoldGesture(g_EyeCloseActions[1], -4, On(20, {}, 1), 0);
             g_InputMethod = 0x1;
         },
         false, true},
        {"eye close without its trigger",
         [](PadTakeOverTest&) { HoldGesture(g_EyeCloseActions[1], -4, On(20, {}, 1), 0); }, false, false},
        {"eye close keys", [](PadTakeOverTest&) {
             HoldGesture(g_EyeCloseActions[0], -3, On(0, {}, 1), 0);
             g_InputMethod = 0x1;
         },
         false, false},
        {"voice command with recognition on",
         [](PadTakeOverTest& t) {
             // An entry with another action comes first: it must not end the search before the
             // output in entry 1 is found.
             t.AddVoice(0, -2, Pad(), 0, false);
             t.AddVoice(1, -4, On(0, {PAD_Y}), 0, false);
             g_InputMethod = 0x200;
             g_SpeechRecognition = true;
         },
         true, false},
        {"free voice record",
         [](PadTakeOverTest& t) {
             // AddVoice fills in a phrase; emptying it makes the record free although its output
             // is still there.
             t.AddVoice(0, -4, On(0, {PAD_Y}), 0, false)->phrase[0] = 0;
             g_InputMethod = 0x200;
             g_SpeechRecognition = true;
         },
         false, false},
        {"voice command with recognition off",
         [](PadTakeOverTest& t) {
             t.AddVoice(0, -4, On(0, {PAD_Y}), 0, false);
             g_InputMethod = 0x200;
         },
         false, false},
        {"mouth action with a face port",
         [](PadTakeOverTest&) {
             HoldGesture(g_FacialActions[0], -4, On(17, {PAD_Z}), 0);
             g_InputMethod = 0x400;
             g_VmcPort = 39539;
         },
         false, true},
        {"mouth action without a face port",
         [](PadTakeOverTest&) {
             HoldGesture(g_FacialActions[0], -4, On(17, {PAD_Z}), 0);
             g_InputMethod = 0x400;
         },
         false, false},
        {"controller input with the controller trigger",
         [](PadTakeOverTest&) {
             // An entry well inside the table instead of the first, to show that the search does
             // not stop early.
             g_JoyInputTypes[35] = -4;
             g_JoyPadOutputs[35] = On(0, {}, 2);
             g_InputMethod = 0x4;
         },
         true, false},
        {"controller input without an output",
         [](PadTakeOverTest&) {
             // The output stays zeroed. Its kind 0 would fall into the vJoy range, so this passes
             // only if an output without any element is not counted.
             g_JoyInputTypes[0] = -4;
             g_InputMethod = 0x4;
         },
         false, false},
        {"controller input without the trigger",
         [](PadTakeOverTest&) {
             g_JoyInputTypes[0] = -4;
             g_JoyPadOutputs[0] = On(0, {}, 2);
         },
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.set(*this);
        EXPECT_EQ(AnyActionUsesPadKind(0, 16), row.vjoy);
        EXPECT_EQ(AnyActionUsesPadKind(17, 20), row.x360);
        // Called by hand to undo the row's globals and get a new window for the next one. The
        // framework's own SetUp and TearDown enclose the loop, so the calls stay paired.
        TearDown();
        SetUp();
    }

    // Mapped keys count while their map is on: mouse buttons with the mouse
    // map, every other key with the keyboard map.
    KeyToPadMapping mouse = {1, On(18, {PAD_RX}), 0}, key = {'A', On(0, {PAD_RX}), 0};
    g_KeyToPadMappings[0] = &mouse;
    g_KeyToPadMappings[1] = &key;
    // With only vkJoy on, just the keyboard mapping counts and vJoy is needed; with only clickJoy
    // on, just the mouse mapping counts and Xbox 360 is needed.
    const struct {
        uint8_t vkJoy, clickJoy;
        bool vjoy, x360;
    } maps[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true}, {1, 1, true, true}};
    for (const auto& m : maps) {
        SCOPED_TRACE(testing::Message() << int(m.vkJoy) << int(m.clickJoy));
        g_VkJoy = m.vkJoy;
        g_ClickJoy = m.clickJoy;
        EXPECT_EQ(AnyActionUsesPadKind(0, 16), m.vjoy);
        EXPECT_EQ(AnyActionUsesPadKind(17, 20), m.x360);
    }
    g_KeyToPadMappings[0] = nullptr;
    EXPECT_FALSE(AnyActionUsesPadKind(17, 20)) << "the table ends at the first empty entry";
}

TEST(PadNames, UiLanguageAndLayoutDirection) {
    // The sublanguage makes a difference for Chinese, where Simplified drops the blank before the
    // bracket and Traditional keeps it.
    const LANGID arabic = MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA);
    const LANGID hebrew = MAKELANGID(LANG_HEBREW, SUBLANG_DEFAULT);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const LANGID korean = MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN);
    const LANGID chineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    const LANGID chineseTraditional = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
    // Language and layout direction are given separately because they decide different things:
    // `ui` chooses the axis letters and the blank before the bracket, `rtl` whether a direction
    // mark is added.
    struct Row {
        const char* name;
        LANGID ui;
        bool rtl;
        VirtualPadOutput pad;
        bool withValues;
        std::wstring text;
    };
    const VirtualPadOutput xAndButton = With(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 4; });
    // The mark is U+061C, the Arabic letter mark. It stands right after the name and before the
    // bracket, so a text without a bracket, such as the centre without values or a button, has
    // none. Hebrew gets the mark too but keeps the Latin letters. The percentage of 8193 is (8193
    // - 16385) / 16384 = -50%.
    Row rows[] = {
        {"Arabic letters and the mark", arabic, true, xAndButton, false, L"\x0633 Axis\x061C (+)+Button 3"},
        {"Arabic rotations", arabic, true,
         With(0, [](auto& p) { p.axes[PAD_RX] = 1; p.axes[PAD_RY] = 32768; p.axes[PAD_RZ] = 20000; }), false,
         L"\x0633 Rotation\x061C (-)+\x0635 Rotation\x061C (+)+\x0639 Rotation\x061C (+)"},
        {"Arabic with values", arabic, true, With(0, [](auto& p) { p.axes[PAD_Z] = 8193; }), true,
         L"\x0639 Axis\x061C (-50%)"},
        {"Arabic in a left-to-right layout: letters without the mark", arabic, false, xAndButton, false,
         L"\x0633 Axis (+)+Button 3"},
        {"Arabic centre: no sign, no mark", arabic, true, With(0, [](auto& p) { p.axes[PAD_Y] = 16385; }), false,
         L"\x0635 Axis"},
        {"Arabic pad names carry no letters", arabic, true, With(17, [](auto& p) { p.axes[PAD_RX] = 24576; }), true,
         L"Right thumbstick \x2192\x061C (+50%)"},
        {"Arabic hat and buttons unchanged", arabic, true, With(0, [](auto& p) { p.buttons = 1; p.hats[0] = 1; }),
         false, L"Button 1+Point of View Hat 1 \x2191"},
        {"Hebrew: Latin letters with the mark", hebrew, true, xAndButton, false, L"X Axis\x061C (+)+Button 3"},
        {"English", english, false, xAndButton, false, L"X Axis (+)+Button 3"},
        {"Korean: no blank", korean, false, xAndButton, false, L"X Axis(+)+Button 3"},
        {"Simplified Chinese: no blank", chineseSimplified, false, With(0, [](auto& p) { p.axes[PAD_X] = 8193; }),
         true, L"X Axis(-50%)"},
        {"Traditional Chinese keeps the blank", chineseTraditional, false, xAndButton, false,
         L"X Axis (+)+Button 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wchar_t out[520];
        // Must be an ASSERT, because `out` has no initial value and would be read in the next line
        // after a failure.
        ASSERT_TRUE(DescribeVirtualPadOutputIn(&row.pad, out, 520, row.withValues, row.ui, row.rtl));
        EXPECT_EQ(std::wstring(out), row.text);
    }
}

// The same rule with the texts of the language's own table, loaded as the
// program loads them under that language: Korean and Simplified Chinese put
// the bracket right after the name, Traditional Chinese keeps the blank.
TEST(PadNames, TheTablesOfKoreanAndChinese) {
    struct Row {
        const char* name;
        LANGID ui;
        VirtualPadOutput pad;
        bool withValues;
        std::wstring text;
    };
    const VirtualPadOutput xAndButton = With(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 4; });
    // Two things are checked at once: the words come from the loaded table, and the blank before
    // the bracket from the language passed in.
    const Row rows[] = {
        {"Korean", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), xAndButton, false, L"X 축(+)+버튼 3"},
        {"Simplified Chinese", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
         With(0, [](auto& p) { p.axes[PAD_RX] = 8193; }), true, L"X 旋转(-50%)"},
        {"Traditional Chinese", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), xAndButton, false,
         L"X 軸 (+)+按鈕 3"},
    };
    // The table language is shared by the whole program, so it is kept here and put back after the
    // loop for the tests that expect the previous texts.
    const LANGID kept = g_UiTableLanguage;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Has to happen before the call, since the `ui` argument alone does not switch the table
        // the words are taken from.
        g_UiTableLanguage = ChooseUiTableLanguage(row.ui);
        wchar_t out[520];
        ASSERT_TRUE(DescribeVirtualPadOutputIn(&row.pad, out, 520, row.withValues, row.ui, false));
        EXPECT_EQ(std::wstring(out), row.text);
    }
    g_UiTableLanguage = kept;
}

}  // namespace
