// Malformed request files by the thousand, every shape of them and a random
// remainder: the service's request handling neither crashes nor acts on any.
#include <gtest/gtest.h>
#include "service/service.h"
#include "shared/shared_internal.h"
#include <random>
#include <string>
#include <vector>

namespace {

int g_Acted = 0;

void CountingEnumerate(DeviceNodeVisitor visit, void* context) {
    DeviceNode node = {L"root\\EyeGazeIoctl", true, 22, nullptr};
    visit(context, node);
}
bool CountingApply(const DeviceNode&, unsigned) {
    ++g_Acted;
    return true;
}
HANDLE CountingOpen() {
    ++g_Acted;
    return INVALID_HANDLE_VALUE;
}

// A value that is never a valid row, state or stamp, whatever part of it the
// reader sees: it never begins with a digit or a blank.
std::wstring BadValue(std::mt19937& random) {
    static const wchar_t* const kFixed[] = {
        L"-1", L"5", L"99", L"3", L"0x1", L"1 x", L"1.0", L"+2", L"\xff14", L"\x0661", L"1e3", L"%s%s%n",
        L"C:\\Windows\\System32\\cmd.exe", L"..\\..\\x", L"18446744073709551616", L"4294967297", L"1;",
    };
    std::wstring value;
    if (random() % 3 == 0) {
        value = kFixed[random() % (sizeof(kFixed) / sizeof(kFixed[0]))];
    } else {
        static const wchar_t kPool[] = L"0123456789-+ xX.;=[]\\/%\t\x00e9\x4e2d\xfffd\xd800";
        size_t length = 1 + random() % (random() % 8 == 0 ? 300 : 12);
        for (size_t i = 0; i < length; ++i) value += kPool[random() % (sizeof(kPool) / sizeof(wchar_t) - 1)];
    }
    if (value[0] == L' ' || value[0] == L'\t' || (value[0] >= L'0' && value[0] <= L'9')) value.insert(0, L"z");
    return value;
}

// Whole values, each with the keys it is never valid for (bits 1 INDEX,
// 2 STATE, 4 TIMESTAMP): a number out of the table's range, past 64 bits or
// past the reader's buffer, a sign, a fraction, another script's digits.
struct BadValueOf {
    const wchar_t* value;
    unsigned keys;
};
const std::wstring kPastTheBuffer(300, L'7');
const BadValueOf kBadValues[] = {
    {L"", 7}, {L"-1", 7}, {L"0x1", 7}, {L"1 x", 7}, {L"1.0", 7}, {L"+2", 7}, {L"\xff14", 7}, {L"\x0661", 7},
    {L"1e3", 7}, {L"%s%s%n", 7}, {L"C:\\Windows\\System32\\cmd.exe", 7}, {L"..\\..\\x", 7},
    {L"18446744073709551616", 7}, {L"1;", 7}, {L"z", 7}, {kPastTheBuffer.c_str(), 7}, {L"5", 1}, {L"99", 1},
    {L"4294967297", 3}, {L"0", 2}, {L"3", 2}, {L"6", 2},
};

std::string Encode(const std::wstring& text, bool unicode) {
    std::string bytes;
    if (unicode) {
        bytes = "\xFF\xFE";
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    } else {
        for (wchar_t c : text) bytes += static_cast<char>(c < 0x80 ? c : '?');
    }
    return bytes;
}

const wchar_t* const kKeys[] = {L"INDEX", L"STATE", L"TIMESTAMP"};

// How a request's lines are laid out around its keys.
struct Framing {
    bool unicode;          // UTF-16 with its mark, else ANSI
    bool junkBefore;       // lines that are no section before the section
    bool spacedHeader;     // "[ PARAMETERS ]"
    bool spacedEquals;     // "KEY = value"
    bool bareLineFeeds;    // "\n" in place of "\r\n"
    bool otherAfter;       // a section after it with well-formed keys
};

// A request with the three keys' values; a null value leaves its key out.
std::string Request(const wchar_t* const values[3], const Framing& framing) {
    const wchar_t* end = framing.bareLineFeeds ? L"\n" : L"\r\n";
    std::wstring text;
    if (framing.junkBefore) text += std::wstring(L"junk line") + end + L"=" + end + L"[[PARAMETERS" + end;
    text += std::wstring(framing.spacedHeader ? L"[ PARAMETERS ]" : L"[PARAMETERS]") + end;
    for (int k = 0; k < 3; ++k) {
        if (!values[k]) continue;
        text += kKeys[k];
        text += framing.spacedEquals ? L" = " : L"=";
        text += values[k];
        text += end;
    }
    if (framing.otherAfter) text += std::wstring(L"[OTHER]") + end + L"INDEX=1" + end + L"STATE=1" + end;
    return Encode(text, framing.unicode);
}

// Every malformed shape by construction: each key spoilt with each bad value
// (or left empty, or left out) in each layout; a second key spoilt as well;
// a request cut at every length; a file over the cap; plain noise.
std::vector<std::string> ShapedFiles(std::mt19937& random) {
    std::vector<std::string> files;
    const wchar_t* const good[3] = {L"2", L"1", L"1234567"};
    const size_t count = sizeof(kBadValues) / sizeof(kBadValues[0]);
    for (int spoilt = 0; spoilt < 3; ++spoilt)
        for (size_t v = 0; v <= count; ++v) {
            if (v < count && !(kBadValues[v].keys & (1u << spoilt))) continue;
            for (unsigned layout = 0; layout < 16; ++layout) {
                const wchar_t* values[3] = {good[0], good[1], good[2]};
                values[spoilt] = v < count ? kBadValues[v].value : nullptr;   // the key left out
                // The junk before and the section after go with every key and encoding.
                Framing framing = {(layout & 1) != 0, ((layout >> 1) ^ v) % 2 != 0, (layout & 2) != 0,
                                   (layout & 4) != 0, (layout & 8) != 0, (v / 2) % 2 != 0};
                files.push_back(Request(values, framing));
            }
        }
    for (int spoilt = 0; spoilt < 3; ++spoilt)
        for (int other = 1; other < 3; ++other)
            for (const wchar_t* second : {L"z7", L"", static_cast<const wchar_t*>(nullptr)})
                for (bool unicode : {false, true}) {
                    const wchar_t* values[3] = {good[0], good[1], good[2]};
                    values[spoilt] = L"-1";
                    values[(spoilt + other) % 3] = second;
                    files.push_back(Request(values, Framing{unicode, false, false, false, false, false}));
                }
    for (int spoilt = 0; spoilt < 3; ++spoilt)
        for (bool unicode : {false, true}) {
            const wchar_t* values[3] = {good[0], good[1], good[2]};
            values[spoilt] = L"z1";
            const std::string whole = Request(values, Framing{unicode, false, false, false, false, false});
            for (size_t length = 0; length < whole.size(); ++length) files.push_back(whole.substr(0, length));
            // Over the cap, spoilt or not: never read at all.
            for (DWORD over : {1u, 4096u}) files.push_back(whole + std::string(kMaxRequestFileBytes + over, 'A'));
        }
    {
        const wchar_t* values[3] = {good[0], good[1], good[2]};
        const std::string valid = Request(values, Framing{true, false, false, false, false, false});
        files.push_back(valid + std::string(kMaxRequestFileBytes, 'A'));
    }
    for (int i = 0; i < 200; ++i) {
        std::string noise(random() % 2048, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        // Noise must not spell a key by accident.
        for (size_t at = noise.find("INDEX"); at != std::string::npos; at = noise.find("INDEX")) noise[at] = 'J';
        files.push_back(noise);
    }
    return files;
}

// One malformed request file of the random remainder: a valid-looking request
// with at least one key spoilt, wrapped in junk, maybe truncated, in either
// encoding.
std::string MalformedFile(std::mt19937& random) {
    std::wstring values[3] = {std::to_wstring(random() % 5), L"1", std::to_wstring(random() + 1ull)};
    static const wchar_t* const kStates[] = {L"1", L"2", L"4", L"5"};
    values[1] = kStates[random() % 4];
    unsigned spoilt = random() % 3;
    values[spoilt] = BadValue(random);
    if (random() % 4 == 0) {   // a second key spoilt, or left out
        unsigned other = (spoilt + 1 + random() % 2) % 3;
        values[other] = random() % 2 ? BadValue(random) : L"";
    }
    std::wstring text;
    if (random() % 3 == 0) text += L"junk line\r\n=\r\n[[PARAMETERS\r\n";
    text += random() % 5 == 0 ? L"[ PARAMETERS ]\r\n" : L"[PARAMETERS]\r\n";
    for (int k = 0; k < 3; ++k) {
        if (random() % 12 == 0) continue;   // key missing
        text += kKeys[k];
        text += random() % 6 == 0 ? L" = " : L"=";
        text += values[k];
        text += random() % 7 == 0 ? L"\n" : L"\r\n";
    }
    if (random() % 4 == 0) text += L"[OTHER]\r\nINDEX=1\r\nSTATE=1\r\n";
    std::string bytes = Encode(text, random() % 4 != 0);
    if (random() % 5 == 0) bytes.resize(random() % (bytes.size() + 1));   // truncated
    if (random() % 20 == 0) bytes.append(kMaxRequestFileBytes + random() % 4096, 'A');   // huge
    return bytes;
}

// Each file goes through the service's whole handling, whose checked opens
// cost a dozen calls to the wineserver under Wine (the volume's serial
// number through the mount manager among them): the shapes are covered by
// construction, and the random remainder adds values and mixes of its own.
constexpr unsigned kRandomFiles = 1500;

bool WriteWhole(const wchar_t* path, const std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    return CloseHandle(file) && ok;
}

TEST(RequestFuzz, MalformedFilesAreNeverActedUpon) {
    DeviceNodeSeam savedNodes = g_DeviceNodeSeam;
    EyeGazeDeviceSeam savedDevice = g_EyeGazeDeviceSeam;
    g_DeviceNodeSeam.isAdministrator = [] { return true; };
    g_DeviceNodeSeam.enumerateNodes = CountingEnumerate;
    g_DeviceNodeSeam.applyState = CountingApply;
    g_EyeGazeDeviceSeam.open = CountingOpen;

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"tqf", 0, path);
    std::mt19937 random(20261214);
    std::vector<std::string> files = ShapedFiles(random);
    const size_t shaped = files.size();
    for (unsigned i = 0; i < kRandomFiles; ++i) files.push_back(MalformedFile(random));
    // Each layout holding no spoilt key is a request the reader takes: the
    // shapes are refused for their values, not for their layout.
    for (unsigned layout = 0; layout < 64; ++layout) {
        const wchar_t* const values[3] = {L"2", L"1", L"1234567"};
        const Framing framing = {(layout & 1) != 0,  (layout & 2) != 0,  (layout & 4) != 0,
                                 (layout & 8) != 0,  (layout & 16) != 0, (layout & 32) != 0};
        ASSERT_TRUE(WriteWhole(path, Request(values, framing)));
        ServiceRequest request = {};
        EXPECT_EQ(REQUEST_VALID, ReadServiceRequest(path, L"", &request)) << "layout " << layout;
    }
    wchar_t lastStamp[MAX_PATH] = L"";
    size_t refused = 0;
    for (size_t round = 0; round < files.size(); ++round) {
        ASSERT_TRUE(WriteWhole(path, files[round]));
        RequestReadResult result = HandleServiceRequest(path, lastStamp);
        if (result == REQUEST_VALID) {
            ADD_FAILURE() << "acted on file " << round << (round < shaped ? " (shaped)" : " (random)");
            break;
        }
        if (result == REQUEST_REFUSED) ++refused;
        lastStamp[0] = 0;
    }
    EXPECT_EQ(g_Acted, 0);
    EXPECT_FALSE(g_ForwardThread);
    // Most files did reach the reader as requests and were turned away.
    EXPECT_GT(refused, files.size() / 2);
    DeleteFileW(path);
    g_DeviceNodeSeam = savedNodes;
    g_EyeGazeDeviceSeam = savedDevice;
}

}  // namespace
