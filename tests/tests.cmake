# Test programs run under Wine through CTest's cross-compiling emulator
# (scripts/wine-emu.sh); scripts/test.sh prepares the sessions (a display, a
# prefix, a wineserver and a sound server each) they run in.

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock)
    target_link_options(${lib} INTERFACE -static -static-libgcc -static-libstdc++)
endforeach()

# Helpers shared by the end-to-end tests and the probe: starting programs in
# the prefix, finding their windows, reading kernel objects.
add_library(tqtestsupport STATIC tests/support/e2e.cpp tests/support/png.cpp tests/support/target_log.cpp
            tests/support/uia_registration.cpp tests/support/menu_spy.cpp
            tests/support/head_sources.cpp tests/support/group_view.cpp)
tq_common_options(tqtestsupport)
target_include_directories(tqtestsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tqtestsupport PUBLIC ${TQ_SYSTEM_LIBS} ws2_32)

# Tools the tests and the run script use; never shipped.
tq_program(tqprobe WMAIN SOURCES tests/tools/probe.cpp tests/tools/hang_report.cpp LIBS tqtestsupport)
tq_program(tqtarget GUI SOURCES tests/tools/target.cpp)
# The program with the test seam of its main window filled in.
tq_program(tq_hooked GUI SOURCES tests/tools/tq_hooks.cpp tests/tools/memory_report.cpp tests/tools/call_counter.cpp tests/support/trusted_places.cpp
           src/resources/tq.rc
           LIBS tqcore)
target_link_options(tq_hooked PRIVATE -Wl,-u,wWinMain)
tq_stack_reservation(tq_hooked)

# The debugger of the test prefixes: records a crash, then ends the process;
# and the watch that fails a test for it (compiled once, linked into every
# test program, with the scope of a shard's environment, see SHARDS below).
tq_program(tqcrash WMAIN SOURCES tests/tools/crash_recorder.cpp)
add_library(tqcrashwatch OBJECT tests/support/crash_watch.cpp tests/support/shard_scope.cpp)
tq_common_options(tqcrashwatch)
target_link_libraries(tqcrashwatch PRIVATE gtest)

set(TQ_TEST_TOOLS tq tq_hooked tqprobe tqtarget tqcrash)

# Sources that many test programs share, compiled once rather than once for
# each program that names them (they made up a quarter of the build's
# compilations): tq_gtest takes each named in its SOURCES from this object
# library instead.
set(TQ_SHARED_TEST_SOURCES tests/support/trusted_places.cpp tests/frame/settings_files.cpp
    tests/frame/frame_test_files.cpp)
set(TQ_SHARED_TEST_OBJECTS tqtrustedplaces tqsettingsfiles tqframetestfiles)
foreach(source object IN ZIP_LISTS TQ_SHARED_TEST_SOURCES TQ_SHARED_TEST_OBJECTS)
    add_library(${object} OBJECT ${source})
    tq_common_options(${object})
    target_include_directories(${object} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
endforeach()

# tq_gtest(name SOURCES ... [LIBS ...] [LOCKS ...] [TIMEOUT s] [E2E] [APART test...] [SHARDS n])
# TIMEOUT (default 120 s) is about twice what the program takes on two cores
# beside the rest of the run (taskset -c 2,3 with two sessions), rounded up to
# a whole minute: a slow run passes, a hang ends in good time.
# E2E tests start the real program: they hold the "tq_instance" lock, since the
# program runs once per session, and the "display" lock, since the program
# clicks where the pointer rests. Other tests hold "display" when they move the
# pointer or need the foreground. Locks of things a session owns become a
# session of the test's own (see the end of this file).
# APART names tests of the program that skip where the system lacks what they
# need (a fetched package, Windows' own timing): each runs as a CTest test of
# its own, "name.Suite.Test", which the run's summary lists as skipped when it
# skips, where a skip among the program's passes would read as a pass; the
# program's own entry leaves them out.
# SHARDS n splits the program's own entry into n CTest tests, "name.shard0" to
# "name.shard<n-1>", each running every n-th of its tests (GoogleTest's own
# sharding, told through GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, which Wine
# hands on to the program), so that a long program's parts run side by side in
# as many sessions; each holds the program's locks, and TIMEOUT is each part's.
function(tq_gtest name)
    cmake_parse_arguments(T "E2E" "TIMEOUT;SHARDS" "SOURCES;LIBS;LOCKS;APART" ${ARGN})
    # The program's code in the test: the account's folders count as an
    # administrator's (tests/support/trusted_places.cpp says why).
    set(objects)
    if("tqcore" IN_LIST T_LIBS)
        list(APPEND objects tqtrustedplaces)
    endif()
    foreach(source object IN ZIP_LISTS TQ_SHARED_TEST_SOURCES TQ_SHARED_TEST_OBJECTS)
        if(source IN_LIST T_SOURCES)
            list(REMOVE_ITEM T_SOURCES ${source})
            list(APPEND objects ${object})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES objects)
    list(TRANSFORM objects REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>")
    add_executable(${name} ${T_SOURCES} ${objects})
    tq_common_options(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tqtestsupport gmock gtest_main ${TQ_SYSTEM_LIBS})
    # Every test fails when a process it started crashed.
    target_link_libraries(${name} PRIVATE tqcrashwatch)
    add_dependencies(${name} tqcrash)
    set(entries)
    set(filter)
    if(T_APART)
        list(JOIN T_APART ":" apart)
        set(filter --gtest_filter=-${apart})
        foreach(test ${T_APART})
            add_test(NAME ${name}.${test} COMMAND ${name} --gtest_color=no --gtest_filter=${test})
            set_tests_properties(${name}.${test} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] 1 test")
            list(APPEND entries ${name}.${test})
        endforeach()
    endif()
    if(T_SHARDS GREATER 1)
        math(EXPR last "${T_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}.shard${shard} COMMAND ${name} --gtest_color=no ${filter})
            set_tests_properties(${name}.shard${shard} PROPERTIES
                                 ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
            list(APPEND entries ${name}.shard${shard})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${filter})
        list(APPEND entries ${name})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(locks ${T_LOCKS})
    if(T_E2E)
        # A running program clicks where the pointer rests: it uses the display.
        list(APPEND locks tq_instance display)
        list(REMOVE_DUPLICATES locks)
        add_dependencies(${name} ${TQ_TEST_TOOLS})
    endif()
    set_tests_properties(${entries} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(locks)
        set_tests_properties(${entries} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
endfunction()

# The test update signing key: an ECDSA P-256 key pair made on this machine
# when the build is first configured, never kept in the repository. The
# update tests sign their packages with it, and the programs built for them
# trust only it. TQ_TEST_KEY is its PEM file, TQ_TEST_KEY_PUBLIC_HEX its
# public half (X then Y), and TQ_TEST_KEY_HEADERS a folder with
# test_update_key.h, which gives both halves to test programs.
find_program(TQ_OPENSSL openssl REQUIRED)
set(TQ_TEST_KEY ${CMAKE_BINARY_DIR}/test-key/update-key.pem)
if(NOT EXISTS ${TQ_TEST_KEY})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-key)
    execute_process(COMMAND ${TQ_OPENSSL} ecparam -name prime256v1 -genkey -noout -out ${TQ_TEST_KEY}
                    RESULT_VARIABLE key_made)
    if(NOT key_made EQUAL 0)
        message(FATAL_ERROR "openssl could not make the test update key")
    endif()
endif()
# Its DER form (RFC 5915) has the private scalar at byte 7 and the point
# 04 X Y at byte 56 for this curve.
execute_process(COMMAND ${TQ_OPENSSL} ec -in ${TQ_TEST_KEY} -outform DER -out ${CMAKE_BINARY_DIR}/test-key/update-key.der
                RESULT_VARIABLE key_read ERROR_QUIET)
file(READ ${CMAKE_BINARY_DIR}/test-key/update-key.der key_der HEX)
string(LENGTH "${key_der}" key_length)
if(NOT key_read EQUAL 0 OR NOT key_length EQUAL 242 OR NOT key_der MATCHES "^30770201010420")
    message(FATAL_ERROR "openssl gave the test update key in an unknown form")
endif()
string(SUBSTRING "${key_der}" 14 64 key_private)
string(SUBSTRING "${key_der}" 114 128 TQ_TEST_KEY_PUBLIC_HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " key_private "${key_private}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " key_public "${TQ_TEST_KEY_PUBLIC_HEX}")
set(TQ_TEST_KEY_HEADERS ${CMAKE_BINARY_DIR}/test-key/include)
file(CONFIGURE OUTPUT ${TQ_TEST_KEY_HEADERS}/test_update_key.h CONTENT
"// Written by CMake (tests/tests.cmake): the test update signing key of this build.
#define TQ_TEST_UPDATE_PUBLIC_KEY { @key_public@ }
#define TQ_TEST_UPDATE_PRIVATE_KEY { @key_private@ }
" @ONLY)
target_include_directories(tq_hooked PRIVATE ${TQ_TEST_KEY_HEADERS})

# Each folder of tests lists its own test programs (and stand-in DLLs).
foreach(folder support frame pointer trackers tobii irisbond quicklink camera actions mainwindow settingsui voice shared service ble jab titanone resources setup layers
        package)
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${folder}/tests.cmake)
        include(tests/${folder}/tests.cmake)
    endif()
endforeach()

# The program's own libraries hold no call of a pure virtual function (a
# Linux-side check of the built code, run without Wine).
add_test(NAME build_no_pure_virtual_calls
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/no_pure_virtual_calls.sh ${CMAKE_OBJDUMP}
        $<TARGET_FILE:tqcore> $<TARGET_FILE:tqblecore> $<TARGET_FILE:tqjabcore> $<TARGET_FILE:tqsvccore>)

# Sessions. The locks below guard what each session (scripts/common.sh) has of
# its own: its display (the pointer, the foreground, windows on the screen),
# its wineserver (the program's single-instance mutex, named mappings such as
# "FT_SharedMem", processes looked up by name), its prefix (%APPDATA% and
# %ProgramData% with the settings mirror, the registry with registered
# stand-ins, the service manager) and its sound server. A test holding any of
# them takes one of the numbered sessions whole, so such tests run one at a
# time within a session and side by side across sessions. Every other lock
# guards a thing of the host (a fixed UDP or TCP port) and stays a lock across
# all sessions. Tests without such locks share the session "shared".
set(TQ_SESSION_LOCKS display tq_instance ft_sharedmem tqsvc sapi_registration tobii titanone_window jab_standin
    wmi_locator vosk_models edge_standin irisbond file_holder sound)
get_property(tq_all_tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
foreach(test ${tq_all_tests})
    # scripts/wine-emu.sh ends a test that hangs before CTest would, and says
    # what it waited on.
    get_test_property(${test} TIMEOUT test_timeout)
    if(test_timeout)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TQ_TEST_TIMEOUT=${test_timeout}")
    endif()
    get_test_property(${test} RESOURCE_LOCK locks)
    if(NOT locks)
        continue()
    endif()
    set(host_locks)
    set(own_session OFF)
    foreach(lock ${locks})
        if(lock IN_LIST TQ_SESSION_LOCKS)
            set(own_session ON)
        else()
            list(APPEND host_locks ${lock})
        endif()
    endforeach()
    if(own_session)
        # Started first (CTest starts the costliest first while it knows no
        # times of its own): the long end-to-end tests set the pace.
        get_test_property(${test} TIMEOUT timeout)
        if(NOT timeout)
            set(timeout 600)
        endif()
        set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS session:1 RESOURCE_LOCK "${host_locks}"
                             COST ${timeout})
    endif()
endforeach()
