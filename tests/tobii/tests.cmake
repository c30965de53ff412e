# The Tobii back-end against a stand-in stream engine of our own (one build per
# library version whose call forms differ) and stand-in Tobii programs that log
# their arguments. Tests that create the Tobii folders and keys in the prefix
# hold "tobii"; a Tobii engine in the prefix would draw every running tq.exe to
# it, so they also hold "tq_instance"; the Tobii profile keys are shared with the
# service tests ("tqsvc").
foreach(major 2 3 4)
    tq_dll(tobii_standin_v${major} SOURCES tests/tobii/tobii_standin.cpp tests/tobii/standin_v${major}.rc)
    target_include_directories(tobii_standin_v${major} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(tobii_standin_v${major} PRIVATE TOBII_STANDIN_MAJOR=${major})
endforeach()
tq_program(tqtobiiapp GUI SOURCES tests/tobii/tobii_app_standin.cpp)

tq_gtest(tobii_logic_test LOCKS tobii display SOURCES tests/tobii/tobii_logic_test.cpp LIBS tqcore)
tq_gtest(tobii_calibration_test LOCKS tobii tq_instance tqsvc SOURCES tests/tobii/tobii_calibration_test.cpp LIBS tqcore)
add_dependencies(tobii_calibration_test tqtobiiapp)
tq_gtest(tobii_e2e_test E2E LOCKS display tobii tqsvc TIMEOUT 240 SOURCES tests/tobii/tobii_e2e_test.cpp)
add_dependencies(tobii_e2e_test tqtobiiapp tquiastandin tobii_standin_v2 tobii_standin_v3 tobii_standin_v4)
tq_gtest(tobii_library_test LOCKS tobii tq_instance SOURCES tests/tobii/tobii_library_test.cpp LIBS tqcore)
add_dependencies(tobii_library_test tqtobiiapp tobii_standin_v4)
