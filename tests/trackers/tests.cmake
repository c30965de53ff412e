tq_gtest(trackers_connect_loop_test SOURCES tests/trackers/connect_loop_test.cpp LIBS tqcore)
