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
# A test that hangs is ended before CTest's time-out, saying what ran: here a
# program that waits for ever, under a time-out of 20 s (ended after 5 s).
add_test(NAME support_hang_report COMMAND tqfault wait)
set_tests_properties(support_hang_report PROPERTIES TIMEOUT 20 PASS_REGULAR_EXPRESSION
    "has not ended after 5 s \\(its time-out is 20 s\\).*processes alive:.*tqfault.exe pid [0-9]+.*thread [0-9]+ at [^\n]*\n.*top-level windows:.*last lines of its output:.*waiting until ended.*the test was ended: it hung")
# A C++ exception that nothing catches fails the test too, though the runtime
# ends the program through abort() and no debugger sees it.
add_test(NAME support_abort_report COMMAND tqfault throw)
set_tests_properties(support_abort_report PROPERTIES TIMEOUT 60 PASS_REGULAR_EXPRESSION
    "a process of this test ended through std::terminate or abort\\(\\):.*terminate called after throwing an instance of 'std::runtime_error'.*what\\(\\): +unhandled on request")
