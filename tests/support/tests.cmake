# The test support itself: what starting a Linux program does to the test
# process, and xdotool's runs ending before the next step (it moves the
# pointer: a display of its own).
tq_gtest(support_unix_program_test LOCKS display SOURCES tests/support/unix_program_test.cpp)
