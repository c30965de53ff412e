// Readable names of controller outputs, in the words of the device the user
// aims at: vJoy, Xbox 360 / Xbox One, PlayStation 3 / 4 or Nintendo Switch.
#include "actions/actions_internal.h"
#include <cwchar>
#include "frame/store/process_values.h"
#include "frame/look/ui.h"

namespace {

// Turns a controller output into one line of names joined by "+", in the style of the target
// device. DescribeVirtualPadOutputIn picks the style from the output's kind, and for a Titan One
// from the console type, then walks axes, buttons and hats in that order. The helpers for an axis,
// a button or a hat add their part to one shared Text, with a "+" in front when something stands
// there already. The finished text is copied to the caller's buffer, cut to fit. The order of the
// enum matters: AppendButton uses it as an index into its string tables.
enum NameStyle { STYLE_VJOY, STYLE_XBOX360, STYLE_XBOXONE, STYLE_PS3, STYLE_PS4, STYLE_SWITCH };

// The text under construction. It must start zeroed, because Append writes at length, and length
// stays at 519 or less so that the closing null fits.
struct Text {
    wchar_t buffer[520];
    size_t length;
    void Append(const wchar_t* part) {
        size_t add = wcslen(part);
        // Too long a part is cut, not refused: with 510 characters present, a part of 20 adds only
        // its first 9.
        if (length + add >= 520) add = 519 - length;
        wmemcpy(buffer + length, part, add);
        length += add;
        buffer[length] = 0;
    }
};

void LoadText(UINT id, wchar_t out[260]) {
    if (LoadUiString(id, out, 260) <= 0) out[0] = 0;
}

// A string with one "%s" (or "%d") filled in.
void LoadFilled(UINT id, const wchar_t* fill, wchar_t out[260]) {
    wchar_t format[260];
    LoadText(id, format);
    wchar_t* at = wcsstr(format, L"%s");
    if (!at) {
        wmemcpy(out, format, wcslen(format) + 1);
        return;
    }
    *at = 0;
    // The format is split at its placeholder and joined as plain pieces, so a stray "%" in a
    // translation is never read as a format. "Axis %s" with "X" gives "Axis X".
    _snwprintf(out, 259, L"%ls%ls%ls", format, fill, at + 2);
    // _snwprintf writes no closing null when the text is cut, so it is set here.
    out[259] = 0;
}

// The mark and blank that go before a bracketed sign or percentage.
void AppendBracketLead(Text& text, LANGID ui, bool rtl) {
    // U+061C, the Arabic letter mark, keeps the bracket in right-to-left order behind a Latin
    // name.
    if (rtl) text.Append(L"\x061C");
    bool noBlank = PRIMARYLANGID(ui) == LANG_KOREAN ||
                   (PRIMARYLANGID(ui) == LANG_CHINESE && SUBLANGID(ui) == SUBLANG_CHINESE_SIMPLIFIED);
    if (!noBlank) text.Append(L" ");
}

void AppendLocaleSign(Text& text, bool negative) {
    wchar_t sign[16];
    int got = GetLocaleInfoW(LOCALE_USER_DEFAULT, negative ? LOCALE_SNEGATIVESIGN : LOCALE_SPOSITIVESIGN, sign, 16);
    // The returned length counts the closing null: 1 is an empty sign and 0 a failure, and both
    // fall back to plain ASCII.
    if (got <= 1) wcscpy(sign, negative ? L"-" : L"+");
    text.Append(sign);
}

int AxisPercent(int32_t value) {
    // The upper half is measured from 16384 and the lower from 16385, so both ends reach a full
    // 100: 32768 gives 100, 1 gives -100. Adding 8192 rounds to the nearest percent.
    if (value > PAD_AXIS_CENTRE - 1) return ((value - 16384) * 100 + 8192) / 16384;
    return -(((16385 - value) * 100 + 8192) / 16384);
}

void AppendAxis(Text& text, NameStyle style, bool titanOne, int axis, int32_t value, bool withValues, LANGID ui,
                bool rtl) {
    wchar_t name[260] = L"";
    bool arabic = PRIMARYLANGID(ui) == LANG_ARABIC;
    static const wchar_t* kLatin[3] = {L"X", L"Y", L"Z"};
    static const wchar_t* kArabic[3] = {L"\x0633", L"\x0635", L"\x0639"};
    bool trigger = axis == PAD_Z || axis == PAD_RZ;
    if (style == STYLE_VJOY) {
        // The comparisons and the index need X, Y, Z, then RX, RY, RZ, to be numbered in a row.
        if (axis <= PAD_Z) LoadFilled(528, (arabic ? kArabic : kLatin)[axis], name);
        else if (axis <= PAD_RZ) LoadFilled(529, (arabic ? kArabic : kLatin)[axis - PAD_RX], name);
        else if (axis == PAD_SLIDER) LoadText(530, name);
        else LoadText(531, name);
    } else {
        // Consoles have no name for these two axes. Leaving before the "+" is added avoids a
        // dangling joiner.
        if (axis == PAD_SLIDER || axis == PAD_DIAL) return;
        if (axis == PAD_X || axis == PAD_Y) LoadText(548, name);
        else if (axis == PAD_RX || axis == PAD_RY) LoadText(554, name);
        else if (style == STYLE_XBOX360 || style == STYLE_XBOXONE) LoadText(axis == PAD_Z ? 559 : 558, name);
        else if (style == STYLE_SWITCH) LoadFilled(555, axis == PAD_Z ? L"ZR" : L"ZL", name);
        else LoadFilled(555, axis == PAD_Z ? L"R2" : L"L2", name);
    }
    if (text.length) text.Append(L"+");
    text.Append(name);
    if (style != STYLE_VJOY && !trigger && value != PAD_AXIS_CENTRE) {
        bool above = value > PAD_AXIS_CENTRE;
        // On a Titan One the vertical direction is reversed: above the centre is drawn as down,
        // elsewhere as up.
        if (axis == PAD_X || axis == PAD_RX) text.Append(above ? L" \x2192" : L" \x2190");
        else text.Append(above != titanOne ? L" \x2191" : L" \x2193");
    }
    if (withValues) {
        if (style == STYLE_SWITCH && trigger) return;
        wchar_t percent[260];
        // The name is already in the text, so a failed percentage just leaves it without brackets.
        if (FormatLocalePercent(AxisPercent(value), percent, true) != 0) return;
        AppendBracketLead(text, ui, rtl);
        text.Append(L"(");
        text.Append(percent);
        text.Append(L")");
    } else if (style == STYLE_VJOY && value != PAD_AXIS_CENTRE) {
        AppendBracketLead(text, ui, rtl);
        text.Append(L"(");
        AppendLocaleSign(text, value < PAD_AXIS_CENTRE);
        text.Append(L")");
    }
}

void AppendButton(Text& text, NameStyle style, int bit) {
    wchar_t name[260] = L"";
    static const wchar_t* kFace[4] = {L"A", L"B", L"X", L"Y"};
    static const wchar_t* kPlayFace[4] = {L"\x2715", L"\x25CB", L"\x25A1", L"\x25B3"};
    bool xbox = style == STYLE_XBOX360 || style == STYLE_XBOXONE;
    bool play = style == STYLE_PS3 || style == STYLE_PS4;
    if (bit <= 3) {
        LoadFilled(555, play ? kPlayFace[bit] : kFace[bit], name);
    } else if (bit == 4 || bit == 5) {
        if (xbox) LoadText(bit == 4 ? 549 : 552, name);
        else LoadFilled(555, play ? (bit == 4 ? L"L1" : L"R1") : (bit == 4 ? L"L" : L"R"), name);
    } else if (bit == 6 || bit == 7) {
        // Rows follow NameStyle. The vJoy row is a filler, since vJoy buttons are numbered by the
        // caller and do not come here.
        static const UINT kIds[6][2] = {{0, 0}, {563, 564}, {550, 551}, {567, 568}, {570, 571}, {572, 573}};
        LoadText(kIds[style][bit - 6], name);
    } else if (bit == 8 || bit == 9) {
        if (play) LoadFilled(555, bit == 8 ? L"L3" : L"R3", name);
        else LoadText(bit == 8 ? 556 : 557, name);
    } else {
        static const UINT kGuide[6] = {0, 565, 566, 569, 569, 574};
        LoadText(kGuide[style], name);
    }
    if (text.length) text.Append(L"+");
    text.Append(name);
}

void AppendHat(Text& text, NameStyle style, int hat, uint32_t value) {
    static const wchar_t kArrows[8] = {0x2191, 0x2197, 0x2192, 0x2198, 0x2193, 0x2199, 0x2190, 0x2196};
    wchar_t name[260];
    if (style == STYLE_VJOY) {
        wchar_t base[260];
        LoadText(537, base);
        _snwprintf(name, 259, L"%ls %d", base, hat);
        name[259] = 0;
    } else {
        LoadText(553, name);
    }
    if (text.length) text.Append(L"+");
    text.Append(name);
    // Directions are hundredths of a degree plus one: 9001 gives sector 2, the right arrow. 36001
    // gives sector 8 and so no arrow.
    uint32_t sector = (value - 1) / 4500;
    if (sector < 8) {
        wchar_t arrow[3] = {L' ', kArrows[sector], 0};
        text.Append(arrow);
    }
}

}  // namespace

bool DescribeVirtualPadOutput(const VirtualPadOutput* output, wchar_t* out, int count, bool withValues) {
    return DescribeVirtualPadOutputIn(output, out, count, withValues, GetThreadUILanguage(), g_RtlLayout);
}

bool DescribeVirtualPadOutputIn(const VirtualPadOutput* output, wchar_t* out, int count, bool withValues, LANGID ui,
                                bool rtl) {
    if (!output || !out || count <= 0) return false;
    NameStyle style = STYLE_VJOY;
    // Both kind tests are lower bounds, so the Titan One test has to come first.
    bool titanOne = output->kind >= PAD_KIND_TITANONE;
    if (titanOne) {
        static const NameStyle kConsole[6] = {STYLE_XBOXONE, STYLE_PS3, STYLE_XBOX360, STYLE_PS4, STYLE_XBOXONE,
                                              STYLE_SWITCH};
        int console = GetTitanOneConsoleType();
        // Console types 1 to 5 index the table; anything else is named as Xbox One.
        style = console >= 1 && console <= 5 ? kConsole[console] : STYLE_XBOXONE;
    } else if (output->kind >= PAD_KIND_X360) {
        style = STYLE_XBOX360;
    }
    Text text = {};
    for (int axis = PAD_X; axis <= PAD_DIAL; ++axis)
        if (output->axes[axis] > 0) AppendAxis(text, style, titanOne, axis, output->axes[axis], withValues, ui, rtl);
    if (style == STYLE_VJOY) {
        for (int word = 0; word < 4; ++word) {
            uint32_t bits = PadButtonWord(output, word);
            for (int bit = 0; bit < 32; ++bit) {
                if (!(bits & (1u << bit))) continue;
                wchar_t base[260], name[260];
                LoadText(500, base);
                // Button numbers run on across the words from 1: bit 0 of word 1 is button 33.
                _snwprintf(name, 259, L"%ls %d", base, word * 32 + bit + 1);
                name[259] = 0;
                if (text.length) text.Append(L"+");
                text.Append(name);
            }
        }
        for (int hat = 0; hat < 4; ++hat)
            if (output->hats[hat]) AppendHat(text, style, hat + 1, output->hats[hat]);
    } else {
        for (int bit = 0; bit <= 10; ++bit)
            if (output->buttons & (1u << bit)) AppendButton(text, style, bit);
        if (output->hats[0]) AppendHat(text, style, 1, output->hats[0]);
    }
    if (text.length == 0) return false;
    // One place is kept for the closing null: a count of 10 takes at most 9 characters.
    size_t copy = text.length < static_cast<size_t>(count) ? text.length : static_cast<size_t>(count) - 1;
    wmemcpy(out, text.buffer, copy);
    out[copy] = 0;
    return true;
}
