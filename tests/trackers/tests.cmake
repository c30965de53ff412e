tq_gtest(trackers_face_packets_test SOURCES tests/trackers/face_packets_test.cpp LIBS tqcore)
tq_gtest(trackers_face_fuzz_test SOURCES tests/trackers/face_fuzz_test.cpp LIBS tqcore TIMEOUT 300)
