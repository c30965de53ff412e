// The Tobii back-end's rules without a device: generation to kind, which
// devices offer head pose, when a gaze sample counts as the user seen, the
// one-second staleness boundary, the head-pose hand-over, the reconnect
// attempts and the edit of the Tobii eye-tracking switch.
#include "trackers/tobii_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "shared/shared.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A generation counts only when it was queried and matches in full. "GX" gives 0, but "G" and
// "G55" give 2, and so does "IS5X" despite its "IS5" start. Kind 2 is both the answer for "IS4"
// and the fallback, so an unqueried "IS5" becomes 2 instead of 3.
TEST(TobiiGeneration, GivesTheTrackerKind) {
    struct Row {
        const char* generation;
        bool queried;
        int32_t kind;
    } rows[] = {
        {"G5", true, 0},   {"GX", true, 0},    {"G", true, 2},     {"G55", true, 2}, {"IS3", true, 1},
        {"IS4", true, 2},  {"IS5", true, 3},   {"IS5X", true, 2},  {"", true, 2},    {"is4", true, 2},
        {"IS5", false, 2}, {"G5", false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.generation) + (row.queried ? " queried" : " not queried"));
        EXPECT_EQ(TobiiGenerationToKind(row.generation, row.queried), row.kind);
    }
}

// Kinds 0 and 1 follow the supported flag, and kind 3 offers head pose even without it. For kind 2
// a configuration is enough; otherwise the bundle version decides. 2.13.1 passes while 2.13.2 and
// 2.14.0 are refused, yet 3.20.0 passes, so the refusal stays within major version 2. A missing,
// short or unreadable version does not refuse.
TEST(TobiiHeadPose, FollowsKindEngineAndTobiiSoftware) {
    struct Row {
        int32_t kind;
        bool supported;
        bool configuration;
        const wchar_t* bundle;
        bool offered;
    } rows[] = {
        {0, false, false, nullptr, false},   {0, true, false, nullptr, true},
        {1, false, true, nullptr, false},    {1, true, false, nullptr, true},
        {3, false, false, nullptr, true},    {2, false, true, L"2.14.0", true},
        {2, false, false, nullptr, true},    {2, false, false, L"2.13.1", true},
        {2, false, false, L"2.13.2", false}, {2, false, false, L"2.14.0", false},
        {2, false, false, L"2.12.9", true},  {2, false, false, L"3.20.0", true},
        {2, false, false, L"2.13", true},    {2, false, false, L"junk", true},
    };
    for (const Row& row : rows) {
        // The null check comes before wcslen because a null bundle is a valid row. Copying the
        // wide characters one by one into a narrow string works here because the versions are
        // plain ASCII.
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " supported " << row.supported << " configuration "
                                        << row.configuration << " bundle "
                                        << (row.bundle ? std::string(row.bundle, row.bundle + wcslen(row.bundle))
                                                       : std::string("missing")));
        EXPECT_EQ(TobiiKindOffersHeadPose(row.kind, row.supported, row.configuration, row.bundle), row.offered);
    }
}

// MAKELONG takes the low word first, so the minor number is the first argument. MAKELONG(24, 2)
// must give 2.24: the minor number's digits follow the decimal point, and it is not divided by
// ten, which would give 4.4.
TEST(TobiiVersion, MajorAndMinorOfTheFileVersion) {
    EXPECT_DOUBLE_EQ(TobiiVersionNumber(MAKELONG(1, 4)), 4.1);
    EXPECT_DOUBLE_EQ(TobiiVersionNumber(MAKELONG(0, 3)), 3.0);
    EXPECT_DOUBLE_EQ(TobiiVersionNumber(MAKELONG(24, 2)), 2.24);
}

// The callbacks against a fake engine clock and recording sinks.
int64_t g_FakeNow = 0;
// Time stands still unless a test changes g_FakeNow, so a sample's age is exact to the microsecond
// and the staleness boundary can be tested on both sides.
tobii_error_t FakeClock(tobii_api_t*, int64_t* now) {
    *now = g_FakeNow;
    return TOBII_ERROR_NO_ERROR;
}
struct GazeCall {
    float x, y;
    bool move;
};
std::vector<GazeCall> g_GazeCalls;
void RecordGaze(float x, float y, bool move, bool) { g_GazeCalls.push_back({x, y, move}); }
struct HeadCall {
    bool valid;
    double yaw, pitch, roll;
};
std::vector<HeadCall> g_HeadCalls;
// The sink receives yaw before pitch, while the Head helper below takes pitch first as the
// engine's rotation array does. Keep the two orders apart when adding rows.
void RecordHead(bool valid, double yaw, double pitch, double roll, double, double, double, double, bool) {
    g_HeadCalls.push_back({valid, yaw, pitch, roll});
}
int g_GestureCalls = 0;
bool RecordGestures(bool, bool, bool, float, float, float) {
    ++g_GestureCalls;
    return true;
}
bool g_EyeCloseHeld = false;
bool FakeEyeCloseHeld() { return g_EyeCloseHeld; }

// The callbacks work on globals, so SetUp gives each test the same starting state and swaps the
// sinks for recorders. Tests call the callbacks directly on their own thread, so the recorded
// calls and globals can be checked as soon as a helper returns.
class TobiiCallbacks : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_TobiiSinks;
        g_TobiiSinks = {RecordGaze, RecordHead, RecordGestures, FakeEyeCloseHeld};
        g_TobiiCalls.systemClock = FakeClock;
        // An opaque handle: FakeClock ignores its api argument, so the address of a plain int
        // serves as the token and must not be read as a real api object.
        g_TobiiApi = reinterpret_cast<tobii_api_t*>(&apiToken_);
        // Fifty seconds in microseconds. The oldest sample in these tests is 5000000 old, so its
        // timestamp is 45000000 and no timestamp goes below zero.
        g_FakeNow = 50000000;
        g_GazeCalls.clear();
        g_HeadCalls.clear();
        g_GestureCalls = 0;
        g_EyeCloseHeld = false;
        g_PauseFlags = 0;
        g_PauseWhen = 7;
        g_InputMethod = INPUT_DWELL;
        g_MoveMethod = 0;
        g_EyeToUse = 0;
        g_TrackingValid = 0;
        // 5.0 marks smoothing in progress. The callbacks restart smoothing by writing DBL_MAX, so
        // a value still at 5.0 proves that they left it alone.
        g_SmoothedPointerX = 5.0;
        g_SmoothedPointerY = 5.0;
    }
    // The fake clock and the token must not outlive the fixture: the token points into this
    // object, and later tests share the same globals.
    void TearDown() override {
        g_TobiiSinks = saved_;
        g_TobiiCalls = {};
        g_TobiiApi = nullptr;
    }
    static void Gaze(bool valid, int64_t age, float x = 0.25f, float y = 0.75f) {
        tobii_gaze_point_t point = {g_FakeNow - age, valid ? 1 : 0, {x, y}};
        OnTobiiGazePoint(&point, nullptr);
    }
    // The rotation array holds pitch, yaw and roll in that order, in radians, and all three axes
    // share one validity. The position fields stay zero from the initializer.
    static void Head(int validity, int64_t age, float pitch, float yaw, float roll) {
        tobii_head_pose_t pose = {};
        pose.timestamp_us = g_FakeNow - age;
        for (int& v : pose.rotation_validity_xyz) v = validity;
        pose.rotation_xyz[0] = pitch;
        pose.rotation_xyz[1] = yaw;
        pose.rotation_xyz[2] = roll;
        OnTobiiHeadPose(&pose, nullptr);
    }
    TobiiSampleSinks saved_ = {};
    int apiToken_ = 0;
};

// With eye 0 the sample's own validity decides and is copied to both eye flags. Eyes 1, 2 and 3
// need the left, the right or both flags, and leave the flags as they were. A held eye close
// relaxes this: in the row {3, true, 0, 1, true} one eye is enough. An invalid sample is never
// seen, held or not.
TEST_F(TobiiCallbacks, EyeValidityDecidesWhetherTheUserIsSeen) {
    struct Row {
        int32_t eyeToUse;
        bool valid;
        uint8_t left, right;
        bool eyeCloseHeld;
        bool seen;
        uint8_t leftAfter, rightAfter;
    } rows[] = {
        {0, true, 0, 0, false, true, 1, 1},    {0, false, 1, 1, false, false, 0, 0},
        {1, true, 1, 0, false, true, 1, 0},    {1, true, 0, 1, false, false, 0, 1},
        {2, true, 0, 1, false, true, 0, 1},    {2, true, 1, 0, false, false, 1, 0},
        {3, true, 1, 1, false, true, 1, 1},    {3, true, 1, 0, false, false, 1, 0},
        {3, true, 0, 1, true, true, 0, 1},     {3, false, 1, 1, true, false, 1, 1},
        {1, false, 1, 1, false, false, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "eye " << row.eyeToUse << " valid " << row.valid << " left "
                                        << int(row.left) << " right " << int(row.right) << " held "
                                        << row.eyeCloseHeld);
        g_GazeCalls.clear();
        g_EyeToUse = row.eyeToUse;
        g_LeftEyeFound = row.left;
        g_RightEyeFound = row.right;
        g_EyeCloseHeld = row.eyeCloseHeld;
        // Starts at the opposite of the expected state, so the check passes only if the callback
        // really wrote the flag.
        g_TrackingValid = row.seen ? 0 : 1;
        g_SmoothedPointerX = 5.0;
        Gaze(row.valid, 0);
        EXPECT_EQ(g_TrackingValid, row.seen ? 1 : 0);
        EXPECT_EQ(g_GazeCalls.size(), row.seen ? 1u : 0u);
        EXPECT_EQ(g_SmoothedPointerX, row.seen ? 5.0 : DBL_MAX) << "not seen restarts the smoothing";
        EXPECT_EQ(g_LeftEyeFound, row.leftAfter);
        EXPECT_EQ(g_RightEyeFound, row.rightAfter);
    }
}

// The limit is exclusive. With the clock at 50000000, a timestamp of 49000001 is used and 49000000
// is already stale. A stale sample is not handed over and restarts the smoothing, but says nothing
// about whether the user is seen.
TEST_F(TobiiCallbacks, ASampleOneSecondOldIsStale) {
    struct Row {
        int64_t age;
        bool used;
    } rows[] = {{0, true}, {999999, true}, {1000000, false}, {1000001, false}, {5000000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.age);
        g_GazeCalls.clear();
        g_TrackingValid = 0;
        g_SmoothedPointerX = 5.0;
        g_SmoothedPointerY = 5.0;
        Gaze(true, row.age);
        // Must be an ASSERT: the checks below index the first recorded call, which does not exist
        // if the vector is empty.
        ASSERT_EQ(g_GazeCalls.size(), row.used ? 1u : 0u);
        if (row.used) {
            EXPECT_EQ(g_TrackingValid, 1);
            EXPECT_FLOAT_EQ(g_GazeCalls[0].x, 0.25f);
            EXPECT_FLOAT_EQ(g_GazeCalls[0].y, 0.75f);
            EXPECT_TRUE(g_GazeCalls[0].move);
        } else {
            EXPECT_EQ(g_TrackingValid, 0) << "a stale sample leaves the tracking state";
            EXPECT_EQ(g_SmoothedPointerX, DBL_MAX);
            EXPECT_EQ(g_SmoothedPointerY, DBL_MAX);
        }
    }
    // Eye origins of the same age follow the same boundary.
    g_LeftEyeFound = 0;
    g_RightEyeFound = 0;
    tobii_gaze_origin_t origin = {};
    // Exactly one second old with both eyes valid: had the sample been used, both flags would have
    // become 1.
    origin.timestamp_us = g_FakeNow - 1000000;
    origin.left_validity = origin.right_validity = 1;
    OnTobiiGazeOrigin(&origin, nullptr);
    EXPECT_EQ(g_LeftEyeFound, 0);
    // One microsecond younger, so it is used. The eyes now differ in validity, which shows that
    // each flag follows its own eye.
    origin.timestamp_us = g_FakeNow - 999999;
    origin.right_validity = 0;
    OnTobiiGazeOrigin(&origin, nullptr);
    EXPECT_EQ(g_LeftEyeFound, 1);
    EXPECT_EQ(g_RightEyeFound, 0);
}

TEST_F(TobiiCallbacks, GazeWhileTheHeadMovesThePointer) {
    // The head owns the pointer: the gaze is handed over without moving it,
    // and when the user is not seen nothing changes unless the eyes are a trigger.
    g_MoveMethod = 1;
    Gaze(true, 0);
    ASSERT_EQ(g_GazeCalls.size(), 1u);
    EXPECT_FALSE(g_GazeCalls[0].move);
    // Tracking and smoothing belong to the head here, so the unseen gaze below must leave both as
    // set.
    g_TrackingValid = 1;
    g_SmoothedPointerX = 5.0;
    Gaze(false, 0);
    EXPECT_EQ(g_TrackingValid, 1);
    EXPECT_EQ(g_SmoothedPointerX, 5.0);
    // Adding eye close as a trigger makes the gaze responsible for the tracking state again: the
    // same unseen sample now clears it, though the smoothing is still the head's.
    g_InputMethod |= INPUT_EYE_CLOSE;
    Gaze(false, 0);
    EXPECT_EQ(g_TrackingValid, 0);
    EXPECT_EQ(g_SmoothedPointerX, 5.0) << "the head's smoothing stays";
    // Paused by the user: seen, but held at the gate.
    g_MoveMethod = 0;
    g_PauseFlags = PAUSE_BY_USER;
    g_GazeCalls.clear();
    Gaze(true, 0);
    EXPECT_TRUE(g_GazeCalls.empty());
    // The flag was 0 after the unseen sample above, so 1 here shows that a paused sample still
    // updates the tracking state even though no gaze is handed over.
    EXPECT_EQ(g_TrackingValid, 1);
    EXPECT_EQ(g_SmoothedPointerX, DBL_MAX);
}

// A stale pose or a user pause ends the work before gesture detection, and only a stale pose with
// the head moving the pointer restarts the smoothing. An invalid pose is still handed over, marked
// invalid with zero angles. The tracking state is written only when the head moves the pointer and
// the eyes are no trigger. Calibration keeps gestures running and stores raw angles instead of
// moving the pointer.
TEST_F(TobiiCallbacks, HeadPoseRules) {
    // Radians to degrees: a pitch of 0.1 becomes about 5.73 and a yaw of -0.2 about -11.46.
    const double kDeg = 180.0 / 3.14159265358979323846;
    struct Row {
        const char* name;
        uint32_t moveMethod;
        uint32_t inputMethod;
        uint32_t pause;
        int validity;
        int64_t age;
        int gestures;            // DetectHeadGestures calls
        int angles;              // HeadAnglesToPointer calls
        int trackingValid;       // -1 unchanged
        bool smoothingReset;
        bool rawAngles;          // g_HeadPitch etc. written
    } rows[] = {
        {"gestures only", 0, INPUT_DWELL, 0, 1, 0, 1, 0, -1, false, false},
        {"head moves", 1, INPUT_DWELL, 0, 1, 0, 1, 1, 1, false, false},
        {"head moves, eyes trigger", 1, INPUT_EYE_CLOSE, 0, 1, 0, 1, 1, -1, false, false},
        {"head corrects", 2, INPUT_DWELL, 0, 1, 0, 1, 1, -1, false, false},
        {"head moves, invalid", 1, INPUT_DWELL, 0, 0, 0, 1, 1, 0, false, false},
        {"stale, head moves", 1, INPUT_DWELL, 0, 1, 1000000, 0, 0, -1, true, false},
        {"stale, head corrects", 2, INPUT_DWELL, 0, 1, 1000000, 0, 0, -1, false, false},
        {"paused", 1, INPUT_DWELL, PAUSE_BY_USER, 1, 0, 0, 0, -1, false, false},
        {"calibrating", 0, INPUT_DWELL, PAUSE_CALIBRATING, 1, 0, 1, 0, -1, false, true},
        {"calibrating, invalid", 0, INPUT_DWELL, PAUSE_CALIBRATING, 0, 0, 1, 0, -1, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_HeadCalls.clear();
        g_GestureCalls = 0;
        g_MoveMethod = row.moveMethod;
        g_InputMethod = row.inputMethod;
        g_PauseFlags = row.pause;
        // Neither 0 nor 1, so a row that expects no change can tell an untouched flag from one
        // that was rewritten.
        g_TrackingValid = 7;
        g_SmoothedPointerX = 5.0;
        g_HeadPitch = -1.0;
        g_HeadYaw = -1.0;
        g_HeadRoll = -1.0;
        // Three different angles, one of them negative, so swapped axes or a lost sign fail the
        // checks below.
        Head(row.validity, row.age, 0.1f, -0.2f, 0.05f);
        EXPECT_EQ(g_GestureCalls, row.gestures);
        ASSERT_EQ(static_cast<int>(g_HeadCalls.size()), row.angles);
        if (row.angles) {
            const HeadCall& call = g_HeadCalls[0];
            EXPECT_EQ(call.valid, row.validity == 1);
            EXPECT_NEAR(call.pitch, row.validity ? 0.1f * kDeg : 0.0, 1e-4);
            EXPECT_NEAR(call.yaw, row.validity ? -0.2f * kDeg : 0.0, 1e-4);
            EXPECT_NEAR(call.roll, row.validity ? 0.05f * kDeg : 0.0, 1e-4);
        }
        EXPECT_EQ(g_TrackingValid, row.trackingValid < 0 ? 7 : row.trackingValid);
        EXPECT_EQ(g_SmoothedPointerX, row.smoothingReset ? DBL_MAX : 5.0);
        if (row.rawAngles) {
            // An invalid pose stores DBL_MAX, not the zero that the pointer sink gets, so a reader
            // can tell "no angle" from a head held straight.
            EXPECT_NEAR(g_HeadPitch, row.validity ? 0.1f * kDeg : DBL_MAX, 1e-4);
            EXPECT_NEAR(g_HeadYaw, row.validity ? -0.2f * kDeg : DBL_MAX, 1e-4);
        } else {
            EXPECT_EQ(g_HeadPitch, -1.0);
        }
    }
}

// The reconnect against a device that keeps failing, or comes back.
std::vector<tobii_error_t> g_ReconnectAnswers;
int g_ReconnectCalls = 0;
// Answers are given in order and the last one repeats, so {5} fails for as long as it is asked.
// The list must not be empty, since back() needs an element.
tobii_error_t FakeReconnect(tobii_device_t*) {
    const size_t at = static_cast<size_t>(g_ReconnectCalls++);
    return at < g_ReconnectAnswers.size() ? g_ReconnectAnswers[at] : g_ReconnectAnswers.back();
}
DWORD g_Slept = 0;
// Adds up the requested waits instead of sleeping, so the ten seconds of a full run of failures
// take no real time.
void CountSleep(DWORD ms) { g_Slept += ms; }

// Answers 5 and 20 are retried; another error such as 7 ends the attempts at once and is returned.
// Each failed attempt is followed by a wait, the fortieth too: 40 * 250 = 10000 ms. Success on the
// fourth call has waited three times, 750 ms. Giving up returns 5 even when every answer was 20.
TEST(TobiiReconnect, FortyAttemptsTwoHundredFiftyMillisecondsApart) {
    struct Row {
        std::vector<tobii_error_t> answers;
        int calls;
        tobii_error_t result;
        DWORD slept;
    } rows[] = {
        {{5}, 40, 5, 40 * 250},
        {{20}, 40, 5, 40 * 250},
        {{5, 20, 5, 0}, 4, 0, 3 * 250},
        {{5, 7}, 2, 7, 250},
        {{0}, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.calls);
        g_ReconnectAnswers = row.answers;
        g_ReconnectCalls = 0;
        g_Slept = 0;
        g_TobiiCalls.deviceReconnect = FakeReconnect;
        g_TrackerThreadStop = 0;
        EXPECT_EQ(ReconnectTobiiDevice(CountSleep), row.result);
        EXPECT_EQ(g_ReconnectCalls, row.calls);
        EXPECT_EQ(g_Slept, row.slept);
    }
    // A stop request ends the attempts at once.
    g_ReconnectAnswers = {5};
    g_ReconnectCalls = 0;
    // Set before the first attempt, so the device is not asked at all and the 5 is the function's
    // own answer.
    g_TrackerThreadStop = 1;
    EXPECT_EQ(ReconnectTobiiDevice(CountSleep), 5);
    EXPECT_EQ(g_ReconnectCalls, 0);
    g_TrackerThreadStop = 0;
    g_TobiiCalls = {};
}

// The folder lookup is not checked here; callers assert the same lookup before they use this path.
std::wstring TobiiSettingsFile() {
    wchar_t programData[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
    return std::wstring(programData) + L"\\Tobii\\Tobii Interaction\\settings.txt";
}

// Binary mode keeps each CR LF as it is. Text mode would turn it into a lone LF and hide the very
// difference the rows test. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The edit needs the quoted name and a CR LF after the 0, and it changes only the first match: in
// the third row the second line becomes 1 and the last stays 0. The answer is true even when
// nothing matched, because it reports that the file was opened.
TEST(TobiiEyeTrackingSwitch, OnlyACrLfLineIsTurnedOn) {
    wchar_t programData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData)));
    const std::wstring tobii = std::wstring(programData) + L"\\Tobii";
    const std::wstring folder = tobii + L"\\Tobii Interaction";
    CreateDirectoryW(tobii.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = TobiiSettingsFile();
    struct Row {
        const char* before;
        const char* after;
        bool answer;
    } rows[] = {
        {"{\r\n  \"eyeTrackingEnabled\": 0\r\n}\r\n", "{\r\n  \"eyeTrackingEnabled\": 1\r\n}\r\n", true},
        {"{\n  \"eyeTrackingEnabled\": 0\n}\n", "{\n  \"eyeTrackingEnabled\": 0\n}\n", true},
        {"\"eyeTrackingEnabled\": 1\r\n\"eyeTrackingEnabled\": 0\r\n\"eyeTrackingEnabled\": 0\r\n",
         "\"eyeTrackingEnabled\": 1\r\n\"eyeTrackingEnabled\": 1\r\n\"eyeTrackingEnabled\": 0\r\n", true},
        {"eyeTrackingEnabled: 0\r\n", "eyeTrackingEnabled: 0\r\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        {
            // The inner block closes the stream, so the text is on disk before the switch opens
            // the file.
            std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
            out << row.before;
        }
        EXPECT_EQ(EnableTobiiEyeTracking(), row.answer);
        EXPECT_EQ(ReadBytes(file), row.after);
    }
    DeleteFileW(file.c_str());
    EXPECT_FALSE(EnableTobiiEyeTracking()) << "no settings file: nothing changed";
    // RemoveDirectoryW removes only empty folders, so the inner one goes first and a folder
    // holding other files stays.
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(tobii.c_str());
}

// The registry's switch is turned on (by an elevated process, as every
// process under Wine is) with or without the settings file; the answer
// tells whether the file could be opened.
TEST(TobiiEyeTrackingSwitch, ThePerUserValueIsTurnedOnWithOrWithoutTheFile) {
    const wchar_t kPerUser[] = L"Software\\WOW6432Node\\Tobii\\EyeX\\PerUser";
    // Writing under HKEY_LOCAL_MACHINE needs an elevated process, both for the seed value below
    // and for the switch itself.
    ASSERT_TRUE(IsUserAdministrator());
    wchar_t programData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData)));
    const std::wstring tobii = std::wstring(programData) + L"\\Tobii";
    const std::wstring folder = tobii + L"\\Tobii Interaction";
    const std::wstring file = TobiiSettingsFile();
    // The order is free because each pass removes the file and folders it made and seeds the
    // registry value again.
    for (bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with settings.txt" : "without settings.txt");
        if (withFile) {
            CreateDirectoryW(tobii.c_str(), nullptr);
            CreateDirectoryW(folder.c_str(), nullptr);
            std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
            out << "{\r\n  \"eyeTrackingEnabled\": 0\r\n}\r\n";
        }
        static const wchar_t kFalse[] = L"FALSE";
        // RegSetKeyValueW creates the key if it is absent. The byte count from sizeof includes the
        // terminating null, as a REG_SZ value needs.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPerUser, L"EyeTrackingEnabled", REG_SZ, kFalse, sizeof(kFalse)),
                  ERROR_SUCCESS);
        EXPECT_EQ(EnableTobiiEyeTracking(), withFile);
        wchar_t value[16] = L"";
        DWORD size = sizeof(value);
        EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kPerUser, L"EyeTrackingEnabled", RRF_RT_REG_SZ, nullptr, value,
                               &size),
                  ERROR_SUCCESS);
        // The comparison is case-sensitive: the value must read exactly "True", whatever the case
        // of the seed.
        EXPECT_STREQ(value, L"True");
        DeleteFileW(file.c_str());
        RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW(tobii.c_str());
    }
    // Clears the whole Tobii branch, not just the value set above.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
}

}  // namespace

namespace {

// Eye Assist's own gaze activation: read from its settings file when that
// changes, and in use only while its program runs in the background.
TEST(EyeAssistGazeActivation, FollowsTheSettingsFileAndTheHiddenWindow) {
    wchar_t appData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
    const std::wstring vendor = std::wstring(appData) + L"\\Tobii Dynavox";
    const std::wstring folder = vendor + L"\\EyeAssist";
    const std::wstring file = folder + L"\\EyeAssist.Settings.xml";
    CreateDirectoryW(vendor.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"HwndWrapper[TobiiDynavox.EyeAssist.Smorgasbord.exe;;test]";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    // Created without WS_VISIBLE, so the window exists but is hidden, which is the state that
    // counts as running in the background.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    // Row order matters, because an answer may rest on the file read before. No file, or a file
    // without the element, means on: the last row must return to on after "Switch" turned it off.
    // "Dwell" is on only while the window is hidden.
    struct Row {
        const char* method;   // null: no settings file
        bool visible;
        bool on;
    } rows[] = {
        {nullptr, false, true},   {"Switch", false, false}, {"Dwell", false, true},
        {"Dwell", true, false},   {"Switch", false, false}, {"", false, true},
    };
    int minute = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.method ? row.method : "(no file)") << " visible " << row.visible);
        if (row.method) {
            {
                // Closed before the time is stamped below; a later flush would set the
                // modification time anew.
                std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
                out << "<?xml version=\"1.0\"?>\r\n<Settings>\r\n";
                // An empty method leaves the whole element out instead of writing an empty one.
                if (row.method[0]) out << "  <GlobalActivationMethod>" << row.method << "</GlobalActivationMethod>\r\n";
                out << "</Settings>\r\n";
            }
            // Each version of the file gets its own modification time.
            HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            // Rows run within moments of each other, so natural file times might not differ.
            // Raising the minute gives 10:01 for the first file and 10:05 for the fifth. The third
            // field is the day of the week, which SystemTimeToFileTime ignores.
            SYSTEMTIME time = {2026, 1, 0, 1, 10, static_cast<WORD>(++minute), 0, 0};
            FILETIME stamp;
            SystemTimeToFileTime(&time, &stamp);
            SetFileTime(handle, nullptr, nullptr, &stamp);
            CloseHandle(handle);
        } else {
            DeleteFileW(file.c_str());
        }
        // SW_SHOWNA shows the window without activating it, so the test does not take the focus.
        ShowWindow(window, row.visible ? SW_SHOWNA : SW_HIDE);
        EXPECT_EQ(IsEyeAssistGazeActivationOn(), row.on);
    }
    // The last row answered on with this window hidden, so its destruction is the only change
    // behind the false answer that follows. It must also precede UnregisterClassW, which fails
    // while a window of the class exists.
    DestroyWindow(window);
    EXPECT_FALSE(IsEyeAssistGazeActivationOn()) << "Eye Assist is not running";
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(vendor.c_str());
}

}  // namespace
