tq_gtest(pointer_handover_test SOURCES tests/pointer/sample_to_pointer_test.cpp LIBS tqcore)
