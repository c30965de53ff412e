# The bar's rules as functions and its buttons drawn (with the program's
# glyph bitmaps); the session-end test writes the machine-wide mirror, so it
# takes the program's lock.
tq_gtest(mainwindow_bar_test LOCKS tq_instance SOURCES tests/mainwindow/bar_test.cpp src/resources/tq.rc LIBS tqcore)
tq_gtest(mainwindow_e2e_test E2E LOCKS display TIMEOUT 300
    SOURCES tests/mainwindow/main_window_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(mainwindow_e2e_test tquiastandin tqecapp)
# Sets the foreground: the display is its.
tq_gtest(mainwindow_foreground_test LOCKS display SOURCES tests/mainwindow/foreground_test.cpp LIBS tqcore)
# Auto-hide, slides, moves and fades: the rules as tables, the slides and
# fades on a window of the test (it moves the pointer).
tq_gtest(mainwindow_auto_hide_test LOCKS display SOURCES tests/mainwindow/auto_hide_test.cpp LIBS tqcore)
# The pause indicator, raw input records (mapped keys on the vJoy stand-in),
# popups beside the bar and the placement rules.
tq_gtest(mainwindow_pause_input_test LOCKS display SOURCES tests/mainwindow/pause_input_test.cpp src/resources/tq.rc
         LIBS tqcore)
add_dependencies(mainwindow_pause_input_test vJoyInterface)
# Auto-hide, transparency, the physical-input pause, the handle count over
# physical clicks and the lock parking, on the real program.
tq_gtest(mainwindow_auto_hide_e2e_test E2E LOCKS display SHARDS 2 TIMEOUT 180
    SOURCES tests/mainwindow/auto_hide_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(mainwindow_auto_hide_e2e_test tquiastandin tqecapp)
# Always-on-top style pairs and the calibration watch on windows of the test
# (a calibration window is put in the foreground).
tq_gtest(mainwindow_top_and_calibration_test LOCKS display SOURCES tests/mainwindow/top_and_calibration_test.cpp
         LIBS tqcore)
# The drag key pressed on the X keyboard, on the real program.
tq_gtest(mainwindow_drag_key_e2e_test E2E LOCKS display TIMEOUT 200 SOURCES tests/mainwindow/drag_key_e2e_test.cpp)
add_dependencies(mainwindow_drag_key_e2e_test tquiastandin)
# The pause indicator of the real program while a FreeTrack publisher tracks
# (its shared memory is one per session).
tq_gtest(mainwindow_pause_indicator_e2e_test E2E LOCKS display ft_sharedmem TIMEOUT 120
    SOURCES tests/mainwindow/pause_indicator_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(mainwindow_pause_indicator_e2e_test tquiastandin tqftpub)
# Commands, hot keys, the menus on the menu resource, the separate windows'
# placement and gaze rules, the magnifier and keyboard rules. A hundred
# separate windows go up on the screen: the display is its.
tq_gtest(mainwindow_commands_menu_test LOCKS display SOURCES tests/mainwindow/commands_menu_test.cpp src/resources/tq.rc
         LIBS tqcore)
# Stands in for Magnify.exe, osk.exe, TabTip.exe and GazeSelection.exe.
tq_program(tqaccesstool GUI SOURCES tests/mainwindow/access_tool_standin.cpp)
# The burst of move and magnifier commands runs while a FreeTrack publisher
# moves the pointer (its shared memory is one per session).
tq_gtest(mainwindow_commands_e2e_test E2E LOCKS display ft_sharedmem SHARDS 3 TIMEOUT 300
    SOURCES tests/mainwindow/commands_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(mainwindow_commands_e2e_test tqaccesstool tqtarget tquiastandin)
# A program whose icon has a mask and no alpha (for the bar's icon tests).
tq_program(tqmaskicon GUI SOURCES tests/mainwindow/mask_icon_program.cpp tests/mainwindow/mask_icon_program.rc)
add_dependencies(mainwindow_bar_test tqmaskicon)
