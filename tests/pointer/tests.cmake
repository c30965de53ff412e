# The UI Automation stand-in: an in-process server registered in the test
# prefix under CLSID_CUIAutomation by the tests that need it. Never shipped.
tq_dll(tquiastandin SOURCES tests/uiastandin/uia_standin.cpp)
list(APPEND TQ_TEST_TOOLS tquiastandin)
set(TQ_TEST_TOOLS ${TQ_TEST_TOOLS})

tq_gtest(pointer_dwell_test SOURCES tests/pointer/dwell_test.cpp tests/pointer/dwell_hover_test.cpp LIBS tqcore)
tq_gtest(pointer_watcher_latch_test SOURCES tests/pointer/watcher_latch_test.cpp LIBS tqcore)
tq_gtest(pointer_uia_standin_test LOCKS display tq_instance
         SOURCES tests/pointer/uia_standin_test.cpp LIBS tqcore)
add_dependencies(pointer_uia_standin_test tquiastandin)
tq_gtest(pointer_watcher_e2e_test E2E LOCKS display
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
tq_gtest(pointer_auto_scroll_test SOURCES tests/pointer/auto_scroll_test.cpp LIBS tqcore)
tq_gtest(pointer_auto_scroll_e2e_test E2E LOCKS display SOURCES tests/pointer/auto_scroll_e2e_test.cpp)
add_dependencies(pointer_auto_scroll_e2e_test tquiastandin)
tq_gtest(pointer_click_sound_test SOURCES tests/pointer/click_sound_test.cpp LIBS tqcore)
tq_gtest(pointer_cursors_test SOURCES tests/pointer/cursors_test.cpp LIBS tqcore)
add_dependencies(pointer_cursors_test tq_hooked)
tq_gtest(pointer_cursor_files_test SOURCES tests/pointer/cursor_files_test.cpp LIBS tqcore)
