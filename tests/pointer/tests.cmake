# The UI Automation stand-in: an in-process server registered in the test
# prefix under CLSID_CUIAutomation by the tests that need it. Never shipped.
tq_dll(tquiastandin SOURCES tests/uiastandin/uia_standin.cpp)
list(APPEND TQ_TEST_TOOLS tquiastandin)
set(TQ_TEST_TOOLS ${TQ_TEST_TOOLS})

tq_gtest(pointer_dwell_test SOURCES tests/pointer/dwell_test.cpp tests/pointer/dwell_hover_test.cpp LIBS tqcore)
# The loop's end lets a drag's button go with a real button event.
tq_gtest(pointer_watcher_latch_test LOCKS display SOURCES tests/pointer/watcher_latch_test.cpp LIBS tqcore)
tq_gtest(pointer_uia_standin_test LOCKS display tq_instance
         SOURCES tests/pointer/uia_standin_test.cpp LIBS tqcore)
add_dependencies(pointer_uia_standin_test tquiastandin)
# The wait for the logon screen's tiles against the UI Automation stand-in.
tq_gtest(pointer_logon_screen_test LOCKS tq_instance SOURCES tests/pointer/logon_screen_test.cpp LIBS tqcore)
add_dependencies(pointer_logon_screen_test tquiastandin)
# Seven runs of the program of 15 to 25 s each (more on a loaded machine),
# in two shards of about a minute each on a loaded machine.
tq_gtest(pointer_watcher_e2e_test E2E LOCKS display SHARDS 2 TIMEOUT 180
         SOURCES tests/pointer/watcher_e2e_test.cpp)
add_dependencies(pointer_watcher_e2e_test tquiastandin)
tq_gtest(pointer_handover_test SOURCES tests/pointer/sample_to_pointer_test.cpp LIBS tqcore)
tq_gtest(pointer_injection_test LOCKS display SOURCES tests/pointer/injection_test.cpp LIBS tqcore)
add_dependencies(pointer_injection_test tqtarget)
tq_gtest(pointer_target_rules_test SOURCES tests/pointer/target_rules_test.cpp LIBS tqcore)
tq_gtest(pointer_click_action_test SOURCES tests/pointer/click_action_test.cpp LIBS tqcore)
# Its stand-in window thread keeps the window system busy: not beside the
# tests that time the pointer.
tq_gtest(pointer_click_deadlock_test LOCKS display SOURCES tests/pointer/click_deadlock_test.cpp LIBS tqcore)
# Shows the target application as a Java program: the display is its.
tq_gtest(pointer_element_jab_test LOCKS display SOURCES tests/pointer/element_jab_test.cpp LIBS tqcore)
add_dependencies(pointer_element_jab_test tqjab_standin tqtarget)
tq_gtest(pointer_click_e2e_test E2E LOCKS display SOURCES tests/pointer/click_e2e_test.cpp)
add_dependencies(pointer_click_e2e_test tquiastandin)
# The FreeTrack publisher's shared memory is one per session.
tq_gtest(pointer_click_tracker_e2e_test E2E LOCKS display ft_sharedmem
         SOURCES tests/pointer/click_tracker_e2e_test.cpp)
add_dependencies(pointer_click_tracker_e2e_test tquiastandin tqftpub)
tq_gtest(pointer_read_aloud_test SOURCES tests/pointer/read_aloud_test.cpp LIBS tqcore)
tq_gtest(pointer_gaze_lens_test SOURCES tests/pointer/gaze_lens_test.cpp LIBS tqcore)
tq_gtest(pointer_gaze_press_e2e_test E2E LOCKS display SOURCES tests/pointer/gaze_press_e2e_test.cpp)
add_dependencies(pointer_gaze_press_e2e_test tquiastandin)
tq_gtest(pointer_handover_steps_test SOURCES tests/pointer/handover_steps_test.cpp LIBS tqcore)

# Through the FreeTrack publisher: the Pause button under the gaze while
# stopped, a press-on-gaze key let go when the tracker is lost, and the
# click-type popup chosen from by resting the gaze (the test build reads its
# commands).
tq_gtest(pointer_tracker_gaze_e2e_test E2E LOCKS display ft_sharedmem SHARDS 2 TIMEOUT 180
         SOURCES tests/pointer/tracker_gaze_e2e_test.cpp)
add_dependencies(pointer_tracker_gaze_e2e_test tquiastandin tqftpub tq_hooked tqtarget)

tq_gtest(pointer_controller_input_test LOCKS tq_instance SOURCES tests/pointer/controller_input_test.cpp LIBS tqcore)
tq_gtest(pointer_gesture_actions_test SOURCES tests/pointer/gesture_actions_test.cpp LIBS tqcore)
tq_gtest(pointer_eye_close_settings_e2e_test E2E TIMEOUT 300
         SOURCES tests/pointer/eye_close_settings_e2e_test.cpp tests/frame/settings_files.cpp)
# The XInput stand-in: built as xinput1_4.dll, put into the prefix's system
# folder by the tests that script pads. Never shipped.
tq_dll(tqxinput_standin SOURCES tests/xinput/xinput_standin.cpp)
target_include_directories(tqxinput_standin PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(tqxinput_standin PROPERTIES OUTPUT_NAME xinput1_4)
tq_gtest(pointer_controller_e2e_test E2E LOCKS display SOURCES tests/pointer/controller_e2e_test.cpp)
add_dependencies(pointer_controller_e2e_test tqxinput_standin tqtarget tquiastandin)
# Wine takes a DLL override from the environment the test starts with: the
# program it starts then loads the stand-in from the system folder.
set_tests_properties(pointer_controller_e2e_test PROPERTIES ENVIRONMENT "WINEDLLOVERRIDES=xinput1_4=n")

tq_gtest(pointer_auto_scroll_test SOURCES tests/pointer/auto_scroll_test.cpp LIBS tqcore)
tq_gtest(pointer_auto_scroll_e2e_test E2E LOCKS display SOURCES tests/pointer/auto_scroll_e2e_test.cpp)
add_dependencies(pointer_auto_scroll_e2e_test tquiastandin)
tq_gtest(pointer_click_sound_test SOURCES tests/pointer/click_sound_test.cpp LIBS tqcore)
# The tests that write the user's cursor scheme (HKCU Control Panel\Cursors)
# hold "cursor_scheme".
tq_gtest(pointer_cursors_test LOCKS cursor_scheme SOURCES tests/pointer/cursors_test.cpp LIBS tqcore)
add_dependencies(pointer_cursors_test tq_hooked)
tq_gtest(pointer_cursor_files_test SOURCES tests/pointer/cursor_files_test.cpp LIBS tqcore)
# The click-type popup's real windows show on the screen and the double-click
# case clicks the target application where the real pointer rests.
tq_gtest(pointer_click_type_popup_test LOCKS display
         SOURCES tests/pointer/click_type_popup_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(pointer_click_type_popup_test tqtarget)
# The gaze trace against stand-ins of the Tobii interaction library (three
# export sets) and of its overlay program, installed where the Tobii keys point.
foreach(exports 7 12 13)
    tq_dll(gazenative_standin_${exports} SOURCES tests/pointer/gaze_native_standin.cpp)
    target_compile_definitions(gazenative_standin_${exports} PRIVATE GAZE_NATIVE_EXPORTS=${exports})
    # The library's names carry no stdcall decoration on 32-bit either.
    target_link_options(gazenative_standin_${exports} PRIVATE -Wl,--kill-at)
endforeach()
tq_program(tqgazeoverlay GUI SOURCES tests/pointer/gaze_overlay_standin.cpp)
tq_gtest(pointer_gaze_trace_test LOCKS tobii tq_instance display SOURCES tests/pointer/gaze_trace_test.cpp LIBS tqcore)
add_dependencies(pointer_gaze_trace_test gazenative_standin_7 gazenative_standin_12 gazenative_standin_13
                 tqgazeoverlay tqtobiiapp)
# The real program with FLIP_POINTER on: the copies in its cursor folder.
tq_gtest(pointer_flip_pointer_e2e_test E2E LOCKS cursor_scheme SOURCES tests/pointer/flip_pointer_e2e_test.cpp)
# The microphone click on the rig's null sink ("sound": one sink per run).
tq_gtest(pointer_microphone_sink_test LOCKS sound SOURCES tests/pointer/microphone_sink_test.cpp LIBS tqcore)
target_link_libraries(pointer_microphone_sink_test PRIVATE winmm)
# The click sound heard on the rig's null sink ("sound": one sink per run).
tq_gtest(pointer_click_sound_sink_test LOCKS sound SOURCES tests/pointer/click_sound_sink_test.cpp LIBS tqcore)
target_link_libraries(pointer_click_sound_sink_test PRIVATE winmm)
# The microphone click in the real program, heard on the rig's null sink.
tq_gtest(pointer_microphone_e2e_test E2E LOCKS display sound TIMEOUT 200
         SOURCES tests/pointer/microphone_e2e_test.cpp)
target_link_libraries(pointer_microphone_e2e_test PRIVATE winmm)
add_dependencies(pointer_microphone_e2e_test tquiastandin)
