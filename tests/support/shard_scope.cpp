// A test program that CTest runs as one of several shards is told its share
// through GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX (tests/tests.cmake). Once
// GoogleTest has chosen the share's tests they are taken out of the
// environment: a test that runs itself again in a child (a copy of the program
// beside stand-ins, with a filter of one test) would otherwise pass them on,
// and the child would run only its share of that filter, often nothing.
#include <windows.h>
#include <gtest/gtest.h>

namespace {

// Set up after the tests are chosen and before the first one runs.
class ShardScope : public testing::Environment {
    void SetUp() override {
        SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", nullptr);
        SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", nullptr);
        SetEnvironmentVariableW(L"GTEST_SHARD_STATUS_FILE", nullptr);
    }
};

struct Install {
    Install() { testing::AddGlobalTestEnvironment(new ShardScope); }
} g_install;

}  // namespace
