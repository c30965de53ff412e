# The camera back-end against a stand-in loader module that imports a
# stand-in camera library, both put in the Camera SDK's lib folder.
tq_dll(camera_library_standin SOURCES tests/camera/camera_library_standin.cpp)
# The loader imports the library by the SDK's own file name.
set_target_properties(camera_library_standin PROPERTIES OUTPUT_NAME CameraLibrary2015x64S)
tq_dll(camera_loader_standin SOURCES tests/camera/camera_loader_standin.cpp LIBS camera_library_standin)
target_include_directories(camera_loader_standin PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
# The Input page case opens the face-app port beside the camera.
tq_gtest(camera_e2e_test E2E LOCKS face_udp TIMEOUT 400 SOURCES tests/camera/camera_e2e_test.cpp)
add_dependencies(camera_e2e_test camera_loader_standin camera_library_standin tquiastandin tqplanted_code)
