# The release zip installed as the README says, into a Wine prefix of its own
# (tests/package/install_test.sh); the check program runs in that prefix, not
# in a test session. It reads the x86 build beside this one.
add_executable(package_install_check tests/package/install_check.cpp)
tq_common_options(package_install_check)
target_include_directories(package_install_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(package_install_check PRIVATE tqcore tqjabcore tqtestsupport gmock gtest_main ${TQ_SYSTEM_LIBS})
add_dependencies(package_install_check tq tqble tqjab tqsvc tqprobe)
add_test(NAME package_install_test
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR}/..)
# Making its prefix takes a while: started among the first.
set_tests_properties(package_install_test PROPERTIES TIMEOUT 600 COST 600)
