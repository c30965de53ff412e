# A stand-in for the Java Access Bridge module that logs its argument and
# writes one shared block; never shipped.
tq_program(tqjab_standin WMAIN SOURCES tests/jab/tqjab_standin.cpp)

# Stand-in Java Access Bridges (never shipped): each in the bin folder of a
# Java home of its own, as the module looks for them. The second lacks one of
# the seven functions.
foreach(variant full lacking)
    set(target jabbridge_${variant})
    tq_dll(${target} SOURCES tests/jab/access_bridge_standin.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set(home jabhome)
    if(variant STREQUAL lacking)
        target_compile_definitions(${target} PRIVATE JAB_STANDIN_LACKING)
        set(home jabhome_lacking)
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME windowsaccessbridge-64
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${home}/bin
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/jablib/${variant})
endforeach()

# The description rules, bridge search and relaunch rules in this process.
# Every test driving the stand-in bridge takes its script's lock.
tq_gtest(jab_bridge_test LOCKS jab_standin SOURCES tests/jab/bridge_test.cpp LIBS tqjabcore)
add_dependencies(jab_bridge_test jabbridge_full jabbridge_lacking)

# The module itself, started unelevated. It plays the main program (the
# "Tavimo" mutex, "Tavimo JAB Map") and moves the pointer.
tq_gtest(jab_module_test LOCKS tq_instance display jab_standin TIMEOUT 240
         APART JabModuleTest.SamplesAboutEveryMillisecond
         SOURCES tests/jab/module_test.cpp tests/jab/restricted_start.cpp LIBS tqjabcore)
add_dependencies(jab_module_test tqjab tqjab_standin jabbridge_full jabbridge_lacking)

# The 32-bit build (32-bit code cannot run here): check the file itself.
add_test(NAME jab_x86_binary COMMAND bash ${CMAKE_SOURCE_DIR}/tests/jab/check_x86.sh
         ${CMAKE_BINARY_DIR}/../x86/bin/tqjab.exe)

# End to end: the program (unelevated, JAVA_HOME at the stand-in bridge's home)
# starts the real module on a Java frame and the dwell clicks its button.
tq_gtest(jab_e2e_test E2E LOCKS jab_standin TIMEOUT 240 SOURCES tests/jab/e2e_test.cpp tests/jab/restricted_start.cpp
         LIBS tqjabcore)
add_dependencies(jab_e2e_test tqjab jabbridge_full tquiastandin)
