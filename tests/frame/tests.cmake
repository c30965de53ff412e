tq_gtest(frame_startup_decisions_test SOURCES tests/frame/startup_decisions_test.cpp LIBS tqcore)
tq_gtest(frame_startup_e2e_test E2E LOCKS display SOURCES tests/frame/startup_e2e_test.cpp)
# The mirror path is machine-wide: the settings tests write it, so they take the
# program's lock.
tq_gtest(frame_settings_test LOCKS tq_instance
    SOURCES tests/frame/settings_test.cpp tests/frame/settings_support.cpp tests/frame/settings_files.cpp
    LIBS tqcore)
tq_gtest(frame_settings_e2e_test E2E TIMEOUT 300
    SOURCES tests/frame/settings_e2e_test.cpp tests/frame/settings_files.cpp)
