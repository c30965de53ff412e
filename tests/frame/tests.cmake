tq_gtest(frame_startup_decisions_test SOURCES tests/frame/startup_decisions_test.cpp LIBS tqcore)
tq_gtest(frame_startup_e2e_test E2E LOCKS display SOURCES tests/frame/startup_e2e_test.cpp)
