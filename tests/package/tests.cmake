# The installer and the update package, installed, upgraded, updated through
# the program's own update check and uninstalled in a Wine prefix of their own
# (tests/package/install_test.sh); the check program runs in that prefix, not
# in a test session.
#
# Two releases of the program, A and B, to go from one to the other: each is
# tq.exe built with the options a release sets (cmake/release.cmake), here a
# test version, the test signing key (tests/tests.cmake) and the update
# manifest's address on the local test server, together with the other
# programs of this build. Their installers, update packages and manifests
# come from scripts/package.py, as a release's do, with two test options: each
# release marks every other program with its name (so that an upgrade shows
# each file replaced), and its installer waits 10 s rather than 30 s for a
# program to end (so that a program that never ends is seen in good time),
# and it takes folders owned by the user who runs it (Wine shows every file
# so);
# scripts/test.sh builds the target package_test_releases once both
# architectures are built.
set(TQ_TEST_VERSION_A 1.0.0.1)
set(TQ_TEST_VERSION_B 1.0.0.2)
set(TQ_TEST_MANIFEST http://127.0.0.1/update/manifest)
set(TQ_TEST_RELEASES ${CMAKE_BINARY_DIR}/package-test)
find_program(TQ_MAKENSIS makensis REQUIRED)

set(release_targets)
foreach(release A B)
    set(name tq_release_${release})
    string(TOLOWER ${name} name)
    tq_program_variant(${name} VERSION ${TQ_TEST_VERSION_${release}} KEY ${TQ_TEST_KEY_PUBLIC_HEX}
                       MANIFEST ${TQ_TEST_MANIFEST})
    set(out ${TQ_TEST_RELEASES}/${release})
    set(version ${TQ_TEST_VERSION_${release}})
    add_custom_command(
        OUTPUT ${out}/Tavimo_${version}.exe ${out}/Tavimo-${version}-update.zip ${out}/update/manifest_en
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/package.py ${CMAKE_BINARY_DIR}/.. ${out}
                --tq $<TARGET_FILE:${name}> --key ${TQ_TEST_KEY} --manifest-address ${TQ_TEST_MANIFEST}
                --mark "release ${release}" --end-wait 10000 --trust-own-user
        DEPENDS ${name} tqsvc tqble tqjab tqsetup
                ${CMAKE_BINARY_DIR}/../x86/bin/tqjab.exe ${CMAKE_BINARY_DIR}/../x86/bin/tqt1.exe
                ${CMAKE_SOURCE_DIR}/scripts/package.py ${CMAKE_SOURCE_DIR}/installer/tavimo.nsi
                ${CMAKE_SOURCE_DIR}/src/resources/tq.ico
        COMMENT "Packing the test release ${version}" VERBATIM)
    list(APPEND release_targets ${out}/Tavimo_${version}.exe)
endforeach()
# Not part of the default build: it needs the x86 build, which is made after
# this one (scripts/test.sh builds it explicitly).
add_custom_target(package_test_releases DEPENDS ${release_targets})

add_executable(package_install_check tests/package/install_check.cpp)
tq_common_options(package_install_check)
target_include_directories(package_install_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(package_install_check PRIVATE tqcore tqjabcore tqtestsupport gmock gtest_main ${TQ_SYSTEM_LIBS} version propsys)
target_compile_definitions(package_install_check PRIVATE
    TQ_TEST_VERSION_A=L"${TQ_TEST_VERSION_A}" TQ_TEST_VERSION_B=L"${TQ_TEST_VERSION_B}"
    TQ_SYSTEM_PYTHON_PATH="${TQ_SYSTEM_PYTHON}" TQ_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The releases it installs are package_test_releases (see above).
add_dependencies(package_install_check tq tqble tqjab tqsvc tqprobe tqzipfolder)
# The release files' checks, the zip and the update check; the update check
# reads from the test server on port 80.
add_test(NAME package_install_test
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR}/..)
# Making its prefix takes a while: started among the first.
set_tests_properties(package_install_test PROPERTIES TIMEOUT 900 COST 900 RESOURCE_LOCK http80)
# Wine keeps no property store in a shortcut: this one skips there, and the
# run's summary says so (the installer's shards leave it out).
set(apart Installer.TheStartMenuShortcutCarriesTheProgramsAppUserModelId)
# The installer's tests, each installing and removing in a prefix of its
# shard's own: three shards side by side, as tq_gtest's SHARDS.
set(shards 3)
math(EXPR last "${shards} - 1")
foreach(shard RANGE ${last})
    add_test(NAME package_install_test.shard${shard}
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR}/.. "Installer.*-${apart}")
    set_tests_properties(package_install_test.shard${shard} PROPERTIES TIMEOUT 600 COST 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
endforeach()
add_test(NAME package_install_test.${apart}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/install_test.sh ${CMAKE_BINARY_DIR}/.. ${apart})
set_tests_properties(package_install_test.${apart} PROPERTIES TIMEOUT 300 COST 300
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] 1 test")
