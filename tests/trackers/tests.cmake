tq_gtest(trackers_face_packets_test SOURCES tests/trackers/face_packets_test.cpp LIBS tqcore)
tq_gtest(trackers_face_fuzz_test SOURCES tests/trackers/face_fuzz_test.cpp LIBS tqcore TIMEOUT 300)
# Moves the real pointer and listens on loopback UDP ports of its own.
tq_gtest(trackers_face_receiver_test SOURCES tests/trackers/face_receiver_test.cpp LIBS tqcore LOCKS display face_udp
         TIMEOUT 180)
