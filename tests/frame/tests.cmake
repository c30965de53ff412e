tq_gtest(frame_startup_decisions_test SOURCES tests/frame/startup_decisions_test.cpp LIBS tqcore)
tq_gtest(frame_startup_e2e_test E2E LOCKS display SOURCES tests/frame/startup_e2e_test.cpp)

# Holds a file open from another process, as an editor or the service might.
tq_program(frame_file_holder WMAIN SOURCES tests/frame/file_holder.cpp)
tq_gtest(frame_ini_file_test SOURCES tests/frame/ini_file_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
add_dependencies(frame_ini_file_test frame_file_holder)
tq_gtest(frame_rights_test LOCKS display SOURCES tests/frame/rights_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
# Shows message boxes and dialogs, which take the foreground: the display is its.
tq_gtest(frame_utils_test LOCKS display SOURCES tests/frame/utils_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
add_dependencies(frame_utils_test frame_file_holder)

# Shows the program's error boxes in a process of their own.
tq_program(frame_error_box_host WMAIN SOURCES tests/frame/error_box_host.cpp src/resources/tq.rc LIBS tqcore)
tq_gtest(frame_error_box_e2e_test LOCKS display SOURCES tests/frame/error_box_e2e_test.cpp)
add_dependencies(frame_error_box_e2e_test frame_error_box_host)

# The mirror path is machine-wide: the settings tests write it, so they take the
# program's lock.
tq_gtest(frame_settings_test LOCKS tq_instance
    SOURCES tests/frame/settings_test.cpp tests/frame/settings_support.cpp tests/frame/settings_files.cpp
    LIBS tqcore)
tq_gtest(frame_settings_e2e_test E2E TIMEOUT 300
    SOURCES tests/frame/settings_e2e_test.cpp tests/frame/settings_files.cpp)
# Both start frame_file_holder and one asks whether any holder still runs: never
# side by side.
set_tests_properties(frame_ini_file_test frame_utils_test PROPERTIES RESOURCE_LOCK file_holder)
# Writes into the machine-wide folder against an ordinary user's hard links.
tq_gtest(frame_mirror_link_test TIMEOUT 180 SOURCES tests/frame/mirror_link_test.cpp LIBS tqcore)
add_dependencies(frame_mirror_link_test tqlinkracer)
