# The switch module's byte rules and its runtime id rule.
tq_gtest(ble_protocol_test SOURCES tests/ble/protocol_test.cpp LIBS tqblecore)

# The module under stand-in runtime classes registered in the test prefix.
tq_dll(tqblestandin SOURCES tests/ble/winrt_standin.cpp)
target_include_directories(tqblestandin PRIVATE ${CMAKE_SOURCE_DIR}/tests/ble)
# One program, not shards: each test registers the stand-in's classes in the
# prefix's HKLM and removes them at its end, and shards side by side in the
# shared session would remove each other's registration mid-scan.
tq_gtest(ble_module_test TIMEOUT 300 SOURCES tests/ble/module_test.cpp LIBS tqblecore)
target_include_directories(ble_module_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/ble)
add_dependencies(ble_module_test tqble tqblestandin)
