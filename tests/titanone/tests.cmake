# The Titan One module's x64 test twin with a stand-in device library.
tq_dll(gcdapi SOURCES tests/titanone/gcdapi_standin.cpp)
target_include_directories(gcdapi PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# It plays the main program (the "Tavimo" mutex): never beside a real tq.exe.
tq_gtest(titanone_module_test LOCKS tq_instance titanone_window TIMEOUT 180 SOURCES tests/titanone/module_test.cpp LIBS tqcore)
add_dependencies(titanone_module_test tqt1_x64test gcdapi)
# The loop's pace with the system's timer calls replaced, and the rate the
# system's own calls give.
tq_gtest(titanone_loop_pace_test SOURCES tests/titanone/loop_pace_test.cpp src/shared/loop_pace.cpp)
# The record's writer and the module's reader raced in one process (a private
# section: no lock needed).
tq_gtest(titanone_joymap_race_test SOURCES tests/titanone/joymap_race_test.cpp src/titanone/joy_map_copy.cpp
         LIBS tqcore)

# The deliverable is the 32-bit build (32-bit code cannot run here): check the
# file itself. It must be an i386 GUI program that loads the device library at
# run time, never through its import table.
add_test(NAME titanone_x86_binary COMMAND bash ${CMAKE_SOURCE_DIR}/tests/titanone/check_x86.sh
         ${CMAKE_BINARY_DIR}/../x86/bin/tqt1.exe)
