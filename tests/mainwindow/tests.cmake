# The bar's rules as functions; the session-end test writes the machine-wide
# mirror, so it takes the program's lock.
tq_gtest(mainwindow_bar_test LOCKS tq_instance SOURCES tests/mainwindow/bar_test.cpp LIBS tqcore)
tq_gtest(mainwindow_e2e_test E2E LOCKS display TIMEOUT 300
    SOURCES tests/mainwindow/main_window_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(mainwindow_e2e_test tquiastandin tqecapp)
# Sets the foreground: the display is its.
tq_gtest(mainwindow_foreground_test LOCKS display SOURCES tests/mainwindow/foreground_test.cpp LIBS tqcore)
