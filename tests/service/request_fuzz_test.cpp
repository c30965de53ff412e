// Malformed request files by the thousand: the service's request handling
// neither crashes nor acts on any of them.
#include <gtest/gtest.h>
#include "service/service.h"
#include "shared/shared_internal.h"
#include <random>
#include <string>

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

// One malformed request file: a valid-looking request with at least one key
// spoilt, wrapped in junk, maybe truncated, in either encoding; or plain noise.
std::string MalformedFile(std::mt19937& random, unsigned round) {
    if (round % 10 == 0) {
        std::string noise(random() % 2048, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        // Noise must not spell a key by accident.
        for (size_t at = noise.find("INDEX"); at != std::string::npos; at = noise.find("INDEX")) noise[at] = 'J';
        return noise;
    }
    static const wchar_t* const kKeys[] = {L"INDEX", L"STATE", L"TIMESTAMP"};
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

TEST(RequestFuzz, TenThousandMalformedFilesAreNeverActedUpon) {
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
    wchar_t lastStamp[MAX_PATH] = L"";
    int refused = 0;
    const unsigned kRounds = 10000;
    for (unsigned round = 0; round < kRounds; ++round) {
        std::string bytes = MalformedFile(random, round);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        RequestReadResult result = HandleServiceRequest(path, lastStamp);
        if (result == REQUEST_VALID) {
            ADD_FAILURE() << "acted on round " << round;
            break;
        }
        if (result == REQUEST_REFUSED) ++refused;
        lastStamp[0] = 0;
    }
    EXPECT_EQ(g_Acted, 0);
    EXPECT_FALSE(g_ForwardThread);
    // Most files did reach the reader as requests and were turned away.
    EXPECT_GT(refused, static_cast<int>(kRounds / 2));
    DeleteFileW(path);
    g_DeviceNodeSeam = savedNodes;
    g_EyeGazeDeviceSeam = savedDevice;
}

}  // namespace
