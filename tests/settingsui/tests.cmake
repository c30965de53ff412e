# The settings sheet's pure rules, and the real program's sheet read from outside.
# The program's texts come from its string table, which it always carries.
tq_gtest(settingsui_sheet_test SOURCES tests/settingsui/sheet_test.cpp src/resources/tq.rc LIBS tqcore)
tq_gtest(settingsui_sheet_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/sheet_e2e_test.cpp tests/frame/settings_files.cpp)
tq_gtest(settingsui_key_combos_test SOURCES tests/settingsui/key_combos_test.cpp LIBS tqcore)
tq_gtest(settingsui_hotkey_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/hotkey_e2e_test.cpp tests/frame/settings_files.cpp)
tq_gtest(settingsui_key_dialog_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/key_dialog_e2e_test.cpp tests/frame/settings_files.cpp)
# Builds the sheet in the test process and needs the foreground for the focus.
tq_gtest(settingsui_sheet_window_test LOCKS display
    SOURCES tests/settingsui/sheet_window_test.cpp src/resources/tq.rc LIBS tqcore)
# Grouped lists on a page of the test process; the group commands need the focus.
tq_gtest(settingsui_grouped_list_test LOCKS display
    SOURCES tests/settingsui/grouped_list_test.cpp src/resources/tq.rc LIBS tqcore)
tq_gtest(settingsui_page_scrolling_test
    SOURCES tests/settingsui/page_scrolling_test.cpp src/resources/tq.rc LIBS tqcore)
# Changes the prefix's app theme: an end-to-end test, so no other program test runs meanwhile.
tq_gtest(settingsui_look_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/look_e2e_test.cpp tests/frame/settings_files.cpp)
# The key lists under an Estonian user interface. Wine takes a program's UI
# language from LC_MESSAGES: its locale is made here from glibc's locale
# sources, so the machine needs no Estonian locale of its own.
set(TQ_TEST_LOCALES ${CMAKE_BINARY_DIR}/locales)
add_custom_command(OUTPUT ${TQ_TEST_LOCALES}/et_EE.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES
    COMMAND sh -c "mkdir -p '${TQ_TEST_LOCALES}' && { localedef -i et_EE -f UTF-8 '${TQ_TEST_LOCALES}/et_EE.UTF-8'; \
test -f '${TQ_TEST_LOCALES}/et_EE.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES'; }"
    VERBATIM)
add_custom_target(test_locale_et DEPENDS ${TQ_TEST_LOCALES}/et_EE.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES)
tq_gtest(settingsui_estonian_keys_test
    SOURCES tests/settingsui/estonian_keys_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_estonian_keys_test test_locale_et)
set_tests_properties(settingsui_estonian_keys_test PROPERTIES
    ENVIRONMENT "LOCPATH=${TQ_TEST_LOCALES};LC_MESSAGES=et_EE.UTF-8")
# Controller-output rows and the eye-close output dialog in the test process;
# the vJoy stand-in goes where the program looks for vJoy (as the back-end
# tests put it: never beside them).
tq_gtest(settingsui_pad_controls_test LOCKS display tq_instance
    SOURCES tests/settingsui/pad_controls_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_pad_controls_test vJoyInterface)
tq_gtest(settingsui_eye_close_sheet_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/eye_close_sheet_e2e_test.cpp tests/frame/settings_files.cpp)
tq_gtest(settingsui_key_rows_test
    SOURCES tests/settingsui/key_rows_test.cpp src/resources/tq.rc LIBS tqcore)
# The Speed, Scroll and Pause pages: their rules, and the real program's pages from outside.
tq_gtest(settingsui_small_pages_test SOURCES tests/settingsui/small_pages_test.cpp src/resources/tq.rc LIBS tqcore)
# The rules of some languages with their real texts, each under its locale
# (frame/tests.cmake): the colon, the narrowed controls, the ellipsis.
add_dependencies(settingsui_small_pages_test test_locales_ui)
foreach(pair fr:040C pl:0415 bn:0845 sl:0424)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 tag)
    list(GET pair 1 language)
    tq_ui_language_locale(${tag} source name)
    add_test(NAME settingsui_small_pages_test.${tag}
        COMMAND settingsui_small_pages_test --gtest_color=no --gtest_filter=LanguageRules.*)
    set_tests_properties(settingsui_small_pages_test.${tag} PROPERTIES TIMEOUT 120
        ENVIRONMENT "LOCPATH=${TQ_UI_LOCALES};LC_ALL=${name};TQ_EXPECTED_UI_LANGUAGE=${language}")
endforeach()
tq_gtest(settingsui_small_pages_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/small_pages_e2e_test.cpp tests/frame/settings_files.cpp)
# The Controller and Keyboard pages' rules.
# Its key and glyph cases take the foreground (tqtarget) and the generated icon font.
# The Titan One module's window is looked up by name: no other test may show one meanwhile.
tq_gtest(settingsui_controller_pages_test LOCKS display titanone_window
    SOURCES tests/settingsui/controller_pages_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_controller_pages_test tqtarget vJoyInterface)
set_tests_properties(settingsui_controller_pages_test PROPERTIES FIXTURES_REQUIRED look_font)
# The Controller and Keyboard pages of the real program, with the vJoy stand-in;
# the Click page's mapping switch with a left button held through xdotool.
tq_gtest(settingsui_controller_page_e2e_test E2E LOCKS titanone_window TIMEOUT 400
    SOURCES tests/settingsui/controller_page_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_controller_page_e2e_test vJoyInterface tquiastandin)
# The Sound page in the real program with the SAPI stand-in's voices.
tq_gtest(settingsui_sound_page_e2e_test E2E LOCKS sapi_registration edge_standin TIMEOUT 400
    SOURCES tests/settingsui/sound_page_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_sound_page_e2e_test tqsapistandin tqedgestandin tquiastandin)
# The custom-shortcut editor's rules and the Shortcuts page in the test process
# (the hover cases move the pointer over a shown page; the search glyph is seen
# in the generated icon font; closing gives back the vJoy stand-in's device);
# the editor and the page of the real program (the drags move the X pointer).
tq_gtest(settingsui_custom_shortcut_test LOCKS display
    SOURCES tests/settingsui/custom_shortcut_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_custom_shortcut_test vJoyInterface)
set_tests_properties(settingsui_custom_shortcut_test PROPERTIES FIXTURES_REQUIRED look_font)
tq_gtest(settingsui_custom_shortcut_e2e_test E2E LOCKS display SHARDS 6 TIMEOUT 360
    SOURCES tests/settingsui/custom_shortcut_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_custom_shortcut_e2e_test vJoyInterface)
# The Click page's rules, and the page in the test process (the drag moves the
# pointer); the Subaction page writes the user's cursor scheme; closing the Click
# page gives back the ViGEm stand-in's pad.
tq_gtest(settingsui_click_page_test LOCKS display cursor_scheme
    SOURCES tests/settingsui/click_page_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_click_page_test vJoyInterface ViGEmClient)
# The Subaction and Click pages, the colours dialog and the bar after Black, from outside.
tq_gtest(settingsui_click_subaction_e2e_test E2E TIMEOUT 300
    SOURCES tests/settingsui/click_subaction_e2e_test.cpp tests/frame/settings_files.cpp)
# The Input page's rules, with the program's menu resource for the calibration menu.
# The eye setters write the Tobii profile keys and may ask the service.
tq_gtest(settingsui_input_page_test LOCKS tobii tqsvc SOURCES tests/settingsui/input_page_test.cpp src/resources/tq.rc
         LIBS tqcore)
# The Input page, its dwell dialog and the tracking status window in the real
# program; moves the pointer and holds its button for the help path; the
# FreeTrack cases publish "FT_SharedMem", the face-app case streams to a face
# port, the Tobii cases put the stand-in engine into the prefix.
tq_gtest(settingsui_input_page_e2e_test E2E LOCKS display ft_sharedmem face_udp tobii tqsvc TIMEOUT 400
    SOURCES tests/settingsui/input_page_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_input_page_e2e_test tqftpub tquiastandin tqtobiiapp tobii_standin_v4)
# The head-tracking dialog and the facial-expression dialogs in the real program,
# driven partly through tqprobe; one case records a facetracker in the webcam
# consent store of the test prefix, which the facetracker test empties.
tq_gtest(settingsui_head_tracking_e2e_test E2E LOCKS webcam_consent TIMEOUT 400
    SOURCES tests/settingsui/head_tracking_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_head_tracking_e2e_test tquiastandin vJoyInterface)
# The Click and Shortcuts pages' lists in the order Windows' group view shows
# them (recorded from the lists' messages), the drag's cursor over them (it
# moves the pointer) and which lists take Enter.
tq_gtest(settingsui_lists_test LOCKS display
    SOURCES tests/settingsui/lists_test.cpp src/resources/tq.rc LIBS tqcore)
# Enter on a row of the real program's settings lists, typed with xdotool;
# the Keyboard and Click pages' mapping lists with the vJoy stand-in.
tq_gtest(settingsui_list_enter_e2e_test E2E TIMEOUT 400
    SOURCES tests/settingsui/list_enter_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(settingsui_list_enter_e2e_test vJoyInterface)
# Every text of every built language fits its control: the settings pages and
# the dialogs they open, measured in the test process; the dialogs take the
# foreground. Wine gives a process the UI language of its Linux locale (and a
# program it starts its parent's), so CTest runs the test once per built
# language (English, and one per .po file) under that language's locale
# (frame/tests.cmake), named settingsui_layout_test.<tag>, with the table it
# must read in TQ_LAYOUT_LANGUAGE; each run also fails on a built language
# that has no run here. The voice-command editor's controller rows are shown
# with the vJoy stand-in where the program looks for vJoy.
tq_gtest(settingsui_layout_test LOCKS display tq_instance TIMEOUT 300
    SOURCES tests/settingsui/layout_test.cpp src/resources/tq.rc LIBS tqcore)
add_dependencies(settingsui_layout_test test_locales_ui vJoyInterface)
get_test_property(settingsui_layout_test RESOURCE_LOCK layout_locks)
set(layout_languages 0x0409)
foreach(po IN LISTS TQ_PO_FILES)
    file(STRINGS ${po} header REGEX "^\"X-Windows-Language: 0x[0-9A-Fa-f]+" LIMIT_COUNT 1)
    string(REGEX MATCH "0x[0-9A-Fa-f]+" language "${header}")
    if(NOT language)
        message(FATAL_ERROR "${po}: no X-Windows-Language in the header")
    endif()
    list(APPEND layout_languages ${language})
endforeach()
# The names every language keeps as they are (Tavimo, vJoy, Windows ...), as
# the translations check has them: a window may show them in any language.
execute_process(COMMAND ${TQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/translations.py kept
    OUTPUT_VARIABLE kept_names OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/translations.py)
string(REPLACE ";" "," layout_language_list "${layout_languages}")
string(REPLACE "0x" "" layout_language_list "${layout_language_list}")
foreach(tag language IN ZIP_LISTS TQ_UI_TAGS layout_languages)
    tq_ui_language_locale(${tag} source name)
    set(test settingsui_layout_test)
    if(NOT tag STREQUAL "en")
        set(test settingsui_layout_test.${tag})
        add_test(NAME ${test} COMMAND settingsui_layout_test --gtest_color=no)
        set_tests_properties(${test} PROPERTIES TIMEOUT 300 RESOURCE_LOCK "${layout_locks}")
    endif()
    string(REPLACE "0x" "" language "${language}")
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
        "LOCPATH=${TQ_UI_LOCALES};LC_ALL=${name};TQ_LAYOUT_LANGUAGE=${language};TQ_LAYOUT_LANGUAGES=${layout_language_list};TQ_KEPT_NAMES=${kept_names}")
endforeach()
