# The speech installation's tables and model search; the model folders of the
# user are shared with the download tests.
tq_gtest(voice_speech_install_test LOCKS vosk_models SOURCES tests/voice/speech_install_test.cpp LIBS tqcore)
# Voice commands: the table and its settings section, program-command letters.
tq_gtest(voice_table_test SOURCES tests/voice/table_test.cpp tests/frame/frame_test_files.cpp src/resources/tq.rc
         LIBS tqcore)
# Matching and carrying out commands over outputs that log what they get.
tq_gtest(voice_execute_test SOURCES tests/voice/execute_test.cpp LIBS tqcore)

# Vosk: a stand-in library (and one lacking a function), and the real library
# of the npm package that scripts/common.sh fetches. It places the
# stand-in in the prefix's Vosk library folder, which the download tests use
# too.
tq_dll(tqvoskstandin SOURCES tests/voice/vosk_standin.cpp)
tq_dll(tqvoskpartial SOURCES tests/voice/vosk_standin.cpp)
target_compile_definitions(tqvoskpartial PRIVATE TQ_VOSK_MISSING_FREE)
tq_gtest(voice_vosk_test LOCKS vosk_models SOURCES tests/voice/vosk_test.cpp tests/frame/frame_test_files.cpp
         src/resources/tq.rc LIBS tqcore TIMEOUT 300 APART Vosk.RealLibraryOfTheNpmPackageBinds)
add_dependencies(voice_vosk_test tqvoskstandin tqvoskpartial)
# Where scripts/common.sh fetches the npm package: the real library's test
# fails when it is not there. A build configured with this empty has no
# package, and the test skips (scripts/test.sh counts that skip as a failure).
set(TQ_VOSK_PACKAGE_DIR "${CMAKE_BINARY_DIR}/../deps/vosk-0.3.39/package/lib/win-x86_64" CACHE PATH
    "The npm package vosk 0.3.39's lib/win-x86_64 folder, for the test that binds the real library")
if(TQ_VOSK_PACKAGE_DIR)
    get_filename_component(vosk_package "${TQ_VOSK_PACKAGE_DIR}" ABSOLUTE)
    string(REPLACE "/" "\\" vosk_package "${vosk_package}")
    set_property(TEST voice_vosk_test.Vosk.RealLibraryOfTheNpmPackageBinds APPEND PROPERTY ENVIRONMENT
                 "TQ_VOSK_PACKAGE=Z:${vosk_package}")
endif()
# It expects no recogniser registered: the tests that register the stand-in
# must not run beside it.
tq_gtest(voice_recognition_test SOURCES tests/voice/recognition_test.cpp LIBS tqcore LOCKS sapi_registration)

# The test SAPI stand-in (recogniser and token classes) and recognition
# through it in the test process.
tq_dll(tqsapistandin SOURCES tests/sapistandin/module.cpp tests/sapistandin/tokens.cpp
       tests/sapistandin/recognition.cpp tests/sapistandin/voice.cpp)
target_include_directories(tqsapistandin PRIVATE ${CMAKE_SOURCE_DIR}/tests)
tq_gtest(voice_sapi_test SOURCES tests/voice/sapi_test.cpp tests/frame/frame_test_files.cpp
         src/resources/tq.rc LIBS tqcore
         LOCKS sapi_registration)
add_dependencies(voice_sapi_test tqsapistandin)
tq_gtest(voice_e2e_test E2E LOCKS sapi_registration SOURCES tests/voice/voice_e2e_test.cpp TIMEOUT 180)
add_dependencies(voice_e2e_test tqsapistandin tquiastandin)

# Speech output through the SAPI stand-in's voice object, the pure pieces of
# the test phrase and the Edge start line, and the Edge page's seams.
# The browser stand-in the Edge page tests copy where the browser is looked for.
# They register the UI Automation stand-in (which some end-to-end tests need
# absent) and open the page every running program would find: they hold the
# program's instance lock.
tq_program(tqedgestandin GUI SOURCES tests/voice/edge_standin.cpp)
tq_gtest(voice_speech_output_test SOURCES tests/voice/speech_output_test.cpp src/resources/tq.rc LIBS tqcore
         LOCKS sapi_registration edge_standin tq_instance TIMEOUT 240)
add_dependencies(voice_speech_output_test tqsapistandin tqedgestandin tquiastandin)

# The hidden speech page's script, under node when it is installed.
find_program(TQ_NODE node)
if(TQ_NODE)
    add_test(NAME voice_speech_page_script_test COMMAND ${TQ_NODE} ${CMAKE_SOURCE_DIR}/tests/voice/speech_page_test.js)
endif()
# The list and editor dialogs driven from outside through the test build.
tq_gtest(voice_dialogs_e2e_test E2E LOCKS sapi_registration display vosk_models SHARDS 3 TIMEOUT 240
    SOURCES tests/voice/dialogs_e2e_test.cpp tests/frame/settings_files.cpp tests/jab/restricted_start.cpp)
add_dependencies(voice_dialogs_e2e_test tqsapistandin tqvoskstandin)
tq_gtest(voice_dialogs_test LOCKS display vosk_models SOURCES tests/voice/dialogs_test.cpp tests/frame/frame_test_files.cpp
         src/resources/tq.rc LIBS tqcore)
