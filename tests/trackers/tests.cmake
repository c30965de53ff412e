tq_gtest(trackers_face_packets_test SOURCES tests/trackers/face_packets_test.cpp LIBS tqcore)
tq_gtest(trackers_face_fuzz_test SOURCES tests/trackers/face_fuzz_test.cpp LIBS tqcore TIMEOUT 300)
# Moves the real pointer and listens on loopback UDP ports of its own. The
# port it learns is written into the machine-wide mirror as well, which the
# settings tests and every running program also write: it takes their lock.
tq_gtest(trackers_face_receiver_test SOURCES tests/trackers/face_receiver_test.cpp LIBS tqcore
         LOCKS display face_udp tq_instance TIMEOUT 180)
add_dependencies(trackers_face_receiver_test facetracker_standin)
# The lost sequence switches Windows eye control off in the registry, which the
# eye-control tests switch on and watch: one at a time.
# The bar's caption takes "(Paused)" from the program's string table, which it carries.
tq_gtest(trackers_connect_loop_test LOCKS display SOURCES tests/trackers/connect_loop_test.cpp src/resources/tq.rc LIBS tqcore)
# A stand-in head tracker publishing "FT_SharedMem".
tq_program(tqftpub WMAIN SOURCES tests/trackers/ft_publisher.cpp)
# Both tests publish "FT_SharedMem": one at a time.
tq_gtest(trackers_freetrack_e2e_test E2E LOCKS display ft_sharedmem SOURCES tests/trackers/freetrack_e2e_test.cpp)
add_dependencies(trackers_freetrack_e2e_test tqftpub tquiastandin)
tq_gtest(trackers_freetrack_test LOCKS ft_sharedmem SOURCES tests/trackers/freetrack_test.cpp LIBS tqcore)
# The running program steered over loopback UDP.
tq_gtest(trackers_face_e2e_test E2E LOCKS display face_udp TIMEOUT 240 SOURCES tests/trackers/face_e2e_test.cpp)
target_link_libraries(trackers_face_e2e_test PRIVATE ws2_32)
add_dependencies(trackers_face_e2e_test tquiastandin facetracker_standin tq_hooked)
# The running program with its default settings, with UI Automation and
# without, steered by a FreeTrack source and by a face app, and paused by a
# hand on the mouse (xdotool); it publishes "FT_SharedMem" and streams to the
# face port.
tq_gtest(trackers_head_follow_e2e_test E2E LOCKS display ft_sharedmem face_udp SHARDS 3 TIMEOUT 120
         SOURCES tests/trackers/head_follow_e2e_test.cpp)
target_link_libraries(trackers_head_follow_e2e_test PRIVATE ws2_32)
add_dependencies(trackers_head_follow_e2e_test tquiastandin tqtarget)

# oscpack's receive loop, compiled again with a fake tick count, across the
# 32-bit wrap. The loop's own object comes first, so the library's copy of it
# is never linked.
tq_gtest(trackers_oscpack_clock_test
         SOURCES tests/trackers/oscpack_clock_test.cpp tests/trackers/oscpack_fake_clock.cpp LIBS oscpack)

tq_gtest(trackers_backend_rules_test SOURCES tests/trackers/backend_rules_test.cpp LIBS tqcore)
# "eyegaze:calibrate:" with a fake running instance and with a FreeTrack head.
tq_gtest(trackers_calibrate_launch_e2e_test E2E LOCKS ft_sharedmem TIMEOUT 240
         SOURCES tests/trackers/calibrate_launch_e2e_test.cpp)
add_dependencies(trackers_calibrate_launch_e2e_test tqftpub tquiastandin)
# The back-ends in process with their stand-ins beside a copy of the test; the
# QuickLink2 calibration saves into the settings folders ("tq_instance") and
# covers the screen with its topmost window ("display").
tq_gtest(trackers_backend_unload_test LOCKS tq_instance display SHARDS 2 TIMEOUT 120
         SOURCES tests/trackers/backend_unload_test.cpp tests/frame/frame_test_files.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(trackers_backend_unload_test irisbond_standin quicklink_standin camera_loader_standin
                 camera_library_standin frame_file_holder)

# The facetracker launcher with a stand-in facetracker.exe; it fills and
# empties the webcam consent store of the test prefix.
tq_program(facetracker_standin WMAIN SOURCES tests/trackers/facetracker_standin.cpp)
tq_gtest(trackers_facetracker_test LOCKS webcam_consent SOURCES tests/trackers/facetracker_test.cpp LIBS tqcore)
add_dependencies(trackers_facetracker_test facetracker_standin)
# An open mouth over UDP types its keys in the target application.
tq_gtest(trackers_mouth_e2e_test E2E LOCKS display face_udp SOURCES tests/trackers/mouth_e2e_test.cpp)
target_link_libraries(trackers_mouth_e2e_test PRIVATE ws2_32)
add_dependencies(trackers_mouth_e2e_test tquiastandin)
tq_gtest(trackers_tracking_status_test SOURCES tests/trackers/tracking_status_test.cpp LIBS tqcore)
tq_gtest(trackers_facial_expression_test SOURCES tests/trackers/facial_expression_test.cpp tests/frame/settings_files.cpp
         LIBS tqcore)
