tq_gtest(frame_startup_decisions_test SOURCES tests/frame/startup_decisions_test.cpp LIBS tqcore)
# The string table chosen from the UI language, and the loader's fallbacks.
tq_gtest(frame_ui_language_test
    SOURCES tests/frame/ui_language_test.cpp tests/frame/ui_language_test.rc src/resources/tq.rc LIBS tqcore)
# The real program under a German, an Arabic, a Japanese and a Russian UI
# language: Wine gives a process the UI language of its Linux locale (LC_ALL,
# whose locale must exist: it is made here from glibc's locale sources) and a
# program it starts the same, so the test runs once under each. The layout test
# (settingsui/tests.cmake) runs under the locale of every built language, English
# among them. A pair is {table tag, as the .po file is named; Linux locale}.
set(TQ_UI_LANGUAGE_LOCALES
    en:en_US ar:ar_EG bg:bg_BG ca:ca_ES cs:cs_CZ da:da_DK de:de_DE el:el_GR es:es_ES et:et_EE eu:eu_ES
    fa:fa_IR fi:fi_FI fr:fr_FR gl:gl_ES he:he_IL hi:hi_IN hr:hr_HR hu:hu_HU id:id_ID it:it_IT ja:ja_JP
    ko:ko_KR lt:lt_LT lv:lv_LV ms:ms_MY nb:nb_NO nl:nl_NL pl:pl_PL pt-BR:pt_BR pt-PT:pt_PT ro:ro_RO
    ru:ru_RU sk:sk_SK sl:sl_SI sr-Latn:sr_RS@latin sr-Cyrl:sr_RS@cyrillic sv:sv_SE th:th_TH tr:tr_TR uk:uk_UA
    vi:vi_VN zh-Hans:zh_CN zh-Hant:zh_TW bn:bn_BD ta:ta_IN ur:ur_PK kk:kk_KZ ka:ka_GE hy:hy_AM
    az-Latn:az_AZ@latin sq:sq_AL mk:mk_MK is:is_IS cy:cy_GB fil:fil_PH)
# The locale a language tag is tested under: its glibc source in `source`, the
# name LC_ALL takes in `name` (a modifier goes after the charset:
# sr_RS.UTF-8@latin).
function(tq_ui_language_locale tag source name)
    foreach(pair IN LISTS TQ_UI_LANGUAGE_LOCALES)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 pair_tag)
        if(pair_tag STREQUAL tag)
            list(GET pair 1 locale)
            # Wine reads the script from the modifier (sr_RS and az_AZ give it
            # no language it knows; sr_RS@cyrillic Serbian in Cyrillic,
            # az_AZ@latin Azerbaijani in Latin): a modifier glibc has no
            # source for is made from the plain one.
            set(locale_source ${locale})
            if(NOT EXISTS /usr/share/i18n/locales/${locale})
                string(REGEX REPLACE "@.*$" "" locale_source "${locale}")
            endif()
            set(${source} ${locale_source} PARENT_SCOPE)
            if(locale MATCHES "^([^@]*)@(.*)$")
                set(${name} "${CMAKE_MATCH_1}.UTF-8@${CMAKE_MATCH_2}" PARENT_SCOPE)
            else()
                set(${name} "${locale}.UTF-8" PARENT_SCOPE)
            endif()
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "src/resources/po/${tag}.po: the language has no locale in TQ_UI_LANGUAGE_LOCALES")
endfunction()
# The built languages: English and one per .po file.
set(TQ_UI_TAGS en)
foreach(po IN LISTS TQ_PO_FILES)
    get_filename_component(tag ${po} NAME_WE)
    list(APPEND TQ_UI_TAGS ${tag})
endforeach()
set(TQ_UI_LOCALES ${CMAKE_BINARY_DIR}/locales)
set(ui_locale_files)
foreach(tag IN LISTS TQ_UI_TAGS)
    tq_ui_language_locale(${tag} source name)
    set(file ${TQ_UI_LOCALES}/${name}/LC_MESSAGES/SYS_LC_MESSAGES)
    # localedef also fails on warnings of the locale sources: the made file tells.
    add_custom_command(OUTPUT ${file}
        COMMAND sh -c "mkdir -p '${TQ_UI_LOCALES}' && { localedef -i ${source} -f UTF-8 '${TQ_UI_LOCALES}/${name}'; test -f '${file}'; }"
        VERBATIM)
    list(APPEND ui_locale_files ${file})
endforeach()
add_custom_target(test_locales_ui DEPENDS ${ui_locale_files})
tq_gtest(frame_ui_language_e2e_test E2E TIMEOUT 300
    SOURCES tests/frame/ui_language_e2e_test.cpp tests/frame/settings_files.cpp LIBS tqcore)
add_dependencies(frame_ui_language_e2e_test tquiastandin test_locales_ui)
get_test_property(frame_ui_language_e2e_test RESOURCE_LOCK ui_language_locks)
# German is the test's own run; each other language of the test's table a run
# named by its tag.
foreach(tag de ar ja ru zh-Hans)
    tq_ui_language_locale(${tag} source name)
    set(test frame_ui_language_e2e_test.${tag})
    if(tag STREQUAL "de")
        set(test frame_ui_language_e2e_test)
    else()
        add_test(NAME ${test} COMMAND frame_ui_language_e2e_test --gtest_color=no)
        set_tests_properties(${test} PROPERTIES TIMEOUT 300 RESOURCE_LOCK "${ui_language_locks}")
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "LOCPATH=${TQ_UI_LOCALES};LC_ALL=${name}")
endforeach()
tq_gtest(frame_startup_e2e_test E2E LOCKS display TIMEOUT 240 SOURCES tests/frame/startup_e2e_test.cpp)
add_dependencies(frame_startup_e2e_test tquiastandin)

# Holds a file open from another process, as an editor or the service might.
tq_program(frame_file_holder WMAIN SOURCES tests/frame/file_holder.cpp)
tq_gtest(frame_ini_file_test SOURCES tests/frame/ini_file_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
add_dependencies(frame_ini_file_test frame_file_holder)
# The access entries need a system that keeps access lists on files and
# kernel objects; the Wine here keeps none, and those tests skip apart.
# The hand-over mutex it reads is the program's own "Tavimo UAP": it takes
# the program's lock.
tq_gtest(frame_rights_test LOCKS display tq_instance
    SOURCES tests/frame/rights_test.cpp tests/frame/desktop_shell_standin.cpp tests/frame/frame_test_files.cpp LIBS tqcore
    APART MirrorAccessTest.NewSharedFileGetsTheUsersEntryAndKeepsItThroughRewrites
          GlobalObjectAccess.GlobalSectionGetsTheUsersEntry)
add_dependencies(frame_rights_test tqtarget)
# Shows message boxes and dialogs, which take the foreground: the display is its.
tq_gtest(frame_utils_test LOCKS display SOURCES tests/frame/utils_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
add_dependencies(frame_utils_test frame_file_holder)

# Shows the program's error boxes in a process of their own.
tq_program(frame_error_box_host WMAIN SOURCES tests/frame/error_box_host.cpp src/resources/tq.rc LIBS tqcore)
tq_gtest(frame_error_box_e2e_test LOCKS display SOURCES tests/frame/error_box_e2e_test.cpp)
add_dependencies(frame_error_box_e2e_test frame_error_box_host)

# The mirror path is machine-wide: the settings tests write it, so they take the
# program's lock.
tq_gtest(frame_settings_test LOCKS tq_instance
    SOURCES tests/frame/settings_test.cpp tests/frame/settings_support.cpp tests/frame/settings_files.cpp
    LIBS tqcore)
tq_gtest(frame_settings_e2e_test E2E TIMEOUT 300
    SOURCES tests/frame/settings_e2e_test.cpp tests/frame/settings_files.cpp
    APART SettingsE2eTest.MirrorKeepsTheUsersAccessEntryAfterEverySave)
# Both start frame_file_holder and one asks whether any holder still runs: never
# side by side.
set_property(TEST frame_ini_file_test frame_utils_test APPEND PROPERTY RESOURCE_LOCK file_holder)

# The look of the dialogs, in this process: a host dialog with every control
# kind, screenshots and pixels per look. It writes the theme preference and the
# release id of the prefix while it runs, which the program would read: it
# takes the program's lock. A tiny icon font is generated for it.
tq_gtest(frame_look_test LOCKS display tq_instance TIMEOUT 300
    SOURCES tests/frame/look_test.cpp tests/frame/look_host.rc tests/frame/settings_files.cpp src/resources/tq.rc
    LIBS tqcore)
# Debian's python3, where python3-fonttools installs (not another python on PATH).
find_program(TQ_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME frame_look_font
    COMMAND ${TQ_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/frame/make_icon_font.py ${CMAKE_BINARY_DIR}/bin/look_icons.ttf)
set_tests_properties(frame_look_font PROPERTIES FIXTURES_SETUP look_font)
set_tests_properties(frame_look_test PROPERTIES FIXTURES_REQUIRED look_font)
# Two modules that import the theme library's ordinal 49 as comctl32 does:
# through the import table, and through the delay-load table. GNU ld links
# the delay-load descriptor of dlltool's delay import library but leaves the
# module's delay-load directory empty: a step after the link fills it in.
find_program(TQ_DLLTOOL ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
set(tq_theme_def ${CMAKE_SOURCE_DIR}/tests/frame/theme_ordinal.def)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/libtqthemeplain.a
    COMMAND ${TQ_DLLTOOL} -d ${tq_theme_def} -l ${CMAKE_BINARY_DIR}/libtqthemeplain.a DEPENDS ${tq_theme_def})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/libtqthemedelay.a
    COMMAND ${TQ_DLLTOOL} -d ${tq_theme_def} -y ${CMAKE_BINARY_DIR}/libtqthemedelay.a DEPENDS ${tq_theme_def})
add_custom_target(tq_theme_import_libs DEPENDS ${CMAKE_BINARY_DIR}/libtqthemeplain.a ${CMAKE_BINARY_DIR}/libtqthemedelay.a)
foreach(kind plain delay)
    tq_dll(tqtheme${kind} SOURCES tests/frame/theme_import_module.cpp LIBS ${CMAKE_BINARY_DIR}/libtqtheme${kind}.a)
    add_dependencies(tqtheme${kind} tq_theme_import_libs)
endforeach()
add_custom_command(TARGET tqthemedelay POST_BUILD
    COMMAND ${TQ_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/frame/set_delay_import_directory.py
            $<TARGET_FILE:tqthemedelay> ${CMAKE_NM})
add_dependencies(frame_look_test tqthemeplain tqthemedelay)
# The running program's error box in the dark and light app themes.
tq_gtest(frame_look_e2e_test E2E TIMEOUT 180 SOURCES tests/frame/look_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(frame_look_e2e_test tquiastandin)

# The run command's screenshot step, run on a started program as scripts/run.sh runs it.
add_test(NAME frame_run_screenshot_test
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/frame/run_screenshot_test.sh ${CMAKE_BINARY_DIR}/bin
                 ${CMAKE_BINARY_DIR}/run_screenshot_test.png)
set_tests_properties(frame_run_screenshot_test PROPERTIES RESOURCE_LOCK "tq_instance;display" TIMEOUT 120)

# Writes into the machine-wide folder against an ordinary user's hard links.
tq_gtest(frame_mirror_link_test TIMEOUT 480 SOURCES tests/frame/mirror_link_test.cpp LIBS tqcore)
add_dependencies(frame_mirror_link_test tqlinkracer)

# The update check's and the download handler's rules, in process.
tq_gtest(frame_downloads_test SOURCES tests/frame/downloads_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
target_include_directories(frame_downloads_test PRIVATE ${TQ_TEST_KEY_HEADERS})
# The downloads against a python3 HTTP server on 127.0.0.1 port 80 that the
# test starts itself; the shell's compressed folder is a stand-in of ours.
tq_dll(tqzipfolder SOURCES tests/frame/zipfolder_standin.cpp)
tq_program(download_installer_standin WMAIN SOURCES tests/frame/installer_standin.cpp tests/frame/installer_standin.rc)
tq_gtest(frame_download_server_test E2E LOCKS http80 display vosk_models TIMEOUT 420
    SOURCES tests/frame/download_server_test.cpp tests/frame/frame_test_files.cpp tests/support/trusted_places.cpp
    src/resources/tq.rc LIBS tqcore)
target_compile_definitions(frame_download_server_test PRIVATE
    TQ_SYSTEM_PYTHON_PATH="${TQ_SYSTEM_PYTHON}" TQ_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(frame_download_server_test PRIVATE ntdll)
target_include_directories(frame_download_server_test PRIVATE ${TQ_TEST_KEY_HEADERS})
add_dependencies(frame_download_server_test tqzipfolder download_installer_standin tquiastandin)
# A test installer signed under a test root: only a signed installer reaches
# msiexec. Both tools are required: without the installer the tests that need
# it would check nothing.
find_program(TQ_OPENSSL openssl REQUIRED)
find_program(TQ_OSSLSIGNCODE osslsigncode REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/signed_installer.msi ${CMAKE_BINARY_DIR}/bin/signed_installer_root.txt
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/frame/make_signed_installer.sh $<TARGET_FILE:download_installer_standin>
            ${CMAKE_BINARY_DIR}/bin
    DEPENDS download_installer_standin ${CMAKE_SOURCE_DIR}/tests/frame/make_signed_installer.sh VERBATIM)
add_custom_target(signed_installer DEPENDS ${CMAKE_BINARY_DIR}/bin/signed_installer.msi)
add_dependencies(frame_download_server_test signed_installer)
# The update check under a Japanese Windows, which reads a manifest of its own.
add_dependencies(frame_download_server_test test_locales_ui)
tq_ui_language_locale(ja source name)
get_test_property(frame_download_server_test RESOURCE_LOCK download_server_locks)
add_test(NAME frame_download_server_test.ja COMMAND frame_download_server_test --gtest_color=no
    --gtest_filter=UpdateCheck.TheManifestAndTheAnswerFollowTheUiLanguage)
set_tests_properties(frame_download_server_test.ja PROPERTIES TIMEOUT 120 RESOURCE_LOCK "${download_server_locks}"
    ENVIRONMENT "LOCPATH=${TQ_UI_LOCALES};LC_ALL=${name};TQ_EXPECTED_UI_LANGUAGE=0411")
# The supervisor's decisions as tables.
tq_gtest(frame_supervisor_test LOCKS display SOURCES tests/frame/supervisor_test.cpp LIBS tqcore)
tq_gtest(frame_shutdown_test SOURCES tests/frame/shutdown_test.cpp LIBS tqcore)
# The end and a device change with and without an elevated copy of the
# program: it names the program's hand-over mutex, writes the machine-wide
# settings mirror and puts up the Titan One module's window.
tq_gtest(frame_elevated_twin_test LOCKS tq_instance titanone_window SOURCES tests/frame/elevated_twin_test.cpp
         LIBS tqcore)
tq_gtest(frame_supervisor_e2e_test E2E TIMEOUT 180
    SOURCES tests/frame/supervisor_e2e_test.cpp tests/frame/settings_files.cpp)
# The rows' names come from the program's string tables, which it carries.
tq_gtest(frame_profiles_test SOURCES tests/frame/profiles_test.cpp tests/frame/frame_test_files.cpp
    src/resources/tq.rc LIBS tqcore)
tq_gtest(frame_profiles_e2e_test E2E TIMEOUT 300
    SOURCES tests/frame/profiles_e2e_test.cpp tests/frame/settings_files.cpp)
# The links' titles come from the program's string table, which it carries.
tq_gtest(frame_jump_list_test SOURCES tests/frame/jump_list_test.cpp tests/frame/frame_test_files.cpp
    tests/tools/memory_report.cpp src/resources/tq.rc LIBS tqcore)
# A Tobii tracker stand-in answers the Tobii question's case.
tq_gtest(frame_startup_page_e2e_test E2E LOCKS tobii tqsvc TIMEOUT 240
    SOURCES tests/frame/startup_page_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(frame_supervisor_e2e_test tquiastandin)
add_dependencies(frame_profiles_e2e_test tquiastandin)
add_dependencies(frame_startup_page_e2e_test tquiastandin tqtobiiapp tobii_standin_v4)

# Where outside DLLs come from, against stand-in DLLs planted in temporary
# folders; the Tobii install entries are the Tobii tests' too, and the vJoy
# folder under Program Files the controller tests'.
tq_gtest(frame_outside_code_test LOCKS tobii tq_instance
    SOURCES tests/frame/outside_code_test.cpp tests/frame/frame_test_files.cpp LIBS tqcore)
# Code and a program planted where nothing may be taken from, and a copy of
# the same code standing for the genuine library in the place that was checked.
tq_dll(tqplanted_code SOURCES tests/frame/planted_code.cpp)
tq_dll(tqchecked_code SOURCES tests/frame/planted_code.cpp)
target_compile_definitions(tqchecked_code PRIVATE TQ_PLANTED_CHECKED)
tq_program(tqplanted_program GUI SOURCES tests/frame/planted_program.cpp)
add_dependencies(frame_outside_code_test tqplanted_code tqchecked_code tqplanted_program)
# A second start against a mutex this account may only wait on.
tq_gtest(frame_mutex_e2e_test E2E TIMEOUT 240 SOURCES tests/frame/mutex_e2e_test.cpp LIBS tqcore)
# The elevated start and restart: the instance mutex across the elevation prompt.
tq_gtest(frame_elevation_e2e_test E2E TIMEOUT 420
    SOURCES tests/frame/elevation_e2e_test.cpp tests/frame/settings_files.cpp)
add_dependencies(frame_elevation_e2e_test tquiastandin)
