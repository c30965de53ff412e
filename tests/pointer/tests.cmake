tq_gtest(pointer_handover_test SOURCES tests/pointer/sample_to_pointer_test.cpp LIBS tqcore)
tq_gtest(pointer_injection_test LOCKS display SOURCES tests/pointer/injection_test.cpp LIBS tqcore)
add_dependencies(pointer_injection_test tqtarget)
