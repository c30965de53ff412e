# Shared code of the program and the service: the monitor record, the device
# table, the request file and the device-state requests. The request tests
# use the real request file and hold the "tqsvc" lock.
tq_gtest(shared_records_test SOURCES tests/shared/records_test.cpp LIBS tqcore)
tq_gtest(shared_device_request_test LOCKS tqsvc
    SOURCES tests/shared/device_request_test.cpp
    LIBS tqcore)
tq_gtest(shared_eye_control_link_test LOCKS tqsvc display
    SOURCES tests/shared/eye_control_link_test.cpp
    LIBS tqcore)

# Stand-in for the Windows eye control app, under the app's file name.
tq_program(tqecapp GUI SOURCES tests/shared/ecapp_standin.cpp)
set_target_properties(tqecapp PROPERTIES OUTPUT_NAME "Microsoft.ECApp")
add_dependencies(shared_eye_control_link_test tqecapp)
