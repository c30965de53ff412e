# The test support itself: what starting a Linux program does to the test
# process, and xdotool's runs ending before the next step (it moves the
# pointer: a display of its own).
tq_gtest(support_unix_program_test LOCKS display SOURCES tests/support/unix_program_test.cpp)
# The crash watch itself: a test whose program crashes fails, naming the
# process, the exception, the address and the module; one ended on purpose
# does not.
tq_program(tqfault WMAIN SOURCES tests/support/crash_standin.cpp)
tq_gtest(support_crash_watch_test SOURCES tests/support/crash_watch_test.cpp)
add_dependencies(support_crash_watch_test tqfault)
