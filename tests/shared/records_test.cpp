// The monitor record from the EDID, the device table, the request file as the
// service reads it, and the gaze record the program writes.
#include <gtest/gtest.h>
#include "shared/shared.h"
#include "trackers/trackers.h"
#include "frame/process.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Edid(uint8_t widthLow, uint8_t heightLow, uint8_t nibbles) {
    std::vector<uint8_t> edid(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(edid.data(), header, 8);
    edid[8] = 0x10;   // manufacturer
    edid[9] = 0xAC;
    edid[10] = 0x7A;   // product code, low byte first in the EDID
    edid[11] = 0xA0;
    edid[12] = 0x4C;   // serial
    edid[13] = 0x33;
    edid[14] = 0x32;
    edid[15] = 0x30;
    edid[16] = 0x0C;   // week
    edid[17] = 0x1D;   // year
    edid[66] = widthLow;
    edid[67] = heightLow;
    edid[68] = nibbles;
    return edid;
}

TEST(MonitorRecord, DecodesTheEdidIntoTheDeviceLayout) {
    // 527 x 296 mm: 0x20F and 0x128.
    std::vector<uint8_t> edid = Edid(0x0F, 0x28, 0x21);
    EyeGazeConfiguration record = {};
    ASSERT_TRUE(DecodeEdid(edid.data(), edid.size(), &record));
    const uint8_t expected[18] = {0xAC, 0x10, 0xA0, 0x7A, 0x30, 0x32, 0x33, 0x4C, 0x0C,
                                  0x1D, 0x98, 0x0A, 0x08, 0x00, 0x40, 0x84, 0x04, 0x00};
    uint8_t bytes[18];
    memcpy(bytes, &record, sizeof(bytes));
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes[i], expected[i]);
    }
    EXPECT_EQ(record.screenWidth, 527000);
    EXPECT_EQ(record.screenHeight, 296000);
}

TEST(MonitorRecord, SizesOfZeroTakeTheDefaults) {
    struct Case {
        uint8_t widthLow, heightLow, nibbles;
        int32_t width, height;
    } cases[] = {
        {0, 0, 0, 575600, 323800},
        {0, 0x28, 0x01, 575600, 296000},
        {0x0F, 0, 0x20, 527000, 323800},
        {0xFF, 0xFF, 0xFF, 4095000, 4095000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nibbles);
        std::vector<uint8_t> edid = Edid(c.widthLow, c.heightLow, c.nibbles);
        EyeGazeConfiguration record = {};
        ASSERT_TRUE(DecodeEdid(edid.data(), edid.size(), &record));
        EXPECT_EQ(record.screenWidth, c.width);
        EXPECT_EQ(record.screenHeight, c.height);
    }
}

TEST(MonitorRecord, ShortBlockLeavesTheRecordAlone) {
    std::vector<uint8_t> edid = Edid(1, 1, 0);
    EyeGazeConfiguration record = {};
    record.screenWidth = 42;
    EXPECT_FALSE(DecodeEdid(edid.data(), 127, &record));
    EXPECT_EQ(record.screenWidth, 42);
    EXPECT_FALSE(DecodeEdid(nullptr, 128, &record));
}

TEST(MonitorRecord, WithoutAnyEdidTheDefaultsHold) {
    // Wine's monitors carry no EDID value.
    EyeGazeConfiguration record = {};
    ReadMonitorConfiguration(&record);
    EXPECT_GT(record.screenWidth, 0);
    EXPECT_GT(record.screenHeight, 0);
}

TEST(DeviceTable, MatchesTheFirstHardwareId) {
    struct Case {
        int row;
        const wchar_t* id;
        bool match;
    } cases[] = {
        {0, L"root\\EyeGazeIoctl", true},
        {0, L"ROOT\\EYEGAZEIOCTL", true},
        {0, L"root\\EyeGazeIoctl2", false},
        {0, L"x\\root\\EyeGazeIoctl", false},
        {1, L"tobii\\eyetracker_hid", true},
        {2, L"SWC\\TobiiHidDriver", true},
        {3, L"USB\\VID_2E9F&PID_0001", true},
        {3, L"\\vid_2e9f", true},
        {3, L"USB\\vid_2e9f&PID_0001", false},
        {4, L"root\\IrisGoHID", true},
        {4, L"root\\EyeGazeIoctl", false},
        {5, L"root\\EyeGazeIoctl", false},
        {-1, L"root\\EyeGazeIoctl", false},
        {0, L"", false},
        {0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << (c.id ? c.id : L"(null)"));
        EXPECT_EQ(MatchTrackerDeviceRow(c.row, c.id), c.match);
    }
}

TEST(DeviceTable, ValidRequestsAreRowsAndStateChanges) {
    for (int row = -2; row <= 6; ++row) {
        for (unsigned state = 0; state <= 7; ++state) {
            SCOPED_TRACE(testing::Message() << row << " " << state);
            bool expected = row >= 0 && row <= 4 && (state == 1 || state == 2 || state == 4 || state == 5);
            EXPECT_EQ(IsValidDeviceRequest(row, state), expected);
        }
    }
    EXPECT_EQ(ChangeTrackerDeviceState(5, 0), 0);
    EXPECT_EQ(ChangeTrackerDeviceState(-1, 1), 0);
}

TEST(RequestFile, DecimalNumbersOnly) {
    struct Case {
        const wchar_t* text;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {L"0", 4, true, 0},
        {L"4", 4, true, 4},
        {L"5", 4, false, 0},
        {L"10", 4, false, 0},
        {L"-1", 4, false, 0},
        {L"+1", 4, false, 0},
        {L" 1", 4, false, 0},
        {L"1x", 4, false, 0},
        {L"0x1", 4, false, 0},
        {L"", 4, false, 0},
        {L"\x0661", 4, false, 0},   // an Arabic-Indic digit one
        {L"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {L"18446744073709551616", UINT64_MAX, false, 0},
        {L"99999999999999999999999", UINT64_MAX, false, 0},
        {L"000000000000000000000000003", 4, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text);
        uint64_t value = 77;
        EXPECT_EQ(ParseDecimal(c.text, c.max, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 77u);
    }
}

class TempFile {
public:
    TempFile() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqr", 0, path_);
    }
    ~TempFile() { DeleteFileW(path_); }
    void Write(const std::wstring& text, bool mark = true) {
        HANDLE file = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (mark) WriteFile(file, "\xFF\xFE", 2, &written, nullptr);
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    const wchar_t* Path() const { return path_; }

private:
    wchar_t path_[MAX_PATH] = {};
};

TEST(RequestFile, ReaderTellsRequestsFromTheRest) {
    struct Case {
        const wchar_t* content;
        const wchar_t* lastStamp;
        RequestReadResult result;
        int row;
        unsigned state;
    } cases[] = {
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=12345\r\n", L"", REQUEST_VALID, 1, 2},
        {L"[PARAMETERS]\r\nINDEX=0\r\nSTATE=1\r\nTIMESTAMP=7\r\n", L"6", REQUEST_VALID, 0, 1},
        {L"[PARAMETERS]\r\nINDEX=4\r\nSTATE=5\r\nTIMESTAMP=7\r\n", L"", REQUEST_VALID, 4, 5},
        {L"[parameters]\r\nindex=3\r\nstate=4\r\ntimestamp=8\r\n", L"", REQUEST_VALID, 3, 4},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=12345\r\n", L"12345", REQUEST_NONE, 0, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=\r\n", L"12345", REQUEST_NONE, 0, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\n", L"", REQUEST_NONE, 0, 0},
        {L"[OTHER]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=5\r\n", L"", REQUEST_NONE, 0, 0},
        {L"[PARAMETERS]\r\nINDEX=5\r\nSTATE=2\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=-1\r\nSTATE=2\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=0\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=3\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=4294967298\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1abc\r\nSTATE=2\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nSTATE=2\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=now\r\n", L"", REQUEST_REFUSED, -1, 0},
        {L"[PARAMETERS]\r\nINDEX=C:\\Windows\\x.exe\r\nSTATE=1\r\nTIMESTAMP=5\r\n", L"", REQUEST_REFUSED, -1, 0},
    };
    TempFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << " last " << c.lastStamp);
        file.Write(c.content);
        ServiceRequest request = {};
        request.row = 99;
        RequestReadResult result = ReadServiceRequest(file.Path(), c.lastStamp, &request);
        EXPECT_EQ(result, c.result);
        if (result != REQUEST_NONE) {
            EXPECT_EQ(request.row, c.row);
            EXPECT_EQ(request.state, c.state);
        } else {
            EXPECT_EQ(request.row, 99);
        }
    }
}

TEST(RequestFile, HugeOrMissingFilesAreNotRead) {
    TempFile file;
    std::wstring big = L"[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=5\r\n";
    big.append(kMaxRequestFileBytes, L'x');
    file.Write(big);
    ServiceRequest request = {};
    EXPECT_EQ(ReadServiceRequest(file.Path(), L"", &request), REQUEST_NONE);
    EXPECT_EQ(ReadServiceRequest(L"C:\\no such folder\\tqsvc.ini", L"", &request), REQUEST_NONE);
}

TEST(RequestFile, LinksAreNotPlainFiles) {
    TempFile file;
    file.Write(L"[PARAMETERS]\r\n");
    EXPECT_TRUE(IsPlainFile(file.Path()));
    std::wstring link = std::wstring(file.Path()) + L".link";
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), file.Path(), nullptr));
    EXPECT_FALSE(IsPlainFile(file.Path()));
    EXPECT_FALSE(IsPlainFile(link.c_str()));
    DeleteFileW(link.c_str());
    EXPECT_TRUE(IsPlainFile(file.Path()));
    EXPECT_FALSE(IsPlainFile(L"C:\\no such folder\\tqsvc.ini"));
}

TEST(GazeRecord, PixelsScaleToMicrometresOfTheMonitor) {
    struct Case {
        int pixels, screen;
        int32_t micrometres;
        int64_t expected;
    } cases[] = {
        {0, 1280, 575600, 0},
        {640, 1280, 575600, 287800},
        {1280, 1280, 575600, 575600},
        {-10, 1280, 575600, -4496},
        {1919, 1920, 527000, 526725},
        {5, 0, 527000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << "/" << c.screen);
        EXPECT_EQ(GazePixelsToMicrometres(c.pixels, c.screen, c.micrometres), c.expected);
    }
}

TEST(GazeRecord, WrittenWholeWithANewStampOnlyWhileLinked) {
    ServiceGazeRecord record;
    memset(&record, 0xAB, sizeof(record));
    g_ServiceGazeView = nullptr;
    WriteServiceGazeRecord(10, 10);   // the link is off: nothing to write
    g_ScreenWidth = 1000;
    g_ScreenHeight = 500;
    g_MonitorConfiguration.screenWidth = 500000;
    g_MonitorConfiguration.screenHeight = 250000;
    g_ServiceGazeView = &record;
    WriteServiceGazeRecord(100, 50);
    uint64_t first = record.timestamp;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(record.x, 50000);
    EXPECT_EQ(record.y, 25000);
    for (uint8_t b : record.zero) EXPECT_EQ(b, 0);
    Sleep(2);
    WriteServiceGazeRecord(0, 500);
    EXPECT_GT(record.timestamp, first);
    EXPECT_EQ(record.x, 0);
    EXPECT_EQ(record.y, 250000);
    g_ServiceGazeView = nullptr;
}

}  // namespace
