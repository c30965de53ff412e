# Controller outputs: settings text, take-over, names (the strings come from
# the program's own resources).
# The Titan One names ask a running module for its console: never beside the
# module test, whose module answers with the consoles it is given.
tq_gtest(actions_virtual_pad_test LOCKS tq_instance SOURCES tests/actions/virtual_pad_test.cpp src/resources/tq.rc
         LIBS tqcore)

# Titan One records read by another process, the way the module reads them.
tq_program(joymap_reader WMAIN SOURCES tests/actions/joymap_reader.cpp src/titanone/joy_map_copy.cpp)
# One "Tavimo Joy Map" per session: never beside the module test or tq.exe.
tq_gtest(actions_joymap_test LOCKS tq_instance SOURCES tests/actions/joymap_test.cpp LIBS tqcore)
add_dependencies(actions_joymap_test joymap_reader)

# Stand-in controller libraries that log what they are given.
foreach(standin vJoyInterface:vjoy vGenInterface:vgen ViGEmClient:vigem)
    string(REPLACE ":" ";" parts ${standin})
    list(GET parts 0 dll)
    list(GET parts 1 source)
    tq_dll(${dll} SOURCES tests/actions/${source}_standin.cpp)
    target_include_directories(${dll} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endforeach()
# The same, each without one required function.
foreach(partial tqvgen_noled:vgen:TQ_VGEN_WITHOUT_LED tqvgen_noplugged:vgen:TQ_VGEN_WITHOUT_PLUGGED
                tqvjoy_nobuttons:vjoy:TQ_VJOY_WITHOUT_BUTTONS tqvigem_noupdate:vigem:TQ_VIGEM_WITHOUT_UPDATE)
    string(REPLACE ":" ";" parts ${partial})
    list(GET parts 0 dll)
    list(GET parts 1 source)
    list(GET parts 2 definition)
    tq_dll(${dll} SOURCES tests/actions/${source}_standin.cpp)
    target_include_directories(${dll} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${dll} PRIVATE ${definition})
endforeach()
tq_gtest(actions_backends_test LOCKS tq_instance SOURCES tests/actions/backends_test.cpp LIBS tqcore)
add_dependencies(actions_backends_test vJoyInterface vGenInterface ViGEmClient tqvgen_noled tqvgen_noplugged
                 tqvjoy_nobuttons tqvigem_noupdate)

# Display texts, the catalogue, the executor and the action timers.
tq_gtest(actions_shortcut_names_test SOURCES tests/actions/shortcut_names_test.cpp tests/frame/frame_test_files.cpp
         src/resources/tq.rc LIBS tqcore)
tq_gtest(actions_catalogue_test SOURCES tests/actions/catalogue_test.cpp src/resources/tq.rc LIBS tqcore)
tq_program(tqargslogger GUI SOURCES tests/actions/args_logger.cpp)
# Keystrokes, typed text, held and repeating keys as the target window
# receives them, and the program starts.
# It registers the SAPI stand-in for the spoken text.
tq_gtest(actions_executor_test LOCKS display sapi_registration SOURCES tests/actions/executor_test.cpp
         tests/frame/desktop_shell_standin.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(actions_executor_test tqtarget tqargslogger tqsapistandin)
# The stress part keeps the wineserver busy for a moment: never beside the
# tests that time the pointer or the keys.
tq_gtest(actions_action_timer_test LOCKS display SOURCES tests/actions/action_timer_test.cpp LIBS tqcore)
# Its repeating button sends keys (F24): it takes the display.
tq_gtest(actions_executor_system_test LOCKS display SOURCES tests/actions/executor_system_test.cpp LIBS tqcore)

# The Bluetooth switch client's words and texts and section SWITCHBOT.
tq_gtest(actions_switch_client_test LOCKS wmi_locator SOURCES tests/actions/switch_client_test.cpp LIBS tqcore)
# A Bluetooth switch on the bar of the running program, with a logging module
# in place of tqble.dll and a WMI locator stand-in.
tq_dll(tqwmistandin SOURCES tests/actions/wmi_standin.cpp LIBS ole32 oleaut32)
tq_dll(tqble_logger SOURCES tests/actions/ble_logger.cpp)
tq_gtest(actions_switch_e2e_test E2E LOCKS wmi_locator TIMEOUT 300 SOURCES tests/actions/switch_e2e_test.cpp)
add_dependencies(actions_switch_e2e_test tqwmistandin tqble_logger tquiastandin tq_hooked)
# A shortcut button's menu open while another thread performs a program
# command, in the test build of the program.
tq_gtest(actions_command_source_e2e_test E2E SOURCES tests/actions/command_source_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(actions_command_source_e2e_test tquiastandin)
# The UI thread's uses of the input-injection lock around the Magnifier.
tq_gtest(actions_magnifier_lock_test SOURCES tests/actions/magnifier_lock_test.cpp LIBS tqcore)
