// Controller outputs without devices: settings text, take-over, Xbox 360
// value conversions and readable names.
#include <gtest/gtest.h>
#include <string>
#include "actions/actions.h"
#include "frame/ui.h"

namespace {

VirtualPadOutput Pad(uint8_t kind = 0) {
    VirtualPadOutput pad = {};
    pad.kind = kind;
    return pad;
}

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
    auto with = [](uint8_t kind, auto fill) {
        VirtualPadOutput pad = Pad(kind);
        fill(pad);
        return pad;
    };
    Row rows[] = {
        {"X full and button 1", with(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 1; }), L"1,256"},
        {"X partial", with(0, [](auto& p) { p.axes[PAD_X] = 24000; }), L"1|24000"},
        {"Titan One button 2", with(21, [](auto& p) { p.buttons = 2; }), L"257,T"},
        {"Xbox 360 without elements", Pad(17), L"X"},
        {"Y lower half full", with(17, [](auto& p) { p.axes[PAD_Y] = 1; }), L"4,X"},
        {"Y lower half partial", with(0, [](auto& p) { p.axes[PAD_Y] = 8000; }), L"4|8000"},
        {"slider and dial", with(0, [](auto& p) { p.axes[PAD_SLIDER] = 100; p.axes[PAD_DIAL] = 32768; }),
         L"14|100,15"},
        {"buttons 33 and 128", with(0, [](auto& p) { p.buttonsHigh[0] = 1; p.buttonsHigh[2] = 0x80000000u; }),
         L"288,383"},
        {"hats 1 and 4", with(0, [](auto& p) { p.hats[0] = 9001; p.hats[3] = 1; }), L"74537,262145"},
        {"only four items",
         with(21, [](auto& p) { p.axes[PAD_RZ] = 2; p.buttons = 0x7; p.hats[1] = 18001; }), L"12|2,256,257,258,T"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(row.pad), row.text);
        VirtualPadOutput read = Pad();
        EXPECT_TRUE(ParsePadElements(row.text, &read));
        EXPECT_EQ(Text(read), row.text);
    }
}

TEST(PadSettingsText, ReaderRulesAndRejectedTexts) {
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
        {L"99999999999999,T", L"T"},           // clipped number, still no hat
        {L"-65535", L""},
        {L"262145,X", L"262145,X"},            // hat 4 is the last one
        {L"1,x", L"1,X"},
        {L"1X", L"1"},                         // the family needs its comma
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(row.text, row.text + wcslen(row.text)) << "\"");
        // Canaries around the record catch any write outside it.
        struct {
            uint32_t before[8];
            VirtualPadOutput pad;
            uint32_t after[8];
        } guarded = {};
        ParsePadElements(row.text, &guarded.pad);
        EXPECT_EQ(Text(guarded.pad), row.readBack);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(guarded.before[i] | guarded.after[i], 0u);
    }
}

TEST(PadSettingsText, FormatRespectsItsBuffer) {
    VirtualPadOutput pad = Pad(21);
    pad.buttons = 0xF;
    wchar_t small[8] = L"zzzzzzz";
    EXPECT_NE(FormatPadElements(&pad, small, 8), 0);
    EXPECT_EQ(small[0], 0);
    EXPECT_NE(FormatPadElements(nullptr, small, 8), 0);
    EXPECT_NE(FormatPadElements(&pad, nullptr, 8), 0);
}

TEST(PadTakeOver, ContainedOutputsAreTakenOver) {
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

    const VirtualPadOutput next = pad(0, 1, 32768, 0, 0);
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
    EXPECT_FALSE(TakeOverCancelsTimer(0));
    EXPECT_TRUE(TakeOverCancelsTimer(1));
    EXPECT_TRUE(TakeOverCancelsTimer(254));
    EXPECT_FALSE(TakeOverCancelsTimer(255));
}

TEST(X360Conversion, AxesTriggersButtonsAndDpad) {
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
    const uint16_t bits[11] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10, 0x40, 0x80, 0x400};
    for (int bit = 0; bit < 11; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(PadButtonsToX360(1u << bit), bits[bit]);
    }
    EXPECT_EQ(PadButtonsToX360(0xFFFFF800u), 0);
    const uint16_t dpad[8] = {0x1, 0x9, 0x8, 0xA, 0x2, 0x6, 0x4, 0x5};
    for (int sector = 0; sector < 8; ++sector) {
        SCOPED_TRACE(sector);
        EXPECT_EQ(PadHatToDpad(sector * 4500 + 1), dpad[sector]);
        EXPECT_EQ(PadHatToDpad(sector * 4500 + 4500), dpad[sector]);
    }
    EXPECT_EQ(PadHatToDpad(0), 0);
    EXPECT_EQ(PadHatToDpad(36001), 0);
}

std::wstring Percent(int value) {
    wchar_t text[260];
    FormatLocalePercent(value, text, true);
    return text;
}

TEST(PadNames, PerStyleAndConsole) {
    struct Row {
        const char* name;
        int console;   // T1_OUTPUT
        VirtualPadOutput pad;
        bool withValues;
        std::wstring text;
    };
    auto with = [](uint8_t kind, auto fill) {
        VirtualPadOutput pad = Pad(kind);
        fill(pad);
        return pad;
    };
    Row rows[] = {
        {"Titan One before any console is known: Xbox One", 0, with(21, [](auto& p) { p.buttons = 0x40; }), false,
         L"View button"},
        {"vJoy X and button 3", 0, with(0, [](auto& p) { p.axes[PAD_X] = 32768; p.buttons = 4; }), false,
         L"X Axis (+)+Button 3"},
        {"vJoy lower X", 0, with(0, [](auto& p) { p.axes[PAD_X] = 1; }), false, L"X Axis (-)"},
        {"vJoy rotation, slider, dial", 0,
         with(0, [](auto& p) { p.axes[PAD_RY] = 20000; p.axes[PAD_SLIDER] = 100; p.axes[PAD_DIAL] = 32768; }),
         false, L"Y Rotation (+)+Slider (-)+Dial (+)"},
        {"vJoy centre", 0, with(0, [](auto& p) { p.axes[PAD_X] = 16385; }), false, L"X Axis"},
        {"vJoy centre with values", 0, with(0, [](auto& p) { p.axes[PAD_X] = 16385; }), true,
         L"X Axis (" + Percent(0) + L")"},
        {"vJoy half down with values", 0, with(0, [](auto& p) { p.axes[PAD_Z] = 8193; }), true,
         L"Z Axis (" + Percent(-50) + L")"},
        {"vJoy button 128 and hat 2", 0, with(0, [](auto& p) { p.buttonsHigh[2] = 0x80000000u; p.hats[1] = 4501; }),
         false, L"Button 128+Point of View Hat 2 \x2197"},
        {"Xbox 360 Y down", 0, with(17, [](auto& p) { p.axes[PAD_Y] = 1; }), false, L"Left thumbstick \x2193"},
        {"Titan One Y down shows up", 4, with(21, [](auto& p) { p.axes[PAD_Y] = 1; }), false,
         L"Left thumbstick \x2191"},
        {"Xbox 360 right stick with values", 0, with(20, [](auto& p) { p.axes[PAD_RX] = 24576; }), true,
         L"Right thumbstick \x2192 (" + Percent(50) + L")"},
        {"Xbox 360 triggers", 0, with(17, [](auto& p) { p.axes[PAD_Z] = 32768; p.axes[PAD_RZ] = 20000; }), false,
         L"Right trigger+Left trigger"},
        {"Xbox 360 trigger with values", 0, with(17, [](auto& p) { p.axes[PAD_Z] = 32768; }), true,
         L"Right trigger (" + Percent(100) + L")"},
        {"Switch trigger never a percentage", 5, with(21, [](auto& p) { p.axes[PAD_Z] = 32768; }), true,
         L"ZR button"},
        {"PlayStation triggers", 1, with(21, [](auto& p) { p.axes[PAD_Z] = 32768; p.axes[PAD_RZ] = 32768; }), false,
         L"R2 button+L2 button"},
        {"slider not named on a pad", 0, with(17, [](auto& p) { p.axes[PAD_SLIDER] = 32768; p.buttons = 1; }), false,
         L"A button"},
        {"Xbox 360 buttons", 0, with(17, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"A button+B button+X button+Y button+Left bumper+Right bumper+Back button+Start button+"
         L"Left thumbstick button+Right thumbstick button+Guide button"},
        {"Xbox 360 console on Titan One", 2, with(21, [](auto& p) { p.buttons = 0x4C0; }), false,
         L"Back button+Start button+Guide button"},
        {"Xbox One", 4, with(21, [](auto& p) { p.buttons = 0x4C0; }), false, L"View button+Menu button+Xbox button"},
        {"PlayStation 4", 3, with(21, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"\x2715 button+\x25CB button+\x25A1 button+\x25B3 button+L1 button+R1 button+SHARE button+"
         L"OPTIONS button+L3 button+R3 button+PS button"},
        {"PlayStation 3", 1, with(21, [](auto& p) { p.buttons = 0x4C0; }), false,
         L"SELECT button+START button+PS button"},
        {"Switch", 5, with(21, [](auto& p) { p.buttons = 0x7FF; }), false,
         L"A button+B button+X button+Y button+L button+R button+\xFF0D button+\xFF0B button+"
         L"Left thumbstick button+Right thumbstick button+HOME button"},
        {"buttons above 11 not named on a pad", 0, with(17, [](auto& p) { p.buttons = 0x800; p.hats[0] = 13501; }),
         false, L"Directional pad \x2198"},
        {"only hat 1 on a pad", 0, with(17, [](auto& p) { p.hats[1] = 1; }), false, L""},
        {"Titan One without a module: the last console (Switch)", 0, with(21, [](auto& p) { p.buttons = 0x40; }),
         false, L"\xFF0D button"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_T1Output = row.console;
        wchar_t out[520] = L"unchanged";
        bool described = DescribeVirtualPadOutput(&row.pad, out, 520, row.withValues);
        EXPECT_EQ(described, !row.text.empty());
        if (described) {
            EXPECT_EQ(std::wstring(out), row.text);
        }
    }
    g_T1Output = 0;
    wchar_t out[8];
    EXPECT_FALSE(DescribeVirtualPadOutput(nullptr, out, 8, false));
}

}  // namespace
