# The Irisbond back-end against a stand-in library of our own; a second build
# lacks one export. The end-to-end tests create the Irisbond folders in the
# prefix, which draws every running tq.exe to the stand-in: "irisbond".
tq_dll(irisbond_standin SOURCES tests/irisbond/irisbond_standin.cpp)
target_include_directories(irisbond_standin PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
tq_dll(irisbond_standin_broken SOURCES tests/irisbond/irisbond_standin.cpp)
target_include_directories(irisbond_standin_broken PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(irisbond_standin_broken PRIVATE IRISBOND_STANDIN_LACKS_TRACKER_IS_PRESENT)
tq_gtest(irisbond_e2e_test E2E LOCKS irisbond TIMEOUT 300 SOURCES tests/irisbond/irisbond_e2e_test.cpp)
add_dependencies(irisbond_e2e_test irisbond_standin irisbond_standin_broken tquiastandin)
