# The QuickLink2 back-end and its calibration window against a stand-in
# library of our own; a second build lacks one export.
foreach(variant standin standin_broken)
    tq_dll(quicklink_${variant} SOURCES tests/quicklink/quicklink_standin.cpp)
    target_include_directories(quicklink_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
endforeach()
target_compile_definitions(quicklink_standin_broken PRIVATE QUICKLINK_STANDIN_LACKS_GET_FRAME)
tq_gtest(quicklink_e2e_test E2E TIMEOUT 300 SOURCES tests/quicklink/quicklink_e2e_test.cpp)
add_dependencies(quicklink_e2e_test quicklink_standin quicklink_standin_broken tquiastandin)
