// The monitor record from the EDID, the device table, the request file as the
// service reads it, and the gaze record the program writes.
#include <gtest/gtest.h>
#include "shared/shared_internal.h"
#include <shellapi.h>
#include "shared/shared.h"
#include "trackers/trackers.h"
#include "frame/app/process.h"
#include "support/e2e.h"
#include "service/host_link_race.h"
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a 128-byte EDID block with the fields the decoder reads. The image size in millimetres
// has 12 bits an axis: the low eight come as a byte each, the upper four share one byte, width in
// the high half and height in the low. So 0x0F, 0x28 and 0x21 give 0x20F and 0x128.
std::vector<uint8_t> Edid(uint8_t widthLow, uint8_t heightLow, uint8_t nibbles) {
    std::vector<uint8_t> edid(128, 0);
    // The fixed pattern that opens an EDID block.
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
    // The identifiers come out with their bytes reversed: 10 AC becomes AC 10, 7A A0 becomes A0
    // 7A, and the serial 4C 33 32 30 becomes 30 32 33 4C. Week and year follow unchanged. The
    // sizes are little-endian micrometres: 527000 is 0x00080A98, stored as 98 0A 08 00, and 296000
    // is 0x00048440.
    const uint8_t expected[18] = {0xAC, 0x10, 0xA0, 0x7A, 0x30, 0x32, 0x33, 0x4C, 0x0C,
                                  0x1D, 0x98, 0x0A, 0x08, 0x00, 0x40, 0x84, 0x04, 0x00};
    uint8_t bytes[18];
    // Compared as raw bytes because the layout itself is the contract. The first size begins at
    // offset 10, so the structure must stay packed: padding before the 32-bit field would shift
    // everything after it.
    memcpy(bytes, &record, sizeof(bytes));
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes[i], expected[i]);
    }
    EXPECT_EQ(record.screenWidth, 527000);
    EXPECT_EQ(record.screenHeight, 296000);
}

// The default is chosen for each axis by itself: a zero width takes 575600 while a height of 0x128
// stays 296000, and the other way round. The last case is the largest size 12 bits can hold, 0xFFF
// or 4095 mm.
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
    // A mark that shows whether a refused block was partly decoded. 127 bytes is one short of a
    // whole block; a null block is refused even when the stated length is right.
    record.screenWidth = 42;
    EXPECT_FALSE(DecodeEdid(edid.data(), 127, &record));
    EXPECT_EQ(record.screenWidth, 42);
    EXPECT_FALSE(DecodeEdid(nullptr, 128, &record));
}

TEST(MonitorRecord, WithoutAnyEdidTheDefaultsHold) {
    // Wine's monitors carry no EDID value.
    EyeGazeConfiguration record = {};
    ReadMonitorConfiguration(&record);
    // The size depends on the monitor of the machine, so the test asks just for positive values.
    // They are the scale for gaze positions, and a zero would fold all of them onto one edge.
    EXPECT_GT(record.screenWidth, 0);
    EXPECT_GT(record.screenHeight, 0);
}

// Row 0 shows the usual rule: the whole id has to match, in any case, with nothing before or after
// it. Row 3 differs: the upper-case vendor part is found inside a longer id, while the lower-case
// form matches when it is the entire id but not within one. Rows -1 and 5 lie outside the table
// and match nothing, as do an empty and a null id.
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
            // The table has rows 0 to 4. States 0, 3, 6 and 7 are refused for every row, so the
            // two loops also cover the values on both sides of each limit.
            bool expected = row >= 0 && row <= 4 && (state == 1 || state == 2 || state == 4 || state == 5);
            EXPECT_EQ(IsValidDeviceRequest(row, state), expected);
        }
    }
    EXPECT_EQ(ChangeTrackerDeviceState(5, 0), 0);
    // The state is valid here and the row alone is wrong; the call still has to answer 0.
    EXPECT_EQ(ChangeTrackerDeviceState(-1, 1), 0);
}

// The text must consist of ASCII digits from end to end, so signs, blanks, a hex prefix and other
// scripts' digits fail. Leading zeros are harmless whatever their number. The largest 64-bit value
// passes and the next one fails, so an overflow has to be noticed before the sum wraps round to a
// small number that looks valid.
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
        // 77 is no expected result. Finding it afterwards proves that a failed parse leaves the
        // output alone.
        uint64_t value = 77;
        EXPECT_EQ(ParseDecimal(c.text, c.max, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 77u);
    }
}

// Owns a file in the temp folder for as long as the object lives. GetTempFileNameW, given 0, picks
// an unused name and creates the file, so two objects do not share one.
class TempFile {
public:
    TempFile() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tqr", 0, path_);
    }
    ~TempFile() { DeleteFileW(path_); }
    // Replaces the content: CREATE_ALWAYS empties the file, so no tail of a longer earlier case
    // remains. The FF FE mark tells readers that the text is UTF-16.
    void Write(const std::wstring& text, bool mark = true) {
        HANDLE file = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (mark) WriteFile(file, "\xFF\xFE", 2, &written, nullptr);
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
        // Must come before anything reads the file, since it was opened without any sharing.
        CloseHandle(file);
    }
    const wchar_t* Path() const { return path_; }

private:
    wchar_t path_[MAX_PATH] = {};
};

// Three outcomes are told apart. No stamp, an empty one, or the one handled last means there is no
// request. A new stamp with a bad number in any field is a refusal. Otherwise the request is
// valid. Section and key names match in any case.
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
        // The state 4294967298 among the cases is 2^32 + 2. Cut to 32 bits it would be the valid
        // state 2, so the range has to be checked on the full value.
        SCOPED_TRACE(testing::Message() << c.content << " last " << c.lastStamp);
        file.Write(c.content);
        ServiceRequest request = {};
        // 99 is outside the table. It must survive when there is no request, whereas a refusal
        // overwrites it with row -1 and state 0.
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
    // The file starts with a complete, valid request and then runs past the limit. Reading just
    // the first part would yield REQUEST_VALID, so the expected answer shows that an oversized
    // file is turned down as a whole.
    big.append(kMaxRequestFileBytes, L'x');
    file.Write(big);
    ServiceRequest request = {};
    EXPECT_EQ(ReadServiceRequest(file.Path(), L"", &request), REQUEST_NONE);
    EXPECT_EQ(ReadServiceRequest(L"C:\\no such folder\\tqsvc.ini", L"", &request), REQUEST_NONE);
}

// Wine keeps no owners on files: a file the test calls protected (owned by
// SYSTEM on Windows) is known by its identity.
BY_HANDLE_FILE_INFORMATION g_ProtectedInfo = {};
// Volume serial number and the two halves of the file index together identify a file. Hard links
// share them, so the protected file is recognised under a second name too.
bool ProtectedByIdentity(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) && info.dwVolumeSerialNumber == g_ProtectedInfo.dwVolumeSerialNumber &&
           info.nFileIndexHigh == g_ProtectedInfo.nFileIndexHigh && info.nFileIndexLow == g_ProtectedInfo.nFileIndexLow;
}

// Gives each test a folder of its own, with one file outside the shared folder that counts as
// protected. The owner check is replaced for the duration of the test and put back in TearDown.
class SharedFiles : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SharedFileSeam;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Process id and tick count keep parallel or repeated runs from meeting in the same
        // folder.
        base_ = std::wstring(temp) + L"tqsf" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64());
        folder_ = base_ + L"\\Tavimo";
        CreateDirectoryW(base_.c_str(), nullptr);
        CreateDirectoryW(folder_.c_str(), nullptr);
        protected_ = base_ + L"\\protected.dat";
        Write(protected_, "PROTECTED");
        // The identity can be read once the file exists, so this follows the write. Asking for
        // attributes is enough, as the content is not needed.
        HANDLE file = CreateFileW(protected_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        GetFileInformationByHandle(file, &g_ProtectedInfo);
        CloseHandle(file);
        g_SharedFileSeam.isProtectedOwner = ProtectedByIdentity;
    }
    void TearDown() override {
        g_SharedFileSeam = saved_;
        // SHFileOperationW takes a list of paths that ends with two nulls. The one added here and
        // the string's own terminator make up the pair; with one missing, the function would read
        // on past the path.
        std::wstring from = base_ + L'\0';
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        // Without this flag the deletion could stop the test run with a confirmation or an error
        // box.
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    // Writes the bytes as given, without adding a mark, so the caller decides on the encoding.
    static void Write(const std::wstring& path, const std::string& bytes) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    // Returns the result code alone and closes the handle at once. A handle left open would block
    // the deletions and renames that the tests do next.
    static DWORD Open(const std::wstring& path, bool create, bool* created = nullptr) {
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD code = OpenSharedFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, create, &file, created);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return code;
    }
    SharedFileSeam saved_ = {};
    std::wstring base_, folder_, protected_;
};

TEST_F(SharedFiles, OnlyTheFileAtThePathIsOpenedAndNeverALinkToAProtectedOne) {
    std::wstring own = folder_ + L"\\tq.ini";
    Write(own, "\xFF\xFE");
    std::wstring ownSecond = folder_ + L"\\second.ini";
    // A hard link is a full second name of the same file, not a pointer to it. The table below
    // needs one to the user's own file, which is accepted, and one to the protected file, which is
    // refused.
    ASSERT_TRUE(CreateHardLinkW(ownSecond.c_str(), own.c_str(), nullptr));
    std::wstring toProtected = folder_ + L"\\tqsvc.ini";
    ASSERT_TRUE(CreateHardLinkW(toProtected.c_str(), protected_.c_str(), nullptr));
    struct Case {
        std::wstring path;
        bool create;
        DWORD code;
    } cases[] = {
        {own, false, ERROR_SUCCESS},
        {ownSecond, false, ERROR_SUCCESS},   // a second name of the user's own file
        {toProtected, false, ERROR_ACCESS_DENIED},
        {toProtected, true, ERROR_ACCESS_DENIED},
        {folder_, false, ERROR_ACCESS_DENIED},
        {folder_ + L"\\missing.ini", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path.begin(), c.path.end()) << " create " << c.create);
        EXPECT_EQ(Open(c.path, c.create), c.code);
    }
    // Once a protected file has a second name, even its first one is refused;
    // with its only name left it is taken as the file made there.
    EXPECT_EQ(Open(protected_, false), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Takes the link count back to one. The identity has not changed, so the different answer on
    // the next line comes from the number of names alone.
    ASSERT_TRUE(DeleteFileW(toProtected.c_str()));
    EXPECT_EQ(Open(protected_, false), 0u);
    EXPECT_EQ(Open(folder_ + L"\\new.ini", true), 0u);
    bool created = false;
    // The flag starts as false, so a true afterwards can come from nowhere but the call. The file
    // did not exist before.
    EXPECT_EQ(Open(folder_ + L"\\new2.ini", true, &created), 0u);
    EXPECT_TRUE(created);

    // While a file is open its name cannot be given to another file, nor its folder moved.
    HANDLE file = INVALID_HANDLE_VALUE, folder = INVALID_HANDLE_VALUE;
    ASSERT_EQ(OpenSharedFile(own.c_str(), GENERIC_READ, false, &file), 0u);
    ASSERT_EQ(OpenSharedFolder(folder_.c_str(), &folder), 0u);
    // Both handles are still open at this point. If either change succeeded, a path that has been
    // checked could lead to something else while it is in use.
    EXPECT_FALSE(DeleteFileW(own.c_str()));
    EXPECT_FALSE(MoveFileW(folder_.c_str(), (base_ + L"\\moved").c_str()));
    CloseHandle(file);
    CloseHandle(folder);
    // The two open functions each refuse the other's kind: a file is no shared folder here, just
    // as the folder in the table above is no shared file.
    EXPECT_EQ(OpenSharedFolder(own.c_str(), &folder), static_cast<DWORD>(ERROR_DIRECTORY));
}

// Three links are tried: one to an existing file, one whose target is gone, and one in place of
// the folder. In each case the refusal counts as much as the absence of any trace at the target.
TEST_F(SharedFiles, HostLinksAreRefusedAndNothingIsMadeWhereTheyPoint) {
    std::wstring outside = base_ + L"\\outside";
    CreateDirectoryW(outside.c_str(), nullptr);
    std::wstring victim = outside + L"\\victim.ini";
    Write(victim, "VICTIM");
    std::wstring fileLink = folder_ + L"\\tq.ini";
    std::wstring dangling = folder_ + L"\\tqsvc.ini";
    std::wstring folderLink = base_ + L"\\Linked";
    if (!MakeHostLink(victim, fileLink)) GTEST_SKIP() << "no Unix links here";
    // Wine lists no dangling link: it is made to an existing file, which then goes.
    Write(outside + L"\\made.ini", "GONE");
    ASSERT_TRUE(MakeHostLink(outside + L"\\made.ini", dangling));
    ASSERT_TRUE(DeleteFileW((outside + L"\\made.ini").c_str()));
    ASSERT_TRUE(MakeHostLink(outside, folderLink));
    EXPECT_EQ(Open(fileLink, false), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    // Which error comes back is left open; what matters is the next check, that the missing target
    // was not created through the link.
    EXPECT_NE(Open(dangling, true), 0u);
    EXPECT_EQ(GetFileAttributesW((outside + L"\\made.ini").c_str()), INVALID_FILE_ATTRIBUTES);
    HANDLE folder = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenSharedFolder(folderLink.c_str(), &folder), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    // Here the last part of the path is an ordinary file and the link sits in the folder part, so
    // looking at the last part alone would not notice it.
    EXPECT_EQ(Open(folderLink + L"\\victim.ini", false), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(Open(folderLink + L"\\new.ini", true), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(GetFileAttributesW((outside + L"\\new.ini").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a file made through the link stayed behind";
    ServiceRequest request = {};
    // The target now holds a well-formed request with a new stamp. REQUEST_NONE can therefore only
    // come from the link, not from the content.
    Write(victim, std::string("[PARAMETERS]\r\nINDEX=1\r\nSTATE=2\r\nTIMESTAMP=5\r\n"));
    EXPECT_EQ(ReadServiceRequest(fileLink.c_str(), L"", &request), REQUEST_NONE);
}

TEST_F(SharedFiles, ReadsStopAtTheCap) {
    std::wstring path = folder_ + L"\\tq.ini";
    // Static, which keeps its text buffer off the stack; the cases use it one after the other.
    static SharedText text;
    struct Case {
        size_t bytes;
        DWORD cap;
        DWORD code;
    } cases[] = {{0, 100, 0}, {100, 100, 0}, {101, 100, ERROR_FILE_TOO_LARGE},
                 {kMaxSharedFileBytes, kMaxSharedFileBytes, 0},
                 {kMaxSharedFileBytes + 1, kMaxSharedFileBytes, ERROR_FILE_TOO_LARGE},
                 {200 << 20, kMaxSharedFileBytes, ERROR_FILE_TOO_LARGE}};
    // The limit itself is allowed and one byte more is not: 100 of 100 passes, 101 fails. The last
    // case is 200 MiB, far beyond the cap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        LARGE_INTEGER size;
        size.QuadPart = static_cast<LONGLONG>(c.bytes);
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        // Moving the end of the file sets its size without writing any data, and the new part
        // reads as zeros. This keeps even the largest case quick.
        SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_EQ(OpenSharedFile(path.c_str(), GENERIC_READ, false, &file), 0u);
        EXPECT_EQ(ReadSharedText(file, c.cap, &text), c.code);
        if (c.code == 0) {
            EXPECT_EQ(text.length, c.bytes);   // ANSI zeros: one character a byte
        }
        CloseHandle(file);
    }
}

TEST(SharedText, ValuesAreFoundAsThePrivateProfileFunctionsFindThem) {
    static SharedText text;
    // Puts the content straight into the structure, without a file. Length and terminating null
    // are set together, as a reader may rely on either; the content must leave room for the null.
    auto load = [&](const std::wstring& content) {
        wmemcpy(text.text, content.data(), content.size());
        text.length = content.size();
        text.text[text.length] = 0;
    };
    struct Case {
        const wchar_t* content;
        const wchar_t* value;   // null: absent
    } cases[] = {
        {L"[SETTINGS]\r\nEYE_TO_USE=2\r\n", L"2"},
        {L"[settings]\r\n  eye_to_use =  3  \r\n", L"3"},
        {L"[ SETTINGS ]\nEYE_TO_USE=\"1\"\n", L"1"},
        {L"[OTHER]\r\nEYE_TO_USE=2\r\n[SETTINGS]\r\nX=1\r\n", nullptr},
        {L"[SETTINGS]\r\nEYE_TO_USE_2=2\r\n", nullptr},
        {L"[SETTINGS]\r\nEYE_TO_USE=", L""},
        {L"EYE_TO_USE=2\r\n", nullptr},
        {L"[SETTINGS]\r\nEYE_TO_USE=1\r\nEYE_TO_USE=2\r\n", L"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.content).size());
        load(c.content);
        // The "?" tells an empty value from one that was not written. A key with nothing after its
        // equals sign is present, so the call returns true with an empty string.
        wchar_t value[32] = L"?";
        // The cases set these rules: names match in any case and as a whole, so EYE_TO_USE_2 is
        // another key; blanks around names and values and a pair of quotes are dropped; a key
        // before any section or in a different one is not found; of two equal keys the first wins.
        EXPECT_EQ(GetIniText(text, L"SETTINGS", L"EYE_TO_USE", value, 32), c.value != nullptr);
        if (c.value) {
            EXPECT_STREQ(value, c.value);
        }
    }
    // The default 9 is for an absent key, as with D. A key that is present but holds no number
    // gives 0, and digits followed by letters count up to the first letter, so 12abc is 12.
    load(L"[SETTINGS]\r\nA=-5\r\nB=12abc\r\nC=x\r\n");
    EXPECT_EQ(GetIniInt(text, L"SETTINGS", L"A", 9), -5);
    EXPECT_EQ(GetIniInt(text, L"SETTINGS", L"B", 9), 12);
    EXPECT_EQ(GetIniInt(text, L"SETTINGS", L"C", 9), 0);
    EXPECT_EQ(GetIniInt(text, L"SETTINGS", L"D", 9), 9);
}

// Pixels times monitor size divided by screen size, cut towards zero: -10 * 575600 / 1280 is
// -4496.875 and gives -4496, and 1919 * 527000 / 1920 gives 526725. Positions off the screen are
// not clamped. A screen size of 0 answers 0 instead of dividing by it.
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
    // Filled with a value that is not zero, so that the check of the zero bytes further down
    // proves they were written and not just left as they were.
    memset(&record, 0xAB, sizeof(record));
    g_ServiceGazeView = nullptr;
    WriteServiceGazeRecord(10, 10);   // the link is off: nothing to write
    g_ScreenWidth = 1000;
    g_ScreenHeight = 500;
    g_MonitorConfiguration.screenWidth = 500000;
    g_MonitorConfiguration.screenHeight = 250000;
    g_ServiceGazeView = &record;
    // 100 of 1000 pixels on a monitor 500000 micrometres wide is 50000, and 50 of 500 on a height
    // of 250000 is 25000.
    WriteServiceGazeRecord(100, 50);
    uint64_t first = record.timestamp;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(record.x, 50000);
    EXPECT_EQ(record.y, 25000);
    for (uint8_t b : record.zero) EXPECT_EQ(b, 0);
    // Lets the clock move on, since the second stamp has to be strictly greater than the first.
    Sleep(2);
    WriteServiceGazeRecord(0, 500);
    EXPECT_GT(record.timestamp, first);
    EXPECT_EQ(record.x, 0);
    EXPECT_EQ(record.y, 250000);
    // The record lives on this function's stack. Left in place, the pointer would outlast it, and
    // a later write would land in memory that is no longer the record.
    g_ServiceGazeView = nullptr;
}

}  // namespace
